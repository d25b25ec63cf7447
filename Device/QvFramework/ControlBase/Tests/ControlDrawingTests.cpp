/*
 * Tests how a control tree draws through a recording renderer and how its looks, invalidation and
 * scaling behave. The fixture places a 200 by 100 top-level control in a root window. `Child` adds
 * described children, `DrawAll` dirties the whole window and draws it, and `Fills` turns the
 * recorded rectangle fills into comparable strings. The tests check blend amounts and their
 * limits, the dirty rectangles that invalidation leaves in the window, the draw order of clipped
 * and unclipped children, look regions and shared visual parts, hooks that remove siblings, and
 * scale and font factors.
 */
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace QvControlTests {
namespace {

using namespace Qv::Testing;

using Qv::LLayoutDescriptor;

// A control tree in a root window of 200 x 100 drawn by a recording renderer.
class ControlDrawingTest : public ControlTest {
 protected:
  // The window draws through the recording renderer, and the fixture keeps its own reference to it
  // so it can read and clear the calls.
  void SetUp() override {
    recording_ = new Qv::LRecordingRenderer();
    window_ = new Qv::LRootWindow(Qv::RCPtr<Qv::LRenderer>(recording_));
    window_->SetWindowRect({0, 0, 200, 100});
    top_ = MakeControl(nullptr, u"top");
    window_->SetRootControl(top_);
    DescribeWithLooks(top_, At(0, 0, 200, 100), {0xFF101010});
  }
  // The root control is detached before the references are dropped, and the renderer is released
  // last.
  void TearDown() override {
    window_->SetRootControl(nullptr);
    top_ = nullptr;
    window_ = nullptr;
    recording_ = nullptr;
    ControlTest::TearDown();
  }

  // With no colours the child has no looks, which the "bare" controls rely on for their error
  // codes.
  Qv::RCPtr<CountingControl> Child(const ControlPtr& parent, const char16_t* name, const LayoutEdit& edit,
                                   std::vector<ULONG> colors = {}) {
    const Qv::RCPtr<CountingControl> child = MakeControl(parent, name);
    DescribeWithLooks(child, edit, colors);
    return child;
  }

  // The fills drawn since the last call, each "colour blend xfactor @translation clip".
  std::vector<std::string> Fills() {
    // Only `FillRect` calls are kept. Each is reduced to its colour and blend words, the factor,
    // the translation and the clip.
    std::vector<std::string> fills;
    for (const Qv::LRecordingRenderer::Call& call : recording_->GetCalls()) {
      if (call.name != "FillRect") continue;
      // The arguments after the rectangle's four numbers.
      size_t colour = 0;
      // Steps past four spaces. Example: arguments "0 0 30 40 ffff0000 blend" leave "ffff0000
      // blend".
      for (int field = 0; field < 4; ++field) colour = call.arguments.find(' ', colour) + 1;
      std::ostringstream text;
      text << call.arguments.substr(colour) << " x" << call.factor << " @" << call.translationX << ","
           << call.translationY << " " << call.clip.x << "," << call.clip.y << "," << call.clip.width << ","
           << call.clip.height;
      fills.push_back(text.str());
    }
    // Clears the log, so the next call sees only the calls made after this one.
    recording_->ClearCalls();
    return fills;
  }

  // The calls made while invalidating are cleared before the draw, so `Fills` sees only the draw.
  void DrawAll() {
    window_->InvalidateRect({0, 0, 200, 100});
    recording_->ClearCalls();
    EXPECT_EQ(window_->DrawDirtyRegion(), 0);
  }

  Qv::RCPtr<Qv::LRecordingRenderer> recording_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<CountingControl> top_;
};

// The first look starts with a blend of 1. Selecting look 2 moves the whole blend to it with one
// invalidation, and selecting it again adds none.
TEST_F(ControlDrawingTest, LooksStartWithTheFirstAndSelectingInvalidatesOnce) {
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(0, 0, 20, 20), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
  EXPECT_EQ(Blends(*control), (std::vector<float>{1, 0, 0}));
  const int before = control->invalidations;
  control->SelectLook(2);
  EXPECT_EQ(Blends(*control), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(control->invalidations, before + 1);
  control->SelectLook(2);
  EXPECT_EQ(control->invalidations, before + 1) << "the same look again invalidates nothing";
}

// A blend of 1.5 is out of range and does not change look 1's 0.5, yet the `true` flag still
// clears the other looks. Of three looks, index 3 is rejected, and its name is marked undefined.
TEST_F(ControlDrawingTest, BlendAmountsOutsideTheRangeAreIgnored) {
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(0, 0, 20, 20), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
  EXPECT_EQ(control->SetLookBlend(1, 0.5f, false), 0);
  EXPECT_EQ(Blends(*control), (std::vector<float>{1, 0.5f, 0}));
  EXPECT_EQ(control->SetLookBlend(1, 1.5f, true), 0);
  EXPECT_EQ(Blends(*control), (std::vector<float>{0, 0.5f, 0})) << "look 1 kept, the others cleared";
  EXPECT_EQ(control->SetLookBlend(3, 1.0f, false), E_INVALIDARG);
  EXPECT_EQ(control->GetLookIndexName(1), String(u"Look Index 01:"));
  EXPECT_EQ(control->GetLookIndexName(3), String(u"Undefined Look Index 03:"));
}

// Looks draw in order, each with its blend as the factor. Each is translated to the control's
// place at 10,20 and clipped to its own 30 by 40.
TEST_F(ControlDrawingTest, BothShowingLooksDrawUnderTheirBlendAmounts) {
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(10, 20, 30, 40), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF});
  control->SetLookBlend(1, 0.5f, false);
  DrawAll();
  EXPECT_EQ(Fills(), (std::vector<std::string>{"ff101010 blend x1 @0,0 0,0,200,100",
                                               "ffff0000 blend x1 @10,20 0,0,30,40",
                                               "ff00ff00 blend x0.5 @10,20 0,0,30,40"}));
}

// The control sits at 5,5, so its rectangle 0,0,10,10 becomes 5..15 in the window and grows by one
// pixel to 4..16. The result is given as left, top, right and bottom.
TEST_F(ControlDrawingTest, InvalidatingGrowsByAPixelAndClimbsToTheWindow) {
  Describe(top_, At(0, 0, 200, 100));
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(5, 5, 50, 50));
  window_->ClearDirtyRegion();
  EXPECT_EQ(control->Invalidate({0, 0, 10, 10}, true), 0);
  Qv::RectListRegion::Rect bounds;
  ASSERT_TRUE(window_->GetDirtyRegion().GetBounds(bounds));
  EXPECT_EQ(bounds, (Qv::RectListRegion::Rect{4, 4, 16, 16}));
  EXPECT_EQ(window_->GetDirtyRegion().GetCount(), 1);

  // Cut to what the parent shows: the part beyond the top-level control's right edge is dropped.
  window_->ClearDirtyRegion();
  // 190 plus 5 gives 195 to 225, which grows to 194 to 226. The right edge is then cut to the
  // top-level control's 200.
  EXPECT_EQ(control->Invalidate({190, 0, 30, 10}, true), 0);
  ASSERT_TRUE(window_->GetDirtyRegion().GetBounds(bounds));
  EXPECT_EQ(bounds, (Qv::RectListRegion::Rect{194, 4, 200, 16}));

  control->SetVisible(false);
  window_->ClearDirtyRegion();
  // A hidden control returns 1 and leaves nothing dirty.
  EXPECT_EQ(control->Invalidate({0, 0, 10, 10}, true), 1);
  EXPECT_FALSE(window_->GetDirtyRegion().GetBounds(bounds));
}

