/*
 * Answers two SystemParametersInfoW queries: the work area, taken from the single monitor through
 * GetMonitorInfoW, and the icon-title font, built from the fontconfig sans family.
 */
#include "Platform/Win32/Windows/SystemParameters.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/SansFont.h"
#include "Platform/Win32/Windows/Screens.h"

#include <algorithm>
#include <string>

namespace {

constexpr LONG kIconTitlePoints = 9;
constexpr LONG kDotsPerInch = 96;

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, PVOID pvParam, UINT) {
  // A null parameter fails before the action is looked at.
  if (pvParam == nullptr) return FALSE;
  if (action == SPI_GETWORKAREA) {
    MONITORINFO monitor{sizeof(MONITORINFO), {}, {}, 0};
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    *static_cast<RECT*>(pvParam) = monitor.rcWork;
    return TRUE;
  }
  if (action != SPI_GETICONTITLELOGFONT) return FALSE;
  // Converted once, on the first font request, and reused after that.
  static const std::u16string face = Platform::ToUtf16(Platform::Win32::FindSansFont().family);
  LOGFONTW font{};
  // Negative so the size is the character height: -(9 * 96 / 72) = -12 pixels.
  font.lfHeight = -(kIconTitlePoints * kDotsPerInch / 72);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  // Cut to the field, which keeps its terminator.
  std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), font.lfFaceName);
  *static_cast<LOGFONTW*>(pvParam) = font;
  return TRUE;
}
