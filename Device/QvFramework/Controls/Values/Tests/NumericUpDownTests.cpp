#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

namespace {

// Counts "NID_VALUE_CHANGE" from one control.
class ValueListener : public Qv::LNotificationClient {
 public:
  explicit ValueListener(const Qv::RCPtr<Qv::LControl>& control) {
    RegisterForNotification(control, Qv::NID_VALUE_CHANGE);
  }
  ~ValueListener() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    ++changes;
  }
  int changes = 0;
};

class NumericUpDownTest : public Qv::Testing::FactoryFixture {};

TEST_F(NumericUpDownTest, DecimalPlacesIgnoreANegativeCount) {
  const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
  EXPECT_EQ(number->GetDecimalPlaces(), 0);
  const struct {
    LONG set;
    LONG expected;
  } cases[] = {{2, 2}, {-1, 2}, {0, 0}, {7, 7}, {-2147483647 - 1, 7}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.set);
    number->SetDecimalPlaces(each.set);
    EXPECT_EQ(number->GetDecimalPlaces(), each.expected);
  }
}

TEST_F(NumericUpDownTest, StepIsStoredAsGiven) {
  const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
  EXPECT_EQ(number->GetIncrement(), 1.0);
  number->SetIncrement(0.25);
  EXPECT_EQ(number->GetIncrement(), 0.25);
  number->SetIncrement(-3.0);
  EXPECT_EQ(number->GetIncrement(), -3.0);
}

TEST_F(NumericUpDownTest, RangeIsReadableAndAValueChangeIsAnnounced) {
  const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
  const Qv::RCPtr<ValueListener> listener(new ValueListener(number));
  ASSERT_EQ(number->SetValueRange(1.0, 100.0, 1), 0);
  EXPECT_EQ(number->GetMinimum(), 1.0);
  EXPECT_EQ(number->GetMaximum(), 100.0);
  EXPECT_EQ(number->GetRangeMode(), 1);
  EXPECT_DOUBLE_EQ(number->SetRangeValue(10.0), 10.0);
  EXPECT_EQ(listener->changes, 1);
  number->SetRangeValue(10.0);
  EXPECT_EQ(listener->changes, 1) << "the same value";
}

}  // namespace
