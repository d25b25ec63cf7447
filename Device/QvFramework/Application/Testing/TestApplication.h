// The application class of tests, demos and fuzz targets: the framework application with the
// platform's operations answered from this machine without a window of its own. The main window
// and root windows by descriptor are not made (E_FAIL); there is no message loop. The settings
// manager and the user settings file are the ones a test hands over (none at first).
#pragma once

#include "Device/QvFramework/Application/FrameworkApp.h"

namespace Qv {

class LTestApplication : public LFrameworkApp {
 public:
  // With the framework's built-in string table and no control factory unless given.
  explicit LTestApplication(const ConstRCPtr<LStringTable>& frameworkStringTable = DefaultStringTable(),
                            const RCPtr<LRefCountedObject>& controlFactory = nullptr);

  // "Kestrel", "Kestrel Test", "1.0.0", "1_0_0", the product name, "Main".
  String GetCompanyName() const override { return u"Kestrel"; }
  String GetProductName() const override { return u"Kestrel Test"; }
  String GetProductVersion() const override { return u"1.0.0"; }
  String GetSettingsVersion() const override { return u"1_0_0"; }
  String GetApplicationName() const override { return GetProductName(); }
  String GetMainControlName() const override { return u"Main"; }
  // The arrow for every name.
  HCURSOR GetCursor(const String& name) const override;
  LCID GetLocale() const override;
  // "DejaVu Sans", 9 points, regular.
  SystemFont GetSystemFont() const override;
  RectT<LONG> GetVirtualScreenRect() const override;
  // Empty: the test has no folders.
  String GetFolder(LONG kind) const override;
  // Each call adds the milliseconds since the last one, taken as a signed 32-bit step, so a wrap
  // of the millisecond clock costs nothing.
  double GetTimeSeconds() override;
  DWORD GetTimeMilliseconds() const override;
  LocalTime GetLocalTime() const override;
  QVRESULT GetKeyState(LONG virtualKey, bool* down, bool* toggled) const override;
  // MessageBoxW without owner.
  LONG ShowMessageBox(const String& text, const String& caption, UINT flags) override;
  IIniFileManager* GetIniFileManager() override { return m_settings; }
  IIniFileManager::Handle GetSettingsFile(LONG kind) override;
  QVRESULT CreateRootWindow(const ConstRCPtr<LControlDescriptor>& descriptor, const RootWindowParams& params,
                            RCPtr<IApplicationWindow>* window) override;
  using LFrameworkApp::CreateRootWindow;
  LONG ShowCursor(bool show) override;
  QVRESULT SetCursorPosition(LONG x, LONG y) override;
  // 1, GDI+.
  LONG GetRendererType() const override { return 1; }
  // 1, granted.
  LONG_PTR OnPowerBroadcast(UINT_PTR event, LONG_PTR data) override;
  QVRESULT CreateMainWindow(LONG rendererType) override;
  void RunMessageLoop() override {}

  // Borrows the manager and the open user settings file of GetSettingsFile (UserSettings); null
  // for none.
  void SetUserSettings(IIniFileManager* manager, IIniFileManager::Handle userSettings);

 private:
  static ConstRCPtr<LStringTable> DefaultStringTable();

  IIniFileManager* m_settings = nullptr;
  IIniFileManager::Handle m_userSettings = nullptr;
  // The millisecond clock at the last GetTimeSeconds call (at construction before the first).
  DWORD m_secondsStart = 0;
  double m_seconds = 0.0;
};

}  // namespace Qv
