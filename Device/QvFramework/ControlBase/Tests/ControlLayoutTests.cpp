/*
 * Lays out controls under a root window that has no OS window, and checks the results. It covers
 * placement from layout records at the window's scale, named sibling references, and the walk that
 * lays out later siblings after a change. It also covers parents sized by their children through
 * the window's idle queue, window resizes, label text measured by a recording renderer, placements
 * exchanged in pixels, and content and visible extents. ControlLayoutTest makes a 200 x 100 top
 * control in SetUp, and Child adds described CountingControls under it, whose layout and
 * invalidation counters show which controls a change touched. Tests that measure text create an
 * LTestApplication with a recording renderer for their own scope.
 */
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gtest/gtest.h>

#include <functional>

namespace QvControlTests {
namespace {

using namespace Qv::Testing;

using Qv::LayoutPosition;
using Qv::LayoutSize;
using Qv::LLayoutDescriptor;

// After the named sibling's far edge along x, by the gap.
LayoutEdit After(const char16_t* sibling, double gap, double width) {
  // At sets x to the gap, with the given width and a height of 10. The x position then counts from
  // the named sibling, and RelativeOffset 1 takes that sibling's far edge. For a at 0 with a width
  // of 20, After(u"a", 5, 20) lands at 20 + 5 = 25.
  return [=](LLayoutDescriptor& l) {
    At(gap, 0, width, 10)(l);
    l.XPosition.ReferenceKind = LayoutPosition::Named;
    l.XPosition.ReferenceName = sibling;
    l.XPosition.RelativeOffset = 1;
  };
}

// The values are compared exactly, so they must come out as whole numbers, as the scaled values in
// these tests do.
void ExpectBounds(const Qv::LControl& control, double x, double y, double width, double height) {
  EXPECT_EQ(control.GetPosition().x, x);
  EXPECT_EQ(control.GetPosition().y, y);
  EXPECT_EQ(control.GetSize().x, width);
  EXPECT_EQ(control.GetSize().y, height);
}

// A top-level control of 200 x 100 at the origin of a root window without OS window.
class ControlLayoutTest : public ControlTest {
 protected:
  // top is attached to the window before it is described, so its layout has a window to measure
  // against; ALayoutWithoutDescriptorOrWindowFails shows the failure without one.
  void SetUp() override {
    window_ = new Qv::LRootWindow(nullptr);
    top_ = MakeControl(nullptr, u"top");
    window_->SetRootControl(top_);
    Describe(top_, At(0, 0, 200, 100));
  }
  void TearDown() override {
    window_->SetRootControl(nullptr);
    top_ = nullptr;
    window_ = nullptr;
    ControlTest::TearDown();
  }

