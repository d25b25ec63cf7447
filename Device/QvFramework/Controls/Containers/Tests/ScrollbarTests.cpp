/*
 * Tests LScrollbar on bars that Make builds the way a skin does: an opaque bar 16 thick lying at
 * 100 across the ControlWindow, optional "dec" and "inc" buttons 20 long, and a channel holding a
 * thumb. The window helper drives presses, moves, releases and idle time in milliseconds, and the
 * values_ Recorder hears each value change. From these values a page is 0.2, a line is 0.02, and a
 * thumb 20 long in a 200 channel travels 180 pixels. Tests that build several bars unregister
 * values_ and destroy each bar before building the next one.
 */
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Scrollbar.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QvContainerTests {
namespace {

using namespace Qv::Testing;
using Bar = Qv::RCPtr<Built<Qv::LScrollbar>>;

constexpr LONG Thickness = 16;
// The bar lies at x = 100 (vertical) or y = 100 (horizontal); its channel starts 20 pixels in.
constexpr LONG BarAt = 100;
// ChannelAt is also the length of each step button, so "inc" starts at ChannelAt plus the channel
// length.
constexpr LONG ChannelAt = 20;
// The parts' own colour: a transparent part takes no hits.
constexpr ULONG Opaque = 0xFF808080;

// Defaults to a vertical bar with a 200-pixel channel and both step buttons; {false} gives a
// horizontal one.
struct BarShape {
  bool vertical = true;
  LONG channelLength = 200;
  bool stepButtons = true;
};

// Along and across the bar, as x and y of the window.
Qv::PointT<LONG> WindowPoint(bool vertical, LONG along, LONG across = Thickness / 2) {
  // The default across position is the middle of the bar's thickness.
  return vertical ? Qv::PointT<LONG>{BarAt + across, along} : Qv::PointT<LONG>{along, BarAt + across};
}

LayoutEdit AlongBar(bool vertical, LONG position, LONG length, LONG thickness = Thickness) {
  return vertical ? At(0, position, thickness, length) : At(position, 0, length, thickness);
}

class ScrollbarTest : public ::testing::Test {
 protected:
  // A bar as the skin builds one: "dec", the channel with its thumb, "inc".
  Bar Make(const BarShape& shape) {
    const bool v = shape.vertical;
    // Room for both buttons is kept even when the bar has none.
    const LONG length = shape.channelLength + 2 * ChannelAt;
    const Bar bar = Build<Qv::LScrollbar>(
        window_.top, u"bar", {v ? At(BarAt, 0, Thickness, length) : At(0, BarAt, length, Thickness), {Opaque}, {}, {}, {}});
    Qv::RCPtr<Built<Qv::LButton>> dec;
    Qv::RCPtr<Built<Qv::LButton>> inc;
    if (shape.stepButtons) {
      dec = Build<Qv::LButton>(bar, u"dec", {AlongBar(v, 0, ChannelAt), {Opaque}, {}, {}, {}});
      inc = Build<Qv::LButton>(bar, u"inc", {AlongBar(v, ChannelAt + shape.channelLength, ChannelAt), {Opaque}, {}, {}, {}});
    }
    channel_ = Build<Qv::LControl>(bar, u"channel", {AlongBar(v, ChannelAt, shape.channelLength), LookColors(3), {}, {}, {}});
    thumb_ = Build<Qv::LButton>(channel_, u"thumb", {AlongBar(v, 0, 10), {Opaque}, {}, {}, {}});
    // Children are finished before their parents: the thumb and the buttons, then the channel,
    // then the bar.
    for (const auto& part : {thumb_, dec, inc}) {
      if (part) part->Finish();
    }
    channel_->Finish();
    // This must come before bar->Finish to get the order described at thumbListener_.
    if (thumbListener_) thumbListener_->RegisterForNotification(thumb_, Qv::NID_MOUSE_MOVE);
    bar->Finish();
    // Each bar gets a new Recorder, so the earlier one has to be unregistered first.
    values_ = new Recorder;
    values_->RegisterForNotification(bar, Qv::NID_VALUE_CHANGE);
    return bar;
  }
  void TearDown() override {
    if (values_) values_->UnregisterForAllNotifications();
  }
  // The channel's rectangles of the look's region: {left, top, right, bottom} each.
  std::vector<std::vector<LONG>> Region(LONG look) const {
    std::vector<std::vector<LONG>> rectangles;
    // Walks the region's linked list of rectangles in order.
    for (const auto* node = channel_->GetLook(look)->GetDirtyRegion().GetFirst(); node != nullptr; node = node->next) {
      rectangles.push_back({node->left, node->top, node->right, node->bottom});
    }
    return rectangles;
  }

  ControlWindow window_;
  Qv::RCPtr<Built<Qv::LControl>> channel_;
  Qv::RCPtr<Built<Qv::LButton>> thumb_;
  Qv::RCPtr<Recorder> values_;
  // When set, registered for the thumb's moves before the bar is: newest first, it hears them after
  // the bar.
  Qv::RCPtr<Recorder> thumbListener_;
};

TEST_F(ScrollbarTest, TheThumbTakesTheVisibleFractionAtLeastItsThicknessAndSitsByTheValue) {
  struct Case {
    LONG channel;
    double thumb;
  };
  // A 200 channel gives a 20 thumb. A 100 channel gives 16, the thickness, where the fraction
  // alone would give less. In the middle the thumb sits at round((200 - 20) / 2) = 90 or
  // round((100 - 16) / 2) = 42.
  for (const Case& test : {Case{200, 20}, Case{100, 16}}) {
    SCOPED_TRACE(test.channel);
    const Bar bar = Make({true, test.channel});
    EXPECT_EQ(bar->GetThumbLength(), test.thumb);
    EXPECT_EQ(thumb_->GetSize().y, test.thumb);
    bar->SetNormalizedValue(0.5);
    EXPECT_EQ(thumb_->GetPosition().y, std::round((test.channel - test.thumb) / 2));
    values_->UnregisterForAllNotifications();
    bar->Destroy();
  }
}

TEST_F(ScrollbarTest, OrientationComesFromTheStepButtons) {
  // Both bars are laid out horizontally. With buttons, inc lies to the right of dec and sets
  // Horizontal; with no buttons the bar reports Vertical.
  EXPECT_EQ(Make({false})->GetOrientation(), Qv::LScrollbar::Horizontal) << "inc right of dec";
  // Clears the first bar before the second one is built.
  window_.top->GetChildren().RemoveAll();
  values_->UnregisterForAllNotifications();
  EXPECT_EQ(Make({false, 200, false})->GetOrientation(), Qv::LScrollbar::Vertical) << "no step buttons";
}

TEST_F(ScrollbarTest, HoldingTheTrackPagesAtOnceAfterTheDelayThenEachPeriodUntilTheThumbReachesThePointer) {
  for (bool vertical : {true, false}) {
    SCOPED_TRACE(vertical);
    const Bar bar = Make({vertical});
    // At 1.0 the thumb covers 180..200, so the press at 100 lands before it and pages toward 0.
    bar->SetNormalizedValue(1.0);
    const Qv::PointT<LONG> press = WindowPoint(vertical, ChannelAt + 100);
    window_.Press(press);
    EXPECT_NEAR(bar->GetNormalizedValue(), 0.8, 1e-9) << "at once";
    struct Step {
      LONGLONG milliseconds;
      bool inside;
      double value;
    };
    // At 0.6 the thumb covers 108..128 and still lies past the pointer at 100. At 0.4 it covers
    // 72..92, so the pressed part is gone and paging stops.
    const Step steps[] = {
        {390, true, 0.8}, {15, true, 0.6},                    // the delay of 0.4 s
        {100, true, 0.6}, {0, false, 0.6}, {1000, false, 0.6},  // frozen outside the track
        {0, true, 0.6},   {90, true, 0.6}, {15, true, 0.4},    // no burst on return
        {200, true, 0.4}, {400, true, 0.4},                   // the thumb (72 .. 92) passed the pointer
    };
    for (const Step& step : steps) {
      window_.Move(step.inside ? press : WindowPoint(vertical, ChannelAt + 100, Thickness + 30));
      window_.Idle(step.milliseconds);
      EXPECT_NEAR(bar->GetNormalizedValue(), step.value, 1e-9) << "after " << step.milliseconds << " ms";
    }
    window_.Release(press);
    EXPECT_EQ(bar->GetPressedPart(), Qv::LScrollbar::NoPart);
    // Release clears the pressed part and the idle count.
    EXPECT_EQ(bar->GetIdleCount(), 0);
    values_->UnregisterForAllNotifications();
    bar->Destroy();
  }
}

TEST_F(ScrollbarTest, ThePressedPartOfTheTrackShowsLookOneThroughTheLookRegions) {
  const Bar bar = Make({});
  struct Case {
    double value;
    LONG part;
    std::vector<std::vector<LONG>> pressed;
    std::vector<std::vector<LONG>> rest;
  };
  // After the first page the thumb (20 long) is at 144, or at 36.
  const Case cases[] = {
      {1.0, Qv::LScrollbar::BeforeThumb, {{0, 0, 16, 144}}, {{0, 144, 16, 200}}},
      {0.0, Qv::LScrollbar::AfterThumb, {{0, 56, 16, 200}}, {{0, 0, 16, 56}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.part);
    bar->SetNormalizedValue(test.value);
    window_.Press(WindowPoint(true, ChannelAt + 100));
    EXPECT_EQ(bar->GetPressedPart(), test.part);
    // Look 1 is fully blended in only while the press lasts. After the release its blend is 0 and
    // its region is empty.
    EXPECT_EQ(channel_->GetLookBlend(1), 1.0f);
    EXPECT_EQ(Region(1), test.pressed);
    EXPECT_EQ(Region(0), test.rest);
    window_.Release(WindowPoint(true, ChannelAt + 100));
    EXPECT_EQ(channel_->GetLookBlend(1), 0.0f);
    EXPECT_TRUE(Region(1).empty());
  }
}

TEST_F(ScrollbarTest, HoldingIncStepsALineAtOnceAfterTheDelayThenEachPeriod) {
  const Bar bar = Make({});
  // 210 lies inside "inc" (200..220), so each step adds the 0.02 line step.
  window_.Press(WindowPoint(true, ChannelAt + 210));
  EXPECT_NEAR(bar->GetNormalizedValue(), 0.02, 1e-9);
  // The expected values put the first repeat between 290 and 305 ms after the press, and the next
  // one between 90 and 105 ms after that.
  window_.Idle(290);
  EXPECT_NEAR(bar->GetNormalizedValue(), 0.02, 1e-9);
  window_.Idle(15);
  EXPECT_NEAR(bar->GetNormalizedValue(), 0.04, 1e-9);
  window_.Idle(90);
  EXPECT_NEAR(bar->GetNormalizedValue(), 0.04, 1e-9);
  window_.Idle(15);
  EXPECT_NEAR(bar->GetNormalizedValue(), 0.06, 1e-9);
  window_.Release(WindowPoint(true, ChannelAt + 210));
  // 0.99 + 0.02 is clamped to 1.0.
  bar->SetNormalizedValue(0.99);
  window_.Press(WindowPoint(true, ChannelAt + 210));
  EXPECT_EQ(bar->GetNormalizedValue(), 1.0) << "clamped";
  window_.Release(WindowPoint(true, ChannelAt + 210));
}

TEST_F(ScrollbarTest, KeysFollowTheOrientationAndOthersStayUnconsumed) {
  struct Case {
    BYTE key;
    double vertical;
    double horizontal;
  };
  // From 0.5; -1 for a key the bar leaves alone.
  const Case cases[] = {
      {VK_UP, 0.48, -1},   {VK_DOWN, 0.52, -1}, {VK_LEFT, -1, 0.48}, {VK_RIGHT, -1, 0.52},
      {VK_PRIOR, 0.3, -1}, {VK_NEXT, 0.7, -1},  {VK_HOME, 0, 0},     {VK_END, 1, 1},
      {VK_RETURN, -1, -1},
  };
  for (bool vertical : {true, false}) {
    const Bar bar = Make({vertical});
    for (const Case& test : cases) {
      SCOPED_TRACE(testing::Message() << vertical << " key " << int(test.key));
      bar->SetNormalizedValue(0.5);
      const Qv::RCPtr<Qv::LSiblingKeyParam> key(
          new Qv::LSiblingKeyParam(Qv::KeyCode::FromVirtualKey(test.key, 0), Qv::RCPtr<Qv::LControl>(window_.top)));
      // Delivers the key straight to the bar with no distributor, as a parent's sibling-key
      // notification would.
      bar->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIBLING_KEY, key));
      const double expected = vertical ? test.vertical : test.horizontal;
      EXPECT_EQ(key->Result, expected < 0 ? -1 : 0);
      EXPECT_NEAR(bar->GetNormalizedValue(), expected < 0 ? 0.5 : expected, 1e-9);
    }
    values_->UnregisterForAllNotifications();
    bar->Destroy();
  }
}

TEST_F(ScrollbarTest, DraggingTheThumbSetsTheValueAndOnlyTheLastValueFromOutsideWaitsForTheRelease) {
  const Bar bar = Make({});
  // The press at 5 lands inside the thumb (0..20), and the move to 8 starts the drag. The grab
  // offset of 5 keeps the thumb at 95 - 5 = 90, which is 90 / 180 = 0.5.
  window_.Press(WindowPoint(true, ChannelAt + 5));
  window_.Move(WindowPoint(true, ChannelAt + 8));
  window_.Move(WindowPoint(true, ChannelAt + 95));
  ASSERT_TRUE(bar->IsDragging());
  EXPECT_EQ(thumb_->GetPosition().y, 90) << "the grab point stays under the pointer";
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 0.5);
  window_.Move(WindowPoint(true, ChannelAt + 500));
  EXPECT_EQ(thumb_->GetPosition().y, 180) << "held at the track's end";
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 1.0);
  // Values set during the drag do not move it. On release only the last one, 0.3, is applied, and
  // that puts the thumb at 0.3 x 180 = 54.
  bar->SetNormalizedValue(0.2);
  bar->SetNormalizedValue(0.3);
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 1.0);
  window_.Release(WindowPoint(true, ChannelAt + 500));
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 0.3);
  EXPECT_EQ(thumb_->GetPosition().y, 54);
}

