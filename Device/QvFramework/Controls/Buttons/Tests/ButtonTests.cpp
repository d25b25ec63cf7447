/*
 * Behaviour tests of LButton built in code under ControlWindow's headless window. They cover
 * toggling and half values, parsing of the boolean create parameters, radio siblings, auto-repeat
 * timing on virtual time, the delayed click of Enter, simulated clicks with modifiers and
 * enabling, display-only and drag-out looks, look names, the tooltip of clipped text, and a
 * handler that destroys the button during its own notification. Looks are read back with DrawnLook
 * over 14 colours. Notifications are watched by Recorders, which TearDown unregisters.
 */
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvButtonTests {
namespace {

using namespace Qv::Testing;
using Button = Qv::RCPtr<Built<Qv::LButton>>;

// Seven looks per value: 0 to 6 for off and 7 to 13 for on, as the names BUTTON_ON_FOCUSED_PRESSED
// at 12 and BUTTON_ON_DISABLED at 13 show.
constexpr LONG Looks = 14;
// The button's area in the window: 50 x 20 at (10, 10).
constexpr Qv::PointT<LONG> Inside{20, 20};
// Outside lies clear of every button made here, the rightmost of which ends at x 240 and y 30, yet
// inside the 300 x 300 window.
constexpr Qv::PointT<LONG> Outside{200, 150};

class ButtonTest : public ::testing::Test {
 protected:
  // Each button is 50 x 20 at (x, 10). The radio test places them 60 apart so that no two overlap.
  Button Make(const char16_t* name, TextPairs params, LONG x = 10) {
    const Button button = Build<Qv::LButton>(window_.top, name, {At(x, 10, 50, 20), LookColors(Looks), params, {}, {}});
    button->Finish();
    return button;
  }
  Qv::RCPtr<Recorder> Listen(const Qv::RCPtr<Qv::LControl>& control, std::vector<const WCHAR*> names) {
    const Qv::RCPtr<Recorder> recorder(new Recorder);
    for (const WCHAR* name : names) recorder->RegisterForNotification(control, name);
    // Each recorder is kept so that TearDown can unregister it while the window and its controls
    // still exist.
    recorders_.push_back(recorder);
    return recorder;
  }
  void TearDown() override {
    for (const Qv::RCPtr<Recorder>& recorder : recorders_) recorder->UnregisterForAllNotifications();
  }

  ControlWindow window_;
  std::vector<Qv::RCPtr<Recorder>> recorders_;
};

TEST_F(ButtonTest, HalfCountsAsOnAndAClickTogglesIt) {
  const Button button = Make(u"b", {{u"AUTO_VALUE_SET", u"true"}});
  button->SetNormalizedValue(0.5);
  EXPECT_TRUE(button->IsOn());
  EXPECT_EQ(window_.DrawnLook(Looks), 7) << "BUTTON_ON";
  window_.Click(Inside);
  EXPECT_EQ(button->GetNormalizedValue(), 0.0);
  window_.Move(Outside);
  // The click may have given the button focus, so either plain off (0) or focused off (3) passes.
  EXPECT_EQ(window_.DrawnLook(Looks), button->HasFocus() ? 3 : 0) << "off";
}

TEST_F(ButtonTest, OnlyTheLowerCasedTextTrueSetsTheBooleanParameters) {
  struct Case {
    const char16_t* text;
    bool set;
  };
  // The texts "TRUE" and "True" set the parameters as "true" does, because the text is lower-cased
  // before it is compared. The texts "1", "yes" and the empty one do not.
  for (const Case& test : {Case{u"1", false}, Case{u"yes", false}, Case{u"", false}, Case{u"TRUE", true},
                           Case{u"True", true}, Case{u"true", true}}) {
    // The case is traced by its text's length because char16_t text cannot be streamed into the
    // trace.
    SCOPED_TRACE(std::u16string(test.text).size());
    const Button button = Make(u"b", {{u"AUTO_VALUE_SET", test.text}, {u"IS_RADIO", test.text}});
    EXPECT_EQ(button->GetAutoValueSet(), test.set);
    EXPECT_EQ(button->IsRadio(), test.set);
    window_.Click(Inside);
    // Without AUTO_VALUE_SET the click leaves the value at 0.
    EXPECT_EQ(button->GetNormalizedValue(), test.set ? 1.0 : 0.0);
    // Each case's button is destroyed so that the next button, with the same name and place, is
    // the only one the click hits.
    button->Destroy();
  }
}

TEST_F(ButtonTest, ARadioButtonTurnsOnAndClearsOnlyItsRadioSiblings) {
  const TextPairs radio = {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"true"}};
  const Button a = Make(u"a", radio, 10);
  const Button b = Make(u"b", radio, 70);
  const Button c = Make(u"c", radio, 130);
  const Button plain = Make(u"plain", {{u"AUTO_VALUE_SET", u"true"}}, 190);
  // plain starts on to show that a radio button turning on leaves a sibling that is not a radio
  // button alone.
  plain->SetOn(true);
  a->SetOn(true);
  const Qv::RCPtr<Recorder> aValues = Listen(a, {Qv::NID_VALUE_CHANGE});
  const Qv::RCPtr<Recorder> bValues = Listen(b, {Qv::NID_VALUE_CHANGE});

  // The point (80, 20) lies in b, which spans x 70 to 120.
  window_.Click({80, 20});
  EXPECT_EQ(b->GetNormalizedValue(), 1.0);
  EXPECT_EQ(a->GetNormalizedValue(), 0.0);
  EXPECT_EQ(aValues->values, std::vector<double>{0.0}) << "the cleared sibling announces its 0";
  window_.Click({80, 20});
  EXPECT_EQ(b->GetNormalizedValue(), 1.0) << "clicking an on radio button keeps it on";
  // Only b's first turn-on was recorded, because the second click left its value unchanged.
  EXPECT_EQ(bValues->values.size(), 1u) << "and sends nothing";

  c->SetNormalizedValue(1.0);
  EXPECT_EQ(b->GetNormalizedValue(), 0.0) << "a value set from code clears the siblings too";
  EXPECT_EQ(plain->GetNormalizedValue(), 1.0) << "a sibling that is no radio button is never touched";
}

TEST_F(ButtonTest, HeldAutoRepeatFiresAtOnceAfterTheDelayThenEachPeriodAndFreezesOutside) {
  const Button button = Make(u"b", {});
  button->SetAutoRepeat(true);
  const Qv::RCPtr<Recorder> repeats = Listen(button, {Qv::NID_BUTTON_AUTOREPEAT, Qv::NID_LEFT_CLICK});
  // The first repeat fires on the press itself.
  window_.Press(Inside);
  EXPECT_EQ(repeats->Count("NID_BUTTON_AUTOREPEAT"), 1) << "at once";
  struct Step {
    LONGLONG milliseconds;
    Qv::PointT<LONG> pointer;
    int repeats;
  };
  // Virtual time adds up. 290 ms then 15 ms passes the 300 ms delay for the second repeat. 90 ms
  // then 15 ms passes the 100 ms period for the third. After returning inside, the 50 ms before
  // leaving plus 40 ms is still short of the period and 15 ms more reaches it, so the time spent
  // outside counts for nothing.
  const Step steps[] = {
      {290, Inside, 1}, {15, Inside, 2},                         // the delay of 0.3 s
      {90, Inside, 2},  {15, Inside, 3},                         // then every 0.1 s
      {50, Inside, 3},  {0, Outside, 3},  {1000, Outside, 3},    // frozen while outside
      {0, Inside, 3},   {40, Inside, 3},  {15, Inside, 4},       // resumes where it stood, no burst
  };
  for (const Step& step : steps) {
    window_.Move(step.pointer);
    window_.Idle(step.milliseconds);
    EXPECT_EQ(repeats->Count("NID_BUTTON_AUTOREPEAT"), step.repeats) << "after " << step.milliseconds << " ms";
  }
  window_.Release(Inside);
  EXPECT_EQ(repeats->Count("NID_LEFT_CLICK"), 1) << "released inside: a click";
  // Release ends repeating and hands back every idle request, so the 1000 ms idle that follows
  // adds no repeat.
  EXPECT_FALSE(button->IsRepeating());
  EXPECT_EQ(button->GetIdleCount(), 0);
  window_.Idle(1000);
  EXPECT_EQ(repeats->Count("NID_BUTTON_AUTOREPEAT"), 4);
}

TEST_F(ButtonTest, EnterShowsThePressedLookForAMomentThenClicksAndASecondEnterCompletesTheFirst) {
  const Button button = Make(u"b", {{u"AUTO_VALUE_SET", u"true"}});
  const Qv::RCPtr<Recorder> clicks = Listen(button, {Qv::NID_LEFT_CLICK});
  button->TakeFocus(true);
  ASSERT_TRUE(button->HasFocus());
  // Enter shows the pressed look at once but holds the click back.
  window_.Key(VK_RETURN);
  EXPECT_EQ(window_.DrawnLook(Looks), 2) << "pressed, off, without focus";
  window_.Idle(100);
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 0);
  // The click has not fired at 100 ms but has at 160 ms, so the pressed moment ends in between.
  window_.Idle(60);
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 1);
  EXPECT_EQ(button->GetNormalizedValue(), 1.0);

  window_.Key(VK_RETURN);
  // While Enter is pressing, the look is the unfocused pressed one even though the button holds
  // focus: 2 when off and 7 + 2 = 9 when on.
  EXPECT_EQ(window_.DrawnLook(Looks), 9) << "pressed, on";
  window_.Key(VK_RETURN);
  // A second Enter during the pressed moment fires the pending click at once and starts a pressed
  // moment of its own, which the following 160 ms completes.
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 2) << "the second Enter completed the first click";
  window_.Idle(160);
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 3);
  EXPECT_EQ(button->GetIdleCount(), 0) << "every idle request given back";
}

