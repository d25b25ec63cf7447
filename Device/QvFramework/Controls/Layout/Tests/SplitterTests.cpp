/*
 * Parameterised tests run each splitter check once per orientation; Axis maps the orientation to
 * the moving axis. SetUp lays out a 614-long area: pane1, then the splitter attached 10 past
 * pane1's end, then pane2 running from the splitter's far edge to the area's end. OnAxis writes
 * those layout records and SetLimits sets each pane's size limits. Tests press and drag the bar
 * through the window with PressAndMove and Drag, then read positions and extents. Each looping
 * case drags the bar back to 210 before the next one starts.
 */
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Platform/Win32/Windows/Cursors.h"

#include <gtest/gtest.h>

#include <string>

namespace QvSplitterTests {
namespace {

using namespace Qv::Testing;
using Qv::LayoutPosition;
using Qv::LayoutSize;

constexpr ULONG PaneColor = 0xFF30A030;

// Sets the records of the moving axis with the edit, the other axis at 0 and 100 long.
LayoutEdit OnAxis(LONG axis, LONG order, const std::function<void(LayoutPosition&, LayoutSize&)>& edit) {
  // The lambda captures by value, so the copied edit and axis stay valid after OnAxis returns.
  return [=](Qv::LLayoutDescriptor& layout) {
    layout.LayoutOrder = order;
    // Axis 1 is y and axis 0 is x.
    LayoutPosition& position = axis == 1 ? layout.YPosition : layout.XPosition;
    LayoutSize& size = axis == 1 ? layout.YSize : layout.XSize;
    LayoutSize& across = axis == 1 ? layout.XSize : layout.YSize;
    // Every control is 100 long across, so the 50 that Point uses across lands inside it.
    across.AbsoluteOffset = 100;
    edit(position, size);
  };
}

// Limits of one axis: 0 for none.
struct SizeLimits {
  double minimum;
  double maximum;
};

// A 0 minimum or maximum means no limit on that side.
void SetLimits(const Qv::RCPtr<Qv::LControl>& control, LONG axis, SizeLimits limits) {
  Qv::LayoutSizeLimit minimum;
  Qv::LayoutSizeLimit maximum;
  minimum.AbsoluteOffset = limits.minimum;
  maximum.AbsoluteOffset = limits.maximum;
  control->SetSizeLimits(axis, minimum, maximum);
}

// In a window, an area holding, along the splitter's moving axis: "pane1" of 200 at 0, the
// splitter 4 long 10 after it (at 210), attached to it, and "pane2" from the splitter's far edge
// to the area's end, following it. The area is 614 long, so pane2 is 400.
class SplitterTest : public ::testing::TestWithParam<LONG> {
 protected:
  void SetUp() override {
    // The window is larger than the 614-long area, so pointer positions past the area's end still
    // fall inside the window.
    window_.window->SetWindowRect({0, 0, 700, 700});
    DescribeWithLooks(window_.top, At(0, 0, 700, 700), {0xFF101010});
    area_ = Build<Qv::LControl>(window_.top, u"area", {At(0, 0, 614, 614), {0xFF202020}, {}, {}, {}});
    area_->Finish();
    // A focusable area, as a panel is, so that a focusable splitter in it takes the focus.
    area_->SetNotFocusable(false);
    // Layout order 0: pane1 starts at 0 and is 200 long.
    pane1_ = Build<Qv::LControl>(area_, u"pane1", {OnAxis(Axis(), 0, [](LayoutPosition&, LayoutSize& size) {
                                                      size.AbsoluteOffset = 200;
                                                    }),
                                                    {PaneColor}, {}, {}, {}});
    pane1_->Finish();
    splitter_ = MakeSplitter();
    // Order 2 comes after the splitter. Pane2 starts at the splitter's far edge (relative offset 1
    // of it), and Client size with relative 1 and absolute 0 fills to the area's end: 614 − 214 =
    // 400.
    pane2_ = Build<Qv::LControl>(area_, u"pane2", {OnAxis(Axis(), 2, [](LayoutPosition& position, LayoutSize& size) {
                                                      position.ReferenceKind = LayoutPosition::Named;
                                                      position.ReferenceName = u"splitter";
                                                      position.RelativeOffset = 1;
                                                      size.Kind = LayoutSize::Client;
                                                      size.RelativeOffset = 1;
                                                      size.AbsoluteOffset = 0;
                                                    }),
                                                    {PaneColor}, {}, {}, {}});
    pane2_->Finish();
  }
  void TearDown() override { area_->Destroy(); }