  // The child is parented before it is described, so it is laid out at once and its bounds can be
  // checked right after Child returns.
  Qv::RCPtr<CountingControl> Child(const char16_t* name, const LayoutEdit& edit) {
    const Qv::RCPtr<CountingControl> child = MakeControl(top_, name);
    Describe(child, edit);
    return child;
  }

  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<CountingControl> top_;
};

TEST_F(ControlLayoutTest, PlacesAChildByItsRecordAtTheWindowsScale) {
  ExpectBounds(*top_, 0, 0, 200, 100);
  const Qv::RCPtr<CountingControl> child = Child(u"child", At(16, 0, 64, 10));
  ExpectBounds(*child, 16, 0, 64, 10);
  window_->OnDpiChanged(144, 144);
  ASSERT_EQ(window_->GetScaleFactor(), 1.5f);
  // 144 dpi gives the scale 1.5 asserted above, so (16, 0, 64, 10) becomes (24, 0, 96, 15). Layout
  // answers 0 when the bounds changed and 1 when nothing moved.
  EXPECT_EQ(child->Layout(), 0);
  ExpectBounds(*child, 24, 0, 96, 15);
  EXPECT_EQ(child->Layout(), 1) << "laid out again unchanged";
}

// Without a descriptor the layout fails. With a descriptor and marked initialized it still fails,
// since there is no window.
TEST_F(ControlLayoutTest, ALayoutWithoutDescriptorOrWindowFails) {
  const Qv::RCPtr<CountingControl> bare = MakeControl(nullptr, u"bare");
  EXPECT_EQ(bare->Layout(), E_FAIL);
  Describe(bare, At(0, 0, 5, 5));
  bare->MarkInitialized();
  EXPECT_EQ(bare->Layout(), E_FAIL) << "a created control without root window has no window to measure";
}

TEST_F(ControlLayoutTest, UnchangedBoundsAnswerOneAndTouchNothing) {
  const Qv::RCPtr<CountingControl> child = Child(u"child", At(10, 10, 30, 30));
  const int invalidations = child->invalidations;
  const int layouts = top_->layouts;
  // Equal bounds answer 1 with no invalidation and no parent layout. A change of one pixel answers
  // 0 and invalidates.
  EXPECT_EQ(child->SetBounds({10, 10}, {30, 30}), 1);
  EXPECT_EQ(child->invalidations, invalidations);
  EXPECT_EQ(top_->layouts, layouts);
  EXPECT_EQ(child->SetBounds({11, 10}, {30, 30}), 0);
  EXPECT_GT(child->invalidations, invalidations);
}

TEST_F(ControlLayoutTest, ALaterSiblingFollowsByNameAndTheWalkStopsAtTheFirstChange) {
  const Qv::RCPtr<CountingControl> a = Child(u"a", At(0, 0, 20, 10));
  const Qv::RCPtr<CountingControl> fixed = Child(u"fixed", At(0, 50, 20, 10));
  const Qv::RCPtr<CountingControl> b = Child(u"b", After(u"a", 5, 20));
  const Qv::RCPtr<CountingControl> c = Child(u"c", After(u"b", 5, 20));
  EXPECT_EQ(b->GetPosition().x, 25);
  EXPECT_EQ(c->GetPosition().x, 50);
  const int fixedLayouts = fixed->layouts;
  const int cLayouts = c->layouts;

  LayoutPosition position;
  LayoutSize size;
  // Axis 0 is x, as the moved x position shows. Raising a's offset to 30 moves b to 30 + 20 + 5 =
  // 55 and c to 55 + 20 + 5 = 80.
  ASSERT_EQ(a->GetPlacement(0, position, size), 0);
  position.AbsoluteOffset = 30;
  EXPECT_EQ(a->SetPlacement(0, position, size), 0);

  EXPECT_EQ(a->GetPosition().x, 30);
  EXPECT_EQ(b->GetPosition().x, 55);
  EXPECT_EQ(c->GetPosition().x, 80);
  EXPECT_EQ(fixed->layouts, fixedLayouts + 1) << "unchanged: the walk went on past it";
  // b changed and ended a's walk; b's own walk laid c out, once.
  EXPECT_EQ(c->layouts, cLayouts + 1);
}

// The search for a named sibling starts just before the control; siblings after it and none at all
// are answered too.
TEST_F(ControlLayoutTest, ANamedReferenceFindsASiblingOnEitherSideOrNone) {
  const Qv::RCPtr<CountingControl> early = Child(u"early", After(u"late", 5, 20));
  const Qv::RCPtr<CountingControl> lost = Child(u"lost", After(u"nobody", 5, 20));
  const Qv::RCPtr<CountingControl> late = Child(u"late", At(50, 0, 20, 10));
  const Qv::RCPtr<CountingControl> before = Child(u"before", After(u"early", 5, 20));
  // early was laid out before late existed, so only this layout finds late: 50 + 20 + 5 = 75.
  // before follows early: 75 + 20 + 5 = 100.
  EXPECT_EQ(early->Layout(), 0);
  EXPECT_EQ(early->GetPosition().x, 75) << "after late, which stands after it";
  EXPECT_EQ(lost->GetPosition().x, 5) << "no sibling of the name: from the client's edge";
  EXPECT_EQ(before->GetPosition().x, 100) << "after early, the first of the siblings";
}

// A control whose layout takes a later sibling out of the parent, as a hook may.
class RemovingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // victim is cleared before it is destroyed, so the removal runs once and later layouts only lay
  // out.
  QVRESULT Layout() override {
    if (victim) {
      const ControlPtr gone = victim;
      victim = nullptr;
      gone->Destroy();
    }
    return CountingControl::Layout();
  }
  ControlPtr victim;
};

TEST_F(ControlLayoutTest, TheSiblingWalkEndsWhereTheListNowEnds) {
  const Qv::RCPtr<CountingControl> a = Child(u"a", At(0, 0, 20, 10));
  // Built directly rather than through Child, so that it is a RemovingControl; it is described the
  // same way.
  const Qv::RCPtr<RemovingControl> remover(new RemovingControl(top_, u"remover"));
  Describe(remover, At(0, 20, 20, 10));
  const Qv::RCPtr<CountingControl> c = Child(u"c", At(0, 40, 20, 10));
  const Qv::RCPtr<CountingControl> d = Child(u"d", At(0, 60, 20, 10));
  remover->victim = d;
  ASSERT_EQ(top_->GetChildren().Count(), 4u);
  // The walk from a finds four children and, unchanged, goes on through the remover and c; the
  // list holds three by then.
  EXPECT_NO_THROW(EXPECT_EQ(a->SetBounds({1, 0}, {20, 10}), 0));
  EXPECT_EQ(top_->GetChildren().Count(), 3u);
  EXPECT_FALSE(d->GetParent());
}

TEST_F(ControlLayoutTest, AParentFollowingItsChildrenIsQueuedAtTheRootWindow) {
  // The x minimum refers to the children, with RelativeOffset 1, so top's width follows the widest
  // child that counts.
  Describe(top_, [](LLayoutDescriptor& l) {
    At(0, 0, 50, 40)(l);
    l.XMinimum.Referenced = true;
    l.XMinimum.ReferenceName = u"Children";
    l.XMinimum.RelativeOffset = 1;
  });
  const Qv::RCPtr<CountingControl> child = Child(u"child", At(0, 0, 80, 10));
  const Qv::RCPtr<CountingControl> unclipped = Child(u"popup", [](LLayoutDescriptor& l) {
    At(0, 0, 300, 10)(l);
    l.Clip = false;
  });
  // The idle pass lays out what the root window queued. child's width of 80 is what holds top, not
  // the popup's 300.
  window_->OnIdle(true);
  EXPECT_EQ(top_->GetSize().x, 80) << "the unclipped child does not count";
  EXPECT_EQ(top_->GetChildrenExtent(1, 1, 0), 300) << "named alone it counts";

  LayoutPosition position;
  LayoutSize size;
  child->GetPlacement(0, position, size);
  size.AbsoluteOffset = 120;
  // Widening the child queues top at the root window instead of laying it out at once; the next
  // idle pass brings it to 120.
  child->SetPlacement(0, position, size);
  EXPECT_EQ(top_->GetSize().x, 80) << "deferred until the idle pass";
  EXPECT_EQ(window_->GetDeferredControls().GetCount(), 1u);
  window_->OnIdle(true);
  EXPECT_EQ(top_->GetSize().x, 120);
}

TEST_F(ControlLayoutTest, AWindowResizeLaysTheTreeOutAgain) {
  // top's size follows the window's client, at RelativeOffset 1 with no offset.
  Describe(top_, [](LLayoutDescriptor& l) {
    l.XSize.Kind = LayoutSize::Client;
    l.XSize.RelativeOffset = 1;
    l.XSize.AbsoluteOffset = 0;
    l.YSize.Kind = LayoutSize::Client;
    l.YSize.RelativeOffset = 1;
    l.YSize.AbsoluteOffset = 0;
  });
  // Anchor 1 and RelativeOffset 1 put the control's far edge at the client's far edge minus 10.
  // For a client width of 324 that is 324 - 10 - 20 = 294, and for 400 it is 370.
  const Qv::RCPtr<CountingControl> right = Child(u"right", [](LLayoutDescriptor& l) {
    At(-10, 0, 20, 10)(l);
    l.XPosition.Anchor = 1;
    l.XPosition.RelativeOffset = 1;
  });
  EXPECT_TRUE(window_->SetWindowRect({0, 0, 324, 200}));
  ExpectBounds(*top_, 0, 0, 324, 200);
  EXPECT_EQ(right->GetPosition().x, 294);
  EXPECT_TRUE(window_->SetWindowRect({0, 0, 400, 300}));
  ExpectBounds(*top_, 0, 0, 400, 300);
  EXPECT_EQ(right->GetPosition().x, 370);
  // The same rect a second time answers false.
  EXPECT_FALSE(window_->SetWindowRect({0, 0, 400, 300}));
}

// Label text in black that fills its look, in the font.
Qv::ConstRCPtr<Qv::LLookTextDescriptor> FillingText(const Qv::ConstRCPtr<Qv::LFontDescriptor>& font) {
  const Qv::RCPtr<Qv::LColorizer> ink =
      Qv::LColorizer::Create(Qv::RGBAColor(0xFF000000), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  return Qv::ConstRCPtr<Qv::LLookTextDescriptor>(new Qv::LLookTextDescriptor(
      {0.0f, 0, 1.0f, 0, 0.0f, 0.0f, 0, 1.0f, 0, 0.0f}, Qv::LVisualPartDescriptor::GetOrCreate(ink, 1, 1, 0, 1.0f, {}),
      font));
}

// Measured by the recording renderer: 7 pixels a character, 13 a line.
TEST_F(ControlLayoutTest, LabelTextWidensTheControlUpToItsMaximumThenWraps) {
  // The recording renderer is set as the measuring renderer of this test's application, and the
  // expand overflows let the text grow the control.
  Qv::LTestApplication app;
  app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(new Qv::LRecordingRenderer()));
  const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  font->XOverflow = Qv::LFontDescriptor::OverflowExpand;
  font->YOverflow = Qv::LFontDescriptor::OverflowExpand;
  const Qv::ConstRCPtr<Qv::LLookTextDescriptor> text = FillingText(font);
  // A maximum of 0 leaves the width unbounded, as wide shows. "aaaa bbbb" is 9 characters, 9 × 7 =
  // 63 pixels on one line, and wrapped at 40 it takes two lines, 2 × 13 = 26.
  const auto labelled = [&](const char16_t* name, double maximum) {
    const Qv::RCPtr<CountingControl> label = MakeControl(top_, name);
    DescribeWithLooks(label, [=](LLayoutDescriptor& l) {
      At(0, 0, 20, 5)(l);
      l.XMaximum.AbsoluteOffset = maximum;
    }, {0xFFFFFFFF}, font, text);
    label->SetText(u"aaaa bbbb");
    return label;
  };
  const Qv::RCPtr<CountingControl> wide = labelled(u"wide", 0);
  EXPECT_GE(wide->GetSize().x, 63) << "the text's 9 characters on one line";
  EXPECT_GE(wide->GetSize().y, 13) << "one line high";
  EXPECT_FALSE(wide->GetLook(0)->GetTextObject()->GetWrap());
  const Qv::RCPtr<CountingControl> held = labelled(u"held", 40);
  EXPECT_EQ(held->GetSize().x, 40);
  EXPECT_TRUE(held->GetLook(0)->GetTextObject()->GetWrap()) << "held by its maximum, the text wraps";
  EXPECT_GE(held->GetSize().y, 26) << "two lines high";
}

// The window's client size is held as the top-level control's own layout would hold it: by its
// label text and by the children its limits name.
TEST_F(ControlLayoutTest, TheConstrainedClientSizeFitsTheTopsTextAndItsChildren) {
  Qv::LTestApplication app;
  app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(new Qv::LRecordingRenderer()));
  const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  font->XOverflow = Qv::LFontDescriptor::OverflowExpand;
  font->YOverflow = Qv::LFontDescriptor::OverflowExpand;
  const LayoutEdit fill = FillClient();
  const LayoutEdit held = [&](LLayoutDescriptor& l) {
    fill(l);
    for (Qv::LayoutSizeLimit* limit : {&l.XMinimum, &l.YMinimum}) {
      limit->Referenced = true;
      limit->ReferenceName = u"Children";
      limit->RelativeOffset = 1;
    }
  };

