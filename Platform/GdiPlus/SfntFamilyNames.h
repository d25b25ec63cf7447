// The family names a single-font TrueType or OpenType file states in its naming table: name ids 1
// (family), 16 (typographic family) and 21 (WWS family), as UTF-8, in record order. The fonts
// folder is scanned with it before fontconfig is asked to read a file, whose full query is far
// dearer (it counts every glyph the file covers).
//
// Font files are outside input: every offset and length is checked against the bytes the reader
// gives, the table directory, the naming table and the family names together (records may share
// their text) are capped (MaxSfntTables, MaxNameTableBytes), and any inconsistency, a collection, or a family name in an encoding not read here (Unicode and
// Windows names are UTF-16, Macintosh Roman ones are read in ASCII only) answers false with no
// names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GdiPlusFonts {

// Exactly length bytes from offset into out; false when they cannot all be read.
using SfntByteReader = std::function<bool(uint64_t offset, size_t length, std::vector<uint8_t>& out)>;

inline constexpr size_t MaxSfntTables = 512;
inline constexpr size_t MaxNameTableBytes = size_t{1} << 20;

bool ReadSfntFamilyNames(const SfntByteReader& read, std::vector<std::string>& families);

}  // namespace GdiPlusFonts
