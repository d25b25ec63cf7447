/*
 * Tests scroll offsets on plain controls and on LScrollView, using ScrollViewFixture's 200 x 250
 * view with bars 10 thick. The view and its bars stay coupled: setting a bar's value scrolls the
 * view, and setting the offset or the client extent moves the bars and decides whether they show.
 * The cases cover rounding and change notifications, bar visibility and client size, pixel and
 * step ranges, the wheel, automatic extents from children and from create parameters, handlers
 * that change the children during these updates, and extents that are NaN or huge.
 */
#include "Device/QvFramework/Controls/Containers/Tests/ContainerTesting.h"

#include "Device/QvFramework/ControlBase/Layout/PixelRounding.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QvContainerTests {
namespace {

using Qv::LayoutSize;
using Qv::PointT;

class ScrollViewTest : public ScrollViewFixture {};

TEST_F(ScrollViewTest, OffsetsRoundToWholePixelsAndAnUnchangedOffsetSendsNothing) {
  const Qv::RCPtr<CountingListener> listener(new CountingListener);
  listener->RegisterForNotification(plain_, Qv::NID_SCROLL_OFFSET_CHANGE);
  struct Case {
    PointT<double> requested;
    PointT<double> expected;
    int notifications;
  };
  // The cases run in order on one control, and the notification count adds up. Halves round away
  // from zero (10.5 to 11, -0.5 to -1). Repeating the result or asking for a value that rounds to
  // it sends nothing, so the count stays 1. A NaN x becomes 0, and 2.5 becomes 3, which counts as
  // a change.
  const Case cases[] = {
      {{10.5, -0.5}, {11, -1}, 1},
      {{11, -1}, {11, -1}, 1},
      {{10.6, -1.4}, {11, -1}, 1},
      {{std::numeric_limits<double>::quiet_NaN(), 2.5}, {0, 3}, 2},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.requested.x);
    const PointT<double> result = plain_->SetScrollOffset(test.requested);
    EXPECT_EQ(result.x, test.expected.x);
    EXPECT_EQ(result.y, test.expected.y);
    EXPECT_EQ(listener->count, test.notifications);
  }
  listener->UnregisterForAllNotifications();
}

// A child whose layout on a scroll takes its later siblings away.
class SiblingRemover : public Qv::LControl {
 public:
  using LControl::LControl;
  // Removes children from the end of the parent's insertion order until one is left. That one is
  // this remover, because it was added first.
  QVRESULT RequestLayout(LONG, LONG) override {
    const Qv::RCPtr<Qv::LControl> parent = GetParent();
    while (parent->GetChildren().Count() > 1) {
      parent->GetChildren().Remove(parent->GetChildren().GetAt(parent->GetChildren().Count() - 1, InsertionOrder).Get());
    }
    return 0;
  }
};

TEST_F(ScrollViewTest, ChildrenRemovedWhileTheOffsetWalksThemEndTheWalk) {
  const Qv::RCPtr<SiblingRemover> remover(new SiblingRemover(plain_, u"remover"));
  Qv::RCPtr<Qv::LControl> later[2] = {Child(plain_, u"later0", At(0, 0, 5, 5)), Child(plain_, u"later1", At(0, 0, 5, 5))};
  const Qv::RCPtr<CountingListener> listener(new CountingListener);
  listener->RegisterForNotification(plain_, Qv::NID_SCROLL_OFFSET_CHANGE);
  PointT<double> result;
  // The offset walk lays out the remover first, which deletes later0 and later1 while the walk is
  // still under way.
  EXPECT_NO_THROW(result = plain_->SetScrollOffset({0, 7}));
  EXPECT_EQ(result.y, 7);
  EXPECT_EQ(plain_->GetChildren().Count(), 1u);
  EXPECT_EQ(listener->count, 1) << "the scroll is announced after the walk";
  listener->UnregisterForAllNotifications();
}

