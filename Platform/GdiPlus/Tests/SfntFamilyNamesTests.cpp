/*
 * Builds small sfnt files in memory, each with a single naming table. It reads them with
 * ReadSfntFamilyNames through a callback that copies byte ranges out of the vector. One test
 * checks which name records count as family names, their order, and their conversion to UTF-8. The
 * other checks that each malformed or unsupported file gives false and an emptied list.
 */
#include "Platform/GdiPlus/SfntFamilyNames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using GdiPlusFonts::ReadSfntFamilyNames;

// One name record before layout: platform, encoding and name ID as stored, with text holding the
// raw bytes for the string area.
struct NameRecord {
  uint16_t platform;
  uint16_t encoding;
  uint16_t nameId;
  std::vector<uint8_t> text;
};

// Writes big-endian, as sfnt stores every field; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& bytes, uint32_t value) {
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  Put16(bytes, value >> 16);
  Put16(bytes, value & 0xFFFF);
}

// Writes each UTF-16 code unit as two big-endian bytes, so a surrogate pair gives four.
std::vector<uint8_t> Utf16(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (const char16_t unit : text) Put16(bytes, unit);
  return bytes;
}

std::vector<uint8_t> Ascii(const std::string& text) { return {text.begin(), text.end()}; }

// A font of one table, 'name', holding the records; tag replaces the TrueType version. With
// shareText, every record points at the first one's text.
std::vector<uint8_t> Font(const std::vector<NameRecord>& records, uint32_t tag = 0x00010000, bool shareText = false) {
  // The table starts with format 0, the record count, and the string area's offset, which is the
  // 6-byte header plus 12 bytes per record.
  std::vector<uint8_t> table;
  Put16(table, 0);
  Put16(table, static_cast<uint32_t>(records.size()));
  Put16(table, static_cast<uint32_t>(6 + 12 * records.size()));
  std::vector<uint8_t> strings;
  for (const NameRecord& record : records) {
    // With shareText, only the first record's text is stored; every later record points at offset
    // 0.
    const bool shared = shareText && !strings.empty();
    // Each record has six 16-bit fields: platform, encoding, language (always 0 here), name ID,
    // length and offset into the string area.
    for (const uint32_t field : {uint32_t{record.platform}, uint32_t{record.encoding}, uint32_t{0},
                                 uint32_t{record.nameId}, static_cast<uint32_t>(record.text.size()),
                                 shared ? uint32_t{0} : static_cast<uint32_t>(strings.size())}) {
      Put16(table, field);
    }
    if (!shared) strings.insert(strings.end(), record.text.begin(), record.text.end());
  }
  table.insert(table.end(), strings.begin(), strings.end());
  std::vector<uint8_t> font;
  // The offset table is the version or tag, one table, then three zeroed search fields, 12 bytes
  // in all.
  Put32(font, tag);
  Put16(font, 1);
  for (int i = 0; i < 3; ++i) Put16(font, 0);
  // The single table record holds the tag, checksum 0, offset 28 (12 + 16 bytes of headers) and
  // the table length.
  Put32(font, 0x6E616D65);
  Put32(font, 0);
  Put32(font, 28);
  Put32(font, static_cast<uint32_t>(table.size()));
  font.insert(font.end(), table.begin(), table.end());
  return font;
}

bool Read(const std::vector<uint8_t>& font, std::vector<std::string>& families) {
  return ReadSfntFamilyNames(
      [&font](uint64_t offset, size_t length, std::vector<uint8_t>& out) {
        // Offset is checked before the subtraction, so offset + length is never formed unless it
        // fits, and a read past the end returns false.
        if (offset > font.size() || length > font.size() - offset) return false;
        out.assign(font.begin() + static_cast<std::ptrdiff_t>(offset),
                   font.begin() + static_cast<std::ptrdiff_t>(offset + length));
        return true;
      },
      families);
}

// Name IDs 1, 16 and 21 are taken from Windows, Macintosh and Unicode records alike, while name ID
// 2 is passed over. The é comes out as UTF-8 C3 A9.
TEST(SfntFamilyNames, GivesTheFamilyRecordsInRecordOrderAndPassesOverOtherNames) {
  const std::vector<uint8_t> font = Font({{3, 1, 1, Utf16(u"DejaVu Sans Light")},
                                          {3, 1, 2, Utf16(u"ExtraLight")},
                                          {1, 0, 16, Ascii("DejaVu Sans")},
                                          {0, 3, 21, Utf16(u"Caf\u00e9")}});
  std::vector<std::string> families;
  ASSERT_TRUE(Read(font, families));
  EXPECT_EQ(families, (std::vector<std::string>{"DejaVu Sans Light", "DejaVu Sans", "Caf\xC3\xA9"}));
}

// A file whose names cannot all be told gives no names: the folder scan then lists it for every
// family, as fontconfig would find whatever it holds.
TEST(SfntFamilyNames, RefusesWhatItCannotReadWhole) {
  std::vector<uint8_t> pastTheTable = Font({{3, 1, 1, Utf16(u"Face")}});
  // Offset 45 is the low byte of the first record's string offset: the table is at 28, its header
  // is 6 bytes, and the offset field is 10 bytes into the record. Writing 0x40 points 64 bytes
  // into an eight-byte string area.
  pastTheTable[28 + 6 + 10 + 1] = 0x40;
  std::vector<uint8_t> truncated = Font({{3, 1, 1, Utf16(u"Face")}});
  // With one byte gone, the table's stated length runs past the end of the file.
  truncated.resize(truncated.size() - 1);
  std::vector<uint8_t> noNameTable = Font({{3, 1, 1, Utf16(u"Face")}});
  // Byte 12 is the first byte of the table record's tag, so no table carries the tag being looked
  // for.
  noNameTable[12] = 'x';
  // Three bytes cannot make whole UTF-16 code units.
  std::vector<uint8_t> oddUtf16 = Font({{3, 1, 1, {0, 'F', 0}}});
  const struct {
    const char* what;
    std::vector<uint8_t> font;
  } cases[] = {
      {"a collection", Font({{3, 1, 1, Utf16(u"Face")}}, 0x74746366)},
      {"a Macintosh name beyond ASCII", Font({{3, 1, 1, Utf16(u"Face")}, {1, 0, 1, {'F', 0xA5}}})},
      {"a family in a Chinese encoding", Font({{3, 3, 1, Ascii("Face")}})},
      {"a name past the table's end", pastTheTable},
      {"a table past the file's end", truncated},
      {"no naming table", noNameTable},
      {"an odd UTF-16 length", oddUtf16},
      {"an empty file", {}},
      // 18 records sharing a text of 60,000 bytes would give more than a megabyte of names.
      {"names beyond the cap", Font(std::vector<NameRecord>(18, {1, 0, 1, std::vector<uint8_t>(60000, 'a')}), 0x00010000,
                                    true)},
  };
  // Shared text keeps the file at a single 60,000-byte copy, which still fits a record's 16-bit
  // length.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list starts non-empty to show that failure clears it rather than leaving old names.
    std::vector<std::string> families{"stale"};
    EXPECT_FALSE(Read(c.font, families));
    EXPECT_TRUE(families.empty());
  }
}

}  // namespace
