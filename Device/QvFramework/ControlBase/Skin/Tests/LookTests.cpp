/*
 * Tests how an LLook lays out its client rectangle, docked parts and label for a size and scale.
 * It also tests how the look draws in client, non-client and label passes, and how it reports the
 * colour at a point. The constructor makes the recording renderer the application's measurement
 * renderer, so text measurement and drawing go through one object. Make builds each look from a
 * client docking, optional docked parts and a text descriptor, and keeps it in looks_ until
 * TearDown clears it before the base teardown. Calls turns the recorded calls into strings and
 * clears them. Drawing tests call Start before drawing and RenderFinish at the end.
 */
#include "Device/QvFramework/ControlBase/Skin/Look.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/SkinTestParts.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::DockingSpec;
using Qv::LDockedPart;
using Qv::LLook;
using Qv::LLookDescriptor;
using Qv::LLookDescriptorBase;
using Qv::LLookTextDescriptor;
using Qv::LNonClientList;
using Qv::LookTextPlacement;
using Qv::RCPtr;
using Qv::RectT;

// All four sides at once, so a client docked by kSides stretches between its four offsets.
constexpr LONG kSides = DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom;

// Prints a rectangle as "x,y,width,height" so that expectations can be written as strings.
std::string Rect(const RectT<LONG>& r) {
  std::ostringstream text;
  text << r.x << "," << r.y << "," << r.width << "," << r.height;
  return text.str();
}

class LookTest : public SkinRegistriesTest {
 protected:
  // recording_ is already set when the constructor body runs, because members are initialised
  // before it.
  LookTest() { app_.SetMeasurementRenderer(RCPtr<Qv::LMeasurementRenderer>(recording_)); }

  void TearDown() override {
    looks_.clear();
    SkinRegistriesTest::TearDown();
  }

  // A look of a plain client part docked by the offsets, with the docked parts and the text.
  RCPtr<LLook> Make(const DockingSpec& client, const PartList& docked = {},
                    const ConstRCPtr<LLookTextDescriptor>& text = nullptr,
                    const RCPtr<Qv::LVisualPartDescriptor>& clientPart = ColorPart(u"Client", 1, 10, 10)) {
    // An empty part list gives no non-client list at all, not an empty list.
    const RCPtr<LNonClientList> list = docked.parts.empty() ? nullptr : LNonClientList::GetOrCreate(docked);
    const RCPtr<LLookDescriptorBase> base =
        LLookDescriptorBase::GetOrCreate(LDockedPart::Create(clientPart, client), list, text);
    RCPtr<LLook> look = LLook::Create(LLookDescriptor::Create(base), false);
    looks_.push_back(look);
    return look;
  }

  ConstRCPtr<LLookTextDescriptor> Label(const LookTextPlacement& placement = kCentredLabel,
                                        const RCPtr<Qv::LVisualPartDescriptor>& part = ColorPart(u"Ink", 0)) {
    // Placement defaults to kCentredLabel and ink to a colour part named "Ink".
    return new LLookTextDescriptor(placement, part, nullptr);
  }

  // Calls recorded since the last look, each "name arguments @ translation clip".
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (const auto& call : recording_->GetCalls()) {
      std::ostringstream text;
      text << call.name << " " << call.arguments << " @" << call.translationX << "," << call.translationY << " "
           << call.clip.x << "," << call.clip.y << "," << call.clip.width << "," << call.clip.height;
      calls.push_back(text.str());
    }
    // Clearing after each read means the next call of Calls sees only what was drawn since.
    recording_->ClearCalls();
    return calls;
  }

  void Start() {
    // Sets up a 640 by 480 render context without a target, which every drawing pass here uses.
    renderer_->InitRenderContextInfo({0, 0, 640, 480}, nullptr, false, context_);
    renderer_->RenderStart(context_);
  }

  // The one call that draws "Hi" as the look's label at 100 by 20, or "" when not one call.
  std::string DrawnLabel(LLook& look) {
    look.SetText(u"Hi");
    look.SetSize(100, 20);
    Start();
    Qv::RectListRegion all;
    all.AddRect(0, 0, 100, 20);
    // Draws over the whole 100 by 20 look and expects 0 from DrawLabelText.
    EXPECT_EQ(look.DrawLabelText(renderer_, all, 0, 0), 0);
    const std::vector<std::string> calls = Calls();
    renderer_->RenderFinish(context_);
    EXPECT_EQ(calls.size(), 1u);
    return calls.size() == 1 ? calls[0] : std::string();
  }

  Qv::LTestApplication app_;
  // recording_ is declared before renderer_, so it exists when renderer_ is built from it. Tests
  // read the recorded calls through this pointer.
  Qv::LRecordingRenderer* recording_ = new Qv::LRecordingRenderer();
  RCPtr<Qv::LRenderer> renderer_{recording_};
  RCPtr<Qv::LRenderContextInfo> context_;
  std::vector<RCPtr<LLook>> looks_;
};

