/*
 * Checks LRadioButtonPanel against real LButton children built in a ControlWindow: the panel keeps
 * one button on, orders its buttons by tab stop rather than by creation or position, and reports
 * each newly turned-on button's index through NID_SELECTION_CHANGE. The fixture builds the panel,
 * its children and a Recorder that appends each reported index to selections_, and only then
 * finishes the panel, so anything the panel reports while finishing is recorded too. Clicks go
 * through the window at ButtonPoint; values set from code go straight to a button.
 */
#include "Device/QvFramework/Controls/Buttons/RadioButtonPanel.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvRadioButtonPanelTests {
namespace {

using namespace Qv::Testing;
using Button = Qv::RCPtr<Built<Qv::LButton>>;

constexpr LONG ButtonLooks = 14;

class RadioButtonPanelTest : public ::testing::Test {
 protected:
  // A panel with buttons "first", "second" and "third" in tab-stop order, made in the order third,
  // first, second and placed left to right in that order; and a label that is no button.
  void SetUp() override {
    panel_ = Build<Qv::LRadioButtonPanel>(window_.top, u"choices", {At(0, 0, 300, 100), {0xFF202020}, {}, {}, {}});
    struct Child {
      const char16_t* name;
      LONG groupIndex;
    };
    // Listed by column, left to right; each entry's group index sets its tab stop (index + 1) and
    // its slot in buttons_, so buttons_[0] is "first" although it sits in the middle column.
    const Child children[] = {{u"third", 2}, {u"first", 0}, {u"second", 1}};
    for (LONG column = 0; column < 3; ++column) {
      const LONG groupIndex = children[column].groupIndex;
      const auto layout = [column, groupIndex](Qv::LLayoutDescriptor& l) {
        At(10 + 60 * column, 10, 50, 20)(l);
        l.TabStop = groupIndex + 1;
      };
      buttons_[groupIndex] = Build<Qv::LButton>(panel_, children[column].name, {layout, LookColors(ButtonLooks), {}, {}, {}});
      buttons_[groupIndex]->Finish();
    }
    Build<Qv::LControl>(panel_, u"label", {At(200, 10, 50, 20), {0xFF303030}, {}, {}, {}})->Finish();
    // Registered before panel_->Finish(), so a selection reported while finishing would land in
    // selections_; the first test expects none.
    listener_ = new Recorder;
    listener_->action = [this](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
      const auto* index = notification->GetParameterAs<Qv::LHolder<unsigned int>>();
      // A notification without an LHolder<unsigned int> parameter is recorded as 0xDEAD, which no
      // expected list contains, so the comparison fails.
      selections_.push_back(index == nullptr ? 0xDEADu : index->GetValue());
    };
    listener_->RegisterForNotification(panel_, Qv::NID_SELECTION_CHANGE);
    ASSERT_EQ(panel_->Finish(), 0);
  }
  // The recorder's action captures this fixture; unregistering from every distributor keeps later
  // notifications away from it.
  void TearDown() override { listener_->UnregisterForAllNotifications(); }
  // Where the button of that group index lies in the window.
  static Qv::PointT<LONG> ButtonPoint(LONG index) {
    // The column of each group index, the inverse of the children table: index 0 ("first") is in
    // column 1, so ButtonPoint(0) is (80, 20), inside the button spanning x 70 to 120 and y 10 to
    // 30.
    const LONG column[] = {1, 2, 0};
    return {20 + 60 * column[index], 20};
  }
  std::vector<double> Values() const {
    std::vector<double> values;
    for (const Button& button : buttons_) values.push_back(button->GetNormalizedValue());
    return values;
  }

  ControlWindow window_;
  Qv::RCPtr<Built<Qv::LRadioButtonPanel>> panel_;
  Button buttons_[3];
  Qv::RCPtr<Recorder> listener_;
  std::vector<unsigned int> selections_;
};

TEST_F(RadioButtonPanelTest, SetUpTurnsTheFirstInTabStopOrderOnSilently) {
  EXPECT_EQ(panel_->GetButtonCount(), 3u) << "the label is no button";
  EXPECT_EQ(Values(), (std::vector<double>{1.0, 0.0, 0.0}));
  for (const Button& button : buttons_) {
    EXPECT_TRUE(button->IsRadio());
    EXPECT_TRUE(button->GetAutoValueSet());
  }
  EXPECT_TRUE(selections_.empty());
}

TEST_F(RadioButtonPanelTest, EachButtonTurningOnReportsTheIndexOfTheFirstButtonOn) {
  struct Step {
    const char* what;
    LONG button;
    bool click;
    double value;
    std::vector<double> values;
    std::vector<unsigned int> selections;
  };
  // Steps run in order on one fixture, so each expected selections list carries the earlier
  // entries; clicking the button already on and turning one off from code add nothing.
  const Step steps[] = {
      {"the third clicked", 2, true, 0, {0.0, 0.0, 1.0}, {2}},
      {"the one on clicked again", 2, true, 0, {0.0, 0.0, 1.0}, {2}},
      {"a value from code", 1, false, 1.0, {0.0, 1.0, 0.0}, {2, 1}},
      {"0.7 counts as on", 0, false, 0.7, {0.7, 0.0, 0.0}, {2, 1, 0}},
      {"turned off from code", 0, false, 0.0, {0.0, 0.0, 0.0}, {2, 1, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.click) {
      window_.Click(ButtonPoint(step.button));
    } else {
      buttons_[step.button]->SetNormalizedValue(step.value);
    }
    EXPECT_EQ(Values(), step.values);
    EXPECT_EQ(selections_, step.selections);
  }
}

// A second panel whose only child is a plain control: Finish still answers 0, it counts no
// buttons, and a value set on the label sends no notification.
TEST_F(RadioButtonPanelTest, APanelWithoutButtonsNeverReports) {
  const auto empty = Build<Qv::LRadioButtonPanel>(window_.top, u"empty", {At(0, 150, 300, 100), {0xFF202020}, {}, {}, {}});
  const auto label = Build<Qv::LControl>(empty, u"label", {At(10, 10, 50, 20), {0xFF303030}, {}, {}, {}});
  label->Finish();
  listener_->RegisterForNotification(empty, Qv::NID_SELECTION_CHANGE);
  EXPECT_EQ(empty->Finish(), 0);
  EXPECT_EQ(empty->GetButtonCount(), 0u);
  label->SetNormalizedValue(1.0);
  EXPECT_TRUE(selections_.empty());
}

}  // namespace
}  // namespace QvRadioButtonPanelTests
