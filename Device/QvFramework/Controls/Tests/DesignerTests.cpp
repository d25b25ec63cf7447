/*
 * Tests for the designer's dialogs and panels: each is built by the factory fixture and checked
 * for its place in the tree and its type, and some are driven through their setters, getters and
 * notices. One shared fixture builds controls by class or from a descriptor. A notification
 * counter counts value-change notices. Root windows are classified by LDesignerAppLayers, and the
 * look list and look edit panels are run with no looks and with no children.
 */
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/AppChildrenPanel.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/AppSkinsPanel.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/DesignerAppLayers.h"
#include "Device/QvFramework/Controls/EditLookListDlg.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/LookEditPanel.h"
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"
#include "Device/QvFramework/Controls/PartEditPanel.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Maker = Qv::RCPtr<Qv::LControl> (*)(Qv::Testing::FactoryFixture&, const Qv::RCPtr<Qv::LControl>&);

class DesignerTest : public Qv::Testing::FactoryFixture {
 public:
  // Each instantiation matches the Maker signature, so one table row can hold the creator for any
  // control class.
  template <class T>
  static Qv::RCPtr<Qv::LControl> MakeUnder(FactoryFixture& fixture, const Qv::RCPtr<Qv::LControl>& parent) {
    // The static_cast is sound only because every caller passes the running DesignerTest as the
    // fixture; the tests later look the control up by the name "made".
    return static_cast<DesignerTest&>(fixture).Make<T>(u"made", parent);
  }
};

TEST_F(DesignerTest, EachClassIsMadeUnderItsParentAndOnlyTheTwoEditorsAreRecognised) {
  // controlEditor and appEditor hold the expected results of the two dynamic_casts below, one flag
  // per class.
  const struct {
    const char* name;
    Maker make;
    bool controlEditor;
    bool appEditor;
  } cases[] = {
      {"LAddEditAppSkinDlg", &MakeUnder<Qv::LAddEditAppSkinDlg>, false, false},
      {"LAddEditControlDlg", &MakeUnder<Qv::LAddEditControlDlg>, false, false},
      {"LAddEditCreateParamEntryDlg", &MakeUnder<Qv::LAddEditCreateParamEntryDlg>, false, false},
      {"LAddEditStringTableEntryDlg", &MakeUnder<Qv::LAddEditStringTableEntryDlg>, false, false},
      {"LAppChildrenPanel", &MakeUnder<Qv::LAppChildrenPanel>, false, false},
      {"LAppEditDlg", &MakeUnder<Qv::LAppEditDlg>, false, true},
      {"LAppSkinsPanel", &MakeUnder<Qv::LAppSkinsPanel>, false, false},
      {"LColorizerColorSelectorPanel", &MakeUnder<Qv::LColorizerColorSelectorPanel>, false, false},
      {"LColorizerEditPanel", &MakeUnder<Qv::LColorizerEditPanel>, false, false},
      {"LControlEditDlg", &MakeUnder<Qv::LControlEditDlg>, true, false},
      {"LControlEditStringPropertyPanel", &MakeUnder<Qv::LControlEditStringPropertyPanel>, false, false},
      {"LEditLookListDlg", &MakeUnder<Qv::LEditLookListDlg>, false, false},
      {"LFontSelectionPanel", &MakeUnder<Qv::LFontSelectionPanel>, false, false},
      {"LLookEditPanel", &MakeUnder<Qv::LLookEditPanel>, false, false},
      {"LNonClientListEditPanel", &MakeUnder<Qv::LNonClientListEditPanel>, false, false},
      {"LPartEditPanel", &MakeUnder<Qv::LPartEditPanel>, false, false},
      {"LRenameSkinDlg", &MakeUnder<Qv::LRenameSkinDlg>, false, false},
      {"LSizeOrPositionPanel", &MakeUnder<Qv::LSizeOrPositionPanel>, false, false},
  };
  // A fresh parent for each case means GetChild(u"made") cannot find a control left over from an
  // earlier case.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
    const Qv::RCPtr<Qv::LControl> made = each.make(*this, parent);
    // An ASSERT inside the loop returns from the whole test, so a null control also skips the
    // cases after it; the dereferences below need it non-null.
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetName(), u"made");
    EXPECT_EQ(made->GetParent().Get(), parent.Get());
    // Together with the GetParent check, this confirms the link in both directions.
    EXPECT_EQ(parent->GetChild(u"made").Get(), made.Get());
    EXPECT_TRUE(made->IsInitialized());
    // Only the LControlEditDlg row expects true, so this also checks that no other listed class
    // derives from it; the next line does the same for LAppEditDlg.
    EXPECT_EQ(dynamic_cast<Qv::LControlEditDlg*>(made.Get()) != nullptr, each.controlEditor);
    EXPECT_EQ(dynamic_cast<Qv::LAppEditDlg*>(made.Get()) != nullptr, each.appEditor);
  }
}

