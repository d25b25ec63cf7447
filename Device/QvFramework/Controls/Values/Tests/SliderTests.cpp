/*
 * Drives the slider and the centred slider as a user would, through the test window's pointer,
 * key, wheel and idle events, and checks the thumb's position, the normalised value and the
 * notifications heard. The fixture registers the skin's control class with a factory that makes
 * buttons; Make builds the track ends, lets a test add parts, then finishes the slider. Recorders
 * subscribe through Listen and are unregistered in the fixture's destructor. Positions are in the
 * slider's own coordinates and InWindow shifts them by its origin. Most numbers come from the
 * horizontal track: 200 pixels long, with a 12-pixel thumb whose centre (6, 6) is the hot spot.
 */
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Controls/Values/CenteredSlider.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace QvSliderTests {
namespace {

using namespace Qv::Testing;
using Slider = Qv::RCPtr<Built<Qv::LSlider>>;
using Point = Qv::PointT<LONG>;

// The slider lies at (10, 100) in the window.
constexpr Point SliderAt{10, 100};
// The thumb and both track ends are this size in both directions.
constexpr LONG ThumbSize = 12;
constexpr ULONG ThumbColor = 0xFF808080;
// The count of looks given to LookColors when building and to DrawnLook when checking which look
// is drawn.
constexpr LONG SliderLooks = 3;

// Shifts a point in the slider's coordinates to the window's by adding the slider's origin.
Point InWindow(Point inSlider) { return {SliderAt.x + inSlider.x, SliderAt.y + inSlider.y}; }

// A track end at the point, 12 x 12, with the x anchor given.
LayoutEdit TrackEnd(Qv::PointT<double> at, float xAnchor = 0.0f) {
  // Copies the point and the anchor into the edit, lays the end out with At, then sets the x
  // anchor on top of it.
  return [=](Qv::LLayoutDescriptor& layout) {
    At(at.x, at.y, ThumbSize, ThumbSize)(layout);
    layout.XPosition.Anchor = xAnchor;
  };
}

// The default members give the horizontal track; the box is the track's length plus one thumb, 200
// + 12 = 212.
struct Track {
  Qv::PointT<double> start{0, 4};
  Qv::PointT<double> end{200, 4};
  Point size{212, 20};
  bool hasStart = true;
  bool hasEnd = true;
  float startAnchor = 0.0f;
};

// Horizontal, 200 pixels long: value v puts the thumb at x = 200 v; the hot spot is (6, 6).
const Track Horizontal{};
// A vertical track 100 pixels long, so value v puts the thumb at y = 100 v; the slanted one runs
// from (0, 0) to (100, 50).
const Track Vertical{{4, 0}, {4, 100}, {20, 112}};
const Track Slanted{{0, 0}, {100, 50}, {112, 62}};

class SliderTest : public ::testing::Test {
 protected:
  // Registers the skin's class "TestControl" so that the controls the slider creates from its skin
  // come out as buttons.
  SliderTest() {
    factory_->RegisterControlClass(u"TestControl", &Qv::LControl::Create<Qv::LButton>);
    app_->SetControlFactory(factory_);
  }
  // Unregisters each recorder before the controls go, then detaches the factory from the
  // application.
  ~SliderTest() override {
    for (const Qv::RCPtr<Recorder>& recorder : recorders_) recorder->UnregisterForAllNotifications();
    app_->SetControlFactory(nullptr);
  }

  // A slider as a skin builds one: the track ends are buttons; the factory copies "thumbStart" as
  // the thumb. The parts are added before the slider is finished.
  template <class T = Qv::LSlider>
  Qv::RCPtr<Built<T>> Make(const Track& track = Horizontal,
                           const std::function<void(const Qv::RCPtr<Qv::LControl>&)>& addParts = nullptr) {
    const Qv::RCPtr<Built<T>> slider = Build<T>(
        window_.top, u"slider", {At(SliderAt.x, SliderAt.y, track.size.x, track.size.y), LookColors(SliderLooks), {{u"NOT_FOCUSABLE", u"false"}}, {}, {}});
    // One colour for each look the button can be asked to draw.
    const std::vector<ULONG> thumbLooks(Qv::LButton::LooksPerState * 2, ThumbColor);
    if (track.hasStart) {
      Build<Qv::LButton>(slider, u"thumbStart", {TrackEnd(track.start, track.startAnchor), thumbLooks, {}, {}, {}})->Finish();
    }
    if (track.hasEnd) {
      Build<Qv::LButton>(slider, u"thumbEnd", {TrackEnd(track.end), thumbLooks, {}, {}, {}})->Finish();
    }
    if (addParts) addParts(slider);
    // Finish returns 0 when the slider was built without error.
    EXPECT_EQ(slider->Finish(), 0);
    return slider;
  }
  Qv::RCPtr<Recorder> Listen(const Qv::RCPtr<Qv::LControl>& control, std::vector<const WCHAR*> names) {
    const Qv::RCPtr<Recorder> recorder(new Recorder);
    for (const WCHAR* name : names) recorder->RegisterForNotification(control, name);
    // Kept so that the destructor can unregister it.
    recorders_.push_back(recorder);
    return recorder;
  }
  // Rounds the thumb's position to whole pixels.
  static Point ThumbAt(const Qv::RCPtr<Qv::LSlider>& slider) { return Qv::ToIntPoint(slider->GetThumb()->GetPosition()); }
  // Grabs the thumb at the offset from its corner and drags it so that the pointer ends at the
  // point (the slider's coordinates).
  void Drag(const Qv::RCPtr<Qv::LSlider>& slider, Point grab, Point to) {
    const Point thumb = ThumbAt(slider);
    // The thumb keeps the grab offset, so it lands at the pointer minus the grab: grab (2, 2) and
    // a pointer at (102, 10) put a horizontal thumb at x 100.
    window_.Press(InWindow({thumb.x + grab.x, thumb.y + grab.y}));
    window_.Move(InWindow(to));
  }
  void Release(const Qv::RCPtr<Qv::LSlider>& slider) {
    const Point thumb = ThumbAt(slider);
    // Releases 2 pixels inside the thumb's corner, so the pointer is over the thumb wherever the
    // drag left it.
    window_.Release(InWindow({thumb.x + 2, thumb.y + 2}));
  }
  void KeyUp(BYTE virtualKey, ULONG modifiers = 0) {
    // Sends the key event straight to the window's key handler instead of through window_.Key; the
    // tests use it to end a held key, which the heard NID_VALUE_CHANGE_KEY_UP shows.
    window_.window->OnKeyEvent(
        Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::FromKeyEvent(virtualKey, false, 1, modifiers), 1)));
  }

  // The application is created before the factory and the window; the constructor body then hands
  // it the factory.
  const Qv::RCPtr<Qv::LTestApplication> app_{new Qv::LTestApplication()};
  const Qv::RCPtr<Qv::LControlFactory> factory_{Qv::LControlFactory::Create(u"Test")};
  ControlWindow window_;
  std::vector<Qv::RCPtr<Recorder>> recorders_;
};