// Showing, hiding, enabling and disabling a control that clips to its parent (the common case, with
// no unclipped descendant) repaint its rectangle: a warning shown later must appear.
TEST_F(ControlDrawingTest, ShowingHidingEnablingAndDisablingInvalidateTheControlsRectangle) {
  // The control is hidden first, so the first case, showing it, is a real change.
  Describe(top_, At(0, 0, 200, 100));
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(5, 5, 50, 50));
  control->SetVisible(false);
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"show", [&] { control->SetVisible(true); }},
      {"disable", [&] { control->SetEnabled(false); }},
      {"enable", [&] { control->SetEnabled(true); }},
      {"hide", [&] { control->SetVisible(false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_->ClearDirtyRegion();
    c.change();
    Qv::RectListRegion::Rect bounds;
    ASSERT_TRUE(window_->GetDirtyRegion().GetBounds(bounds));
    // The control covers 5..55 and grows by one pixel on each side.
    EXPECT_EQ(bounds, (Qv::RectListRegion::Rect{4, 4, 56, 56}));
  }
}

// The control stays transparent only while every blend is 0. A look's own pixels can still be read
// at any blend.
TEST_F(ControlDrawingTest, TransparentWhereNoShowingLookIsOpaque) {
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(0, 0, 20, 20), {0xFFFF0000, 0xFF00FF00});
  EXPECT_FALSE(control->IsTransparentAt({5, 5}));
  control->SetLookBlend(0, 0.0f, false);
  EXPECT_TRUE(control->IsTransparentAt({5, 5})) << "every blend amount is 0";
  EXPECT_EQ(control->GetLookPixelAt({5, 5}, 1), 0xFF00FF00u);
}

