// What the panel reads at start-up from outside: the saved main-window placement "WP" of the user's
// profile (CheckSavedWindowPlacement) and its command line (HasRendererGdiOption, SplitCommandLine,
// FindSkinRootOption). The first byte chooses. A placement is taken exactly when it is a whole
// record with its length, and the cut and kept window then lies on the area when it fits; the
// option is found exactly when the lower-cased line holds "renderer_gdi" right after a dash or a
// slash and before the end, a dash, a slash or a blank. The arguments never hold more units than the
// line; a line without quotes and backslashes splits into its blank-separated words; a skin root
// found is the rest of an argument after the program's that starts with the option's name.
#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/QvFramework/Application/WindowPlacement.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

void CheckPlacement(const uint8_t* data, size_t size) {
  const auto placement = Qv::CheckSavedWindowPlacement(data, static_cast<UINT>(size));
  UINT length = 0;
  if (size >= sizeof length) std::memcpy(&length, data, sizeof length);
  const bool whole = size == sizeof(WINDOWPLACEMENT) && length == sizeof(WINDOWPLACEMENT);
  FUZZ_CHECK(placement.has_value() == whole, "placement of %zu bytes, length %u taken: %d", size, length,
             placement.has_value());
  if (!placement) return;
  const Qv::RectT<LONG> area{0, 0, 1024, 738};
  const RECT kept = Qv::KeepWindowOnArea(Qv::CutWindowToArea(placement->rcNormalPosition, area), area);
  const int64_t width = int64_t{kept.right} - kept.left;
  const int64_t height = int64_t{kept.bottom} - kept.top;
  FUZZ_CHECK(width < 0 || width > area.width || (kept.left >= 0 && kept.right <= 1024), "left %d right %d",
             kept.left, kept.right);
  FUZZ_CHECK(height < 0 || height > area.height || (kept.top >= 0 && kept.bottom <= 738), "top %d bottom %d",
             kept.top, kept.bottom);
}

bool HoldsOptionAfterDelimiter(std::u16string_view text) {
  constexpr std::u16string_view option = u"renderer_gdi";
  for (size_t at = text.find(option); at != std::u16string_view::npos; at = text.find(option, at + 1)) {
    const size_t end = at + option.size();
    const bool after = at > 0 && (text[at - 1] == u'-' || text[at - 1] == u'/');
    const bool before = end == text.size() || text[end] == u'-' || text[end] == u'/' || text[end] == u' ';
    if (after && before) return true;
  }
  return false;
}

std::vector<std::u16string> Words(std::u16string_view text) {
  std::vector<std::u16string> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(u" \t", at);
    if (start == std::u16string_view::npos) break;
    const size_t end = std::min(text.find_first_of(u" \t", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

void CheckArguments(const Qv::StringT<WCHAR, char>& line) {
  const std::u16string_view text(line.GetCString(), line.GetLength());
  const Qv::StringArrayT<WCHAR, char> arguments = Qv::SplitCommandLine(line);
  std::vector<std::u16string> split;
  size_t units = 0;
  for (ULONG index = 0; index < arguments.GetCount(); ++index) {
    split.emplace_back(arguments.GetAt(index).GetCString());
    units += split.back().size();
  }
  FUZZ_CHECK(units <= text.size(), "%zu units of arguments from a line of %zu", units, text.size());
  if (text.find_first_of(u"\"\\") == std::u16string_view::npos) {
    FUZZ_CHECK(split == Words(text), "%zu arguments from a plain line", split.size());
  }
  const Qv::StringT<WCHAR, char> folder = Qv::FindSkinRootOption(line);
  if (folder.IsEmpty()) return;
  bool found = false;
  for (size_t index = 1; index < split.size() && !found; ++index) {
    const std::u16string& argument = split[index];
    const std::u16string name = Qv::StringT<WCHAR, char>(argument.substr(1, 10).c_str()).ToLower().GetCString();
    found = argument.size() > 11 && (argument[0] == u'-' || argument[0] == u'/') && name == u"skin_root:" &&
            argument.substr(11) == folder.GetCString();
  }
  FUZZ_CHECK(found, "a skin root that no argument names, of %u units", folder.GetLength());
}

void CheckCommandLine(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const Qv::StringT<WCHAR, char> line(units.c_str());
  const Qv::StringT<WCHAR, char> lower = line.ToLower();
  const bool expected = HoldsOptionAfterDelimiter({lower.GetCString(), lower.GetLength()});
  FUZZ_CHECK(Qv::HasRendererGdiOption(line) == expected, "option found %d, expected %d", !expected, expected);
  CheckArguments(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    CheckPlacement(data + 1, size - 1);
  } else {
    CheckCommandLine(data + 1, size - 1);
  }
  return 0;
}