TEST_F(SliderTest, TheThumbIsAShownCopyOfTheTrackStartAndTheTrackEndsHide) {
  const Slider slider = Make();
  ASSERT_TRUE(slider->GetThumb());
  EXPECT_EQ(slider->GetThumb()->GetName(), u"thumb");
  EXPECT_TRUE(slider->GetThumb()->IsVisible());
  EXPECT_EQ(slider->GetThumb()->GetSize(), (Qv::PointT<double>{ThumbSize, ThumbSize}));
  EXPECT_FALSE(slider->GetChild(u"thumbStart")->IsVisible());
  EXPECT_FALSE(slider->GetChild(u"thumbEnd")->IsVisible());
  // The maximum is 127, so a value in range units is 127 times the normalised one.
  EXPECT_EQ(slider->GetMaximum(), 127.0);
  EXPECT_EQ(slider->GetDragThreshold(), 0);
  // A value of 0 puts the thumb at the track start.
  EXPECT_EQ(ThumbAt(slider), (Point{0, 4}));
}

TEST_F(SliderTest, TheThumbFollowsThePointerAlongTheTrackKeepingTheGrabOffset) {
  struct Case {
    const char* name;
    Track track;
    Point to;
    Point thumb;
  };
  // The thumb takes the pointer minus the grab along the track and keeps its place across it: 102
  // − 2 = 100 horizontally with y still 4, and 52 − 2 = 50 vertically. Past the end it stops at
  // 200, and the slanted thumb stays between the ends.
  const Case cases[] = {
      // Only x moves, 2 pixels left of the pointer.
      {"horizontal", Horizontal, {102, 60}, {100, 4}},
      {"horizontal past the end", Horizontal, {400, 4}, {200, 4}},
      {"vertical", Vertical, {60, 52}, {4, 50}},
      // The foot of the perpendicular from (58, 26), rounded.
      {"slanted", Slanted, {60, 28}, {57, 29}},
      {"slanted kept in its box", Slanted, {300, 300}, {100, 50}},
      {"slanted before its start", Slanted, {-80, -80}, {0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Slider slider = Make(test.track);
    Drag(slider, {2, 2}, test.to);
    EXPECT_TRUE(slider->IsDragging());
    EXPECT_EQ(ThumbAt(slider), test.thumb);
    Release(slider);
    EXPECT_FALSE(slider->IsDragging());
    slider->Destroy();
  }
}

TEST_F(SliderTest, ADragAnnouncesCaptureThenValuesThenTheEndOfCapture) {
  const Slider slider = Make();
  const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE, Qv::NID_VALUE_CHANGE_CAPTURE});
  std::vector<bool> captures;
  heard->action = [&captures](const auto&, const Qv::ConstNotificationRCPtr& notification) {
    const auto* holder = notification->GetParameterAs<Qv::LHolder<bool>>();
    if (holder != nullptr) captures.push_back(holder->GetValue());
  };
  Drag(slider, {2, 2}, {52, 10});
  window_.Move(InWindow({102, 10}));
  Release(slider);
  // Each drag opens with a capture, sends one value change per move and ends with the capture
  // released; the thumb stops at 102 − 2 = 100, which is 100 / 200 = 0.5.
  EXPECT_EQ(heard->names, (std::vector<std::string>{"NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE", "NID_VALUE_CHANGE",
                                                    "NID_VALUE_CHANGE_CAPTURE"}));
  EXPECT_EQ(captures, (std::vector<bool>{true, false}));
  EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), 0.5);
}

