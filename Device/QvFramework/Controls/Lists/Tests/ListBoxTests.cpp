// The list box's items, selection, keys, row presses, drop-down mode and sorting.
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

namespace QvListBoxTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::ListRecipe;
using Qv::Testing::Recorder;

class ListBoxTest : public ::testing::Test {
 protected:
  // A list of 100 x 100 with rows of 20 holding the texts.
  Qv::RCPtr<Qv::LListBox> MakeList(std::initializer_list<const char16_t*> texts, ListRecipe recipe = {}) {
    // One list at a time: a second of the same name would have no place under the window's top.
    if (list_) list_->Destroy();
    list_ = windows_.Make(recipe);
    Qv::StringArrayT<WCHAR, char> strings;
    for (const char16_t* text : texts) strings.AddItem(text);
    list_->SetItemTexts(strings);
    // A new recorder is made for each list and registered for the four notifications checked
    // below, so its names start empty after every MakeList.
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    for (const WCHAR* name : {Qv::NID_SELECTION_CHANGE, Qv::NID_ITEM_ACTIVATED, Qv::NID_ITEM_DOUBLE_CLICKED,
                              Qv::NID_ITEM_RIGHT_CLICK}) {
      recorder_->RegisterForNotification(list_, name);
    }
    return list_;
  }
  Qv::Testing::ControlWindow& Window() { return *windows_.window; }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LListBox> list_;
  Qv::RCPtr<Recorder> recorder_;
};

// A value of 0.5 or more selects an item, and 0.49 does not. Values set this way send no
// notification, while SelectRange does.
TEST_F(ListBoxTest, AnItemIsSelectedFromHalfAValue) {
  MakeList({u"a", u"b"});
  list_->SetItemValue(0, 0.5);
  list_->SetItemValue(1, 0.49);
  EXPECT_TRUE(list_->IsItemSelected(0));
  EXPECT_FALSE(list_->IsItemSelected(1));
  EXPECT_EQ(list_->GetSelectedCount(), 1);
  EXPECT_TRUE(recorder_->names.empty()) << "values change nothing that is sent";
}

// Up on item 0 and Down on item 2 stay where they are and send nothing. With no current item, Down
// makes item 0 current and selected with one selection change, and Return then activates it.
TEST_F(ListBoxTest, ArrowsStopAtTheEndsAndDownWithoutCurrentTakesTheFirst) {
  MakeList({u"a", u"b", u"c"});
  list_->SelectRange(0, -1, true);
  recorder_->names.clear();
  // Keys go to the focused control, so the list takes the focus before any key is sent.
  list_->TakeFocus(true);
  Window().Key(VK_UP);
  EXPECT_EQ(list_->GetCurrentItem(), 0);
  list_->SelectRange(2, -1, true);
  recorder_->names.clear();
  Window().Key(VK_DOWN);
  EXPECT_EQ(list_->GetCurrentItem(), 2);
  EXPECT_TRUE(recorder_->names.empty());
  list_->DeselectAll();
  recorder_->names.clear();
  Window().Key(VK_DOWN);
  EXPECT_EQ(list_->GetCurrentItem(), 0);
  EXPECT_TRUE(list_->IsItemSelected(0));
  EXPECT_THAT(recorder_->names, ElementsAre("NID_SELECTION_CHANGE"));
  Window().Key(VK_RETURN);
  EXPECT_EQ(recorder_->Count("NID_ITEM_ACTIVATED"), 1);
}

// Item 1 is already the only selection, so selecting it again in either form sends no second
// selection change.
TEST_F(ListBoxTest, SelectingTheOnlySelectedItemAgainSendsNothing) {
  MakeList({u"a", u"b"});
  list_->SelectRange(1, -1, true);
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1);
  list_->SelectRange(1, 1, true);
  list_->SelectRange(1, -1, false);
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1);
}