TEST_F(LookTest, TheClientRectangleFollowsOffsetsSizeAndScale) {
  struct Case {
    DockingSpec client;
    float scale;
    LONG width, height;
    const char* expected;
  };
  const Case cases[] = {
      {Docking(kSides, 6, 0, -21, 0), 1.0f, 100, 20, "6,0,73,20"},
      {Docking(kSides, 6, 0, -21, 0), 2.0f, 200, 40, "12,0,146,40"},
      {Docking(kSides, 150, 0, 0, 0), 1.0f, 100, 20, "100,0,0,20"},
      {Docking(kSides, -5, -5, 300, 300), 1.0f, 100, 20, "0,0,100,20"},
      {Docking(kSides, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN), 1e30f, 100, 20, "100,0,0,0"},
      {Docking(kSides, 6, 0, -21, 0), std::numeric_limits<float>::quiet_NaN(), 100, 20, "0,0,100,20"},
      {Docking(kSides, 6, 0, -21, 0), 1.0f, -10, INT32_MIN, "0,0,0,0"},
  };
  for (const Case& c : cases) {
    const RCPtr<LLook> look = Make(c.client);
    look->SetScale(c.scale);
    look->SetSize(c.width, c.height);
    EXPECT_EQ(Rect(look->GetClientRect()), c.expected) << c.expected;
  }
}

TEST_F(LookTest, DockedPartsSitAtTheirOffsetsStretchBetweenThemOrAreCentred) {
  const auto edge = ColorPart(u"Edge", 0.5f, 6, 20);
  const RCPtr<LLook> look =
      Make(Docking(kSides, 6, 0, -21, 0),
           {{LDockedPart::Create(edge, Docking(DockingSpec::Left | DockingSpec::Top, 3, 0, 0, 0)),
             LDockedPart::Create(edge, Docking(0, 0, 0, 0, 0, 0, 0)),
             LDockedPart::Create(edge, Docking(DockingSpec::Right | DockingSpec::Top, 0, 0, -2, 0, 10)),
             LDockedPart::Create(edge, Docking(DockingSpec::Left | DockingSpec::Right, 4, 0, -4, 0))}});
  look->SetSize(100, 20);
  std::vector<std::string> rects;
  for (ULONG i = 0; i < look->GetDockedRects().GetCount(); ++i) rects.push_back(Rect(look->GetDockedRects().GetAt(i)));
  // In docked-part order: no sides first.
  EXPECT_EQ(rects, (std::vector<std::string>{"47,0,6,20", "3,0,6,20", "4,0,92,20", "88,0,10,20"}));
  for (ULONG i = 0; i < look->GetDockedParts().GetCount(); ++i) EXPECT_TRUE(look->GetDockedParts().GetAt(i));
  look->SetScale(2.0f);
  // At scale 2 the offset 3 becomes 6 and the 6 by 20 part becomes 12 by 40.
  EXPECT_EQ(Rect(look->GetDockedRects().GetAt(1)), "6,0,12,40") << "offsets and size scaled, size kept";
}

TEST_F(LookTest, OneLayoutPerSizeAndScale) {
  const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label());
  look->SetText(u"Label");
  look->SetSize(100, 20);
  ASSERT_GT(look->GetTextObject()->BuildLines(), 0);
  // SetSize and SetScale return true when the value is unchanged and the layout is kept.
  EXPECT_TRUE(look->SetSize(100, 20));
  EXPECT_TRUE(look->SetScale(1.0f));
  EXPECT_EQ(look->GetTextObject()->GetLineCount(), 1u) << "nothing laid out again";
  // A changed scale returns false and drops the built lines, so the line count falls to 0.
  EXPECT_FALSE(look->SetScale(2.0f));
  EXPECT_EQ(look->GetTextObject()->GetLineCount(), 0u) << "laid out again";
  EXPECT_EQ(look->GetWidth(), 100);
}

