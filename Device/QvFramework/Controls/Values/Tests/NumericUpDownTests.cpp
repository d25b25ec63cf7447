/*
 * Tests the numeric up-down control with two fixtures. A factory fixture makes bare controls to
 * check decimal places, the step, range checks, create parameters, formatting and the allowed
 * characters. A headless window fixture builds the control with its text box and, optionally, its
 * buttons. It types and commits text, sends keys, presses buttons and advances virtual time.
 * ValueListener counts value changes and the testing Recorder keeps notification names in order.
 * Values are read back by mapping the normalized value through NormalizedToValue, so every window
 * check passes through the range mapping.
 */
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Controls/Values/Testing/BuiltNumericUpDown.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {

// Counts "NID_VALUE_CHANGE" from one control.
class ValueListener : public Qv::LNotificationClient {
 public:
  // Registering in the constructor means a listener counts changes from the moment it is made.
  explicit ValueListener(const Qv::RCPtr<Qv::LControl>& control) {
    RegisterForNotification(control, Qv::NID_VALUE_CHANGE);
  }
  // Unregistering here keeps the control from holding a registration after the listener is gone.
  ~ValueListener() override { UnregisterForAllNotifications(); }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    // Every notification is counted whatever its name, so the count is right only while the
    // constructor's single registration stands.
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
  // The step is not checked for sign; -3 is kept.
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
  // SetRangeValue returns the value it took, here 10 inside 1 to 100.
  EXPECT_DOUBLE_EQ(number->SetRangeValue(10.0), 10.0);
  EXPECT_EQ(listener->changes, 1);
  // Setting the value it already holds announces nothing.
  number->SetRangeValue(10.0);
  EXPECT_EQ(listener->changes, 1) << "the same value";
}

// Every range parameter is read before the one range is set: a minimum read alone would meet the
// maximum of 0 that a new control has and be refused. (The cases of a first reading, one range
// per parameter, gave 0 .. 100 for the first case.)
TEST_F(NumericUpDownTest, CreateParametersSetTheRangeOnceFromEveryRangeParameter) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, const char16_t*>> params;
    double minimum;
    double maximum;
    LONG mode;
    double increment;
    LONG places;
  };
  // A new control has a 0 to 0 linear range, step 1 and 0 places; a refused range leaves those.
  // For example, a lone minimum of 50 exceeds the maximum of 0, and geometric from 0 is refused,
  // so both end at 0 to 0. An unknown kind 2 is dropped while its maximum still applies. NaN and
  // infinite texts count as absent, so "nan" with 5 gives 0 to 5.
  const Case cases[] = {
      {"minimum above the maximum in force", {{u"RANGE_MIN", u"1"}, {u"RANGE_MAX", u"100"}}, 1, 100, 0, 1, 0},
      {"a minimum alone above 0", {{u"RANGE_MIN", u"50"}}, 0, 0, 0, 1, 0},
      {"negative", {{u"RANGE_MAX", u"10"}, {u"RANGE_MIN", u"-5"}}, -5, 10, 0, 1, 0},
      {"geometric", {{u"RANGE_TYPE", u"1"}, {u"RANGE_MIN", u"2"}, {u"RANGE_MAX", u"8"}}, 2, 8, 1, 1, 0},
      {"kind 2 ignored", {{u"RANGE_TYPE", u"2"}, {u"RANGE_MAX", u"8"}}, 0, 8, 0, 1, 0},
      {"geometric from 0 refused", {{u"RANGE_TYPE", u"1"}, {u"RANGE_MAX", u"8"}}, 0, 0, 0, 1, 0},
      {"not a number counts as absent", {{u"RANGE_MIN", u"nan"}, {u"RANGE_MAX", u"5"}}, 0, 5, 0, 1, 0},
      {"infinite counts as absent", {{u"RANGE_MAX", u"inf"}, {u"RANGE_MIN", u"-1e999"}}, 0, 0, 0, 1, 0},
      {"a span beyond the doubles", {{u"RANGE_MIN", u"-1e308"}, {u"RANGE_MAX", u"1e308"}}, 0, 0, 0, 1, 0},
      {"step and places", {{u"INCREMENT", u"0.25"}, {u"DECIMAL_PLACES", u"2"}}, 0, 0, 0, 0.25, 2},
      {"a step that is no number", {{u"INCREMENT", u"nan"}, {u"DECIMAL_PLACES", u"-3"}}, 0, 0, 0, 1, 0},
      {"an infinite step", {{u"INCREMENT", u"-inf"}}, 0, 0, 0, 1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
    Qv::LCreateParamTable::ParamMap map;
    // Each value is entered as text of type "String", as a skin would give it.
    for (const auto& [id, value] : test.params) map[id] = {value, u"String"};
    EXPECT_EQ(number->ApplyNumericCreateParams(*Qv::LCreateParamTable::Create(map)), 0);
    EXPECT_EQ(number->GetMinimum(), test.minimum);
    EXPECT_EQ(number->GetMaximum(), test.maximum);
    EXPECT_EQ(number->GetRangeMode(), test.mode);
    EXPECT_EQ(number->GetIncrement(), test.increment);
    EXPECT_EQ(number->GetDecimalPlaces(), test.places);
    // Even the text "inf" never becomes the maximum.
    EXPECT_NE(number->GetMaximum(), inf);
  }
}

