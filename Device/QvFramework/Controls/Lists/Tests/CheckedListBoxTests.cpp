// The checked list box: its records, check boxes, check bitmaps and check notifications.
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace QvCheckedListBoxTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::CheckedListRecipe;
using Qv::Testing::ListRecipe;
using Qv::Testing::Recorder;

// A class derived from the checked list that is not the class itself, as the tree and the menus are.
class LDerivedList : public Qv::LCheckedListBox {
 public:
  using LCheckedListBox::LCheckedListBox;
};

// One recorded notification: its name, and the index and value taken from its
// LIndexedDataWithValueParam.
struct CheckReport {
  std::string name;
  LONG index;
  double value;
};

class CheckedListBoxTest : public ::testing::Test {
 protected:
  // A list of 100 x 100 with rows of 20 (check boxes 12 wide) holding the texts.
  Qv::RCPtr<Qv::LCheckedListBox> MakeList(std::initializer_list<const char16_t*> texts,
                                          ListRecipe recipe = CheckedListRecipe()) {
    if (list_) list_->Destroy();
    // MakeAs builds the list from the recipe and returns it as an LCheckedListBox.
    list_ = windows_.MakeAs<Qv::LCheckedListBox>(recipe);
    Qv::StringArrayT<WCHAR, char> strings;
    for (const char16_t* text : texts) strings.AddItem(text);
    // Texts are set only when some are given, so MakeList({}) leaves the list empty, as the
    // rowless case needs.
    if (texts.size() > 0) list_->SetItemTexts(strings);
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    // The action takes the notification's name as the last entry of recorder_->names and stores it
    // with the parameter's index and value in reports_.
    recorder_->action = [this](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
      const auto* param = notification->GetParameterAs<Qv::LIndexedDataWithValueParam>();
      // A notification without that parameter type adds nothing to reports_.
      if (param == nullptr) return;
      EXPECT_FALSE(param->Data) << "the list's notifications carry no data";
      reports_.push_back({recorder_->names.back(), param->Index, param->Value});
    };
    // Check changes, check-box clicks and selection changes are all watched, so a test can see
    // which of them a click sent.
    for (const WCHAR* name : {Qv::NID_ITEM_CHECK_CHANGE, Qv::NID_ITEM_CHECKBOX_CLICKED, Qv::NID_SELECTION_CHANGE}) {
      recorder_->RegisterForNotification(list_, name);
    }
    return list_;
  }
  // Null when the row has no control or its row template has no "checkBox" child.
  Qv::RCPtr<Qv::LButton> CheckBoxOfRow(ULONG row) const {
    const Qv::RCPtr<Qv::LCheckedListBoxItem> control = list_->GetRowControl(row);
    return control ? control->GetCheckBox() : nullptr;
  }
  std::vector<ULONG> Selected() const {
    // Copies the selected indices into a vector so that ElementsAre can match them.
    const Qv::Array<ULONG>& indices = list_->GetSelectedIndices();
    return std::vector<ULONG>(indices.GetData(), indices.GetData() + indices.GetCount());
  }
  // The list 200 high, so that it makes more rows.
  void GrowList() {
    // The position read back is kept and only the size's absolute offset changes, so the list
    // stays in place while its height grows from 100 to 200.
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    ASSERT_GE(list_->GetPlacement(1, position, size), 0);
    size.AbsoluteOffset = 200;
    list_->SetPlacement(1, position, size);
  }
  // A click on the check box of a row (rows are 20 high, check boxes 12 wide).
  void ClickCheckBox(LONG row) { windows_.window->Click({5, 20 * row + 10}); }

  Qv::Testing::ListWindow windows_;
  // Replaced on each MakeList; the earlier list is destroyed first.
  Qv::RCPtr<Qv::LCheckedListBox> list_;
  Qv::RCPtr<Recorder> recorder_;
  // Filled by the recorder's action; MakeList does not clear it.
  std::vector<CheckReport> reports_;
};