TEST_F(LookTest, TheTextRectangleAndTheSizeForAText) {
  const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label());
  look->SetSize(100, 20);
  // kCentredLabel puts the left edge at 0 * 100 + 7 = 7 and the right edge at 1 * 100 - 16 = 84.
  EXPECT_EQ(look->GetTextOrigin().x, 7);
  EXPECT_EQ(look->GetTextObject()->GetLayoutWidth(), 77.0f) << "7 to 84";
  const RectT<float> rect = look->GetTextRect(100, 20);
  EXPECT_EQ(rect.x, 7.0f);
  EXPECT_EQ(rect.width, 77.0f);
  // Working back from a text width of 77 gives 101, one more than 7 + 77 + 16. A text height of 20
  // likewise gives 21.
  EXPECT_EQ(look->GetWidthForTextWidth(77), 101);
  EXPECT_EQ(look->GetHeightForTextHeight(20), 21);
  // A look without a text descriptor has no text object, yet SetText still returns true.
  EXPECT_TRUE(Make(Docking(kSides, 0, 0, 0, 0))->SetText(u"ignored")) << "no text object";
}

TEST_F(LookTest, SizesForATextStayFiniteAndWithinRangeForAnyPlacement) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    LookTextPlacement placement;
    LONG text;
    LONG width;
  };
  const Case cases[] = {
      {{0.5f, 7, 0.5f, -16, 0, 0, 0, 0, 0, 0}, 77, 101},  // equal relative edges: a span of 1
      {{0, INT32_MIN, 1, INT32_MAX, 0, 0, 0, 0, 0, 0}, INT32_MIN, INT32_MIN},
      {{0, INT32_MAX, 1e-30f, INT32_MIN, 0, 0, 0, 0, 0, 0}, INT32_MAX, INT32_MAX},
      {{nan, 0, nan, 0, nan, nan, 0, nan, 0, nan}, 10, 0},
      {{-inf, 0, inf, 0, 0, 0, 0, 0, 0, 0}, 10, 1},
  };
  for (const Case& c : cases) {
    const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label(c.placement));
    EXPECT_EQ(look->GetWidthForTextWidth(c.text), c.width) << c.text;
    look->SetText(u"A long label\nin two lines");
    // Whatever the placement, the layout width under an extreme size stays within
    // LFontText::SizeLimit, and BuildLines must run on it to completion.
    look->SetSize(INT32_MAX, INT32_MIN);
    const float width = look->GetTextObject()->GetLayoutWidth();
    EXPECT_LE(std::fabs(width), Qv::LFontText::SizeLimit);
    look->GetTextObject()->BuildLines();
  }
}

TEST_F(LookTest, AnOverlayThatReplacesTheClientHidesItUntilRemoved) {
  const RCPtr<LLook> look = Make(Docking(kSides, 6, 0, -21, 0));
  look->SetSize(100, 20);
  Start();
  Qv::RectListRegion all;
  all.AddRect(0, 0, 100, 20);
  // The client is filled in its own coordinates, translated to its origin at 6,0 and clipped to
  // its 73 by 20 rectangle.
  const std::string client = "FillRect 0 0 73 20 ffff0000 blend @6,0 0,0,73,20";
  look->DrawClient(renderer_, all);
  EXPECT_EQ(Calls(), std::vector<std::string>{client});

  // Removing an overlay when there is none returns true. Setting or removing one returns false.
  EXPECT_TRUE(look->SetOverlayBitmap(nullptr, Qv::Stretch, true)) << "nothing to remove";
  EXPECT_FALSE(
      look->SetOverlayBitmap(Qv::LBitmap::CreateFilledBitmap(4, 4, Qv::RGBAColor(0, 1, 0, 1)), Qv::Stretch, true));
  look->DrawClient(renderer_, all);
  // With the overlay in place, its bitmap is drawn across the client rectangle and the fill is
  // left out.
  EXPECT_EQ(Calls(), std::vector<std::string>{"DrawBitmap 0 0 73 20 0 @6,0 0,0,73,20"});
  // GetColorAtPoint reads the overlay first, so the point gives the overlay's green.
  EXPECT_EQ(look->GetColorAtPoint(10, 5), 0xFF00FF00u) << "the overlay before the client";

  EXPECT_FALSE(look->SetOverlayBitmap(nullptr, Qv::Stretch, true));
  look->DrawClient(renderer_, all);
  EXPECT_EQ(Calls(), std::vector<std::string>{client});
  EXPECT_EQ(look->GetColorAtPoint(10, 5), 0xFFFF0000u);
  renderer_->RenderFinish(context_);
}

