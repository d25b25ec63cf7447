// The control editor: its editor keys and control paths, the list of open editors (one per key),
// closing them all, and the title's edit mark, with editors opened from the designer skin of the
// Panel's skin folder in headless windows.
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Application/Testing/ModalSteps.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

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

// Tests the control editor dialog: the keys that name an editor and the Goto Child menu built from
// nested descriptors. In a designer fixture that loads the application skins, it also tests how
// editors open for a descriptor or a live control, one per key, each editing a private copy. Edits
// mark the title, reach the live control at once and reach other editors at idle, and the last
// edited editor asks before it closes. Units copies a framework string with its length so gtest
// can compare and print it as std::u16string. The fixture's helpers find children by tab page and
// name, queue modal steps and open the main control in a window. TearDown closes windows, runs
// idle passes and then expects no editor left open.
std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

// Keys join class, skin and name with "|". An application skin's class reads ROOT, and a missing
// name or a null descriptor gives an empty key.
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
  // Items are joined with commas, and each label is followed by its submenu in brackets; for
  // example, a[a1,a2],b for two items whose first has two children.
  std::u16string text;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const auto& item = menu.GetItems().GetAt(index);
    if (!text.empty()) text += u",";
    text += Units(item->GetLabel());
    // Every item, at any depth, must carry the goto-child notification.
    EXPECT_EQ(Units(item->GetNotification()), u"NID_MENU_GOTO_CHILD");
    // The recursion follows the submenu depth.
    if (item->GetItemCount() > 0) text += u"[" + MenuText(*item) + u"]";
  }
  return text;
}

// A descriptor with a skin of its own and the given children, inserted in order.
RCPtr<LControlDescriptor> Parent(const char16_t* name, std::initializer_list<RCPtr<LControlDescriptor>> children) {
  // Every parent has class Framework.Panel, owner class Owner and skin Skin, and a skin descriptor
  // of its own holds its children.
  const RCPtr<LControlDescriptor> parent(new LControlDescriptor(u"Framework.Panel", name, u"Owner", u"Skin"));
  // The skin gets its own identifier, Skin.<name>; for example, Skin.top.
  parent->SetSkin(Qv::LSkinDescriptor::Create(String(u"Skin.") + name, u"Framework.Panel", u"Owner", u"Skin", name));
  // InsertChild gives a non-negative index on success.
  for (const auto& child : children) EXPECT_GE(parent->InsertChild(child), 0);
  return parent;
}

TEST(ControlEditorChildMenuTest, TheMenuNestsEachDescriptorsChildrenUnderItsItem) {
  const RCPtr<LControlDescriptor> top =
      Parent(u"top", {Parent(u"a", {Parent(u"a1", {}), Parent(u"a2", {})}), Parent(u"b", {})});
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*menu, top.Get());
  EXPECT_EQ(MenuText(*menu), u"a[a1,a2],b");
  // With a null descriptor the menu keeps the two items it already has.
  LControlEditDlg::FillGotoChildMenu(*menu, nullptr);
  EXPECT_EQ(menu->GetItemCount(), 2u);
}

TEST(ControlEditorChildMenuTest, TheWalkStopsAtADescriptorOnTheWayAndAtTheDepthLimit) {
  RCPtr<LControlDescriptor> chain = Parent(u"last", {});
  // Twenty wrappers around last make a chain 21 descriptors deep, so without a limit the walk
  // below would count 20 levels.
  for (int depth = 0; depth < 20; ++depth) chain = Parent(u"n", {chain});
  const RCPtr<LMenuDescriptor> deep(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*deep, chain.Get());
  ULONG levels = 0;
  // Follows the first item down while a level has items, counting each menu that has any.
  for (const LMenuDescriptor* level = deep.Get(); level->GetItemCount() > 0; ++levels) {
    level = level->GetItems().GetAt(0).Get();
  }
  EXPECT_EQ(levels, LControlEditDlg::MaxChildMenuDepth);

  // A skin file can make a descriptor its own descendant; the array is filled directly, past the
  // model's own check.
  const RCPtr<LControlDescriptor> loop = Parent(u"loop", {Parent(u"inner", {})});
  // inner is loop's only child, held in its skin's sub-control array.
  const RCPtr<LControlDescriptor> inner = loop->GetSkin()->GetSubControls()->GetAt(0);
  // AddItem goes straight into the array, past InsertChild, and makes loop a child of its own
  // child.
  inner->GetSkin()->GetSubControls()->AddItem(loop);
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  LControlEditDlg::FillGotoChildMenu(*menu, loop.Get());
  // loop is listed under inner but not expanded again, because it is already on the way down.
  EXPECT_EQ(MenuText(*menu), u"inner[loop]");
  RCPtr<LControlDescriptor> removed;
  // Removing the added entry undoes the cycle, so the two descriptors no longer refer to each
  // other.
  inner->GetSkin()->GetSubControls()->RemoveItem(0, removed);
}

class ControlEditDlgTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    // Loads the application skins; the helpers below work on the application descriptor's first
    // skin.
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
    // The first sub-control of the parent's skin. Tests use the first child of mainControl, which
    // has create parameters and no string table.
    return parent->GetSkin()->GetSubControls()->GetAt(0);
  }
  // An empty path, for editors whose control path the test does not look at.
  static LControlEditDlg::Path NoPath() { return {}; }
  // The path of a root descriptor of the first application skin.
  LControlEditDlg::Path RootPath() const {
    LControlEditDlg::Path path;
    // The path of a root holds only the application skin's name; a child's path adds each
    // ancestor's name after it.
    path.Add(factory_->GetApplicationDescriptor()->GetSkins().GetAt(0)->GetName().ToString());
    return path;
  }
  // A child of the dialog by its names from a page of the tab control down.
  template <class T>
  static RCPtr<T> Find(const RCPtr<LControlEditDlg>& dialog, const char16_t* page,
                       std::initializer_list<const char16_t*> names) {
    // The dialog's tabControl holds its pages by name. A missing tab control, or a missing child
    // at any step, gives a null result.
    auto* tabs = dynamic_cast<Qv::LTabControl*>(dialog->GetChild(u"tabControl").Get());
    RCPtr<LControl> control = tabs ? tabs->GetPage(page) : nullptr;
    for (const char16_t* name : names) control = control ? control->GetChild(name) : nullptr;
    // dynamic_cast gives null when the control found is not a T, which the callers' ASSERT_TRUE
    // catches.
    return RCPtr<T>(dynamic_cast<T*>(control.Get()));
  }
  void RunIdle() {
    // More than one pass lets work posted during an earlier pass run as well.
    for (int pass = 0; pass < 3; ++pass) app_->OnIdle(false);
  }
  // A change on the layout page: the clip button flipped.
  static void Edit(const RCPtr<LControlEditDlg>& dialog) {
    const auto button = Find<Qv::LButton>(dialog, u"layout", {u"appearance", u"buttonClipToParent"});
    ASSERT_TRUE(button);
    // Flips the button across its 0.5 threshold: a value of 0.5 or more becomes 0, and anything
    // less becomes 1.
    button->SetNormalizedValue(button->GetNormalizedValue() >= 0.5 ? 0.0 : 1.0);
  }
  // What an export tells every open editor, with one opened for it when none is.
  void ReportExport() {
    // When no editor is open, one is opened for mainControl to receive the export, and it is
    // closed afterwards.
    const RCPtr<LControlEditDlg> listener =
        LControlEditDlg::IsAnyOpen() ? RCPtr<LControlEditDlg>() : LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
    // The export is posted to the application notification centre, and RunIdle delivers it.
    Qv::GetApplicationNotificationCenter()->PostNotification(Qv::LNotification::Create(Qv::NID_APP_EDITS_EXPORTED));
    RunIdle();
    // Only an editor opened here is closed; the test's own editors stay open.
    if (listener) EXPECT_TRUE(listener->EndDialog(0));
  }
  // The top control of the window opened last: a modal dialog while one runs.
  RCPtr<LControl> LatestWindowControl() const {
    const ULONG count = app_->GetRootWindows().GetCount();
    // The root window opened last is the top one, which is a modal dialog while one runs.
    return count == 0 ? nullptr
                      : Qv::LRootWindow::From(app_->GetRootWindows().GetAt(count - 1))->GetRootControl();
  }
  // Steps answering the rename dialog that opens next: the new name typed, then OK.
  void AnswerRename(const std::u16string& name) {
    // The steps run in order once the modal rename dialog opens: the first types the name, the
    // second clicks OK.
    app_->steps.Add([this, name] {
      const RCPtr<LControl> box = Qv::Testing::FindControlByPath(LatestWindowControl(), {u"textBoxNewSkinName"});
      ASSERT_TRUE(box);
      box->SetText(name.c_str());
    });
    app_->steps.Add([this] { EXPECT_TRUE(Qv::Testing::ClickControlByPath(LatestWindowControl(), {u"buttonOK"})); });
  }
  // The menu command of that name chosen in the editor.
  static void Choose(const RCPtr<LControlEditDlg>& dialog, const WCHAR* name) {
    // A one-item menu whose item carries the notification name, activated at index 0, as the menu
    // bar would send it.
    const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
    menu->InsertItem(0, u"item", name, true, false);
    dialog->OnGotoMenu(nullptr, Qv::LNotification::Create(name, ConstRCPtr<Qv::LRefCountedObject>(
                                                                     new Qv::LMenuActivationParam(menu, 0))));
  }
  // The application's main control in a window of its own, as the Panel shows it.
  RCPtr<LControl> OpenMainControl() {
    RCPtr<Qv::IApplicationWindow> window;
    const ConstRCPtr<Qv::LAppSkin> skin(factory_->GetApplicationDescriptor()->GetSkins().GetAt(0).Get());
    // Gives null when the window cannot be made, so callers assert on the result.
    if (FAILED(app_->CreateRootWindow(u"mainControl", skin, Qv::EditorWindowFlags, &window)) || !window) return nullptr;
    return Qv::LRootWindow::From(window.Get())->GetRootControl();
  }
};

TEST_F(ControlEditDlgTest, TheSameDescriptorGivesOneEditorUntilItCloses) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> first = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(first);
  // The editor's name is its key, so a second open for the same descriptor returns the same dialog
  // and the list counts one.
  EXPECT_EQ(Units(first->GetName()), Units(LControlEditDlg::MakeEditorKey(main.Get())));
  EXPECT_EQ(LControlEditDlg::OpenForDescriptor(main, NoPath()).Get(), first.Get());
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 1u);

  // EndDialog takes the editor off the list, and the next open makes a new dialog.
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
  // The edited descriptor is a copy: equal to the root but a distinct object, with its own string
  // and create-parameter tables where the root has them.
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
  // The label gives the control and class names and, in braces, notes that no running control is
  // edited, since the editor was opened for a descriptor.
  EXPECT_EQ(Units(label->GetText()),
            u"Control: mainControl   Class: " + Units(main->GetClassName()) + u"  {<No Runtime Control Being Edited>}");
}