  LONG Orientation() const { return GetParam(); }
  // The moving axis: x for a vertical bar.
  LONG Axis() const { return Orientation() == Qv::LSplitterBase::Vertical ? 0 : 1; }

  Qv::RCPtr<Qv::LSplitterBase> MakeSplitter() {
    // Order 1: the splitter sits at pane1's end plus 10, at 200 + 10 = 210, and is 4 long.
    const ControlRecipe recipe{OnAxis(Axis(), 1,
                                      [](LayoutPosition& position, LayoutSize& size) {
                                        position.ReferenceKind = LayoutPosition::Named;
                                        position.ReferenceName = u"pane1";
                                        position.RelativeOffset = 1;
                                        position.AbsoluteOffset = 10;
                                        size.AbsoluteOffset = 4;
                                      }),
                               LookColors(7), {}, {}, {}};
    // Each orientation needs its own class; both are returned as the base type the tests use.
    if (Orientation() == Qv::LSplitterBase::Vertical) {
      const auto splitter = Build<Qv::LSplitterV>(area_, u"splitter", recipe);
      splitter->Finish();
      return splitter;
    }
    const auto splitter = Build<Qv::LSplitterH>(area_, u"splitter", recipe);
    splitter->Finish();
    return splitter;
  }

  // The window point at the offset along the moving axis, 50 across.
  Qv::PointT<LONG> Point(double along) const {
    // The cast truncates toward zero, so fractional offsets lose their fraction.
    const LONG offset = static_cast<LONG>(along);
    return Axis() == 0 ? Qv::PointT<LONG>{offset, 50} : Qv::PointT<LONG>{50, offset};
  }
  static double Extent(const Qv::RCPtr<Qv::LControl>& control, LONG axis) {
    return axis == 1 ? control->GetSize().y : control->GetSize().x;
  }
  double Position() const { return Axis() == 1 ? splitter_->GetPosition().y : splitter_->GetPosition().x; }
  // Presses the bar 2 into it and moves the pointer by the distance.
  void PressAndMove(double distance) {
    // Pressing 2 into the 4-long bar hits its middle.
    const double press = Position() + 2;
    window_.Press(Point(press));
    window_.Move(Point(press + distance));
  }
  void Drag(double distance) {
    PressAndMove(distance);
    // The release comes where the last Move left the cursor.
    window_.Release(window_.window->GetCursorPosition());
  }

