// The combo box: items, selection, text matching, opening and sizing, keys, looks and its text box.
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltCombos.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace QvComboBoxTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::ComboRecipe;
using Qv::Testing::ItemEntries;
using Qv::Testing::Recorder;

class ComboBoxTest : public ::testing::Test {
 protected:
  // A combo box of the recipe holding the texts (none: what its string table gives), with a
  // recorder of what it sends.
  Qv::RCPtr<Qv::LComboBox> Make(std::initializer_list<const char16_t*> texts, const ComboRecipe& recipe = {}) {
    // Make can be called more than once in a test; the earlier combo is destroyed before the next
    // is made.
    if (combo_) combo_->Destroy();
    combo_ = Qv::Testing::MakeCombo(windows_, recipe);
    // MakeCombo can give null; the caller's ASSERT_TRUE(Make(...)) catches it before the recorder
    // is set up.
    if (!combo_) return combo_;
    // With no texts given, the items are whatever the recipe's string table supplies.
    if (texts.size() > 0) {
      Qv::StringArrayT<WCHAR, char> strings;
      for (const char16_t* text : texts) strings.AddItem(text);
      combo_->SetItemTexts(strings);
    }
    // A fresh recorder for each combo, so notification counts start at zero after every Make.
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    for (const WCHAR* name : {Qv::NID_SELECTION_CHANGE, Qv::NID_DROPDOWN_OPENING, Qv::NID_TEXTBOX_VALIDATING,
                              Qv::NID_TEXTBOX_VALIDATED, Qv::NID_TEXTBOX_TEXT_CHANGE}) {
      recorder_->RegisterForNotification(combo_, name);
    }
    return combo_;
  }
  Qv::Testing::ControlWindow& Window() { return *windows_.window; }
  // The shown text as a u16string, so that it compares directly with u"" literals.
  std::u16string Text() const { return combo_->GetText().GetCString(); }
  std::u16string TextOf(const Qv::RCPtr<Qv::LControl>& control) const { return control->GetText().GetCString(); }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LComboBox> combo_;
  Qv::RCPtr<Recorder> recorder_;
};

