// The non-client list edit panel from its template in the designer skin: the list it shows, the
// registered lists its edits give (other users keep theirs), and when it tells of a change.
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"

#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace Qv {
namespace {

using Parts = LNonClientList::Parts;

// Opens the panel from its template, finds the name box, part choice, override switch and add and
// remove buttons, and builds three docked parts with widths 10, 20 and 30 docked left, top and
// right.
class NonClientListEditPanelTest : public Testing::EditPanelFixture {
 protected:
  void SetUp() override {
    EditPanelFixture::SetUp();
    panel_ = OpenPanel<LNonClientListEditPanel>(u"templateNonClientListPanel");
    ASSERT_TRUE(panel_);
    const RCPtr<LControl> root(panel_);
    nameBox_ = Find<LComboBox>(root, {u"panelNameCollapseButton", u"comboTextBoxName"});
    partChoice_ = Find<LComboBox>(root, {u"panelDockedPartSelection", u"comboBoxShowDockedPart"});
    override_ = Find<LButton>(root, {u"panelHeader", u"buttonOverrideNonClientList"});
    add_ = Find<LButton>(root, {u"panelDockedPartSelection", u"buttonAddDockedPart"});
    remove_ = Find<LButton>(root, {u"panelDockedPartSelection", u"buttonRemoveDockedPart"});
    ASSERT_TRUE(nameBox_ && partChoice_ && override_ && add_ && remove_);
    // The distinct widths and sides make p_, q_ and r_ three different parts, so list contents
    // built from them never compare equal by accident.
    p_ = Docked(10, DockingSpec::Left);
    q_ = Docked(20, DockingSpec::Top);
    r_ = Docked(30, DockingSpec::Right);
  }
  void TearDown() override {
    panel_ = nullptr;
    nameBox_ = partChoice_ = nullptr;
    override_ = add_ = remove_ = nullptr;
    p_ = q_ = r_ = nullptr;
    EditPanelFixture::TearDown();
  }