// An application whose keyboard holds Ctrl and Alt, while the platform's keys are all up.
class CtrlAltApplication : public Qv::LTestApplication {
 public:
  // Key state is answered from the application rather than the platform, so the click's modifiers
  // can come only from here.
  QVRESULT GetKeyState(LONG virtualKey, bool* down, bool* toggled) const override {
    *down = virtualKey == VK_CONTROL || virtualKey == VK_MENU;
    *toggled = false;
    return 0;
  }
};

TEST_F(ButtonTest, ASimulatedClickCarriesTheModifierKeysTheRootWindowReports) {
  CtrlAltApplication app;
  // Clearing the platform's input state leaves the application's Ctrl and Alt as the only held
  // keys.
  Platform::Win32::ResetInputState();
  const Button button = Make(u"b", {});
  // All bits are set so that a click that never reaches the action fails the comparison.
  ULONG modifiers = 0xFFFFFFFF;
  const Qv::RCPtr<Recorder> clicks = Listen(button, {Qv::NID_LEFT_CLICK});
  clicks->action = [&modifiers](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
    if (const auto* click = notification->GetParameterAs<Qv::LMouseButtonParam>()) modifiers = click->Modifiers;
  };
  button->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIMULATE_CLICK));
  // 200 ms covers the simulated press's pressed moment before its click fires.
  window_.Idle(200);
  ASSERT_EQ(clicks->Count("NID_LEFT_CLICK"), 1);
  EXPECT_EQ(modifiers, Qv::KeyModifierCtrl | Qv::KeyModifierAlt);
}

