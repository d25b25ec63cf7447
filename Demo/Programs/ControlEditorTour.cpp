// The control editor tour: the Panel's application in this process on a private Xvfb, started on
// the skin folder C:\Skins\Panel of the Windows root ($KESTREL_WIN32_ROOT, a copy of the Panel's
// skin folder put there first) as its skin root, the device-control library installed first. As a
// user does with xdotool: Ctrl+Shift+D opens the application editor, its go-to-child menu the
// editor of the running main control; the look's label is switched on and its colour typed, which
// the main window shows at once; File > Export saves it, and a second start shows it. PNGs of the
// main window before and after, of the editor, and of the second start go into the folder given.
// Ends with 0, also when Xvfb or xdotool is missing (the tour is then skipped).
#include "Demo/Machine/InstalledLinkbay.h"
#include "Demo/Programs/ProbeFolder.h"
#include "Demo/Programs/TourServer.h"
#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/Panel/Panel/Testing/DesignerDriver.h"
#include "Device/Panel/Panel/Testing/PanelSession.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <cstdio>
#include <optional>
#include <string>

namespace {

// The Panel's label colour the tour types, as the editor's hexadecimal box takes it.
constexpr const char* LabelColour = "FFE01020";

// Pixels of the main window whose red stands out: the label in that colour.
size_t RedPixels(PanelTesting::PanelSession& panel) {
  int width = 0;
  size_t red = 0;
  for (const uint32_t pixel : panel.WindowPixels(width)) {
    red += (pixel >> 16 & 0xFF) > 0xA0 && (pixel >> 8 & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60 ? 1 : 0;
  }
  return red;
}

bool Report(bool done, const char* what) {
  std::printf("  %s: %s\n", what, done ? "done" : "failed");
  return done;
}

// The steps of the first start, up to the export; false at the first that fails.
bool EditAndExport(PanelTesting::PanelSession& panel, const std::string& folder) {
  PanelTesting::DesignerDriver designer(panel);
  const Qv::RCPtr<Qv::LAppEditDlg> editor = designer.OpenApplicationEditor();
  if (!Report(static_cast<bool>(editor), "Ctrl+Shift+D opens the application editor")) return false;
  designer.WritePng(*panel.Top(), folder + "control-editor-main-before.png");
  const Qv::RCPtr<Qv::LControlEditDlg> dialog = designer.OpenControlEditorFromChildMenu(*editor, u"mainControl");
  if (!Report(dialog && dialog->GetEditedControl().Get() == panel.Top().Get(),
              "Go To > Child > mainControl opens the editor of the running main control")) {
    return false;
  }
  const Qv::RCPtr<Qv::LControl> text = designer.MoveToTopLeft(*dialog) ? designer.ShowOriginalLookText(*dialog) : nullptr;
  const Qv::RCPtr<Qv::LControl> enable = designer.ChildOnPath(text, {u"panelHeader", u"buttonIsEnabled"});
  const Qv::RCPtr<Qv::LControl> hex = designer.ChildOnPath(
      text, {u"panelEditTextDescriptor", u"colorSelectorPanelFontPartColorizor", u"hexPanel", u"textBox"});
  const bool edited = enable && hex && designer.ScrollIntoView(*dialog, *enable) && designer.ClickOn(*dialog, *enable) &&
                      designer.TypeInto(*dialog, *hex, LabelColour);
  if (!Report(edited, "Look List > Text > Enabled clicked, the colour typed")) return false;
  std::printf("    the editor's title: \"%s\"; red label pixels in the main window: %zu\n",
              Platform::ToUtf8(dialog->GetText().GetCString()).c_str(), RedPixels(panel));
  designer.WritePng(*dialog, folder + "control-editor.png");
  designer.WritePng(*panel.Top(), folder + "control-editor-main-after.png");
  const Qv::RCPtr<Qv::LMainMenu> bar(dynamic_cast<Qv::LMainMenu*>(dialog->GetChild(u"mainMenu").Get()));
  const bool exported = bar && designer.ChooseMenuRow(*dialog, *bar, 0, 0) && panel.Until([&] { return !dialog->HasEdits(); });
  if (!Report(exported, "File > Export")) return false;
  std::printf("    the editor's title: \"%s\"\n", Platform::ToUtf8(dialog->GetText().GetCString()).c_str());
  return true;
}

// The run ends as the exit request ends it.
bool End(PanelTesting::PanelSession& panel) {
  Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
  const bool ended = panel.RunUntilEnd();
  panel.Release();
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (!Demo::MakeProbeFolder(argc, argv, folder)) return 1;
  std::printf("Control editor tour: the running Panel's main control edited in the designer\n");
  Platform::Win32::Testing::XvfbServer server;
  if (!Demo::StartTourServer(server)) return 0;
  const HMODULE library = Demo::InstallAndLoadLinkbay(LINKBAY_LIBRARY);
  const auto waitIdle =
      library != nullptr ? reinterpret_cast<Linkbay::WaitIdleFunction>(reinterpret_cast<void (*)()>(
                               GetProcAddress(library, "LinkbaySimulation_WaitIdle")))
                         : nullptr;
  if (waitIdle == nullptr) {
    std::fprintf(stderr, "the installed library lacks the simulation's controls\n");
    return 1;
  }
  if (!Qv::ApplySkinRootOption(u"Panel.exe -SKIN_ROOT:C:\\Skins\\Panel")) {
    std::fprintf(stderr, "C:\\Skins\\Panel holds no skin folder\n");
    return 1;
  }
  Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  bool ok = true;
  {
    PanelTesting::PanelSession panel(server.DisplayName(), waitIdle);
    // Above the session's layers: the designer's open the editor on the hot key.
    std::optional<Qv::LDesignerAppLayers> designer;
    designer.emplace();
    std::string failed = panel.Start();
    ok = Report(failed.empty(), "the Panel starts on the skin root") && EditAndExport(panel, folder);
    ok = End(panel) && ok;
    if (ok) {
      // The next start reads what was exported: the older copy at the root goes.
      _wunlink(u"C:\\Skins\\Panel\\Application.dsc");
      failed = panel.Start();
      ok = Report(failed.empty(), "the Panel starts again");
      const size_t red = ok ? RedPixels(panel) : 0;
      ok = ok && Report(red > 40, "the second start shows the label in its colour");
      if (ok) PanelTesting::DesignerDriver::WritePng(*panel.Top(), folder + "control-editor-next-start.png");
      ok = End(panel) && ok;
    }
    designer.reset();
  }
  Qv::SkinUtils::ClearSkinRootFolder();
  FreeLibrary(library);
  Qv::SetInstanceHandle(nullptr);
  std::printf("  pictures: %scontrol-editor*.png\n", folder.c_str());
  return ok ? 0 : 1;
}