// SelectRange(2, 4) sets anchor 2 and current 4, so the cases expect 1 and 3, then -1 and -1, then
// 2 and 4.
TEST_F(ListBoxTest, RemovalsMoveOrClearAnchorAndCurrent) {
  const struct {
    ULONG removed;
    LONG anchor;
    LONG current;
  } cases[] = {
      {0, 1, 3},    // below both: both move down
      {3, -1, -1},  // between them: both cleared
      {5, 2, 4},    // above both: both stay
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.removed);
    MakeList({u"a", u"b", u"c", u"d", u"e", u"f"});
    list_->SelectRange(2, 4, true);
    list_->RemoveItem(each.removed);
    EXPECT_EQ(list_->GetAnchorItem(), each.anchor);
    EXPECT_EQ(list_->GetCurrentItem(), each.current);
  }
}

// Items take the number after "ITEM.". Entries 0 and 3 fill slots 0 and 3, slots 1 and 2 stay
// empty, and "LABEL" adds nothing.
TEST_F(ListBoxTest, StringTableItemsTakeTheirNumbersWithEmptyGaps) {
  ListRecipe recipe;
  recipe.strings = {{u"ITEM.3", u"d"}, {u"ITEM.0", u"a"}, {u"LABEL", u"not an item"}};
  const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
  EXPECT_THAT(Qv::Testing::ItemTexts(*list), ElementsAre(u"a", u"", u"", u"d"));
}

// A skin's item number decides how many slots the list allocates.
TEST_F(ListBoxTest, StringTableNumbersBeyondTheCapOrNegativeAreLeftOut) {
  // Only ITEM.1 survives, with slot 0 left empty. The numbers -1, 65536 and 2000000000 are all
  // dropped, so 65536 is already past the cap.
  ListRecipe recipe;
  recipe.strings = {{u"ITEM.1", u"b"},
                    {u"ITEM.-1", u"negative"},
                    {u"ITEM.65536", u"beyond"},
                    {u"ITEM.2000000000", u"huge"}};
  const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
  EXPECT_THAT(Qv::Testing::ItemTexts(*list), ElementsAre(u"", u"b"));
}

// y 30 lies on row 1. The right press and release there keep item 0 as the selection and send only
// the right click. The left pair on row 2 at y 50 selects item 2 and then reports the double
// click, in that order.
TEST_F(ListBoxTest, ARightPressKeepsTheSelectionAndADoubleClickSelectsThenSends) {
  MakeList({u"a", u"b", u"c"});
  list_->SelectRange(0, -1, true);
  recorder_->names.clear();
  Qv::Testing::ControlWindow& window = Window();
  window.window->OnMouseButton(0, Qv::LControl::RightButton, 0, {10, 30}, 0);
  window.window->OnMouseButton(1, Qv::LControl::RightButton, 0, {10, 30}, 0);
  EXPECT_TRUE(list_->IsItemSelected(0));
  EXPECT_FALSE(list_->IsItemSelected(1));
  EXPECT_THAT(recorder_->names, ElementsAre("NID_ITEM_RIGHT_CLICK"));
  recorder_->names.clear();
  window.window->OnMouseButton(2, Qv::LControl::LeftButton, 0, {10, 50}, 0);
  window.window->OnMouseButton(1, Qv::LControl::LeftButton, 0, {10, 50}, 0);
  EXPECT_TRUE(list_->IsItemSelected(2));
  EXPECT_THAT(recorder_->names, ElementsAre("NID_SELECTION_CHANGE", "NID_ITEM_DOUBLE_CLICKED"));
}

// At height 50 the third row is cut off at y 50. Pressing it at y 45 selects item 2 and scrolls by
// one row, so item 2 now sits on row 1. That row takes capture and hover, and the pointer moves up
// by 20 to y 25 so it stays on the same item.
TEST_F(ListBoxTest, APressOnAPartlyShownRowScrollsItsItemIntoViewWithCaptureAndPointer) {
  ListRecipe recipe;
  recipe.height = 50;
  MakeList({u"a", u"b", u"c", u"d"}, recipe);
  ASSERT_EQ(list_->GetRowCount(), 3u);
  Qv::Testing::ControlWindow& window = Window();
  window.Press({10, 45});
  EXPECT_TRUE(list_->IsItemSelected(2));
  EXPECT_EQ(list_->GetTopItem(), 1);
  const Qv::RCPtr<Qv::LListBoxItem> row = list_->GetRow(1);
  EXPECT_EQ(list_->GetItemOfRow(row.Get()), 2);
  EXPECT_EQ(window.window->GetCaptureControl().Get(), row.Get());
  EXPECT_EQ(window.window->GetHoverControl().Get(), row.Get());
  EXPECT_EQ(window.window->GetCursorPosition(), (Qv::PointT<LONG>{10, 25}));
  window.Release({10, 25});
  EXPECT_FALSE(window.window->GetCaptureControl());
}