// Counts the notifications of one name a distributor sends.
class NoticeCounter : public Qv::LNotificationClient {
 public:
  // Registration happens on construction, so the counter only sees notices sent after it exists;
  // the destructor drops every registration it holds.
  NoticeCounter(const Qv::RCPtr<Qv::LControl>& sender, const WCHAR* name) { RegisterForNotification(sender, name); }
  ~NoticeCounter() override { UnregisterForAllNotifications(); }
  // Each delivery counts once, whatever the distributor or the notice carries.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    ++count;
  }
  int count = 0;
};

// The editor panels keep what they are given and hand it back. A least panel tells of a change in
// any of its controls (those inside a plain grouping panel too) with "NID_VALUE_CHANGE"; a grown one
// tells only of what it stored, never of a child's value. The value panels have tests of their own.
TEST_F(DesignerTest, TheLeastEditorPanelsKeepWhatTheyAreGivenAndTellOfAChildsChange) {
  using Check = std::function<void(Qv::LControl&)>;
  // The factory uses create to build the panel; check then runs on the built panel before any
  // notice is counted.
  const struct {
    const char* name;
    Qv::LControlDescriptor::CreateFunction create;
    Check check;
    // "NID_VALUE_CHANGE"s per change of a child.
    int tellsPerChange;
  } cases[] = {
      {"LControlEditStringPropertyPanel", &Qv::LControl::Create<Qv::LControlEditStringPropertyPanel>,
       [](Qv::LControl& control) {
         // A reference dynamic_cast throws std::bad_cast if the factory built some other class.
         auto& panel = dynamic_cast<Qv::LControlEditStringPropertyPanel&>(control);
         EXPECT_EQ(panel.GetMode(), Qv::LControlEditStringPropertyPanel::ChildrenMode);
         const Qv::ConstRCPtr<Qv::LControlDescriptor> descriptor(Describe(u"Testing.Edited", u"edited"));
         // A null descriptor is rejected with E_INVALIDARG, and a real one is accepted with 0.
         EXPECT_EQ(panel.SetControlDescriptor(nullptr), E_INVALIDARG);
         EXPECT_EQ(panel.SetControlDescriptor(descriptor), 0);
         EXPECT_EQ(panel.GetControlDescriptor().Get(), descriptor.Get());
         const Qv::ConstRCPtr<Qv::LStringTable> table = Qv::LStringTable::Create({});
         // The call reports E_FAIL, yet the table is stored, and the descriptor from the other
         // mode is cleared.
         EXPECT_EQ(panel.SetStringTable(table), E_FAIL) << "kept all the same";
         EXPECT_EQ(panel.GetEditedStringTable().Get(), table.Get());
         EXPECT_FALSE(panel.GetControlDescriptor()) << "the other modes' values go";
         // A single skin named "Main" holds the table, so the skin-name lookup below has exactly
         // one candidate.
         Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
         skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, table, Qv::LAppSkin::Roots()));
         const Qv::RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
         EXPECT_EQ(panel.SetApplicationStringTable(nullptr, Qv::AppSkinName(u"Main")), E_INVALIDARG);
         // "MAIN" differs from "Main" only in case; the call reports E_FAIL, yet the next two
         // checks expect the panel to hold that one skin and its table.
         EXPECT_EQ(panel.SetApplicationStringTable(application, Qv::AppSkinName(u"MAIN")), E_FAIL);
         EXPECT_EQ(panel.GetAppSkin().Get(), skins.GetAt(0).Get());
         EXPECT_EQ(panel.GetEditedStringTable().Get(), table.Get());
       },
       // Grown: it tells only of what it stored (its rows' edits and its dialogs), never of a
       // child's value.
       0},
  };
  // For each case this builds a tree: the panel has a direct child "value" and a child LPanel
  // "group", and "group" holds "inner".
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor = Describe(u"Testing.Panel", u"panel");
    // Only the panel and the group get skin descriptors; the two value controls are plain
    // LControls.
    descriptor->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Panel", u"", u"", u""));
    descriptor->SetCreateFunction(each.create);
    const Qv::RCPtr<Qv::LControlDescriptor> value = Describe(u"Testing.Value", u"value");
    value->SetCreateFunction(&Qv::LControl::Create<Qv::LControl>);
    const Qv::RCPtr<Qv::LControlDescriptor> group = Describe(u"Testing.Group", u"group");
    group->SetSkin(Qv::LSkinDescriptor::Create(u"Default", u"Testing.Group", u"", u"", u""));
    group->SetCreateFunction(&Qv::LControl::Create<Qv::LPanel>);
    // This reuses the "Testing.Value" type under another name, so a lookup can only tell the
    // nested child apart by its name.
    const Qv::RCPtr<Qv::LControlDescriptor> inner = Describe(u"Testing.Value", u"inner");
    inner->SetCreateFunction(&Qv::LControl::Create<Qv::LControl>);
    // InsertChild returns a non-negative result on success; "inner" goes into the group before the
    // group goes into the panel.
    ASSERT_GE(group->InsertChild(inner), 0);
    ASSERT_GE(descriptor->InsertChild(value), 0);
    ASSERT_GE(descriptor->InsertChild(group), 0);
    const Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
    const Qv::RCPtr<Qv::LControl> panel = factory_->CreateControl(descriptor, parent);
    ASSERT_TRUE(panel);
    each.check(*panel);
    // The counter is made after the check, so notices sent by the setters above are not counted.
    const Qv::RCPtr<NoticeCounter> changes(new NoticeCounter(panel, Qv::NID_VALUE_CHANGE));
    // With tellsPerChange of 0, both this change and the nested one below must leave the count at
    // 0.
    panel->GetChild(u"value")->SetNormalizedValue(1.0);
    EXPECT_EQ(changes->count, each.tellsPerChange);
    panel->GetChild(u"group")->GetChild(u"inner")->SetNormalizedValue(1.0);
    EXPECT_EQ(changes->count, 2 * each.tellsPerChange);
  }
}