TEST_F(ComboBoxTest, TheInitialIndexSelectsSilentlyOnlyAnItemOfTheOwnStringTable) {
  struct Case {
    const char* rule;
    Qv::Testing::TextPairs strings;
    Qv::Testing::TextPairs listStrings;
    std::u16string initial;
    LONG selected;
    std::u16string text;
  };
  // INITIAL_SELECTED_INDEX is parsed like a C integer. Leading blanks and a sign are read and
  // reading stops at the first non-digit, so "  +1x" gives 1 and "b". With no digits the value is
  // 0. The huge value saturates, and it and -1 fall outside the three items, giving -1. The index
  // only counts the combo's own string table, never the list's.
  const Case cases[] = {
      {"index 2 of three items", ItemEntries({u"a", u"b", u"c"}), {}, u"2", 2, u"c"},
      {"without parameter: the first", ItemEntries({u"a", u"b", u"c"}), {}, u"", 0, u"a"},
      {"an empty list", {{u"OTHER", u"x"}}, {}, u"0", -1, u""},
      {"no string table, whatever the list holds", {}, ItemEntries({u"a", u"b"}), u"1", -1, u""},
      {"past the items", ItemEntries({u"a", u"b", u"c"}), {}, u"3", -1, u""},
      {"negative", ItemEntries({u"a", u"b", u"c"}), {}, u"-1", -1, u""},
      {"saturating beyond the integers", ItemEntries({u"a", u"b", u"c"}), {}, u"99999999999999999999", -1, u""},
      {"leading blanks and a sign, trailing rubbish", ItemEntries({u"a", u"b", u"c"}), {}, u"  +1x", 1, u"b"},
      {"no digits read as 0", ItemEntries({u"a", u"b", u"c"}), {}, u"two", 0, u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ComboRecipe recipe;
    recipe.strings = c.strings;
    recipe.list.strings = c.listStrings;
    // An empty initial text leaves the parameter out, and the first item is selected.
    if (!c.initial.empty()) recipe.params = {{u"INITIAL_SELECTED_INDEX", c.initial}};
    ASSERT_TRUE(Make({}, recipe));
    EXPECT_EQ(combo_->GetSelectedIndex(), c.selected);
    EXPECT_EQ(Text(), c.text);
    // The list's selection agrees with the combo's: one item, or none when the index is -1.
    EXPECT_EQ(combo_->GetListBox()->GetSelectedCount(), c.selected >= 0 ? 1 : 0);
    if (c.selected < 0) continue;
    // Selected already: choosing it again sends nothing.
    combo_->SetSelectedIndex(c.selected);
    EXPECT_TRUE(recorder_->names.empty());
  }
}

TEST_F(ComboBoxTest, SelectingTheSelectedIndexAgainSendsNothingAndMinusOneKeepsTheText) {
  Make({u"a", u"b", u"c"});
  // SetSelectedIndex answers the index it ends up with; choosing 1 twice sends a single
  // NID_SELECTION_CHANGE.
  EXPECT_EQ(combo_->SetSelectedIndex(1), 1);
  EXPECT_EQ(Text(), u"b");
  EXPECT_EQ(combo_->SetSelectedIndex(1), 1);
  EXPECT_THAT(recorder_->names, ElementsAre("NID_SELECTION_CHANGE"));
  // Clearing with -1 empties the list's selection but leaves "b" shown; an index past the items
  // answers -1.
  EXPECT_EQ(combo_->SetSelectedIndex(-1), -1);
  EXPECT_EQ(combo_->GetListBox()->GetSelectedCount(), 0);
  EXPECT_EQ(Text(), u"b");
  EXPECT_EQ(recorder_->names.size(), 1u) << "clearing sends nothing";
  EXPECT_EQ(combo_->SetSelectedIndex(7), -1) << "past the items";
}

TEST_F(ComboBoxTest, InsertingBeforeTheSelectionKeepsItsItem) {
  Make({u"a", u"b", u"c"});
  combo_->SetSelectedIndex(1);
  recorder_->names.clear();
  // Inserting at 0 shifts the selected "b" from index 1 to 2 and keeps it selected. Inserting at 3
  // is after the selection and leaves it alone. A null item answers E_INVALIDARG, and none of this
  // sends a notification.
  EXPECT_EQ(combo_->InsertItem(0, Qv::MakeTextItem(u"z")), 0);
  EXPECT_EQ(combo_->GetSelectedIndex(), 2);
  EXPECT_TRUE(combo_->GetListBox()->IsItemSelected(2));
  EXPECT_EQ(Text(), u"b");
  EXPECT_EQ(combo_->InsertItem(3, Qv::MakeTextItem(u"y")), 3);
  EXPECT_EQ(combo_->GetSelectedIndex(), 2) << "after the selection: unchanged";
  EXPECT_EQ(combo_->InsertItem(0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(recorder_->names.empty());
}

TEST_F(ComboBoxTest, AnInsertedItemOfTheShownTextIsSelectedWhenNothingIs) {
  Make({u"a"});
  // "new" is shown with nothing selected; adding an item of that text at index 1 selects it.
  combo_->SetText(u"new");
  ASSERT_EQ(combo_->GetSelectedIndex(), -1);
  EXPECT_EQ(combo_->AddTextItem(u"new"), 1);
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
}

TEST_F(ComboBoxTest, SetItemTextChangesTheShownTextOnlyOnTheSelection) {
  Make({u"a", u"b", u"c"});
  combo_->SetSelectedIndex(1);
  // SetItemText answers 0. It changes the shown text only when it edits the selected item (1), and
  // answers E_INVALIDARG for index 3 past the three items.
  EXPECT_EQ(combo_->SetItemText(0, u"x"), 0);
  EXPECT_EQ(Text(), u"b");
  EXPECT_EQ(combo_->SetItemText(1, u"y"), 0);
  EXPECT_EQ(Text(), u"y");
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
  EXPECT_EQ(combo_->SetItemText(3, u"w"), E_INVALIDARG);
}

TEST_F(ComboBoxTest, SetItemCountBelowTheSelectionClearsIt) {
  Make({u"a", u"b", u"c"});
  combo_->SetSelectedIndex(2);
  // Setting the count to 3 keeps selection 2; cutting it to 2 drops that item and clears the
  // selection to -1.
  combo_->SetItemCount(3);
  EXPECT_EQ(combo_->GetSelectedIndex(), 2);
  combo_->SetItemCount(2);
  EXPECT_EQ(combo_->GetSelectedIndex(), -1);
  EXPECT_EQ(combo_->GetListBox()->GetItemCount(), 2u);
}

TEST_F(ComboBoxTest, TheListOpensToItsContentOrToTheRoomWithThatMaximum) {
  // At 50 + 125 in a window of 300, less the margin of 5: 120 below, 45 above.
  struct Case {
    int items;
    double height;
    double maximum;
  };
  // Ten rows of 20 make 200, more than the 120 of room below, so the list opens 120 high and reads
  // back a maximum of 120. Three rows make 60, which fits, and the maximum reads back 0.
  for (const Case c : {Case{10, 120, 120}, Case{3, 60, 0}}) {
    SCOPED_TRACE(c.items);
    ComboRecipe recipe;
    recipe.y = 50;
    recipe.height = 125;
    Make({}, recipe);
    Qv::StringArrayT<WCHAR, char> strings;
    for (int index = 0; index < c.items; ++index) strings.AddItem(u"item");
    combo_->SetItemTexts(strings);
    ASSERT_EQ(combo_->ShowDropDown(true), 0);
    const Qv::RCPtr<Qv::LListBox> list = combo_->GetListBox();
    EXPECT_TRUE(combo_->IsShowingDropDown());
    EXPECT_EQ(list->GetSize().y, c.height);
    // The list's y is read relative to the combo, so 125 is the box's height: the list starts
    // right at its bottom edge.
    EXPECT_EQ(list->GetPosition().y, 125) << "below the box";
    Qv::LayoutSizeLimit minimum;
    Qv::LayoutSizeLimit maximum;
    ASSERT_GE(list->GetSizeLimits(1, minimum, maximum), 0);
    EXPECT_EQ(maximum.AbsoluteOffset, c.maximum);
    // Opening moves the focus into the list and sends one NID_DROPDOWN_OPENING.
    EXPECT_TRUE(list->HasFocus());
    EXPECT_EQ(recorder_->Count("NID_DROPDOWN_OPENING"), 1);
  }
}

TEST_F(ComboBoxTest, OpeningSelectsTheEarlierOfTwoItemsOfTheShownText) {
  Make({u"a", u"b", u"c", u"b"});
  // Items a, b, c, b. Selecting index 3 and then clearing leaves "b" shown, and opening makes the
  // earlier match, index 1, the current and selected item.
  combo_->SetSelectedIndex(3);
  combo_->SetSelectedIndex(-1);
  ASSERT_EQ(Text(), u"b");
  combo_->ShowDropDown(true);
  EXPECT_EQ(combo_->GetListBox()->GetCurrentItem(), 1);
  EXPECT_EQ(combo_->GetListBox()->GetSelectedCount(), 1);
  combo_->ShowDropDown(false);
  combo_->SetSelectedIndex(-1);
  // With "none" shown, no item matches, and opening falls back to item 0.
  combo_->SetText(u"none");
  combo_->ShowDropDown(true);
  EXPECT_EQ(combo_->GetListBox()->GetCurrentItem(), 0) << "no item of the text: the first";
}

TEST_F(ComboBoxTest, SetTextSelectsTheLastItemOfThatText) {
  Make({u"a", u"B", u"b"});
  // Matching ignores case by default, so "b" matches B and b and the later one, index 2, is
  // selected.
  EXPECT_EQ(combo_->SetText(u"b"), 0);
  EXPECT_EQ(combo_->GetSelectedIndex(), 2);
  // Setting the text already shown answers nonzero.
  EXPECT_NE(combo_->SetText(u"b"), 0) << "the same text";
  combo_->SetCaseSensitive(true);
  // Once case-sensitive, "B" matches only index 1; "q" matches nothing and clears the selection
  // while still answering 0.
  EXPECT_EQ(combo_->SetText(u"B"), 0);
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
  EXPECT_EQ(combo_->SetText(u"q"), 0);
  EXPECT_EQ(combo_->GetSelectedIndex(), -1);
}

TEST_F(ComboBoxTest, ATypedTextSelectsItsItemIgnoringCaseOrIsAddedWhenAskedTo) {
  ComboRecipe recipe;
  recipe.withTextBox = true;
  Make({u"alpha", u"beta"}, recipe);
  ASSERT_TRUE(combo_->HasTextBox());
  const Qv::RCPtr<Qv::LTextBox> textBox(dynamic_cast<Qv::LTextBox*>(combo_->GetTextBox().Get()));
  ASSERT_TRUE(textBox);
  // The typed "BETA" is validated, matched to "beta" ignoring case, and replaced in both the combo
  // and its text box by the item's own text. Validation sends one VALIDATING, one VALIDATED and
  // one SELECTION_CHANGE, with at least one text change.
  textBox->SetText(u"BETA");
  textBox->Validate();
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
  EXPECT_EQ(Text(), u"beta");
  EXPECT_EQ(TextOf(textBox), u"beta");
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1);
  EXPECT_EQ(recorder_->Count("NID_TEXTBOX_VALIDATING"), 1);
  EXPECT_EQ(recorder_->Count("NID_TEXTBOX_VALIDATED"), 1);
  EXPECT_GE(recorder_->Count("NID_TEXTBOX_TEXT_CHANGE"), 1);

  // An unmatched "gamma" clears the selection and is not added while SetAddTypedText is off.
  textBox->SetText(u"gamma");
  textBox->Validate();
  EXPECT_EQ(combo_->GetSelectedIndex(), -1) << "no item, none added";
  EXPECT_EQ(combo_->GetListBox()->GetItemCount(), 2u);

  // With adding on, "delta" becomes the third item and is selected at index 2.
  combo_->SetAddTypedText(true);
  textBox->SetText(u"delta");
  textBox->Validate();
  EXPECT_EQ(combo_->GetListBox()->GetItemCount(), 3u);
  EXPECT_EQ(combo_->GetSelectedIndex(), 2);
  EXPECT_EQ(Text(), u"delta");
  combo_->SetText(u"");
  EXPECT_EQ(combo_->GetListBox()->GetItemCount(), 3u) << "an empty text is never added";
}

TEST_F(ComboBoxTest, SetTextBoxReadOnlyReachesTheTextBoxAndFailsWithoutOne) {
  Make({u"alpha"});
  // Without a text box, SetTextBoxReadOnly answers E_FAIL.
  EXPECT_EQ(combo_->SetTextBoxReadOnly(true), E_FAIL);
  ComboRecipe recipe;
  recipe.withTextBox = true;
  Make({u"alpha"}, recipe);
  const Qv::RCPtr<Qv::LTextBox> textBox(dynamic_cast<Qv::LTextBox*>(combo_->GetTextBox().Get()));
  ASSERT_TRUE(textBox);
  // The text box is made focusable so that it can take the focus and receive the typed keys.
  textBox->SetNotFocusable(false);
  ASSERT_GE(textBox->TakeFocus(true), 0);
  ASSERT_TRUE(textBox->HasFocus());
  EXPECT_EQ(combo_->SetTextBoxReadOnly(true), 0);
  EXPECT_TRUE(textBox->IsReadOnly());
  // While read-only, the typed "x" is refused; after SetTextBoxReadOnly(false) the same key is
  // taken.
  Window().Type(u"x");
  EXPECT_EQ(TextOf(textBox), u"") << "typing is refused";
  EXPECT_EQ(combo_->SetTextBoxReadOnly(false), 0);
  Window().Type(u"x");
  EXPECT_EQ(TextOf(textBox), u"x");
}

TEST_F(ComboBoxTest, AChoiceInTheOpenListCommitsOneSelectionChange) {
  Make({u"a", u"b", u"c"});
  // The box at (10, 10) 100 x 20; the list's rows of 20 below it from y 30.
  Window().Click({20, 15});
  ASSERT_TRUE(combo_->IsShowingDropDown());
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 0) << "opening commits nothing";
  // (20, 55) lies in the list's row 1 (y 50 to 70), so the click chooses "b" and closes the list.
  Window().Move({20, 55});
  Window().Click({20, 55});
  EXPECT_FALSE(combo_->IsShowingDropDown());
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
  EXPECT_EQ(Text(), u"b");
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1);
  // Opening and choosing row 1 again picks the item already selected and sends no further change.
  Window().Click({20, 15});
  Window().Move({20, 55});
  Window().Click({20, 55});
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1) << "the same choice again";
}

