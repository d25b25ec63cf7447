// The control editor: its editor keys and control paths, the list of open editors (one per key),
// closing them all, and the title's edit mark, with editors opened from the designer skin of the
// Panel's skin folder in headless windows.
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <string>

namespace QvControlEditDlgTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LControl;
using Qv::LControlDescriptor;
using Qv::LControlEditDlg;
using Qv::RCPtr;
using String = LControl::String;

std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

TEST(ControlEditorKeyTest, KeysSeparateClassSkinAndNameAndMarkApplicationSkins) {
  const struct {
    const char* name;
    RCPtr<LControlDescriptor> descriptor;
    const char16_t* key;
  } cases[] = {
      {"class A, skin Bc", new LControlDescriptor(u"Framework.Button", u"ok", u"A", u"Bc"), u"A|Bc|ok"},
      // Without the "|" after the class both would read "ABc|ok" and share one editor.
      {"class AB, skin c", new LControlDescriptor(u"Framework.Button", u"ok", u"AB", u"c"), u"AB|c|ok"},
      {"an application skin's control", new LControlDescriptor(u"Framework.Panel", u"main", Qv::AppSkinName(u"Panel")),
       u"ROOT|Panel|main"},
      {"no identifier", new LControlDescriptor(u"Framework.Panel", u"", u"A", u"B"), u""},
      {"null", nullptr, u""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(Units(LControlEditDlg::MakeEditorKey(each.descriptor.Get())), std::u16string(each.key));
  }
}

class ControlEditDlgTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    Load(true);
  }
  void TearDown() override {
    CloseWindows();
    EXPECT_FALSE(LControlEditDlg::IsAnyOpen()) << "an editor whose window went left the list";
    DesignerFixture::TearDown();
  }

  // The loaded application's root descriptor of the name in its first skin.
  RCPtr<LControlDescriptor> Root(const char16_t* name) const {
    const auto& skin = factory_->GetApplicationDescriptor()->GetSkins().GetAt(0);
    return skin->GetRoots().GetAt(static_cast<ULONG>(skin->FindRootControlIndex(name)));
  }
  RCPtr<LControlDescriptor> FirstChild(const RCPtr<LControlDescriptor>& parent) const {
    return parent->GetSkin()->GetSubControls()->GetAt(0);
  }
  static LControlEditDlg::Path NoPath() { return {}; }
  // The application's main control in a window of its own, as the Panel shows it.
  RCPtr<LControl> OpenMainControl() {
    RCPtr<Qv::IApplicationWindow> window;
    const ConstRCPtr<Qv::LAppSkin> skin(factory_->GetApplicationDescriptor()->GetSkins().GetAt(0).Get());
    if (FAILED(app_->CreateRootWindow(u"mainControl", skin, Qv::EditorWindowFlags, &window)) || !window) return nullptr;
    return Qv::LRootWindow::From(window.Get())->GetRootControl();
  }
};

TEST_F(ControlEditDlgTest, TheSameDescriptorGivesOneEditorUntilItCloses) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> first = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(first);
  EXPECT_EQ(Units(first->GetName()), Units(LControlEditDlg::MakeEditorKey(main.Get())));
  EXPECT_EQ(LControlEditDlg::OpenForDescriptor(main, NoPath()).Get(), first.Get());
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 1u);

  EXPECT_TRUE(first->EndDialog(0));
  EXPECT_FALSE(LControlEditDlg::IsAnyOpen());
  const RCPtr<LControlEditDlg> second = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(second);
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_TRUE(LControlEditDlg::IsAnyOpen());
}

TEST_F(ControlEditDlgTest, NothingOpensForNull) {
  EXPECT_FALSE(LControlEditDlg::OpenForDescriptor(nullptr, NoPath()));
  EXPECT_FALSE(LControlEditDlg::OpenForControl(nullptr));
  EXPECT_FALSE(LControlEditDlg::FindOpenForControl(nullptr));
  EXPECT_FALSE(LControlEditDlg::IsAnyOpen());
}

TEST_F(ControlEditDlgTest, TheEditorEditsAPrivateCopyWithItsOwnTablesAndTheTemplatesPages) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(dialog);
  const RCPtr<LControlDescriptor>& edited = dialog->GetEditedDescriptor();
  ASSERT_TRUE(edited);
  EXPECT_NE(edited.Get(), main.Get());
  EXPECT_TRUE(edited->Equals(main.Get()));
  if (main->GetStringTable()) EXPECT_NE(edited->GetStringTable().Get(), main->GetStringTable().Get());
  if (main->GetCreateParams()) EXPECT_NE(edited->GetCreateParams().Get(), main->GetCreateParams().Get());
  for (const char16_t* page : {u"class", u"layout", u"looklist"}) {
    SCOPED_TRACE(String(page).ToNarrow().GetCString());
    const auto tabs = dialog->GetChild(u"tabControl");
    ASSERT_TRUE(tabs);
    EXPECT_TRUE(dynamic_cast<Qv::LTabControl*>(tabs.Get())->GetPage(page));
  }
  const auto label = dynamic_cast<Qv::LLabel*>(dialog->GetChild(u"controlInfoLabel").Get());
  ASSERT_TRUE(label);
  EXPECT_EQ(Units(label->GetText()),
            u"Control: mainControl   Class: " + Units(main->GetClassName()) + u"  {<No Runtime Control Being Edited>}");
}