TEST_F(ScrollViewTest, BarsShowAsTheExtentNeedsThem) {
  // The view is 200 x 250 with bars 10 thick.
  struct Case {
    PointT<double> extent;
    bool horizontal;
    bool vertical;
  };
  // With both bars possible, each one shrinks the room for the other. At {195, 260} the vertical
  // bar cuts the width to 190, so the horizontal bar is needed too. At {210, 245} the horizontal
  // bar cuts the height to 240, so the vertical bar is needed too.
  const Case cases[] = {
      {{150, 200}, false, false},  // fits: the corner goes to 0 along both axes
      {{100, 260}, false, true},   // just too high
      {{195, 260}, true, true},    // too wide beside the vertical bar
      {{210, 245}, true, true},    // the horizontal bar leaves too little height
      {{210, 100}, true, false},
      {{0, 0}, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.extent.x * 1000 + test.extent.y);
    view_->SetClientExtent(test.extent);
    EXPECT_EQ(view_->IsScrollBarShown(0), test.horizontal);
    EXPECT_EQ(view_->IsScrollBarShown(1), test.vertical);
    EXPECT_EQ(corner_->GetSize().x, test.vertical ? 10 : 0);
    EXPECT_EQ(corner_->GetSize().y, test.horizontal ? 10 : 0);
    // Each bar that shows takes 10 pixels off the client size.
    const Qv::LControl::RectD client = view_->GetClientSize();
    EXPECT_EQ(client.width, test.vertical ? 190 : 200);
    EXPECT_EQ(client.height, test.horizontal ? 240 : 250);
    if (test.vertical) {
      EXPECT_EQ(vBar_->GetSize().y, test.horizontal ? 240 : 250) << "the bar runs to the corner";
    }
  }
}

TEST_F(ScrollViewTest, PixelRangesFollowTheExtentAndTheBarScrollsTheView) {
  view_->SetClientExtent({100, 1000});
  ASSERT_TRUE(view_->IsScrollBarShown(1));
  ASSERT_FALSE(view_->IsScrollBarShown(0));
  EXPECT_DOUBLE_EQ(vBar_->GetVisibleFraction(), 0.25);
  EXPECT_FLOAT_EQ(static_cast<float>(vBar_->GetPageStep()), 250.0f / 750.0f);
  EXPECT_FLOAT_EQ(static_cast<float>(vBar_->GetLineStep()), 25.0f / 750.0f);
  EXPECT_EQ(vBar_->GetMinimum(), 0);
  EXPECT_EQ(vBar_->GetMaximum(), 750);
  EXPECT_EQ(thumb_->GetSize().y, 63) << "a quarter of the 250-pixel bar, rounded";
  vBar_->SetNormalizedValue(0.5);
  EXPECT_EQ(view_->GetScrollOffset().y, 375);
  EXPECT_EQ(view_->GetScrollLimits().height, 750);

  view_->SetScrollOffset({0, 750});
  EXPECT_DOUBLE_EQ(vBar_->GetNormalizedValue(), 1.0) << "the bar follows an offset set from outside";
  view_->SetClientExtent({100, 500});
  // The new range is 500 - 250 = 250, so the earlier offset of 750 is clamped to 250.
  EXPECT_EQ(view_->GetScrollOffset().y, 250) << "a shrunken range scrolls back inside it";
}

