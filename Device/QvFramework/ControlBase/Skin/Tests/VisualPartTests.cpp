/*
 * Tests drawing and hit testing of visual parts built from descriptors over the fixture's 40 × 30
 * sheet and 4 × 4 mask. Each test builds parts through the Part helpers, turns the renderer calls
 * of one Draw into text through Drawn, and reads colours through both GetColorAtPoint overloads.
 * Expected colours come from the fixture's Sheet formula, so each expectation names the sheet
 * pixel a point should map to. TearDown drops the renderer before the fixture checks that no
 * descriptor, colorizer or cached picture outlives a test.
 */
#include "Device/QvFramework/ControlBase/Skin/VisualPart.h"

#include "Device/QvFramework/ControlBase/Skin/Tests/VisualPartTest.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ImageFileSpec;
using Qv::LColorizer;
using Qv::LVisualPart;
using Qv::LVisualPartDescriptor;
using Qv::RCPtr;
using Qv::RGBAColor;

// Only the type, the start colour and the end colour vary between tests; the end colour is left at
// RGBAColor() for plain colours.
RCPtr<LColorizer> Fill(LONG type, const RGBAColor& color, const RGBAColor& end = RGBAColor()) {
  return LColorizer::Create(color, type, end, 0, 0, 1, 0);
}

class VisualPartDrawing : public VisualPartTest {
 protected:
  // The renderer is released before the base fixture checks the registries and the picture cache,
  // so those checks see only what the parts left behind.
  void TearDown() override {
    renderer_ = nullptr;
    VisualPartTest::TearDown();
  }

  // The calls the part makes drawing at the size, as "name arguments".
  std::vector<std::string> Drawn(const RCPtr<LVisualPart>& part, float width, float height) {
    // Cleared first so that only this Draw's calls are returned, even when a test draws the same
    // part twice.
    recording_->ClearCalls();
    EXPECT_EQ(part->Draw(renderer_, width, height), 0);
    std::vector<std::string> calls;
    for (const auto& call : recording_->GetCalls()) calls.push_back(call.name + " " + call.arguments);
    return calls;
  }

  // Each call builds a fresh part through Create rather than sharing one, and the test's pointer
  // is the only holder of it.
  static RCPtr<LVisualPart> Part(const ImageFileSpec& image, LONG resizeType, const RCPtr<LColorizer>& colorizer,
                                 float alpha = 1.0f, const ImageFileSpec& mask = {}) {
    return LVisualPart::Create(LVisualPartDescriptor::GetOrCreate(image, resizeType, colorizer, alpha, mask));
  }
  static RCPtr<LVisualPart> Part(const RCPtr<LColorizer>& colorizer, LONG width, LONG height, LONG resizeType,
                                 float alpha = 1.0f, const ImageFileSpec& mask = {}) {
    return LVisualPart::Create(LVisualPartDescriptor::GetOrCreate(colorizer, width, height, resizeType, alpha, mask));
  }

  // Declared before renderer_ so it is initialised first; renderer_ owns the recorder and this raw
  // pointer only reads its calls.
  Qv::LRecordingRenderer* recording_ = new Qv::LRecordingRenderer();
  RCPtr<Qv::LRenderer> renderer_{recording_};
};

TEST_F(VisualPartDrawing, AnImageAreaDrawsThatRectangleOfThePicture) {
  const RCPtr<LVisualPart> part = Part(Image(kSheet, 30, 5, 10, 20), Qv::Stretch, {});
  ASSERT_TRUE(part);
  ASSERT_TRUE(part->GetBitmap());
  EXPECT_EQ(part->GetBitmap()->GetX(), 30);
  EXPECT_EQ(part->GetBitmap()->GetY(), 5);
  EXPECT_EQ(part->GetWidth(), 10);
  EXPECT_EQ(part->GetHeight(), 20);
  EXPECT_EQ(part->GetColorAtPoint(0, 0), Sheet(30, 5));
  // The size is rounded to whole pixels before drawing: 99.5 → 100, 50.2 → 50, and -2.5 → -3 in
  // the next case.
  EXPECT_EQ(Drawn(part, 99.5f, 50.2f), (std::vector<std::string>{"DrawBitmap 0 0 100 50 0"}));
  EXPECT_EQ(Drawn(part, -2.5f, 3.49f), (std::vector<std::string>{"DrawBitmap 0 0 -3 3 0"}));
}

