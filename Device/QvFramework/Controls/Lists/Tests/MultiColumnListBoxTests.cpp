// The multi-column list box: columns and headers from the skin, rows, selection and scrolling in
// step, sorting by header clicks and the re-sent item notifications.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace QvMultiColumnListBoxTests {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using Qv::Testing::Recorder;
using Qv::Testing::TableRecipe;

// Fixture for one table: MakeTable builds it and fills it, the recorder logs four of its
// notifications, and pairs_ keeps each ItemPair parameter. The helpers below read table_, so
// MakeTable must run first in every test.
class MultiColumnListBoxTest : public ::testing::Test {
 protected:
  // A table of 60-pixel columns (rows 20 high, 100 of them visible under 20-pixel headers) with one
  // row per text list, a text per column.
  Qv::RCPtr<Qv::LMultiColumnListBox> MakeTable(std::initializer_list<std::vector<std::u16string>> rows,
                                               TableRecipe recipe = {}) {
    // The tests treat the default recipe as three columns: they index columns 0 to 2, and
    // SetColumnTitle refuses index 3.
    table_ = windows_.MakeTable(recipe);
    EXPECT_TRUE(table_);
    for (const std::vector<std::u16string>& row : rows) {
      // Each row is inserted at the current item count, so the rows keep their list order. A
      // refused row comes back negative (E_INVALIDARG), which fails this check.
      EXPECT_GE(table_->InsertRow(table_->GetItemCount(), Row(row)), 0);
    }
    // The recorder registers only after the rows are in, so notifications sent while filling the
    // table are never counted.
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    recorder_->action = [this](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
      // Only notifications carrying an ItemPair add to pairs_, as (column, row). Activating column
      // 1's item 2 gives (1, 2).
      const auto* pair = notification->GetParameterAs<Qv::LMultiColumnListBox::ItemPair>();
      if (pair != nullptr) pairs_.emplace_back(pair->first, pair->second);
    };
    for (const WCHAR* name : {Qv::NID_SELECTION_CHANGE, Qv::NID_ITEM_ACTIVATED, Qv::NID_ITEM_RIGHT_CLICK,
                              Qv::NID_CLIENT_EXTENT_CHANGE}) {
      recorder_->RegisterForNotification(table_, name);
    }
    return table_;
  }
  // One LStringWrapper per text. The count has to match the column count, or InsertRow returns
  // E_INVALIDARG.
  static Qv::RCPtr<Qv::LMultiColumnListBox::Items> Row(const std::vector<std::u16string>& texts) {
    const Qv::RCPtr<Qv::LMultiColumnListBox::Items> items(new Qv::LMultiColumnListBox::Items());
    for (const std::u16string& text : texts) items->AddItem(Qv::RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(text.c_str())));
    return items;
  }
  std::vector<std::u16string> ColumnTexts(ULONG column) const {
    std::vector<std::u16string> texts;
    // GetItemText takes the column first, then the row.
    for (ULONG row = 0; row < table_->GetItemCount(); ++row) texts.emplace_back(table_->GetItemText(column, row).GetCString());
    return texts;
  }
  std::vector<ULONG> SelectedIn(ULONG column) const {
    // Reads one column's own list box, so the tests can check that the columns' selections agree.
    const Qv::Array<ULONG>& indices = table_->GetColumnListBox(column)->GetSelectedIndices();
    return std::vector<ULONG>(indices.GetData(), indices.GetData() + indices.GetCount());
  }
  // Aims at the middle of a 60-wide header, 10 pixels down the 20-pixel header strip. Column 2 is
  // hit at (150, 10).
  void ClickHeader(ULONG column) { windows_.window->Click({static_cast<LONG>(60 * column + 30), 10}); }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LMultiColumnListBox> table_;
  Qv::RCPtr<Recorder> recorder_;
  std::vector<std::pair<int, int>> pairs_;
};

// The recipe gives two column entries but the table counts one, so index 1 has no list box.
TEST_F(MultiColumnListBoxTest, ColumnsAndHeadersAreNumberedWithoutGaps) {
  TableRecipe recipe;
  recipe.columns = {1, 3};
  recipe.headers = {1, 3};
  MakeTable({}, recipe);
  EXPECT_EQ(table_->GetColumnCount(), 1u);
  EXPECT_EQ(table_->GetHeaderCount(), 1u);
  EXPECT_TRUE(table_->GetColumnListBox(0));
  EXPECT_FALSE(table_->GetColumnListBox(1));
}