TEST_F(ComboBoxTest, APressDraggedIntoTheListAndReleasedThereChooses) {
  Make({u"a", u"b", u"c"});
  // A press on the box opens the list without a release.
  Window().Press({20, 15});
  ASSERT_TRUE(combo_->IsShowingDropDown());
  Window().Move({20, 40});
  // Dragging to y 75 (row 2, y 70 to 90) and releasing there chooses "c" and closes the list.
  Window().Move({20, 75});
  Window().Release({20, 75});
  EXPECT_EQ(combo_->GetSelectedIndex(), 2);
  EXPECT_FALSE(combo_->IsShowingDropDown());
}

TEST_F(ComboBoxTest, DownAndEnterOpenEscapeCloses) {
  Make({u"a", u"b"});
  // Both Down and Enter open the list, and Escape closes it with the focus back on the combo.
  combo_->TakeFocus(true);
  for (BYTE key : {BYTE(VK_DOWN), BYTE(VK_RETURN)}) {
    SCOPED_TRACE(key);
    Window().Key(key);
    EXPECT_TRUE(combo_->IsShowingDropDown());
    Window().Key(VK_ESCAPE);
    EXPECT_FALSE(combo_->IsShowingDropDown());
    EXPECT_TRUE(combo_->HasFocus());
  }
  // A letter key sent straight to OnKey is expected to answer 1.
  EXPECT_EQ(combo_->OnKey(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromVirtualKey('A', 0), 1))), 1);
}

