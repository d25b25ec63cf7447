/*
 * Parses TrueType and OpenType naming tables from any byte source. ReadFontFileNames clears the
 * output and runs one NameReader. ReadFile tells a collection from a single font, ReadFont
 * searches each font's table directory for the naming table, ReadNames walks its records pairing
 * family and subfamily names, and ReadText decodes each name. The reader keeps one count of name
 * records across all fonts of a file. Any false return rejects the whole file, and
 * ReadFontFileNames then empties the names again.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FontFileNames.h"

#include <cstring>
#include <vector>

namespace Qv {

namespace {

// Fixed record sizes of the file format, in bytes.
constexpr ULONG CollectionHeaderBytes = 12;
constexpr ULONG OffsetTableBytes = 12;
constexpr ULONG TableRecordBytes = 16;
constexpr ULONG NameHeaderBytes = 6;
constexpr ULONG NameRecordBytes = 12;

constexpr USHORT PlatformMacintosh = 1;
constexpr USHORT PlatformWindows = 3;
constexpr USHORT LanguageMacEnglish = 0;
constexpr USHORT LanguageWindowsEnglishUs = 0x409;
constexpr USHORT NameFamily = 1;
constexpr USHORT NameSubfamily = 2;

// Font files store numbers big-endian: bytes 0x01 0x02 give 0x0102.
USHORT Be16(const BYTE* at) { return static_cast<USHORT>(at[0] << 8 | at[1]); }
ULONG Be32(const BYTE* at) {
  return static_cast<ULONG>(at[0]) << 24 | static_cast<ULONG>(at[1]) << 16 | static_cast<ULONG>(at[2]) << 8 | at[3];
}

// A table tag as text, lower-cased: the bytes up to the first zero. Only ASCII letters change
// case; "name" is plain ASCII.
std::string TagText(const BYTE* tag) {
  // Reading stops at the first zero byte, so a tag starting with zero gives the empty string;
  // "NAME" gives "name".
  std::string text;
  for (int i = 0; i < 4 && tag[i] != 0; ++i) {
    const char c = static_cast<char>(tag[i]);
    text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return text;
}

// A range of the file: the whole file, or a naming table.
struct FileRange {
  ULONGLONG offset;
  ULONGLONG length;
};

class NameReader {
 public:
  NameReader(IFontFileBytes& bytes, Array<FontFaceName>& names) : m_bytes(bytes), m_names(names) {}

  bool ReadFile() {
    BYTE header[CollectionHeaderBytes];
    if (!m_bytes.ReadAt(0, header, sizeof header)) return false;
    // A file that does not start with the collection tag is read as one font at offset 0 with face
    // index 0.
    if (std::memcmp(header, "ttcf", 4) != 0) return ReadFont(0, 0);
    const ULONG fonts = Be32(header + 8);
    // The count is capped before it sizes the buffer, so fonts * 4 is at most 4096.
    if (fonts > MaxFontsPerCollection) return false;
    std::vector<BYTE> offsets(fonts * 4);
    // With no fonts, no read is made, and the file counts as consistent but gives no names.
    if (fonts > 0 && !m_bytes.ReadAt(CollectionHeaderBytes, offsets.data(), fonts * 4)) return false;
    for (ULONG i = 0; i < fonts; ++i) {
      // Each font's face index is its position in the collection's offset list.
      if (!ReadFont(Be32(&offsets[i * 4]), static_cast<LONG>(i))) return false;
    }
    return true;
  }

 private:
  static bool IsInside(const FileRange& range, ULONGLONG offset, ULONGLONG size) {
    // The span from offset for size bytes must lie within the range; a zero size exactly at its
    // end passes.
    return offset >= range.offset && offset + size <= range.offset + range.length;
  }

  // The size bytes at offset, all of which must lie inside range.
  bool ReadInside(const FileRange& range, ULONGLONG offset, ULONGLONG size, std::vector<BYTE>& out) {
    if (!IsInside(range, offset, size)) return false;
    out.resize(size);
    // A zero size is accepted without a read.
    return size == 0 || m_bytes.ReadAt(offset, out.data(), static_cast<ULONG>(size));
  }

  bool ReadFont(ULONGLONG fontOffset, LONG faceIndex) {
    BYTE offsetTable[OffsetTableBytes];
    if (!m_bytes.ReadAt(fontOffset, offsetTable, sizeof offsetTable)) return false;
    // The table count is at byte 4 of the offset table.
    const ULONG tables = Be16(offsetTable + 4);
    if (tables > MaxTables) return false;
    std::vector<BYTE> records;
    const FileRange file{0, m_bytes.GetSize()};
    // The whole table directory must lie inside the file before any record is read.
    if (!ReadInside(file, fontOffset + OffsetTableBytes, ULONGLONG{tables} * TableRecordBytes, records)) return false;
    for (ULONG i = 0; i < tables; ++i) {
      const BYTE* record = &records[i * TableRecordBytes];
      const std::string tag = TagText(record);
      // A tag starting with a zero byte ends the search: the font gives no names, and the file is
      // still accepted.
      if (tag.empty()) return true;
      // Only the first naming table is read. Its offset is at byte 8 of the record and its length
      // at byte 12.
      if (tag == "name") return ReadNames({Be32(record + 8), Be32(record + 12)}, faceIndex);
    }
    return true;
  }

  bool ReadNames(const FileRange& table, LONG faceIndex) {
    // The table must end inside the file. The name records and strings are then checked against
    // the table itself.
    if (table.offset + table.length > m_bytes.GetSize()) return false;
    std::vector<BYTE> header;
    if (!ReadInside(table, table.offset, NameHeaderBytes, header)) return false;
    // The record count is at byte 2 of the header, and the string storage offset at byte 4,
    // relative to the table start.
    const ULONG count = Be16(&header[2]);
    const ULONGLONG storage = table.offset + Be16(&header[4]);
    if (count > MaxNameRecords) return false;
    // The total runs across all fonts of the file. For example, 17 fonts that each point at one
    // table of 4096 records reach 69632 and reject the file at the 17th font.
    m_recordsRead += count;
    if (m_recordsRead > MaxNameRecordsPerFile) return false;
    std::vector<BYTE> records;
    if (!ReadInside(table, table.offset + NameHeaderBytes, ULONGLONG{count} * NameRecordBytes, records)) return false;
    FontFaceName pending;
    pending.faceIndex = faceIndex;
    for (ULONG i = 0; i < count; ++i) {
      const BYTE* record = &records[i * NameRecordBytes];
      const USHORT platform = Be16(record);
      const USHORT language = Be16(record + 4);
      const USHORT nameId = Be16(record + 6);
      // Only English names from the Macintosh and Windows platforms count; other records are
      // skipped and leave no mark.
      const bool accepted = (platform == PlatformMacintosh && language == LanguageMacEnglish) ||
                            (platform == PlatformWindows && language == LanguageWindowsEnglishUs);
      if (!accepted || (nameId != NameFamily && nameId != NameSubfamily)) continue;
      StringT<WCHAR, char>& target = nameId == NameFamily ? pending.family : pending.style;
      // Only the first name of each kind counts until the pair is registered.
      if (!target.IsEmpty()) continue;
      StringT<WCHAR, char> text;
      // The string's length is at byte 8 of the record and its offset, from the storage start, at
      // byte 10. A name outside the table rejects the file.
      if (!ReadText(table, storage + Be16(record + 10), Be16(record + 8), platform, text)) return false;
      // An empty or too-long name is skipped, so a later record of the same kind can still fill
      // the slot.
      if (text.IsEmpty()) continue;
      // The family is kept as written and the style is lower-cased.
      target = nameId == NameFamily ? text : text.ToLower();
      // Once both names are set, the pair is emitted and both are cleared. So records giving
      // family A, style "Regular", family B, style "Bold" yield the pairs (A, regular) and (B,
      // bold).
      if (pending.family.IsEmpty() || pending.style.IsEmpty()) continue;
      m_names.AddItem(pending);
      pending.family.Clear();
      pending.style.Clear();
    }
    return true;
  }

  // text stays empty for a name too long to be a family or style.
  bool ReadText(const FileRange& table, ULONGLONG offset, ULONG length, USHORT platform, StringT<WCHAR, char>& text) {
    // The range check comes before the length cap, so a long name lying outside the table still
    // rejects the file.
    if (!IsInside(table, offset, length)) return false;
    if (length > MaxNameBytes) return true;
    std::vector<BYTE> bytes;
    if (!ReadInside(table, offset, length, bytes)) return false;
    if (platform == PlatformMacintosh) {
      // Macintosh names are taken as narrow characters; the added zero ends the buffer after the
      // length bytes.
      bytes.push_back(0);
      text.AssignNarrow(reinterpret_cast<const char*>(bytes.data()), length);
      return true;
    }
    // Windows names are UTF-16 big-endian, and an odd trailing byte is dropped: length 9 gives 4
    // units.
    std::vector<WCHAR> units(length / 2 + 1, 0);
    for (ULONG i = 0; i < length / 2; ++i) units[i] = static_cast<WCHAR>(Be16(&bytes[i * 2]));
    text.Assign(units.data(), length / 2);
    return true;
  }

  IFontFileBytes& m_bytes;
  Array<FontFaceName>& m_names;
  ULONGLONG m_recordsRead = 0;
};

}  // namespace

bool FontFileMemory::ReadAt(ULONGLONG offset, void* out, ULONG size) {
  // Checked in this order so that m_size - offset cannot wrap.
  if (offset > m_size || size > m_size - offset) return false;
  // A zero-size read copies nothing and succeeds, even at the end of the data.
  if (size > 0) std::memcpy(out, m_data + offset, size);
  return true;
}

bool ReadFontFileNames(IFontFileBytes& bytes, Array<FontFaceName>& names) {
  names.RemoveAll();
  if (NameReader(bytes, names).ReadFile()) return true;
  // Pairs added before the failure are dropped, so a rejected file gives no names at all.
  names.RemoveAll();
  return false;
}

}  // namespace Qv