TEST_F(MultiColumnListBoxTest, HeaderClicksSortAscendingCaseBlindThenDescendingThenAscending) {
  // The first click sorts column 0 ascending and ignores case. "A" goes before "b", and every
  // other column moves with its row: "A" carried "2".
  MakeTable({{u"b", u"1", u"x"}, {u"A", u"2", u"y"}, {u"c", u"3", u"z"}});
  ClickHeader(0);
  EXPECT_THAT(ColumnTexts(0), ElementsAre(u"A", u"b", u"c"));
  EXPECT_THAT(ColumnTexts(1), ElementsAre(u"2", u"1", u"3"));
  EXPECT_EQ(table_->GetLastSortedColumn(), 0);
  ClickHeader(0);
  // The second click reverses the order. Column 2 follows the rows: c→z, b→x, A→y.
  EXPECT_THAT(ColumnTexts(0), ElementsAre(u"c", u"b", u"A"));
  EXPECT_THAT(ColumnTexts(2), ElementsAre(u"z", u"x", u"y"));
  ClickHeader(0);
  EXPECT_THAT(ColumnTexts(0), ElementsAre(u"A", u"b", u"c"));
  // After three clicks the column is ascending again. GetSortAscending reports the direction of
  // the next click, and columns never clicked report true.
  EXPECT_FALSE(table_->GetSortAscending(0)) << "the next click sorts descending";
  EXPECT_TRUE(table_->GetSortAscending(1));
  EXPECT_TRUE(table_->GetSortAscending(2));
  ClickHeader(1);
  EXPECT_THAT(ColumnTexts(1), ElementsAre(u"1", u"2", u"3"));
  EXPECT_EQ(table_->GetLastSortedColumn(), 1);
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 0) << "a sort sends no selection change";
}

TEST_F(MultiColumnListBoxTest, AlternateFlagsAndSelectionsFollowTheirRowsThroughASort) {
  MakeTable({{u"c", u"1", u"x"}, {u"b", u"2", u"y"}, {u"a", u"3", u"z"}});
  // Row 0 ("c") gets the alternate flag and row 1 ("b") is selected through column 2. After the
  // ascending sort, "c" is at index 2 and "b" stays at 1.
  table_->SetItemAlternate(0, true);
  table_->GetColumnListBox(2)->SelectRange(1, -1, true);
  // The log is cleared so that only what the sort sends is counted.
  recorder_->names.clear();
  EXPECT_EQ(table_->SortByColumn(0, true), 0);
  EXPECT_THAT(ColumnTexts(0), ElementsAre(u"a", u"b", u"c"));
  for (ULONG column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    const Qv::RCPtr<Qv::LListBox> list = table_->GetColumnListBox(column);
    EXPECT_THAT(SelectedIn(column), ElementsAre(1u));
    EXPECT_TRUE(list->IsItemAlternate(2));
    EXPECT_FALSE(list->IsItemAlternate(0));
  }
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 0);
}

TEST_F(MultiColumnListBoxTest, SelectingARowInOneColumnSelectsItInEveryColumnAndSendsOnce) {
  MakeTable({{u"a", u"1", u"x"}, {u"b", u"2", u"y"}, {u"c", u"3", u"z"}, {u"d", u"4", u"w"}});
  // Row 0 is selected first and the log cleared, so the count below covers only the change made
  // through one column.
  table_->SelectRange(0, -1, true);
  recorder_->names.clear();
  // Selecting through column 1's list box changes all three lists but sends one table
  // notification.
  table_->GetColumnListBox(1)->SelectRange(3, -1, true);
  for (ULONG column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_THAT(SelectedIn(column), ElementsAre(3u));
  }
  EXPECT_EQ(recorder_->Count("NID_SELECTION_CHANGE"), 1);
  EXPECT_EQ(table_->GetSelectedIndex(), 3);
  // With false the selected row 3 stays, and rows 1 to 2 are added in every column.
  table_->GetColumnListBox(2)->SelectRange(1, 2, false);
  for (ULONG column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_THAT(SelectedIn(column), ElementsAre(1u, 2u, 3u));
  }
}