// Half of look 1 is dirtied and the region is moved. The test expects look 0 to cover the other
// half, 50 to 100.
TEST_F(ControlDrawingTest, MovingALookRegionLeavesTheFirstLookTheRest) {
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(0, 0, 100, 20), {0xFFFF0000, 0xFF00FF00});
  Qv::RectListRegion half;
  half.AddRect(0, 0, 50, 20);
  EXPECT_EQ(control->InvalidateLookRegion(1, half), 0);
  EXPECT_EQ(control->MoveLookRegion(0, 1), 0);
  const Qv::RectListRegion& region = control->GetLook(0)->GetDirtyRegion();
  ASSERT_EQ(region.GetCount(), 1);
  EXPECT_EQ(region.GetFirst()->left, 50);
  EXPECT_EQ(region.GetFirst()->right, 100);
  EXPECT_EQ(region.GetFirst()->bottom, 20);
  control->ClearAllLookRegions();
  EXPECT_EQ(control->GetLook(0)->GetDirtyRegion().GetCount(), 0);

  const Qv::RCPtr<CountingControl> bare = Child(top_, u"bare", At(0, 0, 10, 10));
  // A control with no looks has no look 0 or 1, so both calls are rejected.
  EXPECT_EQ(bare->MoveLookRegion(0, 1), E_INVALIDARG);
  EXPECT_EQ(bare->InvalidateLookRegion(0, half), E_INVALIDARG);
}

