/*
 * Tests how a pressed and dragged control moves and how its scrolled parent follows it, all on
 * virtual time. Each test presses, moves and releases the pointer through the root window, and
 * then reads the dragged control's position, layout, move count and modifiers, the area's scroll
 * offset and idle requests, and the window's cursor. `DraggedControl` chooses its drag mode on the
 * press through its condition hook and reports the bounds it may be dragged within. `DropTarget`
 * logs what a free drag does over it. The last tests call the auto-scroll and size animations
 * directly to check their limits and error codes.
 */
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace QvControlTests {
namespace {

using namespace Qv::Testing;
using Qv::PointT;

// Virtual-clock ticks in one millisecond; `SetUp` and `Idle` give every time in these units.
constexpr LONG Millisecond = Platform::Clock::TicksPerMillisecond;

// A control that finishes its creation in the test, chooses its drag mode at each left press, is
// dragged within the bounds it is given and counts its drag moves.
class DraggedControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // `Make` calls this only after describing the control's layout and looks, so they are in place
  // when it initializes.
  void Finish() {
    Initialize();
    MarkInitialized();
  }
  void OnConditionsChanged(const Qv::ConstRCPtr<Qv::LConditionsParam>& conditions) override {
    // Only the press itself counts, that is a bit set now but clear before, so the drag mode is
    // set once per press and not again while the button is held.
    constexpr ULONG LeftPressed = 1u << 4;
    if ((conditions->Conditions & ~conditions->PreviousConditions & LeftPressed) != 0) SetDragMode(dragMode, dragAxes);
  }
  void GetDragBounds(RectD& bounds) const override { bounds = dragBounds; }
  QVRESULT DragMove(const Qv::ConstRCPtr<Qv::LPointWithModifiersParam>& param) override {
    ++moves;
    lastModifiers = param->Modifiers;
    return LControl::DragMove(param);
  }
  // Mode and axes read at each press. The bounded-drag tests use these defaults, and the free-drag
  // tests set the mode to 1 before pressing.
  LONG dragMode = 3;
  LONG dragAxes = DragAlongX;
  // Empty until a test sets it, and the bounded drag clamps the control within it.
  RectD dragBounds;
  // Counts every drag move, including those that follow an auto-scrolling parent, as
  // `TheScrolledParentDragsItsFollowerAlong` checks.
  int moves = 0;
  ULONG lastModifiers = 0;
};

// An application with a cursor of its own for each name a drag shows.
class DragCursorsApplication : public Qv::LTestApplication {
 public:
  // Maps the three cursor names the drag tests expect to distinct system cursors so that
  // `window_->GetCursor()` can be compared, and gives null for any other name.
  HCURSOR GetCursor(const String& name) const override {
    if (name == u"UI_CURSOR_DROP_MOVE") return LoadCursorW(nullptr, IDC_SIZEALL);
    if (name == u"UI_CURSOR_NO_DROP") return LoadCursorW(nullptr, IDC_NO);
    if (name == u"UI_CURSOR_ARROW") return LoadCursorW(nullptr, IDC_ARROW);
    return nullptr;
  }
};

// On virtual time, under an application: a window with a top-level control of 300 x 300, in it an
// area of 200 x 200 at the origin, and in the area a splitter 4 wide at x 100 that the pointer
// finds.
class ControlDragTest : public ControlTest {
 protected:
  // The clock starts at 1000 ms so that each `Idle` step advances a known amount. The window must
  // exist before the root control is set on it.
  void SetUp() override {
    Platform::Clock::UseVirtualTime(1000 * Millisecond);
    app_ = new DragCursorsApplication();
    window_ = new Qv::LRootWindow(nullptr);
    // Clear looks: the pointer finds what lies under a look's client area.
    top_ = Make(nullptr, u"top", At(0, 0, 300, 300), {0x00000000});
    window_->SetRootControl(top_);
    area_ = Make(top_, u"area", At(0, 0, 200, 200), {0x00000000});
    // The splitter's opaque look is what lets the pointer find it, unlike the clear area behind
    // it.
    splitter_ = Make(area_, u"splitter", At(100, 0, 4, 200), {0xFF808080});
  }
  // Detaches the root control before dropping the references, and returns to real time before the
  // base class tears down.
  void TearDown() override {
    window_->SetRootControl(nullptr);
    top_ = area_ = splitter_ = nullptr;
    window_ = nullptr;
    app_ = nullptr;
    Platform::Clock::UseRealTime();
    ControlTest::TearDown();
  }

  static Qv::RCPtr<DraggedControl> Make(const ControlPtr& parent, const char16_t* name, const LayoutEdit& edit,
                                        const std::vector<ULONG>& looks = {}) {
    const Qv::RCPtr<DraggedControl> control(new DraggedControl(parent, name));
    DescribeWithLooks(control, edit, looks);
    control->Finish();
    return control;
  }
  // The pointer at x in the area's content and y 100, through the window.
  PointT<LONG> InWindow(double x) const { return {LONG(x - area_->GetScrollOffset().x), 100}; }
  // Presses at content x, so a press at the splitter's x plus 2 lands 2 pixels into it.
  void Press(double x) { window_->OnMouseButton(0, Qv::LControl::LeftButton, 0, InWindow(x), 0); }
  void DragTo(double x) { window_->OnMouseMove(InWindow(x), 0, 0); }
  // Releases wherever the last move left the cursor, so the drop happens at the drag's last point.
  void Release() { window_->OnMouseButton(1, Qv::LControl::LeftButton, 0, window_->GetCursorPosition(), 0); }
  // Auto-scroll and animation steps scale with the time since the last idle pass, so a step of
  // 1000 moves by the full velocity per second.
  void Idle(LONG milliseconds) {
    Platform::Clock::AdvanceBy(milliseconds * Millisecond);
    window_->OnIdle(true);
  }
  // Keeps axis 0's size and its other placement fields, and changes only the absolute offset.
  void PlaceSplitterAt(double x) {
    Qv::LayoutPosition position;
    Qv::LayoutSize width;
    splitter_->GetPlacement(0, position, width);
    position.AbsoluteOffset = x;
    splitter_->SetPlacement(0, position, width);
  }

  Qv::RCPtr<class DropTarget> PressForAFreeDragBesideATarget();

  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<DraggedControl> top_, area_, splitter_;
};

// Every case presses 2 pixels into the splitter, so the expected splitter x is the pointer less 2
// unless the bounds stop it. Example: pointer 220 gives x 218.
TEST_F(ControlDragTest, ABoundedDragScrollsTheParentNearItsEdgesAndStopsAtItsBounds) {
  struct Case {
    const char* what;
    double scroll;
    double start;
    double boundsWidth;
    double pointer;
    bool autoScrolls;
    double scrollAfterASecond;
    double splitterX;
  };
  // In "left edge" the content is scrolled by 1000, so content x 980 is window x -20 and the
  // scroll falls by 315 to 685. In "held at the bound" the 200-wide bounds less the 4-pixel width
  // cap x at 196.
  const Case cases[] = {
      // The band is 30 wide; 20 pixels into it scroll at (20 + 1) x 15 pixels per second.
      {"right edge", 0, 100, 2000, 220, true, 315, 218},
      {"left edge", 1000, 1100, 2000, 980, true, 685, 978},
      // The clamp, not the edge, stops the splitter: the parent stays.
      {"held at the bound", 0, 100, 200, 250, false, 0, 196},
      {"inside", 0, 100, 2000, 150, false, 0, 148},
  };
  // One fixture runs every case, so each case resets the scroll, the splitter's place and its
  // bounds before pressing.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    area_->SetScrollOffset({test.scroll, 0});
    PlaceSplitterAt(test.start);
    splitter_->dragBounds = {0, 0, test.boundsWidth, 200};
    Press(test.start + 2);
    DragTo(test.pointer);
    EXPECT_EQ(splitter_->GetPosition().x, test.splitterX) << "the pointer keeps its place in the splitter";
    EXPECT_EQ(area_->IsAutoScrolling(0), test.autoScrolls);
    EXPECT_FALSE(area_->IsAutoScrolling(1));
    Idle(1000);
    EXPECT_EQ(area_->GetScrollOffset().x, test.scrollAfterASecond);
    Release();
    EXPECT_FALSE(area_->IsAutoScrolling(0)) << "the release ends the drag";
    // After the release the area keeps no idle request, so the auto-scroll left nothing behind.
    EXPECT_EQ(area_->GetIdleCount(), 0);
  }
}