TEST_F(ButtonTest, ASimulatedClickNeedsTheButtonEnabledUpTheTree) {
  const Button button = Make(u"b", {});
  const Qv::RCPtr<Recorder> clicks = Listen(button, {Qv::NID_LEFT_CLICK});
  // Disabling only the parent is enough to refuse the simulated click.
  window_.top->SetEnabled(false);
  button->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIMULATE_CLICK));
  window_.Idle(200);
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 0);
  window_.top->SetEnabled(true);
  button->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIMULATE_CLICK));
  window_.Idle(200);
  EXPECT_EQ(clicks->Count("NID_LEFT_CLICK"), 1);
}

TEST_F(ButtonTest, ADisplayOnlyButtonTakesNoPointerAndShowsOnlyOffOrOn) {
  const Button button = Make(u"b", {{u"AUTO_VALUE_SET", u"true"}});
  // A display-only button ignores the click, and being disabled does not change its look: 0 when
  // off and 7 when on.
  button->SetDisplayOnly(true);
  window_.Click(Inside);
  EXPECT_EQ(button->GetNormalizedValue(), 0.0);
  button->SetEnabled(false);
  EXPECT_EQ(window_.DrawnLook(Looks), 0);
  button->SetOn(true);
  EXPECT_EQ(window_.DrawnLook(Looks), 7);
}

TEST_F(ButtonTest, DraggedOutWhileHeldShowsHoverUnlessKeptPressedOutside) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const Button button = Make(u"b", {{u"NOT_FOCUSABLE", u"true"}});
    button->SetKeepPressedOutside(keep);
    window_.Press(Inside);
    EXPECT_EQ(window_.DrawnLook(Looks), 2);
    window_.Move(Outside);
    // Dragged out without KeepPressedOutside, the button falls back to the hover look 1. With it,
    // the pressed look 2 stays.
    EXPECT_EQ(window_.DrawnLook(Looks), keep ? 2 : 1);
    window_.Release(Outside);
    // Released outside, so the look returns to plain off in both cases.
    EXPECT_EQ(window_.DrawnLook(Looks), 0);
    button->Destroy();
  }
}