TEST_F(CheckedListBoxTest, ThreeCheckPicturesOverFiveItemsRepeatInTurnAndMakeTheCheckBoxesDisplayOnly) {
  ListRecipe recipe = CheckedListRecipe();
  // Three pictures over five items: item i shows picture i % 3, which gives the expected sequence
  // 0, 1, 2, 0, 1.
  recipe.checkPictures = 3;
  MakeList({u"a", u"b", u"c", u"d", u"e"}, recipe);
  ASSERT_EQ(list_->GetCheckBitmaps().GetCount(), 3u);
  EXPECT_TRUE(list_->GetCheckBoxesDisplayOnly());
  // A record's own bitmap gives way to the list's pictures.
  list_->SetItemCheckBitmap(0, Qv::LBitmap::CreateFilledBitmap(2, 2, Qv::RGBAColor(0xFF00FF00u)));
  const LONG expected[] = {0, 1, 2, 0, 1};
  for (ULONG item = 0; item < 5; ++item) {
    SCOPED_TRACE(item);
    const Qv::ConstRCPtr<Qv::LBitmap> bitmap = list_->GetItemCheckBitmap(item);
    ASSERT_TRUE(bitmap);
    // CheckPictureColor(n) is the fill of picture n, so the first pixel identifies which picture
    // the item got.
    EXPECT_EQ(bitmap->GetPixel(0, 0).Pack(), Qv::Testing::CheckPictureColor(expected[item]).Pack());
    const Qv::RCPtr<Qv::LButton> checkBox = CheckBoxOfRow(item);
    ASSERT_TRUE(checkBox);
    // Check pictures make every row's check box display-only, and the row's first look shows the
    // picture as its overlay.
    EXPECT_TRUE(checkBox->IsDisplayOnly());
    const Qv::RCPtr<Qv::LVisualPart>& shown = checkBox->GetLook(0)->GetOverlayPart();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetBitmap()->GetPixel(0, 0).Pack(), Qv::Testing::CheckPictureColor(expected[item]).Pack());
  }
}

TEST_F(CheckedListBoxTest, AFourthLookWithoutPicturesGivesNoCheckBitmaps) {
  ListRecipe recipe = CheckedListRecipe();
  // Zero pictures: the list collects no check bitmaps, and an item's bitmap comes back null.
  recipe.checkPictures = 0;
  MakeList({u"a", u"b"}, recipe);
  EXPECT_EQ(list_->GetCheckBitmaps().GetCount(), 0u);
  EXPECT_FALSE(list_->GetItemCheckBitmap(1));
}

TEST_F(CheckedListBoxTest, ClassesDerivedFromTheCheckedListCollectNoCheckBitmapsAndKeepClickableCheckBoxes) {
  ListRecipe recipe = CheckedListRecipe();
  recipe.checkPictures = 3;
  // The recipe builds LDerivedList; the test expects it to collect no check bitmaps despite three
  // pictures, so its check boxes stay clickable.
  recipe.listCreate = &Qv::LControl::Create<LDerivedList>;
  MakeList({u"a", u"b"}, recipe);
  ASSERT_TRUE(dynamic_cast<LDerivedList*>(list_.Get()));
  EXPECT_EQ(list_->GetCheckBitmaps().GetCount(), 0u);
  EXPECT_FALSE(CheckBoxOfRow(0)->IsDisplayOnly());
  ClickCheckBox(1);
  EXPECT_TRUE(list_->IsItemChecked(1));
}

TEST_F(CheckedListBoxTest, ErasingACheckedItemLowersTheCheckedCount) {
  MakeList({u"a", u"b", u"c", u"d"});
  // Items a, c and d checked (count 3). Removing c leaves a, b, d with two checked; removing a
  // leaves b, d with one; removing b, which is unchecked, keeps 1; removing all gives 0.
  for (ULONG item : {0u, 2u, 3u}) list_->SetItemChecked(item, true);
  ASSERT_EQ(list_->GetCheckedCount(), 3);
  list_->RemoveItem(2);
  EXPECT_EQ(list_->GetCheckedCount(), 2);
  list_->RemoveItem(0);
  EXPECT_EQ(list_->GetCheckedCount(), 1);
  list_->RemoveItem(0);
  EXPECT_EQ(list_->GetCheckedCount(), 1) << "an unchecked item counts nothing";
  list_->RemoveAllItems();
  EXPECT_EQ(list_->GetCheckedCount(), 0);
}

