/*
 * Turns a text/uri-list into local file paths. DecodeFileUriList splits the list into lines, drops
 * blank and comment lines, and passes each line to FilePath. FilePath accepts only file URIs with
 * no host or the host localhost, and refuses a query or fragment. It then decodes the path through
 * PercentDecoded. A line that fails any check is skipped alone; the rest of the list still yields
 * its paths.
 */
#include "Platform/Win32/Windows/UriList.h"

#include <optional>

namespace Platform::Win32 {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every %XX escape decoded; nothing for a broken escape or a zero byte, which no path holds.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // An escape needs two more characters, so a trailing "%4" fails.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For example, "%2F" gives 2 * 16 + 15 = 47, '/'. The decoded byte is kept as is, so an
      // escaped slash becomes a path separator.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The check comes after decoding, so both a raw zero byte and "%00" are refused.
    if (c == '\0') return std::nullopt;
    decoded += c;
  }
  return decoded;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // Only the text is lowered, so the prefix must be given in lower case.
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// The path of a file URI of this machine: "file:///p", "file://localhost/p" or "file:/p".
std::optional<std::string> FilePath(std::string_view uri) {
  if (!StartsWithNoCase(uri, "file:")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The size check makes "localhost" match whole, not as the start of a longer host name.
    const bool local = host.empty() || (host.size() == 9 && StartsWithNoCase(host, "localhost"));
    if (!local) return std::nullopt;
    rest.remove_prefix(slash);
  }
  // This refuses a relative form such as "file:name".
  if (rest.empty() || rest.front() != '/') return std::nullopt;
  // A query or fragment is not part of a file's name.
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  return PercentDecoded(rest);
}

}  // namespace

std::vector<std::string> DecodeFileUriList(std::string_view list) {
  std::vector<std::string> paths;
  while (!list.empty()) {
    const size_t end = list.find('\n');
    std::string_view line = list.substr(0, end);
    // When no newline is found nothing remains, so the last line needs no line end.
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    // Removes the CR of a CR LF ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (auto path = FilePath(line)) paths.push_back(std::move(*path));
  }
  return paths;
}

}  // namespace Platform::Win32