TEST_F(SliderTest, AValueSetDuringADragWaitsForTheReleaseAndComesBeforeTheEndOfCapture) {
  const Slider slider = Make();
  // The thumb goes to 42 − 2 = 40, a value of 40 / 200 = 0.2.
  Drag(slider, {2, 2}, {42, 10});
  const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE, Qv::NID_VALUE_CHANGE_CAPTURE});
  // The setter returns the value that stays, 0.2, not the one asked for.
  EXPECT_DOUBLE_EQ(slider->SetNormalizedValue(0.7), 0.2) << "the value stays while dragging";
  EXPECT_EQ(ThumbAt(slider), (Point{40, 4})) << "and the thumb stays under the pointer";
  Release(slider);
  EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), 0.7);
  // The held value is applied on release, putting the thumb at 0.7 × 200 = 140.
  EXPECT_EQ(ThumbAt(slider), (Point{140, 4}));
  EXPECT_EQ(heard->names, (std::vector<std::string>{"NID_VALUE_CHANGE", "NID_VALUE_CHANGE_CAPTURE"}));
}

TEST_F(SliderTest, OnlyAPendingValueWithinTheRangeIsAppliedAndOnlyWhenTheFlagSaysSo) {
  struct Case {
    double pending;
    bool apply;
    double expected;
  };
  // A pending value above 1, below 0 or NaN is dropped, as is any value when the flag is off; then
  // the dragged 0.2 remains.
  for (const Case& test : {Case{0.7, true, 0.7}, Case{0.7, false, 0.2}, Case{1.5, true, 0.2}, Case{-0.5, true, 0.2},
                           Case{std::nan(""), true, 0.2}}) {
    SCOPED_TRACE(std::to_string(test.pending) + (test.apply ? " applied" : " kept"));
    const Slider slider = Make();
    slider->SetApplyExternalValueOnRelease(test.apply);
    Drag(slider, {2, 2}, {42, 10});
    slider->SetNormalizedValue(test.pending);
    Release(slider);
    EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), test.expected);
    slider->Destroy();
  }
}