// The open list holds the focus inside the combo box; the focus moving elsewhere closes it.
TEST_F(ComboBoxTest, TheFocusMovingElsewhereClosesTheOpenList) {
  Make({u"a", u"b"});
  // A focusable control away from the combo, at (200, 200), to take the focus from the open list.
  const Qv::RCPtr<Qv::LControl> other =
      Qv::Testing::AddDescribed(Window().top, u"other", Qv::Testing::At(200, 200, 20, 20), 0xFF303030);
  other->SetNotFocusable(false);
  Window().Click({20, 15});
  ASSERT_TRUE(combo_->IsShowingDropDown());
  ASSERT_TRUE(combo_->GetListBox()->HasFocus());
  other->TakeFocus(true);
  EXPECT_TRUE(other->HasFocus());
  EXPECT_FALSE(combo_->IsShowingDropDown());
  // The pointer is still at (20, 15) from the opening click, so the closed, unfocused combo shows
  // its hover look.
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedHoverLook) << "closed, unfocused, the pointer over it";
}

// The combo box is one tab stop: Tab (Shift+Tab) from its open list or its text box goes to the
// next (previous) stop, closing the list.
TEST_F(ComboBoxTest, TabFromTheOpenListOrTheTextBoxLeavesForTheNextOrPreviousStop) {
  // Adds a 20 x 20 focusable control at x along y 200; "previous" is added before the combo and
  // "next" after it.
  const auto stop = [&](const char16_t* name, double x) {
    const Qv::RCPtr<Qv::LControl> control =
        Qv::Testing::AddDescribed(Window().top, name, Qv::Testing::At(x, 200, 20, 20), 0xFF303030);
    control->SetNotFocusable(false);
    return control;
  };
  const Qv::RCPtr<Qv::LControl> previous = stop(u"previous", 200);
  ComboRecipe recipe;
  recipe.withTextBox = true;
  Make({u"a", u"b"}, recipe);
  // The text box is made focusable so that the text-box cases can move the focus into it.
  combo_->GetTextBox()->SetNotFocusable(false);
  const Qv::RCPtr<Qv::LControl> next = stop(u"next", 240);
  struct Case {
    bool fromTextBox;
    ULONG modifiers;
    Qv::RCPtr<Qv::LControl> lands;
  };
  // Tab lands on next and Shift+Tab on previous, whether it starts from the open list or from the
  // text box; each case also expects the list closed afterwards.
  for (const Case& each : {Case{false, 0, next}, Case{false, Qv::KeyModifierShift, previous}, Case{true, 0, next},
                           Case{true, Qv::KeyModifierShift, previous}}) {
    SCOPED_TRACE(std::string(each.fromTextBox ? "text box" : "list") + (each.modifiers != 0 ? ", Shift" : ""));
    if (each.fromTextBox) {
      ASSERT_GE(combo_->GetTextBox()->TakeFocus(true), 0);
      ASSERT_TRUE(combo_->GetTextBox()->HasFocus());
    } else {
      ASSERT_EQ(combo_->ShowDropDown(true), 0);
      ASSERT_TRUE(combo_->GetListBox()->HasFocus());
    }
    Window().Key(VK_TAB, each.modifiers);
    EXPECT_TRUE(each.lands->HasFocus());
    EXPECT_FALSE(combo_->IsShowingDropDown());
  }
}