// Logs the drag's start and end among what the condition hook hears of the left drag.
class DragOrderControl : public DraggedControl {
 public:
  using DraggedControl::DraggedControl;
  void OnConditionsChanged(const Qv::ConstRCPtr<Qv::LConditionsParam>& conditions) override {
    DraggedControl::OnConditionsChanged(conditions);
    const ULONG before = conditions->PreviousConditions;
    const ULONG now = conditions->Conditions;
    // Logs only the edges of the left-drag condition, so the log shows one "on" and one "off" per
    // drag.
    if (Qv::Conditions::BecameSet(before, now, Qv::Conditions::LeftDragging)) log.push_back("hook: drag on");
    if (Qv::Conditions::BecameClear(before, now, Qv::Conditions::LeftDragging)) log.push_back("hook: drag off");
  }
  QVRESULT BeginDrag() override {
    log.push_back("begin");
    return DraggedControl::BeginDrag();
  }
  QVRESULT EndDrag() override {
    log.push_back("end");
    return DraggedControl::EndDrag();
  }
  std::vector<std::string> log;
};

// The press moves the pointer from 152 to 160 over a bar at 150, so the hook runs before the
// drag's begin and after its end.
TEST_F(ControlDragTest, ADragBeginsAfterTheConditionHookHearsOfItAndEndsBeforeIt) {
  const Qv::RCPtr<DragOrderControl> bar(new DragOrderControl(area_, u"bar"));
  DescribeWithLooks(bar, At(150, 0, 4, 200), {0xFF808080});
  bar->Finish();
  Press(152);
  DragTo(160);
  Release();
  EXPECT_EQ(bar->log, (std::vector<std::string>{"hook: drag on", "begin", "end", "hook: drag off"}))
      << "the hook chooses the drag mode, and hears of the end once the drag is over";
  // The bar is created here rather than in the fixture, so it is destroyed to leave the area as
  // `SetUp` built it.
  bar->Destroy();
}

