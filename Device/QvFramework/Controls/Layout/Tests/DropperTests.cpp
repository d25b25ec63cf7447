/*
 * Typed tests run the same checks on two dropper control types. Each dropper is built in a 300 x
 * 300 area under a test window, beside a drop target that logs what reaches it. Every test makes a
 * dropper with MakeDropper, drives press, move, release and idle through the window, then checks
 * drag mode, visibility, focus and the live count kept by Counted. Order matters: a dropper is
 * expected to be hidden at release but freed only after window_.Idle runs the parent's idle pass.
 * TearDown destroys the area, taking with it any dropper still inside.
 */
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Layout/Dropper.h"
#include "Device/QvFramework/Controls/Layout/FileDropper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvDropperTests {
namespace {

using namespace Qv::Testing;

constexpr ULONG Opaque = 0xFF405060;
// The dropper lies at (10, 10), 20 x 20; the target at (100, 100), 50 x 50.
constexpr Qv::PointT<LONG> OnDropper{20, 20};
// Inside the target's box, which spans 100 to 150 on both axes.
constexpr Qv::PointT<LONG> OnTarget{120, 120};
// Inside the 300 x 300 area but outside both the dropper and the target, so a release here lands
// on no drop target.
constexpr Qv::PointT<LONG> OverNothing{250, 40};

// Accepts every dropped control and logs what happens to it.
class DropTarget : public Qv::LControl {
 public:
  using LControl::LControl;
  // Accepting everything means whether a drop happens depends only on where the release falls.
  bool AcceptsDrop(const Qv::RCPtr<Qv::LControl>&) const override { return true; }
  void DragLeave(const Qv::RCPtr<Qv::LControl>& dragged) override { Log("leave", dragged); }
  QVRESULT Drop(const Qv::RCPtr<Qv::LControl>& dragged) override {
    Log("drop", dragged);
    return 0;
  }
  // Entries read "what:name", for example "drop:dropper".
  std::vector<std::string> log;

 private:
  void Log(const char* what, const Qv::RCPtr<Qv::LControl>& dragged) {
    log.push_back(std::string(what) + ":" + dragged->GetName().ToNarrow().GetCString());
  }
};

// Counts the droppers alive, to see when one is freed.
template <class T>
class Counted : public T {
 public:
  // Each Counted<T> specialisation has its own static live, so the two typed suites never share a
  // count.
  Counted(const Qv::RCPtr<Qv::LControl>& parent, const Qv::LControl::String& name) : T(parent, name) { ++live; }
  ~Counted() override { --live; }
  static inline int live = 0;
};

template <class T>
class DropperTest : public ::testing::Test {
 protected:
  // The area is built through the factory and finished, so its idle pass runs as in real use; the
  // dropper's removal depends on that pass.
  void SetUp() override {
    // An initialised parent, as the factory makes every control: its idle pass closes popups.
    const auto area = Build<Qv::LControl>(window_.top, u"area", {At(0, 0, 300, 300), {0xFF101010}, {}, {}, {}});
    area->Finish();
    area_ = area;
    // The target is created directly and then given its placement and looks, because the factory
    // cannot build this test-only subclass.
    target_ = Qv::RCPtr<DropTarget>(new DropTarget(area_, u"target"));
    DescribeWithLooks(target_, At(100, 100, 50, 50), {0xFF30A030});
  }
  void TearDown() override { area_->Destroy(); }

  // A dropper made as the factory makes it, with "NOT_FOCUSABLE" false in its skin; not held.
  Built<Counted<T>>* MakeDropper() {
    // The local RCPtr is released on return, so only the area holds the dropper. That is why live
    // drops to 0 once the area lets it go.
    const auto dropper =
        Build<Counted<T>>(area_, u"dropper", {At(10, 10, 20, 20), {Opaque}, {{u"NOT_FOCUSABLE", u"false"}}, {}, {}});
    dropper->Finish();
    return dropper.Get();
  }

  ControlWindow window_;
  Qv::RCPtr<Qv::LControl> area_;
  Qv::RCPtr<DropTarget> target_;
};

using Droppers = ::testing::Types<Qv::LDropper, Qv::LFileDropper>;
TYPED_TEST_SUITE(DropperTest, Droppers);

TYPED_TEST(DropperTest, APressIsADragAtOnceAndTheDropReachesTheTargetThenTheDropperGoes) {
  auto* dropper = this->MakeDropper();
  EXPECT_TRUE(dropper->IsVisible());
  this->window_.Press(OnDropper);
  EXPECT_EQ(dropper->GetDragMode(), 1) << "drag and drop";
  EXPECT_NE(dropper->GetConditions() & Qv::Conditions::LeftDragging, 0u) << "no movement needed";
  EXPECT_FALSE(dropper->HasFocus());
  this->window_.Move(OnTarget);
  this->window_.Release(OnTarget);
  // The drop is logged before the leave.
  EXPECT_EQ(this->target_->log, (std::vector<std::string>{"drop:dropper", "leave:dropper"}));
  EXPECT_FALSE(dropper->IsVisible()) << "hidden at once";
  // Hidden is not freed: the area still holds the dropper until its idle pass runs.
  EXPECT_EQ(Counted<TypeParam>::live, 1) << "kept until the parent's idle pass";
  this->window_.Idle();
  EXPECT_EQ(Counted<TypeParam>::live, 0);
  EXPECT_FALSE(this->area_->GetChild(u"dropper"));
}

// The first release comes at the press point with no movement; the second comes over nothing.
// Neither case reaches the target.
TYPED_TEST(DropperTest, AnImmediateReleaseOrOneOverNothingStillRemovesIt) {
  const Qv::PointT<LONG> releases[] = {OnDropper, OverNothing};
  for (const Qv::PointT<LONG>& at : releases) {
    // The x of the release point, 20 or 250, tells the two loop passes apart in failure output.
    SCOPED_TRACE(at.x);
    auto* dropper = this->MakeDropper();
    this->window_.Press(OnDropper);
    this->window_.Move(at);
    this->window_.Release(at);
    EXPECT_FALSE(dropper->IsVisible());
    this->window_.Idle();
    // The count must be back to 0 before the next pass makes a new dropper.
    EXPECT_EQ(Counted<TypeParam>::live, 0);
  }
  EXPECT_TRUE(this->target_->log.empty()) << "nothing was dropped on the target";
}

TYPED_TEST(DropperTest, NeverTakesTheFocus) {
  auto* dropper = this->MakeDropper();
  // The skin set NOT_FOCUSABLE to false, yet the dropper still reports itself not focusable.
  EXPECT_TRUE(dropper->IsNotFocusable()) << "whatever its skin says";
  // A non-zero result is the refusal.
  EXPECT_NE(dropper->TakeFocus(true), 0);
  EXPECT_FALSE(dropper->HasFocus());
  dropper->Destroy();
}

}  // namespace
}  // namespace QvDropperTests