TEST_F(ComboBoxTest, LooksFollowFocusHoverOpeningAndEnabling) {
  Make({u"a", u"b"});
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedLook);
  combo_->TakeFocus(true);
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedFocusedLook);
  // The pointer over the focused box gives the hover-focused closed look.
  Window().Move({20, 15});
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedHoverFocusedLook);
  const Qv::RCPtr<Qv::LControl> other = Qv::Testing::AddDescribed(Window().top, u"other", Qv::Testing::At(200, 200, 20, 20), 0xFF303030);
  other->SetNotFocusable(false);
  // With the focus elsewhere but the pointer still over the box, the closed hover look shows.
  other->TakeFocus(true);
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::ClosedHoverLook);
  // Opening moves the focus into the list, so the open look counts as focused even though "other"
  // had the focus; moving the pointer to (250, 280) drops the hover.
  combo_->ShowDropDown(true);
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::OpenHoverFocusedLook);
  Window().Move({250, 280});
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::OpenFocusedLook);
  combo_->ShowDropDown(false);
  combo_->SetEnabled(false);
  EXPECT_EQ(combo_->GetFirstVisibleLookIndex(), Qv::LComboBox::DisabledLook);
  // Look names by index: 4 and 6 have names, and an index beyond them gets "Undefined Look Index
  // 09:".
  EXPECT_EQ(std::u16string(combo_->GetLookIndexName(4).GetCString()), u"COMBO_OPEN_FOCUSED");
  EXPECT_EQ(std::u16string(combo_->GetLookIndexName(6).GetCString()), u"COMBO_DISABLED");
  EXPECT_EQ(std::u16string(combo_->GetLookIndexName(9).GetCString()), u"Undefined Look Index 09:");
}

