/*
 * Tests how the knob reads its create parameters (the gesture angles, the fine-adjust multiplier
 * and the linear travel), and how radial and linear drags, the Shift key, the arrow keys and the
 * wheel move its value. They also check how the value picks a film-strip frame, when the focus and
 * disabled overlays show, and how a value set during a drag waits for the release. Make builds
 * each knob with BuildKnob at (100, 100), 64 x 64, finishes it and makes it focusable. Listen
 * records the capture and key notifications. TearDown unregisters that recorder and resets the
 * injected input state, so a Shift key cannot carry over into the next test.
 */
#include "Device/QvFramework/Controls/Values/Knob.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Values/Testing/BuiltKnob.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace QvKnobTests {
namespace {

using namespace Qv::Testing;
using Knob = Qv::RCPtr<Built<Qv::LKnob>>;

// The knob: 64 x 64 at (100, 100), its centre at (132, 132) in the window.
constexpr LONG Left = 100;
constexpr LONG Top = 100;
constexpr LONG Side = 64;
constexpr Qv::PointT<LONG> Centre{Left + Side / 2, Top + Side / 2};

class KnobTest : public ::testing::Test {
 protected:
  // With overlays, the look list gains the missing entry, the focus look and the disabled look
  // after the frames.
  Knob Make(LONG frames, TextPairs params = {}, bool overlays = false) {
    const Knob knob = BuildKnob(window_.top, At(Left, Top, Side, Side), frames, overlays, params);
    knob->Finish();
    knob->SetNotFocusable(false);
    return knob;
  }
  Qv::RCPtr<Recorder> Listen(const Knob& knob) {
    listener_ = new Recorder;
    for (const WCHAR* name : {Qv::NID_VALUE_CHANGE_CAPTURE, Qv::NID_VALUE_CHANGE_KEY_DOWN, Qv::NID_VALUE_CHANGE_KEY_UP}) {
      listener_->RegisterForNotification(knob, name);
    }
    return listener_;
  }
  void TearDown() override {
    if (listener_) listener_->UnregisterForAllNotifications();
    // Clears keys injected with InjectKey, such as Shift, and the pointer state.
    Platform::Win32::ResetInputState();
  }
  // Presses at the point (the knob's coordinates) and moves by each step in turn.
  void Drag(Qv::PointT<LONG> from, const std::vector<Qv::PointT<LONG>>& steps) {
    // The starting point is given in the knob's coordinates and converted to the window's. Each
    // step is added to the last position.
    Qv::PointT<LONG> at{Left + from.x, Top + from.y};
    window_.Press(at);
    for (const Qv::PointT<LONG>& step : steps) {
      at = {at.x + step.x, at.y + step.y};
      window_.Move(at);
    }
  }
  void KeyUp(BYTE virtualKey) {
    // Sends a key release for the virtual key straight to the window, unlike window_.Key.
    window_.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromKeyEvent(virtualKey, false, 1, 0), 1)));
  }

  Qv::LTestApplication app_;
  ControlWindow window_;
  Qv::RCPtr<Recorder> listener_;
};

TEST_F(KnobTest, AnglesAreKeptAsTheirPlaceInOneTurnAndWhatIsNoNumberAsZero) {
  struct Case {
    const char16_t* text;
    double stored;
  };
  // Worked cases, each wrapped into 0 .. 360. -90 is stored as 270, 720 as 0 and 405.5 as 45.5.
  // -1e-20 would become 360 after wrapping, so it is stored as 0. Infinities and nan are stored as
  // 0.
  const Case cases[] = {{u"-90", 270.0}, {u"720", 0.0},  {u"405.5", 45.5}, {u"-1e-20", 0.0},
                        {u"inf", 0.0},   {u"-inf", 0.0}, {u"nan", 0.0},    {u"1e300", std::fmod(1e300, 360.0)}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.text, test.text + std::u16string(test.text).size()));
    const Knob knob = Make(8, {{u"RADIAL_GESTURE_START_ANGLE", test.text}, {u"RADIAL_GESTURE_END_ANGLE", test.text}});
    // The knob stays radial even where both stored angles come out 0, as for 720 or nan, so a
    // stored pair of zeros alone does not make the gesture linear.
    EXPECT_TRUE(knob->IsRadial());
    EXPECT_EQ(knob->GetStartAngle(), test.stored);
    EXPECT_EQ(knob->GetEndAngle(), test.stored);
    EXPECT_GE(knob->GetStartAngle(), 0.0);
    EXPECT_LT(knob->GetStartAngle(), 360.0);
    knob->Destroy();
  }
}