TEST_F(MultiColumnListBoxTest, AColumnsItemNotificationsAreSentAgainWithColumnAndItem) {
  MakeTable({{u"a", u"1", u"x"}, {u"b", u"2", u"y"}, {u"c", u"3", u"z"}});
  table_->GetColumnListBox(1)->ActivateItem(2);
  ASSERT_EQ(recorder_->Count("NID_ITEM_ACTIVATED"), 1);
  ASSERT_THAT(pairs_, ElementsAre(Pair(1, 2)));
  // A right button at (150, 50) lands in column 2 (x 120 to 180). It is in row 1, because rows
  // start under the 20-pixel header: (50 − 20) / 20 = 1.5, so row 1.
  windows_.window->window->OnMouseButton(0, Qv::LControl::RightButton, 0, {150, 50}, 0);
  ASSERT_EQ(recorder_->Count("NID_ITEM_RIGHT_CLICK"), 1);
  EXPECT_EQ(pairs_.back(), std::make_pair(2, 1));
  // An ItemPair's text shows only its first value.
  EXPECT_EQ(Qv::LMultiColumnListBox::ItemPair(1, 2).ToString(), u"1");
}

TEST_F(MultiColumnListBoxTest, InsertRowRefusesAWrongCountOrARowPastTheEndAndAppendsAtTheEnd) {
  MakeTable({{u"a", u"1", u"x"}});
  // Two texts for three columns are refused, index 2 is past the end of a one-row table, and a
  // null row is refused.
  EXPECT_EQ(table_->InsertRow(0, Row({u"b", u"2"})), E_INVALIDARG);
  EXPECT_EQ(table_->InsertRow(2, Row({u"b", u"2", u"y"})), E_INVALIDARG);
  EXPECT_EQ(table_->InsertRow(0, nullptr), E_INVALIDARG);
  // The refused inserts left nothing behind in any column.
  for (ULONG column = 0; column < 3; ++column) EXPECT_EQ(table_->GetColumnListBox(column)->GetItemCount(), 1u);
  // Index 1 equals the row count, so the row is appended.
  EXPECT_EQ(table_->InsertRow(1, Row({u"b", u"2", u"y"})), 1);
  EXPECT_THAT(ColumnTexts(2), ElementsAre(u"x", u"y"));
  // With two rows, index 2 is out of range for both SetRow and RemoveRow.
  EXPECT_EQ(table_->SetRow(2, Row({u"c", u"3", u"z"})), E_INVALIDARG);
  EXPECT_EQ(table_->RemoveRow(2), E_INVALIDARG);
  EXPECT_EQ(table_->RemoveRow(0), 1);
  EXPECT_THAT(ColumnTexts(1), ElementsAre(u"2"));
}

TEST_F(MultiColumnListBoxTest, AColumnTitlePastTheHeadersIsRefused) {
  MakeTable({});
  // Three headers are numbered 0 to 2, so 3 is past them.
  EXPECT_EQ(table_->SetColumnTitle(3, u"past"), E_INVALIDARG);
  EXPECT_EQ(table_->SetColumnTitle(2, u"Third"), 0);
}

TEST_F(MultiColumnListBoxTest, UpdatingTheClientExtentTwiceNotifiesOnce) {
  MakeTable({{u"a", u"1", u"x"}});
  // A deliberately wrong extent makes the first update change something. The update returns 0 when
  // it changed the extent and 1 when it did not, and only the change notifies.
  table_->SetClientExtent({1, 1});
  recorder_->names.clear();
  EXPECT_EQ(table_->UpdateClientExtent(), 0);
  EXPECT_EQ(table_->UpdateClientExtent(), 1);
  EXPECT_EQ(recorder_->Count("NID_CLIENT_EXTENT_CHANGE"), 1);
  // The width is the three 60-pixel columns: 3 × 60 = 180.
  EXPECT_EQ(table_->GetClientExtent().x, 180);
}

TEST_F(MultiColumnListBoxTest, AClickIntoANonEditableCellFocusesTheRowsEditableCell) {
  TableRecipe recipe;
  recipe.editableColumns = {1};
  MakeTable({{u"a", u"1", u"x"}, {u"b", u"2", u"y"}}, recipe);
  // (30, 50) is column 0, row 1. Column 0 is not editable, so focus goes to row 1's cell in column
  // 1, and the row is selected in every column.
  windows_.window->Click({30, 50});
  const Qv::RCPtr<Qv::LListBoxItem> editable = table_->GetColumnListBox(1)->GetRow(1);
  ASSERT_TRUE(editable);
  EXPECT_TRUE(editable->HasFocus() || editable->ContainsFocus());
  EXPECT_THAT(SelectedIn(2), ElementsAre(1u));
}

