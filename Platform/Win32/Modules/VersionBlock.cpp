/*
 * Turns a text description of version strings into translations and serializes translations into a
 * binary version block. The description has bracketed eight-digit hexadecimal translation headers,
 * each followed by key=value lines; ParseVersionDescription checks them and fills one
 * VersionTranslation per header. BuildVersionBlock lays out a tree of nodes. Each node is a 16-bit
 * length, a value length, a type, a NUL-terminated UTF-16 key, padding to four bytes, the value
 * and then the child nodes. BlockWriter writes a node with a placeholder length, lets a callback
 * append the children, and then patches in the measured length.
 */
#include "Platform/Win32/Modules/VersionBlock.h"

#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>

#include "Platform/Base/Utf.h"

namespace Platform::Win32 {

namespace {

// The fixed file information record: signature, layout version 1.0, then eleven 32-bit fields
// (versions, flags, operating system, type, date), all 0 here.
constexpr DWORD FixedFileInfoSignature = 0xFEEF04BD;
constexpr DWORD FixedFileInfoLayout = 0x00010000;
// The signature, the layout and eleven more fields make thirteen 32-bit fields, 52 bytes.
constexpr size_t FixedFileInfoFields = 13;

std::string_view Trimmed(std::string_view text) {
  // Strips spaces, tabs and carriage returns at both ends, and a line of nothing else becomes
  // empty; for example "  a = b \r" gives "a = b".
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool ParseTranslation(std::string_view text, VersionTranslation& translation) {
  // The string must be exactly eight hexadecimal digits; checking this first means stoul cannot
  // throw and the value fits in 32 bits.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) return false;
  const unsigned long value = std::stoul(std::string(text), nullptr, 16);
  // The first four digits are the language and the last four the code page: "040904b0" gives
  // 0x0409 and 0x04B0.
  translation.language = static_cast<WORD>(value >> 16);
  translation.codePage = static_cast<WORD>(value & 0xFFFF);
  return true;
}

class BlockWriter {
 public:
  // One node: header, key, value, then what `children` appends; the node's length covers all of it.
  void Node(std::u16string_view key, WORD type, const std::vector<BYTE>& value, WORD valueLength,
            const std::function<void()>& children = {}) {
    // Each node starts on a four-byte boundary. Padding left after a node's last child is added
    // here by the next node, so it falls outside the parent's length.
    Align();
    const size_t start = m_bytes.size();
    // This word is a placeholder for the node length, patched once the children are written.
    Word(0);
    // The caller gives the value length: UTF-16 units with the terminator for text, and bytes for
    // the fixed information and the translation list.
    Word(valueLength);
    Word(type);
    for (char16_t unit : key) Word(unit);
    Word(0);
    Align();
    m_bytes.insert(m_bytes.end(), value.begin(), value.end());
    // Children append straight to the same buffer, so the length measured below includes them.
    if (children) children();
    const size_t length = m_bytes.size() - start;
    // The length field holds 16 bits, so a node over 65535 bytes cannot be described and is
    // rejected.
    if (length > 0xFFFF) {
      throw std::length_error("version node " + Platform::ToUtf8(key) + " of " + std::to_string(length) + " bytes");
    }
    // The length is written low byte first, like every other word.
    m_bytes[start] = static_cast<BYTE>(length & 0xFF);
    m_bytes[start + 1] = static_cast<BYTE>(length >> 8);
  }

  std::vector<BYTE> Take() { return std::move(m_bytes); }

  static void AppendWord(std::vector<BYTE>& bytes, WORD value) {
    bytes.push_back(static_cast<BYTE>(value & 0xFF));
    bytes.push_back(static_cast<BYTE>(value >> 8));
  }

 private:
  void Word(WORD value) { AppendWord(m_bytes, value); }
  void Align() {
    while (m_bytes.size() % 4 != 0) m_bytes.push_back(0);
  }

  std::vector<BYTE> m_bytes;
};

// Uses lower-case hexadecimal with four digits each: language 0x040C with code page 1252 gives
// "040c04e4", and nine chars leave room for the terminator.
std::u16string TranslationKey(const VersionTranslation& translation) {
  char key[9];
  std::snprintf(key, sizeof key, "%04x%04x", translation.language, translation.codePage);
  return Platform::ToUtf16(key);
}

std::vector<BYTE> TextBytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (char16_t unit : text) BlockWriter::AppendWord(bytes, unit);
  // The terminator makes the byte count 2 × (size + 1), matching the value length of size + 1
  // units that BuildVersionBlock passes.
  BlockWriter::AppendWord(bytes, 0);
  return bytes;
}

}  // namespace

bool ParseVersionDescription(std::string_view description, std::vector<VersionTranslation>& translations,
                             std::string& error) {
  // On failure the output holds the translations parsed so far, and error names the first bad
  // line.
  translations.clear();
  std::set<std::pair<WORD, WORD>> seenTranslations;
  std::set<std::u16string> seenKeys;
  size_t lineNumber = 0;
  while (!description.empty()) {
    ++lineNumber;
    const size_t end = description.find('\n');
    const std::string_view line = Trimmed(description.substr(0, end));
    // A final line without a newline is still read; after a trailing newline the loop ends with no
    // extra line.
    description = end == std::string_view::npos ? std::string_view{} : description.substr(end + 1);
    const auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    // Skipped lines are still counted, so error numbers match the text.
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      VersionTranslation translation;
      // back() is checked first, so a lone "[" fails before the length size − 2 could wrap.
      if (line.back() != ']' || !ParseTranslation(line.substr(1, line.size() - 2), translation)) {
        return fail("a translation is eight hexadecimal digits in brackets");
      }
      // Duplicates compare as numbers, so the same translation in other letter case is still
      // refused.
      if (!seenTranslations.insert({translation.language, translation.codePage}).second) {
        return fail("translation given twice");
      }
      translations.push_back(translation);
      // Keys need to be unique only within one translation.
      seenKeys.clear();
      continue;
    }
    const size_t equals = line.find('=');
    // The key check comes before the translation check, so "=value" is a key error even at the top
    // of the text.
    if (equals == std::string_view::npos || Trimmed(line.substr(0, equals)).empty()) return fail("expected key=value");
    if (translations.empty()) return fail("a value before any translation");
    std::u16string key = Platform::ToUtf16(Trimmed(line.substr(0, equals)));
    if (!seenKeys.insert(key).second) return fail("key given twice");
    // The value is everything after the first equals sign, trimmed, so "Note=a=b" keeps "a=b".
    translations.back().values.emplace_back(std::move(key), Platform::ToUtf16(Trimmed(line.substr(equals + 1))));
  }
  return true;
}