TEST_F(SliderTest, NotifyOnReleaseAnnouncesTheValueAgainAtTheEndOfEveryDrag) {
  const Slider slider = Make();
  slider->SetNotifyOnRelease(true);
  Drag(slider, {2, 2}, {42, 10});
  const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE, Qv::NID_VALUE_CHANGE_CAPTURE});
  Release(slider);
  // The release announces the end of capture and then the value once more, although it has not
  // changed.
  EXPECT_EQ(heard->names, (std::vector<std::string>{"NID_VALUE_CHANGE_CAPTURE", "NID_VALUE_CHANGE"}));
  ASSERT_EQ(heard->values.size(), 1u);
  // The value is reported in range units: 0.2 × 127 = 25.4.
  EXPECT_DOUBLE_EQ(heard->values[0], 0.2 * 127) << "unchanged since the last move, in range units";
}

TEST_F(SliderTest, TheHotSpotIsTheTrackStartsCentreOrItsAnchorPoint) {
  struct Case {
    float anchor;
    LONG x;
  };
  // Anchor 0 gives the centre, 6; other anchors give anchor × 12, that is 12 for 1 and 3 for 0.25.
  for (const Case& test : {Case{0.0f, 6}, Case{1.0f, 12}, Case{0.25f, 3}}) {
    SCOPED_TRACE(test.anchor);
    Track track = Horizontal;
    track.startAnchor = test.anchor;
    const Slider slider = Make(track);
    EXPECT_EQ(slider->GetHotSpot(), (Point{test.x, 6}));
    slider->Destroy();
  }
}

TEST_F(SliderTest, WithSquareLawAQuarterSitsAtMidTrackAndMidTrackReadsAQuarter) {
  const Slider slider = Make();
  slider->SetNormalizedValue(0.25);
  // Linearly 0.25 sits at 0.25 × 200 = 50.
  EXPECT_EQ(ThumbAt(slider), (Point{50, 4}));
  slider->SetSquareLaw(true);
  // With the square law 0.25 sits at √0.25 × 200 = 100.
  EXPECT_EQ(ThumbAt(slider), (Point{100, 4})) << "placed again when the law changes";
  slider->SetNormalizedValue(0.0);
  // A drag to 100 reads (100 / 200)² = 0.25.
  Drag(slider, {2, 2}, {102, 10});
  Release(slider);
  EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), 0.25);
}

TEST_F(SliderTest, AChannelClickMovesAPageStepTowardsThePointerButNeverPastIt) {
  struct Case {
    const char* name;
    double start;
    double target;
    double expected;
  };
  // A page is 0.1 of the normalised range: a target within a page is reached, a farther one moves
  // one page, so 0.5 towards 1.0 gives 0.6.
  const Case cases[] = {
      {"0.05 above lands on it", 0.5, 0.55, 0.55},
      {"0.5 above moves a page", 0.5, 1.0, 0.6},
      {"0.05 below lands on it", 0.5, 0.45, 0.45},
      {"0.4 below moves a page", 0.5, 0.1, 0.4},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Slider slider = Make();
    slider->SetNormalizedValue(test.start);
    // The pointer over the track position plus the hot spot.
    const Point at = InWindow({static_cast<LONG>(std::lround(test.target * 200)) + 6, 10});
    window_.Click(at);
    EXPECT_DOUBLE_EQ(slider->GetNormalizedValue(), test.expected);
    slider->Destroy();
  }
}