TEST_F(CheckedListBoxTest, ShrinkingTheListLeavesTheRemainingCheckedRecordsCounted) {
  MakeList({u"a", u"b", u"c", u"d", u"e"});
  // b, d and e are checked. Cutting the count to 4 drops e and leaves 2; cutting it to 1 keeps
  // only the unchecked a, giving 0.
  for (ULONG item : {1u, 3u, 4u}) list_->SetItemChecked(item, true);
  list_->SetItemCount(4);
  EXPECT_EQ(list_->GetCheckedCount(), 2);
  list_->SetItemCount(1);
  EXPECT_EQ(list_->GetCheckedCount(), 0);
}

TEST_F(CheckedListBoxTest, SettingAChecksBindsItsRowWithoutSendingACheckChange) {
  MakeList({u"a", u"b", u"c"});
  // Checking the same item twice counts it once, updates its row's check box and sends no
  // notification; unchecking it also sends none.
  list_->SetItemChecked(1, true);
  list_->SetItemChecked(1, true);
  EXPECT_EQ(list_->GetCheckedCount(), 1) << "the same flag again counts nothing";
  EXPECT_TRUE(list_->IsItemChecked(1));
  EXPECT_EQ(CheckBoxOfRow(1)->GetNormalizedValue(), 1.0);
  EXPECT_EQ(CheckBoxOfRow(0)->GetNormalizedValue(), 0.0);
  EXPECT_TRUE(recorder_->names.empty());
  list_->SetItemChecked(1, false);
  EXPECT_EQ(CheckBoxOfRow(1)->GetNormalizedValue(), 0.0);
  EXPECT_EQ(list_->GetCheckedCount(), 0);
  EXPECT_TRUE(recorder_->names.empty());
}

TEST_F(CheckedListBoxTest, AClickOnACheckBoxChecksTheItemSelectsItAloneAndSendsTheCheckChange) {
  MakeList({u"a", u"b", u"c"});
  // Everything is selected first, so the test can show that a check-box click narrows the
  // selection to the clicked item alone.
  list_->SelectRange(0, -1, true);
  recorder_->names.clear();
  // Row 2's check box is clicked at (5, 50): 20 * 2 + 10.
  ClickCheckBox(2);
  EXPECT_TRUE(list_->IsItemChecked(2));
  EXPECT_EQ(list_->GetCheckedCount(), 1);
  EXPECT_THAT(Selected(), ElementsAre(2u));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].name, "NID_ITEM_CHECK_CHANGE");
  EXPECT_EQ(reports_[0].index, 2);
  // The reported value is the item's new check state: 1.0 on checking, 0.0 on the second click.
  EXPECT_EQ(reports_[0].value, 1.0);
  ClickCheckBox(2);
  EXPECT_FALSE(list_->IsItemChecked(2));
  EXPECT_EQ(list_->GetCheckedCount(), 0);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].value, 0.0);
}

TEST_F(CheckedListBoxTest, WithoutAutoValueSetAClickIsReportedAndTheCheckIsLeftToTheListener) {
  MakeList({u"a", u"b", u"c"});
  list_->SetItemChecked(0, true);
  // With auto value set off, the click still selects row 1 and is reported as
  // NID_ITEM_CHECKBOX_CLICKED with value 0.0, but the item stays unchecked and the count stays at
  // 1.
  list_->SetCheckBoxesAutoValueSet(false);
  EXPECT_FALSE(CheckBoxOfRow(1)->GetAutoValueSet());
  ClickCheckBox(1);
  EXPECT_FALSE(list_->IsItemChecked(1));
  EXPECT_EQ(list_->GetCheckedCount(), 1);
  EXPECT_THAT(Selected(), ElementsAre(1u));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].name, "NID_ITEM_CHECKBOX_CLICKED");
  EXPECT_EQ(reports_[0].index, 1);
  EXPECT_EQ(reports_[0].value, 0.0);
  // Turning auto value set back on restores the usual path: the click checks the item and sends
  // NID_ITEM_CHECK_CHANGE.
  list_->SetCheckBoxesAutoValueSet(true);
  ClickCheckBox(1);
  EXPECT_TRUE(list_->IsItemChecked(1));
  EXPECT_EQ(reports_.back().name, "NID_ITEM_CHECK_CHANGE");
}