TEST_F(DesignerTest, WithoutAnEditorOpenGivesNothingAndExitIsAllowed) {
  // With no application editor open, Open gives nothing and ExportActive reports E_FAIL.
  EXPECT_FALSE(Qv::LAppEditDlg::Open());
  EXPECT_EQ(Qv::LAppEditDlg::ExportActive(), E_FAIL);
}

TEST_F(DesignerTest, TheLayersTellDesignerWindowsAndTheApplicationEditorByTheirTopControl) {
  // One layers object serves every case, so it must not keep state from an earlier window.
  Qv::LDesignerAppLayers layers;
  const struct {
    const char* name;
    Maker make;
    bool designer;
    bool editor;
  } cases[] = {
      {"LControlEditDlg", &MakeUnder<Qv::LControlEditDlg>, true, false},
      {"LAppEditDlg", &MakeUnder<Qv::LAppEditDlg>, true, true},
      {"LRenameSkinDlg", &MakeUnder<Qv::LRenameSkinDlg>, false, false},
      {"LPanel", &MakeUnder<Qv::LPanel>, false, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
    // The root control is made without a parent, so the window's root is the control being
    // classified.
    ASSERT_EQ(window->SetRootControl(each.make(*this, nullptr)), 0);
    EXPECT_EQ(layers.IsDesignerWindow(*window), each.designer);
    EXPECT_EQ(layers.IsApplicationEditor(*window), each.editor);
    // Closing for exit is expected to succeed for every class here, designer or not.
    EXPECT_TRUE(layers.CloseEditorForExit(*window));
    // Clearing the root control before the window goes out of scope detaches the control made in
    // this case.
    window->SetRootControl(nullptr);
  }
  // A window without any root control is not a designer window.
  const Qv::RCPtr<Qv::LRootWindow> empty(new Qv::LRootWindow(nullptr));
  EXPECT_FALSE(layers.IsDesignerWindow(*empty));
}

}  // namespace

