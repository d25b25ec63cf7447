/*
 * Tests of LMultiStateButton built under ControlWindow with 21 looks, which is seven per state for
 * three states. They cover clicks cycling the states, values between states rounding to the
 * nearest one, the drag threshold before the pressed look, the pressed moment of Enter,
 * display-only, the clamping of NUMBER_OF_STATES, the refusal of radio mode, and a subclass whose
 * entry in the button's own handler table answers before the button's. Make adds NOT_FOCUSABLE to
 * every button it builds. The Enter test builds its own button so that it can take focus.
 */
#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvButtonTests {
namespace {

using namespace Qv::Testing;
using MultiState = Qv::RCPtr<Built<Qv::LMultiStateButton>>;

constexpr Qv::PointT<LONG> Over{20, 20};
constexpr Qv::PointT<LONG> Away{200, 150};

class MultiStateButtonTest : public ::testing::Test {
 protected:
  MultiState Make(TextPairs params, LONG looks = 21) {
    // NOT_FOCUSABLE keeps clicks from focusing the button, so the expected looks stay in each
    // state's unfocused set.
    params.emplace_back(u"NOT_FOCUSABLE", u"true");
    const MultiState button =
        Build<Qv::LMultiStateButton>(window_.top, u"m", {At(10, 10, 50, 20), LookColors(looks), params, {}, {}});
    button->Finish();
    return button;
  }
  ControlWindow window_;
};

// A class above the multi-state button that answers "NID_SIMULATE_CLICK" in the multi-state
// button's own table.
class InterceptingButton : public Qv::LMultiStateButton {
 public:
  using LMultiStateButton::LMultiStateButton;
  QVRESULT Intercept() {
    // The entry is registered after Finish, and the test shows that it answers NID_SIMULATE_CLICK
    // in place of the button's own entry. Returning 1 marks the notification handled.
    return GetMultiStateHandlers()->RegisterForNotificationByName(
        static_cast<MultiStateHandlers::HandlerMethod>(&InterceptingButton::OnSimulateClickFirst), Qv::NID_SIMULATE_CLICK);
  }
  int intercepted = 0;

 private:
  Qv::NHRESULT OnSimulateClickFirst(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    ++intercepted;
    return 1;
  }
};

TEST_F(MultiStateButtonTest, ItsOwnTableAnswersBeforeTheButtonsAndUnregisteringEmptiesEveryTable) {
  const Qv::RCPtr<Built<InterceptingButton>> button =
      Build<InterceptingButton>(window_.top, u"m", {At(10, 10, 50, 20), LookColors(21), {}, {}, {}});
  ASSERT_EQ(button->Finish(), 0);
  ASSERT_EQ(button->Intercept(), 0);
  button->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIMULATE_CLICK));
  EXPECT_EQ(button->intercepted, 1);
  EXPECT_FALSE(button->IsSimulatedPressShowing()) << "the button's own entry was not reached";
  // This removes the subclass's entry and the button's own, so the next simulated click reaches
  // neither.
  button->UnregisterForNotification(nullptr, Qv::NID_SIMULATE_CLICK);
  button->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIMULATE_CLICK));
  EXPECT_EQ(button->intercepted, 1);
  EXPECT_FALSE(button->IsSimulatedPressShowing()) << "gone from the button's table too";
}

TEST_F(MultiStateButtonTest, ClicksCycleThroughTheStatesWithSevenLooksEach) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"3"}, {u"AUTO_VALUE_SET", u"true"}});
  const Qv::RCPtr<Recorder> values(new Recorder);
  values->RegisterForNotification(button, Qv::NID_VALUE_CHANGE);
  struct Step {
    double normalized;
    LONG look;
  };
  // With three states, each click moves up one state: state 1 is 0.5 and shows look 7, state 2 is
  // 1.0 and shows look 14, and after the last state it wraps to 0.
  for (const Step& step : {Step{0.5, 7}, Step{1.0, 14}, Step{0.0, 0}}) {
    window_.Click(Over);
    window_.Move(Away);
    EXPECT_EQ(button->GetNormalizedValue(), step.normalized);
    EXPECT_EQ(window_.DrawnLook(21), step.look);
  }
  // The value-change parameter carries the ranged value, 0 to 2, not the normalized one.
  EXPECT_EQ(values->values, (std::vector<double>{1, 2, 0})) << "the ranged value is the state";
  values->UnregisterForAllNotifications();
}

