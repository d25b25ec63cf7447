/*
 * Tests the renderer base through LRecordingRenderer, which records each draw call together with
 * the translation and clip in force when it was made. The tests cover the nesting of RenderStart
 * and RenderFinish, the stack of saved render states behind PushClip and PopClip, how clip edges
 * snap to whole numbers, CAutoClip's scoped pushes, character-range measuring, and the factory's
 * renderer types. Started gives most tests a started 640 × 480 context and finishes it on exit, so
 * every state call in them acts on a live context.
 */
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/D3D9Renderer.h"
#include "Device/QvFramework/Renderer/OpenGL/GLRenderer.h"
#include "Device/QvFramework/Renderer/Testing/GDIRendererTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::RCPtr;
using Qv::LRenderContextInfo;
using Qv::LRecordingRenderer;
using Qv::RectT;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Wraps a recording renderer with one started context. The constructor inits the context, with no
// window, and then starts it; the destructor finishes it. Without the start, the state operations
// would do nothing, as the Direct3D9 test shows.
struct Started {
  Started() : renderer(new LRecordingRenderer()) {
    renderer.Get()->InitRenderContextInfo({0, 0, 640, 480}, nullptr, false, context);
    renderer.Get()->RenderStart(context);
  }
  ~Started() { renderer.Get()->RenderFinish(context); }
  LRecordingRenderer* operator->() const { return renderer.Get(); }
  // Returns the live state by reference, so each read sees the effect of the last push or pop.
  Qv::RenderState& State() const { return context.Get()->state; }
  ULONG Saved() const { return context.Get()->savedStates.GetCount(); }

  RCPtr<LRecordingRenderer> renderer;
  RCPtr<LRenderContextInfo> context;
};

// Returns the message of a thrown std::runtime_error, or an empty string when the call returns
// normally; other exception types pass through. The callers check the start of the message with
// rfind(prefix, 0) == 0.
std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

// Started contexts nest like a stack: b is started inside a, so b is current. Starting a again, or
// finishing a while b is current, throws. Neither failure changes the count of 2 or the current
// context, and finishing b makes a current again.
TEST(Renderer, MisuseOfStartAndFinishRaisesWithoutChangingTheList) {
  const RCPtr<LRecordingRenderer> renderer(new LRecordingRenderer());
  LRecordingRenderer* r = renderer.Get();
  RCPtr<LRenderContextInfo> a, b;
  r->InitRenderContextInfo({0, 0, 10, 10}, nullptr, false, a);
  r->InitRenderContextInfo({0, 0, 10, 10}, nullptr, true, b);
  EXPECT_EQ(MessageOf([&] { r->RenderStart(nullptr); }).rfind("Runtime Error : Render context is NULL : Qv::LRenderer::RenderStart", 0), 0u);
  r->RenderStart(a);
  r->RenderStart(b);
  EXPECT_EQ(MessageOf([&] { r->RenderStart(a); }).rfind("Runtime Error : Render context reentered. : ", 0), 0u);
  EXPECT_EQ(MessageOf([&] { r->RenderFinish(a); })
                .rfind("Runtime Error : RenderFinish context does not match RenderStart context : ", 0),
            0u);
  EXPECT_EQ(r->GetStartedCount(), 2u);
  EXPECT_EQ(r->GetCurrentContext(), b.Get());
  r->RenderFinish(b);
  EXPECT_EQ(r->GetCurrentContext(), a.Get());
  r->RenderFinish(a);
  EXPECT_EQ(r->GetStartedCount(), 0u);
}

// The default clip runs from about -5e15 across a width of twice that, so it is centred on zero
// and cuts nothing a window could show.
TEST(Renderer, NewStateClipsNothingInPractice) {
  const Qv::RenderState state;
  EXPECT_EQ(state.clipX, -5000000136282112.0);
  EXPECT_EQ(state.clipWidth, 10000000272564224.0);
  EXPECT_EQ(state.factor, 1.0f);
  EXPECT_FALSE(state.stencilActive);
}