TEST_F(ButtonTest, ALookIndexPastTheLooksKeepsTheCurrentLook) {
  // Only three looks exist, while turning on would select look 7.
  const Button button = Build<Qv::LButton>(window_.top, u"few", {At(10, 10, 50, 20), LookColors(3), {}, {}, {}});
  button->Finish();
  button->SetOn(true);
  EXPECT_EQ(button->GetFirstVisibleLookIndex(), 0) << "no look 7: look 0 stays";
}

TEST_F(ButtonTest, LookNamesForTheDesigner) {
  const Button button = Make(u"b", {});
  EXPECT_EQ(button->GetLookIndexName(0), u"BUTTON_OFF");
  EXPECT_EQ(button->GetLookIndexName(12), u"BUTTON_ON_FOCUSED_PRESSED");
  EXPECT_EQ(button->GetLookIndexName(13), u"BUTTON_ON_DISABLED");
  // Past the last index the name reports the index it was asked for.
  EXPECT_EQ(button->GetLookIndexName(14), u"Undefined Look Index 14:");
}

TEST_F(ButtonTest, TheTooltipIsTheTextWhileTheTextIsClipped) {
  Qv::LTestApplication app;
  // The recording renderer does the measuring. At 7 pixels per character, "Apply" needs 35 pixels.
  app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(new Qv::LRecordingRenderer()));
  const Qv::ConstRCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  const Qv::RCPtr<Qv::LColorizer> ink =
      Qv::LColorizer::Create(Qv::RGBAColor(0xFF000000), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  const Qv::ConstRCPtr<Qv::LLookTextDescriptor> text(new Qv::LLookTextDescriptor(
      {0.0f, 0, 1.0f, 0, 0.0f, 0.0f, 0, 1.0f, 0, 0.0f}, Qv::LVisualPartDescriptor::GetOrCreate(ink, 1, 1, 0, 1.0f, {}),
      font));
  for (double width : {20.0, 60.0}) {
    SCOPED_TRACE(width);
    const Button button = Build<Qv::LButton>(
        window_.top, u"b", {At(0, 0, width, 20), {0xFFFFFFFF}, {}, {{u"TOOLTIP", u"Tip"}}, text});
    button->Finish();
    button->SetText(u"Apply");
    // Building the lines by hand settles whether the text is clipped before the tooltip is asked
    // for.
    button->GetLook(0)->GetTextObject()->BuildLines();
    // At a width of 20 the 35-pixel text is clipped, so the tooltip is the text. At 60 it fits,
    // and the TOOLTIP entry of the string table, "Tip", is used.
    EXPECT_EQ(button->GetToolTipText(), width < 35 ? u"Apply" : u"Tip") << "5 characters of 7 pixels";
    button->Destroy();
  }
}

// A handler that destroys the button and lets go of it.
TEST_F(ButtonTest, AHandlerMayDestroyTheButtonInsideItsClickOrRepeat) {
  for (const WCHAR* name : {Qv::NID_LEFT_CLICK, Qv::NID_BUTTON_AUTOREPEAT}) {
    SCOPED_TRACE((Qv::StringT<WCHAR, char>(name).ToNarrow().GetCString()));
    Button button = Make(u"b", {{u"AUTO_VALUE_SET", u"true"}});
    button->SetAutoRepeat(true);
    const Qv::RCPtr<Recorder> recorder = Listen(button, {name});
    // button is captured by reference and set to null, so the guard keeps a later delivery from
    // touching the destroyed button.
    recorder->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
      if (!button) return;
      button->Destroy();
      button = nullptr;
    };
    button->TakeFocus(true);
    // Both the Enter-and-wait path and the held press lead to the notification being listened for.
    // Whichever reaches it first destroys the button, and the later input falls on an empty
    // window.
    window_.Key(VK_RETURN);
    window_.Idle(200);
    window_.Press(Inside);
    window_.Idle(400);
    window_.Release(Inside);
    EXPECT_FALSE(button) << "the handler ran";
    // Destroy also removed the button from top's children.
    EXPECT_EQ(window_.top->GetChildren().Count(), 0u);
  }
}

}  // namespace
}  // namespace QvButtonTests