TEST_F(KnobTest, OnlyTwoZeroAnglesGiveTheLinearGesture) {
  struct Case {
    TextPairs params;
    bool radial;
  };
  // The gesture is linear with no angles, with both angles 0, or with only the multiplier. A
  // single end angle of 90, or a start angle of 360 (stored as 0), makes it radial.
  const Case cases[] = {{{}, false},
                        {{{u"RADIAL_GESTURE_START_ANGLE", u"0"}, {u"RADIAL_GESTURE_END_ANGLE", u"0"}}, false},
                        {{{u"FINE_ADJUST_MULTIPLIER", u"0.5"}}, false},
                        {{{u"RADIAL_GESTURE_END_ANGLE", u"90"}}, true},
                        {{{u"RADIAL_GESTURE_START_ANGLE", u"360"}}, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.params.size());
    const Knob knob = Make(8, test.params);
    EXPECT_EQ(knob->IsRadial(), test.radial);
    knob->Destroy();
  }
}

// The point at the angle (degrees clockwise from straight up) around the knob's centre.
Qv::PointT<double> AtAngle(double degrees) {
  const double radians = degrees * 3.141592653589793 / 180.0;
  // The y uses minus the cosine because window y grows downward, and the points lie on a 20-pixel
  // circle around the knob's centre.
  return {Side / 2 + 20.0 * std::sin(radians), Side / 2 - 20.0 * std::cos(radians)};
}

TEST_F(KnobTest, TheAngleSetsTheValueAndTheDeadZoneSnapsToTheNearerEnd) {
  // From 225 clockwise through 0 to 135 is a 270-degree sweep. Straight up lies 135 degrees into
  // it, which gives 0.5, and 90 gives (135 + 90) / 270.
  const Knob knob = Make(8, {{u"RADIAL_GESTURE_START_ANGLE", u"225"}, {u"RADIAL_GESTURE_END_ANGLE", u"135"}});
  ASSERT_EQ(knob->GetCentre(), (Qv::PointT<LONG>{Side / 2, Side / 2}));
  struct Case {
    double degrees;
    double value;
  };
  // The dead zone runs from 135 to 225 degrees; its midpoint 180 still belongs to the end.
  for (const Case& test : {Case{0, 0.5}, Case{90, 0.5 + 90.0 / 270.0}, Case{225, 0.0}, Case{135, 1.0}, Case{170, 1.0},
                           Case{180, 1.0}, Case{190, 0.0}}) {
    SCOPED_TRACE(test.degrees);
    // Resetting to 0.25 before each case means a result equal to a bound cannot be left over from
    // the case before.
    knob->SetNormalizedValue(0.25);
    const Qv::PointT<double> point = AtAngle(test.degrees);
    EXPECT_EQ(knob->SetValueFromAngle(point.x, point.y), 0);
    EXPECT_NEAR(knob->GetNormalizedValue(), test.value, 1e-9);
  }
  // At the centre, where no angle exists, the call returns 1 and the value stays at the 0 that the
  // last case left.
  EXPECT_EQ(knob->SetValueFromAngle(Side / 2, Side / 2), 1) << "the centre itself";
  EXPECT_NEAR(knob->GetNormalizedValue(), 0.0, 1e-9);
}

TEST_F(KnobTest, ARadialPressJumpsToThePressedAngle) {
  const Knob knob = Make(8, {{u"RADIAL_GESTURE_START_ANGLE", u"225"}, {u"RADIAL_GESTURE_END_ANGLE", u"135"}});
  const Qv::RCPtr<Recorder> values(new Recorder);
  values->RegisterForNotification(knob, Qv::NID_VALUE_CHANGE);
  // The press lies 20 pixels right of the centre, at 90 degrees, and the drag then moves one pixel
  // down.
  Drag({Side / 2 + 20, Side / 2}, {{0, 1}});
  window_.Release({Centre.x + 20, Centre.y + 1});
  values->UnregisterForAllNotifications();
  ASSERT_EQ(values->values.size(), 2u);
  // The notified values are in a range of 0 .. 127.
  EXPECT_DOUBLE_EQ(values->values[0], 127.0 * (90.0 + 135.0) / 270.0) << "the press at 90 degrees";
  // One pixel down at a radius of 20 turns the angle clockwise by atan2(1, 20).
  const double moved = 90.0 + std::atan2(1.0, 20.0) * 180.0 / 3.141592653589793;
  EXPECT_NEAR(values->values[1], 127.0 * (moved + 135.0) / 270.0, 1e-9) << "then the pointer a pixel lower";
}