// With no saved state, PopClip and the point PushClip change nothing. After a saved state exists,
// the point push rounds half away from zero, 2.5 to 3 and -2.5 to -3. It shifts the clip the
// opposite way, so clipX is 0 − 3 = -3 and clipY is 0 − (−3) = 3. Two pops bring back the default.
TEST(Renderer, PointClipNeedsASavedStateAndRoundsHalfAway) {
  Started s;
  s->PopClip();
  s->PushClip(2.5, -2.5);
  EXPECT_EQ(s.Saved(), 0u);
  EXPECT_EQ(s.State().translationX, 0.0);
  s->PushClip();
  s->SetClipRect({0, 0, 100, 100});
  s->PushClip(2.5, -2.5);
  EXPECT_EQ(s.Saved(), 2u);
  EXPECT_EQ(s.State().translationX, 3.0);
  EXPECT_EQ(s.State().translationY, -3.0);
  EXPECT_EQ(s.State().clipX, -3.0);
  EXPECT_EQ(s.State().clipY, 3.0);
  s->PopClip();
  s->PopClip();
  EXPECT_EQ(s.State().translationX, 0.0);
  EXPECT_EQ(s.State().clipX, Qv::RenderState::DefaultClipOrigin);
}

// The clip is cut to the area in the parent's coordinates and then moved into the area's origin.
// Across, the area spans 10 to 110 and the clip 0 to 60, leaving 10 to 60. Down, the area spans 10
// to 60 and the clip 0 to 200, leaving 10 to 60. With the origin at (10, 10), that is {0, 0, 50,
// 50}.
TEST(Renderer, RelativeClipIntersectsAndStoresTheClipInTheNewOrigin) {
  Started s;
  s->PushClip({10, 10, 100, 50}, {0, 0, 60, 200}, nullptr, true);
  EXPECT_EQ(s.State().translationX, 10.0);
  EXPECT_EQ(s.State().translationY, 10.0);
  EXPECT_EQ((RectT<double>{s.State().clipX, s.State().clipY, s.State().clipWidth, s.State().clipHeight}),
            (RectT<double>{0, 0, 50, 50}));
}

// Rectangles that do not overlap leave an empty clip, not a negative one.
TEST(Renderer, RelativeClipOfRectanglesApartClipsEverything) {
  Started s;
  s->PushClip({10, 10, 20, 20}, {100, 200, 30, 30}, nullptr, true);
  EXPECT_EQ(s.State().clipWidth, 0.0);
  EXPECT_EQ(s.State().clipHeight, 0.0);
}

// Snapping rounds to the nearest whole number, with halves going away from zero: -0.5 becomes -1
// and -1e6 − 0.5 becomes -1e6 − 1. NaN becomes 0, and infinity stays infinity.
TEST(Renderer, ClipEdgesSnapInDoubleWithoutOverflow) {
  const struct {
    double edge;
    double snapped;
  } cases[] = {
      {2.9999999999999996, 3.0}, {-0.5, -1.0}, {3.0, 3.0}, {-3.0, -3.0}, {0.0, 0.0},
      {NaN, 0.0}, {INFINITY, INFINITY}, {-1e6 - 0.5, -1e6 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edge);
    EXPECT_EQ(Qv::SnapClipEdge(c.edge), c.snapped);
  }
  // The default clip's edges stay whole numbers near where they were instead of overflowing.
  for (double edge : {Qv::RenderState::DefaultClipOrigin, -Qv::RenderState::DefaultClipOrigin}) {
    SCOPED_TRACE(edge);
    EXPECT_EQ(std::trunc(Qv::SnapClipEdge(edge)), Qv::SnapClipEdge(edge));
    EXPECT_NEAR(Qv::SnapClipEdge(edge), edge, 2.0);
  }
  // With relative false the clip is not cut to the area, so the huge default clip survives the
  // push. Pushing NaN and ±1e300 still leaves a whole translation, here 0.
  Started s;
  s->PushClip({0, 0, 10, 10}, {Qv::RenderState::DefaultClipOrigin, Qv::RenderState::DefaultClipOrigin,
                               Qv::RenderState::DefaultClipSize, Qv::RenderState::DefaultClipSize},
              nullptr, false);
  EXPECT_LT(s.State().clipX, -4e15);
  EXPECT_GT(s.State().clipWidth, 9e15);
  s->PushClip({NaN, 1e300, NaN, NaN}, {NaN, -1e300, NaN, 5}, nullptr, false);
  EXPECT_EQ(s.State().translationX, 0.0);
}