TEST_F(ControlEditDlgTest, TheTitleIsMarkedWhileTheCopyDiffersFromTheSnapshot) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(main, NoPath());
  ASSERT_TRUE(dialog);
  const std::u16string plain = Units(dialog->GetText());
  // The plain title is the skin identifier, the class and the name, separated by " : ".
  EXPECT_EQ(plain, Units(main->GetSkin()->GetIdentifier()->ToString()) + u" : " + Units(main->GetClassName()) +
                       u" : mainControl");
  EXPECT_FALSE(dialog->HasEdits());

  Qv::LFontDescriptor font;
  font.Size = 30.0f;
  // Setting a font on the copy counts as an edit although no page changed, so HasEdits is true
  // before any title update.
  dialog->GetEditedDescriptor()->SetFont(new Qv::LFontDescriptor(font));
  EXPECT_TRUE(dialog->HasEdits());
  // UpdateTitle puts the given number inside the mark, (*0) and then (*3), ahead of the plain
  // title.
  dialog->UpdateTitle(0);
  EXPECT_EQ(Units(dialog->GetText()), u"(*0) " + plain);
  dialog->UpdateTitle(3);
  EXPECT_EQ(Units(dialog->GetText()), u"(*3) " + plain);

  // TakeSnapshot makes the current copy the reference, which removes the mark.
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
  // A left-over entry shows that BuildControlPath replaces the path rather than appending to it.
  path.Add(u"left over");
  LControlEditDlg::BuildControlPath(child.Get(), path);
  // For the child of mainControl the path is the application skin's name, then mainControl; the
  // child's own name is not included.
  ASSERT_EQ(path.GetCount(), 2u);
  EXPECT_EQ(Units(path.GetAt(0)), Units(main->GetDescriptor()->FindOwnerAppSkin()->GetName().ToString()));
  EXPECT_EQ(Units(path.GetAt(1)), u"mainControl");

  // No editor exists before opening. Afterwards the child finds its editor, and opening again
  // returns that same editor.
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
  // The path of a root descriptor is just the application skin's name.
  path.Add(appSkin);
  const RCPtr<LControlEditDlg> descriptorEditor = LControlEditDlg::OpenForDescriptor(main, path);
  ASSERT_TRUE(descriptorEditor);
  const RCPtr<LControlDescriptor> child = FirstChild(main);
  // With no live control, OpenChild edits the descriptor's child of that name, and its path adds
  // mainControl.
  const RCPtr<LControlEditDlg> childEditor = descriptorEditor->OpenChild(child->GetName());
  ASSERT_TRUE(childEditor);
  EXPECT_EQ(Units(childEditor->GetName()), Units(LControlEditDlg::MakeEditorKey(child.Get())));
  EXPECT_FALSE(childEditor->GetEditedControl());
  ASSERT_EQ(childEditor->GetControlPath().GetCount(), 2u);
  EXPECT_EQ(Units(childEditor->GetControlPath().GetAt(0)), Units(appSkin));
  EXPECT_EQ(Units(childEditor->GetControlPath().GetAt(1)), u"mainControl");
  // A name that matches no child of the descriptor opens nothing.
  EXPECT_FALSE(descriptorEditor->OpenChild(u"no such child"));
  EXPECT_TRUE(LControlEditDlg::CloseAll());

  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<LControlEditDlg> liveEditor = LControlEditDlg::OpenForControl(live);
  ASSERT_TRUE(liveEditor);
  // From a live control's editor, OpenChild edits the live child of that name.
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
  // The heading stands for the bar's Child item, and its submenu is filled from the live control's
  // descriptor.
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

  // The child is taken out of the live control's children. The same item then falls back to an
  // editor of the descriptor's child, whose path ends in mainControl.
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
  // The first child has create parameters and no string table, which this test relies on.
  ASSERT_TRUE(child->GetCreateParams());
  ASSERT_FALSE(child->GetStringTable());
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(child, path);
  ASSERT_TRUE(dialog);
  const std::u16string plain = Units(dialog->GetText());
  // An update of unchanged pages stores the string page's empty table as none and leaves the copy
  // without edits.
  dialog->RequestUpdate(false);
  EXPECT_FALSE(dialog->GetEditedDescriptor()->GetStringTable()) << "the page's empty string table is none";
  EXPECT_FALSE(dialog->HasEdits()) << "an update of unchanged pages changes nothing";
  EXPECT_EQ(Units(dialog->GetText()), plain);

  // The page empties the table it was given, then tells of the change.
  const auto params = Find<Qv::LControlEditStringPropertyPanel>(dialog, u"class", {u"createParamsEditPanel"});
  ASSERT_TRUE(params && params->GetCreateParamTable());
  // The panel gives the table as const, so the test casts it and empties it in place, as the page
  // itself would.
  auto* table = const_cast<Qv::LCreateParamTable*>(params->GetCreateParamTable().Get());
  // Removes the first entry until none is left.
  while (!table->GetParams().empty()) {
    String value;
    int type = 0;
    table->RemoveParam(table->GetParams().begin()->first, value, type);
  }
  // The panel's change makes the dialog read the page, and the emptied table is stored as none.
  params->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_FALSE(dialog->GetEditedDescriptor()->GetCreateParams()) << "an emptied table is stored as none";
  EXPECT_TRUE(dialog->HasEdits());
  // The first change marks the title with (*0).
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
  // Idle passes settle both editors before their copies are recorded.
  RunIdle();
  const LControlDescriptor* senderCopy = sender->GetEditedDescriptor().Get();
  const LControlDescriptor* otherCopy = other->GetEditedDescriptor().Get();

  const auto button = Find<Qv::LButton>(sender, u"layout", {u"appearance", u"buttonClipToParent"});
  ASSERT_TRUE(button);
  // clip is true when the button reads off, so turning the button on then expects the live
  // descriptor's Clip to be true, and the other way round.
  const bool clip = button->GetNormalizedValue() < 0.5;
  button->SetNormalizedValue(clip ? 1.0 : 0.0);
  // The sending editor reskins the live control at once.
  EXPECT_EQ(live->GetDescriptor()->GetLayoutDescriptor()->Clip, clip) << "the live control reskinned";
  // The other editor takes a new copy only at idle, while the sender keeps its own.
  EXPECT_EQ(other->GetEditedDescriptor().Get(), otherCopy) << "not before the idle pass";
  RunIdle();
  EXPECT_NE(other->GetEditedDescriptor().Get(), otherCopy) << "reloaded at idle";
  EXPECT_EQ(sender->GetEditedDescriptor().Get(), senderCopy) << "the sender keeps its copy";

  // Another editor's requests, should they reach the sender through the application centre, are
  // not the sender's: nothing applied, nothing posted.
  const LControlDescriptor* reloaded = other->GetEditedDescriptor().Get();
  for (const WCHAR* name : {Qv::NID_CONTROL_EDIT_DLG_UPDATE_AND_RESKIN_REQ, Qv::NID_CONTROL_EDIT_DLG_UPDATE_RESKIN_AND_RELOAD_REQ}) {
    // Requests whose object is another editor are ignored here: the sender's copy stays, and it
    // posts nothing for the other editor to reload from.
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
  // A change from the strings panel only reskins and keeps the copy. A change from the children
  // panel reloads the pages and replaces the copy.
  strings->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_EQ(dialog->GetEditedDescriptor().Get(), copy);
  children->Emit(Qv::NID_VALUE_CHANGE);
  EXPECT_NE(dialog->GetEditedDescriptor().Get(), copy) << "reloaded";
  // After the reload, the child names count as many entries as the root's sub-controls.
  EXPECT_EQ(dialog->GetChildNames().GetCount(), Root(u"mainControl")->GetSkin()->GetSubControls()->GetCount());
}