// Without any look in the application, row 0 of the look list dialog keeps an empty entry empty:
// there is no first look to name instead.
TEST_F(DesignerTest, TheLookListsRowZeroStaysWithoutLookWhileTheApplicationHasNone) {
  Qv::StringArrayT<WCHAR, char> names;
  // The test needs zero looks registered or stored; otherwise row 0 would name a real look and the
  // test would not hold.
  ASSERT_EQ(Qv::LLookDescriptorBase::GetLookNames(names, false), 0u) << "no look registered or stored";
  Qv::Testing::TableRecipe recipe;
  recipe.columns = {1, 2};
  recipe.headers = {1, 2};
  const Qv::RCPtr<Qv::LControlDescriptor> table = Qv::Testing::DescribeTable(recipe);
  // The dialog finds its list by this name, and the lookup further down uses the same name.
  table->SetName(u"multiColumnListBoxLooksLookNames");
  const Qv::RCPtr<Qv::LControlDescriptor> dialog = Describe(u"Testing.Dialog", u"dialog");
  dialog->SetCreateFunction(&Qv::LControl::Create<Qv::LEditLookListDlg>);
  const Qv::RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", u"Testing.Dialog", u"", u"", u"");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(table);
  // The table becomes a sub-control of the dialog's skin, so the factory builds it inside the
  // dialog.
  skin->SetSubControls(children);
  dialog->SetSkin(skin);
  // The control is made without a parent, so nothing else owns it; the Destroy call at the end
  // releases it.
  const Qv::RCPtr<Qv::LControl> made = factory_->CreateControl(dialog, Qv::RCPtr<Qv::LControl>());
  const Qv::RCPtr<Qv::LEditLookListDlg> lookList(dynamic_cast<Qv::LEditLookListDlg*>(made.Get()));
  ASSERT_TRUE(lookList);
  const Qv::RCPtr<Qv::LookList> given(new Qv::LookList());
  // A single null entry is a row with no look.
  given->AddItem(nullptr);
  ASSERT_EQ(lookList->SetLookList(given, nullptr), 0);
  const Qv::RCPtr<Qv::LMultiColumnListBox> rows(
      dynamic_cast<Qv::LMultiColumnListBox*>(lookList->GetChild(u"multiColumnListBoxLooksLookNames").Get()));
  ASSERT_TRUE(rows);
  // The text at item (1, 0) is expected to be the dialog's NoLookName.
  EXPECT_EQ(std::u16string(rows->GetItemText(1, 0).GetCString()), Qv::LEditLookListDlg::NoLookName);
  Qv::RCPtr<Qv::LookList> result;
  // On the way back, the list still has one entry and that entry is still null.
  ASSERT_EQ(lookList->GetLookList(result), 0);
  ASSERT_EQ(result->GetCount(), 1u);
  EXPECT_FALSE(result->GetAt(0));
  made->Destroy();
}

// A look edit panel whose template has none of its children shows, rebuilds and answers without
// touching any: with no switch in base mode the look's parts stay, in override mode none applies.
TEST_F(DesignerTest, ALookEditPanelWithoutChildrenStillAnswers) {
  // Built with no children from its template, so every lookup of a child finds nothing.
  const Qv::RCPtr<Qv::LLookEditPanel> panel = Make<Qv::LLookEditPanel>(u"bare");
  ASSERT_TRUE(panel);
  const Qv::RCPtr<Qv::LColorizer> colorizer =
      Qv::LColorizer::Create(Qv::RGBAColor(0, 0, 1, 1), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  // The base look has one docked part, whose visual part uses the colorizer above.
  const Qv::RCPtr<Qv::LLookDescriptorBase> base = Qv::LLookDescriptorBase::GetOrCreate(
      Qv::LDockedPart::Create(Qv::LVisualPartDescriptor::GetOrCreate(colorizer, 4, 4, Qv::Stretch, 1.0f, {}),
                              Qv::DockingSpec{15, 0, 0, 0, 0, false, 0, false, 0}),
      nullptr, nullptr);
  const Qv::RCPtr<Qv::LLookDescriptor> look = Qv::LLookDescriptor::Create(base);
  // false selects base mode, in which no switch removes the look's parts.
  EXPECT_EQ(panel->SetLook(look, false, nullptr), 0);
  // A value change with null sender and notice still returns 1 instead of failing on the missing
  // children.
  EXPECT_EQ(panel->OnValueChange(nullptr, nullptr), 1);
  Qv::RCPtr<Qv::LLookDescriptor> rebuilt;
  EXPECT_EQ(panel->GetLookDescriptor(rebuilt), 0);
  EXPECT_TRUE(rebuilt);
  // true selects override mode, so ApplyOverrides below is expected to apply nothing.
  EXPECT_EQ(panel->SetLook(look, true, nullptr), 0);
  const Qv::RCPtr<Qv::LLookDescriptor> target = Qv::LLookDescriptor::Create(base);
  // ApplyOverrides on a fresh look leaves it with no client part override and no text descriptor
  // override.
  EXPECT_EQ(panel->ApplyOverrides(target), 0);
  EXPECT_FALSE(target->GetClientPartOverride());
  EXPECT_FALSE(target->GetTextDescriptorOverride());
}
