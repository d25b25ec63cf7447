// The combo view: the value shared with its view, the value text, the horizontal fit of the
// opening view and its looks.
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltCombos.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <string>

namespace QvComboViewTests {
namespace {

using Qv::Testing::Recorder;

class ComboViewTest : public ::testing::Test {
 protected:
  // x places the combo; viewX and viewWidth place and size its view relative to it. A viewWidth of
  // 0 gives a combo with no view, as the last test shows. Each call replaces combo_ and builds a
  // new Recorder, so notification counts start again for every combo.
  Qv::RCPtr<Qv::LComboView> Make(double x = 10, double viewX = 0, double viewWidth = 150) {
    combo_ = Qv::Testing::MakeComboView(windows_, x, viewX, viewWidth);
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    if (combo_) {
      // Registration happens only when the combo was built, so a failed Make leaves an empty
      // recorder.
      for (const WCHAR* name : {Qv::NID_VALUE_CHANGE, Qv::NID_DROPDOWN_OPENING}) {
        recorder_->RegisterForNotification(combo_, name);
      }
    }
    return combo_;
  }
  std::u16string Text() const { return combo_->GetText().GetCString(); }
  std::u16string LookName() const {
    return combo_->GetLookIndexName(combo_->GetFirstVisibleLookIndex()).GetCString();
  }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LComboView> combo_;
  Qv::RCPtr<Recorder> recorder_;
};

TEST_F(ComboViewTest, AViewStickingOutOnTheRightOpensShiftedToEndAtTheTopLevelEdge) {
  // The window's top-level control is 300 wide.
  const struct {
    const char* rule;
    double comboX;
    double viewX;
    double viewWidth;
    // The expected left edge of the opened view in root coordinates, where the view's own x is
    // relative to the combo.
    double leftInRoot;
  } cases[] = {
      {"100 past the right edge: shifted to end there", 10, 90, 300, 0},
      {"wider than the top-level control: at its left edge", 10, 0, 301, 0},
      {"fits: stays", 10, 20, 100, 30},
      {"starting left of the top-level control: moved onto it", 10, -30, 100, 0},
      {"near the right: shifted by the overhang", 150, 0, 200, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The previous case's combo is destroyed first, so each NID_DROPDOWN_OPENING count of 1
    // belongs to its own case.
    if (combo_) combo_->Destroy();
    ASSERT_TRUE(Make(c.comboX, c.viewX, c.viewWidth));
    ASSERT_EQ(combo_->ShowDropDown(true), 0);
    ASSERT_TRUE(combo_->IsShowingDropDown());
    EXPECT_DOUBLE_EQ(combo_->GetView()->GetPositionInRoot().x, c.leftInRoot);
    EXPECT_EQ(recorder_->Count("NID_DROPDOWN_OPENING"), 1);
    EXPECT_TRUE(combo_->GetView()->HasFocus());
    EXPECT_EQ(combo_->ShowDropDown(false), 0);
    EXPECT_FALSE(combo_->IsShowingDropDown());
  }
}

TEST_F(ComboViewTest, AChangeInTheViewChangesTheValueTheTextAndIsSent) {
  ASSERT_TRUE(Make());
  // Over the range 0 to 10, a normalized 0.5 reads as 5, which is the text shown.
  combo_->SetValueRange(0, 10, 0);
  combo_->GetView()->SetNormalizedValue(0.5);
  EXPECT_DOUBLE_EQ(combo_->GetNormalizedValue(), 0.5);
  EXPECT_EQ(Text(), u"5");
  EXPECT_EQ(recorder_->Count("NID_VALUE_CHANGE"), 1);
  // Setting the value goes the other way too: from the combo into its view.
  combo_->SetNormalizedValue(0.25);
  EXPECT_DOUBLE_EQ(combo_->GetView()->GetNormalizedValue(), 0.25) << "and back into the view";
}

TEST_F(ComboViewTest, TheTextShowsTheRangedValueWithTheDecimals) {
  const struct {
    LONG decimals;
    std::u16string text;
  } cases[] = {{0, u"3"}, {1, u"2.6"}, {2, u"2.60"}, {-4, u"3"}, {99, u"2.60000000000000009"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decimals);
    if (combo_) combo_->Destroy();
    ASSERT_TRUE(Make());
    combo_->SetValueRange(0, 10, 0);
    combo_->SetDecimals(c.decimals);
    combo_->SetNormalizedValue(0.26);
    EXPECT_EQ(Text(), c.text);
  }
}

TEST_F(ComboViewTest, ItsLooksAreTheComboBoxsUnderItsOwnNames) {
  ASSERT_TRUE(Make());
  EXPECT_EQ(LookName(), u"COMBO_VIEW_CLOSED");
  // (50, 20) lies over the combo, so the move gives it the hover look.
  windows_.window->Move({50, 20});
  EXPECT_EQ(LookName(), u"COMBO_VIEW_CLOSED_HOVER");
  windows_.window->Press({50, 20});
  EXPECT_TRUE(combo_->IsShowingDropDown()) << "a press opens";
  EXPECT_EQ(LookName(), u"COMBO_VIEW_OPEN_HOVER_FOCUSED");
  combo_->SetEnabled(false);
  EXPECT_EQ(LookName(), u"COMBO_VIEW_DISABLED");
}

TEST_F(ComboViewTest, WithoutViewItNeverOpensAndKeepsItsValue) {
  // With a viewWidth of 0 there is no view; the value and its text still work without one.
  ASSERT_TRUE(Make(10, 0, 0));
  EXPECT_FALSE(combo_->GetView());
  EXPECT_EQ(combo_->ShowDropDown(true), E_FAIL);
  EXPECT_FALSE(combo_->IsShowingDropDown());
  combo_->SetValueRange(0, 10, 0);
  combo_->SetNormalizedValue(0.4);
  EXPECT_EQ(Text(), u"4");
  EXPECT_EQ(combo_->GetDropDownExtent(100.0f), 0);
}

}  // namespace
}  // namespace QvComboViewTests