TEST_F(ControlEditDlgTest, WithoutASelectedLookAnUpdateLeavesTheLookList) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto selected = Find<Qv::LComboBox>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"comboBoxSelectedLook"});
  ASSERT_TRUE(selected);
  // With no look selected, an update leaves each look of the list as the same object in the same
  // place.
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
  // Fills the inherited font and the base font taken from the descriptor's ancestors.
  dialog->GetInheritedFonts(inherited, base);
  ASSERT_TRUE(inherited && base);
  ASSERT_GT(inherited->Size, 0.0f);
  Qv::LFontDescriptor font;
  font.Size = 1.5f;
  font.SizeIsRelative = true;
  // A relative size of 1.5 multiplies the inherited size, so an inherited 10 gives 15; the family
  // is inherited unchanged.
  dialog->GetEditedDescriptor()->SetFontDescriptor(&font, false);
  EXPECT_FLOAT_EQ(dialog->GetEffectiveFont()->Size, inherited->Size * 1.5f);
  EXPECT_EQ(Units(dialog->GetEffectiveFont()->Family), Units(inherited->Family));
}

TEST_F(ControlEditDlgTest, ClosingOneOfTwoEditedEditorsAsksNothingAndTheLastAsksListingBothKeys) {
  // Empties the message-box record so that only this test's boxes are counted.
  Platform::Win32::TakeMessageBoxes();
  const RCPtr<LControlEditDlg> first = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> second = LControlEditDlg::OpenForDescriptor(FirstChild(Root(u"mainControl")), path);
  ASSERT_TRUE(first && second);
  // The first edit queues an update, and the second editor has no edits of its own yet.
  Edit(first);
  EXPECT_FALSE(second->HasEdits());
  // The first editor's update is still queued: the second's own update must not let it take the
  // second's edit back.
  Edit(second);
  EXPECT_TRUE(second->HasEdits());
  // After the idle passes, both editors still hold their edits.
  RunIdle();
  ASSERT_TRUE(first->HasEdits());
  ASSERT_TRUE(second->HasEdits());

  // Closing the first while another edited editor is open asks nothing. Its key goes into the
  // edited list, and unsaved edits are recorded.
  EXPECT_TRUE(first->EndDialog(0));
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  ASSERT_EQ(LControlEditDlg::GetEditedControls().GetCount(), 1u);
  EXPECT_EQ(Units(LControlEditDlg::GetEditedControls().GetAt(0)), Units(first->GetName()));
  EXPECT_TRUE(LControlEditDlg::HasUnsavedEdits());

  // The last edited editor asks once, and No closes it and adds its key. The text lists the
  // closing editor's key, then the earlier one, each after a line break.
  Platform::Win32::ScriptMessageBoxAnswers({IDNO});
  EXPECT_TRUE(second->EndDialog(0));
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Save Changes ");
  EXPECT_EQ(boxes[0].text, u"There are have been edits to this controls: \n" + Units(second->GetName()) + u"\n" +
                               Units(first->GetName()) + u"Would you like to save the Skin file ? ");
  EXPECT_EQ(LControlEditDlg::GetEditedControls().GetCount(), 2u);

  // The export clears the unsaved state and the list of edited keys.
  ReportExport();
  EXPECT_FALSE(LControlEditDlg::HasUnsavedEdits());
  EXPECT_EQ(LControlEditDlg::GetEditedControls().GetCount(), 0u);
}

TEST_F(ControlEditDlgTest, CancelOrAFailedSaveKeepsTheLastEditorOpenAndRecordsNothingAndTheCloseBoxAsksToo) {
  Platform::Win32::TakeMessageBoxes();
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  Edit(dialog);
  // With no application editor open, answering Yes cannot save.
  ASSERT_FALSE(Qv::LAppEditDlg::GetOpen()) << "no application editor to save with";
  const struct {
    const char* name;
    int answer;
  } cases[] = {{"Cancel", IDCANCEL}, {"Yes without a save", IDYES}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Platform::Win32::ScriptMessageBoxAnswers({each.answer});
    EXPECT_FALSE(dialog->EndDialog(0));
    EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
    EXPECT_TRUE(LControlEditDlg::IsAnyOpen());
    EXPECT_EQ(LControlEditDlg::GetEditedControls().GetCount(), 0u);
    EXPECT_FALSE(LControlEditDlg::HasUnsavedEdits());
  }
  Platform::Win32::ScriptMessageBoxAnswers({IDCANCEL});
  // Closing the window asks the same question once the idle passes run the close, and Cancel keeps
  // the editor.
  dialog->GetRootWindow()->Close();
  RunIdle();
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u) << "the close box asks";
  EXPECT_TRUE(LControlEditDlg::IsAnyOpen());

  // No closes it and records unsaved edits until the export.
  Platform::Win32::ScriptMessageBoxAnswers({IDNO});
  EXPECT_TRUE(dialog->EndDialog(0));
  EXPECT_TRUE(LControlEditDlg::HasUnsavedEdits());
  ReportExport();
  EXPECT_FALSE(LControlEditDlg::HasUnsavedEdits());
}