// With the stencil active, the state holds the very stencil that was passed. Without it, the state
// holds a different object whose right edge is still 8. The two pops restore the translation of
// (4, 5) made before the pushes, the default clip and the absence of a stencil.
TEST(Renderer, PushAndPopRestoreTheState) {
  Started s;
  s->Translate(4, 5);
  const ConstRCPtr<Qv::LStencil> stencil = Qv::LStencil::Create(8, 9);
  s->PushClip({1, 2, 30, 40}, {0, 0, 20, 20}, stencil, true);
  EXPECT_TRUE(s.State().stencilActive);
  EXPECT_EQ(s.State().stencil, stencil);
  s->PushClip({1, 2, 30, 40}, {0, 0, 20, 20}, stencil, false);
  EXPECT_NE(s.State().stencil, stencil);
  EXPECT_EQ(s.State().stencil->right, 8);
  s->PopClip();
  s->PopClip();
  EXPECT_EQ(s.State().translationX, 4.0);
  EXPECT_EQ(s.State().translationY, 5.0);
  EXPECT_EQ(s.State().clipX, Qv::RenderState::DefaultClipOrigin);
  EXPECT_EQ(s.State().clipHeight, Qv::RenderState::DefaultClipSize);
  EXPECT_FALSE(s.State().stencilActive);
  EXPECT_EQ(s.State().stencil, nullptr);
  EXPECT_EQ(s.Saved(), 0u);
}

// The fill is recorded with translation 10 and clip {0, 0, 90, 30}. Cutting the clip {0, 0, 100,
// 50} to the area gives x from 10 to 100 and y from 20 to 50, which is {10, 20, 90, 30} in parent
// coordinates. The line, drawn after the pop, has no translation. Colours are written as eight
// lowercase hex digits; true is written as "blend".
TEST(Renderer, DrawingIsRecordedWithTheTranslationAndClipInForce) {
  Started s;
  s->PushClip({10, 20, 100, 50}, {0, 0, 100, 50}, nullptr, true);
  s->FillRect({1, 2, 3, 4}, Qv::RGBAColor(0x80FF0000u), true);
  s->PopClip();
  s->DrawLine({0, 0}, {5, 5}, Qv::RGBAColor(0xFF000000u), 1.5f);
  ASSERT_EQ(s->GetCalls().size(), 2u);
  EXPECT_EQ(s->GetCalls()[0].name, "FillRect");
  EXPECT_EQ(s->GetCalls()[0].arguments, "1 2 3 4 80ff0000 blend");
  EXPECT_EQ(s->GetCalls()[0].translationX, 10.0);
  EXPECT_EQ(s->GetCalls()[0].clip, (RectT<double>{0, 0, 90, 30}));
  EXPECT_EQ(s->GetCalls()[1].arguments, "0 0 5 5 ff000000 1.5");
  EXPECT_EQ(s->GetCalls()[1].translationY, 0.0);
}