TEST_F(NumericUpDownTest, ARangeIsRefusedUnlessOrderedOfAKnownKindAndFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double minimum;
    double maximum;
    LONG mode;
    QVRESULT result;
  };
  // Each refused case must leave the -2 to 2 linear range set just before it. Reversed and NaN
  // bounds give E_FAIL, while an unknown kind, geometric across 0, an infinite bound, or a span or
  // ratio that overflows a double give E_INVALIDARG. For example, 1e308 divided by 1e-308 would be
  // 1e616. A minimum equal to the maximum is accepted.
  const Case cases[] = {
      {"reversed", 5, 1, 0, E_FAIL},
      {"not a number", nan, 1, 0, E_FAIL},
      {"unknown kind", 1, 5, 2, E_INVALIDARG},
      {"geometric through 0", -1, 5, 1, E_INVALIDARG},
      {"infinite", -inf, 0, 0, E_INVALIDARG},
      {"span beyond the doubles", -1e308, 1e308, 0, E_INVALIDARG},
      {"ratio beyond the doubles", 1e-308, 1e308, 1, E_INVALIDARG},
      {"a single value", 3, 3, 0, 0},
      {"geometric", 1, 5, 1, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
    ASSERT_EQ(number->SetValueRange(-2, 2, 0), 0);
    EXPECT_EQ(number->SetValueRange(test.minimum, test.maximum, test.mode), test.result);
    const bool taken = test.result == 0;
    EXPECT_EQ(number->GetMinimum(), taken ? test.minimum : -2);
    EXPECT_EQ(number->GetMaximum(), taken ? test.maximum : 2);
    EXPECT_EQ(number->GetRangeMode(), taken ? test.mode : 0);
  }
}

TEST_F(NumericUpDownTest, TheValueIsFormattedWithItsDecimalPlaces) {
  struct Case {
    double value;
    LONG places;
    const char16_t* text;
  };
  // Values round to the places, so 2.75 with 0 places shows 3 and 0.125 with 1 place shows 0.1.
  const Case cases[] = {{12.5, 2, u"12.50"}, {2.75, 0, u"3"}, {-3, 2, u"-3.00"}, {0.125, 1, u"0.1"}, {100, 3, u"100.000"}};
  const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
  ASSERT_EQ(number->SetValueRange(-10, 100, 0), 0);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    number->SetDecimalPlaces(test.places);
    number->SetRangeValue(test.value);
    EXPECT_EQ(number->FormatValue(), test.text);
  }
  // As many places as a skin may ask for: the text stops at the format's bound.
  number->SetDecimalPlaces(2147483647);
  // The length is only compared with the format buffer's size; no exact text is expected.
  EXPECT_LT(number->FormatValue().GetLength(), Qv::LControl::String::FormatBufferUnits);
}

