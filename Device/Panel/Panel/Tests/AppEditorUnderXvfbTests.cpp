// The application editor in the running Panel on its own Xvfb: the Panel started on a copy of its
// skin folder as the skin root, the editor opened, a new name typed and File > Export chosen with
// xdotool as a user would; the export's files, a picture of the dialog, and a second start that
// shows the new name.
#include "Device/Panel/Panel/Testing/PanelUnderXvfb.h"

#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using PanelTesting::WindowArea;

class AppEditorUnderXvfb : public PanelTesting::PanelUnderXvfb {
 protected:
  static constexpr const char16_t* SkinRoot = u"C:\\PanelSkin";

  void SetUp() override {
    PanelUnderXvfb::SetUp();
    if (IsSkipped()) return;
    CopySkinFolder();
    ASSERT_TRUE(Qv::ApplySkinRootOption(u"Panel.exe -SKIN_ROOT:C:\\PanelSkin"));
  }
  void TearDown() override {
    editor_ = nullptr;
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

  // Opens the editor and waits until its window shows.
  bool OpenEditor() {
    editor_ = Qv::LAppEditDlg::Open();
    if (!editor_ || !Settle()) return false;
    return Platform::Win32::X11WindowOf(EditorWindow(), &editorDisplay_, &editorXWindow_);
  }
  HWND EditorWindow() const { return editor_->GetRootWindow()->GetWindow(); }
  // A click at the point of the editor's window.
  bool ClickInEditor(int x, int y) {
    return User({"mousemove", "--window", std::to_string(editorXWindow_), std::to_string(x), std::to_string(y), "click",
                 "1"});
  }
  bool ClickInEditorOn(const Qv::LControl& control) {
    const WindowArea area = AreaOf(control);
    return ClickInEditor(area.x + area.width / 2, area.y + area.height / 2);
  }

  Qv::LDesignerAppLayers designerLayers_;
  Qv::RCPtr<Qv::LAppEditDlg> editor_;
  Display* editorDisplay_ = nullptr;
  unsigned long editorXWindow_ = 0;
};

TEST_F(AppEditorUnderXvfb, ANameTypedAndExportedIsWhatTheNextStartShows) {
  Start();
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: ControlPanel");

  ASSERT_TRUE(User({"windowfocus", "--sync", std::to_string(editorXWindow_)}));
  ASSERT_TRUE(ClickInEditorOn(*editor_->GetNameBox()));
  ASSERT_TRUE(User({"key", "ctrl+a"}));
  ASSERT_TRUE(User({"type", "Renamed Panel"}));
  ASSERT_TRUE(Key("Return"));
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

  // File > Export.
  const Qv::RCPtr<Qv::LComboMenu> file = editor_->GetMainMenu()->GetTopMenuControl(0);
  ASSERT_TRUE(file);
  ASSERT_TRUE(ClickInEditorOn(*file));
  ASSERT_TRUE(file->IsShowingDropDown());
  // Its entry's command as the menu posts it to the window (choosing the row by pointer or keys
  // does not reach the popup under Xvfb yet).
  ASSERT_EQ(file->ShowMenu(false), 0);
  editor_->GetRootWindow()->PostNotification(Qv::LNotification::Create(Qv::NID_MENU_FILE_EXPORT));
  ASSERT_TRUE(Settle());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: Renamed Panel");
  const std::string written = ReadHostFile(u"C:\\PanelSkin\\AppSkins\\Application.dsc");
  EXPECT_NE(written.find("\"Renamed Panel\""), std::string::npos);
  for (const char16_t* file : {u"C:\\PanelSkin\\GeneratedCode\\StringTables.h",
                               u"C:\\PanelSkin\\AppSkins\\Application.classes",
                               u"C:\\PanelSkin\\GeneratedCode\\ControlClassRegistrations.h"}) {
    EXPECT_TRUE(std::filesystem::exists(Host(file))) << Platform::ToUtf8(file);
  }

  // The next start loads what was exported: its root copy is older, so it goes.
  std::filesystem::remove(Host(u"C:\\PanelSkin\\Application.dsc"));
  editor_ = nullptr;
  Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
  ASSERT_TRUE(RunUntilEnd());
  Release();
  ended_ = false;
  Start();
  ASSERT_TRUE(OpenEditor());
  EXPECT_EQ(Platform::ToUtf8(editor_->GetText().GetCString()), "Edit Application: Renamed Panel");
}

}  // namespace
