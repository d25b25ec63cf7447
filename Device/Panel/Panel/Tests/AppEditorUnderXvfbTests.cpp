// The application editor in the running Panel on its own Xvfb: the Panel started on a copy of its
// skin folder as the skin root, the editor opened with Ctrl+Shift+D, a new name typed and File >
// Export chosen with xdotool as a user would; the export's files, a picture of the dialog, and a
// second start that shows the new name. Then the control editor of the running main control, from
// the go-to-child menu: its label's colour set, seen in the main window, exported and kept by the
// next start.
#include "Device/Panel/Panel/Testing/PanelUnderXvfb.h"

#include "Device/Panel/Panel/Testing/DesignerDriver.h"

#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using PanelTesting::WindowArea;

class AppEditorUnderXvfb : public PanelTesting::PanelUnderXvfb {
 protected:
  static constexpr const char16_t* SkinRoot = u"C:\\PanelSkin";

  void SetUp() override {
    PanelUnderXvfb::SetUp();
    if (IsSkipped()) return;
    // Above the session's layers, made with it: the designer's open the editor on the hot key.
    designerLayers_.emplace();
    CopySkinFolder();
    ASSERT_TRUE(Qv::ApplySkinRootOption(u"Panel.exe -SKIN_ROOT:C:\\PanelSkin"));
  }
  void TearDown() override {
    editor_ = nullptr;
    // Before the session's: the layers restore the ones below them.
    designerLayers_.reset();
    PanelUnderXvfb::TearDown();
    Qv::SkinUtils::ClearSkinRootFolder();
  }