TEST_F(ComboBoxTest, AsAnEditorItSelectsTheExactTextAndCommitsBySelection) {
  Make({u"low", u"high"});
  // As an editor, the combo commits through NID_SELECTION_CHANGE.
  EXPECT_EQ(Qv::LComboBox::String(combo_->GetEditCommitNotification()), Qv::LComboBox::String(Qv::NID_SELECTION_CHANGE));
  EXPECT_EQ(combo_->SetEditText(u"high"), 0);
  EXPECT_EQ(combo_->GetSelectedIndex(), 1);
  EXPECT_EQ(std::u16string(combo_->GetEditText().GetCString()), u"high");
  // Editor text must match exactly: "HIGH" selects nothing, and the edit text then reads back
  // empty.
  combo_->SetEditText(u"HIGH");
  EXPECT_EQ(combo_->GetSelectedIndex(), -1) << "an editor's text matches exactly";
  EXPECT_TRUE(combo_->GetEditText().IsEmpty());
}

// A list whose template row carries a combo box of those string-table items as its "editable"
// child.
Qv::RCPtr<Qv::LListBox> MakeListWithComboRows(Qv::Testing::ListWindow& windows,
                                               std::initializer_list<const char16_t*> items) {
  // A default list descriptor whose "templateItem" child gets a combo box named "editable" as its
  // only sub-control.
  const Qv::RCPtr<Qv::LControlDescriptor> listDescriptor = Qv::Testing::DescribeList({});
  ComboRecipe editorRecipe;
  editorRecipe.strings = ItemEntries(items);
  // An initial index of -1 keeps each row's combo unselected until the row shows an item.
  editorRecipe.params = {{u"INITIAL_SELECTED_INDEX", u"-1"}};
  const Qv::RCPtr<Qv::LControlDescriptor> editor = Qv::Testing::DescribeCombo(editorRecipe);
  editor->SetName(u"editable");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> rowChildren;
  rowChildren.AddItem(editor);
  const auto* children = listDescriptor->GetSkin()->GetSubControls().Get();
  // A descriptor without sub-controls has no template to equip, and the caller gets null.
  if (children == nullptr) return nullptr;
  for (ULONG index = 0; index < children->GetCount(); ++index) {
    // Only the child named "templateItem" gets the combo; other children are left as they are.
    if (children->GetAt(index)->GetName() == u"templateItem") children->GetAt(index)->GetSkin()->SetSubControls(rowChildren);
  }
  const Qv::RCPtr<Qv::LControl> made = windows.factory->CreateControl(listDescriptor, windows.window->top);
  return Qv::RCPtr<Qv::LListBox>(dynamic_cast<Qv::LListBox*>(made.Get()));
}