TEST_F(KnobTest, SixtyFourFramesTravel128PixelsInStepsOf127thsAndWithShift511ths) {
  const Knob knob = Make(64);
  EXPECT_EQ(knob->GetLinearFullRange(), 128);
  struct Step {
    bool shift;
    double value;
  };
  // Each step lands on the grid of its own kind.
  const Step steps[] = {{false, 1.0 / 127}, {false, 2.0 / 127}, {true, 9.0 / 511}, {true, 10.0 / 511}, {false, 3.0 / 127}};
  // Unshifted moves land on multiples of 1/127 and shifted ones on multiples of 1/511. From 2/127,
  // about 8.05/511, one shifted pixel lands on 9/511. From 10/511, about 2.49/127, one unshifted
  // pixel lands on 3/127.
  window_.Press({Left + 10, Top + 30});
  LONG x = Left + 10;
  for (const Step& step : steps) {
    // Sets the left Shift key down or up before each one-pixel move.
    Platform::Win32::InjectKey(VK_LSHIFT, step.shift);
    window_.Move({++x, Top + 30});
    EXPECT_DOUBLE_EQ(knob->GetNormalizedValue(), step.value) << x;
  }
  window_.Release({x, Top + 30});
}

TEST_F(KnobTest, TheDefaultTravelSpreadsWholePixelsOverTheFrames) {
  struct Case {
    LONG frames;
    LONG travel;
  };
  // Past 256 frames no whole pixel per frame is left: the least travel then.
  for (const Case& test : {Case{64, 128}, Case{100, 100}, Case{30, 120}, Case{1, 128}, Case{300, 2}}) {
    SCOPED_TRACE(test.frames);
    const Knob knob = Make(test.frames);
    EXPECT_EQ(knob->GetLinearFullRange(), test.travel);
    knob->Destroy();
  }
}

TEST_F(KnobTest, APartOfAMoveAgainstTheTrendIsDropped) {
  struct Case {
    const char* what;
    double start;
    std::vector<Qv::PointT<LONG>> moves;
    double pixels;
  };
  // Worked cases. After a rightward 20, a move of (5, 10) keeps only the 5 to the right, giving
  // 25. Equal parts of (10, 10) cancel, giving 20. After a leftward 20, (-5, -10) keeps only the
  // -5, giving -25. Moving up raises the value.
  const Case cases[] = {
      {"down ignored after a rightward trend", 0.0, {{20, 0}, {5, 10}}, 25},
      {"equal parts cancel", 0.0, {{20, 0}, {10, 10}}, 20},
      {"left after a leftward trend keeps only the left part", 64.0 / 127, {{-20, 0}, {-5, -10}}, -25},
      {"up raises", 0.0, {{0, -20}}, 20},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Knob knob = Make(64);
    knob->SetNormalizedValue(test.start);
    Drag({32, 32}, test.moves);
    // With 64 frames and 128 pixels of travel, each pixel is worth 1/127.
    EXPECT_NEAR(knob->GetNormalizedValue(), test.start + test.pixels / 127.0, 1e-12);
    window_.Release({0, 0});
    knob->Destroy();
  }
}

TEST_F(KnobTest, TheValuePicksTheFrame) {
  const Knob knob = Make(101);
  knob->SetNormalizedValue(0.5);
  // With 101 frames, 0.5 draws frame 50 and 1.0 draws frame 100, the last.
  EXPECT_EQ(window_.DrawnLook(101), 50);
  knob->SetNormalizedValue(1.0);
  EXPECT_EQ(window_.DrawnLook(101), 100);
}

// The number of pictures drawn in the knob's rectangle when the window is drawn whole.
int OverlaysDrawn(ControlWindow& window) {
  // Draws the window whole so that the recording holds this draw's calls.
  window.DrawnLook(0);
  int drawn = 0;
  for (const Qv::LRecordingRenderer::Call& call : window.recording->GetCalls()) drawn += call.name == "DrawBitmap" ? 1 : 0;
  return drawn;
}