TEST_F(ControlEditDlgTest, AnExportTakesTheMarkFromTheTitle) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const std::u16string plain = Units(dialog->GetText());
  Edit(dialog);
  EXPECT_EQ(Units(dialog->GetText()), u"(*0) " + plain);
  // The export clears the editor's edits and the mark in its title.
  ReportExport();
  EXPECT_FALSE(dialog->HasEdits());
  EXPECT_EQ(Units(dialog->GetText()), plain);
}

TEST_F(ControlEditDlgTest, GoToChildIsEnabledWithChildrenAndItsSubmenuListsThem) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  // The first descriptor without children, depth first, and the path to it.
  RCPtr<LControlDescriptor> leaf = main;
  LControlEditDlg::Path path = RootPath();
  for (int depth = 0; depth < 16; ++depth) {
    const auto skin = leaf->GetSkin();
    if (!skin || !skin->GetSubControls() || skin->GetSubControls()->GetCount() == 0) break;
    path.Add(leaf->GetName());
    leaf = skin->GetSubControls()->GetAt(0);
  }
  // The root must have children so that a parent can be compared with a leaf.
  ASSERT_NE(leaf.Get(), main.Get());
  const auto& children = *main->GetSkin()->GetSubControls();
  const RCPtr<LControlEditDlg> parentEditor = LControlEditDlg::OpenForDescriptor(main, RootPath());
  const RCPtr<LControlEditDlg> leafEditor = LControlEditDlg::OpenForDescriptor(leaf, path);
  ASSERT_TRUE(parentEditor && leafEditor);
  for (const auto& [editor, enabled] : {std::pair{parentEditor, true}, std::pair{leafEditor, false}}) {
    Qv::MenuItemState state;
    // The state starts opposite to the expected one, so the handler must set it.
    state.enabled = !enabled;
    EXPECT_EQ(editor->HandleMenuNotification(nullptr, 0, u"NID_MENU_GOTO_CHILD", state), 0);
    EXPECT_EQ(state.enabled, enabled);
  }
  const auto* bar = dynamic_cast<Qv::LMainMenu*>(parentEditor->GetChild(u"mainMenu").Get());
  ASSERT_TRUE(bar);
  // The second top menu's second item is the child submenu, with one entry per child of the root.
  const RCPtr<LMenuDescriptor> goTo = bar->GetTopMenu(1);
  ASSERT_TRUE(goTo);
  ASSERT_GE(goTo->GetItemCount(), 2u);
  EXPECT_EQ(goTo->GetItems().GetAt(1)->GetItemCount(), children.GetCount());
}

TEST_F(ControlEditDlgTest, GoToParentOpensTheParentsEditorAndForATopDescriptorTheApplicationEditor) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> childEditor = LControlEditDlg::OpenForDescriptor(FirstChild(main), path);
  ASSERT_TRUE(childEditor);
  // Goto Parent from the child's editor opens mainControl's editor, which comes second in the list
  // of open editors.
  Choose(childEditor, Qv::NID_MENU_GOTO_PARENT);
  ASSERT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 2u);
  const RCPtr<LControlEditDlg> mainEditor = LControlEditDlg::GetOpenEditors().GetAt(1);
  EXPECT_EQ(Units(mainEditor->GetName()), Units(LControlEditDlg::MakeEditorKey(main.Get())));

  EXPECT_FALSE(Qv::LAppEditDlg::GetOpen());
  // From a top descriptor's editor, Goto Parent opens the application editor.
  Choose(mainEditor, Qv::NID_MENU_GOTO_PARENT);
  EXPECT_TRUE(Qv::LAppEditDlg::GetOpen());
  // A command whose item names another notification does nothing.
  Choose(mainEditor, Qv::NID_MENU_GOTO_CHILD);
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 2u);
}

TEST_F(ControlEditDlgTest, TheOverrideTabShowsItsHeaderAndDisablesTheLookListButton) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto tabs = Find<Qv::LTabControl>(dialog, u"looklist", {u"tabControl"});
  const auto header = Find<Qv::LLabel>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"labelEditLookListHeader"});
  const auto button = Find<LControl>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"buttonEditLookList"});
  ASSERT_TRUE(tabs && header && button);
  ASSERT_TRUE(tabs->GetPage(u"originalLook") && tabs->GetPage(u"overrideLook"));
  // Selecting the override tab sets the header to Look Overrides and disables the look-list
  // button; the original tab restores both.
  EXPECT_EQ(tabs->SelectTab(u"overrideLook"), 0);
  EXPECT_EQ(Units(header->GetText()), u"Look Overrides");
  EXPECT_FALSE(button->IsEnabled());
  EXPECT_EQ(tabs->SelectTab(u"originalLook"), 0);
  EXPECT_EQ(Units(header->GetText()), u"Looks");
  EXPECT_TRUE(button->IsEnabled());
}