Qv::RCPtr<Qv::LComboBox> RowCombo(const Qv::LListBox& list, ULONG row) {
  // The row's editor control taken as a combo box; null when the editor is of another class.
  return Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(list.GetRow(row)->GetEditorControl().Get()));
}

// A choice in a row's combo box becomes the item's text.
TEST_F(ComboBoxTest, ARowsComboBoxEditorCommitsItsChoiceAsTheItem) {
  const Qv::RCPtr<Qv::LListBox> list = MakeListWithComboRows(windows_, {u"low", u"high"});
  ASSERT_TRUE(list);
  Qv::StringArrayT<WCHAR, char> texts;
  texts.AddItem(u"low");
  list->SetItemTexts(texts);
  ASSERT_GT(list->GetRowCount(), 0u);
  const Qv::RCPtr<Qv::LComboBox> rowCombo = RowCombo(*list, 0);
  ASSERT_TRUE(rowCombo);
  // Showing the item "low" selects index 0 in the row's combo, and the item keeps its text.
  EXPECT_EQ(rowCombo->GetSelectedIndex(), 0) << "the item's text selected, without committing";
  EXPECT_EQ(Qv::Testing::ItemTexts(*list)[0], u"low");
  // Choosing "high" in the row's combo writes it into item 0.
  rowCombo->SetSelectedIndex(1);
  EXPECT_EQ(Qv::Testing::ItemTexts(*list)[0], u"high");
}

