// The control gallery: one root control of a descriptor in a window of the descriptor's size, drawn
// by the application's renderer, with the framework started and the Panel's classes registered as
// the Panel has them; tree views and tables the skin leaves empty show the shown controls
// (ControlTreeViews.h). It logs every control's place once laid out, then "ready", then the input the
// window routes, the focus changes, the notifications the tree's controls send and the commands
// chosen in the context menus their string tables describe or posted by their menu bars
// (MenuCommandLog.h), one line each, to standard output and the --log file (GalleryArguments.h
// gives the command line). It needs an X
// display ($DISPLAY), ends with 0 when its window closes (close button, Alt+F4), and with 1 and a
// message on standard error for a bad command line, a location without descriptor or an unknown
// control. With --designer the folder is the skin root and the control a template of its designer
// skin, shown with the designer's layers of the application: a probe of the designer's windows that
// xdotool drives and WindowScreenshot keeps.
#include "Demo/Programs/ControlGallery/ControlTreeLog.h"
#include "Demo/Programs/ControlGallery/ControlTreeViews.h"
#include "Demo/Programs/ControlGallery/GalleryApplication.h"
#include "Demo/Programs/ControlGallery/GalleryArguments.h"
#include "Demo/Programs/ControlGallery/GalleryLog.h"
#include "Demo/Programs/ControlGallery/GalleryWindow.h"
#include "Demo/Programs/ControlGallery/MenuCommandLog.h"
#include "Demo/Programs/ControlGallery/NotificationLog.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/WindowStyles.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Platform/Base/Utf.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/CommandLine.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using String = Qv::LControlFactory::String;

int Fail(const std::string& message) {
  std::fprintf(stderr, "ControlGallery: %s\n", message.c_str());
  return 1;
}

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// The location as the framework reads it: "::" and Windows paths as they stand, a host path inside
// the Windows root as the Windows path that names it. False for a host path outside the root.
bool ToFrameworkLocation(const std::string& location, String& out) {
  if (location.empty() || location[0] != '/') {
    out = String(Platform::ToUtf16(location).c_str());
    return true;
  }
  std::u16string windowsPath;
  if (!Platform::Win32::WindowsPathOfHostPath(location, windowsPath)) return false;
  out = String(windowsPath.c_str());
  return true;
}

// The names of the skin's root controls (the current skin's when null), for the message about an
// unknown one.
std::string RootControlNames(const Qv::LControlFactory& factory, const Qv::LAppSkin* skin) {
  const Qv::RCPtr<Qv::LApplicationDescriptor> application = factory.GetApplicationDescriptor();
  const LONG skinIndex = factory.GetCurrentSkinIndex();
  if (skin == nullptr) {
    if (!application || skinIndex < 0 || static_cast<ULONG>(skinIndex) >= application->GetSkins().GetCount()) return "";
    skin = application->GetSkins().GetAt(static_cast<ULONG>(skinIndex)).Get();
  }
  std::string names;
  const Qv::LAppSkin::Roots& roots = skin->GetRoots();
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    names += (index == 0 ? "" : ", ") + Narrow(roots.GetAt(index)->GetName());
  }
  return names;
}

// GDI+ for the run, as the Panel's shell starts it.
class GdiPlusSession {
 public:
  GdiPlusSession() {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
  }
  ~GdiPlusSession() {
    if (m_token != 0) Gdiplus::GdiplusShutdown(m_token);
  }
  GdiPlusSession(const GdiPlusSession&) = delete;
  GdiPlusSession& operator=(const GdiPlusSession&) = delete;

 private:
  ULONG_PTR m_token = 0;
};

