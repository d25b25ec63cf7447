/*
 * Tests the level meter control by building it in a test window with named child controls, setting
 * levels, peaks and clip counts, and reading back the children's visibility, sizes and placement.
 * The fixture's Make builds each meter with its children in the listed order and finishes every
 * child before the meter. The static helpers measure the overlay's length and the low peak
 * marker's offset along the meter's axis. Both report 0 for a hidden child, so an expected 0
 * accepts either a hidden child or a zero length.
 */
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/LevelMeter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QvLevelMeterTests {
namespace {

using namespace Qv::Testing;
using Meter = Qv::RCPtr<Built<Qv::LLevelMeter>>;

constexpr ULONG Opaque = 0xFF405060;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// A point inside the clip button of a 200 by 20 meter: the meter starts at (10, 10) and the button
// at x 180 within it, so the button covers window x 190 to 210 and y 10 to 30.
constexpr Qv::PointT<LONG> ClipLight{200, 20};

class LevelMeterTest : public ::testing::Test {
 protected:
  // A meter at (10, 10) of the size, with the children named, in that order: "activeOverlay"
  // covering it, "peakLo" at 10 and "peakHi" at 110 along its axis, "clipButton" at its end
  // (window (200, 20) for a horizontal meter of 200).
  Meter Make(LONG width, LONG height, std::initializer_list<const char16_t*> children) {
    const Meter meter = Build<Qv::LLevelMeter>(window_.top, u"meter", {At(10, 10, width, height), {Opaque}, {}, {}, {}});
    // A square meter counts as horizontal.
    const bool vertical = height > width;
    for (const char16_t* name : children) {
      const std::u16string child = name;
      if (child == u"clipButton") {
        // The button is always 20 by 20 with its top at 0, so in a 20-wide vertical meter it sits
        // at the top-left corner rather than at the far end of the axis.
        Build<Qv::LButton>(meter, name, {At(width - 20, 0, 20, 20), LookColors(14), {}, {}, {}})->Finish();
        continue;
      }
      // Any other name, including the overlay, covers the whole meter.
      LayoutEdit at = At(0, 0, width, height);
      // The markers are 2 units thick along the axis and span the meter across it.
      if (child == u"peakLo") at = vertical ? At(0, 10, width, 2) : At(10, 0, 2, height);
      if (child == u"peakHi") at = vertical ? At(0, 110, width, 2) : At(110, 0, 2, height);
      Build<Qv::LLabel>(meter, name, {at, {0xFF00FF00}, {}, {}, {}})->Finish();
    }
    meter->Finish();
    return meter;
  }
  static Qv::RCPtr<Qv::LControl> Child(const Meter& meter, const char16_t* name) { return meter->GetChild(name); }
  // The overlay's size along the axis, 0 when it is hidden.
  static double Overlay(const Meter& meter, LONG axis) {
    const Qv::RCPtr<Qv::LControl> overlay = Child(meter, u"activeOverlay");
    if (!overlay->IsVisible()) return 0;
    return axis == 0 ? overlay->GetSize().x : overlay->GetSize().y;
  }
  // The peak marker's offset along the axis, 0 when it is hidden.
  static double PeakOffset(const Meter& meter, LONG axis) {
    const Qv::RCPtr<Qv::LControl> marker = Child(meter, u"peakLo");
    if (!marker->IsVisible()) return 0;
    Qv::LayoutPosition position;
    Qv::LayoutSize size;
    // GetPlacement fills the position and size for the requested axis; only the absolute offset is
    // compared.
    marker->GetPlacement(axis, position, size);
    return position.AbsoluteOffset;
  }

  ControlWindow window_;
};

TEST_F(LevelMeterTest, TheOverlayTakesTheLevelAlongTheMetersAxis) {
  struct Case {
    LONG width, height;
    double level;
    double overlay;
  };
  // A horizontal overlay is level times width, so 0.25 of 200 is 50. A vertical overlay is (1 -
  // level) times height, so 0.7 of 100 leaves 30. A level of 0.002 would give 0.4 and is expected
  // to give 0.
  const Case cases[] = {
      {200, 20, 0.25, 50},  {200, 20, 0.002, 0}, {200, 20, 1.0, 200},
      // Outside 0 ... 1 the overlay takes the level as passed.
      {200, 20, 1.5, 300},  {200, 20, -1, 0},    {200, 20, NaN, 0},
      // A vertical overlay is the unlit part above the level.
      {20, 100, 0.7, 30},   {20, 100, 0.0, 100}, {20, 100, 1.0, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(testing::Message() << each.width << "x" << each.height << " at " << each.level);
    const Meter meter = Make(each.width, each.height, {u"activeOverlay"});
    EXPECT_EQ(meter->IsVertical(), each.height > each.width);
    // SetLevel is expected to return 0 for every case, including NaN and out-of-range levels.
    EXPECT_EQ(meter->SetLevel(each.level, 0.0), 0);
    EXPECT_EQ(Overlay(meter, meter->IsVertical() ? 1 : 0), each.overlay);
    // The stored normalized value is clamped even when the overlay is not: 1.5 draws 300 but reads
    // back 1, and NaN reads back 0.
    const double clamped = std::isnan(each.level) ? 0.0 : std::clamp(each.level, 0.0, 1.0);
    EXPECT_EQ(meter->GetNormalizedValue(), clamped);
    meter->Destroy();
  }
}

TEST_F(LevelMeterTest, ThePeakMarkerMovesByTheFractionOfThePeakRange) {
  for (const bool vertical : {false, true}) {
    SCOPED_TRACE(vertical);
    const Meter meter = vertical ? Make(20, 200, {u"activeOverlay", u"peakLo", u"peakHi"})
                                 : Make(200, 20, {u"activeOverlay", u"peakLo", u"peakHi"});
    const LONG axis = vertical ? 1 : 0;
    EXPECT_FALSE(Child(meter, u"peakLo")->IsVisible()) << "hidden until a peak";
    EXPECT_FALSE(Child(meter, u"peakHi")->IsVisible()) << "marks the range only";
    meter->SetLevel(0.2, 0.5);
    // The markers start 100 apart (10 and 110), and half of that is 50.
    EXPECT_EQ(PeakOffset(meter, axis), 50);
    meter->SetLevel(0.2, 0.0);
    EXPECT_EQ(PeakOffset(meter, axis), 0);
    meter->SetLevel(0.2, 0.5);
    // A NaN peak hides the marker that the previous 0.5 peak had shown.
    meter->SetLevel(0.2, NaN);
    EXPECT_FALSE(Child(meter, u"peakLo")->IsVisible());
    meter->SetLevel(1e300, 1e300);
    EXPECT_TRUE(Child(meter, u"peakLo")->IsVisible()) << "saturated, not undefined";
    meter->Destroy();
  }
  // Without a far-end marker there is no span to place the peak in.
  const Meter withoutHi = Make(200, 20, {u"activeOverlay", u"peakLo"});
  withoutHi->SetLevel(0.2, 0.5);
  EXPECT_FALSE(Child(withoutHi, u"peakLo")->IsVisible()) << "no peak display without the far end";
}

TEST_F(LevelMeterTest, TheClipLightFollowsTheCounterAndLatchesUntilClicked) {
  const Meter meter = Make(200, 20, {u"activeOverlay", u"clipButton"});
  const Qv::RCPtr<Recorder> recorder(new Recorder);
  recorder->RegisterForNotification(meter, Qv::NID_CLIPLIGHT_UNLATCHED);

  // A count that differs from the last one lights the clip; repeating the same count turns it off
  // again while not latched.
  meter->SetLevelAndClip(0.5, 0, 1);
  EXPECT_TRUE(meter->IsClipLit()) << "a new clip count";
  meter->SetLevelAndClip(0.5, 0, 1);
  EXPECT_FALSE(meter->IsClipLit()) << "the same count without latching";
  EXPECT_EQ(meter->GetClipCount(), 1);

  EXPECT_EQ(meter->SetClipLatch(true), 0);
  meter->SetLevelAndClip(0.5, 0, 2);
  meter->SetLevelAndClip(0.5, 0, 2);
  // Once latched, a repeated count keeps the light on.
  EXPECT_TRUE(meter->IsClipLit()) << "latched";
  meter->SetNormalizedValue(0.3);
  EXPECT_TRUE(meter->IsClipLit()) << "a value from outside leaves the light alone";
  // 0.3 of 200 gives 60.
  EXPECT_EQ(Overlay(meter, 0), 60) << "and redraws the bar";
  // The click at ClipLight unlatches the light and sends exactly one NID_CLIPLIGHT_UNLATCHED.
  window_.Click(ClipLight);
  EXPECT_FALSE(meter->IsClipLit());
  EXPECT_EQ(recorder->Count("NID_CLIPLIGHT_UNLATCHED"), 1);
  window_.Click(ClipLight);
  EXPECT_EQ(recorder->Count("NID_CLIPLIGHT_UNLATCHED"), 1) << "an unlit light sends nothing";

  EXPECT_EQ(meter->SetClipLatch(false), 0);
  meter->SetLevelAndClip(0.5, 0, 3);
  window_.Click(ClipLight);
  EXPECT_TRUE(meter->IsClipLit()) << "a click does nothing without latching";
  EXPECT_EQ(recorder->Count("NID_CLIPLIGHT_UNLATCHED"), 1);
  meter->SetClipCount(7);
  EXPECT_TRUE(meter->IsClipLit()) << "storing the counter leaves the light";
  EXPECT_EQ(meter->GetClipCount(), 7);
  recorder->UnregisterForAllNotifications();
  meter->Destroy();
}

TEST_F(LevelMeterTest, MissingOrForeignChildrenAreNotUsed) {
  const Meter bare = Make(200, 20, {});
  // With no children, levels still set the value and the call returns 0.
  EXPECT_EQ(bare->SetLevelAndClip(0.5, 0.5, 1), 0);
  EXPECT_EQ(bare->GetNormalizedValue(), 0.5);
  // Latching needs a clip button and fails without one.
  EXPECT_EQ(bare->SetClipLatch(true), E_FAIL);
  EXPECT_FALSE(bare->IsClipLit());
  bare->Destroy();

  const Meter foreign = Build<Qv::LLevelMeter>(window_.top, u"meter", {At(10, 10, 200, 20), {Opaque}, {}, {}, {}});
  // A plain control named like the overlay keeps its full 200 width where a label overlay would
  // shrink to 50.
  const auto overlay = Build<Qv::LControl>(foreign, u"activeOverlay", {At(0, 0, 200, 20), {Opaque}, {}, {}, {}});
  foreign->Finish();
  foreign->SetLevel(0.25, 0);
  EXPECT_EQ(overlay->GetSize().x, 200) << "a plain control is no overlay";
  foreign->Destroy();
}

TEST_F(LevelMeterTest, TheMeterAndItsChildrenNeverTakeTheFocus) {
  const Meter meter = Make(200, 20, {u"activeOverlay", u"peakLo", u"peakHi", u"clipButton"});
  for (const char16_t* name : {u"activeOverlay", u"peakLo", u"peakHi", u"clipButton"}) {
    EXPECT_TRUE(Child(meter, name)->IsNotFocusable());
  }
  EXPECT_TRUE(meter->IsNotFocusable());
  // Only the overlay and the low marker are checked for borrowing the meter's tooltip.
  EXPECT_TRUE(Child(meter, u"activeOverlay")->GetUseParentToolTip());
  EXPECT_TRUE(Child(meter, u"peakLo")->GetUseParentToolTip());
  meter->Destroy();
}

}  // namespace
}  // namespace QvLevelMeterTests