  ControlWindow window_;
  Qv::RCPtr<Built<Qv::LControl>> area_, pane1_, pane2_;
  Qv::RCPtr<Qv::LSplitterBase> splitter_;
};

// The generator names each instance "Horizontal" or "Vertical" instead of by index.
INSTANTIATE_TEST_SUITE_P(BothOrientations, SplitterTest,
                         ::testing::Values(Qv::LSplitterBase::Horizontal, Qv::LSplitterBase::Vertical),
                         [](const ::testing::TestParamInfo<LONG>& info) {
                           return info.param == Qv::LSplitterBase::Vertical ? "Vertical" : "Horizontal";
                         });

TEST_P(SplitterTest, TheOrientationChoosesTheAxisAndTheCursor) {
  EXPECT_EQ(splitter_->GetOrientation(), Orientation());
  // A vertical bar moves along x and so shows the west-east sizing cursor; a horizontal bar shows
  // north-south.
  const LPCWSTR cursor = Orientation() == Qv::LSplitterBase::Vertical ? IDC_SIZEWE : IDC_SIZENS;
  EXPECT_EQ(splitter_->GetCursor(), LoadCursorW(nullptr, cursor));
  EXPECT_EQ(Position(), 210);
  Drag(30);
  // 210 + 30 = 240.
  EXPECT_EQ(Position(), 240);
  const double across = Axis() == 1 ? splitter_->GetPosition().x : splitter_->GetPosition().y;
  EXPECT_EQ(across, 0) << "moves along its axis only";
}

TEST_P(SplitterTest, TheSiblingsSizeLimitsBoundTheDrag) {
  struct Case {
    const char* what;
    SizeLimits pane1;
    SizeLimits pane2;
    double distance;
    double position;
  };
  // Worked limits: pane1's minimum 50 stops the bar at 50 + 10 = 60. With no pane2 minimum, the
  // bar stops at 614 − 4 = 610, where pane2 is 0. Pane1's maximum 300 gives 310. Pane2's minimum
  // 100 gives 614 − 4 − 100 = 510. Pane2's maximum 500 gives 110.
  const Case cases[] = {
      {"the attached sibling's minimum allows 150 back", {50, 0}, {0, 0}, -200, 60},
      {"without maximum, forward up to the dependent's end", {50, 0}, {0, 0}, 450, 610},
      {"the attached sibling's maximum allows 100 forward", {50, 300}, {0, 0}, 200, 310},
      {"the dependent's minimum allows 300 forward", {50, 0}, {100, 0}, 350, 510},
      {"the dependent's maximum allows 100 back", {0, 0}, {0, 500}, -150, 110},
      {"within every limit", {50, 300}, {100, 0}, -20, 190},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    SetLimits(pane1_, Axis(), test.pane1);
    SetLimits(pane2_, Axis(), test.pane2);
    Drag(test.distance);
    EXPECT_EQ(Position(), test.position);
    // Pane1's extent is the splitter position minus the 10 gap.
    EXPECT_EQ(Extent(pane1_, Axis()), test.position - 10) << "the attached sibling follows";
    EXPECT_EQ(Extent(pane2_, Axis()), 614 - test.position - 4) << "the dependent follows";
    // Back to the start for the next case.
    SetLimits(pane1_, Axis(), {0, 0});
    SetLimits(pane2_, Axis(), {0, 0});
    Drag(210 - Position());
    // ASSERT ends the loop if the reset fails, so later cases never start from a wrong position.
    ASSERT_EQ(Position(), 210);
  }
}

TEST_P(SplitterTest, AfterTheDragTheSplitterIsAttachedAgainAndTheNextDragStartsFromTheNewSizes) {
  SetLimits(pane1_, Axis(), {50, 0});
  Drag(-200);
  LayoutPosition position;
  LayoutSize size;
  // The splitter's own records are unchanged by the drag. Only pane1's size moved it.
  splitter_->GetPlacement(Axis(), position, size);
  EXPECT_EQ(position.ReferenceKind, LayoutPosition::Named);
  EXPECT_EQ(position.ReferenceName, u"pane1");
  EXPECT_EQ(position.RelativeOffset, 1);
  EXPECT_EQ(position.AbsoluteOffset, 10);
  EXPECT_EQ(Extent(pane1_, Axis()), 50);

  // Already at pane1's minimum, so moving 20 back leaves it at 60.
  Drag(-20);
  EXPECT_EQ(Position(), 60) << "the sibling is at its minimum now";
  Drag(100);
  // 60 + 100 = 160, making pane1 150.
  EXPECT_EQ(Position(), 160);
  EXPECT_EQ(Extent(pane1_, Axis()), 150);

  // The sibling's layout moves the attached splitter.
  LayoutPosition panePosition;
  LayoutSize paneSize;
  pane1_->GetPlacement(Axis(), panePosition, paneSize);
  paneSize.AbsoluteOffset = 120;
  pane1_->SetPlacement(Axis(), panePosition, paneSize);
  // 120 + 10 = 130.
  EXPECT_EQ(Position(), 130);
}

TEST_P(SplitterTest, TheLooksFollowFocusPointerAndDrag) {
  struct Case {
    const char* what;
    bool focusable;
    double distance;
    LONG look;
  };
  // The press is at 212. After −200 the pointer is at 12 while the bar is held at 60 to 64. After
  // +1 the pointer at 213 stays on the bar, now at 211 to 215.
  const Case cases[] = {
      // Held at pane1's minimum, 150 back, the bar stays away from the pointer.
      {"dragged off the bar", false, -200, Qv::LSplitterBase::HoverLook},
      {"focused, dragged off the bar", true, -200, Qv::LSplitterBase::FocusedHoverLook},
      {"dragged on the bar", false, 1, Qv::LSplitterBase::DraggedLook},
      {"focused, dragged on the bar", true, 1, Qv::LSplitterBase::FocusedDraggedLook},
  };
  SetLimits(pane1_, Axis(), {50, 0});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Focusability alone picks between the plain and the focused looks.
    splitter_->SetNotFocusable(!test.focusable);
    PressAndMove(test.distance);
    EXPECT_EQ(window_.DrawnLook(7), test.look);
    window_.Release(window_.window->GetCursorPosition());
    Drag(210 - Position());
  }
  splitter_->SetNotFocusable(true);
  // The pointer moves onto the bar with no button pressed, then 100 past it.
  window_.Move(Point(Position() + 2));
  EXPECT_EQ(window_.DrawnLook(7), Qv::LSplitterBase::HoverLook);
  window_.Move(Point(Position() + 100));
  EXPECT_EQ(window_.DrawnLook(7), Qv::LSplitterBase::NormalLook);
  splitter_->SetEnabled(false);
  EXPECT_EQ(window_.DrawnLook(7), Qv::LSplitterBase::DisabledLook);
  splitter_->SetEnabled(true);
  // The splitter is enabled again first, so only the ancestor's state can produce the disabled
  // look.
  area_->SetEnabled(false);
  EXPECT_EQ(window_.DrawnLook(7), Qv::LSplitterBase::DisabledLook) << "an ancestor disabled";
}

TEST_P(SplitterTest, ASplitterWithoutSiblingMovesWithinItsDependentsAndResizesNothing) {
  LayoutPosition position;
  LayoutSize size;
  splitter_->GetPlacement(Axis(), position, size);
  position.ReferenceName = u"missing";
  splitter_->SetPlacement(Axis(), position, size);
  // The missing reference counts as a point at 0, so the bar sits at 0 + 10.
  ASSERT_EQ(Position(), 10) << "a missing name is a point at 0";
  SetLimits(pane2_, Axis(), {100, 0});
  Drag(600);
  // Pane2's minimum 100 stops the bar at 614 − 4 − 100 = 510. Pane1 is not attached to it and
  // keeps 200.
  EXPECT_EQ(Position(), 510);
  EXPECT_EQ(Extent(pane1_, Axis()), 200);
  EXPECT_EQ(Extent(pane2_, Axis()), 100);
}

TEST_P(SplitterTest, AResizedParentPullsTheSplitterBackWithinItsLimits) {
  struct Case {
    const char* what;
    SizeLimits pane1;
    SizeLimits pane2;
    double areaLength;
    double position;
  };
  // Area 800 makes pane2 586, over its 450 maximum, so the bar moves to 800 − 4 − 450 = 346.
  // Pane1's 200 minimum needs 210 and pane2's 100 minimum needs 196; the result is 210, so pane1's
  // minimum is the one kept.
  const Case cases[] = {
      // pane2 would be 86 of its 100.
      {"the dependent's minimum", {0, 0}, {100, 0}, 300, 196},
      {"the dependent's maximum", {0, 0}, {0, 450}, 800, 346},
      {"no limit holds the dependent", {0, 0}, {0, 0}, 300, 210},
      {"limits that cross are taken the other way round", {200, 0}, {100, 0}, 300, 210},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    SetLimits(pane1_, Axis(), test.pane1);
    SetLimits(pane2_, Axis(), test.pane2);
    LayoutPosition position;
    LayoutSize size;
    area_->GetPlacement(Axis(), position, size);
    size.AbsoluteOffset = test.areaLength;
    area_->SetPlacement(Axis(), position, size);
    EXPECT_EQ(Position(), test.position);
    EXPECT_EQ(Extent(pane1_, Axis()), test.position - 10);
    // Back to the start for the next case.
    SetLimits(pane1_, Axis(), {0, 0});
    SetLimits(pane2_, Axis(), {0, 0});
    // The pull-back also resized pane1, so both the area and pane1 go back to their starting
    // lengths.
    size.AbsoluteOffset = 614;
    area_->SetPlacement(Axis(), position, size);
    pane1_->GetPlacement(Axis(), position, size);
    size.AbsoluteOffset = 200;
    pane1_->SetPlacement(Axis(), position, size);
    ASSERT_EQ(Position(), 210);
  }
}

}  // namespace
}  // namespace QvSplitterTests