TEST_F(ScrollbarTest, TheThumbsMovesReachLaterListenersInTheBarsCoordinates) {
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "vertical" : "horizontal");
    std::vector<Qv::PointT<LONG>> seen;
    thumbListener_ = new Recorder;
    thumbListener_->action = [&seen](const Qv::NotificationDistributorRCPtr&,
                                     const Qv::ConstNotificationRCPtr& notification) {
      const auto* move = notification->GetParameterAs<Qv::LPointWithModifiersParam>();
      if (move != nullptr) seen.push_back(move->Point);
    };
    const Bar bar = Make({vertical});
    window_.Press(WindowPoint(vertical, ChannelAt + 5));
    window_.Move(WindowPoint(vertical, ChannelAt + 8));
    window_.Move(WindowPoint(vertical, ChannelAt + 95));
    ASSERT_TRUE(bar->IsDragging());
    ASSERT_FALSE(seen.empty());
    const Qv::PointT<LONG> window = WindowPoint(vertical, ChannelAt + 95);
    const Qv::PointT<LONG> barOrigin = vertical ? Qv::PointT<LONG>{BarAt, 0} : Qv::PointT<LONG>{0, BarAt};
    // The point the listener hears is the window point minus the bar's origin, not the thumb's own
    // coordinates.
    EXPECT_EQ(seen.back(), (Qv::PointT<LONG>{window.x - barOrigin.x, window.y - barOrigin.y}));
    window_.Release(WindowPoint(vertical, ChannelAt + 95));
    thumbListener_->UnregisterForAllNotifications();
    thumbListener_ = nullptr;
    values_->UnregisterForAllNotifications();
    // Detaches this bar before the other orientation is built.
    bar->SetParent(nullptr);
  }
}