// Positions must be non-decreasing (5, 2 fails but 0, 0 passes) and no greater than the text's
// length of 10. An empty list returns E_INVALIDARG. On success, out holds one rectangle per
// position and the placeholder it started with is gone.
TEST(Renderer, CharacterRangesAreCheckedAgainstTheText) {
  const RCPtr<LRecordingRenderer> renderer(new LRecordingRenderer());
  const Qv::StringT<WCHAR, char> text(u"0123456789");
  const struct {
    std::vector<ULONG> positions;
    LONG result;
    ULONG measured;
  } cases[] = {
      {{}, E_INVALIDARG, 0},  {{0, 5}, 2, 2},   {{5, 2}, E_FAIL, 0},  {{0, 0, 10}, 3, 3},
      {{11}, E_FAIL, 0},      {{10}, 1, 1},     {{0, 11}, E_FAIL, 0}, {{4, 6, 5}, E_FAIL, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.positions.size() << " positions, result " << c.result);
    Qv::Array<ULONG> positions;
    for (ULONG p : c.positions) positions.AddItem(p);
    Qv::Array<RectT<float>> out;
    out.AddItem({1, 1, 1, 1});
    EXPECT_EQ(renderer.Get()->MeasureCharacterRanges(text, nullptr, positions, out), c.result);
    EXPECT_EQ(out.GetCount(), c.measured);
  }
  Qv::Array<ULONG> positions;
  positions.AddItem(0);
  positions.AddItem(5);
  Qv::Array<RectT<float>> out;
  renderer.Get()->MeasureCharacterRanges(text, nullptr, positions, out);
  // Each position starts a range that runs to the next position, or to the end of the text. At 7
  // pixels a character, the range from 0 to 5 is 35 wide at x 0, and the range from 5 to 10 is 35
  // wide at x 35, both 13 high.
  EXPECT_EQ(out.GetAt(0), (RectT<float>{0, 0, 35, 13}));
  EXPECT_EQ(out.GetAt(1), (RectT<float>{35, 0, 35, 13}));
}

// The PushClip() up front gives the point flavour the saved state it needs. Flavour 0 pushes a
// plain copy (2 saved), flavour 1 pushes an area and clip (translation 5) and flavour 2 pushes a
// rounded point (1.5 and 2.4 both become 2). Each destructor pops what its constructor pushed. An
// unknown flavour throws from the constructor before pushing, so 1 state stays saved.
TEST(AutoClip, FlavoursPickThePushAndTheDestructorPops) {
  Started s;
  s->PushClip();
  const RCPtr<Qv::LRenderer> renderer(s.renderer);
  {
    Qv::CAutoClip clip(renderer, Qv::CAutoClip::Descriptor{});
    EXPECT_EQ(s.Saved(), 2u);
  }
  {
    Qv::CAutoClip::Descriptor d;
    d.flavor = 1;
    d.area = {5, 6, 10, 10};
    d.clip = {0, 0, 10, 10};
    d.relative = true;
    Qv::CAutoClip clip(renderer, d);
    EXPECT_EQ(s.State().translationX, 5.0);
  }
  {
    Qv::CAutoClip::Descriptor d;
    d.flavor = 2;
    d.point = {1.5, 2.4};
    Qv::CAutoClip clip(renderer, d);
    EXPECT_EQ(s.State().translationX, 2.0);
    EXPECT_EQ(s.State().translationY, 2.0);
  }
  EXPECT_EQ(s.Saved(), 1u);
  EXPECT_EQ(s.State().translationX, 0.0);
  Qv::CAutoClip::Descriptor unknown;
  unknown.flavor = 3;
  EXPECT_EQ(MessageOf([&] { Qv::CAutoClip clip(renderer, unknown); })
                .rfind("Runtime Error : Unknown PushClip flavor : Qv::CAutoClip::CAutoClip : ", 0),
            0u);
  EXPECT_EQ(s.Saved(), 1u);
}