TEST_F(NumericUpDownTest, TheAllowedCharactersFollowThePlacesAndTheSignOfTheMinimum) {
  const Qv::RCPtr<Qv::LNumericUpDown> number = Make<Qv::LNumericUpDown>(u"number");
  // Digits alone by default; a point joins once places exceed 0, and a minus once the minimum is
  // below 0.
  EXPECT_EQ(number->GetAllowedCharacters(), u"0123456789");
  number->SetDecimalPlaces(2);
  EXPECT_EQ(number->GetAllowedCharacters(), u"0123456789.");
  // The minus follows the range's minimum and stays independent of the places, as the next step
  // shows.
  number->SetValueRange(-10, 10, 0);
  EXPECT_EQ(number->GetAllowedCharacters(), u"0123456789.-");
  number->SetDecimalPlaces(0);
  EXPECT_EQ(number->GetAllowedCharacters(), u"0123456789-");
}

// A numeric up-down with its text box and buttons in a headless window on virtual time.
class NumericUpDownWindowTest : public ::testing::Test {
 protected:
  Qv::RCPtr<Qv::Testing::Built<Qv::LNumericUpDown>> Make(const Qv::Testing::TextPairs& params, bool buttons = true) {
    return Qv::Testing::BuildNumericUpDown(window_.top, params, buttons);
  }
  // Puts the text in the text box as typing would and commits it as losing the focus would.
  static void Commit(const Qv::LNumericUpDown& number, const char16_t* typed) {
    number.GetTextBox()->ReplaceText(typed, true);
    number.GetTextBox()->CanLoseFocus();
  }
  static Qv::LControl::String Shown(const Qv::LNumericUpDown& number) { return number.GetTextBox()->GetText(); }
  // Reading through the range mapping checks the stored value, not just the shown text.
  static double Value(const Qv::LNumericUpDown& number) { return number.NormalizedToValue(number.GetNormalizedValue()); }

  Qv::Testing::ControlWindow window_;
};

TEST_F(NumericUpDownWindowTest, TheTextBoxShowsTheValueWithItsPlaces) {
  const auto number = Make({{u"RANGE_MIN", u"0"}, {u"RANGE_MAX", u"100"}, {u"DECIMAL_PLACES", u"2"}});
  EXPECT_EQ(number->GetMinimum(), 0.0);
  EXPECT_EQ(number->GetMaximum(), 100.0);
  number->SetRangeValue(12.5);
  EXPECT_EQ(Shown(*number), u"12.50");
  number->SetDecimalPlaces(1);
  EXPECT_EQ(Shown(*number), u"12.5");
}

// Typing in the text box lets through only what a number of the range can hold, once an owner
// set the range and the places (before the control is created they are only noted).
TEST_F(NumericUpDownWindowTest, OnlyTheCharactersOfANumberInTheRangeCanBeTyped) {
  struct Case {
    const char* name;
    double minimum;
    LONG places;
    WCHAR typed;
    bool taken;
  };
  // A minus is only allowed when the minimum is below 0, a point only with places, and letters
  // such as e never.
  const Case cases[] = {
      {"a sign for a minimum of 0", 0, 2, u'-', false}, {"a sign below 0", -10, 2, u'-', true},
      {"a point with places", 0, 2, u'.', true},         {"a point without", 0, 0, u'.', false},
      {"a digit", 0, 0, u'7', true},                      {"a letter", -10, 2, u'e', false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto number = Make({});
    ASSERT_EQ(number->SetValueRange(test.minimum, 100, 0), 0);
    number->SetDecimalPlaces(test.places);
    number->SetRangeValue(12.5);
    // The key must reach the text box, which needs the focus; any result from 0 up counts as
    // success.
    ASSERT_GE(number->TakeFocus(true), 0);
    const Qv::LControl::String before = Shown(*number);
    // The key goes through the window as a real keystroke would, so the text box's character
    // filter applies; a taken character lengthens the text by one.
    window_.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromCharacter(test.typed, 0), 1)));
    EXPECT_EQ(Shown(*number).GetLength(), before.GetLength() + (test.taken ? 1 : 0));
    number->Destroy();
  }
}