TEST_F(MultiColumnListBoxTest, ScrollingTheBoxScrollsEveryColumnByWholeRows) {
  TableRecipe recipe;
  MakeTable({{u"a", u"1", u"x"}, {u"b", u"2", u"y"}, {u"c", u"3", u"z"}, {u"d", u"4", u"w"}, {u"e", u"5", u"v"},
             {u"f", u"6", u"u"}, {u"g", u"7", u"t"}},
            recipe);
  // An offset of 40 with 20-pixel rows puts item 2 at the top of every column.
  table_->SetScrollOffset({0, 40});
  for (ULONG column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(table_->GetColumnListBox(column)->GetTopItem(), 2);
  }
  // Scrolling one column by 20 moves the box to 20 and brings the other columns to item 1.
  table_->GetColumnListBox(0)->SetScrollOffset({0, 20});
  EXPECT_EQ(table_->GetScrollOffset().y, 20);
  EXPECT_EQ(table_->GetColumnListBox(2)->GetTopItem(), 1);
}

TEST_F(MultiColumnListBoxTest, HoveringARowInOneColumnShowsItHoveredInTheOthers) {
  MakeTable({{u"a", u"1", u"x"}, {u"b", u"2", u"y"}});
  // The pointer over column 0, row 1 forces the hover look on row 1 of the other columns, and only
  // on that row.
  windows_.window->Move({30, 50});
  for (ULONG column = 1; column < 3; ++column) {
    SCOPED_TRACE(column);
    EXPECT_TRUE(table_->GetColumnListBox(column)->GetRow(1)->IsHoverForced());
    EXPECT_FALSE(table_->GetColumnListBox(column)->GetRow(0)->IsHoverForced());
  }
  // (250, 250) is outside the 180-wide area that starts under the headers, so the forced hover
  // ends.
  windows_.window->Move({250, 250});
  EXPECT_FALSE(table_->GetColumnListBox(2)->GetRow(1)->IsHoverForced());
}

TEST_F(MultiColumnListBoxTest, ColumnsTheSkinLeavesUnlimitedAreAtLeastOneRowHigh) {
  MakeTable({{u"a", u"1", u"x"}});
  for (ULONG column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    Qv::LayoutSizeLimit minimum;
    Qv::LayoutSizeLimit maximum;
    // Axis 1 is vertical. The minimum of 20 is one row, and the maximum of 0 is the unlimited
    // limit the test name refers to.
    ASSERT_GE(table_->GetColumnListBox(column)->GetSizeLimits(1, minimum, maximum), 0);
    EXPECT_EQ(minimum.AbsoluteOffset, 20);
    EXPECT_EQ(maximum.AbsoluteOffset, 0);
  }
  // The client area starts under the 20-pixel headers and is 3 × 60 wide.
  const Qv::LControl::RectD area = table_->GetClientSize();
  EXPECT_EQ(area.y, 20) << "below the headers";
  EXPECT_EQ(area.width, 180);
  EXPECT_EQ(area.height, 100);
}

// Left open for skins: a box without columns has no rows and refuses its row operations.
TEST_F(MultiColumnListBoxTest, ABoxWithoutColumnsHasNoRowsAndRefusesItsRowOperations) {
  TableRecipe recipe;
  recipe.columns = {};
  recipe.headers = {1};
  MakeTable({}, recipe);
  EXPECT_EQ(table_->GetItemCount(), 0u);
  EXPECT_EQ(table_->GetSelectedIndex(), -1);
  EXPECT_EQ(table_->GetSelectedIndices().GetCount(), 0u);
  EXPECT_EQ(table_->GetRowOfItem(0), -1);
  EXPECT_EQ(table_->FindItemByText(u"a", 0, true), -1);
  EXPECT_FALSE(table_->GetItemAt(0, 0));
  EXPECT_EQ(table_->InsertRow(0, Row({})), E_FAIL);
  EXPECT_EQ(table_->SetRow(0, Row({})), E_FAIL);
  EXPECT_EQ(table_->RemoveRow(0), E_FAIL);
  EXPECT_EQ(table_->SetRowCount(3), E_FAIL);
  EXPECT_EQ(table_->SelectRange(0, -1, true), E_FAIL);
  EXPECT_EQ(table_->SetItemAlternate(0, true), E_FAIL);
  EXPECT_FALSE(table_->RemoveAllItems());
  // PerformSort reports E_INVALIDARG, not E_FAIL, because column 0 does not exist.
  EXPECT_EQ(table_->PerformSort(0), E_INVALIDARG);
  // 1 means the extent did not change.
  EXPECT_EQ(table_->UpdateClientExtent(), 1);
  ClickHeader(0);
  // A header click with no columns sorts nothing, so no column is recorded.
  EXPECT_EQ(table_->GetLastSortedColumn(), -1);
  EXPECT_EQ(table_->GetClientSize().width, 0);
}

}  // namespace
}  // namespace QvMultiColumnListBoxTests