TEST_F(LookTest, DockedPartsOfExtremeOffsetsAndSizesLayOutWithinTheIntegerRange) {
  const auto edge = ColorPart(u"Edge", 0.5f, 6, 20);
  const RCPtr<LLook> look = Make(
      Docking(kSides, 0, 0, 0, 0),
      {{LDockedPart::Create(edge, Docking(kSides, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX)),
        LDockedPart::Create(edge, Docking(0, 0, 0, 0, 0, INT32_MAX, INT32_MAX)),
        LDockedPart::Create(edge, Docking(DockingSpec::Right | DockingSpec::Bottom, 0, 0, INT32_MIN, INT32_MAX))}});
  // Every scale, including huge, negative and NaN ones, must go through an extreme size and back
  // without losing a docked rectangle.
  for (const float scale : {1.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
    look->SetScale(scale);
    look->SetSize(INT32_MAX, INT32_MIN);
    look->SetSize(100, 20);
    EXPECT_EQ(look->GetDockedRects().GetCount(), 3u);
  }
}

TEST_F(LookTest, PiecesWithoutVisualPartAreSkipped) {
  const ConstRCPtr<LLookTextDescriptor> inkless = Label(kCentredLabel, nullptr);
  const RCPtr<LLook> look =
      Make(Docking(kSides, 0, 0, 0, 0), {{LDockedPart::Create(nullptr, Docking(DockingSpec::Left, 0, 0, 0, 0))}},
           inkless, nullptr);
  ASSERT_TRUE(look);
  look->SetText(u"Label");
  look->SetSize(100, 20);
  EXPECT_FALSE(look->GetClientPart());
  EXPECT_FALSE(look->GetDockedParts().GetAt(0));
  Start();
  Qv::RectListRegion all;
  all.AddRect(0, 0, 100, 20);
  look->DrawClient(renderer_, all);
  look->DrawNonClient(renderer_, all);
  EXPECT_EQ(look->DrawLabelText(renderer_, all, 0, 0), 0);
  // Each piece that lacks a visual part is skipped, so no pass records a call.
  EXPECT_TRUE(Calls().empty());
  // With nothing to sample, the point reports Transparent.
  EXPECT_EQ(look->GetColorAtPoint(5, 5), Qv::LVisualPart::Transparent);
  renderer_->RenderFinish(context_);
}

TEST_F(LookTest, TheColourAtAPointComesFromTheFirstOpaquePart) {
  const RCPtr<LLook> look = Make(
      Docking(kSides, 6, 0, -21, 0),
      {{LDockedPart::Create(ColorPart(u"Edge", 0.5f, 6, 20), Docking(DockingSpec::Left | DockingSpec::Top, 0, 0, 0, 0)),
        LDockedPart::Create(ColorPart(u"Glass", 0.25f, 6, 20, 0.0f), Docking(DockingSpec::Top, 0, 0, 0, 0))}});
  look->SetSize(100, 20);
  struct Case {
    LONG x, y;
    ULONG color;
  };
  // x 2 lies on the left edge part at 0 to 6, and x 50 lies in the client at 6 to 79. x 90 lies
  // past the client's right edge at 79, and 200,200 lies outside the look.
  const Case cases[] = {{2, 5, 0xFF800000u}, {50, 5, 0xFFFF0000u}, {90, 5, 0x00FFFFFFu}, {200, 200, 0x00FFFFFFu}};
  for (const Case& c : cases) EXPECT_EQ(look->GetColorAtPoint(c.x, c.y), c.color) << c.x;
}

TEST_F(LookTest, ThreePassesDrawEachPieceOfTheDirtyRegionWithinTheClip) {
  const auto vertical = ColorPart(u"Side", 0.5f, 6, 20);
  const auto horizontal = ColorPart(u"Rule", 0.25f, 10, 2);
  const RCPtr<LLook> look = Make(
      Docking(kSides, 6, 0, -21, 0),
      {{LDockedPart::Create(vertical, Docking(DockingSpec::Left | DockingSpec::Top | DockingSpec::Bottom, 0, 0, 0, 0)),
        LDockedPart::Create(vertical, Docking(DockingSpec::Right | DockingSpec::Top | DockingSpec::Bottom, 0, 0, 0, 0)),
        LDockedPart::Create(horizontal, Docking(DockingSpec::Left | DockingSpec::Top | DockingSpec::Right, 0, 0, 0, 0)),
        LDockedPart::Create(horizontal,
                            Docking(DockingSpec::Left | DockingSpec::Right | DockingSpec::Bottom, 0, 0, 0, 0))}},
      Label());
  look->SetText(u"OK");
  look->SetSize(100, 20);
  Start();
  renderer_->Translate(10, 100);
  Qv::RectListRegion region;  // in the renderer's pixels
  // The rectangles run from left,top to right,bottom in the renderer's pixels. After the
  // translation by 10,100, they cover look x 0 to 30 and 95 to 100.
  region.AddRect(10, 100, 40, 120);
  region.AddRect(105, 100, 110, 120);
  // The clip is in the look's coordinates, so the right vertical part at 94 to 100 gets nothing.
  // The second rectangle is drawn into by no other piece.
  renderer_->SetClipRect({0, 0, 95, 20});  // leaves out the right edge
  look->DrawClient(renderer_, region);
  look->DrawNonClient(renderer_, region);
  EXPECT_EQ(look->DrawLabelText(renderer_, region, 0, 0), 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         // the client, within the first rectangle
                         "FillRect 0 0 73 20 ffff0000 blend @16,100 0,0,24,20",
                         // the docked parts in order (the smaller part first), the right edge
                         // outside the clip
                         "FillRect 0 0 100 2 ff400000 blend @10,100 0,0,30,2",
                         "FillRect 0 0 100 2 ff400000 blend @10,118 0,0,30,2",
                         "FillRect 0 0 6 20 ff800000 blend @10,100 0,0,6,20",
                         // "OK" centred in 7 to 84: (77 - 14) / 2 rounded
                         "DrawText OK 0 32 4 ff000000 @17,100 0,0,23,20",
                     }));
  renderer_->RenderFinish(context_);
}