TEST_F(SliderTest, HoldingTheChannelStepsAfterADelayThenEachPeriodOnlyWhileThePointerIsOver) {
  const Slider slider = Make();
  // The pointer at x 206 = 200 + 6 aims at the value 1.0, so none of the steps below reaches it.
  const Point far = InWindow({206, 10});
  window_.Press(far);
  EXPECT_TRUE(slider->IsChannelPressed());
  struct Step {
    LONGLONG milliseconds;
    Point pointer;
    double value;
  };
  const Point outside{SliderAt.x + 100, SliderAt.y + 60};
  // Times add up: no step at 290 ms, the first at 305 ms after the 0.3 s delay, none at 395 ms,
  // the second at 410 ms; while the pointer is outside, no step is taken however long it is held.
  const Step steps[] = {
      {290, far, 0.0}, {15, far, 0.1},                            // the delay of 0.3 s
      {90, far, 0.1},  {15, far, 0.2},                            // then every 0.1 s
      {0, outside, 0.2}, {500, outside, 0.2}, {500, outside, 0.2},  // none outside
  };
  for (const Step& step : steps) {
    window_.Move(step.pointer);
    window_.Idle(step.milliseconds);
    EXPECT_NEAR(slider->GetNormalizedValue(), step.value, 1e-12) << "after " << step.milliseconds << " ms";
  }
  window_.Move(far);
  window_.Release(far);
  EXPECT_FALSE(slider->IsChannelPressed());
  const double released = slider->GetNormalizedValue();
  // A release over the channel adds the step of a click.
  EXPECT_GT(released, 0.2) << "released inside: the click's step";
  window_.Idle(1000);
  EXPECT_EQ(slider->GetNormalizedValue(), released) << "no repeat after the release";
}

TEST_F(SliderTest, ArrowKeysStepByOneInRangeAndAnnounceTheHeldKeyOnce) {
  const Slider slider = Make();
  // The arrow step is 1 in range units, so 126.5 stops at the maximum 127.
  slider->SetRangeValue(126.5);
  slider->TakeFocus(true);
  ASSERT_TRUE(slider->GetThumb()->HasFocus());
  const Qv::RCPtr<Recorder> heard =
      Listen(slider, {Qv::NID_VALUE_CHANGE_KEY_DOWN, Qv::NID_VALUE_CHANGE_KEY_UP, Qv::NID_VALUE_CHANGE});
  window_.Key(VK_RIGHT);
  EXPECT_DOUBLE_EQ(slider->NormalizedToValue(slider->GetNormalizedValue()), 127.0);
  window_.Key(VK_RIGHT);
  EXPECT_DOUBLE_EQ(slider->NormalizedToValue(slider->GetNormalizedValue()), 127.0) << "stays at the maximum";
  KeyUp(VK_RIGHT);
  EXPECT_EQ(heard->Count("NID_VALUE_CHANGE_KEY_DOWN"), 1);
  EXPECT_EQ(heard->Count("NID_VALUE_CHANGE_KEY_UP"), 1);
  // Only one value change is heard, since the second press changed nothing; the held key is
  // announced as down once.
  EXPECT_EQ(heard->Count("NID_VALUE_CHANGE"), 1);

  struct Case {
    BYTE key;
    double value;
  };
  for (const Case& test : {Case{VK_LEFT, 126.0}, Case{VK_DOWN, 125.0}, Case{VK_UP, 126.0}}) {
    window_.Key(test.key);
    KeyUp(test.key);
    EXPECT_DOUBLE_EQ(slider->NormalizedToValue(slider->GetNormalizedValue()), test.value) << int(test.key);
  }
  // Four: the held right arrow and one for each key in the loop.
  EXPECT_EQ(heard->Count("NID_VALUE_CHANGE_KEY_DOWN"), 4);
}

TEST_F(SliderTest, CtrlRightIsPassedOnButItsReleaseEndsTheHeldKey) {
  const Slider slider = Make();
  slider->TakeFocus(true);
  const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE_KEY_DOWN, Qv::NID_VALUE_CHANGE_KEY_UP});
  // Ctrl with the right arrow leaves the value alone.
  window_.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(
      new Qv::LKeyParam(Qv::KeyCode::FromVirtualKey(VK_RIGHT, Qv::KeyModifierCtrl), 1)));
  EXPECT_EQ(slider->GetNormalizedValue(), 0.0);
  KeyUp(VK_RIGHT, Qv::KeyModifierCtrl);
  // Its release still ends the held key, though no key-down was announced.
  EXPECT_EQ(heard->names, std::vector<std::string>{"NID_VALUE_CHANGE_KEY_UP"});
}

