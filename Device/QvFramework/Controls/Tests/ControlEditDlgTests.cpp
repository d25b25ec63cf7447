// The control editor: its editor keys and control paths, the list of open editors (one per key),
// closing them all, and the title's edit mark, with editors opened from the designer skin of the
// Panel's skin folder in headless windows.
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

using Qv::LMenuDescriptor;
using Qv::LMenuItemDescriptor;

// The labels of the menu's items, each followed by its submenu in brackets.
std::u16string MenuText(const LMenuDescriptor& menu) {
  std::u16string text;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const auto& item = menu.GetItems().GetAt(index);
    if (!text.empty()) text += u",";
    text += Units(item->GetLabel());
    EXPECT_EQ(Units(item->GetNotification()), u"NID_MENU_GOTO_CHILD");
    if (item->GetItemCount() > 0) text += u"[" + MenuText(*item) + u"]";
  }
  return text;
}

// A descriptor with a skin of its own and the given children, inserted in order.
RCPtr<LControlDescriptor> Parent(const char16_t* name, std::initializer_list<RCPtr<LControlDescriptor>> children) {
  const RCPtr<LControlDescriptor> parent(new LControlDescriptor(u"Framework.Panel", name, u"Owner", u"Skin"));
  parent->SetSkin(Qv::LSkinDescriptor::Create(String(u"Skin.") + name, u"Framework.Panel", u"Owner", u"Skin", name));
  for (const auto& child : children) EXPECT_GE(parent->InsertChild(child), 0);
  return parent;
}

TEST(ControlEditorChildMenuTest, TheMenuNestsEachDescriptorsChildrenUnderItsItem) {
  const RCPtr<LControlDescriptor> top =
      Parent(u"top", {Parent(u"a", {Parent(u"a1", {}), Parent(u"a2", {})}), Parent(u"b", {})});
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*menu, top.Get());
  EXPECT_EQ(MenuText(*menu), u"a[a1,a2],b");
  LControlEditDlg::FillGotoChildMenu(*menu, nullptr);
  EXPECT_EQ(menu->GetItemCount(), 2u);
}

TEST(ControlEditorChildMenuTest, TheWalkStopsAtADescriptorOnTheWayAndAtTheDepthLimit) {
  RCPtr<LControlDescriptor> chain = Parent(u"last", {});
  for (int depth = 0; depth < 20; ++depth) chain = Parent(u"n", {chain});
  const RCPtr<LMenuDescriptor> deep(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*deep, chain.Get());
  ULONG levels = 0;
  for (const LMenuDescriptor* level = deep.Get(); level->GetItemCount() > 0; ++levels) {
    level = level->GetItems().GetAt(0).Get();
  }
  EXPECT_EQ(levels, LControlEditDlg::MaxChildMenuDepth);

  // A skin file can make a descriptor its own descendant; the array is filled directly, past the
  // model's own check.
  const RCPtr<LControlDescriptor> loop = Parent(u"loop", {Parent(u"inner", {})});
  const RCPtr<LControlDescriptor> inner = loop->GetSkin()->GetSubControls()->GetAt(0);
  inner->GetSkin()->GetSubControls()->AddItem(loop);
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*menu, loop.Get());
  EXPECT_EQ(MenuText(*menu), u"inner[loop]");
  RCPtr<LControlDescriptor> removed;
  inner->GetSkin()->GetSubControls()->RemoveItem(0, removed);
}

class ControlEditDlgTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    Load(true);
  }
  void TearDown() override {
    CloseWindows();
    // Updates still queued hold their editors.
    RunIdle();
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
  // The path of a root descriptor of the first application skin.
  LControlEditDlg::Path RootPath() const {
    LControlEditDlg::Path path;
    path.Add(factory_->GetApplicationDescriptor()->GetSkins().GetAt(0)->GetName().ToString());
    return path;
  }
  // A child of the dialog by its names from a page of the tab control down.
  template <class T>
  static RCPtr<T> Find(const RCPtr<LControlEditDlg>& dialog, const char16_t* page,
                       std::initializer_list<const char16_t*> names) {
    auto* tabs = dynamic_cast<Qv::LTabControl*>(dialog->GetChild(u"tabControl").Get());
    RCPtr<LControl> control = tabs ? tabs->GetPage(page) : nullptr;
    for (const char16_t* name : names) control = control ? control->GetChild(name) : nullptr;
    return RCPtr<T>(dynamic_cast<T*>(control.Get()));
  }
  void RunIdle() {
    for (int pass = 0; pass < 3; ++pass) app_->OnIdle(false);
  }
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

TEST_F(ControlEditDlgTest, AChildsEditorEditsTheLiveChildOrElseTheDescriptorsChildUnderTheLongerPath) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const String appSkin = main->FindOwnerAppSkin()->GetName().ToString();
  LControlEditDlg::Path path;
  path.Add(appSkin);
  const RCPtr<LControlEditDlg> descriptorEditor = LControlEditDlg::OpenForDescriptor(main, path);
  ASSERT_TRUE(descriptorEditor);
  const RCPtr<LControlDescriptor> child = FirstChild(main);
  const RCPtr<LControlEditDlg> childEditor = descriptorEditor->OpenChild(child->GetName());
  ASSERT_TRUE(childEditor);
  EXPECT_EQ(Units(childEditor->GetName()), Units(LControlEditDlg::MakeEditorKey(child.Get())));
  EXPECT_FALSE(childEditor->GetEditedControl());
  ASSERT_EQ(childEditor->GetControlPath().GetCount(), 2u);
  EXPECT_EQ(Units(childEditor->GetControlPath().GetAt(0)), Units(appSkin));
  EXPECT_EQ(Units(childEditor->GetControlPath().GetAt(1)), u"mainControl");
  EXPECT_FALSE(descriptorEditor->OpenChild(u"no such child"));
  EXPECT_TRUE(LControlEditDlg::CloseAll());

  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<LControlEditDlg> liveEditor = LControlEditDlg::OpenForControl(live);
  ASSERT_TRUE(liveEditor);
  const RCPtr<LControlEditDlg> liveChildEditor = liveEditor->OpenChild(child->GetName());
  ASSERT_TRUE(liveChildEditor);
  EXPECT_EQ(liveChildEditor->GetEditedControl().Get(), live->GetChild(child->GetName()).Get());
}

TEST_F(ControlEditDlgTest, AGotoChildItemOpensTheLiveChildAndFallsBackToTheDescriptorWhenTheControlIsGone) {
  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<LControlEditDlg> editor = LControlEditDlg::OpenForControl(live);
  ASSERT_TRUE(editor);
  // The bar's menu, its heading item, and the children below it.
  const RCPtr<LMenuDescriptor> topMenu(new LMenuDescriptor());
  const RCPtr<LMenuItemDescriptor> heading(new LMenuItemDescriptor(u"Child", u"NID_MENU_GOTO_CHILD", true, false, false));
  topMenu->InsertItemDescriptor(0, heading);
  LControlEditDlg::FillGotoChildMenu(*heading, live->GetDescriptor().Get());
  ASSERT_GT(heading->GetItemCount(), 0u);
  const RCPtr<LMenuItemDescriptor> item = heading->GetItems().GetAt(0);
  const RCPtr<LControl> child = live->GetChild(item->GetLabel());
  ASSERT_TRUE(child);
  EXPECT_FALSE(editor->OpenChildFromMenuItem(heading.Get())) << "the heading names no child";

  const RCPtr<LControlEditDlg> liveChildEditor = editor->OpenChildFromMenuItem(item.Get());
  ASSERT_TRUE(liveChildEditor);
  EXPECT_EQ(liveChildEditor->GetEditedControl().Get(), child.Get());
  EXPECT_TRUE(liveChildEditor->EndDialog(0));

  ASSERT_GE(live->GetChildren().Remove(child.Get()), 0);
  const RCPtr<LControlEditDlg> descriptorEditor = editor->OpenChildFromMenuItem(item.Get());
  ASSERT_TRUE(descriptorEditor);
  EXPECT_FALSE(descriptorEditor->GetEditedControl());
  EXPECT_EQ(Units(descriptorEditor->GetEditedDescriptor()->GetName()), Units(item->GetLabel()));
  ASSERT_EQ(descriptorEditor->GetControlPath().GetCount(), 2u);
  EXPECT_EQ(Units(descriptorEditor->GetControlPath().GetAt(1)), u"mainControl");
}

