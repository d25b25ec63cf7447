/*
 * Reads the family names of an sfnt font through a caller-supplied byte reader.
 * ReadSfntFamilyNames clears the output and calls ReadNames, which reads the offset table, then
 * the table directory, then the first 'name' table, and decodes each family-id record with
 * DecodeName. Each read is checked against the bytes the reader actually returned. Any failure
 * part-way makes the public function clear names already pushed, so callers get a complete list or
 * none. Read16 and Read32 decode big-endian values and do no bounds checks of their own; their
 * callers keep the offsets inside the buffer.
 */
#include "Platform/GdiPlus/SfntFamilyNames.h"

#include "Platform/Base/Utf.h"

#include <algorithm>

namespace GdiPlusFonts {
namespace {

constexpr uint32_t NameTag = 0x6E616D65;  // 'name'
constexpr uint32_t CollectionTag = 0x74746366;  // 'ttcf'
constexpr size_t OffsetTableBytes = 12;
constexpr size_t TableRecordBytes = 16;
constexpr size_t NameHeaderBytes = 6;
constexpr size_t NameRecordBytes = 12;

uint16_t Read16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

uint32_t Read32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{Read16(bytes, at)} << 16) | Read16(bytes, at + 2);
}

bool IsFamilyId(uint16_t nameId) { return nameId == 1 || nameId == 16 || nameId == 21; }

// The name as UTF-8; false for an encoding not read here.
bool DecodeName(uint16_t platform, uint16_t encoding, const uint8_t* text, size_t length, std::string& out) {
  // The Unicode platform and the three Windows encodings listed hold big-endian UTF-16; anything
  // else must be Macintosh Roman, handled below.
  const bool utf16 = platform == 0 || (platform == 3 && (encoding == 0 || encoding == 1 || encoding == 10));
  if (utf16) {
    // An odd byte count cannot be whole UTF-16 units, so the name is refused rather than cut
    // short.
    if (length % 2 != 0) return false;
    std::u16string units;
    for (size_t i = 0; i < length; i += 2) units += static_cast<char16_t>((text[i] << 8) | text[i + 1]);
    out = Platform::ToUtf8(units);
    return true;
  }
  if (platform != 1 || encoding != 0) return false;
  // Macintosh Roman agrees with UTF-8 in ASCII only.
  if (std::any_of(text, text + length, [](uint8_t c) { return c >= 0x80; })) return false;
  out.assign(reinterpret_cast<const char*>(text), length);
  return true;
}

bool ReadNames(const SfntByteReader& read, std::vector<std::string>& families) {
  std::vector<uint8_t> head;
  if (!read(0, OffsetTableBytes, head) || head.size() != OffsetTableBytes) return false;
  if (Read32(head, 0) == CollectionTag) return false;
  const size_t tables = Read16(head, 4);
  // Zero tables cannot hold a naming table. The cap bounds the directory read to 512 × 16 = 8192
  // bytes.
  if (tables == 0 || tables > MaxSfntTables) return false;
  std::vector<uint8_t> directory;
  if (!read(OffsetTableBytes, tables * TableRecordBytes, directory) || directory.size() != tables * TableRecordBytes) {
    return false;
  }
  for (size_t t = 0; t < tables; ++t) {
    const size_t record = t * TableRecordBytes;
    // Only the first 'name' entry is used: the loop body returns either way once it finds one.
    if (Read32(directory, record) != NameTag) continue;
    const uint32_t offset = Read32(directory, record + 8);
    const uint32_t length = Read32(directory, record + 12);
    // At least the six header bytes, so that count and the string offset can be read.
    if (length < NameHeaderBytes || length > MaxNameTableBytes) return false;
    std::vector<uint8_t> table;
    if (!read(offset, length, table) || table.size() != length) return false;
    const size_t count = Read16(table, 2);
    const size_t strings = Read16(table, 4);
    // All records must fit before any is read, so the Read16 calls in the loop stay in the table;
    // for example, length 30 with count 2 needs 6 + 24 = 30 and passes.
    if (NameHeaderBytes + count * NameRecordBytes > length || strings > length) return false;
    // Records may share their text: the names together are held to the table's cap.
    size_t nameBytes = 0;
    for (size_t r = 0; r < count; ++r) {
      const size_t at = NameHeaderBytes + r * NameRecordBytes;
      if (!IsFamilyId(Read16(table, at + 6))) continue;
      const size_t nameLength = Read16(table, at + 8);
      // Both parts are 16-bit, so the sum is at most 131070 and cannot overflow.
      const size_t nameOffset = strings + Read16(table, at + 10);
      // Compares against the bytes left after nameOffset, so the check itself cannot overflow.
      if (nameOffset > length || nameLength > length - nameOffset) return false;
      nameBytes += nameLength;
      if (nameBytes > MaxNameTableBytes) return false;
      std::string name;
      if (!DecodeName(Read16(table, at), Read16(table, at + 2), table.data() + nameOffset, nameLength, name)) {
        return false;
      }
      families.push_back(std::move(name));
    }
    return true;
  }
  return false;
}

}  // namespace

bool ReadSfntFamilyNames(const SfntByteReader& read, std::vector<std::string>& families) {
  families.clear();
  if (ReadNames(read, families)) return true;
  // ReadNames may have pushed some names before failing; they are dropped so a false result never
  // carries names.
  families.clear();
  return false;
}

}  // namespace GdiPlusFonts