// With the content scrolled up by 20, the splitter shows at window y -20, and the free drag docks
// it there. Its x follows the pointer: 150 less the 2-pixel grip gives 148.
TEST_F(ControlDragTest, AFreeDragUnclipsAndDocksTheControlUntilItEnds) {
  area_->SetScrollOffset({0, 20});
  splitter_->dragMode = 1;
  splitter_->dragAxes = Qv::LControl::DragAlongX | Qv::LControl::DragAlongY;
  Press(102);
  DragTo(103);
  EXPECT_FALSE(splitter_->GetClipToParent());
  EXPECT_TRUE(splitter_->GetLayout()->XPosition.Docked && splitter_->GetLayout()->YPosition.Docked);
  EXPECT_EQ(splitter_->GetLayout()->YPosition.AbsoluteOffset, -20) << "docked where it showed";
  DragTo(150);
  EXPECT_EQ(splitter_->GetPosition().x, 148);
  EXPECT_EQ(splitter_->GetPosition().y, 0) << "the pointer did not move along y";
  Release();
  EXPECT_TRUE(splitter_->GetClipToParent());
  EXPECT_FALSE(splitter_->GetLayout()->XPosition.Docked || splitter_->GetLayout()->YPosition.Docked);
  EXPECT_EQ(splitter_->GetLayout()->XPosition.AbsoluteOffset, 148);
  EXPECT_EQ(splitter_->GetLayout()->YPosition.AbsoluteOffset, 0) << "back in the content where it began";
  // Called after the release, when no left drag is under way, so it returns 1.
  EXPECT_EQ(splitter_->BeginDrag(), 1) << "no drag without a left drag";
}

// A control that takes drops and logs what the dragged control does over it.
class DropTarget : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // Takes a drop from any control, so only the pointer's position decides the drop.
  bool AcceptsDrop(const ControlPtr&) const override { return true; }
  void DragEnter(const ControlPtr& dragged) override { Log("enter", dragged); }
  void DragOver(const ControlPtr& dragged, PointT<LONG>) override { Log("over", dragged); }
  void DragLeave(const ControlPtr& dragged) override { Log("leave", dragged); }
  QVRESULT Drop(const ControlPtr& dragged) override {
    Log("drop", dragged);
    return 0;
  }
  std::vector<std::string> log;

 private:
  void Log(const char* what, const ControlPtr& dragged) {
    // Records each entry as "what:name", for example "enter:splitter".
    log.push_back(std::string(what) + ":" + dragged->GetName().ToNarrow().GetCString());
  }
};

// A drop target at x 150 to 190 in the area, and the splitter pressed for a free drag along x.
Qv::RCPtr<DropTarget> ControlDragTest::PressForAFreeDragBesideATarget() {
  // The target covers content x 150 to 190, right of the splitter. Mode 1 along x alone keeps y
  // fixed while the pointer moves.
  const Qv::RCPtr<DropTarget> target(new DropTarget(area_, u"target"));
  DescribeWithLooks(target, At(150, 0, 40, 200), {0xFF30A030});
  splitter_->dragMode = 1;
  splitter_->dragAxes = Qv::LControl::DragAlongX;
  Press(102);
  return target;
}