// In drop-down mode, SelectRange still selects item 1 but sends no change, and a press and release
// on row 0 send none either.
TEST_F(ListBoxTest, DropDownModeSendsNoSelectionChangeAndIgnoresRowPresses) {
  MakeList({u"a", u"b", u"c"});
  list_->SetDropDownMode(true);
  list_->SelectRange(1, -1, true);
  EXPECT_TRUE(list_->IsItemSelected(1));
  Window().Press({10, 5});
  Window().Release({10, 5});
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 0);
}

TEST_F(ListBoxTest, ADropDownReleaseOverTheOpeningComboBoxKeepsTheListOpen) {
  // The combo box covers x 0 to 100 and y 0 to 200 and is the list's parent. A release at x 50
  // falls inside it and leaves the list shown; one at x 150 falls outside and hides it.
  const Qv::RCPtr<Qv::LComboBox> combo(new Qv::LComboBox(Window().top, u"combo"));
  Qv::Testing::DescribeWithLooks(combo, Qv::Testing::At(0, 0, 100, 200), {0xFF202020});
  const Qv::RCPtr<Qv::LControl> made = windows_.factory->CreateControl(Qv::Testing::DescribeList({}), combo);
  const Qv::RCPtr<Qv::LListBox> list(dynamic_cast<Qv::LListBox*>(made.Get()));
  ASSERT_TRUE(list);
  list->SetDropDownMode(true);
  const struct {
    Qv::PointT<LONG> point;
    bool staysOpen;
  } cases[] = {{{50, 150}, true}, {{150, 150}, false}};
  for (const auto& each : cases) {
    // The list is shown again before each case, because the previous case may have hidden it.
    list->SetVisible(true);
    list->OnLeftUp(Qv::LMouseButtonParam::Create(Qv::LControl::LeftButton, each.point, 0, 0, 0, 0));
    EXPECT_EQ(list->IsVisible(), each.staysOpen) << each.point.x;
  }
}

// SelectRange(0, 1) puts the anchor on "delta" and the current item on "Alpha". After sorting,
// both follow their items to 3 and 0, both items stay selected, and nothing is sent.
TEST_F(ListBoxTest, SortingKeepsCurrentAndAnchorOnTheirItemsAndSendsNothing) {
  MakeList({u"delta", u"Alpha", u"charlie", u"bravo"});
  list_->SelectRange(0, 1, true);
  recorder_->names.clear();
  EXPECT_TRUE(list_->Sort());
  EXPECT_THAT(Qv::Testing::ItemTexts(*list_), ElementsAre(u"Alpha", u"bravo", u"charlie", u"delta"));
  EXPECT_EQ(list_->GetAnchorItem(), 3);
  EXPECT_EQ(list_->GetCurrentItem(), 0);
  EXPECT_TRUE(list_->IsItemSelected(0));
  EXPECT_TRUE(list_->IsItemSelected(3));
  EXPECT_TRUE(recorder_->names.empty());
}

// The flag true matches case exactly, so "two" misses "Two", while false finds it at 1.
// SelectItemByText searches after the given start and wraps around: from 0 it finds item 2, and
// from 2 it wraps to item 0. A text no item has gives -1.
TEST_F(ListBoxTest, FindAndSelectByTextWrapAroundFromTheStart) {
  MakeList({u"one", u"Two", u"one"});
  EXPECT_EQ(list_->FindItemByText(u"one", true), 2);
  EXPECT_EQ(list_->FindItemByText(u"two", true), -1);
  EXPECT_EQ(list_->FindItemByText(u"two", false), 1);
  EXPECT_EQ(list_->SelectItemByText(u"one", 0, true), 2);
  EXPECT_EQ(list_->SelectItemByText(u"one", 2, true), 0);
  EXPECT_EQ(list_->SelectItemByText(u"none", -1, false), -1);
}

}  // namespace
}  // namespace QvListBoxTests