// The created control reads every range parameter before it sets the range.
TEST_F(NumericUpDownWindowTest, RangeParametersGiveTheirRange) {
  const auto number = Make({{u"RANGE_MIN", u"1"}, {u"RANGE_MAX", u"100"}});
  EXPECT_EQ(number->GetMinimum(), 1.0);
  EXPECT_EQ(number->GetMaximum(), 100.0);
}

TEST_F(NumericUpDownWindowTest, ATypedNumberIsCheckedClampedAndShownFormatted) {
  struct Case {
    const char* name;
    double minimum;
    double maximum;
    double start;
    const char16_t* typed;
    double value;
    const char16_t* shown;
  };
  // Texts that are not a well-formed number keep the start value and are rewritten from it.
  // Out-of-range numbers clamp, and 1e999 goes to the maximum. "abc" ends at 0, while "nan" ends
  // at the minimum 2. "5.0" stays as typed, while "7.5" becomes "7.50". A clamped 250 is rewritten
  // as "100.00" even when the value was already 100.
  const Case cases[] = {
      {"a negative number", -10, 10, 1, u"-3", -3, u"-3.00"},
      {"a sign after the first character", -10, 10, 1, u"3-", 1, u"1.00"},
      {"a sign alone", -10, 10, 1, u"-", 1, u"1.00"},
      {"a point alone", -10, 10, 1, u".", 1, u"1.00"},
      {"two points", -10, 10, 1, u"1.5.", 1, u"1.00"},
      {"nothing", -10, 10, 1, u"", 1, u"1.00"},
      {"above the maximum", 0, 100, 5, u"250", 100, u"100.00"},
      {"above the maximum again", 0, 100, 100, u"250", 100, u"100.00"},
      {"below the minimum", 2, 100, 5, u"1", 2, u"2.00"},
      {"the value as typed", 0, 100, 5, u"5.0", 5, u"5.0"},
      {"another value as typed", 0, 100, 5, u"7.5", 7.5, u"7.50"},
      {"zero", -10, 10, 0, u"0.0", 0, u"0.00"},
      {"no number", 0, 100, 5, u"abc", 0, u"0.00"},
      {"not a number", 2, 100, 5, u"nan", 2, u"2.00"},
      {"beyond the doubles", 0, 100, 5, u"1e999", 100, u"100.00"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    // A fresh control per case, each with 2 places, so the shown texts all have two decimals.
    const auto number = Make({{u"DECIMAL_PLACES", u"2"}});
    ASSERT_EQ(number->SetValueRange(test.minimum, test.maximum, 0), 0);
    number->SetRangeValue(test.start);
    Commit(*number, test.typed);
    EXPECT_DOUBLE_EQ(Value(*number), test.value);
    EXPECT_EQ(Shown(*number), test.shown);
    number->Destroy();
  }
}

// The owner sees the typed text first: it may change it or refuse it, and hears of the commit.
TEST_F(NumericUpDownWindowTest, TheOwnerValidatesFirstAndHearsOfTheCommit) {
  const auto number = Make({{u"RANGE_MAX", u"100"}});
  const Qv::RCPtr<Qv::Testing::Recorder> owner(new Qv::Testing::Recorder());
  owner->RegisterForNotification(number, Qv::NID_TEXTBOX_VALIDATING);
  owner->RegisterForNotification(number, Qv::NID_TEXTBOX_VALIDATED);
  bool refuse = false;
  // Only validating notes are touched: the owner refuses when asked, and otherwise turns "40" into
  // "41" to show that its rewritten text is what gets committed.
  owner->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) {
    // The note hands out its parameters as const; the cast lets the owner write back Accept and
    // ProposedText.
    auto* params = const_cast<Qv::LTextValidationParams*>(note->GetParameterAs<Qv::LTextValidationParams>());
    if (params == nullptr || !(note->GetInternedName() == Qv::LControl::String(Qv::NID_TEXTBOX_VALIDATING))) return;
    if (refuse) params->Accept = false;
    if (params->ProposedText == u"40") params->ProposedText = u"41";
  };
  Commit(*number, u"40");
  EXPECT_EQ(Value(*number), 41.0);
  ASSERT_FALSE(owner->names.empty());
  // Validation comes before the commit is announced.
  EXPECT_EQ(owner->names.front(), "NID_TEXTBOX_VALIDATING");
  EXPECT_EQ(owner->names.back(), "NID_TEXTBOX_VALIDATED");
  refuse = true;
  Commit(*number, u"60");
  // A refused "60" leaves the 41 committed before.
  EXPECT_EQ(Value(*number), 41.0);
  owner->UnregisterForAllNotifications();
}

