// The list's rows: their fourteen looks, their records and their in-place editors.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

namespace QvListBoxItemTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::ListRecipe;
using Qv::Testing::Recorder;

class ListBoxItemTest : public ::testing::Test {
 protected:
  // Builds a fresh list from the recipe and fills it with the items "a", "b" and "c". Nothing is
  // scrolled or hidden, so item i sits on row i.
  Qv::RCPtr<Qv::LListBox> MakeList(ListRecipe recipe = {}) {
    // One list at a time: a second of the same name would have no place under the window's top.
    if (list_) list_->Destroy();
    list_ = windows_.Make(recipe);
    Qv::StringArrayT<WCHAR, char> strings;
    for (const char16_t* text : {u"a", u"b", u"c"}) strings.AddItem(text);
    list_->SetItemTexts(strings);
    return list_;
  }
  Qv::Testing::ControlWindow& Window() { return *windows_.window; }
  // Gives the pooled row control at this row index, not the item of that number. The two agree
  // here only because the top item is 0 and no item is hidden.
  Qv::RCPtr<Qv::LListBoxItem> Row(ULONG row) const { return list_->GetRow(row); }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LListBox> list_;
};

// The last argument marks item 0 as a separator. Whether its value is 0 or 0.5, the row shows the
// selected disabled look both as its look and as its first visible look, and it draws no text.
TEST_F(ListBoxItemTest, ASeparatorShowsTheSelectedDisabledLookAndNoText) {
  MakeList();
  for (double value : {0.0, 0.5}) {
    SCOPED_TRACE(value);
    list_->SetItemWithFlags(0, Qv::MakeTextItem(u"line"), value, false, true);
    EXPECT_EQ(Row(0)->GetLookIndex(), Qv::LListBoxItem::SelectedDisabledLook);
    EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), Qv::LListBoxItem::SelectedDisabledLook);
    EXPECT_TRUE(Row(0)->GetText().IsEmpty());
  }
}

// Disabling the whole list turns each row's look into the disabled form of its selection state.
// Row 0 stays unselected, and row 1 keeps the selection SelectRange gave it.
TEST_F(ListBoxItemTest, DisabledRowsShowTheDisabledLookOfTheirSelection) {
  MakeList();
  list_->SelectRange(1, -1, true);
  list_->SetEnabled(false);
  EXPECT_EQ(Row(0)->GetLookIndex(), Qv::LListBoxItem::UnselectedDisabledLook);
  EXPECT_EQ(Row(1)->GetLookIndex(), Qv::LListBoxItem::SelectedDisabledLook);
}

// Rows are 20 high, so y 5 lies on row 0 and y 70 on row 3. After the press the row keeps the
// pointer captured, so dragging off it shows the selected hover look instead of the plain one. The
// release then leaves the selected look.
TEST_F(ListBoxItemTest, APressedHoveredRowShowsPressedAndDraggedOffTheHoverLook) {
  MakeList();
  Window().Move({10, 5});
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 1) << "unselected hover";
  Window().Press({10, 5});
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 9) << "selected pressed";
  Window().Move({10, 70});
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 8) << "selected hover while captured";
  Window().Release({10, 70});
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 7) << "selected";
}

// An alternate item uses its own looks: 3 while unselected and 10 once selected, where an ordinary
// selected row shows 7.
TEST_F(ListBoxItemTest, AlternateItemsShowTheAlternateLooks) {
  MakeList();
  list_->SetItemAlternate(0, true);
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 3);
  list_->SelectRange(0, -1, true);
  EXPECT_EQ(Row(0)->GetFirstVisibleLookIndex(), 10);
}

// No decimal places are given for the range 0 to 10. The value 2.6 set on row 1's editor is
// therefore rounded and committed to item 1 as the text "3", with one edited notification.
TEST_F(ListBoxItemTest, ANumericEditorCommitsItsValueWithoutDecimals) {
  ListRecipe recipe;
  recipe.editor = ListRecipe::NumericEditor;
  recipe.params = {{u"LIST_ITEM_RANGE_MIN", u"0"}, {u"LIST_ITEM_RANGE_MAX", u"10"}};
  MakeList(recipe);
  const Qv::RCPtr<Recorder> recorder(new Recorder());
  recorder->RegisterForNotification(list_, Qv::NID_ITEM_EDITED);
  Qv::LControl& editor = *Row(1)->GetEditorControl();
  editor.SetRangeValue(2.6);
  EXPECT_EQ(recorder->Count("NID_ITEM_EDITED"), 1);
  EXPECT_EQ(list_->GetItemAt(1)->ToString(), u"3");
  // The committed item is held as a string wrapper, which AsStringWrapper finds through the
  // ref-counted base.
  EXPECT_TRUE(Qv::AsStringWrapper(Qv::ConstRCPtr<Qv::LRefCountedObject>(list_->GetItemAt(1).Get())));
}