TEST_F(SliderTest, LosingTheFocusWithAKeyHeldEndsItWithoutParameter) {
  const Slider slider = Make();
  const Qv::RCPtr<Qv::LControl> other = AddDescribed(window_.top, u"other", At(10, 200, 20, 20), 0xFF00FF00);
  other->SetNotFocusable(false);
  slider->TakeFocus(true);
  const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE_KEY_UP});
  bool withParameter = true;
  heard->action = [&withParameter](const auto&, const Qv::ConstNotificationRCPtr& notification) {
    // Records whether the notification carries a parameter.
    withParameter = static_cast<bool>(notification->GetParameter());
  };
  window_.Key(VK_RIGHT);
  EXPECT_TRUE(slider->IsKeyHeld());
  other->TakeFocus(true);
  EXPECT_EQ(heard->Count("NID_VALUE_CHANGE_KEY_UP"), 1);
  EXPECT_FALSE(withParameter);
  EXPECT_FALSE(slider->IsKeyHeld());
}

TEST_F(SliderTest, TheWheelStepsByOneInRangeEitherWay) {
  struct Case {
    LONG direction;
    double value;
  };
  const Slider slider = Make();
  slider->SetRangeValue(60.0);
  // Directions 1 and 3 raise the value by one in range units, 0 and 2 lower it.
  for (const Case& test : {Case{1, 61.0}, Case{0, 60.0}, Case{3, 61.0}, Case{2, 60.0}}) {
    window_.window->OnMouseWheel(InWindow({150, 10}), 0, test.direction);
    EXPECT_DOUBLE_EQ(slider->NormalizedToValue(slider->GetNormalizedValue()), test.value) << test.direction;
  }
}

TEST_F(SliderTest, TheLookShowsFocusAndDisabledState) {
  const Slider slider = Make();
  const Qv::RCPtr<Qv::LControl> other = AddDescribed(window_.top, u"other", At(10, 200, 20, 20), 0xFF00FF00);
  other->SetNotFocusable(false);
  EXPECT_EQ(window_.DrawnLook(SliderLooks), Qv::LSlider::NormalLook);
  slider->TakeFocus(true);
  // Focus given to the slider is drawn with the focused look; it goes back to normal when another
  // control takes focus.
  EXPECT_EQ(window_.DrawnLook(SliderLooks), Qv::LSlider::FocusedLook);
  other->TakeFocus(true);
  EXPECT_EQ(window_.DrawnLook(SliderLooks), Qv::LSlider::NormalLook);
  slider->SetEnabled(false);
  EXPECT_EQ(window_.DrawnLook(SliderLooks), Qv::LSlider::DisabledLook);
  slider->SetEnabled(true);
  EXPECT_EQ(window_.DrawnLook(SliderLooks), Qv::LSlider::NormalLook);
}

TEST_F(SliderTest, AZeroLengthTrackReadsAsItsStart) {
  Track track = Horizontal;
  track.end = track.start;
  const Slider slider = Make(track);
  // With no length every position reads as the start.
  EXPECT_EQ(slider->PositionToNormalized(50, 4), 0.0);
  slider->SetNormalizedValue(0.6);
  EXPECT_EQ(ThumbAt(slider), (Point{0, 4}));
  Drag(slider, {2, 2}, {80, 10});
  Release(slider);
  window_.Click(InWindow({150, 10}));
  EXPECT_EQ(slider->GetNormalizedValue(), 0.0) << "dragging and clicking put it at the start";
  EXPECT_EQ(ThumbAt(slider), (Point{0, 4}));
}

TEST_F(SliderTest, ANaNValueChangesNothing) {
  const Slider slider = Make();
  slider->SetNormalizedValue(0.5);
  EXPECT_EQ(slider->SetNormalizedValue(std::nan("")), 0.5);
  EXPECT_EQ(ThumbAt(slider), (Point{100, 4}));
}

TEST_F(SliderTest, TrackEndsFarOutsideTheIntegerRangeSaturateWithinTheTracksBox) {
  Track track = Horizontal;
  track.end = {1e12, 4};
  const Slider slider = Make(track);
  slider->SetNormalizedValue(1.0);
  // Value 1 on a track ending at 1e12 puts the thumb at the LONG maximum, 2147483647, as a whole
  // pixel.
  EXPECT_EQ(ThumbAt(slider), (Point{2147483647, 4}));
  slider->SetNormalizedValue(0.0);
  Drag(slider, {2, 2}, {1000, 10});
  // The drag still follows the pointer: 1000 − 2 = 998.
  EXPECT_EQ(ThumbAt(slider), (Point{998, 4}));
  Release(slider);
  window_.Click(InWindow({100, 10}));
  EXPECT_GE(slider->GetNormalizedValue(), 0.0);
}