TEST_F(VisualPartDrawing, AnAreaWithoutSizeShowsTheWholePicture) {
  const RCPtr<LVisualPart> part = Part(Image(kSheet, 7, 9, 0, 0), Qv::Tile, {});
  EXPECT_EQ(part->GetWidth(), kSheetWidth);
  EXPECT_EQ(part->GetHeight(), kSheetHeight);
  EXPECT_EQ(part->GetBitmap()->GetX(), 0);
  EXPECT_EQ(part->GetColorAtPoint(kSheetWidth - 1, kSheetHeight - 1), Sheet(kSheetWidth - 1, kSheetHeight - 1));
}

// The part is 10 × 6 drawn into 31 × 20; Center places it at ((31 - 10) / 2, (20 - 6) / 2) = (10,
// 7) with integer division.
TEST_F(VisualPartDrawing, SolidPartsFillTheirRectangleOrTheirOwnSizeCentred) {
  const RCPtr<LColorizer> red = Fill(LColorizer::Color, RGBAColor(1, 0, 0, 1));
  const struct {
    const char* what;
    LONG resizeType;
    float alpha;
    std::vector<std::string> calls;
  } cases[] = {
      {"stretched", Qv::Stretch, 1.0f, {"FillRect 0 0 31 20 ffff0000 blend"}},
      {"half alpha", Qv::Tile, 0.5f, {"FillRect 0 0 31 20 80ff0000 blend"}},
      {"centred", Qv::Center, 1.0f, {"FillRect 10 7 10 6 ffff0000 blend"}},
      {"alpha 0", Qv::Stretch, 0.0f, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A Color colorizer with neither image nor mask leaves the constructor before any tint, so the
    // part has no bitmap.
    const RCPtr<LVisualPart> part = Part(red, 10, 6, c.resizeType, c.alpha);
    EXPECT_FALSE(part->GetBitmap()) << "a solid colour needs no bitmap";
    EXPECT_EQ(Drawn(part, 31, 20), c.calls);
  }
}

TEST_F(VisualPartDrawing, ASolidColorizerTintsTheImageAndShapesTheMask) {
  const RCPtr<LColorizer> blue = Fill(LColorizer::Color, RGBAColor(0, 0, 1, 1));
  // The area starts at column 2, so its column 2 is sheet column 4, which is transparent: the tint
  // keeps that alpha of 0.
  const RCPtr<LVisualPart> tinted = Part(Image(kSheet, 2, 3, 4, 4), Qv::Stretch, blue);
  EXPECT_EQ(Drawn(tinted, 8, 8), (std::vector<std::string>{"DrawBitmap 0 0 8 8 0"})) << "never a plain fill";
  EXPECT_EQ(tinted->GetColorAtPoint(0, 0), 0xFF0000FFu);
  EXPECT_EQ(tinted->GetColorAtPoint(2, 0), 0x000000FFu) << "the picture's alpha stays";

  // Without an image the mask is what gets tinted; its left two columns are opaque, so column 1
  // shows blue and column 2 shows nothing.
  const RCPtr<LVisualPart> shaped = Part(blue, 4, 4, Qv::Stretch, 1.0f, Image(kMask, 0, 0, 0, 0));
  ASSERT_TRUE(shaped->GetBitmap());
  EXPECT_EQ(shaped->GetColorAtPoint(1, 3), 0xFF0000FFu);
  EXPECT_EQ(shaped->GetColorAtPoint(2, 3) >> 24, 0u);

  // No colorizer means the constructor returns early and the mask is ignored; the part's (2, 1) is
  // sheet pixel (4, 4).
  const RCPtr<LVisualPart> unshaped = Part(Image(kSheet, 2, 3, 4, 4), Qv::Stretch, {}, 1.0f, Image(kMask, 0, 0, 0, 0));
  EXPECT_EQ(unshaped->GetColorAtPoint(2, 1), Sheet(4, 4) == 0 ? 0u : Sheet(4, 4)) << "a mask without colorizer";
  EXPECT_EQ(unshaped->GetColorAtPoint(0, 0), Sheet(2, 3));
}

TEST_F(VisualPartDrawing, ImageMaskAndColorizerTogetherTintTheImage) {
  // Both skin readers accept such a part; building it must not fail during a paint.
  const RCPtr<LVisualPart> part = Part(Image(kSheet, 2, 3, 4, 4), Qv::Stretch,
                                       Fill(LColorizer::Color, RGBAColor(0, 1, 0, 1)), 1.0f, Image(kMask, 0, 0, 0, 0));
  ASSERT_TRUE(part);
  // The part's (3, 3) is sheet column 5, opaque; the mask is not passed on to the tint when an
  // image exists.
  EXPECT_EQ(part->GetColorAtPoint(3, 3), 0xFF00FF00u) << "the image tinted, the mask unused";
}

TEST_F(VisualPartDrawing, APartShowingNothingDrawsNothingAndIsTransparent) {
  const struct {
    const char* what;
    RCPtr<LVisualPart> part;
  } cases[] = {
      {"missing picture", Part(Image(u"C:\\Skins\\Missing.png", 0, 0, 4, 4), Qv::Stretch, {})},
      {"undecodable picture", Part(Image(u"C:\\Skins\\Text.png", 0, 0, 4, 4), Qv::Stretch, {})},
      {"only a missing mask", Part(Image(u"C:\\Skins\\Missing.png", 0, 0, 4, 4), Qv::Stretch, {}, 1.0f,
                                   Image(u"C:\\Skins\\Missing.png", 0, 0, 4, 4))},
  };
  WriteHostFile(u"C:\\Skins\\Text.png", "not a picture");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.part);
    EXPECT_FALSE(c.part->GetBitmap());
    EXPECT_TRUE(Drawn(c.part, 10, 10).empty());
    EXPECT_EQ(c.part->GetColorAtPoint(1, 1), LVisualPart::Transparent);
    EXPECT_EQ(c.part->GetColorAtPoint(1.0f, 1.0f, 8.0f, 8.0f), LVisualPart::Transparent);
  }
}