  void CopySkinFolder() {
    const std::filesystem::path source(PANEL_SKIN_FOLDER);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
      if (!entry.is_regular_file()) continue;
      std::string relative = std::filesystem::relative(entry.path(), source).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      std::ifstream in(entry.path(), std::ios::binary);
      WriteHostFile(Platform::ToUtf16("C:\\PanelSkin\\" + relative), std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }

  // Ctrl+Shift+D in the Panel's window opens the editor; waits until its window shows.
  bool OpenEditor() {
    editor_ = PanelTesting::DesignerDriver(*panel_).OpenApplicationEditor();
    return editor_ && Platform::Win32::X11WindowOf(EditorWindow(), &editorDisplay_, &editorXWindow_);
  }
  // The next start loads what was exported: its root copy is older, so it goes. The run going now
  // ends first.
  void RestartOnTheExport() {
    std::filesystem::remove(Host(u"C:\\PanelSkin\\Application.dsc"));
    EndRun();
    panel_->Release();
    Start();
  }
  void EndRun() {
    editor_ = nullptr;
    Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
    ASSERT_TRUE(panel_->RunUntilEnd());
  }
  HWND EditorWindow() const { return editor_->GetRootWindow()->GetWindow(); }
  // A click at the point of the editor's window.
  bool ClickInEditor(int x, int y) {
    return panel_->User(
        {"mousemove", "--window", std::to_string(editorXWindow_), std::to_string(x), std::to_string(y), "click", "1"});
  }
  bool ClickInEditorOn(const Qv::LControl& control) {
    const WindowArea area = PanelTesting::PanelSession::AreaOf(control);
    return ClickInEditor(area.x + area.width / 2, area.y + area.height / 2);
  }

  std::optional<Qv::LDesignerAppLayers> designerLayers_;
  Qv::RCPtr<Qv::LAppEditDlg> editor_;
  Display* editorDisplay_ = nullptr;
  unsigned long editorXWindow_ = 0;
};

TEST_F(AppEditorUnderXvfb, ANameTypedAndExportedIsWhatTheNextStartShows) {
  Start();
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: ControlPanel");

  ASSERT_TRUE(panel_->User({"windowfocus", "--sync", std::to_string(editorXWindow_)}));
  ASSERT_TRUE(ClickInEditorOn(*editor_->GetNameBox()));
  ASSERT_TRUE(panel_->User({"key", "ctrl+a"}));
  ASSERT_TRUE(panel_->User({"type", "Renamed Panel"}));
  ASSERT_TRUE(panel_->Key("Return"));
  EXPECT_EQ(Platform::ToUtf8(editor_->GetWorkingDescriptor()->GetName().GetCString()), "Renamed Panel");
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: Renamed Panel(*)");

  // The dialog as the server shows it.
  std::vector<uint32_t> pixels;
  ASSERT_TRUE(Platform::Win32::ReadX11WindowPixels(EditorWindow(), pixels));
  const Qv::PointT<double> size = editor_->GetSize();
  const std::string png = Platform::GdiPlus::Testing::EncodeArgb(static_cast<png_uint_32>(size.x),
                                                                static_cast<png_uint_32>(size.y), pixels);
  ASSERT_FALSE(png.empty());
  std::ofstream(std::filesystem::temp_directory_path() / "AppEditorUnderXvfb.png", std::ios::binary) << png;

  // File > Export, both clicked.
  const Qv::RCPtr<Qv::LComboMenu> file = editor_->GetMainMenu()->GetTopMenuControl(0);
  ASSERT_TRUE(file);
  ASSERT_TRUE(ClickInEditorOn(*file));
  ASSERT_TRUE(file->IsShowingDropDown());
  const Qv::RCPtr<Qv::LMenuListBoxItem> exportRow = file->GetPopupMenu()->GetMenuRow(0);
  ASSERT_TRUE(exportRow);
  ASSERT_TRUE(ClickInEditorOn(*exportRow));
  ASSERT_TRUE(panel_->Until([&] { return !editor_->HasUnsavedEdits(); }));
  EXPECT_FALSE(file->IsShowingDropDown());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: Renamed Panel");
  const std::string written = ReadHostFile(u"C:\\PanelSkin\\AppSkins\\Application.dsc");
  EXPECT_NE(written.find("\"Renamed Panel\""), std::string::npos);
  for (const char16_t* file : {u"C:\\PanelSkin\\GeneratedCode\\StringTables.h",
                               u"C:\\PanelSkin\\AppSkins\\Application.classes",
                               u"C:\\PanelSkin\\GeneratedCode\\ControlClassRegistrations.h"}) {
    EXPECT_TRUE(std::filesystem::exists(Host(file))) << Platform::ToUtf8(file);
  }

  RestartOnTheExport();
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: Renamed Panel");
  // The session ended the first run itself: this one is ended here.
  EndRun();
}

// Pixels of the main window whose red stands out (the label's colour below).
size_t RedPixels(const std::vector<uint32_t>& pixels) {
  return static_cast<size_t>(std::count_if(pixels.begin(), pixels.end(), [](uint32_t pixel) {
    return (pixel >> 16 & 0xFF) > 0xA0 && (pixel >> 8 & 0xFF) < 0x60 && (pixel & 0xFF) < 0x60;
  }));
}

TEST_F(AppEditorUnderXvfb, TheMainControlsLabelColouredInItsEditorShowsAtOnceAndTheExportIsWhatTheNextStartShows) {
  Start();
  ASSERT_TRUE(OpenEditor());
  PanelTesting::DesignerDriver designer(*panel_);
  int width = 0;
  const std::vector<uint32_t> before = panel_->WindowPixels(width);
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(RedPixels(before), 0u);

  {
    // The running control is edited: the editor of the running skin's root it shows. It stays
    // open: the exit closes it.
    const Qv::RCPtr<Qv::LControlEditDlg> dialog = designer.OpenControlEditorFromChildMenu(*editor_, u"mainControl");
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->GetEditedControl().Get(), panel_->Top().Get());
    ASSERT_TRUE(designer.MoveToTopLeft(*dialog));
    const Qv::RCPtr<Qv::LControl> text = designer.ShowOriginalLookText(*dialog);
    ASSERT_TRUE(text);
    const Qv::RCPtr<Qv::LControl> enable = designer.ChildOnPath(text, {u"panelHeader", u"buttonIsEnabled"});
    const Qv::RCPtr<Qv::LControl> hex = designer.ChildOnPath(
        text, {u"panelEditTextDescriptor", u"colorSelectorPanelFontPartColorizor", u"hexPanel", u"textBox"});
    ASSERT_TRUE(enable && hex);
    // The switch and the colour lie below the page's end: the wheel brings them up.
    ASSERT_TRUE(designer.ScrollIntoView(*dialog, *enable));
    ASSERT_TRUE(designer.ClickOn(*dialog, *enable));
    ASSERT_TRUE(designer.TypeInto(*dialog, *hex, "FFE01020"));

    const std::vector<uint32_t> after = panel_->WindowPixels(width);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_GT(RedPixels(after), 40u) << "the label in its new colour";
    size_t kept = 0;
    for (size_t at = 0; at < after.size(); ++at) kept += after[at] == before[at] ? 1 : 0;
    EXPECT_GT(kept, after.size() * 9 / 10) << "the rest as before";
    EXPECT_EQ(Platform::ToUtf8(dialog->GetText().GetCString()).rfind("(*", 0), 0u);
    const std::filesystem::path pictures = std::filesystem::temp_directory_path();
    EXPECT_TRUE(designer.WritePng(*dialog, (pictures / "ControlEditorUnderXvfb.png").string()));
    EXPECT_TRUE(designer.WritePng(*panel_->Top(), (pictures / "ControlEditorUnderXvfb-main.png").string()));

    // File > Export: the edit is saved and the title unmarked.
    const Qv::RCPtr<Qv::LMainMenu> bar(dynamic_cast<Qv::LMainMenu*>(dialog->GetChild(u"mainMenu").Get()));
    ASSERT_TRUE(bar);
    ASSERT_TRUE(designer.ChooseMenuRow(*dialog, *bar, 0, 0));
    ASSERT_TRUE(panel_->Until([&] { return !dialog->HasEdits(); }));
    EXPECT_EQ(Platform::ToUtf8(dialog->GetText().GetCString()).find("(*"), std::string::npos);
    EXPECT_NE(ReadHostFile(u"C:\\PanelSkin\\AppSkins\\Application.dsc").find("E01020"), std::string::npos);
  }
  RestartOnTheExport();
  EXPECT_GT(RedPixels(panel_->WindowPixels(width)), 40u) << "the next start shows the exported colour";
  EndRun();
}

}  // namespace