  // A docked part of a solid part of that width on one side.
  static RCPtr<LDockedPart> Docked(LONG width, LONG side, LONG offset = 0) {
    const RCPtr<LColorizer> colorizer =
        LColorizer::Create(RGBAColor(RGBAColor(0.5f, 0.5f, 0.5f, 1.0f).Pack()), LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
    DockingSpec docking;
    docking.sides = side;
    docking.left = offset;
    return LDockedPart::Create(LVisualPartDescriptor::GetOrCreate(colorizer, width, 8, 0, 1.0f, {}), docking);
  }
  // Parts are appended in the order given; because GetOrCreate and GetOrCreateNamed give the
  // registered list, building the same content again gives the same object, so tests can compare
  // panel results by pointer.
  static RCPtr<LNonClientList> List(std::initializer_list<RCPtr<LDockedPart>> parts, const char16_t* name = nullptr) {
    Parts array;
    for (const RCPtr<LDockedPart>& part : parts) array.InsertItem(array.GetCount(), part);
    return name ? LNonClientList::GetOrCreateNamed(name, array) : LNonClientList::GetOrCreate(array);
  }
  RCPtr<LNonClientList> Current() const {
    RCPtr<LNonClientList> list;
    // A failed call is only recorded, and the list returned may be null.
    EXPECT_EQ(panel_->GetNonClientList(list), 0);
    return list;
  }
  // The field is looked up by name under the docking panel on every call, so tests need no field
  // per docking control.
  RCPtr<LNumericUpDown> Docking(const WCHAR* name) const {
    return Find<LNumericUpDown>(RCPtr<LControl>(panel_), {u"panelEditNonClientList", u"panelDocking", name});
  }
  RCPtr<LButton> Switch(const WCHAR* name) const {
    return Find<LButton>(RCPtr<LControl>(panel_), {u"panelEditNonClientList", u"panelDocking", name});
  }

  RCPtr<LNonClientListEditPanel> panel_;
  RCPtr<LComboBox> nameBox_;
  RCPtr<LComboBox> partChoice_;
  RCPtr<LButton> override_;
  RCPtr<LButton> add_;
  RCPtr<LButton> remove_;
  RCPtr<LDockedPart> p_;
  RCPtr<LDockedPart> q_;
  RCPtr<LDockedPart> r_;
};

TEST_F(NonClientListEditPanelTest, AnUnnamedListShowsItsNameAsTextNotAsAnItem) {
  // A list made without a name gets a name that starts with "*", which the first assertion checks.
  const RCPtr<LNonClientList> unnamed = List({p_, q_});
  ASSERT_TRUE(unnamed->GetName().StartsWith(u"*"));
  ASSERT_EQ(panel_->SetNonClientList(unnamed, false, true), 0);
  // Selection -1 means the name is shown as text only and is not an item of the box.
  EXPECT_EQ(nameBox_->GetSelectedIndex(), -1);
  EXPECT_EQ(nameBox_->GetText(), unnamed->GetName());
  EXPECT_EQ(nameBox_->GetListBox()->FindItemByText(unnamed->GetName(), true), -1);
  EXPECT_EQ(Current().Get(), unnamed.Get());

  const RCPtr<LNonClientList> named = List({p_}, u"EditTest.Frame");
  ASSERT_EQ(panel_->SetNonClientList(named, false, true), 0);
  // Index 0 is taken by the no-list item, so a named list must be selected above it.
  ASSERT_GT(nameBox_->GetSelectedIndex(), 0);
  EXPECT_EQ(nameBox_->GetText(), u"EditTest.Frame");
}

TEST_F(NonClientListEditPanelTest, RemoveIsEnabledFromTwoPartsOnAndTheCountLabelFollows) {
  const RCPtr<LLabel> count =
      Find<LLabel>(RCPtr<LControl>(panel_), {u"panelDockedPartSelection", u"labelNumberDockedParts"});
  ASSERT_TRUE(count);
  // One list each with one, two and three parts: remove is expected to be enabled only from two
  // parts on, and the label counts the parts.
  const struct {
    RCPtr<LNonClientList> list;
    bool removable;
    const char16_t* label;
  } cases[] = {
      {List({p_}), false, u"Docked Parts: 1"},
      {List({p_, q_}), true, u"Docked Parts: 2"},
      {List({p_, q_, r_}), true, u"Docked Parts: 3"},
  };
  for (const auto& each : cases) {
    // Labels any failure with the case's expected text.
    SCOPED_TRACE(Platform::ToUtf8(each.label));
    ASSERT_EQ(panel_->SetNonClientList(each.list, false, true), 0);
    EXPECT_EQ(remove_->IsEnabled(), each.removable);
    EXPECT_EQ(count->GetText(), each.label);
    EXPECT_EQ(partChoice_->GetListBox()->GetItemCount(), each.list->GetDockedParts().GetCount());
    // After SetNonClientList the first docked part is selected.
    EXPECT_EQ(partChoice_->GetSelectedIndex(), 0);
  }
}

// The registered list of the new content each time, and the host is told at once.
TEST_F(NonClientListEditPanelTest, AddingAndRemovingGiveTheRegisteredListOfTheNewContentAndPost) {
  ASSERT_EQ(panel_->SetNonClientList(List({p_, q_}), false, true), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  Click(RCPtr<LControl>(add_));
  // Adding to p_, q_ is expected to give the registered list p_, q_, q_, compared by pointer, and
  // to tell the host once.
  EXPECT_EQ(Current().Get(), List({p_, q_, q_}).Get());
  EXPECT_EQ(changes->count, 1);

  ASSERT_EQ(panel_->SetNonClientList(List({p_, q_, r_}), false, true), 0);
  // Index 1 is q_, as the next line asserts, so removing it should leave p_, r_.
  partChoice_->SetSelectedIndex(1);
  ASSERT_EQ(List({p_, q_, r_})->GetDockedParts().GetAt(1).Get(), q_.Get());
  Click(RCPtr<LControl>(remove_));
  EXPECT_EQ(Current().Get(), List({p_, r_}).Get());
  EXPECT_EQ(changes->count, 2);
}

TEST_F(NonClientListEditPanelTest, AddingToNoListGivesTheDefaultPartDockedLeftAndRemovingWithoutChoiceDoesNothing) {
  // With no list, RemoveDockedPart returns 1 and still gives no list, while AddDockedPart returns
  // 0 and makes a one-part list.
  ASSERT_EQ(panel_->SetNonClientList(nullptr, false, true), 0);
  EXPECT_EQ(panel_->RemoveDockedPart(), 1);
  EXPECT_FALSE(Current());
  EXPECT_EQ(panel_->AddDockedPart(), 0);
  const RCPtr<LNonClientList> list = Current();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetDockedParts().GetCount(), 1u);
  const ConstRCPtr<LDockedPart>& part = list->GetDockedParts().GetAt(0);
  EXPECT_EQ(part->GetVisualPart().Get(), LPartEditPanel::GetDefaultPart().Get());
  EXPECT_EQ(part->GetDocking().sides, DockingSpec::Left);
}

// Other looks keep the list they use; the edited look gets the registered list of the new content,
// a new unnamed one.
TEST_F(NonClientListEditPanelTest, AnOffsetEditedInASharedListLeavesTheOtherUsersList) {
  const RCPtr<LNonClientList> shared = List({p_, q_}, u"EditTest.Shared");
  // A second reference to the same registered list stands for another look that uses it.
  const RCPtr<LNonClientList> otherLook = shared;
  ASSERT_EQ(panel_->SetNonClientList(shared, false, true), 0);
  ASSERT_EQ(partChoice_->GetSelectedIndex(), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  // Part 0, p_, is selected, so the left offset 7 goes into a copy of p_.
  Docking(u"numericUpDownDockingLeft")->SetRangeValue(7);
  const RCPtr<LNonClientList> edited = Current();
  ASSERT_TRUE(edited);
  EXPECT_NE(edited.Get(), shared.Get());
  EXPECT_TRUE(edited->GetName().StartsWith(u"*"));
  EXPECT_EQ(changes->count, 1);
  EXPECT_EQ(otherLook->GetDockedParts().GetAt(0).Get(), p_.Get()) << "the shared list is unchanged";
  // The edited list must be the registered list of that content, the same object as building it
  // again.
  EXPECT_EQ(edited.Get(), List({Docked(10, DockingSpec::Left, 7), q_}).Get()) << "equal content, one object";
}

TEST_F(NonClientListEditPanelTest, ADockingValueIsRoundedHalfAwayFromZero) {
  ASSERT_EQ(panel_->SetNonClientList(List({p_}), false, true), 0);
  const struct {
    const char16_t* typed;
    LONG stored;
  } cases[] = {{u"-2.5", -3}, {u"2.5", 3}, {u"-2.4", -2}, {u"-20000", -9999}};
  for (const auto& each : cases) {
    SCOPED_TRACE(Platform::ToUtf8(each.typed));
    // The list is shown again for each case so every typed value starts from p_ with a left offset
    // of 0.
    ASSERT_EQ(panel_->SetNonClientList(List({p_}), false, true), 0);
    Docking(u"numericUpDownDockingLeft")->SetText(each.typed);
    const RCPtr<LNonClientList> list = Current();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetDockedParts().GetAt(0)->GetDocking().left, each.stored);
  }
}

TEST_F(NonClientListEditPanelTest, AWidthNotEnabledShowsThePartsOwnWidth) {
  // The part asks for width 3, but with the width switch off the field shows the visual part's own
  // width, 10 from p_, and stays hidden.
  DockingSpec docking;
  docking.sides = DockingSpec::Top;
  docking.width = 3;
  const RCPtr<LDockedPart> part = LDockedPart::Create(p_->GetVisualPart(), docking);
  ASSERT_EQ(panel_->SetNonClientList(List({part}), false, true), 0);
  EXPECT_FALSE(Switch(u"buttonEnabledWidth")->IsOn());
  EXPECT_EQ(ValueOf(Docking(u"numericUpDownDockingWidth")), 10.0);
  EXPECT_FALSE(Docking(u"numericUpDownDockingWidth")->IsVisible());
  EXPECT_TRUE(Switch(u"buttonEnabledTop")->IsOn());
  EXPECT_TRUE(Docking(u"numericUpDownDockingTop")->IsVisible());
}

TEST_F(NonClientListEditPanelTest, InBaseModeTheOverrideSwitchIsOnAndOutOfSight) {
  // In base mode the override switch is on and laid out at zero width after Idle(); in override
  // mode with no override shown it is off, visible and gives no list.
  ASSERT_EQ(panel_->SetNonClientList(List({p_}), false, false), 0);
  Idle();
  EXPECT_TRUE(override_->IsOn());
  EXPECT_EQ(override_->GetSize().x, 0.0);
  EXPECT_EQ(Current().Get(), List({p_}).Get());
  ASSERT_EQ(panel_->SetNonClientList(List({p_}), true, false), 0);
  Idle();
  EXPECT_FALSE(override_->IsOn());
  EXPECT_GT(override_->GetSize().x, 0.0);
  EXPECT_FALSE(Current()) << "not overridden";
}

TEST_F(NonClientListEditPanelTest, TheOverrideSwitchOffGivesNoList) {
  const RCPtr<LNonClientList> list = List({p_, q_});
  ASSERT_EQ(panel_->SetNonClientList(list, true, true), 0);
  EXPECT_EQ(Current().Get(), list.Get());
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  // Switching the override off gives no list and posts once; switching it on again restores the
  // same list object.
  override_->SetOn(false);
  EXPECT_FALSE(Current());
  EXPECT_EQ(changes->count, 1);
  override_->SetOn(true);
  EXPECT_EQ(Current().Get(), list.Get());
}

TEST_F(NonClientListEditPanelTest, TheNoListItemGivesTheMarkerInOverrideModeAndNothingInBaseMode) {
  const struct {
    bool overrideMode;
    bool marker;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.overrideMode);
    // A named list is shown first so that choosing index 0 is a real change that must post.
    ASSERT_EQ(panel_->SetNonClientList(List({p_}, u"EditTest.Choice"), each.overrideMode, true), 0);
    const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
    nameBox_->SetSelectedIndex(0);
    // Index 0 of the name box is the no-list item, shown with this text.
    EXPECT_EQ(nameBox_->GetText(), u"<No NonClientList defined>");
    EXPECT_EQ(changes->count, 1);
    const RCPtr<LNonClientList> current = Current();
    // Override mode gives the shared GetNoList() marker; base mode gives no list at all.
    if (each.marker) {
      EXPECT_EQ(current.Get(), LNonClientList::GetNoList().Get());
    } else {
      EXPECT_FALSE(current);
    }
  }
}

// Names of lists nobody named are never taken from the box: only the unnamed list shown keeps its
// name there.
TEST_F(NonClientListEditPanelTest, ATypedNameOfAnUnnamedListIsNotTaken) {
  // unnamed is registered but never shown; typing its name must neither select anything nor post,
  // and turning the override off and on must not pick it up.
  const RCPtr<LNonClientList> unnamed = List({q_, r_});
  const RCPtr<LNonClientList> shown = List({p_});
  ASSERT_EQ(panel_->SetNonClientList(shown, true, true), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  nameBox_->SetText(unnamed->GetName());
  EXPECT_EQ(nameBox_->GetSelectedIndex(), -1);
  EXPECT_EQ(changes->count, 0);
  override_->SetOn(false);
  override_->SetOn(true);
  EXPECT_NE(Current().Get(), unnamed.Get());

  // Once the unnamed list itself is shown, it survives turning the override off and on.
  ASSERT_EQ(panel_->SetNonClientList(unnamed, true, true), 0);
  override_->SetOn(false);
  override_->SetOn(true);
  EXPECT_EQ(Current().Get(), unnamed.Get()) << "the unnamed list shown stays";
}

TEST_F(NonClientListEditPanelTest, ChoosingANamedListShowsItAndPosts) {
  const RCPtr<LNonClientList> named = List({q_, r_}, u"EditTest.Chosen");
  ASSERT_EQ(panel_->SetNonClientList(nullptr, false, true), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  // The item is found by its exact text, so the chosen list is the named one built above.
  nameBox_->SetSelectedIndex(nameBox_->GetListBox()->FindItemByText(u"EditTest.Chosen", true));
  EXPECT_EQ(Current().Get(), named.Get());
  EXPECT_EQ(changes->count, 1);
  // The part choice is refilled with the two parts of the chosen list.
  EXPECT_EQ(partChoice_->GetListBox()->GetItemCount(), 2u);
}

TEST_F(NonClientListEditPanelTest, RenamingThroughTheNameBoxMenuNamesTheListForEveryUser) {
  const RCPtr<LNonClientList> list = List({p_, r_}, u"EditTest.ListBefore");
  ASSERT_EQ(panel_->SetNonClientList(list, false, true), 0);
  // A new name starting with "*" is refused and the list keeps its name.
  AnswerRename(u"*Nobody", true);
  ChooseRename(RCPtr<LControl>(panel_), RCPtr<LControl>(nameBox_));
  EXPECT_EQ(list->GetName(), u"EditTest.ListBefore");
  AnswerRename(u"EditTest.ListAfter", true);
  ChooseRename(RCPtr<LControl>(panel_), RCPtr<LControl>(nameBox_));
  EXPECT_FALSE(app_->steps.HasSteps());
  EXPECT_EQ(list->GetName(), u"EditTest.ListAfter");
  // The rename changes the registered list itself, so every look that uses it sees the new name
  // and the box selects it as an item.
  EXPECT_EQ(nameBox_->GetText(), u"EditTest.ListAfter");
  EXPECT_GT(nameBox_->GetSelectedIndex(), 0);
  EXPECT_EQ(Current().Get(), list.Get()) << "the same registered list, renamed";
}

}  // namespace
}  // namespace Qv
