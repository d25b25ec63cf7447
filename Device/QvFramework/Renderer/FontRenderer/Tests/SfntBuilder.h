// Font files for tests: a minimal font whose only table is a naming table of chosen records, and a
// collection joined from whole font files (real ones included), with every table offset moved to
// where its font lands in the collection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QvTests {

struct NameRecord {
  uint16_t platform;
  uint16_t encoding;
  uint16_t language;
  uint16_t nameId;
  std::u16string text;
};

inline void PutBe16(std::string& out, size_t at, uint32_t value) {
  out[at] = static_cast<char>(value >> 8);
  out[at + 1] = static_cast<char>(value);
}

inline void PutBe32(std::string& out, size_t at, uint32_t value) {
  PutBe16(out, at, value >> 16);
  PutBe16(out, at + 2, value & 0xFFFF);
}

inline uint32_t GetBe32(const std::string& in, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(in[at + i]);
  return value;
}

inline void AppendBe16(std::string& out, uint32_t value) {
  out.append(2, '\0');
  PutBe16(out, out.size() - 2, value);
}

inline void AppendBe32(std::string& out, uint32_t value) {
  out.append(4, '\0');
  PutBe32(out, out.size() - 4, value);
}

// Platform 1 names are stored as single bytes, platform 3 ones as UTF-16 big-endian.
inline std::string NameTable(const std::vector<NameRecord>& records) {
  std::string storage;
  std::string table;
  AppendBe16(table, 0);
  AppendBe16(table, static_cast<uint32_t>(records.size()));
  AppendBe16(table, static_cast<uint32_t>(6 + 12 * records.size()));
  for (const NameRecord& record : records) {
    std::string text;
    for (const char16_t unit : record.text) {
      if (record.platform == 1) {
        text += static_cast<char>(unit);
      } else {
        AppendBe16(text, unit);
      }
    }
    AppendBe16(table, record.platform);
    AppendBe16(table, record.encoding);
    AppendBe16(table, record.language);
    AppendBe16(table, record.nameId);
    AppendBe16(table, static_cast<uint32_t>(text.size()));
    AppendBe16(table, static_cast<uint32_t>(storage.size()));
    storage += text;
  }
  return table + storage;
}

// A font of one table, whose tag is given (so a test can hide the naming table).
inline std::string FontWithTable(const std::string& table, const char* tag = "name") {
  std::string font;
  AppendBe32(font, 0x00010000);
  AppendBe16(font, 1);
  AppendBe16(font, 16);
  AppendBe16(font, 0);
  AppendBe16(font, 0);
  font.append(tag, 4);
  AppendBe32(font, 0);
  AppendBe32(font, 12 + 16);
  AppendBe32(font, static_cast<uint32_t>(table.size()));
  return font + table;
}

inline std::string FontWithNames(const std::vector<NameRecord>& records) { return FontWithTable(NameTable(records)); }

// The usual Windows family-and-style pair.
inline std::string WindowsFont(const std::u16string& family, const std::u16string& style) {
  return FontWithNames({{3, 1, 0x409, 1, family}, {3, 1, 0x409, 2, style}});
}

// A ".ttc" of the fonts in order, each copied whole at a 4-byte boundary.
inline std::string Collection(const std::vector<std::string>& fonts) {
  std::string file = "ttcf";
  AppendBe32(file, 0x00010000);
  AppendBe32(file, static_cast<uint32_t>(fonts.size()));
  std::vector<size_t> starts;
  size_t at = file.size() + 4 * fonts.size();
  for (const std::string& font : fonts) {
    starts.push_back(at);
    AppendBe32(file, static_cast<uint32_t>(at));
    at += (font.size() + 3) & ~size_t{3};
  }
  for (size_t f = 0; f < fonts.size(); ++f) {
    std::string font = fonts[f];
    font.resize((font.size() + 3) & ~size_t{3}, '\0');
    const uint32_t tables = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
    for (uint32_t t = 0; t < tables; ++t) {
      const size_t field = 12 + 16 * t + 8;
      PutBe32(font, field, GetBe32(font, field) + static_cast<uint32_t>(starts[f]));
    }
    file += font;
  }
  return file;
}

}  // namespace QvTests
