// Fixture font files for tests of font enumeration: an installed face copied with its full name
// replaced, and a file no font reader accepts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Platform::Win32::Testing {

inline constexpr const char* kLiberationSansRegular = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Copies `source` to `target`, giving every English full-name record (name id 4) the ASCII text
// `fullName`, which must be no longer than the records' texts. False when the copy fails or the
// file has no such record long enough.
inline bool WriteFontWithFullName(const std::string& source, const std::string& target, const std::string& fullName) {
  std::ifstream in(source, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto be16 = [&bytes](size_t at) { return static_cast<size_t>(bytes.at(at) << 8 | bytes.at(at + 1)); };
  const auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  if (bytes.size() < 12) return false;
  size_t patched = 0;
  for (size_t table = 0; table < be16(4); ++table) {
    const size_t record = 12 + table * 16;
    if (std::string(bytes.begin() + record, bytes.begin() + record + 4) != "name") continue;
    const size_t names = be32(record + 8);
    const size_t storage = names + be16(names + 4);
    for (size_t i = 0; i < be16(names + 2); ++i) {
      const size_t at = names + 6 + i * 12;
      const bool windows = be16(at) == 3 && be16(at + 4) == 0x409;
      const bool macintosh = be16(at) == 1 && be16(at + 4) == 0;
      if (be16(at + 6) != 4 || !(windows || macintosh)) continue;
      const size_t length = fullName.size() * (windows ? 2 : 1);
      if (length > be16(at + 8)) return false;
      const size_t text = storage + be16(at + 10);
      for (size_t c = 0; c < fullName.size(); ++c) {
        if (windows) {
          bytes.at(text + c * 2) = 0;
          bytes.at(text + c * 2 + 1) = static_cast<uint8_t>(fullName[c]);
        } else {
          bytes.at(text + c) = static_cast<uint8_t>(fullName[c]);
        }
      }
      bytes.at(at + 8) = static_cast<uint8_t>(length >> 8);
      bytes.at(at + 9) = static_cast<uint8_t>(length);
      ++patched;
    }
  }
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return patched > 0 && out.good();
}

// A file that names itself a font but holds none.
inline void WriteBrokenFont(const std::string& target) { std::ofstream(target, std::ios::binary) << "ttcf broken"; }

}  // namespace Platform::Win32::Testing