// The drag divided by the thumb's travel: 0 for a thumb filling the track (NaN), negative for one
// longer than the track (a value the wrong way round).
TEST_F(ScrollbarTest, AThumbFillingTheTrackSitsAtItsStartAndADragLeavesTheValue) {
  struct Case {
    LONG channel;
    double fraction;
  };
  for (const Case& test : {Case{200, 1.0}, Case{10, 0.1}}) {
    SCOPED_TRACE(test.channel);
    const Bar bar = Make({true, test.channel});
    // Channel 200 with fraction 1.0 gives a thumb that fills the track. Channel 10 gives a thumb
    // of at least 16, which is longer than the track.
    bar->SetVisibleFraction(test.fraction);
    // Resizes the thumb for the new fraction before the value is set.
    bar->UpdateThumbSize();
    bar->SetNormalizedValue(0.5);
    EXPECT_EQ(thumb_->GetPosition().y, 0);
    window_.Press(WindowPoint(true, ChannelAt + 2));
    window_.Move(WindowPoint(true, ChannelAt + 4));
    window_.Move(WindowPoint(true, ChannelAt + 9));
    EXPECT_EQ(bar->GetNormalizedValue(), 0.5);
    window_.Release(WindowPoint(true, ChannelAt + 9));
    EXPECT_EQ(bar->GetNormalizedValue(), 0.5);
    EXPECT_EQ(thumb_->GetPosition().y, 0);
    values_->UnregisterForAllNotifications();
    bar->Destroy();
  }
}