TEST_F(ScrollViewTest, StepModeCountsWholeStepsAndAStepOfZeroOrLessScrollsByPixels) {
  LayoutSize height;
  height.AbsoluteOffset = 110;
  Qv::LayoutPosition top;
  // A default position with an absolute height of 110 makes the view 110 high.
  view_->SetPlacement(1, top, height);
  view_->SetClientExtent({100, 400});
  // The expected values fit: 290 pixels of travel in steps of 20 is 14.5, counted as 15 steps. 110
  // / 20 gives 5 whole steps to a page, so the line is 1/15, the page 5/15, and the visible
  // fraction 5 / (15 + 5) = 0.25. Range value 4 then means 4 x 20 = 80 pixels.
  view_->SetVerticalStepMode(1, 20);
  EXPECT_DOUBLE_EQ(vBar_->GetLineStep(), 1.0 / 15);
  EXPECT_DOUBLE_EQ(vBar_->GetPageStep(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(vBar_->GetVisibleFraction(), 0.25);
  EXPECT_EQ(vBar_->GetMaximum(), 15);
  vBar_->SetRangeValue(4);
  EXPECT_EQ(view_->GetScrollOffset().y, 80);

  for (LONG step : {0, -20}) {
    SCOPED_TRACE(step);
    // A step of 0 or less returns to pixel ranges: 400 - 110 = 290, and half of that is 145.
    view_->SetVerticalStepMode(1, step);
    EXPECT_EQ(vBar_->GetMaximum(), 290) << "the pixel range of 400 on 110";
    EXPECT_DOUBLE_EQ(vBar_->GetVisibleFraction(), 110.0 / 400);
    vBar_->SetNormalizedValue(0.5);
    EXPECT_EQ(view_->GetScrollOffset().y, 145);
    vBar_->SetNormalizedValue(0);
  }
}

TEST_F(ScrollViewTest, TheWheelMovesABarByALineOrWithShiftAPage) {
  const Qv::RCPtr<Qv::LMouseWheelParam> none(new Qv::LMouseWheelParam({}, 0, 0));
  // A return of 1 means the wheel was not consumed, which lets it go on to other controls.
  EXPECT_EQ(view_->OnWheel(none), 1) << "no bar shown: the wheel goes on";
  EXPECT_EQ(view_->OnHorizontalWheel(none), 1);
  view_->SetClientExtent({1000, 1000});
  constexpr ULONG Shift = 0x08;
  constexpr ULONG Alt = 0x40;
  struct Case {
    bool horizontalWheel;
    LONG kind;
    ULONG modifiers;
    bool movesHorizontalBar;
    bool page;
    double sign;
  };
  // Kinds 0 and 1 are the two directions of the vertical wheel, and kinds 2 and 3 those of the
  // horizontal one. Alt moves the vertical wheel onto the horizontal bar, and Shift turns a line
  // into a page.
  const Case cases[] = {
      {false, 0, 0, false, false, 1}, {false, 1, 0, false, false, -1}, {false, 0, Alt, true, false, 1},
      {false, 0, Shift, false, true, 1}, {true, 2, 0, true, false, 1}, {true, 3, Shift, true, true, -1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.kind * 1000 + test.modifiers);
    // Both bars restart at the middle, so a move in either direction stays inside the range.
    hBar_->SetNormalizedValue(0.5);
    vBar_->SetNormalizedValue(0.5);
    const Qv::RCPtr<Qv::LMouseWheelParam> wheel(new Qv::LMouseWheelParam({}, test.modifiers, test.kind));
    EXPECT_EQ(test.horizontalWheel ? view_->OnHorizontalWheel(wheel) : view_->OnWheel(wheel), 0);
    const Qv::RCPtr<Qv::LScrollbar>& moved = test.movesHorizontalBar ? hBar_ : vBar_;
    const Qv::RCPtr<Qv::LScrollbar>& still = test.movesHorizontalBar ? vBar_ : hBar_;
    const double step = test.page ? moved->GetPageStep() : moved->GetLineStep();
    // The bar snaps to the whole-pixel offset it scrolled to.
    EXPECT_NEAR(moved->GetNormalizedValue(), 0.5 + test.sign * step, 1.0 / moved->GetMaximum());
    EXPECT_DOUBLE_EQ(still->GetNormalizedValue(), 0.5);
    const PointT<double> offset = view_->GetScrollOffset();
    // The offset is the bar's share of its maximum, rounded to a whole pixel, which is why the
    // expected value above allows one pixel's worth of difference.
    EXPECT_EQ(test.movesHorizontalBar ? offset.x : offset.y,
              Qv::RoundToPixel(moved->GetMaximum() * moved->GetNormalizedValue()));
  }
}

TEST_F(ScrollViewTest, RemovingAChildShrinksTheAutomaticExtentAndHidesTheBar) {
  const Qv::RCPtr<Qv::LControl> small = Child(view_, u"small", At(0, 0, 50, 100));
  const Qv::RCPtr<Qv::LControl> tall = Child(view_, u"tall", At(10, 20, 50, 400.4));
  // The expected extents fit: tall's right edge is 10 + 50 = 60, and its bottom is 20 + 400.4 plus
  // 5, or 425.4, kept as 425. Once tall is gone, small gives 100 + 5 = 105. That fits in 250, so
  // the vertical bar hides.
  view_->SetAutoClientExtent(Qv::LScrollView::AutoExtentX | Qv::LScrollView::AutoExtentY, 0, 5);
  EXPECT_EQ(view_->GetClientExtent().x, 60);
  EXPECT_EQ(view_->GetClientExtent().y, 425);
  EXPECT_TRUE(view_->IsScrollBarShown(1));
  view_->GetChildren().Remove(tall.Get());
  EXPECT_EQ(view_->GetClientExtent().y, 105);
  EXPECT_FALSE(view_->IsScrollBarShown(1));
}

// Adds a child when the extent changes and removes the first free child when the view scrolls.
class ChangingListener : public Qv::LNotificationClient {
 public:
  explicit ChangingListener(const Qv::RCPtr<Qv::LScrollView>& view) : m_view(view) {}
  // On an extent change it adds up to three children, each 300 pixels lower than the one before.
  // Any other notification removes the last child in insertion order while more than three
  // children remain.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    if (Qv::LNotification::GetName(note) == Qv::NID_CLIENT_EXTENT_CHANGE && added < 3) {
      ++added;
      Child(m_view, Qv::LControl::String::Format(u"added%d", added).GetCString(), At(0, 300.0 * added, 20, 300));
      return;
    }
    Qv::LControl::ChildControlList& children = m_view->GetChildren();
    if (children.Count() > 3) children.Remove(children.GetAt(children.Count() - 1, Qv::LControl::InsertionOrder).Get());
  }
  int added = 0;

 private:
  Qv::RCPtr<Qv::LScrollView> m_view;
};

