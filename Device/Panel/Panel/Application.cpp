/*
 * Carries out the panel's application over the framework base. Command-line options choose the
 * renderer and the skin root, and the settings files are opened on first use in the settings
 * folders and kept in members. The renderer type is read once into a process-wide value. Start-up
 * registers the panel's control classes and then creates and initialises the device engine, which
 * the destructor releases.
 */
#include "Device/Panel/Panel/Application.h"

#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"
#include "Device/Panel/Panel/UI/Common/DeviceView.h"
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/Application/SettingsFolder.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"

namespace {

using String = LApplication::String;

// The one key that GetRendererType reads and SetRendererType writes.
constexpr const WCHAR* RendererTypeKey = u"RendererType";

// Process-wide: read at the first GetRendererType, -1 before.
LONG g_rendererType = -1;

// Compares the buffers' addresses, not their characters.
bool SharesText(const String& name, const String& constant) { return name.GetBuffer() == constant.GetBuffer(); }

// True for the six split, rotate and magnifier constants, for which GetCursor answers null without
// asking the base.
bool HasNoCursor(const String& name) {
  for (const String* constant : {&Qv::CursorSplitV, &Qv::CursorSplitH, &Qv::CursorRotate, &Qv::CursorMag,
                                 &Qv::CursorMagPlus, &Qv::CursorMagMinus}) {
    if (SharesText(name, *constant)) return true;
  }
  return false;
}

// The panel's control classes, in the order they are registered.
struct PanelClass {
  const WCHAR* templateName;
  Qv::LControlFactory::CreateFunction create;
};
// RegisterPanelClasses registers these front to back.
const PanelClass PanelClasses[] = {
    {u"ControlPanel.MainControl", &Qv::LControl::Create<Qv::LMainControl>},
    {u"ControlPanel.Panel.DriverStandardProperties", &Qv::LControl::Create<Qv::LDriverStandardPropertiesPanel>},
    {u"ControlPanel.View.Device", &Qv::LControl::Create<Qv::LDeviceView>},
    {u"ControlPanel.Panel.SampleRate", &Qv::LControl::Create<Qv::LSampleRatePanel>},
    {u"ControlPanel.Panel.BufferSize", &Qv::LControl::Create<Qv::LBufferSizePanel>},
};

}  // namespace

LApplication::LApplication(const Qv::RCPtr<Qv::LRefCountedObject>& controlFactory,
                           const Qv::ConstRCPtr<Qv::LStringTable>& frameworkStringTable, const String& commandLine)
    : LApplicationBase(controlFactory, frameworkStringTable, commandLine) {}

LApplication::~LApplication() { m_engine = nullptr; }

LONG LApplication::ParseCommandLine(const String& commandLine) {
  // Only the GDI+ option is acted on, by writing it to the settings; SetRendererType's result is
  // dropped, and 0 is answered whatever the line holds.
  if (Qv::HasRendererGdiOption(commandLine)) SetRendererType(RendererGdiPlus);
  return 0;
}

void LApplication::ReadStartupOptions(const String& commandLine) { Qv::ApplySkinRootOption(commandLine); }

HCURSOR LApplication::GetCursor(const String& name) const {
  if (SharesText(name, Qv::CursorDropMove))
    return LoadCursorW(Qv::GetInstanceHandle(), reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(DropMoveCursorId)));
  if (SharesText(name, Qv::CursorDropCopy))
    return LoadCursorW(Qv::GetInstanceHandle(), reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(DropCopyCursorId)));
  if (HasNoCursor(name)) return nullptr;
  return LApplicationBase::GetCursor(name);
}

String LApplication::GetFolder(LONG kind) const {
  if (kind == Qv::ApplicationSettingsFolder || kind == Qv::UserSettingsFolder)
    return Qv::GetSettingsFolder(kind, GetCompanyName());
  return LApplicationBase::GetFolder(kind);
}

Qv::IIniFileManager::Handle LApplication::OpenSettingsFile(Qv::IIniFileManager::Handle& handle, LONG folder,
                                                          const WCHAR* fileName) {
  // handle is the member that keeps one file: once set, it is returned as is.
  if (handle != nullptr) return handle;
  const String path = GetFolder(folder) + String(u"\\") + String(fileName);
  // Open's result is not checked; whatever it left in handle is kept and returned, and a handle
  // still null makes the next call try again.
  GetIniFileManager()->Open(path, GetSettingsVersion(), GetProductName(), &handle);
  return handle;
}

Qv::IIniFileManager::Handle LApplication::GetSettingsFile(LONG kind) {
  if (kind == ApplicationSettings)
    return OpenSettingsFile(m_applicationSettings, Qv::ApplicationSettingsFolder, u"AppSettings.ini");
  if (kind == UserSettings) return OpenSettingsFile(m_userSettings, Qv::UserSettingsFolder, u"UserSettings.ini");
  return nullptr;
}

LONG LApplication::CheckRendererType(int value) {
  // Example: 3 or -1 gives 1 (GDI+), while 0, 1 and 2 pass unchanged.
  if (value < RendererOpenGL || value > RendererDirect3D9) return RendererGdiPlus;
  return value;
}

LONG LApplication::GetRendererType() const {
  // A negative value means not yet read; after the first read the settings are not consulted again
  // in this process.
  if (g_rendererType >= 0) return g_rendererType;
  // Opening the settings file on first use changes the application's members, not what it answers.
  auto* self = const_cast<LApplication*>(this);
  int value = RendererGdiPlus;
  // GDI+ is both the starting value and GetInt's default, so a missing key gives GDI+.
  self->GetIniFileManager()->GetInt(self->GetSettingsFile(ApplicationSettings), RendererTypeKey, RendererGdiPlus,
                                     &value);
  g_rendererType = CheckRendererType(value);
  return g_rendererType;
}

bool LApplication::SetRendererType(LONG type) {
  return GetIniFileManager()->SetInt(GetSettingsFile(ApplicationSettings), RendererTypeKey, type) >= 0;
}

void LApplication::RegisterPanelClasses(Qv::LControlFactory& factory) {
  for (const PanelClass& each : PanelClasses) factory.RegisterControlClass(each.templateName, each.create);
}

QVRESULT LApplication::RunApplicationStartup() {
  const QVRESULT result = LApplicationBase::RunApplicationStartup();
  if (result < 0) return result;
  // Control classes are registered only when a factory exists; the engine is made either way.
  if (const Qv::RCPtr<Qv::LControlFactory> factory = Qv::GetControlFactory()) RegisterPanelClasses(*factory);
  m_engine = new LRootModuleEngine();
  m_engine->Initialize(0);
  return result;
}

Qv::RCPtr<LRootModuleEngine> LApplication::GetRunningDeviceEngine() {
  const auto* application = dynamic_cast<const LApplication*>(Qv::GetFrameworkApp());
  // Null when the framework's application is missing or of another type.
  return application != nullptr ? application->GetDeviceEngine() : nullptr;
}

bool LApplication::QueryExit() {
  const Qv::Array<Qv::IApplicationWindow*>& windows = GetRootWindows();
  // Only the first root window is asked. With no window, a window that is no root window, or a
  // root control that is no main control, exit is allowed; otherwise the main control decides.
  if (windows.GetCount() == 0) return true;
  auto* rootWindow = dynamic_cast<Qv::LRootWindow*>(windows.GetAt(0));
  auto* mainControl =
      rootWindow != nullptr ? dynamic_cast<Qv::LMainControl*>(rootWindow->GetRootControl().Get()) : nullptr;
  return mainControl == nullptr || mainControl->QueryExit();
}