TEST_F(ControlEditDlgTest, TheSkinComboSwitchesToAnotherSkinOfTheClassOrMakesANewOne) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto combo = Find<Qv::LComboBox>(dialog, u"looklist", {u"comboTextBoxSkin"});
  ASSERT_TRUE(combo);
  const String className = dialog->GetEditedDescriptor()->GetClassName();
  const String oldSkin = dialog->GetEditedDescriptor()->GetSkin()->GetSkinName();
  // A name that is not yet a skin of the class creates a skin of that name, while the copy stays
  // on its old skin.
  combo->SetText(u"Branched");
  combo->Emit(Qv::NID_TEXTBOX_VALIDATED);
  LControlEditDlg::Path names;
  Qv::SkinUtils::GetSkinNamesForClass(className, names);
  EXPECT_GE(names.Find(u"Branched", true, 0), 0) << "a new skin of the class";
  EXPECT_EQ(Units(dialog->GetEditedDescriptor()->GetSkin()->GetSkinName()), Units(oldSkin));

  // The same name again, now an existing skin of the class, switches the copy to it.
  combo->SetText(u"Branched");
  combo->Emit(Qv::NID_TEXTBOX_VALIDATED);
  EXPECT_EQ(Units(dialog->GetEditedDescriptor()->GetSkin()->GetSkinName()), u"Branched");
  EXPECT_EQ(Units(combo->GetText()), u"Branched");
}

TEST_F(ControlEditDlgTest, ARenameRequestFromAnotherMenuIsIgnored) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const ULONG windows = app_->GetRootWindows().GetCount();
  const RCPtr<LMenuDescriptor> foreign(new LMenuDescriptor());
  // The rename item belongs to a menu of the test, not to the look-name combo's context menu, so
  // the notification opens no dialog.
  foreign->InsertItem(0, u"Rename Look...", Qv::NID_RENAME_COMPONENT, true, false);
  dialog->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT,
                                                                 ConstRCPtr<Qv::LRefCountedObject>(
                                                                     new Qv::LMenuActivationParam(foreign, 0))));
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windows) << "no rename dialog";
}

TEST_F(ControlEditDlgTest, TheLookNameMenuRenamesTheRegisteredLook) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto combo = Find<Qv::LComboBox>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"comboBoxLookName"});
  ASSERT_TRUE(combo);
  const String old = combo->GetText();
  const auto look = Qv::LLookDescriptorBase::Find(old, false);
  ASSERT_TRUE(look) << "the selected look's name is shown";
  // The steps answer the rename dialog that the notification below opens.
  AnswerRename(u"Renamed.Look");
  // The activation comes from item 0 of the combo's own context menu.
  const ConstRCPtr<Qv::LRefCountedObject> activation(new Qv::LMenuActivationParam(combo->GetContextMenuDescriptor(), 0));
  dialog->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_RENAME_COMPONENT, activation));
  EXPECT_EQ(Units(look->GetName()), u"Renamed.Look");
  EXPECT_EQ(Units(combo->GetText()), u"Renamed.Look");
  // Renames the registered look back, expecting 0, so that its old name is restored.
  EXPECT_EQ(Qv::LLookDescriptorBase::Rename(u"Renamed.Look", old), 0);
}

TEST_F(ControlEditDlgTest, RenamingTheSkinRenamesItForTheApplicationsDescriptors) {
  const RCPtr<LControlDescriptor> main = Root(u"mainControl");
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(main, RootPath());
  ASSERT_TRUE(dialog);
  const auto button = Find<LControl>(dialog, u"looklist", {u"buttonRenameSkin"});
  const auto combo = Find<Qv::LComboBox>(dialog, u"looklist", {u"comboTextBoxSkin"});
  ASSERT_TRUE(button && combo);
  AnswerRename(u"Renamed");
  // A click on the rename button runs the rename dialog, and the new name reaches both the
  // application's root descriptor and the combo.
  button->Emit(Qv::NID_LEFT_CLICK);
  EXPECT_EQ(Units(Root(u"mainControl")->GetSkin()->GetSkinName()), u"Renamed");
  EXPECT_EQ(Units(combo->GetText()), u"Renamed");
}

TEST_F(ControlEditDlgTest, CopyingTheTextSettingsFromEitherLookPanelReachesEveryLookAndKeepsTheOtherOverrides) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto& looks = dialog->GetEditedDescriptor()->GetSkin()->GetLookList();
  ASSERT_TRUE(looks && looks->GetCount() > 0);
  const auto tabs = Find<Qv::LTabControl>(dialog, u"looklist", {u"tabControl"});
  ASSERT_TRUE(tabs);
  const RCPtr<Qv::LLookEditPanel> original(dynamic_cast<Qv::LLookEditPanel*>(tabs->GetPage(u"originalLook").Get()));
  const RCPtr<Qv::LLookEditPanel> overrides(dynamic_cast<Qv::LLookEditPanel*>(tabs->GetPage(u"overrideLook").Get()));
  ASSERT_TRUE(original && overrides);
  RCPtr<Qv::LLookDescriptor> shown;
  ASSERT_EQ(original->GetLookDescriptor(shown), 0);
  ASSERT_TRUE(shown);

  // The original look panel's request copies its effective text descriptor to the base look of
  // every look in the list.
  original->Emit(Qv::NID_COPY_TEXT_DESCRIPTOR_REQ);
  for (ULONG index = 0; index < looks->GetCount(); ++index) {
    SCOPED_TRACE(index);
    ASSERT_TRUE(looks->GetAt(index)->GetBaseLook());
    EXPECT_EQ(looks->GetAt(index)->GetBaseLook()->GetTextDescriptor().Get(), shown->GetEffectiveTextDescriptor().Get());
  }

  // The override panel gives no entry: its own text (none here, its text override off) is the source.
  std::vector<const Qv::LDockedPart*> clientOverrides;
  for (ULONG index = 0; index < looks->GetCount(); ++index) {
    clientOverrides.push_back(looks->GetAt(index)->GetClientPartOverride().Get());
  }
  // The override panel's request leaves every text override off and each client part override as
  // the same object.
  overrides->Emit(Qv::NID_COPY_TEXT_DESCRIPTOR_REQ);
  for (ULONG index = 0; index < looks->GetCount(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(looks->GetAt(index)->GetTextDescriptorOverride());
    EXPECT_EQ(looks->GetAt(index)->GetClientPartOverride().Get(), clientOverrides[index]);
  }
}

