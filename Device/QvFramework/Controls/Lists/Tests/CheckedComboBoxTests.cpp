// The checked combo box: its signaled looks, the three-state summary, the check box of the
// selected item and the check changes passed on from its list.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltCombos.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <string>

namespace QvCheckedComboBoxTests {
namespace {

using Qv::Testing::CheckedComboRecipe;
using Qv::Testing::ComboRecipe;
using Qv::Testing::Recorder;

class CheckedComboBoxTest : public ::testing::Test {
 protected:
  // A checked combo box at (10, 10), 100 x 20, over four items, with a recorder of what it sends.
  Qv::RCPtr<Qv::LCheckedComboBox> Make(const ComboRecipe& recipe = CheckedComboRecipe()) {
    // Make can be called twice in one test with different recipes, so the earlier combo is
    // destroyed before the next one is made in the same window.
    if (combo_) combo_->Destroy();
    const Qv::RCPtr<Qv::LComboBox> made = Qv::Testing::MakeCombo(windows_, recipe);
    // MakeCombo hands back the base LComboBox; the cast gives null when the recipe builds another
    // class, and the early return passes that null on to the caller's ASSERT_TRUE.
    combo_ = Qv::RCPtr<Qv::LCheckedComboBox>(dynamic_cast<Qv::LCheckedComboBox*>(made.Get()));
    if (!combo_) return combo_;
    Qv::StringArrayT<WCHAR, char> strings;
    // Four items "a" to "d": the three-state steps below address items 0 to 3.
    for (const char16_t* text : {u"a", u"b", u"c", u"d"}) strings.AddItem(text);
    combo_->SetItemTexts(strings);
    // A fresh recorder for each combo, registered only for NID_ITEM_CHECK_CHANGE, so its counts
    // start from zero after every Make.
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    recorder_->RegisterForNotification(combo_, Qv::NID_ITEM_CHECK_CHANGE);
    return combo_;
  }
  // The name of the first visible look, which the tests compare with look names such as
  // CHECKED_COMBO_SIGNALED_CLOSED.
  std::u16string LookName() const {
    return combo_->GetLookIndexName(combo_->GetFirstVisibleLookIndex()).GetCString();
  }
  // The combo's own check box as a normalized value: 0.0 unchecked and 1.0 checked, with 0.5 for
  // the mixed state of a three-state box, as the steps below expect.
  double CheckBoxValue() const { return combo_->GetCheckBox()->GetNormalizedValue(); }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LCheckedComboBox> combo_;
  Qv::RCPtr<Recorder> recorder_;
};

TEST_F(CheckedComboBoxTest, TheBoxIsSignaledWhileAnyItemIsChecked) {
  ASSERT_TRUE(Make());
  EXPECT_EQ(LookName(), u"CHECKED_COMBO_CLOSED");
  // Checking one item moves the box from the plain closed look to the signaled one; it stays
  // signaled until the last checked item is cleared.
  combo_->SetItemChecked(0, true);
  EXPECT_EQ(LookName(), u"CHECKED_COMBO_SIGNALED_CLOSED");
  combo_->SetItemChecked(2, true);
  combo_->SetItemChecked(0, false);
  EXPECT_EQ(LookName(), u"CHECKED_COMBO_SIGNALED_CLOSED") << "one item still checked";
  combo_->SetItemChecked(2, false);
  EXPECT_EQ(LookName(), u"CHECKED_COMBO_CLOSED");
  // Disabled and holding a checked item gives CHECKED_COMBO_SIGNALED_DISABLED, so the signal
  // combines with the disabled state instead of giving way to it.
  combo_->SetEnabled(false);
  combo_->SetItemChecked(3, true);
  EXPECT_EQ(LookName(), u"CHECKED_COMBO_SIGNALED_DISABLED");
}

TEST_F(CheckedComboBoxTest, AThreeStateBoxSumsUpTheCheckedItems) {
  ComboRecipe recipe = CheckedComboRecipe();
  recipe.checkBox = ComboRecipe::ThreeStateCheckBox;
  ASSERT_TRUE(Make(recipe));
  ASSERT_TRUE(combo_->IsCheckBoxMultiState());
  // Each step sets one item and gives the expected summary: 0.0 with none checked, 1.0 only when
  // all four are, 0.5 otherwise. For example, after {3, true} all four are checked, giving 1.0,
  // and unchecking item 1 drops it back to 0.5.
  const struct {
    ULONG item;
    bool checked;
    double summary;
  } steps[] = {{0, true, 0.5}, {1, true, 0.5}, {2, true, 0.5}, {3, true, 1.0},
               {1, false, 0.5}, {0, false, 0.5}, {2, false, 0.5}, {3, false, 0.0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "item " << step.item << (step.checked ? " checked" : " unchecked"));
    combo_->SetItemChecked(step.item, step.checked);
    EXPECT_DOUBLE_EQ(CheckBoxValue(), step.summary);
  }
}

TEST_F(CheckedComboBoxTest, SelectingAnItemShowsItsCheckAndBitmapInThePlainCheckBox) {
  ASSERT_TRUE(Make());
  const Qv::ConstRCPtr<Qv::LBitmap> bitmap = Qv::LBitmap::CreateFilledBitmap(2, 2, Qv::RGBAColor(0xFF00FF00u));
  combo_->GetCheckedList()->SetItemCheckBitmap(0, bitmap);
  combo_->SetItemChecked(1, true);
  // The plain box mirrors the selected item's check: item 1 is checked, so selecting it gives 1.0,
  // and selecting the unchecked item 0 gives 0.0.
  combo_->SetSelectedIndex(1);
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 1.0);
  combo_->SetSelectedIndex(0);
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 0.0);
  const Qv::RCPtr<Qv::LButton> checkBox = combo_->GetCheckBox();
  // Every look of the check box, not only look 0, must carry item 0's bitmap as its overlay part.
  for (ULONG look = 0; look < checkBox->GetLookCount(); ++look) {
    SCOPED_TRACE(look);
    const Qv::RCPtr<Qv::LVisualPart>& shown = checkBox->GetLook(static_cast<LONG>(look))->GetOverlayPart();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->GetBitmap()->GetPixel(0, 0).Pack(), 0xFF00FF00u);
  }
  // With no selection (-1) the check box shows no overlay.
  combo_->SetSelectedIndex(-1);
  EXPECT_FALSE(checkBox->GetLook(0)->GetOverlayPart()) << "no item, no bitmap";
}