TEST_F(SliderTest, WithoutATrackEndOrAButtonThumbTheSliderStaysInert) {
  struct Case {
    const char* name;
    bool hasStart;
    bool hasEnd;
    bool buttonThumb;
  };
  // Makes every control of the skin's class a plain control.
  const Qv::RCPtr<Qv::LControlFactory> plainFactory = Qv::LControlFactory::Create(u"Plain");
  // Gives the skin's class plain controls, so the thumb copied from the track start is not a
  // button.
  plainFactory->RegisterControlClass(u"TestControl", &Qv::LControl::Create<Qv::LControl>);
  const Case cases[] = {
      {"no thumbStart", false, true, true},
      {"no thumbEnd", true, false, true},
      {"a thumb that is no button", true, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    app_->SetControlFactory(test.buttonThumb ? factory_ : plainFactory);
    Track track = Horizontal;
    track.hasStart = test.hasStart;
    track.hasEnd = test.hasEnd;
    const Slider slider = Make(track);
    // A thumb exists only when the track start exists and the skin's class makes buttons.
    EXPECT_EQ(static_cast<bool>(slider->GetThumb()), test.hasStart && test.buttonThumb);
    const Qv::RCPtr<Recorder> heard = Listen(slider, {Qv::NID_VALUE_CHANGE, Qv::NID_VALUE_CHANGE_CAPTURE});
    EXPECT_EQ(slider->SetNormalizedValue(0.5), 0.5) << "the value is still kept";
    window_.Press(InWindow({4, 10}));
    window_.Move(InWindow({150, 10}));
    window_.Idle(1000);
    window_.Release(InWindow({150, 10}));
    window_.Click(InWindow({150, 10}));
    slider->TakeFocus(true);
    window_.Key(VK_RIGHT);
    // No press, drag, hold, click or key opens a capture on an inert slider.
    EXPECT_EQ(heard->Count("NID_VALUE_CHANGE_CAPTURE"), 0);
    // A slider lacking a track end reads every position as 0.
    if (!test.hasStart || !test.hasEnd) EXPECT_EQ(slider->PositionToNormalized(50, 4), 0.0);
    slider->Destroy();
  }
}

using CenteredSlider = Qv::RCPtr<Built<Qv::LCenteredSlider>>;

constexpr ULONG FillColor = 0xFF00C000;

class CenteredSliderTest : public SliderTest {
 protected:
  // The two range bounds, 30 pixels wide, each with a "fill" as large, when asked.
  CenteredSlider MakeCentered(const Track& track = Horizontal, bool fills = true) {
    // Each range bound is a panel 30 pixels wide and as tall as the track; its fill, when asked
    // for, is as large and is finished before the bound.
    return Make<Qv::LCenteredSlider>(track, [&](const Qv::RCPtr<Qv::LControl>& slider) {
      for (const char16_t* name : {u"lowRangeBounds", u"highRangeBounds"}) {
        const auto bounds = Build<Qv::LPanel>(slider, name, {At(0, 0, 30, track.size.y), {FillColor}, {}, {}, {}});
        if (fills) Build<Qv::LControl>(bounds, u"fill", {At(0, 0, 30, track.size.y), {FillColor}, {}, {}, {}})->Finish();
        bounds->Finish();
      }
    });
  }
  // Reads the control's offset along axis 0 (x) or 1 (y); GetPlacement returns 0 when it succeeds.
  static double OffsetAlong(const Qv::RCPtr<Qv::LControl>& control, LONG axis) {
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    EXPECT_EQ(control->GetPlacement(axis, position, size), 0);
    return position.AbsoluteOffset;
  }
};

TEST_F(CenteredSliderTest, TheRangeBoundsStartAtTheThumbsCentreAlongAnAxisAlignedTrack) {
  struct Case {
    const char* name;
    Track track;
    double value;
    double x;
    double y;
  };
  // Vertically the thumb is at 0.2 × 100 = 20, so the bounds sit at 26; with no length both axes
  // take the start (0, 4) plus the centre (6, 6), giving (6, 10).
  const Case cases[] = {
      // The thumb at 40, 12 wide: both bounds at 46; the other axis untouched.
      {"horizontal", Horizontal, 0.2, 46, 0},
      {"vertical", Vertical, 0.2, 0, 26},
      {"no length moves both axes", {{0, 4}, {0, 4}, {212, 20}}, 0.0, 6, 10},
      {"slanted moves none", Slanted, 0.5, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const CenteredSlider slider = MakeCentered(test.track);
    slider->SetNormalizedValue(test.value);
    for (const Qv::RCPtr<Qv::LControl>& bounds : {slider->GetLowRangeBounds(), slider->GetHighRangeBounds()}) {
      ASSERT_TRUE(bounds);
      EXPECT_EQ(OffsetAlong(bounds, 0), test.x);
      EXPECT_EQ(OffsetAlong(bounds, 1), test.y);
    }
    slider->Destroy();
  }
}

TEST_F(CenteredSliderTest, TheRangeBoundsFollowADraggedThumb) {
  const CenteredSlider slider = MakeCentered();
  Drag(slider, {2, 2}, {102, 10});
  // The thumb goes to 102 − 2 = 100, putting the bounds at 106 while dragging and after the
  // release.
  EXPECT_EQ(OffsetAlong(slider->GetLowRangeBounds(), 0), 106);
  Release(slider);
  EXPECT_EQ(OffsetAlong(slider->GetHighRangeBounds(), 0), 106);
}

TEST_F(CenteredSliderTest, APressOnAFillReachesTheSliderOrItsThumbAlsoAfterAWheelWalk) {
  const CenteredSlider slider = MakeCentered();
  slider->SetNormalizedValue(0.2);
  const auto hitAt = [&](Point inSlider) {
    Point local;
    const Qv::RCPtr<Qv::LControl> hit = window_.window->GetControlAtPoint(InWindow(inSlider), local, false);
    return hit ? std::string(hit->GetName().ToNarrow().GetCString()) : std::string("none");
  };
  for (int walks = 0; walks < 2; ++walks) {
    SCOPED_TRACE(walks);
    // Past the thumb, which spans 40 to 52, the bounds' fill lies over the channel, yet the slider
    // gets the hit.
    EXPECT_EQ(hitAt({60, 10}), "slider") << "the fill lies over the channel";
    EXPECT_EQ(hitAt({50, 10}), "thumb");
    // One wheel step up, after which both hits are checked again.
    window_.window->OnMouseWheel(InWindow({60, 10}), 0, 1);
  }
  window_.Click(InWindow({66, 10}));
  // The click aims at (66 − 6) / 200 = 0.3; the value, 0.2 raised by at most two wheel steps of
  // 1/127, is within a page below it, so it lands on 0.3.
  EXPECT_NEAR(slider->NormalizedToValue(slider->GetNormalizedValue()), 0.3 * 127, 1e-9) << "a page step";
}

TEST_F(CenteredSliderTest, RangeBoundsWithoutFillStillMove) {
  const CenteredSlider slider = MakeCentered(Horizontal, false);
  slider->SetNormalizedValue(0.2);
  EXPECT_EQ(OffsetAlong(slider->GetLowRangeBounds(), 0), 46);
  // Bounds without a fill stay out of hit tests.
  EXPECT_TRUE(slider->GetLowRangeBounds()->IsExcludedFromHitTest());
}

// A skin without "thumbStart" must not fail the creation of the tree around the slider.
TEST_F(CenteredSliderTest, WithoutThumbItStaysInertAndOnlyAnAskedPlacementRaisesTheNullPointerError) {
  // No children and no looks: the slider has no track start and so no thumb.
  const CenteredSlider slider = Build<Qv::LCenteredSlider>(window_.top, u"slider", {At(10, 100, 212, 20), {}, {}, {}, {}});
  EXPECT_EQ(slider->Finish(), 0);
  EXPECT_EQ(slider->SetNormalizedValue(0.5), 0.5);
  try {
    slider->SetBoundsPosFromThumbPos();
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    // rfind at position 0 checks that the message begins with the expected text.
    EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Null Pointer : Thumb Child was not created. : "
                                              "Qv::LCenteredSlider::SetBoundsPosFromThumbPos : ",
                                              0),
              0u)
        << error.what();
  }
}

}  // namespace
}  // namespace QvSliderTests