TEST_F(ControlEditDlgTest, AnAppearanceButtonSetsItsLayoutByteFromOneHalfAndTheApplicationTakesIt) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto button = Find<Qv::LButton>(dialog, u"layout", {u"appearance", u"buttonIsVisible"});
  ASSERT_TRUE(button);
  const struct {
    double value;
    bool visible;
  } cases[] = {{0.5, true}, {0.49, false}, {1.0, true}, {0.0, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.value);
    button->SetNormalizedValue(each.value);
    EXPECT_EQ(dialog->GetEditedDescriptor()->GetLayoutDescriptor()->Visible, each.visible);
    EXPECT_EQ(Root(u"mainControl")->GetLayoutDescriptor()->Visible, each.visible) << "propagated";
  }
}

TEST_F(ControlEditDlgTest, TheFirstChangeMarksTheTitleAndTablesLeftEmptyAreStoredAsNone) {
  const RCPtr<LControlDescriptor> child = FirstChild(Root(u"mainControl"));
  ASSERT_TRUE(child->GetCreateParams());
  ASSERT_FALSE(child->GetStringTable());
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(child, path);
  ASSERT_TRUE(dialog);
  const std::u16string plain = Units(dialog->GetText());
  dialog->RequestUpdate(false);
  EXPECT_FALSE(dialog->GetEditedDescriptor()->GetStringTable()) << "the page's empty string table is none";
  EXPECT_FALSE(dialog->HasEdits()) << "an update of unchanged pages changes nothing";
  EXPECT_EQ(Units(dialog->GetText()), plain);

  // The page empties the table it was given, then tells of the change.
  const auto params = Find<Qv::LControlEditStringPropertyPanel>(dialog, u"class", {u"createParamsEditPanel"});
  ASSERT_TRUE(params && params->GetCreateParamTable());
  auto* table = const_cast<Qv::LCreateParamTable*>(params->GetCreateParamTable().Get());
  while (!table->GetParams().empty()) {
    String value;
    int type = 0;
    table->RemoveParam(table->GetParams().begin()->first, value, type);
  }
  params->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_FALSE(dialog->GetEditedDescriptor()->GetCreateParams()) << "an emptied table is stored as none";
  EXPECT_TRUE(dialog->HasEdits());
  EXPECT_EQ(Units(dialog->GetText()), u"(*0) " + plain);
}