// At pointer 170 the splitter lies at 168 to 172, over the target. The test expects the target
// found beneath the dragged control, which itself lies under the pointer.
TEST_F(ControlDragTest, AFreeDragFindsTheDropTargetUnderThePointerPastItself) {
  const Qv::RCPtr<DropTarget> target = PressForAFreeDragBesideATarget();
  DragTo(170);
  EXPECT_EQ(target->log, (std::vector<std::string>{"enter:splitter", "over:splitter"}))
      << "found under the dragged splitter, which now lies under the pointer";
  DragTo(120);
  ASSERT_FALSE(target->log.empty());
  EXPECT_EQ(target->log.back(), "leave:splitter");
  target->log.clear();
  // Returns over the target and then releases there, so the drop comes before the final leave.
  DragTo(170);
  Release();
  EXPECT_EQ(target->log, (std::vector<std::string>{"enter:splitter", "over:splitter", "drop:splitter", "leave:splitter"}));
  target->Destroy();
}

// Moves alternate between x 110 and 120, where no target is under the splitter, and 170 and 175,
// over the target. Each move is expected to switch the cursor without lag.
TEST_F(ControlDragTest, AFreeDragShowsNoDropAwayFromATargetDropMoveOverOneAndTheArrowAtItsEnd) {
  const Qv::RCPtr<DropTarget> target = PressForAFreeDragBesideATarget();
  const struct {
    double x;
    LPCWSTR cursor;
  } moves[] = {{110, IDC_NO}, {170, IDC_SIZEALL}, {175, IDC_SIZEALL}, {120, IDC_NO}, {170, IDC_SIZEALL}};
  for (const auto& move : moves) {
    SCOPED_TRACE(move.x);
    DragTo(move.x);
    EXPECT_EQ(window_->GetCursor(), LoadCursorW(nullptr, move.cursor));
  }
  Release();
  EXPECT_EQ(window_->GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  target->Destroy();
}

// Pointer at 220 scrolls at 315 pixels per second. 1000 ms adds 315, and 500 ms adds 157.5,
// rounded to 158. The splitter's 218 grows by the same 473, giving 691.
TEST_F(ControlDragTest, TheScrolledParentDragsItsFollowerAlong) {
  splitter_->dragBounds = {0, 0, 2000, 200};
  Press(102);
  DragTo(220);
  const int moves = splitter_->moves;
  Idle(1000);
  Idle(500);
  EXPECT_EQ(area_->GetScrollOffset().x, 315 + 158) << "157.5 pixels in half a second, rounded away from zero";
  EXPECT_EQ(splitter_->moves, moves + 2) << "one follower move per step";
  EXPECT_EQ(splitter_->GetPosition().x, 218 + 315 + 158) << "the splitter stays under the pointer";
  Release();
}

// Input state is reset before and after, so keys injected here do not stay held into other tests.
TEST_F(ControlDragTest, TheFollowersMovesCarryTheModifierKeysHeldNow) {
  splitter_->dragBounds = {0, 0, 2000, 200};
  Platform::Win32::ResetInputState();
  Press(102);
  DragTo(220);
  ASSERT_EQ(splitter_->lastModifiers, 0u);
  Platform::Win32::InjectKey(VK_LSHIFT, true);
  Platform::Win32::InjectKey(VK_RCONTROL, true);
  const int moves = splitter_->moves;
  Idle(1000);
  ASSERT_EQ(splitter_->moves, moves + 1);
  // Left shift and right control are read when the step runs, not when the drag began, and map to
  // the side-free shift and control flags.
  EXPECT_EQ(splitter_->lastModifiers, Qv::KeyModifierShift | Qv::KeyModifierCtrl);
  Platform::Win32::ResetInputState();
  Release();
}

// Each case scrolls axis 1 from 50. Velocities of 0.4 and -0.4 move less than half a pixel per
// second, and NaN does not move at all. Five one-second passes leave y at 50.
TEST_F(ControlDragTest, StepsThatRoundToZeroNeverMove) {
  const double velocities[] = {0.4, -0.4, std::numeric_limits<double>::quiet_NaN()};
  for (double velocity : velocities) {
    SCOPED_TRACE(velocity);
    area_->SetScrollOffset({0, 50});
    ASSERT_EQ(area_->StartAutoScroll(1, velocity, 0, 100, nullptr), 0);
    for (int pass = 0; pass < 5; ++pass) Idle(1000);
    EXPECT_EQ(area_->GetScrollOffset().y, 50) << "the fraction is dropped at each pass, never saved up";
    EXPECT_EQ(area_->StopAutoScroll(1), 0);
  }
}

// The second start on axis 0 replaces the velocity, so one second scrolls by 200 rather than 300.
// Axis 2 is rejected with `E_INVALIDARG`.
TEST_F(ControlDragTest, TwoStartsOnOneAxisMakeOneIdleRequest) {
  EXPECT_EQ(area_->StartAutoScroll(0, 100, 0, 1000, nullptr), 0);
  EXPECT_EQ(area_->StartAutoScroll(0, 200, 0, 1000, nullptr), 0);
  EXPECT_EQ(area_->GetIdleCount(), 1);
  Idle(1000);
  EXPECT_EQ(area_->GetScrollOffset().x, 200) << "the second start's velocity";
  EXPECT_EQ(area_->StopAutoScroll(0), 0);
  EXPECT_EQ(area_->GetIdleCount(), 0);
  EXPECT_EQ(area_->StopAutoScroll(0), 1) << "not running";
  EXPECT_EQ(area_->StartAutoScroll(2, 1, 0, 1, nullptr), E_INVALIDARG);
}

// A grow needs an unreferenced maximum on an axis of 0 or 1 whose size is not taken from the
// parent. A shrink fails on a referenced minimum or a size from the parent. Each success makes one
// idle request, and a second start returns 1.
TEST_F(ControlDragTest, AnimationsRefuseLayoutsThatCannotGrowOrShrink) {
  struct Case {
    const char* what;
    LayoutEdit edit;
    LONG axis;
    bool grow;
    QVRESULT expected;
  };
  const LayoutEdit sized = At(0, 0, 10, 10);
  // Builds a layout edit that applies the 10 by 10 placement first and then the case's change, so
  // each change applies to a sized control.
  const auto with = [sized](std::function<void(Qv::LLayoutDescriptor&)> change) {
    return LayoutEdit([sized, change](Qv::LLayoutDescriptor& l) {
      sized(l);
      change(l);
    });
  };
  const Case cases[] = {
      {"another axis", sized, 2, true, E_FAIL},
      {"a size from the parent", with([](Qv::LLayoutDescriptor& l) { l.XSize.Kind = Qv::LayoutSize::Parent; }), 0, false,
       E_FAIL},
      {"a referenced maximum", with([](Qv::LLayoutDescriptor& l) { l.YMaximum.Referenced = true; }), 1, true, E_FAIL},
      {"no maximum", sized, 0, true, E_FAIL},
      {"a referenced minimum", with([](Qv::LLayoutDescriptor& l) { l.XMinimum.Referenced = true; }), 0, false, E_FAIL},
      {"a shrink", sized, 1, false, 0},
      {"a grow up to a maximum", with([](Qv::LLayoutDescriptor& l) { l.XMaximum.AbsoluteOffset = 50; }), 0, true, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Qv::RCPtr<DraggedControl> control = Make(area_, u"animated", test.edit);
    EXPECT_EQ(test.grow ? control->StartGrowAnimation(test.axis) : control->StartShrinkAnimation(test.axis), test.expected);
    EXPECT_EQ(control->GetIdleCount(), test.expected == 0 ? 1 : 0);
    if (test.expected == 0) {
      EXPECT_EQ(test.grow ? control->StartGrowAnimation(test.axis) : control->StartShrinkAnimation(test.axis), 1)
          << "already running";
    }
    control->Destroy();
  }
}

// Width 5 grows for 10 ms at a pixel per millisecond to 15. The shrink then runs for 40 ms, which
// would reach -25, but it stops at 0. One more idle pass, in which the layout no longer changes,
// ends the request.
TEST_F(ControlDragTest, AShrinkingSizeStopsAtZeroAndATurnedAnimationKeepsOneIdleRequest) {
  const Qv::RCPtr<DraggedControl> control = Make(area_, u"animated", [](Qv::LLayoutDescriptor& l) {
    At(0, 0, 5, 10)(l);
    l.XMaximum.AbsoluteOffset = 50;
  });
  ASSERT_EQ(control->StartGrowAnimation(0), 0);
  Idle(10);
  EXPECT_EQ(control->GetSize().x, 15) << "a pixel per millisecond";
  ASSERT_EQ(control->StartShrinkAnimation(0), 0);
  EXPECT_EQ(control->GetIdleCount(), 1) << "the grow turned into a shrink";
  Idle(40);
  EXPECT_EQ(control->GetSize().x, 0);
  EXPECT_EQ(control->GetLayout()->XSize.AbsoluteOffset, 0) << "never below 0";
  Idle(1);
  EXPECT_EQ(control->GetIdleCount(), 0) << "the layout that no longer changes ends the animation";
  control->Destroy();
}

}  // namespace
}  // namespace QvControlTests
