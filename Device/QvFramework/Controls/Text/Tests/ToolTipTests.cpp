// The tooltip's timing, size and place: controls with tooltip text in a headless 300 x 300 window
// whose skin has a top-level "toolTip", hovered by injected pointer moves on virtual time.
#include "Device/QvFramework/Controls/Text/ToolTip.h"

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace QvToolTipTests {
namespace {

using namespace Qv::Testing;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using Qv::LToolTip;

// Two tipped controls side by side, 50 x 50 at (50, 50) and (100, 50): the pointer at A or B, or
// over the window's plain top control.
constexpr Qv::PointT<LONG> OnA{60, 60};
constexpr Qv::PointT<LONG> OnB{110, 60};
constexpr Qv::PointT<LONG> Away{20, 250};

class ToolTipTest : public FactoryFixture {
 protected:
  void SetUp() override {
    FactoryFixture::SetUp();
    UseToolTip(At(0, 0, 60, 20));
    window_.emplace();
    // A tip an earlier test hid must not count as just hidden.
    const LONGLONG pastReshow = (static_cast<LONGLONG>(LToolTip::GetLastShownTime()) + LToolTip::ReshowWindow) *
                                Platform::Clock::TicksPerMillisecond;
    if (Platform::Clock::Now() < pastReshow) Platform::Clock::AdvanceTo(pastReshow);
    a_ = Tipped(window_->top, u"a", At(50, 50, 50, 50), u"Tip A");
    b_ = Tipped(window_->top, u"b", At(100, 50, 50, 50), u"Tip B");
  }
  void TearDown() override {
    a_ = nullptr;
    b_ = nullptr;
    window_.reset();
    factory_->SetApplicationDescriptor(nullptr);
    FactoryFixture::TearDown();
  }

  // The skin's "toolTip": one opaque look, the layout the edit sets, the create parameters given.
  void UseToolTip(const LayoutEdit& layout, const TextPairs& params = {}) {
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor =
        MakeRecipeDescriptor(u"toolTip", {layout, {0xFFFFFFE0}, params, {}, {}})->Clone(u"toolTip");
    descriptor->SetCreateFunction(&Qv::LControl::Create<LToolTip>);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
    roots.AddItem(descriptor);
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Owner"), nullptr, nullptr, roots));
    factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
  }

  // A control with the tooltip text, one opaque look and the layout, under the parent.
  ControlPtr Tipped(const ControlPtr& parent, const char16_t* name, const LayoutEdit& layout, const char16_t* tip) {
    const Qv::RCPtr<Built<Qv::LControl>> control =
        Build<Qv::LControl>(parent, name, {layout, {0xFF404040}, {}, {{u"TOOLTIP", tip}}, {}});
    control->Finish();
    return control;
  }

  // The tooltip the control shows, or null.
  static Qv::RCPtr<LToolTip> TipOf(const ControlPtr& control) {
    return Qv::RCPtr<LToolTip>(dynamic_cast<LToolTip*>(control->GetChild(u"toolTip").Get()));
  }
  static bool Showing(const ControlPtr& control) {
    const Qv::RCPtr<LToolTip> tip = TipOf(control);
    return tip && tip->IsVisible();
  }

  std::optional<ControlWindow> window_;
  ControlPtr a_;
  ControlPtr b_;
};

TEST_F(ToolTipTest, AppearsJustAfterHalfASecondAndGoesAfterFive) {
  window_->Move(OnA);
  const Qv::RCPtr<LToolTip> tip = TipOf(a_);
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->GetText(), u"Tip A");
  EXPECT_EQ(tip->GetState(), LToolTip::Waiting);
  window_->Idle(500);
  EXPECT_FALSE(tip->IsVisible()) << "the delay is more than 500 ms";
  window_->Idle(1);
  EXPECT_TRUE(tip->IsVisible());
  EXPECT_EQ(tip->GetState(), LToolTip::Shown);
  window_->Idle(5000);
  EXPECT_TRUE(tip->IsVisible()) << "it stays more than 5000 ms";
  window_->Idle(1);
  EXPECT_FALSE(tip->IsVisible());
  EXPECT_EQ(tip->GetState(), LToolTip::Hidden);
  window_->Idle();
  EXPECT_FALSE(TipOf(a_)) << "its parent removed it at its idle pass";
  EXPECT_FALSE(tip->GetParent());
}

TEST_F(ToolTipTest, LeavingWhileWaitingShowsNothingAndKeepsTheLastShownTime) {
  const DWORD lastShown = LToolTip::GetLastShownTime();
  window_->Move(OnA);
  const Qv::RCPtr<LToolTip> tip = TipOf(a_);
  ASSERT_TRUE(tip);
  window_->Idle(300);
  window_->Move(Away);
  EXPECT_FALSE(tip->IsVisible());
  EXPECT_EQ(tip->GetState(), LToolTip::Hidden);
  EXPECT_EQ(LToolTip::GetLastShownTime(), lastShown);
  window_->Idle(1000);
  EXPECT_FALSE(tip->IsVisible()) << "never shown";
  EXPECT_FALSE(tip->GetParent());
  window_->Move(OnB);
  EXPECT_FALSE(Showing(b_)) << "the next tip waits";
}

// Moving straight on to a neighbouring control shows its tip without delay.
TEST_F(ToolTipTest, TheNextTipWithin50MillisecondsAppearsAtOnce) {
  struct Case {
    LONG gap;
    bool atOnce;
  };
  for (const Case& test : {Case{0, true}, Case{49, true}, Case{50, false}}) {
    SCOPED_TRACE(test.gap);
    window_->Move(OnA);
    window_->Idle(501);
    ASSERT_TRUE(Showing(a_));
    if (test.gap > 0) {
      window_->Move(Away);
      window_->Idle(test.gap);
    }
    window_->Move(OnB);
    EXPECT_EQ(Showing(b_), test.atOnce);
    EXPECT_EQ(TipOf(b_)->GetState(), test.atOnce ? LToolTip::Shown : LToolTip::Waiting);
    window_->Move(Away);
    window_->Idle(100);
  }
}

TEST_F(ToolTipTest, SitsBelowThePointerInsideTheWindow) {
  // A control reaching the window's right and bottom edges, inside a panel at (200, 200).
  const ControlPtr panel = Build<Qv::LControl>(window_->top, u"panel", {At(200, 200, 100, 100), {0xFF202020}, {}, {}, {}});
  const ControlPtr corner = Tipped(panel, u"corner", At(0, 0, 100, 100), u"Corner");
  struct Case {
    const char* name;
    ControlPtr control;
    Qv::PointT<LONG> pointer;
    Qv::PointT<double> tip;
  };
  const Case cases[] = {
      {"20 below the pointer", a_, {60, 60}, {60, 80}},
      {"in a panel", corner, {210, 210}, {210, 230}},
      {"right edge on the window's", corner, {295, 210}, {240, 230}},
      {"bottom edge on the window's", corner, {210, 275}, {210, 280}},
      {"both edges", corner, {250, 270}, {240, 280}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    window_->Move(test.pointer);
    window_->Idle(501);
    const Qv::RCPtr<LToolTip> tip = TipOf(test.control);
    ASSERT_TRUE(tip && tip->IsVisible());
    EXPECT_EQ(tip->GetPositionInRoot(), test.tip);
    EXPECT_EQ(tip->GetSize(), (Qv::PointT<double>{60, 20}));
    window_->Move(Away);
    window_->Idle(100);
  }
}

TEST_F(ToolTipTest, IsNeverWiderThanTheWindowLessEight) {
  UseToolTip(At(0, 0, 500, 20));
  window_->Move(OnA);
  window_->Idle(501);
  const Qv::RCPtr<LToolTip> tip = TipOf(a_);
  ASSERT_TRUE(tip && tip->IsVisible());
  EXPECT_EQ(tip->GetSize().x, 292.0);
  EXPECT_EQ(tip->GetPositionInRoot().x, 8.0) << "pushed left to fit";
}

TEST_F(ToolTipTest, NeverTakesTheFocusAndIgnoresItsCreateParameters) {
  UseToolTip(At(0, 0, 60, 20), {{u"NOT_FOCUSABLE", u"false"}, {u"USE_PARENT_TOOLTIP", u"true"}});
  window_->Move(OnA);
  window_->Idle(501);
  const Qv::RCPtr<LToolTip> tip = TipOf(a_);
  ASSERT_TRUE(tip && tip->IsVisible());
  EXPECT_TRUE(tip->IsNotFocusable());
  EXPECT_FALSE(tip->GetUseParentToolTip());
  EXPECT_FALSE(tip->IsFocusTarget());
  tip->TakeFocus(true);
  EXPECT_FALSE(tip->HasFocus());
}

// The millisecond clock wraps every 2^32 ms; a wait across the wrap still ends on time.
TEST_F(ToolTipTest, TheClockWrappingDuringAWaitChangesNothing) {
  const LONGLONG wrap = (LONGLONG{1} << 32) * Platform::Clock::TicksPerMillisecond;
  Platform::Clock::AdvanceTo(wrap - 300 * Platform::Clock::TicksPerMillisecond);
  window_->Move(OnA);
  const Qv::RCPtr<LToolTip> tip = TipOf(a_);
  ASSERT_TRUE(tip);
  window_->Idle(500);
  EXPECT_FALSE(tip->IsVisible());
  window_->Idle(1);
  EXPECT_TRUE(tip->IsVisible());
  window_->Idle(5000);
  EXPECT_TRUE(tip->IsVisible());
  window_->Idle(1);
  EXPECT_FALSE(tip->IsVisible());
}

}  // namespace
}  // namespace QvToolTipTests