TEST_F(ControlEditDlgTest, AnEditReskinsTheLiveControlAndOtherEditorsReloadAtTheNextIdlePassButNotTheSender) {
  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<LControlEditDlg> sender = LControlEditDlg::OpenForControl(live);
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> other = LControlEditDlg::OpenForDescriptor(FirstChild(Root(u"mainControl")), path);
  ASSERT_TRUE(sender && other);
  RunIdle();
  const LControlDescriptor* senderCopy = sender->GetEditedDescriptor().Get();
  const LControlDescriptor* otherCopy = other->GetEditedDescriptor().Get();

  const auto button = Find<Qv::LButton>(sender, u"layout", {u"appearance", u"buttonClipToParent"});
  ASSERT_TRUE(button);
  const bool clip = button->GetNormalizedValue() < 0.5;
  button->SetNormalizedValue(clip ? 1.0 : 0.0);
  EXPECT_EQ(live->GetDescriptor()->GetLayoutDescriptor()->Clip, clip) << "the live control reskinned";
  EXPECT_EQ(other->GetEditedDescriptor().Get(), otherCopy) << "not before the idle pass";
  RunIdle();
  EXPECT_NE(other->GetEditedDescriptor().Get(), otherCopy) << "reloaded at idle";
  EXPECT_EQ(sender->GetEditedDescriptor().Get(), senderCopy) << "the sender keeps its copy";

  // Another editor's requests, should they reach the sender through the application centre, are
  // not the sender's: nothing applied, nothing posted.
  const LControlDescriptor* reloaded = other->GetEditedDescriptor().Get();
  for (const WCHAR* name : {Qv::NID_CONTROL_EDIT_DLG_UPDATE_AND_RESKIN_REQ, Qv::NID_CONTROL_EDIT_DLG_UPDATE_RESKIN_AND_RELOAD_REQ}) {
    sender->OnEditRequest(nullptr, Qv::LNotification::Create(name, ConstRCPtr<Qv::LRefCountedObject>(other.Get())));
  }
  RunIdle();
  EXPECT_EQ(sender->GetEditedDescriptor().Get(), senderCopy);
  EXPECT_EQ(other->GetEditedDescriptor().Get(), reloaded) << "nothing posted by the sender";
}

TEST_F(ControlEditDlgTest, AChangeOnTheChildrenPageReloadsThePagesAndOtherChangesOnlyReskin) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const LControlDescriptor* copy = dialog->GetEditedDescriptor().Get();
  const auto strings = Find<LControl>(dialog, u"class", {u"strings"});
  const auto children = Find<LControl>(dialog, u"class", {u"panelViewChildren"});
  ASSERT_TRUE(strings && children);
  strings->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_EQ(dialog->GetEditedDescriptor().Get(), copy);
  children->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_NE(dialog->GetEditedDescriptor().Get(), copy) << "reloaded";
  EXPECT_EQ(dialog->GetChildNames().GetCount(), Root(u"mainControl")->GetSkin()->GetSubControls()->GetCount());
}

TEST_F(ControlEditDlgTest, WithoutASelectedLookAnUpdateLeavesTheLookList) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto selected = Find<Qv::LComboBox>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"comboBoxSelectedLook"});
  ASSERT_TRUE(selected);
  selected->SetSelectedIndex(-1);
  const auto& looks = dialog->GetEditedDescriptor()->GetSkin()->GetLookList();
  ASSERT_TRUE(looks);
  std::vector<const Qv::LLookDescriptor*> before;
  for (ULONG index = 0; index < looks->GetCount(); ++index) before.push_back(looks->GetAt(index).Get());
  dialog->RequestUpdate(false);
  ASSERT_EQ(looks->GetCount(), before.size());
  for (ULONG index = 0; index < looks->GetCount(); ++index) EXPECT_EQ(looks->GetAt(index).Get(), before[index]);
}

TEST_F(ControlEditDlgTest, ARelativeFontSizeOfTheDescriptorMultipliesTheInheritedSize) {
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(FirstChild(Root(u"mainControl")), path);
  ASSERT_TRUE(dialog);
  RCPtr<Qv::LFontDescriptor> inherited;
  RCPtr<Qv::LFontDescriptor> base;
  dialog->GetInheritedFonts(inherited, base);
  ASSERT_TRUE(inherited && base);
  ASSERT_GT(inherited->Size, 0.0f);
  Qv::LFontDescriptor font;
  font.Size = 1.5f;
  font.SizeIsRelative = true;
  dialog->GetEditedDescriptor()->SetFontDescriptor(&font, false);
  EXPECT_FLOAT_EQ(dialog->GetEffectiveFont()->Size, inherited->Size * 1.5f);
  EXPECT_EQ(Units(dialog->GetEffectiveFont()->Family), Units(inherited->Family));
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
