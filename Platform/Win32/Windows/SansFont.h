// The face fontconfig gives for "sans": the system's plain interface face, for the icon-title font
// and the text of message boxes. Not for use outside this folder.
#pragma once

#include <string>

namespace Platform::Win32 {

struct SansFont {
  std::string family;
  // The font file's host path.
  std::string file;
};

// Looked up once; empty names when fontconfig finds nothing.
const SansFont& FindSansFont();

}  // namespace Platform::Win32
