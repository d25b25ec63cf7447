// The family and style names of the fonts in a TrueType or OpenType file (".ttf", or a ".ttc"
// collection), read from each font's naming table the way the font-file table wants them: platform
// 1 with language 0 and platform 3 with language 0x409, name ids 1 (family) and 2 (subfamily),
// each family-and-style pair in record order giving one registration.
//
// Font files are outside input. Every count, offset and length is checked against the bytes the
// source actually holds, counts are capped (MaxFontsPerCollection, MaxTables, MaxNameRecords) and
// so is the work per file (MaxNameRecordsPerFile: a crafted collection can point all its fonts at
// one large table), and a name longer than MaxNameBytes is passed over. Any inconsistency rejects
// the whole file: it then gives no names at all.
#pragma once

#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <cstddef>

namespace Qv {

// Where the reader takes a file's bytes from.
class IFontFileBytes {
 public:
  virtual ~IFontFileBytes() = default;
  // The file's length in bytes.
  virtual ULONGLONG GetSize() const = 0;
  // Exactly size bytes from offset into out; false when they cannot all be read.
  virtual bool ReadAt(ULONGLONG offset, void* out, ULONG size) = 0;
};

// A file's bytes already in memory (borrowed; they must outlive the object).
class FontFileMemory : public IFontFileBytes {
 public:
  FontFileMemory(const void* data, size_t size) : m_data(static_cast<const BYTE*>(data)), m_size(size) {}
  ULONGLONG GetSize() const override { return m_size; }
  bool ReadAt(ULONGLONG offset, void* out, ULONG size) override;

 private:
  const BYTE* m_data;
  size_t m_size;
};

// One family-and-style pair of a font: the family as the file states it, the style lower-cased,
// and the font's index in its file (0 outside a collection).
struct FontFaceName {
  StringT<WCHAR, char> family;
  StringT<WCHAR, char> style;
  LONG faceIndex = 0;

  bool operator==(const FontFaceName& other) const {
    return family == other.family && style == other.style && faceIndex == other.faceIndex;
  }
};

inline constexpr ULONG MaxFontsPerCollection = 1024;
inline constexpr ULONG MaxTables = 512;
inline constexpr ULONG MaxNameRecords = 4096;
inline constexpr ULONG MaxNameRecordsPerFile = 65536;
inline constexpr ULONG MaxNameBytes = 1024;

// names becomes the pairs of every font of the file, in file order. False, with names empty, when
// the file is inconsistent; a font without a naming table or without an accepted pair adds nothing
// and is no inconsistency.
bool ReadFontFileNames(IFontFileBytes& bytes, Array<FontFaceName>& names);

}  // namespace Qv