// Each row's cell offers its own choices; a choice made keeps them, so the row offers them again
// when it shows the item later.
TEST_F(ComboBoxTest, AChoiceItemsChoicesReachTheRowsComboBoxAndSurviveAnEdit) {
  const Qv::RCPtr<Qv::LListBox> list = MakeListWithComboRows(windows_, {u"template"});
  ASSERT_TRUE(list);
  const auto choices = [](std::initializer_list<const char16_t*> texts) {
    Qv::StringArrayT<WCHAR, char> strings;
    for (const char16_t* text : texts) strings.AddItem(text);
    return Qv::MakeStringableArray(strings);
  };
  const Qv::RCPtr<Qv::LListBox::Items> items(new Qv::LListBox::Items());
  // Each LChoiceItem brings its own choices and current text: row 0 offers a and b with b current,
  // row 1 offers x, y and z with x current.
  items->AddItem(Qv::RCPtr<Qv::LTaggableObject>(new Qv::LChoiceItem(choices({u"a", u"b"}), u"b")));
  items->AddItem(Qv::RCPtr<Qv::LTaggableObject>(new Qv::LChoiceItem(choices({u"x", u"y", u"z"}), u"x")));
  list->SetItems(items);
  ASSERT_GE(list->GetRowCount(), 2u);
  struct Case {
    ULONG row;
    std::vector<std::u16string> offered;
    LONG selected;
  };
  for (const Case& c : {Case{0, {u"a", u"b"}, 1}, Case{1, {u"x", u"y", u"z"}, 0}}) {
    SCOPED_TRACE(c.row);
    const Qv::RCPtr<Qv::LComboBox> rowCombo = RowCombo(*list, c.row);
    ASSERT_TRUE(rowCombo);
    EXPECT_EQ(Qv::Testing::ItemTexts(*rowCombo->GetListBox()), c.offered);
    EXPECT_EQ(rowCombo->GetSelectedIndex(), c.selected);
  }
  // Choosing "z" (index 2) in row 1's combo makes the item's text "z" while item 0 keeps "b".
  RowCombo(*list, 1)->SetSelectedIndex(2);
  EXPECT_EQ(Qv::Testing::ItemTexts(*list), (std::vector<std::u16string>{u"b", u"z"}));
  // The edited item is still an LChoiceItem holding all three choices, so the row can offer them
  // again.
  const auto* edited = dynamic_cast<const Qv::LChoiceItem*>(list->GetItemRecord(1).item.Get());
  ASSERT_NE(edited, nullptr) << "the edited cell still offers a choice";
  EXPECT_EQ(edited->GetChoices()->GetCount(), 3u);
}

TEST_F(ComboBoxTest, AListBoxOfAnotherClassOrNoneGivesTheFailureAnswers) {
  // Two ways to lack a list box: no list child at all, or a child that is a plain control.
  for (ComboRecipe::ListKind kind : {ComboRecipe::NoListChild, ComboRecipe::PlainControlChild}) {
    SCOPED_TRACE(kind);
    ComboRecipe recipe;
    recipe.listKind = kind;
    recipe.strings = ItemEntries({u"a", u"b"});
    recipe.params = {{u"INITIAL_SELECTED_INDEX", u"1"}};
    ASSERT_TRUE(Make({}, recipe));
    EXPECT_FALSE(combo_->GetListBox());
    EXPECT_EQ(combo_->Initialize(), E_FAIL);
    EXPECT_EQ(combo_->BindChildren(), E_FAIL);
    EXPECT_EQ(combo_->ShowDropDown(true), E_FAIL);
    EXPECT_EQ(combo_->SetItemCount(3), E_FAIL);
    // Without a list, selecting answers -1, SetItemText answers E_INVALIDARG, and InsertItem,
    // ShowDropDown and SetItemCount answer E_FAIL.
    EXPECT_EQ(combo_->SetSelectedIndex(0), -1);
    EXPECT_EQ(combo_->SetItemText(0, u"x"), E_INVALIDARG);
    EXPECT_EQ(combo_->InsertItem(0, Qv::MakeTextItem(u"x")), E_FAIL);
    EXPECT_FALSE(combo_->GetItemAt(0));
    // SetText still answers 0 without a list.
    EXPECT_EQ(combo_->SetText(u"a"), 0);
    // Neither a click on the box nor the Down key opens anything without a list.
    Window().Click({20, 15});
    Window().Key(VK_DOWN);
    EXPECT_FALSE(combo_->IsShowingDropDown());
  }
}

}  // namespace
}  // namespace QvComboBoxTests