TEST_F(ScrollViewTest, HandlersThatAddAndRemoveChildrenLeaveTheBarsInStep) {
  const Qv::RCPtr<ChangingListener> listener(new ChangingListener(view_));
  listener->RegisterForNotification(view_, Qv::NID_CLIENT_EXTENT_CHANGE);
  listener->RegisterForNotification(view_, Qv::NID_SCROLL_OFFSET_CHANGE);
  const Qv::RCPtr<Qv::LControl> first = Child(view_, u"first", At(0, 0, 20, 100));
  // Each added child enlarges the automatic extent, which sends another change. That nests three
  // additions, reaching down to y = 1200.
  view_->SetAutoClientExtent(Qv::LScrollView::AutoExtentY, 0, 0);
  EXPECT_EQ(listener->added, 3) << "each new extent brought another child";
  vBar_->SetNormalizedValue(1.0);
  listener->UnregisterForAllNotifications();
  double bottom = 0;
  const Qv::LControl::ChildControlList& children = view_->GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    const Qv::RCPtr<Qv::LControl>& child = children.GetAt(index, Qv::LControl::InsertionOrder);
    // Children whose Y position is docked do not count toward the bottom.
    if (!child->GetLayout()->YPosition.Docked) bottom = std::max(bottom, child->GetPosition().y + child->GetSize().y);
  }
  EXPECT_EQ(view_->GetClientExtent().y, bottom) << "the extent follows the children left";
  EXPECT_EQ(view_->IsScrollBarShown(1), bottom > 250);
  EXPECT_LE(view_->GetScrollOffset().y, std::max(0.0, bottom - 250));
}

TEST_F(ScrollViewTest, CreateParametersSwitchTheAutomaticExtentOn) {
  struct Case {
    const char16_t* x;
    const char16_t* y;
    PointT<double> extent;
  };
  // "true" switches the automatic extent on in any case and with surrounding white space; "no" and
  // "1" do not. A missing parameter leaves that axis off, so its extent stays 0.
  const Case cases[] = {
      {u"true", u"no", {60, 0}},
      {nullptr, u" True\r\n", {0, 120}},
      {u"TRUE", u"true", {60, 120}},
      {u"1", nullptr, {0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.extent.x * 1000 + test.extent.y);
    const Qv::RCPtr<Created<Qv::LScrollView>> view(new Created<Qv::LScrollView>(top_, u"auto"));
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(u"TestControl", u"auto", u"Owner", u"Default"));
    const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
    At(0, 0, 100, 100)(*layout);
    descriptor->SetLayoutDescriptor(layout);
    Qv::LCreateParamTable::ParamMap params;
    if (test.x != nullptr) params[u"AUTO_CLIENT_EXTENT_X"] = {test.x, u"String"};
    if (test.y != nullptr) params[u"AUTO_CLIENT_EXTENT_Y"] = {test.y, u"String"};
    descriptor->SetCreateParams(Qv::LCreateParamTable::Create(params));
    // The descriptor is applied before the content child is added and before Finish, which is when
    // the extent is measured.
    view->ApplyDescriptor(descriptor);
    Child(view, u"content", At(0, 0, 60, 120));
    ASSERT_EQ(view->Finish(), 0);
    EXPECT_EQ(view->GetClientExtent().x, test.extent.x);
    EXPECT_EQ(view->GetClientExtent().y, test.extent.y);
    // Destroys the view so that the next case's "auto" view is not left beside it under top.
    view->Destroy();
  }
}

TEST_F(ScrollViewTest, SkinValuesThatAreNoNumbersNeverReachAnOffset) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double huge = 1e300;
  // NaN, huge and negative extents, and an empty one. After both bars go to the middle, each
  // offset must still be a finite whole number.
  const PointT<double> extents[] = {{nan, nan}, {huge, huge}, {-huge, -5}, {0, 0}};
  for (const PointT<double>& extent : extents) {
    SCOPED_TRACE(extent.x);
    view_->SetClientExtent(extent);
    vBar_->SetNormalizedValue(0.5);
    hBar_->SetNormalizedValue(0.5);
    const PointT<double> offset = view_->GetScrollOffset();
    EXPECT_FALSE(std::isnan(offset.x) || std::isnan(offset.y));
    EXPECT_EQ(offset.x, std::trunc(offset.x));
    EXPECT_EQ(offset.y, std::trunc(offset.y));
  }
}

}  // namespace
}  // namespace QvContainerTests