// A linear gradient is rendered into a bitmap by the constructor; the radial one makes the tint
// raise, which the constructor swallows, so Draw falls back to GetFillColor.
TEST_F(VisualPartDrawing, GradientsFillABitmapAndUndrawableOnesFallBackToTheirColour) {
  const RCPtr<LColorizer> linear = Fill(LColorizer::LinearGradient, RGBAColor(1, 0, 0, 1), RGBAColor(0, 0, 1, 1));
  const RCPtr<LVisualPart> ramp = Part(linear, 10, 2, Qv::Stretch);
  ASSERT_TRUE(ramp->GetBitmap());
  EXPECT_EQ(ramp->GetColorAtPoint(0, 0), 0xFFFF0000u);
  // Radial gradients are not drawn; the part keeps its start colour instead of failing a paint.
  const RCPtr<LColorizer> radial = Fill(LColorizer::RadialGradient, RGBAColor(0, 1, 0, 1), RGBAColor(0, 0, 1, 1));
  const RCPtr<LVisualPart> round = Part(radial, 10, 2, Qv::Stretch);
  ASSERT_TRUE(round);
  EXPECT_FALSE(round->GetBitmap());
  EXPECT_EQ(Drawn(round, 10, 2), (std::vector<std::string>{"FillRect 0 0 10 2 ff00ff00 blend"}));
  EXPECT_EQ(round->GetColorAtPoint(3, 1), 0xFF00FF00u);
}