TEST_F(CheckedListBoxTest, RowsMadeLaterTakeTheListsCheckBoxFlags) {
  MakeList({u"a"});
  // Both flags are set while only the first rows exist; the rows GrowList creates must pick them
  // up as well.
  list_->SetCheckBoxesDisplayOnly(true);
  list_->SetCheckBoxesAutoValueSet(false);
  EXPECT_TRUE(CheckBoxOfRow(0)->IsDisplayOnly());
  GrowList();
  // At 100 high with rows of 20 the list holds 5 rows; after growing to 200 it must hold more.
  ASSERT_GT(list_->GetRowCount(), 5u);
  const Qv::RCPtr<Qv::LButton> later = CheckBoxOfRow(list_->GetRowCount() - 1);
  EXPECT_TRUE(later->IsDisplayOnly());
  EXPECT_FALSE(later->GetAutoValueSet());
}

TEST_F(CheckedListBoxTest, CheckBoxesShowOnlyForItems) {
  MakeList({u"a", u"b"});
  for (ULONG row = 0; row < list_->GetRowCount(); ++row) {
    SCOPED_TRACE(row);
    // Only rows 0 and 1 hold items, so only their check boxes are visible.
    EXPECT_EQ(CheckBoxOfRow(row)->IsVisible(), row < 2);
  }
  // After removing item 1, row 1 shows no item and its check box hides.
  list_->RemoveItem(1);
  EXPECT_FALSE(CheckBoxOfRow(1)->IsVisible());
}

TEST_F(CheckedListBoxTest, CheckBoxSizeIsTheFirstRowsOrSixteenWithoutRows) {
  MakeList({u"a"});
  LONG width = 0;
  LONG height = 0;
  // The size comes from the first row's check box: 12 wide and as high as the row, 20.
  EXPECT_EQ(list_->GetCheckBoxSize(width, height), 0);
  EXPECT_EQ(width, 12);
  EXPECT_EQ(height, 20);
  ListRecipe rowless = CheckedListRecipe();
  // Without a template row the list makes no rows, so GetCheckBoxSize answers E_FAIL but still
  // fills in 16 x 16.
  rowless.withTemplate = false;
  MakeList({}, rowless);
  ASSERT_EQ(list_->GetRowCount(), 0u);
  EXPECT_EQ(list_->GetCheckBoxSize(width, height), E_FAIL);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
}

