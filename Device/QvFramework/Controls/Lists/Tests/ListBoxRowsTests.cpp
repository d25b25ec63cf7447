// The list's pooled rows: made from the template or numbered children, bound to records, stepped
// by whole rows when the view scrolls.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"

#include <gmock/gmock.h>

#include <string>

namespace QvListBoxRowsTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::ListRecipe;

class ListBoxRowsTest : public ::testing::Test {
 protected:
  // Fills the list with "item 0" up to "item N-1". With zero items, SetItemTexts is skipped
  // altogether.
  Qv::RCPtr<Qv::LListBox> MakeList(int items, ListRecipe recipe = {}) {
    const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
    Qv::StringArrayT<WCHAR, char> strings;
    for (int index = 0; index < items; ++index) strings.AddItem(Qv::LControl::String::Format(u"item %d", index));
    if (items > 0) list->SetItemTexts(strings);
    return list;
  }
  // The list's height through its layout.
  static void SetHeight(Qv::LListBox& list, double height) {
    // Reads the current placement at index 1, so that only the size's absolute offset is replaced
    // before it is written back. A negative result stops the helper before anything is written.
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    ASSERT_GE(list.GetPlacement(1, position, size), 0);
    size.AbsoluteOffset = height;
    list.SetPlacement(1, position, size);
  }

  Qv::Testing::ListWindow windows_;
};

// The default list pools five rows. Only the first two hold items; rows 2 to 4 are disabled and
// show empty text.
TEST_F(ListBoxRowsTest, RowsPastTheLastItemShowNothingAndAreDisabled) {
  const Qv::RCPtr<Qv::LListBox> list = MakeList(2);
  ASSERT_EQ(list->GetRowCount(), 5u);
  for (ULONG row = 0; row < list->GetRowCount(); ++row) {
    SCOPED_TRACE(row);
    const Qv::RCPtr<Qv::LListBoxItem> control = list->GetRow(row);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->IsEnabled(), row < 2);
    EXPECT_EQ(control->GetText().IsEmpty(), row >= 2);
  }
}

// A height of 200 gives 10 rows of 20. Shrinking to 60 would need only three, but the pool keeps
// all ten.
TEST_F(ListBoxRowsTest, GrowingTheListAddsRowsAndShrinkingKeepsThem) {
  const Qv::RCPtr<Qv::LListBox> list = MakeList(20);
  EXPECT_EQ(list->GetRowCount(), 5u);
  SetHeight(*list, 200);
  EXPECT_EQ(list->GetRowCount(), 10u);
  SetHeight(*list, 60);
  EXPECT_EQ(list->GetRowCount(), 10u);
}

// Without a template, the three numbered children are the whole pool, so inserting a fourth item
// leaves the row count at 3.
TEST_F(ListBoxRowsTest, NumberedRowsWithoutTemplateAreExactlyTheRowsWithTheirTexts) {
  ListRecipe recipe;
  recipe.withTemplate = false;
  recipe.numberedRows = {u"one", u"two", u"three"};
  const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetRowCount(), 3u);
  EXPECT_THAT(Qv::Testing::ItemTexts(*list), ElementsAre(u"one", u"two", u"three"));
  list->InsertItem(3, Qv::MakeTextItem(u"four"));
  EXPECT_EQ(list->GetRowCount(), 3u);
}

// The offset is divided by the row height of 20 and rounded down. Offsets 50 and 59 both give top
// item 2, 60 gives 3, and 0 returns to 0; row 0 then shows that item's text.
TEST_F(ListBoxRowsTest, ScrollingByPartOfARowMovesTheTopItemByWholeRows) {
  const Qv::RCPtr<Qv::LListBox> list = MakeList(20);
  const struct {
    double offset;
    LONG top;
  } cases[] = {{50, 2}, {59, 2}, {60, 3}, {0, 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.offset);
    list->SetScrollOffset({0, each.offset});
    EXPECT_EQ(list->GetTopItem(), each.top);
    const Qv::RCPtr<Qv::LListBoxItem> top = list->GetRow(0);
    // Builds "item N" from a single digit, which holds only because every expected top item here
    // is below 10.
    EXPECT_EQ(std::u16string(top->GetText().GetCString()), u"item " + std::u16string(1, u'0' + each.top));
  }
}

// Each wheel step moves one row, so the offset becomes 20 after the first. A third argument of 0
// steps down twice, and 1 steps back up to item 1.
TEST_F(ListBoxRowsTest, TheWheelScrollsByWholeRows) {
  ListRecipe recipe;
  recipe.withBars = true;
  const Qv::RCPtr<Qv::LListBox> list = MakeList(20, recipe);
  ASSERT_TRUE(list->IsScrollBarShown(1));
  Qv::Testing::ControlWindow& window = *windows_.window;
  window.window->OnMouseWheel({10, 10}, 0, 0);
  EXPECT_EQ(list->GetTopItem(), 1);
  EXPECT_EQ(list->GetScrollOffset().y, 20.0);
  window.window->OnMouseWheel({10, 10}, 0, 0);
  EXPECT_EQ(list->GetTopItem(), 2);
  window.window->OnMouseWheel({10, 10}, 0, 1);
  EXPECT_EQ(list->GetTopItem(), 1);
}