  DescribeWithLooks(top_, fill, {0xFFFFFFFF}, font, FillingText(font));
  top_->SetText(u"aaaa bbbb");
  LONG width = 20;
  LONG height = 5;
  // The client size starts at 20 x 5 and is raised to fit the text, and the call answers true
  // because it changed the size.
  EXPECT_TRUE(window_->ConstrainClientSize(width, height));
  EXPECT_GE(width, 63) << "the text's 9 characters on one line";
  EXPECT_GE(height, 13) << "one line high";

  top_->SetText(u"");
  // Described again without font or text, so the emptied label no longer holds the size; the
  // minimums now refer to the children.
  DescribeWithLooks(top_, held, {0xFFFFFFFF});
  const Qv::RCPtr<CountingControl> child = Child(u"child", At(0, 0, 150, 60));
  width = 100;
  height = 40;
  EXPECT_TRUE(window_->ConstrainClientSize(width, height));
  EXPECT_EQ(width, 150);
  EXPECT_EQ(height, 60);
  width = 200;
  height = 90;
  // 200 x 90 already holds the 150 x 60 child, so the call answers false.
  EXPECT_FALSE(window_->ConstrainClientSize(width, height)) << "room for the children already";
  child->Destroy();
}

// 7 pixels a character against the look's whole width; a look without label text clips nothing.
// The lines are laid out by drawing; the label is measured from them.
TEST_F(ControlLayoutTest, ALabelIsClippedWhenWiderThanItsLooksTextRoom) {
  Qv::LTestApplication app;
  app.SetMeasurementRenderer(Qv::RCPtr<Qv::LMeasurementRenderer>(new Qv::LRecordingRenderer()));
  const Qv::ConstRCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  struct Case {
    double width;
    bool withText;
    bool clipped;
  };
  // "aaaa" is 4 × 7 = 28 pixels. That is wider than 20 but not than 40, and without a text
  // descriptor there is nothing to clip. Each case destroys its label, so the name is free for the
  // next.
  for (const Case& c : {Case{20, true, true}, Case{40, true, false}, Case{20, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.withText);
    const Qv::RCPtr<CountingControl> label = MakeControl(top_, u"label");
    DescribeWithLooks(label, At(0, 0, c.width, 20), {0xFFFFFFFF}, font, c.withText ? FillingText(font) : nullptr);
    label->SetText(u"aaaa");
    // Laid out as drawing would.
    if (c.withText) label->GetLook(0)->GetTextObject()->BuildLines();
    EXPECT_EQ(label->IsTextClipped(), c.clipped);
    label->Destroy();
  }
}

TEST_F(ControlLayoutTest, PlacementsAreExchangedInPixels) {
  // 192 dpi makes the scale 2, so a stored height of 10 reads back as 20 pixels and a set 30 is
  // stored as 15.
  window_->OnDpiChanged(192, 192);
  const Qv::RCPtr<CountingControl> child = Child(u"child", At(5, 0, 10, 10));
  LayoutPosition position;
  LayoutSize size;
  ASSERT_EQ(child->GetPlacement(1, position, size), 0);
  EXPECT_EQ(size.AbsoluteOffset, 20);
  size.AbsoluteOffset = 30;
  EXPECT_EQ(child->SetPlacement(1, position, size), 0);
  EXPECT_EQ(child->GetLayout()->YSize.AbsoluteOffset, 15) << "stored unscaled";
  EXPECT_EQ(child->GetSize().y, 30);

  Qv::LayoutSizeLimit minimum;
  Qv::LayoutSizeLimit maximum;
  maximum.AbsoluteOffset = 16;
  // The maximum is given in pixels too. It holds the scaled width of 20 to 16.
  EXPECT_EQ(child->SetSizeLimits(0, minimum, maximum), 0);
  EXPECT_EQ(child->GetSize().x, 16);

  // Axes 0 and 1 are accepted; 2 and -1 answer E_INVALIDARG for both placements and limits.
  EXPECT_EQ(child->SetPlacement(2, position, size), E_INVALIDARG);
  EXPECT_EQ(child->GetPlacement(-1, position, size), E_INVALIDARG);
  EXPECT_EQ(child->SetSizeLimits(2, minimum, maximum), E_INVALIDARG);
  EXPECT_EQ(child->GetSizeLimits(2, minimum, maximum), E_INVALIDARG);
}

TEST_F(ControlLayoutTest, DockingChangesTheDrawingOrder) {
  const Qv::RCPtr<CountingControl> docked = Child(u"docked", At(0, 0, 10, 10));
  const Qv::RCPtr<CountingControl> plain = Child(u"plain", At(0, 0, 10, 10));
  EXPECT_EQ(Names(*top_, Qv::LControl::ZOrder), (std::vector<std::string>{"docked", "plain"}));
  LayoutPosition position;
  LayoutSize size;
  docked->GetPlacement(0, position, size);
  position.Docked = true;
  // Docking the first child moves it after plain in the drawing order.
  docked->SetPlacement(0, position, size);
  EXPECT_EQ(Names(*top_, Qv::LControl::ZOrder), (std::vector<std::string>{"plain", "docked"}));
}

TEST_F(ControlLayoutTest, TheContentExtentIsTheMinimumUnlessTheContentDecidesTheSize) {
  const Qv::RCPtr<CountingControl> fixed = MakeControl(top_, u"fixed");
  Describe(fixed, [](Qv::LLayoutDescriptor& l) {
    At(0, 0, 50, 20)(l);
    l.XMinimum.AbsoluteOffset = 30;
  });
  // A fixed width is not measured; the extent is the minimum of 30.
  EXPECT_EQ(fixed->GetContentExtentAlongAxis(0), 30) << "the minimum's own value";

  const Qv::RCPtr<CountingControl> holder = MakeControl(top_, u"holder");
  Describe(holder, [](Qv::LLayoutDescriptor& l) {
    At(0, 0, 0, 20)(l);
    l.XSize.Kind = Qv::LayoutSize::Client;
    l.XSize.RelativeOffset = 0.5f;
    l.XMinimum.Referenced = true;
    l.XMinimum.ReferenceName = u"Children";
    l.XMinimum.RelativeOffset = 1;
  });
  const Qv::RCPtr<CountingControl> child = MakeControl(holder, u"child");
  Describe(child, At(0, 0, 70, 10));
  // The Client kind with RelativeOffset 0.5 takes half of top's 200.
  ASSERT_EQ(holder->GetSize().x, 100);
  // The width is taken from the children while the control has a size of its own, giving the
  // child's 70. Afterwards the Client kind and the width of 100 are back.
  EXPECT_EQ(holder->GetContentExtentAlongAxis(0), 70) << "measured with a size of its own";
  EXPECT_EQ(holder->GetSize().x, 100) << "and put back";
  EXPECT_EQ(holder->GetLayout()->XSize.Kind, Qv::LayoutSize::Client);
}

TEST_F(ControlLayoutTest, TheVisibleExtentIsTheMaximumOrThePresentSize) {
  struct Case {
    const char* what;
    bool referenced;
    double maximum;
    double expected;
  };
  const Case cases[] = {
      {"a maximum of its own", false, 120, 120},
      {"no maximum", false, 0, 0},
      {"a referenced maximum", true, 120, 50},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const Qv::RCPtr<CountingControl> control = MakeControl(top_, u"control");
    Describe(control, [&](Qv::LLayoutDescriptor& l) {
      At(0, 0, 50, 20)(l);
      l.XMaximum.Referenced = test.referenced;
      l.XMaximum.ReferenceName = u"Children";
      l.XMaximum.AbsoluteOffset = test.maximum;
    });
    // An own maximum of 120 gives 120, none gives 0, and a maximum that refers to the children
    // gives the present width of 50.
    EXPECT_EQ(control->GetVisibleExtentAlongAxis(0), test.expected);
    control->Destroy();
  }
  EXPECT_EQ(top_->GetScrollLimits().width, 4503599627370496.0) << "a plain control scrolls anywhere";
}

}  // namespace
}  // namespace QvControlTests