TEST_F(CheckedListBoxTest, OnlyTheExactTextTrueMakesTheCheckBoxMirrorTheRowsText) {
  const struct {
    const char16_t* value;
    bool mirrors;
  } cases[] = {{u"true", true}, {u"TRUE", false}, {u"false", false}, {u"", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(Qv::LControl::String(each.value).ToNarrow().GetCString());
    ListRecipe recipe = CheckedListRecipe();
    // The parameter goes to the row template, so it reaches each row control the list makes.
    recipe.rowParams = {{u"SET_CHECKBOX_CONTROL_TEXT", each.value}};
    MakeList({u"first"}, recipe);
    const Qv::RCPtr<Qv::LCheckedListBoxItem> row = list_->GetRowControl(0);
    EXPECT_EQ(row->GetCheckBoxMirrorsText(), each.mirrors);
    // A mirroring check box takes the row's text, here "first".
    EXPECT_EQ(row->GetCheckBox()->GetText() == u"first", each.mirrors);
  }
}

TEST_F(CheckedListBoxTest, IndexesPastTheItemsAreRefused) {
  MakeList({u"a"});
  // Index 1 is past the single item, so setting a check there leaves the count at 0.
  list_->SetItemChecked(1, true);
  EXPECT_EQ(list_->GetCheckedCount(), 0);
  EXPECT_FALSE(list_->IsItemChecked(1));
  EXPECT_FALSE(list_->GetItemCheckBitmap(1));
  // SetItemCheckBitmap and EraseItemRecord answer E_FAIL past the items.
  EXPECT_EQ(list_->SetItemCheckBitmap(1, Qv::LBitmap::CreateFilledBitmap(2, 2, Qv::RGBAColor(0xFF00FF00u))), E_FAIL);
  EXPECT_EQ(list_->EraseItemRecord(1), E_FAIL);
}

TEST_F(CheckedListBoxTest, SwappingAndSortingCarryTheCheckAndBitmapWithTheItem) {
  MakeList({u"c", u"a", u"b"});
  const Qv::ConstRCPtr<Qv::LBitmap> picture = Qv::LBitmap::CreateFilledBitmap(2, 2, Qv::RGBAColor(0xFF00FF00u));
  list_->SetItemChecked(0, true);
  list_->SetItemCheckBitmap(0, picture);
  // Sorting c, a, b gives a, b, c. The checked item c moves from index 0 to 2, bringing its check,
  // the same bitmap object and its row's checked box with it.
  list_->Sort();
  EXPECT_THAT(Qv::Testing::ItemTexts(*list_), ElementsAre(u"a", u"b", u"c"));
  EXPECT_TRUE(list_->IsItemChecked(2));
  EXPECT_EQ(list_->GetItemCheckBitmap(2).Get(), picture.Get());
  EXPECT_FALSE(list_->IsItemChecked(0));
  EXPECT_EQ(CheckBoxOfRow(2)->GetNormalizedValue(), 1.0);
  EXPECT_EQ(list_->GetCheckedCount(), 1);
}

// Left open for skins: a row template without "checkBox" makes rows without check boxes.
TEST_F(CheckedListBoxTest, ARowTemplateWithoutCheckBoxMakesRowsThatStillSelect) {
  ListRecipe recipe = CheckedListRecipe();
  // The row template has no "checkBox" child, so rows have no check box, yet checks are still
  // stored.
  recipe.withCheckBox = false;
  MakeList({u"a", u"b", u"c"}, recipe);
  ASSERT_GT(list_->GetRowCount(), 0u);
  EXPECT_FALSE(CheckBoxOfRow(0));
  list_->SetItemChecked(1, true);
  EXPECT_TRUE(list_->IsItemChecked(1));
  // The check-box setters are still called with no check boxes to apply them to.
  list_->SetCheckBoxesAutoValueSet(false);
  list_->SetCheckBoxesDisplayOnly(true);
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(list_->GetCheckBoxSize(width, height), E_FAIL);
  // (50, 30) is in row 1 (y 20 to 40), away from the check-box column, so the click selects item 1
  // and no indexed report is recorded.
  windows_.window->Click({50, 30});
  EXPECT_THAT(Selected(), ElementsAre(1u));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(CheckedListBoxTest, ThePointerOverACheckBoxKeepsItsRowHovered) {
  MakeList({u"a", u"b"});
  const Qv::RCPtr<Qv::LCheckedListBoxItem> row = list_->GetRowControl(0);
  // The pointer enters row 0 at x 50 first and then moves onto its check box at x 5; the row must
  // stay hovered while the pointer is over the check box, and moving back to x 50 releases it.
  windows_.window->Move({50, 10});
  windows_.window->Move({5, 10});
  EXPECT_TRUE(row->IsHoverForced());
  windows_.window->Move({50, 10});
  EXPECT_FALSE(row->IsHoverForced());
}

TEST_F(CheckedListBoxTest, MirroredLooksShowOnTheCheckBoxToo) {
  MakeList({u"a"});
  // Mirroring is turned on before GrowList, so the check is made on a row created after the
  // setting.
  list_->SetMirrorLooks(true);
  GrowList();
  const Qv::RCPtr<Qv::LCheckedListBoxItem> later = list_->GetRowControl(list_->GetRowCount() - 1);
  ASSERT_TRUE(later->GetMirrorLooks());
  // A row look selected on a mirroring row also shows on its check box; 14 is beyond the row's
  // looks and is refused.
  EXPECT_TRUE(later->SelectRowLook(9));
  EXPECT_EQ(later->GetCheckBox()->GetFirstVisibleLookIndex(), 9);
  EXPECT_FALSE(later->SelectRowLook(14)) << "past the row's looks";
  // SelectCheckBoxLook answers 0 on success and E_INVALIDARG for look 14.
  EXPECT_EQ(later->SelectCheckBoxLook(4), 0);
  EXPECT_EQ(later->GetCheckBox()->GetFirstVisibleLookIndex(), 4);
  EXPECT_EQ(later->SelectCheckBoxLook(14), E_INVALIDARG);
}

}  // namespace
}  // namespace QvCheckedListBoxTests