TEST_F(ControlEditDlgTest, ChoosingALookIndexOnlyShowsTheLook) {
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  LControlEditDlg::Path path = RootPath();
  path.Add(u"mainControl");
  const RCPtr<LControlEditDlg> other = LControlEditDlg::OpenForDescriptor(FirstChild(Root(u"mainControl")), path);
  ASSERT_TRUE(dialog && other);
  // A second look, on another registered look, in the editor's copy.
  const auto& looks = dialog->GetEditedDescriptor()->GetSkin()->GetLookList();
  ASSERT_TRUE(looks && looks->GetCount() > 0);
  LControlEditDlg::Path lookNames;
  Qv::LLookDescriptorBase::GetLookNames(lookNames, false);
  RCPtr<Qv::LLookDescriptorBase> another;
  for (ULONG index = 0; !another && index < lookNames.GetCount(); ++index) {
    const auto look = Qv::LLookDescriptorBase::Find(lookNames.GetAt(index), true);
    if (look && look.Get() != looks->GetAt(0)->GetBaseLook().Get()) another = look;
  }
  ASSERT_TRUE(another);
  // Adds to the copy a second look on a registered base look other than the first's, then
  // refreshes the page.
  looks->AddItem(Qv::LLookDescriptor::Create(ConstRCPtr<Qv::LLookDescriptorBase>(another.Get())));
  dialog->RefreshLookListPage();
  RunIdle();
  const auto indexes = Find<Qv::LComboBox>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"comboBoxSelectedLook"});
  const auto names = Find<Qv::LComboBox>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"comboBoxLookName"});
  ASSERT_TRUE(indexes && names);
  const LControlDescriptor* otherCopy = other->GetEditedDescriptor().Get();
  // Selecting index 1 shows that look's name but changes no look and posts no update, so the other
  // editor keeps its copy.
  indexes->SetSelectedIndex(1);
  RunIdle();
  EXPECT_EQ(Units(names->GetText()), Units(another->GetName()));
  EXPECT_EQ(looks->GetAt(1)->GetBaseLook().Get(), another.Get()) << "the look stays as it was";
  EXPECT_EQ(other->GetEditedDescriptor().Get(), otherCopy) << "no update posted";
}

TEST_F(ControlEditDlgTest, ALabelTextFromTheSkinIsNoFormatOfItsOwn) {
  // Ends the loaded state and starts the file system again, so that an edited skin folder can be
  // copied before loading.
  TearDown();
  FileSystemTest::SetUp();
  CopySkinFolder([](const std::string& relative, std::string& content) {
    if (relative == "SharedComponents\\Skins\\Framework.Skinning.appskin") {
      // "%d Looks" with its quotes is 10 characters, all of which are replaced, so the label text
      // in the skin becomes %s%s%n.
      const size_t at = content.find("\"%d Looks\"");
      if (at != std::string::npos) content.replace(at, 10, "\"%s%s%n\"");
    }
    return true;
  });
  Load(true);
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), RootPath());
  ASSERT_TRUE(dialog);
  const auto label = Find<Qv::LLabel>(dialog, u"looklist", {u"panelAddRemoveSelectLook", u"labelNumLooks"});
  ASSERT_TRUE(label);
  const ULONG count = dialog->GetEditedDescriptor()->GetSkin()->GetLookList()->GetCount();
  // The label still shows the count followed by Looks, so the text from the skin is not used as
  // the format.
  EXPECT_EQ(Units(label->GetText()), Units(String::Format(u"%u Looks", static_cast<unsigned>(count))));
}

TEST_F(ControlEditDlgTest, TheApplicationEditorOpensControlEditorsAndClosesThemBeforeItself) {
  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<Qv::LAppEditDlg> application = Qv::LAppEditDlg::Open();
  ASSERT_TRUE(application);
  // The application editor works on the running skin.
  ASSERT_TRUE(application->IsActiveSkin());
  // The running skin's root shown in a window: that control is edited, live or not.
  const RCPtr<LControlEditDlg> liveEditor = application->OpenControlEditor(u"mainControl", false);
  ASSERT_TRUE(liveEditor);
  EXPECT_EQ(liveEditor->GetEditedControl().Get(), live.Get());
  // Whether or not a live control is asked for, mainControl running in a window gives the same
  // editor of that control.
  EXPECT_EQ(application->OpenControlEditor(u"mainControl", true).Get(), liveEditor.Get());
  EXPECT_FALSE(application->OpenControlEditor(u"no such root", false));

  // A control editor under a modal window keeps the application editor open.
  const RCPtr<LControl> modal = Open<LControl>(u"dialogRenameSkin");
  ASSERT_TRUE(modal);
  liveEditor->GetRootWindow()->SetModalChild(modal->GetRootWindow());
  EXPECT_FALSE(application->Close());
  EXPECT_TRUE(Qv::LAppEditDlg::GetOpen());
  EXPECT_TRUE(LControlEditDlg::IsAnyOpen());
  // Once the modal child is cleared, Close closes the control editors and then itself.
  liveEditor->GetRootWindow()->SetModalChild(nullptr);
  EXPECT_TRUE(application->Close());
  EXPECT_FALSE(LControlEditDlg::IsAnyOpen());
}

TEST_F(ControlEditDlgTest, WithoutAWindowShowingTheRootTheApplicationEditorOpensItsDescriptorOrAWindowMadeForIt) {
  const RCPtr<Qv::LAppEditDlg> application = Qv::LAppEditDlg::Open();
  ASSERT_TRUE(application);
  // With no window showing mainControl, a request that is not live edits the descriptor.
  const RCPtr<LControlEditDlg> descriptorEditor = application->OpenControlEditor(u"mainControl", false);
  ASSERT_TRUE(descriptorEditor);
  EXPECT_FALSE(descriptorEditor->GetEditedControl());
  EXPECT_TRUE(descriptorEditor->EndDialog(0));

  // A live request makes a window for mainControl, and its top control is the one edited.
  const RCPtr<LControlEditDlg> liveEditor = application->OpenControlEditor(u"mainControl", true);
  ASSERT_TRUE(liveEditor);
  const RCPtr<LControl> made = liveEditor->GetEditedControl();
  ASSERT_TRUE(made);
  EXPECT_EQ(Units(made->GetName()), u"mainControl");
  EXPECT_TRUE(made->GetDescriptor()->Equals(Root(u"mainControl").Get()));
  EXPECT_EQ(made->GetRootWindow()->GetRootControl().Get(), made.Get()) << "the top control of a window of its own";
  EXPECT_EQ(application->OpenControlEditor(u"mainControl", false).Get(), liveEditor.Get()) << "now it runs";
  EXPECT_TRUE(application->Close());
}