TEST(RendererFactory, TypeThreeIsADomainError) {
  // Both a type above the known ones and a negative type throw a domain_error rather than
  // returning null.
  for (LONG type : {3, -1}) {
    SCOPED_TRACE(type);
    try {
      Qv::LRenderer::Create(type, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Domain Error : Qv::LRenderer::Create : ", 0), 0u);
    }
  }
}

using RendererFactoryWindow = Qv::Testing::GDIRendererTest;

// The fixture's window lets the OpenGL type build; the fixture's own renderer_ is type 1. A
// font-metrics call returning 0 with a positive height shows that the OpenGL renderer has a
// working font path.
TEST_F(RendererFactoryWindow, TypeZeroIsTheOpenGLRendererWithAFontRenderer) {
  const RCPtr<Qv::LRenderer> renderer = Qv::LRenderer::Create(0, window_);
  EXPECT_EQ(renderer->GetType(), 0);
  EXPECT_NE(dynamic_cast<Qv::LGLRenderer*>(renderer.Get()), nullptr);
  EXPECT_EQ(renderer_->GetType(), 1) << "type 1 from the fixture";
  LONG height = 0;
  LONG ascent = 0;
  LONG descent = 0;
  EXPECT_EQ(renderer->GetFontMetrics(Qv::LFont::FindOrCreate(u"DejaVu Sans", 12, 0), height, ascent, descent), 0);
  EXPECT_GT(height, 0);
}

// Without a window, the OpenGL constructor shows a message box first and then throws.
// TakeMessageBoxes collects that box, so exactly one must have been shown.
TEST_F(RendererFactoryWindow, TypeZeroWithoutAWindowRaisesAfterItsBox) {
  try {
    Qv::LRenderer::Create(0, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Qv::LGLRenderer::LGLRenderer : ", 0), 0u);
  }
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind(u"ChoosePixelFormat failed.", 0), 0u);
}

// Type 2 accepts a context but gives it a 0 × 0 viewport, and its RenderStart returns 0 without
// counting a start. Font metrics return 0 and leave the outputs untouched, since 5 + 6 + 7 still
// sums to 18.
TEST(RendererFactory, Direct3D9TypeDrawsNothingAndStartsNothing) {
  const RCPtr<Qv::LRenderer> renderer = Qv::LRenderer::Create(2, nullptr);
  Qv::LRenderer* r = renderer.Get();
  EXPECT_EQ(r->GetType(), 2);
  RCPtr<LRenderContextInfo> context;
  EXPECT_EQ(r->InitRenderContextInfo({1, 2, 30, 40}, nullptr, true, context), 0);
  LONG width = -1, height = -1;
  context->GetMaxViewportSize(width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_EQ(r->RenderStart(context), 0);
  EXPECT_EQ(r->GetStartedCount(), 0u);
  EXPECT_EQ(r->DrawRenderContext(context, {0, 0}, {0, 0, 1, 1}), E_NOTIMPL);
  EXPECT_EQ(r->ScrollRenderContext(context, {1, 1}), E_NOTIMPL);
  LONG line = 5, ascent = 6, descent = 7;
  EXPECT_EQ(r->GetFontMetrics(nullptr, line, ascent, descent), 0);
  EXPECT_EQ(line + ascent + descent, 18);
  EXPECT_EQ(r->MeasureText(u"abc", nullptr, 0, 3), (RectT<float>{}));
  // Without a started context the state operations do nothing and those with a result fail.
  EXPECT_EQ(r->SetViewport(0, 0, 1, 1), E_FAIL);
  EXPECT_EQ(r->SetStencil(nullptr), E_FAIL);
  r->PushClip();
  r->PushClip(1, 1);
  r->PushClip({0, 0, 1, 1}, {0, 0, 1, 1}, Qv::LStencil::Create(1, 1), true);
  r->SetClipRect({0, 0, 1, 1});
  r->Translate(1, 1);
  r->PopClip();
  r->FillRect({0, 0, 1, 1}, Qv::RGBAColor(), false);
  EXPECT_EQ(context->savedStates.GetCount(), 0u);
  EXPECT_EQ(context->state.translationX, 0.0);
  EXPECT_EQ(r->RenderFinish(context), 0);
}

}  // namespace
}  // namespace QvTests
