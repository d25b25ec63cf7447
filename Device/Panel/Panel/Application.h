// The panel's application: the framework's application made into the control panel. It names the
// main control, keeps its settings files in the company's and the panel's data folders, reads the
// renderer from the command line and the settings, adds the panel's control classes, starts the
// device engine and maps the panel's own cursors. One object per process, made by the shell.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "Device/QvFramework/Application/ApplicationBase.h"

class LApplication : public Qv::LApplicationBase<LApplication> {
 public:
  // Renderer types of GetRendererType.
  static constexpr LONG RendererOpenGL = 0;
  static constexpr LONG RendererGdiPlus = 1;
  static constexpr LONG RendererDirect3D9 = 2;
  // The program's cursors for dropping.
  static constexpr WORD DropMoveCursorId = 102;
  static constexpr WORD DropCopyCursorId = 103;
  // The root control of the panel's window.
  static constexpr const WCHAR* MainControlName = u"mainControl";

  LApplication(const Qv::RCPtr<Qv::LRefCountedObject>& controlFactory,
               const Qv::ConstRCPtr<Qv::LStringTable>& frameworkStringTable, const String& commandLine);
  // The engine goes first: its worker threads end there.
  ~LApplication() override;

  // "renderer_gdi" after a dash or slash stores the GDI+ renderer in the settings. 0.
  LONG ParseCommandLine(const String& commandLine) override;
  String GetSettingsVersion() const override { return u"1_0_0"; }
  String GetMainControlName() const override { return MainControlName; }
  // By identity of the framework's cursor-name constants: the drop cursors are the program's, the
  // split, rotate and magnifier cursors none; any other name, also a separately built equal text,
  // goes to the base's table.
  HCURSOR GetCursor(const String& name) const override;
  // The data folders (2 and 3) are the company's folder with the panel's class id under it.
  String GetFolder(LONG kind) const override;
  // "AppSettings.ini" (ApplicationSettings) and "UserSettings.ini" (UserSettings), each opened on
  // first use; null for another kind or a failed open.
  Qv::IIniFileManager::Handle GetSettingsFile(LONG kind) override;
  // "RendererType" of the application settings, read once per process (default GDI+).
  LONG GetRendererType() const override;
  // The base's start-up, then a new device engine, initialised. A failing base start-up is passed
  // on and nothing else is done.
  QVRESULT RunApplicationStartup() override;
  bool QueryExit() override;

  // Writes "RendererType" to the application settings: true when written. The type read already
  // stays for this run.
  bool SetRendererType(LONG type);

  // The options read before the control factory is made: "-SKIN_ROOT:<folder>" sets the skin root.
  static void ReadStartupOptions(const String& commandLine);

  // "RendererType" comes from a file the user may edit: a value outside 0 to 2 counts as GDI+.
  static LONG CheckRendererType(int value);
  // Registers the panel's five "ControlPanel." control classes with the factory, as start-up does.
  static void RegisterPanelClasses(Qv::LControlFactory& factory);

  const Qv::RCPtr<LRootModuleEngine>& GetDeviceEngine() const { return m_engine; }
  // Tests that run the views on an engine of their own; the engine made at start-up is replaced.
  void SetDeviceEngine(const Qv::RCPtr<LRootModuleEngine>& engine) { m_engine = engine; }
  // The engine of the process's application when it is the panel's; null otherwise. UI thread.
  static Qv::RCPtr<LRootModuleEngine> GetRunningDeviceEngine();

 private:
  Qv::IIniFileManager::Handle OpenSettingsFile(Qv::IIniFileManager::Handle& handle, LONG folder, const WCHAR* fileName);

  Qv::RCPtr<LRootModuleEngine> m_engine;
  Qv::IIniFileManager::Handle m_applicationSettings = nullptr;
  Qv::IIniFileManager::Handle m_userSettings = nullptr;
};