TEST_F(ControlEditDlgTest, TheTitleIsMarkedWhileTheCopyDiffersFromTheSnapshot) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(dialog);
  const std::u16string plain = Units(dialog->GetText());
  EXPECT_EQ(plain, Units(main->GetSkin()->GetIdentifier()->ToString()) + u" : " + Units(main->GetClassName()) +
                       u" : mainControl");
  EXPECT_FALSE(dialog->HasEdits());

  Qv::LFontDescriptor font;
  font.Size = 30.0f;
  dialog->GetEditedDescriptor()->SetFont(new Qv::LFontDescriptor(font));
  EXPECT_TRUE(dialog->HasEdits());
  dialog->UpdateTitle(0);
  EXPECT_EQ(Units(dialog->GetText()), u"(*0) " + plain);
  dialog->UpdateTitle(3);
  EXPECT_EQ(Units(dialog->GetText()), u"(*3) " + plain);

  dialog->TakeSnapshot();
  EXPECT_FALSE(dialog->HasEdits());
  EXPECT_EQ(Units(dialog->GetText()), plain);
}

TEST_F(ControlEditDlgTest, ALiveControlsEditorIsFoundByItsKeyAndItsPathNamesTheAncestors) {
  const RCPtr<LControl> main = OpenMainControl();
  ASSERT_TRUE(main);
  ASSERT_GT(main->GetChildren().Count(), 0u);
  const RCPtr<LControl> child = main->GetChildren().GetAt(0, 0);

  LControlEditDlg::Path path;
  path.Add(u"left over");
  LControlEditDlg::BuildControlPath(child.Get(), path);
  ASSERT_EQ(path.GetCount(), 2u);
  EXPECT_EQ(Units(path.GetAt(0)), Units(main->GetDescriptor()->FindOwnerAppSkin()->GetName().ToString()));
  EXPECT_EQ(Units(path.GetAt(1)), u"mainControl");

  EXPECT_FALSE(LControlEditDlg::FindOpenForControl(child.Get()));
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForControl(child);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->GetEditedControl().Get(), child.Get());
  EXPECT_EQ(LControlEditDlg::FindOpenForControl(child.Get()).Get(), dialog.Get());
  EXPECT_EQ(LControlEditDlg::OpenForControl(child).Get(), dialog.Get());
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 1u);
}

TEST_F(ControlEditDlgTest, CloseAllClosesEveryEditorButStopsAtOneUnderAModalWindow) {
  EXPECT_TRUE(LControlEditDlg::CloseAll()) << "none open";

  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> mainEditor = LControlEditDlg::OpenForDescriptor(main, NoPath());
  const RCPtr<LControlEditDlg> childEditor = LControlEditDlg::OpenForDescriptor(FirstChild(main), NoPath());
  ASSERT_TRUE(mainEditor && childEditor);
  ASSERT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 2u);

  // A modal window above the first opened: the last opened closes, then the closing stops.
  const RCPtr<LControl> modal = Open<LControl>(u"dialogRenameSkin");
  ASSERT_TRUE(modal);
  mainEditor->GetRootWindow()->SetModalChild(modal->GetRootWindow());
  EXPECT_FALSE(LControlEditDlg::CloseAll());
  ASSERT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 1u);
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetAt(0).Get(), mainEditor.Get());

  mainEditor->GetRootWindow()->SetModalChild(nullptr);
  EXPECT_TRUE(LControlEditDlg::CloseAll());
  EXPECT_FALSE(LControlEditDlg::IsAnyOpen());
}

TEST_F(ControlEditDlgTest, ATemplateWithoutSomeChildrenStillMakesAnEditor) {
  TearDown();
  FileSystemTest::SetUp();
  CopySkinFolder([](const std::string& relative, std::string& content) {
    if (relative == "SharedComponents\\Skins\\Framework.Skinning.appskin") {
      for (const char* name : {"\"buttonIsScaled\"", "\"controlInfoLabel\"", "\"tabControl\""}) {
        const size_t at = content.find(std::string("\"name\": ") + name);
        if (at != std::string::npos) content.replace(at + 9, 1, "x");
      }
    }
    return true;
  });
  Load(true);
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), NoPath());
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->GetEditedDescriptor());
}

}  // namespace
}  // namespace QvControlEditDlgTests