TEST_F(CheckedComboBoxTest, WithCheckBitmapsTheOwnCheckBoxTakesNoClicks) {
  ComboRecipe recipe = CheckedComboRecipe();
  // Two check pictures give the list check bitmaps, and with them the combo's check box turns
  // display-only.
  recipe.list.checkPictures = 2;
  ASSERT_TRUE(Make(recipe));
  EXPECT_TRUE(combo_->IsCheckBoxDisplayOnly());
  // (15, 20) lies inside the combo at (10, 10), 100 x 20, near its left edge on the check box;
  // while display-only, the click leaves the value at 0.0.
  windows_.window->Click({15, 20});
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 0.0);

  // The second Make destroys the first combo; the default recipe has no check pictures.
  ASSERT_TRUE(Make());
  EXPECT_FALSE(combo_->IsCheckBoxDisplayOnly());
  windows_.window->Click({15, 20});
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 1.0) << "without check bitmaps the check box is a button like any";
}

TEST_F(CheckedComboBoxTest, ACheckBoxMadeDisplayOnlyTakesNoClicksUntilMadeAButtonAgain) {
  ASSERT_TRUE(Make());
  combo_->SetCheckBoxDisplayOnly(true);
  EXPECT_TRUE(combo_->IsCheckBoxDisplayOnly());
  windows_.window->Click({15, 20});
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 0.0);
  combo_->SetCheckBoxDisplayOnly(false);
  EXPECT_FALSE(combo_->IsCheckBoxDisplayOnly());
  windows_.window->Click({15, 20});
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 1.0);
}

TEST_F(CheckedComboBoxTest, ACheckClickedInTheOpenListIsPassedOnAndSignalsTheBox) {
  ComboRecipe recipe = CheckedComboRecipe();
  recipe.checkBox = ComboRecipe::ThreeStateCheckBox;
  ASSERT_TRUE(Make(recipe));
  combo_->ShowDropDown(true);
  ASSERT_TRUE(combo_->IsShowingDropDown());
  // The list opens below the box (y 30), its rows 20 high with their check boxes at the left.
  windows_.window->Click({15, 60});
  ASSERT_EQ(recorder_->Count("NID_ITEM_CHECK_CHANGE"), 1);
  // y 60 lies 30 below the list's top at y 30; with rows 20 high that is row 1, so item 1 is the
  // one checked.
  EXPECT_TRUE(combo_->GetCheckedList()->IsItemChecked(1));
  EXPECT_DOUBLE_EQ(CheckBoxValue(), 0.5);
  // Every signaled look sits at or above SignaledLookOffset, so this checks that the box is
  // signaled without naming which look it shows.
  EXPECT_GE(combo_->GetFirstVisibleLookIndex(), Qv::LCheckedComboBox::SignaledLookOffset);
}

TEST_F(CheckedComboBoxTest, WithoutCheckedListNothingIsChecked) {
  ComboRecipe recipe = CheckedComboRecipe();
  // Taking the list from a default ComboRecipe gives the checked combo a plain list with no
  // checked list behind it.
  recipe.list = ComboRecipe().list;
  ASSERT_TRUE(Make(recipe));
  EXPECT_FALSE(combo_->GetCheckedList());
  // Without a checked list, Initialize answers E_FAIL and SetItemChecked leaves the box
  // unsignaled.
  EXPECT_EQ(combo_->Initialize(), E_FAIL);
  combo_->SetItemChecked(0, true);
  EXPECT_FALSE(combo_->IsSignaled());
  LONG width = 0;
  LONG height = 0;
  EXPECT_EQ(combo_->GetCheckBoxSize(width, height), E_FAIL);
}

}  // namespace
}  // namespace QvCheckedComboBoxTests