// Worked mappings: twice the size halves 13 and 7 to (6, 3); a second tile maps x = 43 + 0.5 to 43
// % 40 = 3; centred in 50 × 40 subtracts the 5-pixel margin; fitted into 120 × 30 the scale is 1
// and the 40-pixel offset moves x = 40 to column 0.
TEST_F(VisualPartDrawing, HitTestsMapThePointBackIntoThePart) {
  const RCPtr<LVisualPart> sheet = Part(Image(kSheet, 0, 0, 0, 0), Qv::Stretch, {});
  const RCPtr<LVisualPart> tiled = Part(Image(kSheet, 0, 0, 0, 0), Qv::Tile, {});
  const RCPtr<LVisualPart> centred = Part(Image(kSheet, 0, 0, 0, 0), Qv::Center, {});
  const RCPtr<LVisualPart> fitted = Part(Image(kSheet, 0, 0, 0, 0), Qv::Fit, {});
  const float w = kSheetWidth;
  const float h = kSheetHeight;
  const struct {
    const char* what;
    const RCPtr<LVisualPart>* part;
    float x, y, width, height;
    ULONG expected;
  } cases[] = {
      {"own size", &sheet, 3.4f, 2.6f, w, h, Sheet(3, 3)},
      {"own size, outside", &sheet, -0.6f, 2.0f, w, h, LVisualPart::Transparent},
      {"own size, the edge pixel", &sheet, w - 1, h - 1, w, h, Sheet(kSheetWidth - 1, kSheetHeight - 1)},
      {"beyond the drawn size", &sheet, 80.0f, 1.0f, 2 * w, h, LVisualPart::Transparent},
      {"negative", &sheet, 1.0f, -0.1f, 2 * w, h, LVisualPart::Transparent},
      {"stretched twice", &sheet, 13.0f, 7.0f, 2 * w, 2 * h, Sheet(6, 3)},
      // Half size: (1, 1) covers the block of columns 2 and 3, rows 2 and 3.
      {"half size", &sheet, 1.0f, 1.0f, w / 2, h / 2, Sheet(2, 2)},
      // (2, 0) covers columns 4 (transparent) and 5: the first visible pixel, column by column.
      {"half size over a transparent column", &sheet, 2.0f, 0.0f, w / 2, h / 2, Sheet(5, 0)},
      {"tiled, second tile", &tiled, w + 3, 2.0f, 2 * w, h + 5, Sheet(3, 2)},
      {"tiled, rounded", &tiled, 2.6f, 1.2f, 2 * w, 2 * h, Sheet(3, 1)},
      {"centred", &centred, 15.0f, 12.0f, w + 10, h + 10, Sheet(10, 7)},
      {"centred, in the margin", &centred, 2.0f, 2.0f, w + 10, h + 10, LVisualPart::Transparent},
      {"fitted wider: height decides", &fitted, 40.0f, 10.0f, 2 * w + 40, h, Sheet(0, 10)},
      {"fitted at the ratio", &fitted, 6.0f, 4.0f, 2 * w, 2 * h, Sheet(3, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*c.part)->GetColorAtPoint(c.x, c.y, c.width, c.height), c.expected)
        << std::hex << (*c.part)->GetColorAtPoint(c.x, c.y, c.width, c.height);
  }
  // These use the LONG overload, which answers Transparent for any point outside 0 … width - 1 and
  // 0 … height - 1.
  EXPECT_EQ(sheet->GetColorAtPoint(kSheetWidth, 0), LVisualPart::Transparent);
  EXPECT_EQ(sheet->GetColorAtPoint(0, -1), LVisualPart::Transparent);
}

TEST_F(VisualPartDrawing, HalfSizeHitTestsFindAnyVisiblePixelOfTheirBlock) {
  // The area covers sheet columns 4 and 5, so drawn at 1 × 1 one point covers the whole 2 × 2
  // block; column 4 is searched first and holds nothing visible.
  const RCPtr<LVisualPart> sheet = Part(Image(kSheet, 4, 0, 2, 2), Qv::Stretch, {});
  // Columns 4 (transparent) and 5 (opaque) of rows 0 and 1, drawn at 1 × 1.
  EXPECT_EQ(sheet->GetColorAtPoint(0.0f, 0.0f, 1.0f, 1.0f), Sheet(5, 0));
  // A 1 × 2 part drawn at 1 × 1 reads rows 0 and 1 of column 4; both are transparent, so the last
  // pixel read, (4, 1), is answered.
  const RCPtr<LVisualPart> hidden = Part(Image(kSheet, 4, 0, 1, 2), Qv::Stretch, {});
  EXPECT_EQ(hidden->GetColorAtPoint(0.0f, 0.0f, 1.0f, 1.0f), Sheet(4, 1)) << "all transparent: the last pixel read";
  // At width 0.5 the block spans columns 0 and 1, but the part has only column 0, so the block's
  // last pixel lies outside it.
  EXPECT_EQ(hidden->GetColorAtPoint(0.0f, 0.0f, 0.5f, 1.0f), LVisualPart::Transparent)
      << "the block's last pixel lies beside the part";
}

TEST_F(VisualPartDrawing, AnUnknownResizeTypeRaisesOnlyWhenMapping) {
  // At its own size the point maps directly and the resize type is never consulted; only a
  // different size reaches the switch and raises.
  const RCPtr<LVisualPart> part = Part(Image(kSheet, 0, 0, 4, 4), 7, {});
  EXPECT_EQ(part->GetColorAtPoint(1.0f, 1.0f, 4.0f, 4.0f), Sheet(1, 1));
  std::string raised;
  try {
    part->GetColorAtPoint(1.0f, 1.0f, 8.0f, 8.0f);
  } catch (const std::runtime_error& e) {
    raised = e.what();
  }
  // rfind from position 0 checks that the message starts with the prefix; if nothing was raised,
  // raised stays empty and the check fails.
  EXPECT_EQ(raised.rfind("Runtime Error : Qv::LVisualPart::GetColorAtPoint : ", 0), 0u) << raised;
}

}  // namespace
}  // namespace QvTests