// Setting the same record again with the refresh flag leaves the typed text in place. Only
// replacing item 0 with a new object reloads the editor, and neither step reports an edit.
TEST_F(ListBoxItemTest, OnlyAChangedObjectRefreshesTheEditorAndNeverCommits) {
  ListRecipe recipe;
  recipe.editor = ListRecipe::TextBoxEditor;
  MakeList(recipe);
  const Qv::RCPtr<Recorder> recorder(new Recorder());
  recorder->RegisterForNotification(Row(0), Qv::NID_ITEM_EDITED);
  Qv::LControl& editor = *Row(0)->GetEditorControl();
  EXPECT_EQ(editor.GetText(), u"a");
  editor.SetText(u"typed");
  Row(0)->SetRecord(Row(0)->GetRecord(), true);
  EXPECT_EQ(editor.GetText(), u"typed");
  list_->SetItemAt(0, Qv::MakeTextItem(u"new"));
  EXPECT_EQ(editor.GetText(), u"new");
  EXPECT_EQ(recorder->Count("NID_ITEM_EDITED"), 0);
}

// Range type "1" reaches the numeric editor as mode 1, while "2" and "0" both leave mode 0. In
// every case the minimum, maximum and two decimal places are still applied.
TEST_F(ListBoxItemTest, ListItemRangeKindsAboveOneAreIgnored) {
  const struct {
    const char16_t* kind;
    LONG mode;
  } cases[] = {{u"1", 1}, {u"2", 0}, {u"0", 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(Qv::LControl::String(each.kind).ToNarrow().GetCString());
    ListRecipe recipe;
    recipe.editor = ListRecipe::NumericEditor;
    recipe.params = {{u"LIST_ITEM_RANGE_MIN", u"1"},
                     {u"LIST_ITEM_RANGE_MAX", u"100"},
                     {u"LIST_ITEM_RANGE_TYPE", each.kind},
                     {u"LIST_ITEM_DECIMAL_PLACES", u"2"}};
    MakeList(recipe);
    // The reference cast throws std::bad_cast if the recipe produced an editor of another class,
    // which fails the test.
    const auto& editor = dynamic_cast<const Qv::LNumericUpDown&>(*Row(0)->GetEditorControl());
    EXPECT_EQ(editor.GetRangeMode(), each.mode);
    EXPECT_EQ(editor.GetMinimum(), 1.0);
    EXPECT_EQ(editor.GetMaximum(), 100.0);
    EXPECT_EQ(editor.GetDecimalPlaces(), 2);
  }
}

// Each key is tried on a fresh list. A click on row 0 shows its text box and focuses it, the key
// hides the editor and hands the focus to the row, and a second click opens the editor again.
TEST_F(ListBoxItemTest, EscapeAndReturnEndEditingOnTheRowAndAPressEditsAgain) {
  ListRecipe recipe;
  recipe.editor = ListRecipe::TextBoxEditor;
  // From the first press on, only the edited row's item may be reported as edited (its text box
  // commits on losing the focus): the other editable rows never see the focus.
  std::vector<int> edited;
  const Qv::RCPtr<Recorder> recorder(new Recorder());
  // Collects the item number that each edited notification carries, so the final loop can check
  // that every report names item 0.
  recorder->action = [&edited](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) {
    edited.push_back(note->GetParameterAs<Qv::LHolder<int>>()->GetValue());
  };
  for (BYTE key : {VK_ESCAPE, VK_RETURN}) {
    SCOPED_TRACE(key);
    MakeList(recipe);
    recorder->RegisterForNotification(list_, Qv::NID_ITEM_EDITED);
    const Qv::RCPtr<Qv::LListBoxItem> row = Row(0);
    const Qv::RCPtr<Qv::LControl> editor = row->GetEditorControl();
    EXPECT_FALSE(editor->IsVisible());
    Window().Click({10, 5});
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_TRUE(editor->HasFocus());
    // Cleared after the first click, so the check covers only the key and the second click.
    edited.clear();
    Window().Key(key);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_TRUE(row->HasFocus());
    Window().Click({10, 5});
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_TRUE(editor->HasFocus());
    for (int item : edited) EXPECT_EQ(item, 0);
  }
}

// Row 1 at y 25 has no editor. The click selects item 1 but leaves the focus on the list itself.
TEST_F(ListBoxItemTest, ARowWithoutEditorNeverTakesTheFocus) {
  MakeList();
  Window().Click({10, 25});
  EXPECT_FALSE(Row(1)->HasFocus());
  EXPECT_TRUE(list_->HasFocus());
  EXPECT_TRUE(list_->IsItemSelected(1));
}

// SetText on a row fails with E_FAIL, and the row keeps the text of its item. Look 9 is named
// LB_ITEM_SELECTED_PRESSED, the index the pressed-row test expects.
TEST_F(ListBoxItemTest, RowsRefuseTextsOfTheirOwn) {
  MakeList();
  EXPECT_EQ(Row(0)->SetText(u"other"), E_FAIL);
  EXPECT_EQ(Row(0)->GetText(), u"a");
  EXPECT_EQ(Row(0)->GetLookIndexName(9), u"LB_ITEM_SELECTED_PRESSED");
}

}  // namespace
}  // namespace QvListBoxItemTests