std::vector<BYTE> BuildVersionBlock(const std::vector<VersionTranslation>& translations) {
  std::vector<BYTE> fixedFileInfo;
  for (size_t field = 0; field < FixedFileInfoFields; ++field) {
    const DWORD value = field == 0 ? FixedFileInfoSignature : field == 1 ? FixedFileInfoLayout : 0;
    // Each 32-bit field is written as two words, low half first.
    BlockWriter::AppendWord(fixedFileInfo, static_cast<WORD>(value & 0xFFFF));
    BlockWriter::AppendWord(fixedFileInfo, static_cast<WORD>(value >> 16));
  }
  std::vector<BYTE> translationList;
  // Writes four bytes per translation, in the order parsed.
  for (const VersionTranslation& translation : translations) {
    BlockWriter::AppendWord(translationList, translation.language);
    BlockWriter::AppendWord(translationList, translation.codePage);
  }

  BlockWriter writer;
  // The nesting of callbacks is the tree. The root holds the fixed information, then
  // StringFileInfo with one table per translation keyed like "040904b0", then VarFileInfo with the
  // Translation list.
  writer.Node(u"VS_VERSION_INFO", VersionBinaryValue, fixedFileInfo, static_cast<WORD>(fixedFileInfo.size()), [&] {
    writer.Node(u"StringFileInfo", VersionTextValue, {}, 0, [&] {
      for (const VersionTranslation& translation : translations) {
        writer.Node(TranslationKey(translation), VersionTextValue, {}, 0, [&] {
          for (const auto& [key, value] : translation.values) {
            writer.Node(key, VersionTextValue, TextBytes(value), static_cast<WORD>(value.size() + 1));
          }
        });
      }
    });
    writer.Node(u"VarFileInfo", VersionTextValue, {}, 0, [&] {
      writer.Node(u"Translation", VersionBinaryValue, translationList, static_cast<WORD>(translationList.size()));
    });
  });
  return writer.Take();
}

}  // namespace Platform::Win32