// Item 10 lies below the five visible rows, so it goes on the last row and the top becomes 10 - 4
// = 6. Item 3 lies above, so it goes on the top row. Index 20 is past the last item and returns
// E_INVALIDARG.
TEST_F(ListBoxRowsTest, EnsureItemVisiblePutsAnItemBelowOnTheLastRowAndAboveOnTheTop) {
  const Qv::RCPtr<Qv::LListBox> list = MakeList(20);
  EXPECT_EQ(list->EnsureItemVisible(10), 0);
  EXPECT_EQ(list->GetTopItem(), 6);
  EXPECT_EQ(list->EnsureItemVisible(3), 0);
  EXPECT_EQ(list->GetTopItem(), 3);
  EXPECT_EQ(list->EnsureItemVisible(20), E_INVALIDARG);
}

// Hiding item 1 returns 0, and hiding it again returns 1. Its row goes away and item 2 moves up to
// row 1. BindItemToRow likewise returns 1 for the hidden item and 0, with row 1, for item 2. The
// content height counts only the three shown items (3 x 20 = 60), so removing the hidden item
// leaves it unchanged.
TEST_F(ListBoxRowsTest, HiddenItemsHaveNoRowAndTheRowsCloseUp) {
  const Qv::RCPtr<Qv::LListBox> list = MakeList(4);
  EXPECT_EQ(list->SetItemHidden(1, true), 0);
  EXPECT_EQ(list->SetItemHidden(1, true), 1);
  EXPECT_EQ(list->GetRowOfItem(1), -1);
  EXPECT_EQ(list->GetRowOfItem(2), 1);
  EXPECT_EQ(list->GetItemOfRow(list->GetRow(1).Get()), 2);
  LONG row = -1;
  EXPECT_EQ(list->BindItemToRow(1, row), 1);
  EXPECT_EQ(list->BindItemToRow(2, row), 0);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(list->GetRow(1)->GetText(), u"item 2");
  EXPECT_EQ(list->GetContentHeight(), 60.0);
  list->RemoveItem(1);
  EXPECT_EQ(list->GetContentHeight(), 60.0);
}

// A template that measures a row height of 0 falls back to a row height of 14.
TEST_F(ListBoxRowsTest, ATemplateMeasuringNoHeightKeepsTheDefaultRowHeight) {
  ListRecipe recipe;
  recipe.rowHeight = 0;
  const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
  EXPECT_EQ(list->GetRowHeight(), 14);
}

// Rescaling can bring the row height to 0; scrolling and snapping divide by it.
TEST_F(ListBoxRowsTest, ARowHeightOfZeroMeansNoRowsToStepTo) {
  // This rescale brings the row height to 0, as the assert checks. With no row to step to, a
  // scroll of 30 leaves top item 0, SnapHeightToRows returns 1, the fitting height for 100 is 0,
  // and EnsureItemVisible(10) returns 1.
  const Qv::RCPtr<Qv::LListBox> list = MakeList(20);
  list->Rescale(1.0f, 0.0f);
  ASSERT_EQ(list->GetRowHeight(), 0);
  list->ScrollContents({0, 0}, {0, 30});
  EXPECT_EQ(list->GetTopItem(), 0);
  EXPECT_EQ(list->SnapHeightToRows(), 1);
  EXPECT_EQ(list->GetFittingHeight(100), 0.0);
  EXPECT_EQ(list->EnsureItemVisible(10), 1);
}

// Row names come from skin files: only numbers inside the row table have a place in it.
TEST_F(ListBoxRowsTest, NumberedRowsOfNoPlaceAreLeftOutWhenTheDescriptorIsApplied) {
  // The numbered rows "one" and "two" are named item1 and item2. The extra children item0 and
  // item9 fall outside 1 to 2, and itemX has no number, so reapplying the descriptor still leaves
  // two rows.
  ListRecipe recipe;
  recipe.withTemplate = false;
  recipe.numberedRows = {u"one", u"two"};
  recipe.extraRows = {u"item0", u"itemX", u"item9"};
  const Qv::RCPtr<Qv::LListBox> list = windows_.Make(recipe);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->GetRowCount(), 2u);
  EXPECT_EQ(list->ApplyDescriptor(list->GetDescriptor()), 0);
  EXPECT_EQ(list->GetRowCount(), 2u);
  EXPECT_EQ(list->GetRow(0)->GetName(), u"item1");
  EXPECT_EQ(list->GetRow(1)->GetName(), u"item2");
}

}  // namespace
}  // namespace QvListBoxRowsTests
