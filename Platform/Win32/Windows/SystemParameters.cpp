#include "Platform/Win32/Windows/SystemParameters.h"

#include "Platform/Base/Utf.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>

namespace {

constexpr LONG kIconTitlePoints = 9;
constexpr LONG kDotsPerInch = 96;

// The family fontconfig chooses for "sans"; empty when it finds none.
std::string SansFamily() {
  std::string family;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans"));
  if (pattern == nullptr) return family;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* name = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    family = reinterpret_cast<const char*>(name);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
}

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, PVOID pvParam, UINT) {
  if (action != SPI_GETICONTITLELOGFONT || pvParam == nullptr) return FALSE;
  static const std::u16string face = Platform::ToUtf16(SansFamily());
  LOGFONTW font{};
  font.lfHeight = -(kIconTitlePoints * kDotsPerInch / 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // Cut to the field, which keeps its terminator.
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), font.lfFaceName);
  *static_cast<LOGFONTW*>(pvParam) = font;
  return TRUE;
}
