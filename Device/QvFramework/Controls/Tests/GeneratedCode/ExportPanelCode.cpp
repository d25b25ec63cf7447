// Runs the application editor's export over a copy of the Panel's skin folder, as a user's File >
// Export does in the running Panel, and copies the sources it wrote into the output folder, where
// the build compiles them:
//   ExportPanelCode <output folder> <Panel skin folder>
// Exits with 1 and a message when a step fails.
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Controls/Testing/PanelClassNames.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Files/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Prints the message on standard error with the tool's name and returns 1, the exit status that
// callers pass on.
int Fail(const char* what) {
  std::fprintf(stderr, "ExportPanelCode: %s\n", what);
  return 1;
}

// The export of the editor opened on the application at the skin root: 0 when it saved.
int Export() {
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Panel");
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory, classNames);
  // Each of the Panel's own class names creates a plain LPanel here, and these are registered with
  // the framework templates before the load, so the descriptor loads without any generated class.
  for (const WCHAR* name : Qv::Testing::PanelClassNames) {
    factory->RegisterControlClass(name, &Qv::LControl::Create<Qv::LPanel>);
  }
  if (factory->LoadApplication(u"C:\\Panel", 9) != S_OK) return Fail("the Panel's descriptor does not load");
  int status = 0;
  {
    // The block's locals, the designer layers included, go out of scope before the global
    // descriptor is cleared below.
    Qv::LDesignerAppLayers layers;
    const Qv::RCPtr<Qv::Testing::LBaseTestApplication> app(
        new Qv::Testing::LBaseTestApplication(Qv::RCPtr<Qv::LRefCountedObject>(factory.Get())));
    Qv::OSWindow* main = new Qv::OSWindow();
    if (!main->CreateEx(0, nullptr, u"main", WS_VISIBLE, 100, 100, 640, 480, nullptr, nullptr)) {
      return Fail("no main window");
    }
    main->AttachRootWindow(Qv::LRenderer::Create(app->GetRendererType(), main->GetSafeHwnd()));
    // ExportActive runs only when Open returned an editor; a failure of either step sets the
    // status, and the cleanup below still runs.
    const Qv::RCPtr<Qv::LAppEditDlg> editor = Qv::LAppEditDlg::Open();
    if (!editor) {
      status = Fail("the application editor does not open");
    } else if (FAILED(Qv::LAppEditDlg::ExportActive())) {
      status = Fail("the export failed");
    }
    // Cleanup runs in reverse order of setup: the editor closes, the window is destroyed and the
    // application lets go of the factory.
    if (editor) editor->Close();
    DestroyWindow(main->GetSafeHwnd());
    app->SetControlFactory(nullptr);
  }
  Qv::SetApplicationDescriptor(nullptr);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Fail("usage: ExportPanelCode <output folder> <Panel skin folder>");
  const fs::path output = argv[1];
  char pattern[] = "/tmp/ExportPanelCode.XXXXXX";
  // mkdtemp fills in the six X's in place, so pattern then names the new folder.
  if (mkdtemp(pattern) == nullptr) return Fail("cannot make a temporary Windows root");
  const fs::path root = pattern;
  // Windows paths now resolve under root, with C:\Panel being root/C/Panel, which receives the
  // skin folder's contents below.
  Platform::Win32::SetFileSystemRoot(root.string());
  const fs::path skins = root / "C" / "Panel";
  std::error_code error;
  fs::create_directories(skins, error);
  fs::copy(argv[2], skins, fs::copy_options::overwrite_existing | fs::copy_options::recursive, error);
  int status = error ? Fail("cannot copy the skin folder") : 0;
  // Each step runs only while status is 0, so only the first failure is reported.
  if (status == 0 && Qv::SkinUtils::SetSkinRootFolder(u"C:\\Panel") < 0) status = Fail("cannot set the skin root");
  if (status == 0) status = Export();
  if (status == 0) {
    fs::create_directories(output, error);
    // The three headers go flat into output; the loop stops at the first failed copy, so error
    // still holds that failure at the check below.
    for (const char* name : {"StringTables.h", "ControlClassRegistrations.h", "AppControls_pch.h"}) {
      fs::copy_file(skins / "GeneratedCode" / name, output / name, fs::copy_options::overwrite_existing, error);
      if (error) break;
    }
    if (!error) {
      fs::copy(skins / "AppSkins" / "SkeletonSources", output,
               fs::copy_options::overwrite_existing | fs::copy_options::recursive, error);
    }
    if (error) status = Fail("cannot copy what the export wrote");
  }
  // The root is removed after success or failure alike, and an error here leaves the status as it
  // was.
  fs::remove_all(root, error);
  return status;
}
