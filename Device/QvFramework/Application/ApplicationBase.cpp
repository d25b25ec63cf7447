/*
 * Implements the application base's helpers that do not depend on the application class. They bind
 * the hot keys while deferring to keys already bound, and read the saved main-window placement
 * from the MFC profile. They also give the primary work area, the version texts, the system font
 * in points with style bits, the local time with milliseconds, and elapsed seconds that tolerate a
 * clock wrap. LApplicationBase calls them from its overrides; for example, GetTimeSeconds passes
 * its previous and current timeGetTime readings to SecondsBetween.
 */
#include "Device/QvFramework/Application/ApplicationBase.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Application/Version.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/SystemParameters.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace Qv::ApplicationBase {

namespace {

// The string tables' bindings, made before, win.
void BindUnlessBound(LGlobalHotKeyManager& hotKeys, const WCHAR* keyText, const WCHAR* notification) {
  const KeyCode key = KeyCode::Parse(keyText);
  // A non-empty notification name means the key is already taken, so the new binding is skipped.
  if (!hotKeys.FindNotificationForKey(key).IsEmpty()) return;
  hotKeys.AddHotKey(key, notification);
}

}  // namespace

void BindExitHotKey(LGlobalHotKeyManager& hotKeys) { BindUnlessBound(hotKeys, u"Alt+VKEY_F4", NID_APP_EXIT_REQ); }

void BindDesignerHotKey(LGlobalHotKeyManager& hotKeys) {
  if (SkinUtils::HasSkinRootFolder()) BindUnlessBound(hotKeys, u"Ctrl+Shift+VKEY_D", NID_OPEN_APP_EDITOR_REQ);
}

std::optional<WINDOWPLACEMENT> ReadSavedPlacement() {
  CWinApp* application = AfxGetApp();
  if (application == nullptr) return std::nullopt;
  std::unique_ptr<BYTE[]> data;
  UINT bytes = 0;
  // Without the profile entry there is nothing to check, so the result is none.
  if (!application->GetProfileBinary(MainWindowClassName, WindowPlacementEntry, data, bytes)) return std::nullopt;
  return CheckSavedWindowPlacement(data.get(), bytes);
}

RectT<LONG> GetPrimaryWorkArea() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  // The point (0,0) lies on the primary monitor, and MONITOR_DEFAULTTOPRIMARY covers the case
  // where it does not; a failed query gives an empty rectangle.
  if (!GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info)) return {};
  const RECT& work = info.rcWork;
  // The result holds a width and height, not a right and bottom edge: a work area of
  // {0,0,1920,1040} gives {0,0,1920,1040}, while {100,0,1380,1024} gives {100,0,1280,1024}.
  return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

StringT<WCHAR, char> GetVersionText(const char* key) { return Version(GetInstanceHandle()).GetStringValue(key); }

LFrameworkApp::SystemFont SystemFontOf(const LOGFONTW& logFont, int dotsPerInch) {
  LFrameworkApp::SystemFont font{StringT<WCHAR, char>(logFont.lfFaceName), 0.0f, 0};
  if (dotsPerInch > 0) {
    // The height may be negative, so its magnitude is used: -16 at 96 DPI gives 16*72/96 = 12
    // points.
    font.pointSize = std::fabs(static_cast<float>(logFont.lfHeight)) * 72.0f / static_cast<float>(dotsPerInch);
  }
  // 700 is the standard bold weight, so any heavier weight also counts as bold.
  if (logFont.lfWeight >= 700) font.style |= LFrameworkApp::FontBold;
  if (logFont.lfItalic) font.style |= LFrameworkApp::FontItalic;
  if (logFont.lfUnderline) font.style |= LFrameworkApp::FontUnderline;
  if (logFont.lfStrikeOut) font.style |= LFrameworkApp::FontStrikeout;
  return font;
}

bool ReadSystemFont(LFrameworkApp::SystemFont& font) {
  LOGFONTW logFont{};
  if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof logFont, &logFont, 0)) return false;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  // The screen DC is released as soon as the DPI is read; on failure the caller's font is left
  // untouched.
  ReleaseDC(nullptr, screen);
  font = SystemFontOf(logFont, dpi);
  return true;
}

LFrameworkApp::LocalTime ReadLocalTime() {
  using namespace std::chrono;
  const system_clock::time_point now = system_clock::now();
  const std::time_t whole = system_clock::to_time_t(now);
  std::tm fields{};
  localtime_r(&whole, &fields);
  const LONG millisecond = static_cast<LONG>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_wday, fields.tm_mday, fields.tm_hour, fields.tm_min,
          fields.tm_sec,         millisecond};
}

// The unsigned difference wraps first, then is read as signed: start 0xFFFFFF00 and now 100 give
// 356, which is 0.356 s.
double SecondsBetween(DWORD start, DWORD now) { return static_cast<LONG>(now - start) / 1000.0; }

}  // namespace Qv::ApplicationBase