TEST_F(ScrollbarTest, ANewRangeKeepsTheRangedValue) {
  const Bar bar = Make({});
  bar->SetNormalizedValue(0.5);
  // The normalized value goes from 0.5 to 0.25 under the wider range, while the ranged value stays
  // where it was.
  EXPECT_EQ(bar->SetValueRange(0, 200, 0), 0);
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 0.25);
  // A geometric range starting at 0 is refused, and the value is left unchanged.
  EXPECT_EQ(bar->SetValueRange(0, 200, 1), E_INVALIDARG) << "a geometric range needs bounds above 0";
  EXPECT_DOUBLE_EQ(bar->GetNormalizedValue(), 0.25);
}

// A view 250 pixels high over 1,000 pixels of content: its bar's thumb is a quarter of the track,
// and dragging it or paging scrolls the view by the bar's share of the 750 pixels it can move.
TEST_F(ScrollbarTest, AViewOverMoreContentScrollsWithItsBar) {
  // The view is 200 x 250 and its bars are 16 thick, so the vertical bar spans x 184..200 and barX
  // is its middle.
  const auto view = Build<Qv::LScrollView>(window_.top, u"view", {At(0, 0, 200, 250), {Opaque}, {}, {}, {}});
  Build<Qv::LControl>(view, u"corner", {CornerLayout(Thickness), {Opaque}, {}, {}, {}});
  const Bar hBar = Build<Qv::LScrollbar>(view, u"hBar", {BarLayout(0), {Opaque}, {}, {}, {}});
  const Bar vBar = Build<Qv::LScrollbar>(view, u"vBar", {BarLayout(1), {Opaque}, {}, {}, {}});
  channel_ = Build<Qv::LControl>(vBar, u"channel", {[](Qv::LLayoutDescriptor& l) {
                                                      l.XSize.Kind = l.YSize.Kind = Qv::LayoutSize::Client;
                                                      l.XSize.RelativeOffset = l.YSize.RelativeOffset = 1.0f;
                                                      l.XSize.AbsoluteOffset = l.YSize.AbsoluteOffset = 0.0;
                                                    },
                                                    LookColors(3), {}, {}, {}});
  thumb_ = Build<Qv::LButton>(channel_, u"thumb", {At(0, 0, Thickness, 10), {Opaque}, {}, {}, {}});
  thumb_->Finish();
  channel_->Finish();
  vBar->Finish();
  hBar->Finish();
  view->Finish();
  view->SetClientExtent({100, 1000});
  ASSERT_TRUE(view->IsScrollBarShown(1));
  EXPECT_EQ(thumb_->GetSize().y, 63) << "a quarter of the 250-pixel track, rounded";

  const LONG barX = 200 - Thickness / 2;
  window_.Press({barX, 5});
  window_.Move({barX, 8});
  // The press at 5 grabs the 63-pixel thumb, and the move to 99 sets it at 94. The offset is
  // round(750 x 94 / 187) = 377.
  window_.Move({barX, 5 + 94});
  window_.Release({barX, 5 + 94});
  EXPECT_EQ(thumb_->GetPosition().y, 94);
  EXPECT_EQ(view->GetScrollOffset().y, std::round(750.0 * 94 / 187)) << "the thumb travels 250 - 63 pixels";

  vBar->SetNormalizedValue(0.0);
  EXPECT_EQ(view->GetScrollOffset().y, 0);
  // y 200 lies below the thumb (0..63), so the click pages down by one page.
  window_.Click({barX, 200});
  EXPECT_EQ(view->GetScrollOffset().y, 250) << "a page is the view's height";
  view->Destroy();
}