// A look given another look's client part draws with it; the other looks keep their own.
TEST_F(ControlDrawingTest, ALookDrawsWithTheVisualPartItIsGiven) {
  // Look 0 is given the lender's blue part, and look 1 keeps its green. Look 1's blend is 0, so
  // only look 0 draws, in blue at the control's place, before the lender draws.
  const Qv::RCPtr<CountingControl> control = Child(top_, u"c", At(10, 20, 30, 40), {0xFFFF0000, 0xFF00FF00});
  const Qv::RCPtr<CountingControl> lender = Child(top_, u"lender", At(0, 0, 10, 10), {0xFF0000FF});
  EXPECT_EQ(control->SetLookVisualPart(lender->GetLook(0)->GetClientPart(), 0), 0);
  EXPECT_EQ(control->GetLookPixelAt({5, 5}, 0), 0xFF0000FFu);
  EXPECT_EQ(control->GetLookPixelAt({5, 5}, 1), 0xFF00FF00u);
  DrawAll();
  EXPECT_EQ(Fills(), (std::vector<std::string>{"ff101010 blend x1 @0,0 0,0,200,100",
                                               "ff0000ff blend x1 @10,20 0,0,30,40",
                                               "ff0000ff blend x1 @0,0 0,0,10,10"}));
  // An index beyond the looks is the current look.
  control->SelectLook(1);
  // The control has two looks, so index 7 lies beyond them and the current look, 1, after the
  // select, takes the part.
  EXPECT_EQ(control->SetLookVisualPart(lender->GetLook(0)->GetClientPart(), 7), 0);
  EXPECT_EQ(control->GetLookPixelAt({5, 5}, 1), 0xFF0000FFu);
  EXPECT_EQ(control->SetLookVisualPart(nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(control->GetLookPixelAt({5, 5}, 0), 0xFF0000FFu) << "a null part changes nothing";
  const Qv::RCPtr<CountingControl> bare = Child(top_, u"bare", At(0, 0, 10, 10));
  // Without looks there is nothing to give the part to, which returns `E_FAIL` rather than
  // `E_INVALIDARG`.
  EXPECT_EQ(bare->SetLookVisualPart(lender->GetLook(0)->GetClientPart(), 0), E_FAIL);
}

// The panel's child at 90 is 40 wide but is clipped to the panel's 100, leaving 10. The docked
// child draws at 10,50. Both draw once under each panel look with that look's factor, and the
// unclipped popup draws last, whole, at 70,40.
TEST_F(ControlDrawingTest, ClippedChildrenFirstThenUnclippedOnesWholeAndOnTop) {
  const Qv::RCPtr<CountingControl> panel = Child(top_, u"panel", At(10, 10, 100, 50), {0xFF202020, 0xFF303030});
  panel->SetLookBlend(1, 0.5f, false);
  Child(panel, u"clipped", At(90, 0, 40, 10), {0xFFAA0000});
  Child(panel, u"docked",
        [](LLayoutDescriptor& l) {
          At(0, 40, 30, 10)(l);
          l.XPosition.Docked = true;
          l.YPosition.Docked = true;
        },
        {0xFF00AA00});
  Child(panel, u"popup",
        [](LLayoutDescriptor& l) {
          At(60, 30, 80, 40)(l);
          l.Clip = false;
        },
        {0xFF0000AA});
  DrawAll();
  // The panel's two looks each draw the clipped children under them; the popup follows whole.
  EXPECT_EQ(Fills(), (std::vector<std::string>{
                         "ff101010 blend x1 @0,0 0,0,200,100",
                         "ff202020 blend x1 @10,10 0,0,100,50",
                         "ff303030 blend x0.5 @10,10 0,0,100,50",
                         "ffaa0000 blend x1 @100,10 0,0,10,10",
                         "ff00aa00 blend x1 @10,50 0,0,30,10",
                         "ffaa0000 blend x0.5 @100,10 0,0,10,10",
                         "ff00aa00 blend x0.5 @10,50 0,0,30,10",
                         "ff0000aa blend x1 @70,40 0,0,80,40",
                     }));
}

// The zero-width control's child is not drawn either, so only the top-level control's fill
// remains.
TEST_F(ControlDrawingTest, AControlOfWidthZeroDrawsNothingNotEvenItsChildren) {
  const Qv::RCPtr<CountingControl> empty = Child(top_, u"empty", At(10, 10, 0, 50), {0xFF202020});
  Child(empty, u"inside", At(0, 0, 10, 10), {0xFFAA0000});
  DrawAll();
  EXPECT_EQ(Fills(), (std::vector<std::string>{"ff101010 blend x1 @0,0 0,0,200,100"}));
  Qv::RCPtrArray<Qv::LControl, 1, 0> unclipped;
  // Passing `true` asks for the unclipped second pass, which a clipped control refuses.
  EXPECT_EQ(empty->Draw(recording_, window_->GetDirtyRegion(), unclipped, true), E_INVALIDARG)
      << "a clipped control has no part in the second pass";
}

// A control whose contents hook takes a sibling out of the tree, as a hook may.
class RemovingDrawer : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // The pointer is cleared before `Destroy`, so a later pass does not destroy it again. The local
  // reference keeps the control alive through the call.
  QVRESULT DrawContents(const Qv::RCPtr<Qv::LRenderer>&) override {
    if (victim) {
      const ControlPtr gone = victim;
      victim = nullptr;
      gone->Destroy();
    }
    return 0;
  }
  ControlPtr victim;
};

// "later" is removed during the pass and is not drawn, but the walk still reaches "last".
TEST_F(ControlDrawingTest, AHookMayRemoveASiblingWhileThePassWalksThem) {
  const Qv::RCPtr<RemovingDrawer> remover(new RemovingDrawer(top_, u"remover"));
  DescribeWithLooks(remover, At(0, 0, 20, 20), {0xFFAA0000});
  const Qv::RCPtr<CountingControl> later = Child(top_, u"later", At(30, 0, 20, 20), {0xFF00AA00});
  const Qv::RCPtr<CountingControl> last = Child(top_, u"last", At(60, 0, 20, 20), {0xFF0000AA});
  remover->victim = later;
  EXPECT_NO_THROW(DrawAll());
  EXPECT_EQ(Fills(), (std::vector<std::string>{"ff101010 blend x1 @0,0 0,0,200,100", "ffaa0000 blend x1 @0,0 0,0,20,20",
                                               "ff0000aa blend x1 @60,0 0,0,20,20"}));
}

TEST_F(ControlDrawingTest, ScaleFactorMultipliesDownTheScaledChain) {
  const Qv::RCPtr<CountingControl> parent = Child(top_, u"parent", At(0, 0, 10, 10));
  const Qv::RCPtr<CountingControl> child = Child(parent, u"child", At(0, 0, 10, 10));
  // 144 against the usual 96 gives a window factor of 1.5. The parent's scale of 2 makes the
  // child's 3, and a scale of 0 is rejected.
  window_->OnDpiChanged(144, 144);
  EXPECT_EQ(parent->SetScale(2.0f), 0);
  EXPECT_EQ(child->GetScaleFactor(), 3.0f);
  EXPECT_EQ(parent->SetScale(0.0f), E_INVALIDARG);

  const Qv::RCPtr<CountingControl> unscaled = Child(top_, u"unscaled", [](LLayoutDescriptor& l) {
    At(0, 0, 10, 10)(l);
    l.Scaled = false;
  });
  // The unscaled control's own scale does not reach "below", which stays at 1.
  unscaled->SetScale(2.0f);
  const Qv::RCPtr<CountingControl> below = Child(unscaled, u"below", At(0, 0, 10, 10));
  EXPECT_EQ(below->GetScaleFactor(), 1.0f) << "an ancestor's scaled flag is clear";

  const Qv::RCPtr<CountingControl> loose = MakeControl(nullptr, u"loose");
  EXPECT_EQ(loose->GetScaleFactor(), 1.0f) << "no root window";
}

// `Rescale` from 1 to 2 doubles the font of the control and of its child, and keeps the child's
// style. Applying the current font again returns 1.
TEST_F(ControlDrawingTest, RescalingDoublesEveryFontBelow) {
  const Qv::RCPtr<CountingControl> parent = Child(top_, u"parent", At(0, 0, 10, 10));
  const Qv::RCPtr<CountingControl> child = Child(parent, u"child", At(0, 0, 10, 10));
  ASSERT_EQ(parent->SetFont(u"DejaVu Sans", 10.0f, 0, false), 0);
  ASSERT_EQ(child->SetFont(u"DejaVu Sans", 7.0f, 1, false), 0);
  parent->Rescale(1.0f, 2.0f);
  EXPECT_EQ(parent->GetFont()->GetPointSize(), 20.0f);
  EXPECT_EQ(child->GetFont()->GetPointSize(), 14.0f);
  EXPECT_EQ(child->GetFont()->GetStyle(), 1);
  EXPECT_EQ(parent->ApplyFont(nullptr), E_INVALIDARG);
  EXPECT_EQ(parent->ApplyFont(parent->GetFont()), 1);
}

}  // namespace
}  // namespace QvControlTests