// The pixels the control's window shows, drawn anew, 0xRRGGBB.
std::vector<uint32_t> Shown(const LControl& control) {
  const RCPtr<Qv::LRootWindow> window = control.GetRootWindow();
  // The window is shown, redrawn and updated so that painting is done before the pixels are read.
  ShowWindow(window->GetWindow(), SW_SHOW);
  window->RedrawAll();
  UpdateWindow(window->GetWindow());
  std::vector<uint32_t> shown;
  EXPECT_TRUE(Qv::Testing::ReadShownPixels(window->GetWindow(), shown));
  return shown;
}

// The look's text switched on and given a colour in the editor of the running control: the
// control's window shows the label in that colour over the rest as it was.
TEST_F(ControlEditDlgTest, ATextColourSetInTheRunningControlsLookShowsInItsWindow) {
  const RCPtr<LControl> live = OpenMainControl();
  ASSERT_TRUE(live);
  const RCPtr<LControlEditDlg> editor = LControlEditDlg::OpenForControl(live);
  ASSERT_TRUE(editor);
  const auto text = Find<LControl>(editor, u"looklist", {u"tabControl", u"pageHolder", u"originalLook", u"panelTextDescriptor"});
  const RCPtr<Qv::LButton> enable(
      dynamic_cast<Qv::LButton*>(Qv::Testing::FindControlByPath(text, {u"panelHeader", u"buttonIsEnabled"}).Get()));
  const RCPtr<Qv::LTextBox> hex(dynamic_cast<Qv::LTextBox*>(
      Qv::Testing::FindControlByPath(text, {u"panelEditTextDescriptor", u"colorSelectorPanelFontPartColorizor",
                                            u"hexPanel", u"textBox"})
          .Get()));
  ASSERT_TRUE(enable && hex);
  // The running look has no effective text descriptor, so the text panel starts switched off.
  ASSERT_FALSE(live->GetDescriptor()->GetSkin()->GetLookList()->GetAt(0)->GetEffectiveTextDescriptor());
  const std::vector<uint32_t> before = Shown(*live);

  enable->SetOn(true);
  // Switches the text on and confirms FFE01020, an opaque colour with red E0, green 10 and blue
  // 20.
  hex->SetText(u"FFE01020");
  hex->Validate();
  const std::vector<uint32_t> after = Shown(*live);
  ASSERT_EQ(after.size(), before.size());
  size_t red = 0;
  size_t kept = 0;
  for (size_t at = 0; at < after.size(); ++at) {
    // A pixel counts as red when red is above 0xA0 and green and blue are below 0x60, so E0, 10,
    // 20 passes with room on each channel.
    const uint32_t r = after[at] >> 16 & 0xFF, g = after[at] >> 8 & 0xFF, b = after[at] & 0xFF;
    if (r > 0xA0 && g < 0x60 && b < 0x60) ++red;
    if (after[at] == before[at]) ++kept;
  }
  EXPECT_GT(red, 40u) << "the label in the new colour";
  // Integer division: with 1000 pixels, more than 900 must be unchanged.
  EXPECT_GT(kept, after.size() * 9 / 10) << "the rest as before";
  // The editor's title starts with the edit mark.
  EXPECT_EQ(Units(editor->GetText()).rfind(u"(*", 0), 0u);
}

TEST_F(ControlEditDlgTest, CloseAllClosesEveryEditorButStopsAtOneUnderAModalWindow) {
  // With no editor open, CloseAll has nothing to stop it.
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
  // Only the main editor is left, at index 0.
  ASSERT_EQ(LControlEditDlg::GetOpenEditors().GetCount(), 1u);
  EXPECT_EQ(LControlEditDlg::GetOpenEditors().GetAt(0).Get(), mainEditor.Get());

  mainEditor->GetRootWindow()->SetModalChild(nullptr);
  // With the modal child removed, CloseAll succeeds.
  EXPECT_TRUE(LControlEditDlg::CloseAll());
  EXPECT_FALSE(LControlEditDlg::IsAnyOpen());
}

TEST_F(ControlEditDlgTest, ATemplateWithoutSomeChildrenStillMakesAnEditor) {
  TearDown();
  FileSystemTest::SetUp();
  CopySkinFolder([](const std::string& relative, std::string& content) {
    if (relative == "SharedComponents\\Skins\\Framework.Skinning.appskin") {
      for (const char* name : {"\"buttonIsScaled\"", "\"controlInfoLabel\"", "\"tabControl\""}) {
        // `"name": ` is 8 characters, so at + 9 is the first letter of the name. "buttonIsScaled"
        // becomes "xuttonIsScaled", and the template no longer has a child of the expected name.
        const size_t at = content.find(std::string("\"name\": ") + name);
        if (at != std::string::npos) content.replace(at + 9, 1, "x");
      }
    }
    return true;
  });
  Load(true);
  const RCPtr<LControlEditDlg> dialog = LControlEditDlg::OpenForDescriptor(Root(u"mainControl"), NoPath());
  ASSERT_TRUE(dialog);
  // The editor still opens and has a copy to edit.
  EXPECT_TRUE(dialog->GetEditedDescriptor());
}

}  // namespace
}  // namespace QvControlEditDlgTests