TEST_F(MultiStateButtonTest, WithoutAutoValueSetAClickKeepsTheState) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"3"}});
  window_.Click(Over);
  EXPECT_EQ(button->GetState(), 0);
}

TEST_F(MultiStateButtonTest, AValueBetweenStatesShowsTheNearestState) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"3"}});
  button->SetNormalizedValue(0.3);
  // 0.3 of the maximum 2 is 0.6, which rounds to state 1, whose plain look is 7.
  EXPECT_EQ(button->GetState(), 1) << "0.6 rounds to 1";
  EXPECT_EQ(window_.DrawnLook(21), 7);
}

TEST_F(MultiStateButtonTest, ThePressedLookWaitsForTheDragThreshold) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"3"}});
  window_.Press(Over);
  // A move of 3 pixels is still under the threshold. A move of 5 pixels crosses it and shows the
  // pressed look.
  EXPECT_EQ(window_.DrawnLook(21), 0) << "pressed without moving";
  window_.Move({Over.x + 3, Over.y});
  window_.Move({Over.x + 5, Over.y});
  EXPECT_EQ(window_.DrawnLook(21), 2) << "dragged";
  window_.Release(Over);
}

TEST_F(MultiStateButtonTest, EnterShowsThePressedLookOfTheStateThenAdvances) {
  const MultiState button =
      Build<Qv::LMultiStateButton>(window_.top, u"focusable", {At(10, 10, 50, 20), LookColors(21),
                                                                {{u"NUMBER_OF_STATES", u"3"}, {u"AUTO_VALUE_SET", u"true"}},
                                                                {}, {}});
  button->Finish();
  button->SetNormalizedValue(0.5);
  button->TakeFocus(true);
  ASSERT_TRUE(button->HasFocus());
  window_.Key(VK_RETURN);
  EXPECT_EQ(window_.DrawnLook(21), 7 + 5) << "state 1, focused and pressed";
  // After the pressed moment, the click moves the button from state 1 to state 2.
  window_.Idle(160);
  EXPECT_EQ(button->GetState(), 2);
  EXPECT_EQ(window_.DrawnLook(21), 14 + 3) << "state 2, focused";
}

TEST_F(MultiStateButtonTest, ADisplayOnlyButtonKeepsItsLook) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"3"}});
  button->SetDisplayOnly(true);
  button->SetNormalizedValue(1.0);
  EXPECT_EQ(button->GetState(), 2);
  // The state follows the value, but a display-only button keeps look 0.
  EXPECT_EQ(window_.DrawnLook(21), 0);
}

// Fewer than one state would make a negative range whose last state is no unsigned number.
TEST_F(MultiStateButtonTest, FewerThanOneStateCountsAsOne) {
  // Zero, a negative number and text that is not a number all give a maximum of 0, the same as
  // "1".
  for (const char16_t* states : {u"0", u"-5", u"abc", u"1"}) {
    SCOPED_TRACE(std::u16string(states).size());
    const MultiState button = Make({{u"NUMBER_OF_STATES", states}, {u"AUTO_VALUE_SET", u"true"}});
    EXPECT_EQ(button->GetMaximum(), 0.0);
    window_.Click(Over);
    EXPECT_EQ(button->GetState(), 0);
    EXPECT_EQ(button->GetNormalizedValue(), 0.0);
    button->Destroy();
  }
}

TEST_F(MultiStateButtonTest, AHugeStateCountSaturatesAndSelectsNoLookPastTheList) {
  const MultiState button = Make({{u"NUMBER_OF_STATES", u"99999999999"}, {u"AUTO_VALUE_SET", u"true"}});
  // The count is clamped to 2147483647, the largest 32-bit signed value, whose last state is
  // 2147483646.
  EXPECT_EQ(button->GetMaximum(), 2147483646.0);
  button->SetNormalizedValue(1.0);
  // The looks of the last state lie far past the 21 in the list.
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 0) << "no such look: the current one stays";
  window_.Click(Over);
  // A click from the last state wraps to state 0.
  EXPECT_EQ(button->GetNormalizedValue(), 0.0) << "after the last state the first";
}

TEST_F(MultiStateButtonTest, IsNeverARadioButton) {
  const MultiState button = Make({{u"IS_RADIO", u"true"}});
  EXPECT_FALSE(button->IsRadio());
  // Turning radio mode on fails with E_FAIL, while turning it off succeeds.
  EXPECT_EQ(button->SetIsRadio(true), E_FAIL);
  EXPECT_EQ(button->SetIsRadio(false), 0);
}

}  // namespace
}  // namespace QvButtonTests