TEST_F(LookTest, TextOverAPictureOrGradientPartTakesItsColourAtTheOrigin) {
  const auto gradient = Qv::LVisualPartDescriptor::GetOrCreateNamed(
      u"Ink",
      Qv::LColorizer::Create(Qv::RGBAColor(0, 0, 1, 1), Qv::LColorizer::LinearGradient, Qv::RGBAColor(0, 1, 0, 1), 0, 0,
                             1, 0),
      8, 8, Qv::Stretch, 1.0f, {});
  const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label(kCentredLabel, gradient));
  // The ink must be a picture part, so the colour has to come from its pixels.
  ASSERT_TRUE(look->GetTextForegroundPart()->GetBitmap());
  const std::string drawn = DrawnLabel(*look);
  EXPECT_EQ(drawn.rfind("DrawText Hi 0 ", 0), 0u) << drawn;
  // The start colour of the gradient, blue, is what lies at the text origin.
  EXPECT_NE(drawn.find(" ff0000ff "), std::string::npos) << drawn;
}

// A designer's colour edit initialises the control's looks again with the new entry.
TEST_F(LookTest, InitializingAgainGivesTheTextTheNewPartsColour) {
  const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label(kCentredLabel, ColorPart(u"Red", 1)));
  look->SetText(u"Hi");
  // Checks that the label is red before the look is initialised again.
  ASSERT_NE(DrawnLabel(*look).find(" ffff0000 "), std::string::npos);
  const RCPtr<LLookDescriptorBase> blue = LLookDescriptorBase::GetOrCreate(
      LDockedPart::Create(ColorPart(u"Client", 1, 10, 10), Docking(kSides, 0, 0, 0, 0)), nullptr,
      new LLookTextDescriptor(kCentredLabel,
                              Qv::LVisualPartDescriptor::GetOrCreateNamed(u"Blue", SolidColor(0, 0, 1), 6, 20, 0, 1.0f, {}),
                              nullptr));
  // Initialising with an entry for another base look replaces the text part, and the text object
  // takes the new colour straight away.
  look->Initialize(LLookDescriptor::Create(blue), false);
  EXPECT_EQ(look->GetTextObject()->GetColor(), Qv::RGBAColor(0, 0, 1, 1).Pack());
  const std::string drawn = DrawnLabel(*look);
  EXPECT_NE(drawn.find(" ff0000ff "), std::string::npos) << drawn;
}

// A colour part needs no size to give its colour: only a picture has pixels to read.
TEST_F(LookTest, APlainColourPartOfAnySizeGivesTheTextItsColour) {
  struct Case {
    LONG width, height;
  };
  // Zero widths and heights are included, and each must still give the part's colour.
  const Case cases[] = {{6, 20}, {0, 20}, {6, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const RCPtr<LLook> look = Make(Docking(kSides, 0, 0, 0, 0), {}, Label(kCentredLabel, ColorPart(u"Ink", 1, c.width, c.height)));
    EXPECT_EQ(look->GetTextObject()->GetColor(), Qv::RGBAColor(1, 0, 0, 1).Pack());
    // Each look is dropped within its iteration, so the next case starts with no leftover holds.
    looks_.clear();
  }
}

}  // namespace
}  // namespace QvTests
