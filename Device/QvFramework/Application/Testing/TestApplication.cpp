/*
 * Answers the framework's platform calls for tests from this machine's system calls, with fixed
 * values, or with failure where a window would be made. The only state is the running seconds
 * total with its last clock reading, and the borrowed settings manager and user file that
 * SetUserSettings stores for GetIniFileManager and GetSettingsFile.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"

#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Objects/Time.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Screens.h"

#include <chrono>
#include <ctime>

namespace Qv {

LTestApplication::LTestApplication(const ConstRCPtr<LStringTable>& frameworkStringTable,
                                   const RCPtr<LRefCountedObject>& controlFactory)
    : LFrameworkApp(controlFactory, frameworkStringTable, StringT<char, WCHAR>()), m_secondsStart(timeGetTime()) {}

ConstRCPtr<LStringTable> LTestApplication::DefaultStringTable() { return GetFrameworkStringTable(); }

HCURSOR LTestApplication::GetCursor(const String&) const { return LoadCursorW(nullptr, IDC_ARROW); }

LCID LTestApplication::GetLocale() const { return GetUserDefaultLCID(); }

LFrameworkApp::SystemFont LTestApplication::GetSystemFont() const { return {u"DejaVu Sans", 9.0f, 0}; }

RectT<LONG> LTestApplication::GetVirtualScreenRect() const {
  // The virtual screen's left and top, then its width and height, as the system metrics give them.
  return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
          GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

LFrameworkApp::String LTestApplication::GetFolder(LONG) const { return String(); }

double LTestApplication::GetTimeSeconds() {
  const DWORD now = timeGetTime();
  // The unsigned difference survives a clock wrap: from 0xFFFFFF00 to 0x00000100 it is 0x200, so
  // 0.512 seconds are added.
  m_seconds += static_cast<LONG>(now - m_secondsStart) / 1000.0;
  m_secondsStart = now;
  return m_seconds;
}

DWORD LTestApplication::GetTimeMilliseconds() const { return timeGetTime(); }

LFrameworkApp::LocalTime LTestApplication::GetLocalTime() const {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The remainder of the epoch milliseconds: 1700000012345 gives 345.
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  // The tm fields count years from 1900 and months from 0, hence the additions.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_wday, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec,  static_cast<LONG>(milliseconds)};
}

QVRESULT LTestApplication::GetKeyState(LONG virtualKey, bool* down, bool* toggled) const {
  if (down == nullptr || toggled == nullptr) return E_FAIL;
  // The high bit means down and the low bit toggled: Caps Lock held while on gives 0x8001, so both
  // are true.
  const SHORT state = ::GetKeyState(virtualKey);
  *down = (state & 0x8000) != 0;
  *toggled = (state & 1) != 0;
  return 0;
}

LONG LTestApplication::ShowMessageBox(const String& text, const String& caption, UINT flags) {
  return MessageBoxW(nullptr, text.GetCString(), caption.GetCString(), flags);
}

IIniFileManager::Handle LTestApplication::GetSettingsFile(LONG kind) {
  // Every other kind answers null.
  return kind == UserSettings ? m_userSettings : nullptr;
}

QVRESULT LTestApplication::CreateRootWindow(const ConstRCPtr<LControlDescriptor>&, const RootWindowParams&,
                                            RCPtr<IApplicationWindow>* window) {
  // The out-pointer is cleared even on failure, so the caller never reads an old window.
  if (window != nullptr) *window = nullptr;
  return E_FAIL;
}

LONG LTestApplication::ShowCursor(bool show) { return ::ShowCursor(show ? TRUE : FALSE); }

QVRESULT LTestApplication::SetCursorPosition(LONG x, LONG y) { return SetCursorPos(x, y) ? 0 : E_FAIL; }

LONG_PTR LTestApplication::OnPowerBroadcast(UINT_PTR, LONG_PTR) { return 1; }

QVRESULT LTestApplication::CreateMainWindow(LONG) { return E_FAIL; }

void LTestApplication::SetUserSettings(IIniFileManager* manager, IIniFileManager::Handle userSettings) {
  m_settings = manager;
  m_userSettings = userSettings;
}

}  // namespace Qv
