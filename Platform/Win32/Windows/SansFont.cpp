#include "Platform/Win32/Windows/SansFont.h"

#include <fontconfig/fontconfig.h>

namespace Platform::Win32 {
namespace {

// The lookup of `pattern` in `config`.
SansFont Match(FcConfig* config, FcPattern* pattern) {
  SansFont font;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* text = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch) {
    font.family = reinterpret_cast<const char*>(text);
  }
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch) {
    font.file = reinterpret_cast<const char*>(text);
  }
  if (match != nullptr) FcPatternDestroy(match);
  return font;
}

// With a configuration of its own, destroyed at once: fontconfig's shared one lives to the exit,
// where a leak checker takes it for a leak.
SansFont Lookup() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  SansFont font;
  if (config != nullptr && pattern != nullptr) font = Match(config, pattern);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  if (config != nullptr) FcConfigDestroy(config);
  return font;
}

}  // namespace

const SansFont& FindSansFont() {
  static const SansFont font = Lookup();
  return font;
}

}  // namespace Platform::Win32
