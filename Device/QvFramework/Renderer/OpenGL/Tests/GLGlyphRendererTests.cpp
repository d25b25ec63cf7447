/*
 * Checks the GL glyph renderer's per-font atlas cache and the text runs that fill and use it. The
 * tests cover the 512-wide atlas with a power-of-two height, packing cells row by row, and copying
 * glyph bitmaps inside a 1-pixel border. They also cover dirty rectangles and their uploads, the
 * glyph table that spares rasterising again, eviction among cached fonts, run bounds, skipping of
 * glyphs too wide for a row, and drawing onto the 64 by 64 window. Glyphs are made up with pattern
 * bitmaps so that atlas bytes can be checked one by one.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLGlyphRenderer.h"

#include "Platform/Wgl/Testing/GlTestWindow.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Platform::Wgl::Testing::GlTestWindow;
using Qv::ConstRCPtr;
using Qv::LFont;
using Qv::LGlyphProcessor;
using Qv::LGLGlyphRenderer;
using Qv::LPixelBuffer;
using Qv::RCPtr;
using CachedFont = LGLGlyphRenderer::LCachedFont;
using Bitmap = ConstRCPtr<LPixelBuffer<unsigned char>>;

// A bitmap whose pixel (x, y) is seed + y * width + x.
Bitmap Pattern(LONG width, LONG height, unsigned char seed) {
  std::vector<unsigned char> bytes(static_cast<size_t>(width * height));
  // Values wrap modulo 256. With seed 'A', pixel (1, 0) holds 'A' + 1.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed + i);
  return Bitmap(new LPixelBuffer<unsigned char>(width, height, width, bytes.data()));
}

ConstRCPtr<LFont> Font(float points, const char16_t* face = u"Atlas Test") {
  return LFont::FindOrCreate(face, points, 0);
}

// One character as the font renderer hands it over.
LGlyphProcessor::SGlyphInfo Glyph(LONG code, LONG width, LONG height, float penX = 0, float penY = 0) {
  LGlyphProcessor::SGlyphInfo glyph;
  glyph.characterCode = code;
  glyph.glyphIndex = code;
  glyph.penX = penX;
  glyph.penY = penY;
  // The box reaches height pixels above the pen line, and the advance is width + 1 pixels in 1/64
  // units. For width 5, that is {0, -5, 5, 0} with an advance of 384.
  glyph.box = {0, -height, width, 0};
  glyph.advance = {(width + 1) * 64, 0};
  // Zero-sized glyphs, such as the space, carry no bitmap.
  if (width > 0 && height > 0) glyph.bitmap = Pattern(width, height, static_cast<unsigned char>(code));
  return glyph;
}

// Runs one character through the processor as the font renderer does.
LONG Feed(LGLGlyphRenderer& renderer, LGlyphProcessor::SGlyphInfo glyph) {
  LGlyphProcessor::SGlyphInfo record;
  record.characterCode = glyph.characterCode;
  // Only the character code is known at lookup. A mask of 0 means the glyph is already in the
  // table, so the bitmap is dropped to show that ProcessGlyph must not need it.
  const LONG mask = renderer.LookupGlyph(record);
  if (mask == 0) glyph.bitmap = nullptr;
  renderer.ProcessGlyph(glyph);
  return mask;
}

class GLGlyphRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window.IsCurrent()); }
  GlTestWindow window{64, 64};
};

TEST_F(GLGlyphRendererTest, NewFontStartsAnAtlas512WideAndAPowerOfTwoTall) {
  // The second argument bounds the atlas height, as FullAtlasStartsAfresh shows. Point size 10
  // gives a first row 10 high in an atlas rounded up to 16.
  const RCPtr<CachedFont> font(new CachedFont(Font(10), 4096));
  ASSERT_NE(font->GetAtlas(), nullptr);
  EXPECT_EQ(font->GetAtlas()->GetWidth(), 512);
  EXPECT_EQ(font->GetAtlas()->GetStride(), 512);
  EXPECT_EQ(font->GetAtlas()->GetHeight(), 16);
  EXPECT_EQ(font->GetRowHeight(), 10);
  EXPECT_EQ(font->GetRowX(), 0);
  EXPECT_EQ(font->GetRowY(), 0);
}

TEST_F(GLGlyphRendererTest, FirstRowOfAFontHoldsItsPointSize) {
  // Sizes of zero, negative or NaN give an empty row and an atlas 1 pixel high. 1e30 is held to
  // the 4096 passed in.
  const struct {
    float points;
    LONG rowHeight;
    LONG atlasHeight;
  } cases[] = {{10.0f, 10, 16},
               {0.0f, 0, 1},
               {-3.0f, 0, 1},
               {std::numeric_limits<float>::quiet_NaN(), 0, 1},
               {1.0e30f, 4096, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.points);
    const RCPtr<CachedFont> font(new CachedFont(Font(c.points), 4096));
    EXPECT_EQ(font->GetRowHeight(), c.rowHeight);
    EXPECT_EQ(font->GetAtlas()->GetHeight(), c.atlasHeight);
  }
}

TEST_F(GLGlyphRendererTest, CellFitsTheRowOnlyWhileItEndsBeforeColumn511) {
  // The cell is 4 high in a row 10 high. 511 from x 0 fits. After advancing 100, a width of 411
  // ends at 511 and fits without moving the row. 412 would end at 512, so a new row starts at y
  // 10. So does 300 after x 412.
  const struct {
    LONG width;
    LONG rowX;
    LONG rowY;
  } cases[] = {{511, 0, 0}, {512 - 100 - 1, 100, 0}, {512 - 100, 0, 10}, {300, 0, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const RCPtr<CachedFont> font(new CachedFont(Font(10), 4096));
    if (c.width != 511) font->AdvanceRow(100);
    if (c.width == 300) font->AdvanceRow(312);
    ASSERT_TRUE(font->ReserveCell(c.width, 4));
    EXPECT_EQ(font->GetRowX(), c.rowX);
    EXPECT_EQ(font->GetRowY(), c.rowY);
  }
}

TEST_F(GLGlyphRendererTest, RowIsAsTallAsItsTallestCellAndTheNextStartsBelowIt) {
  const RCPtr<CachedFont> font(new CachedFont(Font(4), 4096));
  // At size 4, the 30-high cell raises the row to 30. The third 200-wide cell, at x 400, would
  // pass 511, so it opens a row at y 30 that is 5 high. Rows up to 35 need an atlas of 64.
  ASSERT_TRUE(font->ReserveCell(200, 30));
  font->AdvanceRow(200);
  ASSERT_TRUE(font->ReserveCell(200, 5));
  font->AdvanceRow(200);
  EXPECT_EQ(font->GetRowHeight(), 30);
  ASSERT_TRUE(font->ReserveCell(200, 5));
  EXPECT_EQ(font->GetRowY(), 30);
  EXPECT_EQ(font->GetRowHeight(), 5);
  EXPECT_EQ(font->GetAtlas()->GetHeight(), 64);
}

TEST_F(GLGlyphRendererTest, CellEndingOnTheLastRowKeepsTheHeightButDirtiesTheWholeAtlas) {
  const RCPtr<CachedFont> font(new CachedFont(Font(10), 4096));
  font->UploadAtlas();
  ASSERT_EQ(font->GetDirtyRect(), CachedFont::DirtyRect{});
  // A cell 16 high ends exactly on the atlas's last row, 16, so the height stays. A 17-high cell
  // needs 32.
  ASSERT_TRUE(font->ReserveCell(20, 16));
  EXPECT_EQ(font->GetAtlas()->GetHeight(), 16);
  EXPECT_EQ(font->GetDirtyRect(), (CachedFont::DirtyRect{0, 0, 512, 16}));
  ASSERT_TRUE(font->ReserveCell(20, 17));
  EXPECT_EQ(font->GetAtlas()->GetHeight(), 32);
}

TEST_F(GLGlyphRendererTest, GlyphIsCopiedInsideAOnePixelBorderAndDirtiesItsCell) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(10);
  // The drawing run first caches the font; the glyph then comes in during a measuring run.
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  renderer.EndText();
  renderer.BeginText(font, LGlyphProcessor::FlagsMeasure);
  EXPECT_EQ(Feed(renderer, Glyph('A', 5, 7)), LGlyphProcessor::NeedAll);
  renderer.EndText();
  const ConstRCPtr<CachedFont> cached = renderer.FindCachedFont(font);
  ASSERT_NE(cached, nullptr);
  const auto& atlas = *cached->GetAtlas();
  for (LONG y = 0; y < 9; ++y) {
    for (LONG x = 0; x < 7; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 7;
      // The 5 by 7 glyph takes a 7 by 9 cell: pattern bytes at (1..5, 1..7) and zeros around them.
      // The row advances by the cell width, 7.
      EXPECT_EQ(*atlas.GetPixelPointer(x, y), inside ? static_cast<unsigned char>('A' + (y - 1) * 5 + (x - 1)) : 0);
    }
  }
  EXPECT_EQ(cached->GetDirtyRect(), (CachedFont::DirtyRect{0, 0, 7, 9}));
  EXPECT_EQ(cached->GetRowX(), 7);
}

TEST_F(GLGlyphRendererTest, MeasuringLeavesTheAtlasDirtyAndTheNextDrawingRunUploadsIt) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(11);
  renderer.BeginText(font, LGlyphProcessor::FlagsMeasure);
  Feed(renderer, Glyph('x', 4, 4));
  renderer.EndText();
  const ConstRCPtr<CachedFont> cached = renderer.FindCachedFont(font);
  // Measuring alone leaves the font without a GL name and the atlas dirty. Starting a drawing run
  // allots the texture and uploads, which empties the dirty rectangle.
  EXPECT_EQ(cached->GetName(), -1);
  EXPECT_NE(cached->GetDirtyRect(), CachedFont::DirtyRect{});
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  EXPECT_NE(cached->GetName(), -1);
  EXPECT_EQ(cached->GetDirtyRect(), CachedFont::DirtyRect{});
  renderer.EndText();
}

TEST_F(GLGlyphRendererTest, SpaceTakesATwoByTwoCellAndCopiesNothing) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(12);
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  Feed(renderer, Glyph(' ', 0, 0));
  renderer.EndText();
  const ConstRCPtr<CachedFont> cached = renderer.FindCachedFont(font);
  // Even without a bitmap the space takes the two border pixels, so the row moves to x 2, and no
  // bytes are dirtied.
  EXPECT_EQ(cached->GetRowX(), 2);
  EXPECT_EQ(cached->GetDirtyRect(), CachedFont::DirtyRect{});
}

TEST_F(GLGlyphRendererTest, SecondRunTakesTheGlyphFromTheTable) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(13);
  const LGlyphProcessor::SGlyphInfo glyph = Glyph('q', 6, 8);
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  EXPECT_EQ(Feed(renderer, glyph), LGlyphProcessor::NeedAll);
  renderer.EndText();
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  LGlyphProcessor::SGlyphInfo record;
  record.characterCode = 'q';
  // The second lookup answers 0 and fills the record from the table without a new entry.
  EXPECT_EQ(renderer.LookupGlyph(record), 0);
  EXPECT_EQ(record.box, glyph.box);
  EXPECT_EQ(record.advance, glyph.advance);
  EXPECT_EQ(record.glyphIndex, glyph.glyphIndex);
  renderer.EndText();
  EXPECT_EQ(renderer.FindCachedFont(font)->GetGlyphCount(), 1);
}

TEST_F(GLGlyphRendererTest, SeventeenthFontEvictsOneAndTheEvictedComesBackEmpty) {
  LGLGlyphRenderer renderer;
  std::vector<ConstRCPtr<LFont>> fonts;
  for (int i = 0; i < 17; ++i) fonts.push_back(Font(20.0f + static_cast<float>(i), u"Eviction"));
  // Sixteen fonts each keep a cache entry. Starting a run with the seventeenth drops fonts[0], the
  // one used longest ago. Its return then finds no glyph and asks for everything.
  for (int i = 0; i < 16; ++i) {
    renderer.BeginText(fonts[i], LGlyphProcessor::FlagsMeasure);
    Feed(renderer, Glyph('e', 3, 3));
    renderer.EndText();
  }
  for (int i = 0; i < 16; ++i) EXPECT_NE(renderer.FindCachedFont(fonts[i]), nullptr) << i;
  renderer.BeginText(fonts[16], LGlyphProcessor::FlagsMeasure);
  renderer.EndText();
  EXPECT_EQ(renderer.FindCachedFont(fonts[0]), nullptr) << "the least recently used goes";
  renderer.BeginText(fonts[0], LGlyphProcessor::FlagsMeasure);
  LGlyphProcessor::SGlyphInfo record;
  record.characterCode = 'e';
  EXPECT_EQ(renderer.LookupGlyph(record), LGlyphProcessor::NeedAll);
  renderer.EndText();
}

TEST_F(GLGlyphRendererTest, BoundsUniteTheBoxesAndAlwaysHoldTheOrigin) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(14);
  renderer.BeginText(font, LGlyphProcessor::FlagsMeasure);
  Feed(renderer, Glyph('a', 5, 7, 2));
  LGlyphProcessor::SGlyphInfo wide = Glyph('b', 4, 3, 9);
  wide.box = {0, -3, 4, 2};
  Feed(renderer, wide);
  renderer.EndText();
  // 'a' at pen 2 spans 2..8 up to -7. 'b' at pen 9 has box 9..13 from -3 to 2 and advance to 14.
  // The union with the origin gives {0, -7, 14, 2}. An empty run gives empty bounds.
  EXPECT_EQ(renderer.GetBounds(), (LGlyphProcessor::Bounds{0, -7, 14, 2}));
  renderer.BeginText(font, LGlyphProcessor::FlagsMeasure);
  renderer.EndText();
  EXPECT_EQ(renderer.GetBounds(), LGlyphProcessor::Bounds{});
}

TEST_F(GLGlyphRendererTest, WithoutARunLookupAndProcessDoNothing) {
  LGLGlyphRenderer renderer;
  renderer.BeginText(Font(15), LGlyphProcessor::FlagsMeasure);
  Feed(renderer, Glyph('a', 5, 7));
  renderer.EndText();
  const LGlyphProcessor::Bounds before = renderer.GetBounds();
  LGlyphProcessor::SGlyphInfo record = Glyph('z', 40, 40);
  // Once EndText has run, lookup answers 0 and processing leaves the bounds untouched.
  EXPECT_EQ(renderer.LookupGlyph(record), 0);
  renderer.ProcessGlyph(record);
  EXPECT_EQ(renderer.GetBounds(), before);
}

TEST_F(GLGlyphRendererTest, BoxesBeyondAByteAndAdvancesBeyond16BitsKeepTheirSize) {
  LGLGlyphRenderer renderer;
  renderer.BeginText(Font(16), LGlyphProcessor::FlagsMeasure);
  LGlyphProcessor::SGlyphInfo big = Glyph('M', 0, 0);
  big.box = {-3, -300, 200, 90};
  // An advance of 1200 pixels is 76800 in 1/64 units, past 16 bits. The expected bounds keep the
  // full -300, 90 and 1200.
  big.advance = {1200 * 64, 0};
  Feed(renderer, big);
  renderer.EndText();
  EXPECT_EQ(renderer.GetBounds(), (LGlyphProcessor::Bounds{0, -300, 1200, 90}));
}

TEST_F(GLGlyphRendererTest, GlyphOf510PixelsOrMoreIsMeasuredAndCountedAsSkipped) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(17);
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  // A 510-wide glyph plus its border needs 512 columns, so it gets no cell. 'i' at pen 511 does
  // take a cell (row x 3 + 2 = 5) and reaches 511 + 4 = 515. Both are in the table. A skip is
  // counted in each drawing run but not while measuring.
  Feed(renderer, Glyph('W', 510, 20));
  Feed(renderer, Glyph('i', 3, 5, 511));
  renderer.EndText();
  const ConstRCPtr<CachedFont> cached = renderer.FindCachedFont(font);
  EXPECT_EQ(cached->GetRowX(), 5) << "only the small glyph took a cell";
  EXPECT_EQ(cached->GetGlyphCount(), 2);
  EXPECT_EQ(renderer.GetBounds().right, 515.0f);
  EXPECT_EQ(renderer.GetSkippedGlyphCount(), 1);
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  EXPECT_EQ(Feed(renderer, Glyph('W', 510, 20)), 0) << "not rasterised again";
  renderer.EndText();
  EXPECT_EQ(renderer.GetSkippedGlyphCount(), 2) << "counted at each drawing";
  renderer.BeginText(font, LGlyphProcessor::FlagsMeasure);
  Feed(renderer, Glyph('W', 510, 20));
  renderer.EndText();
  EXPECT_EQ(renderer.GetSkippedGlyphCount(), 2) << "measuring skips nothing";
}

TEST_F(GLGlyphRendererTest, NewGlyphUploadsOnlyItsCell) {
  LGLGlyphRenderer renderer;
  const ConstRCPtr<LFont> font = Font(12);
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  Feed(renderer, Glyph('A', 5, 7));
  renderer.EndText();
  const RCPtr<CachedFont> cached = renderer.FindCachedFont(font);
  ASSERT_NE(cached->GetName(), -1);
  // A byte of the atlas that no upload was told of: a whole-atlas upload would carry it along.
  const_cast<unsigned char&>(*cached->GetAtlas()->GetPixelPointer(400, 3)) = 0x5A;
  renderer.BeginText(font, LGlyphProcessor::FlagsDraw);
  Feed(renderer, Glyph('B', 4, 6));
  renderer.EndText();
  const LONG height = static_cast<LONG>(cached->GetTextureHeight());
  std::vector<unsigned char> texture(static_cast<size_t>(LGLGlyphRenderer::AtlasWidth * height));
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(cached->GetName()));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texture.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // The read-back rows are AtlasWidth bytes apart because the pack alignment is 1.
  const auto at = [&](LONG x, LONG y) { return texture[static_cast<size_t>(y * LGLGlyphRenderer::AtlasWidth + x)]; };
  EXPECT_EQ(at(400, 3), 0) << "outside the new cell";
  const LGlyphProcessor::SCachedGlyph* b = cached->FindGlyph('B');
  ASSERT_NE(b, nullptr);
  for (LONG y = 0; y < 6; ++y) {
    for (LONG x = 0; x < 4; ++x) {
      EXPECT_EQ(at(b->atlasX + x, b->atlasY + y), static_cast<unsigned char>('B' + y * 4 + x)) << x << "," << y;
    }
  }
  // The first byte of A's pattern is its seed, 'A', inside the border at (1, 1).
  EXPECT_EQ(at(1, 1), 'A') << "the first glyph stays";
}

TEST_F(GLGlyphRendererTest, CopyNearTheAtlasEdgeKeepsInsideIt) {
  const RCPtr<CachedFont> font(new CachedFont(Font(8), 4096));
  // At size 8 the atlas is 512 by 8. Only columns 500..511 and rows 0..7 of the 40 by 40 pattern
  // land. Pixel (511, 0) is pattern column 11: 1 + 11.
  font->CopyGlyph(Pattern(40, 40, 1), 500, 0);
  const auto& atlas = *font->GetAtlas();
  EXPECT_EQ(*atlas.GetPixelPointer(511, 0), static_cast<unsigned char>(1 + 11));
  EXPECT_EQ(*atlas.GetPixelPointer(0, 1), 0) << "no wrap into the next row";
  EXPECT_EQ(atlas.GetHeight(), 8);
}

TEST_F(GLGlyphRendererTest, FullAtlasStartsAfresh) {
  const RCPtr<CachedFont> font(new CachedFont(Font(10), 32));
  font->AddGlyph({'a', 1, {}, {}, 1, 1, true});
  // With a limit of 32, the second 300-wide cell wraps to y 20 and would need 40 rows. So the
  // atlas restarts at y 0 with its glyph table cleared.
  ASSERT_TRUE(font->ReserveCell(300, 20));
  font->AdvanceRow(300);
  ASSERT_TRUE(font->ReserveCell(300, 20));
  EXPECT_EQ(font->GetRestartCount(), 1);
  EXPECT_EQ(font->GetRowY(), 0);
  EXPECT_EQ(font->GetGlyphCount(), 0);
  EXPECT_LE(font->GetAtlas()->GetHeight(), 32);
  EXPECT_FALSE(font->ReserveCell(10, 33)) << "taller than the largest atlas";
}

TEST_F(GLGlyphRendererTest, LargestAtlasIsTheGlsLargestTextureWithin16BitCoordinates) {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  ASSERT_GT(largest, 0);
  // The limit is the smallest of the GL's maximum, MaxTextureSize and 65536.
  EXPECT_EQ(LGLGlyphRenderer::MaxAtlasHeight(), std::min<LONG>({largest, Qv::LGLTexture::MaxTextureSize, 65536}));
}

TEST_F(GLGlyphRendererTest, DrawingRunDrawsTheCellOntoTheDestinationRectangle) {
  window.UsePixelProjection();
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  // With modulate mode, white colour and alpha blending, opaque atlas bytes draw white and the
  // zero border leaves the black clear colour.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glColor4f(1, 1, 1, 1);
  LGLGlyphRenderer renderer;
  LGlyphProcessor::SGlyphInfo glyph = Glyph('#', 4, 3, 10, -20);
  std::vector<unsigned char> solid(12, 255);
  glyph.bitmap = Bitmap(new LPixelBuffer<unsigned char>(4, 3, 4, solid.data()));
  renderer.BeginText(Font(18), LGlyphProcessor::FlagsDraw);
  Feed(renderer, glyph);
  renderer.EndText();
  const std::vector<uint32_t> frame = window.ReadFrame();
  for (LONG y = 14; y < 22; ++y) {
    for (LONG x = 8; x < 16; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // The solid 4 by 3 glyph at pen (10, -20) is expected at x 10..13 and rows 17..19, three
      // rows ending just above row 20.
      const bool inside = x >= 10 && x < 14 && y >= 17 && y < 20;
      EXPECT_EQ(window.Pixel(frame, x, y), inside ? 0xFFFFFFFFu : 0xFF000000u);
    }
  }
}

}  // namespace
}  // namespace QvTests