TEST_F(KnobTest, TheOverlayLooksLieOverEveryFrameWhileFocusedOrDisabled) {
  const Knob knob = Make(8, {}, true);
  EXPECT_EQ(knob->GetFrameCount(), 8);
  // Frames 0 .. 7 are followed by the missing entry at 8, so the focus look is 9 and the disabled
  // look is 10.
  EXPECT_EQ(knob->GetFocusLook(), 9);
  EXPECT_EQ(knob->GetDisabledLook(), 10);
  const Qv::PointT<LONG> inside{10, 10};
  struct Step {
    const char* what;
    std::function<void()> action;
    ULONG pixel;
  };
  const Step steps[] = {
      {"idle", [] {}, 0},
      {"focused", [&] { knob->TakeFocus(true); }, FocusOverlayColor},
      {"unfocused", [&] { knob->KillFocus(); }, 0},
      {"disabled", [&] { knob->SetEnabled(false); }, DisabledOverlayColor},
      {"enabled", [&] { knob->SetEnabled(true); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.action();
    for (LONG frame = 0; frame < 8; ++frame) {
      EXPECT_EQ(knob->GetLookPixelAt(inside, frame), step.pixel == 0 ? LookColor(frame) : step.pixel) << frame;
    }
    // Exactly one picture is drawn while an overlay shows, and none otherwise.
    EXPECT_EQ(OverlaysDrawn(window_), step.pixel == 0 ? 0 : 1);
  }
}

TEST_F(KnobTest, AMultiplierThatIsNoPositiveFiniteNumberCountsAsAQuarter) {
  struct Case {
    const char16_t* text;
    double multiplier;
  };
  // Zero, negative, unreadable, infinite and nan values all fall back to 0.25. 1e999 overflows to
  // infinity, while 1e308 is kept as it is.
  for (const Case& test : {Case{u"0.5", 0.5}, Case{u"0", 0.25}, Case{u"-2", 0.25}, Case{u"abc", 0.25},
                           Case{u"inf", 0.25}, Case{u"nan", 0.25}, Case{u"1e999", 0.25}, Case{u"1e308", 1e308}}) {
    SCOPED_TRACE(std::string(test.text, test.text + std::u16string(test.text).size()));
    const Knob knob = Make(64, {{u"FINE_ADJUST_MULTIPLIER", test.text}});
    EXPECT_EQ(knob->GetFineAdjustMultiplier(), test.multiplier);
    knob->Destroy();
  }
}

TEST_F(KnobTest, AHugeMultiplierOrOneAsLargeAsTheTravelStillMovesWithShift) {
  for (const char16_t* multiplier : {u"128", u"1000", u"1e308"}) {
    SCOPED_TRACE(std::string(multiplier, multiplier + std::u16string(multiplier).size()));
    const Knob knob = Make(64, {{u"FINE_ADJUST_MULTIPLIER", multiplier}});
    Platform::Win32::InjectKey(VK_LSHIFT, true);
    // With Shift held, a one-pixel move with a multiplier at least as large as the 128-pixel
    // travel reaches 1.
    Drag({10, 30}, {{1, 0}});
    EXPECT_EQ(knob->GetNormalizedValue(), 1.0) << "one step covers the whole range";
    // Shift is released before the button, so the release is not a shifted move.
    Platform::Win32::ResetInputState();
    window_.Release({0, 0});
    knob->Destroy();
  }
}

// Without frames, the travel drops to the least of 2, no look is visible, and the value is still
// kept. The Right arrow still steps by 1/127.
TEST_F(KnobTest, AKnobWithoutFramesShowsNoFrameAndKeepsItsValue) {
  const Knob knob = Make(0);
  EXPECT_EQ(knob->GetFrameCount(), 0);
  EXPECT_EQ(knob->GetLinearFullRange(), 2);
  knob->SetNormalizedValue(0.5);
  EXPECT_EQ(knob->GetNormalizedValue(), 0.5);
  EXPECT_EQ(knob->GetFirstVisibleLookIndex(), -1);
  knob->TakeFocus(true);
  window_.Key(0x27);
  EXPECT_DOUBLE_EQ(knob->GetNormalizedValue(), 0.5 + 1.0 / 127);
}

TEST_F(KnobTest, ATravelBelowTwoPixelsCountsAsTwo) {
  struct Case {
    const char16_t* travel;
    LONG taken;
    double afterOnePixel;
  };
  // 0 asks for the default travel.
  for (const Case& test : {Case{u"1", 2, 1.0}, Case{u"-40", 2, 1.0}, Case{u"0", 128, 1.0 / 127}, Case{u"2", 2, 1.0}}) {
    SCOPED_TRACE(std::string(test.travel, test.travel + std::u16string(test.travel).size()));
    const Knob knob = Make(8, {{u"LINEAR_GESTURE_FULL_RANGE", test.travel}});
    EXPECT_EQ(knob->GetLinearFullRange(), test.taken);
    Drag({10, 30}, {{1, 0}});
    EXPECT_EQ(knob->GetNormalizedValue(), test.afterOnePixel);
    EXPECT_EQ(window_.DrawnLook(8), test.afterOnePixel == 1.0 ? 7 : 0);
    window_.Release({0, 0});
    knob->Destroy();
  }
}

TEST_F(KnobTest, ValuesSetWhileDraggingWaitUntilTheDragEnds) {
  const Knob knob = Make(64);
  const Qv::RCPtr<Recorder> heard = Listen(knob);
  std::vector<bool> captures;
  heard->action = [&captures](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
    if (const auto* capture = notification->GetParameterAs<Qv::LHolder<bool>>()) captures.push_back(capture->GetValue());
  };
  // The press starts a capture, which is announced with true.
  Drag({10, 30}, {{1, 0}});
  EXPECT_EQ(captures, std::vector<bool>{true});
  // During the drag, the set value is held back, and the call returns the value still in force,
  // 1/127.
  EXPECT_EQ(knob->SetNormalizedValue(0.75), 1.0 / 127.0);
  // The wheel adds one step to the current 1/127 and takes the pending value's place, so 0.75 is
  // dropped.
  knob->OnWheel(Qv::RCPtr<Qv::LMouseWheelParam>(new Qv::LMouseWheelParam({}, 0, 1)));
  EXPECT_DOUBLE_EQ(knob->GetPendingValue(), 2.0 / 127.0) << "the wheel replaced the pending value";
  EXPECT_DOUBLE_EQ(knob->GetNormalizedValue(), 1.0 / 127.0);
  // The release applies the pending 2/127, marks nothing pending with -1, and announces the end of
  // the capture with false.
  window_.Release({Left + 11, Top + 30});
  EXPECT_DOUBLE_EQ(knob->GetNormalizedValue(), 2.0 / 127.0);
  EXPECT_EQ(knob->GetPendingValue(), -1.0);
  EXPECT_EQ(captures, (std::vector<bool>{true, false}));
}

TEST_F(KnobTest, ArrowKeysAndTheWheelStepOneUnit) {
  const Knob knob = Make(64);
  knob->TakeFocus(true);
  ASSERT_TRUE(knob->HasFocus());
  const Qv::RCPtr<Recorder> heard = Listen(knob);
  struct Step {
    const char* what;
    std::function<void()> action;
    double units;
    std::vector<std::string> names;
  };
  using Wheel = Qv::LMouseWheelParam;
  // A second key down while Up is held adds no new KEY_DOWN. Releasing the key, or losing the
  // focus while Down is held, sends KEY_UP. The wheel steps move the value without any key
  // notification.
  const Step steps[] = {
      {"Right", [&] { window_.Key(0x27); }, 1, {"NID_VALUE_CHANGE_KEY_DOWN"}},
      {"Up, held on", [&] { window_.Key(0x26); }, 2, {"NID_VALUE_CHANGE_KEY_DOWN"}},
      {"Up released", [&] { KeyUp(0x26); }, 2, {"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP"}},
      {"Left", [&] { window_.Key(0x25); }, 1, {"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP", "NID_VALUE_CHANGE_KEY_DOWN"}},
      {"Down", [&] { window_.Key(0x28); }, 0, {"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP", "NID_VALUE_CHANGE_KEY_DOWN"}},
      {"focus lost while held", [&] { knob->KillFocus(); }, 0,
       {"NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP", "NID_VALUE_CHANGE_KEY_DOWN", "NID_VALUE_CHANGE_KEY_UP"}},
      {"wheel away", [&] { knob->OnWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, 1))); }, 1, {}},
      {"wheel towards", [&] { knob->OnWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, 0))); }, 0, {}},
      {"wheel right", [&] { knob->OnHorizontalWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, 3))); }, 1, {}},
      {"wheel left", [&] { knob->OnHorizontalWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, 2))); }, 0, {}},
  };
  size_t heardBefore = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // For wheel steps, the test only checks that no name was added.
    if (step.names.empty()) heardBefore = heard->names.size();
    step.action();
    EXPECT_NEAR(knob->GetNormalizedValue(), step.units / 127.0, 1e-12);
    if (!step.names.empty()) EXPECT_EQ(heard->names, step.names);
    if (step.names.empty()) EXPECT_EQ(heard->names.size(), heardBefore);
  }
  knob->TakeFocus(true);
  // A Shift-modified arrow is not taken as a value step, so OnKey returns 1.
  EXPECT_EQ(knob->OnKey(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromVirtualKey(0x27, Qv::KeyModifierShift), 0))), 1)
      << "an arrow with a modifier goes on";
}

}  // namespace
}  // namespace QvKnobTests
