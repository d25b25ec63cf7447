// The build step behind kestrel_version_block: turns a version description (VersionBlock.h) into
// the binary version resource that kestrel_add_resources compiles into a module.
//
//   VersionResourceCompiler <description> <output>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Win32/Modules/VersionBlock.h"

// Exits with 2 for wrong usage, 1 for an unreadable input, a description error, a node over the
// length limit or a failed write, and 0 on success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <description> <output>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "VersionResourceCompiler: cannot read " << argv[1] << "\n";
    return 1;
  }
  // The whole file is read in binary mode, so the parser sees the line endings exactly as stored.
  const std::string description((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Platform::Win32::VersionTranslation> translations;
  std::string error;
  if (!Platform::Win32::ParseVersionDescription(description, translations, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  std::vector<BYTE> block;
  try {
    block = Platform::Win32::BuildVersionBlock(translations);
  } catch (const std::length_error& tooLong) {
    std::cerr << argv[1] << ": " << tooLong.what() << "\n";
    return 1;
  }
  const std::filesystem::path output = argv[2];
  // The block is written to output.tmp first and renamed over output only after the write
  // succeeded, so a failed write leaves the output path as it was.
  const std::filesystem::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    // Checked after write, so a failure to open the file and a failure to write it are both
    // reported here.
    if (!out) {
      std::cerr << "VersionResourceCompiler: cannot write " << temporary << "\n";
      return 1;
    }
  }
  std::filesystem::rename(temporary, output);
  return 0;
}