// The button repeats while held: at the press, 0.3 s later, then every 0.1 s, up to the maximum.
TEST_F(NumericUpDownWindowTest, AHeldButtonStepsAtOnceThenAfterADelayThenEveryTenthOfASecond) {
  const auto number = Make({{u"RANGE_MAX", u"2"}, {u"INCREMENT", u"0.5"}, {u"DECIMAL_PLACES", u"1"}});
  window_.Press(Qv::Testing::UpButtonPoint);
  EXPECT_EQ(Value(*number), 0.5) << "at the press";
  const struct {
    LONG after;
    double value;
  } steps[] = {{290, 0.5}, {20, 1.0}, {90, 1.0}, {20, 1.5}, {110, 2.0}, {110, 2.0}};
  LONG elapsed = 0;
  for (const auto& step : steps) {
    elapsed += step.after;
    SCOPED_TRACE(elapsed);
    window_.Idle(step.after);
    EXPECT_EQ(Value(*number), step.value);
  }
  EXPECT_EQ(Shown(*number), u"2.0");
  window_.Release(Qv::Testing::UpButtonPoint);
  window_.Press(Qv::Testing::DownButtonPoint);
  window_.Release(Qv::Testing::DownButtonPoint);
  // One press and release of the down button steps once, from 2.0 to 1.5.
  EXPECT_EQ(Value(*number), 1.5);
}

// Up and Down in the text box click the buttons: one step per press, once the button has shown
// its press for 0.15 s.
TEST_F(NumericUpDownWindowTest, UpAndDownKeysStepOnceAfterTheButtonsPressDisplay) {
  const auto number = Make({{u"RANGE_MAX", u"10"}});
  number->SetRangeValue(5);
  ASSERT_GE(number->TakeFocus(true), 0);
  ASSERT_TRUE(number->GetTextBox()->HasFocus());
  const struct {
    BYTE key;
    double value;
  } presses[] = {{VK_UP, 6}, {VK_DOWN, 5}, {VK_DOWN, 4}};
  for (const auto& press : presses) {
    const double before = Value(*number);
    window_.Key(press.key);
    // At 140 ms the button is still showing its press, so the value is unchanged; the step lands
    // before 160 ms.
    window_.Idle(140);
    EXPECT_EQ(Value(*number), before) << "still showing the press";
    window_.Idle(20);
    EXPECT_EQ(Value(*number), press.value);
    // Half a second more gives no second step, so a key does not repeat like a held button.
    window_.Idle(500);
    EXPECT_EQ(Value(*number), press.value) << "one step";
  }
}

// Without its buttons the control still takes typed numbers; Up and Down go on to the panel.
TEST_F(NumericUpDownWindowTest, WithoutButtonsTheKeysAndTypingStillWork) {
  const auto number = Make({{u"RANGE_MAX", u"10"}}, false);
  // Both buttons are null when the control is built without them.
  EXPECT_FALSE(number->GetUpButton());
  EXPECT_FALSE(number->GetDownButton());
  number->SetRangeValue(5);
  ASSERT_GE(number->TakeFocus(true), 0);
  window_.Key(VK_UP);
  window_.Idle(200);
  // The key leaves the value at 5.
  EXPECT_EQ(Value(*number), 5.0);
  Commit(*number, u"7");
  EXPECT_EQ(Value(*number), 7.0);
}

}  // namespace