int RunGallery(const Demo::GalleryArguments& arguments, Demo::GalleryLog& log) {
  String location;
  if (!ToFrameworkLocation(arguments.location, location)) {
    return Fail(arguments.location + " lies outside the Windows root (" + Platform::Win32::FileSystemRoot() + ")");
  }
  // The factory copies the skin root as it is made.
  if (arguments.designer && Qv::SkinUtils::SetSkinRootFolder(location) < 0) {
    return Fail(arguments.location + " is no skin root folder");
  }
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Control Gallery");
  if (factory->LoadApplication(location, GetUserDefaultLangID()) < 0) {
    return Fail("no descriptor could be loaded from " + arguments.location);
  }
  // The factory's load made it the process's application descriptor; it goes with the gallery.
  struct DescriptorRelease {
    ~DescriptorRelease() { Qv::SetApplicationDescriptor(nullptr); }
  } descriptorRelease;
  // The skin the control's template is looked up in: the current one, or the designer skin.
  Qv::RCPtr<Qv::LAppSkin> skin;
  if (arguments.designer) {
    skin = factory->GetApplicationDescriptor()->FindAppSkin(Qv::AppSkinName(Qv::FrameworkSkinName));
    if (!skin) return Fail("no designer skin " + Narrow(Qv::FrameworkSkinName) + " below " + arguments.location);
  }

  const std::unique_ptr<Qv::LFrameworkAppLayers> layers(arguments.designer ? new Qv::LDesignerAppLayers()
                                                                           : new Qv::LFrameworkAppLayers());
  Qv::RCPtr<Demo::LGalleryApplication> app;
  Demo::GalleryWindow* window = nullptr;
  app = new Demo::LGalleryApplication(factory, [&] {
    Demo::LogControlTree(*window->GetRootWindow()->GetRootControl(), log);
    log.Line("ready");
  });
  const String name = arguments.controlName.empty() ? app->GetMainControlName()
                                                     : String(Platform::ToUtf16(arguments.controlName).c_str());
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor = factory->FindRootDescriptor(name, skin.Get());
  if (!descriptor) {
    return Fail("no root control named " + Narrow(name) + " in " + arguments.location +
                "; its root controls: " + RootControlNames(*factory, skin.Get()));
  }
  if (Platform::Win32::CurrentWindowBackEnd() != Platform::Win32::WindowBackEnd::X11) {
    return Fail("no X display to show the control on: set DISPLAY");
  }
  if (app->RunApplicationStartup() < 0) {
    app->Shutdown();
    return Fail("the framework did not start");
  }

  const Qv::LLayoutDescriptor& layout = *descriptor->GetLayoutDescriptor();
  auto made = std::make_unique<Demo::GalleryWindow>(log);
  const String caption = String(u"Control Gallery: ") + name;
  if (!made->CreateEx(0, Demo::GalleryWindowClassName, caption.GetCString(), Qv::MainWindowStyle(layout), 0, 0,
                      static_cast<int>(layout.XSize.AbsoluteOffset), static_cast<int>(layout.YSize.AbsoluteOffset),
                      nullptr, nullptr)) {
    app->Shutdown();
    return Fail("the window could not be made");
  }
  // From here the window owns itself: it goes with its platform window.
  window = made.release();
  const HWND handle = window->GetSafeHwnd();
  app->SetWindow(handle);
  window->Initialize(app->GetRendererType());
  const Qv::RCPtr<Qv::LRootWindow> rootWindow = window->GetRootWindow();
  const Qv::RCPtr<Demo::LNotificationLog> notifications(new Demo::LNotificationLog(log));
  const Qv::RCPtr<Demo::LMenuCommandLog> menuCommands(new Demo::LMenuCommandLog(log));
  int exitCode = 0;
  try {
    const Qv::RCPtr<Qv::LControl> control = factory->CreateControl(name, rootWindow, skin.Get());
    if (!control) throw std::runtime_error("the control could not be made");
    rootWindow->SetRootControl(control);
    Demo::ShowControlsInEmptyLists(control);
    notifications->Watch(control);
    menuCommands->Attach(control);
    menuCommands->WatchMenuBars(rootWindow, control);
    window->GetLoggingRootWindow()->LogFocusChange();
    window->ShowWindow(SW_SHOW);
    window->UpdateWindow();
    app->Run();
    exitCode = app->GetExitCode();
  } catch (const std::exception& error) {
    exitCode = Fail(std::string("the control failed: ") + error.what());
  }
  notifications->UnregisterForAllNotifications();
  menuCommands->UnregisterForAllNotifications();
  if (IsWindow(handle)) ::DestroyWindow(handle);
  app->Shutdown();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const std::optional<Demo::GalleryArguments> arguments =
      Demo::ParseGalleryArguments(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!arguments) return Fail(error + "\n" + Demo::GalleryUsage);
  Demo::GalleryLog log;
  if (!arguments->logFile.empty() && !log.OpenFile(arguments->logFile)) {
    return Fail("cannot write the log " + arguments->logFile);
  }
  // What Windows' start-up code and the class library do before the program's own code.
  Demo::GalleryWinApp winApp;
  AfxWinInit(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWNORMAL);
  const GdiPlusSession gdiPlus;
  return RunGallery(*arguments, log);
}