TEST_F(ScrollbarTest, AValueChangeHandlerMayDestroyTheBar) {
  struct Case {
    const char* how;
    std::function<void(Bar&)> act;
  };
  const Case cases[] = {
      {"key", [](Bar& bar) {
         const Qv::RCPtr<Qv::LSiblingKeyParam> key(new Qv::LSiblingKeyParam(Qv::KeyCode::FromVirtualKey(VK_END, 0), nullptr));
         bar->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_SIBLING_KEY, key));
       }},
      {"page", [this](Bar&) { window_.Press(WindowPoint(true, ChannelAt + 100)); }},
      {"drag", [this](Bar&) {
         window_.Press(WindowPoint(true, ChannelAt + 5));
         window_.Move(WindowPoint(true, ChannelAt + 8));
         window_.Move(WindowPoint(true, ChannelAt + 50));
       }},
      {"step", [this](Bar&) { window_.Press(WindowPoint(true, ChannelAt + 210)); }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.how);
    Bar bar = Make({});
    // Destroys the bar on the first value change and nulls the captured pointer, so later changes
    // do nothing.
    values_->action = [&bar](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
      if (!bar) return;
      bar->Destroy();
      bar = nullptr;
    };
    // held keeps a reference of its own while the action runs; it is dropped afterwards, so only
    // the handler's reset decides whether the bar is gone.
    Bar held = bar;
    test.act(held);
    held = nullptr;
    // Idle time and a release after the bar is gone also go through the window's handling.
    window_.Idle(1000);
    window_.Release(WindowPoint(true, ChannelAt + 50));
    EXPECT_FALSE(bar) << "the handler ran";
    values_->UnregisterForAllNotifications();
    // Clearing values_ makes TearDown skip it, and the next Make creates a new one.
    values_ = nullptr;
  }
}

}  // namespace
}  // namespace QvContainerTests
