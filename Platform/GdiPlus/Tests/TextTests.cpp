/*
 * Tests the font and text functions of the flat API against the DejaVu and Liberation font files.
 * The TextTest fixture gives each test a 64 × 100 ARGB bitmap with a graphics context. In TearDown
 * it deletes every family and font made through its Family and Font helpers. The tests cover
 * exact-name family lookup and the caching in GdiPlusFonts::FindFamily. They also check metrics
 * against FreeType's reading of the same files, font height and size, measured character ranges,
 * and the placement, colour, clipping and decoration of drawn text.
 */
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusFonts.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Gdiplus;

namespace {

// Each test has a root of its own, so the fonts folder is made anew from the installed fonts.
class TextTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The base SetUp runs first, so the test's own root is in place before any font is looked up.
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_EQ(Ok, GdipCreateBitmapFromScan0(kWidth, kHeight, 0, PixelFormat32bppARGB, nullptr, &bitmap_));
    ASSERT_EQ(Ok, GdipGetImageGraphicsContext(Image(), &graphics_));
  }
  // Fonts are deleted before their families and the graphics before the bitmap it draws on, and
  // the base TearDown runs last.
  void TearDown() override {
    for (GpFont* font : fonts_) GdipDeleteFont(font);
    for (GpFontFamily* family : families_) GdipDeleteFontFamily(family);
    GdipDeleteGraphics(graphics_);
    GdipDisposeImage(Image());
    FileSystemTest::TearDown();
  }

  GpImage* Image() { return reinterpret_cast<GpImage*>(bitmap_); }

  // Only families that were made are recorded, so TearDown deletes each one exactly once. A failed
  // look-up reports the name in UTF-8 and returns null.
  GpFontFamily* Family(const char16_t* name) {
    GpFontFamily* family = nullptr;
    EXPECT_EQ(Ok, GdipCreateFontFamilyFromName(name, nullptr, &family)) << Platform::ToUtf8(name);
    if (family != nullptr) families_.push_back(family);
    return family;
  }
  // Returns null when the family is missing, so callers ASSERT_NE on the result.
  GpFont* Font(const char16_t* name, REAL size, INT style, Unit unit) {
    GpFontFamily* family = Family(name);
    GpFont* font = nullptr;
    if (family == nullptr) return nullptr;
    EXPECT_EQ(Ok, GdipCreateFont(family, size, style, unit, &font));
    if (font != nullptr) fonts_.push_back(font);
    return font;
  }

  // The bounds of one measurable range of the text.
  RectF RangeBounds(const std::u16string& text, GpFont* font, INT first, INT length, INT flags = 0) {
    GpStringFormat* format = nullptr;
    EXPECT_EQ(Ok, GdipCreateStringFormat(flags, 0, &format));
    CharacterRange range{first, length};
    EXPECT_EQ(Ok, GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range));
    GpRegion* region = nullptr;
    EXPECT_EQ(Ok, GdipCreateRegion(&region));
    RectF layout{0, 0, 9999, 9999};
    EXPECT_EQ(Ok, GdipMeasureCharacterRanges(graphics_, text.c_str(), -1, font, layout, format, 1, &region));
    RectF bounds{-1, -1, -1, -1};
    EXPECT_EQ(Ok, GdipGetRegionBounds(region, graphics_, &bounds));
    GdipDeleteRegion(region);
    GdipDeleteStringFormat(format);
    return bounds;
  }

  static constexpr INT kWidth = 64;
  static constexpr INT kHeight = 100;
  // Far below the origin: glyphs are drawn wherever they lie.
  static constexpr INT kTextTop = 70;
  // Created in SetUp and disposed in TearDown.
  GpBitmap* bitmap_ = nullptr;
  GpGraphics* graphics_ = nullptr;
  // Everything Family and Font made, deleted in TearDown.
  std::vector<GpFontFamily*> families_;
  std::vector<GpFont*> fonts_;
};

// Names must match exactly. A different case, a prefix, a trailing space, the empty string and a
// lone high surrogate each give FontFamilyNotFound.
TEST_F(TextTest, FamiliesAreFoundByTheirExactNameOnly) {
  const struct {
    const char16_t* name;
    GpStatus expected;
  } cases[] = {
      {u"DejaVu Sans", Ok},         {u"Liberation Sans", Ok},     {u"Liberation Serif", Ok},
      {u"dejavu sans", FontFamilyNotFound}, {u"DejaVu", FontFamilyNotFound}, {u"DejaVu Sans ", FontFamilyNotFound},
      {u"", FontFamilyNotFound},    {u"Arial", FontFamilyNotFound}, {u"\xD800x", FontFamilyNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    // Preset to a non-null value, so the check that follows shows that failure writes null.
    GpFontFamily* family = reinterpret_cast<GpFontFamily*>(1);
    EXPECT_EQ(GdipCreateFontFamilyFromName(c.name, nullptr, &family), c.expected);
    EXPECT_EQ(family != nullptr, c.expected == Ok);
    if (family != nullptr) GdipDeleteFontFamily(family);
  }
}

// A family is looked up once while the files handed to fontconfig stay the same; a look-up that
// hands it more files (another family's) looks it up anew, with the same faces.
TEST_F(TextTest, AFamilyIsLookedUpAgainOnlyAfterMoreFilesCame) {
  // Equal shared pointers mean the cached family was returned. After Liberation Sans is looked up,
  // DejaVu Sans comes back as a new object whose four style faces match the earlier ones.
  const std::shared_ptr<const GdiPlusFonts::Family> first = GdiPlusFonts::FindFamily(u"DejaVu Sans");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GdiPlusFonts::FindFamily(u"DejaVu Sans"), first);
  ASSERT_NE(GdiPlusFonts::FindFamily(u"Liberation Sans"), nullptr);
  const std::shared_ptr<const GdiPlusFonts::Family> again = GdiPlusFonts::FindFamily(u"DejaVu Sans");
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first);
  // Styles 0 to 3 cover regular, bold, italic and bold italic.
  for (INT style = 0; style < 4; ++style) EXPECT_EQ(again->faces[style], first->faces[style]) << style;
}

TEST_F(TextTest, MetricsAreThoseOfTheFacesTables) {
  const struct {
    const char16_t* family;
    INT style;
    const char* file;
  } cases[] = {
      {u"DejaVu Sans", FontStyleRegular, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
      {u"DejaVu Sans", FontStyleBold, "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
      {u"Liberation Sans", FontStyleRegular, "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
      {u"Liberation Sans", FontStyleBoldItalic,
       "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf"},
  };
  // FreeType reads the same files directly, giving the values the flat API must report.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, c.file, 0, &face), 0);
    // FT_Get_Sfnt_Table gives null when a face has no such table, hence the checks that follow.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    ASSERT_NE(os2, nullptr);
    ASSERT_NE(hhea, nullptr);
    GpFontFamily* family = Family(c.family);
    ASSERT_NE(family, nullptr);
    UINT16 em = 0, ascent = 0, descent = 0, spacing = 0;
    EXPECT_EQ(Ok, GdipGetEmHeight(family, c.style, &em));
    EXPECT_EQ(Ok, GdipGetCellAscent(family, c.style, &ascent));
    EXPECT_EQ(Ok, GdipGetCellDescent(family, c.style, &descent));
    EXPECT_EQ(Ok, GdipGetLineSpacing(family, c.style, &spacing));
    EXPECT_EQ(em, face->units_per_EM);
    EXPECT_EQ(ascent, os2->usWinAscent);
    EXPECT_EQ(descent, os2->usWinDescent);
    // Hhea's descender is negative, so subtracting it adds the depth below the baseline to the
    // ascender and line gap.
    EXPECT_EQ(spacing, hhea->Ascender - hhea->Descender + hhea->Line_Gap);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
}

TEST_F(TextTest, HeightGivenDpiIsLineSpacingTimesSizeOverEmHeight) {
  GpFontFamily* family = Family(u"DejaVu Sans");
  ASSERT_NE(family, nullptr);
  UINT16 em = 0, spacing = 0;
  GdipGetEmHeight(family, 0, &em);
  GdipGetLineSpacing(family, 0, &spacing);
  const struct {
    REAL size;
    Unit unit;
    REAL dpi;
    double pixels;
  } cases[] = {
      {20, UnitPixel, 72, 20}, {20, UnitPixel, 96, 20}, {12, UnitPoint, 72, 12},
      {12, UnitPoint, 96, 16}, {1, UnitInch, 96, 96},
  };
  // The expected pixels per em ignore dpi for a pixel size. Twelve points at 96 dpi are 12 × 96 /
  // 72 = 16 pixels, and one inch at 96 dpi is 96. Height is then spacing × pixels / em, while
  // GdipGetFontSize returns the size in its own unit unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " unit " << c.unit << " at " << c.dpi);
    GpFont* font = nullptr;
    ASSERT_EQ(Ok, GdipCreateFont(family, c.size, 0, c.unit, &font));
    REAL height = 0;
    EXPECT_EQ(Ok, GdipGetFontHeightGivenDPI(font, c.dpi, &height));
    EXPECT_FLOAT_EQ(height, static_cast<REAL>(spacing * c.pixels / em));
    REAL size = 0;
    EXPECT_EQ(Ok, GdipGetFontSize(font, &size));
    EXPECT_EQ(size, c.size);
    GdipDeleteFont(font);
  }
}

TEST_F(TextTest, RefusesSizesNoSkinCanMean) {
  GpFontFamily* family = Family(u"DejaVu Sans");
  ASSERT_NE(family, nullptr);
  const struct {
    REAL size;
    INT unit;
  } cases[] = {{0, UnitPixel},      {-3, UnitPoint},  {1e9f, UnitPixel}, {20000, UnitPoint},
               {12, UnitWorld},     {12, 99},         {std::numeric_limits<REAL>::quiet_NaN(), UnitPixel},
               {std::numeric_limits<REAL>::infinity(), UnitPixel}};
  // Each case must be refused: zero, negative, NaN, infinite and very large sizes, UnitWorld, and
  // the unknown unit 99.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " unit " << c.unit);
    // Preset to a non-null value, so the check below shows that failure writes null.
    GpFont* font = reinterpret_cast<GpFont*>(1);
    EXPECT_EQ(GdipCreateFont(family, c.size, 0, c.unit, &font), InvalidParameter);
    EXPECT_EQ(font, nullptr);
  }
}

// Each longer prefix of abc must be wider, start at the origin, and be one line high at 96 dpi.
TEST_F(TextTest, RangeBoundsOfAbcGrowWithTheRange) {
  GpFont* font = Font(u"DejaVu Sans", 12, 0, UnitPoint);
  ASSERT_NE(font, nullptr);
  REAL lineHeight = 0;
  GdipGetFontHeightGivenDPI(font, 96, &lineHeight);
  REAL previous = 0;
  for (INT length = 1; length <= 3; ++length) {
    SCOPED_TRACE(length);
    const RectF bounds = RangeBounds(u"abc", font, 0, length);
    EXPECT_EQ(bounds.X, 0);
    EXPECT_EQ(bounds.Y, 0);
    EXPECT_GT(bounds.Width, previous);
    EXPECT_FLOAT_EQ(bounds.Height, lineHeight);
    previous = bounds.Width;
  }
  // An empty range at the very end, where a caret would sit.
  const RectF caret = RangeBounds(u"abc", font, 3, 0);
  EXPECT_EQ(caret.Width, 0) << "an empty range has no area";
  const RectF last = RangeBounds(u"abc", font, 2, 1);
  // The last letter's right edge must equal the right edge of the whole word measured in the loop.
  EXPECT_FLOAT_EQ(last.X + last.Width, previous) << "c ends where abc ends";
}

TEST_F(TextTest, TrailingSpacesCountOnlyWhenAsked) {
  GpFont* font = Font(u"Liberation Sans", 16, 0, UnitPixel);
  ASSERT_NE(font, nullptr);
  // The width of ab alone is the reference for the three checks that follow.
  const REAL word = RangeBounds(u"ab  ", font, 0, 2).Width;
  EXPECT_FLOAT_EQ(RangeBounds(u"ab  ", font, 0, 4).Width, word) << "spaces ending the line";
  EXPECT_GT(RangeBounds(u"ab  ", font, 0, 4, StringFormatFlagsMeasureTrailingSpaces).Width, word);
  EXPECT_GT(RangeBounds(u"ab  c", font, 0, 4).Width, word) << "spaces inside the line count";
}

TEST_F(TextTest, RangesOutsideTheTextAreRefused) {
  GpFont* font = Font(u"DejaVu Sans", 12, 0, UnitPixel);
  ASSERT_NE(font, nullptr);
  // The cases are a start past the end, a length running past it, a negative start, a negative
  // length, and 2 + 2147483647, which would overflow INT if added.
  const CharacterRange cases[] = {{4, 0}, {0, 4}, {-1, 1}, {1, -1}, {2, 2147483647}};
  for (const CharacterRange& range : cases) {
    SCOPED_TRACE(testing::Message() << range.First << ", " << range.Length);
    GpStringFormat* format = nullptr;
    GdipCreateStringFormat(0, 0, &format);
    GdipSetStringFormatMeasurableCharacterRanges(format, 1, &range);
    GpRegion* region = nullptr;
    GdipCreateRegion(&region);
    // The text length is given as 3, so each range is judged against three units.
    EXPECT_EQ(GdipMeasureCharacterRanges(graphics_, u"abc", 3, font, RectF{0, 0, 100, 100}, format, 1, &region),
              InvalidParameter);
    GdipDeleteRegion(region);
    GdipDeleteStringFormat(format);
  }
  GpStringFormat* format = nullptr;
  GdipCreateStringFormat(0, 0, &format);
  CharacterRange many[33] = {};
  // 33 ranges are more than a format accepts, which gives ValueOverflow.
  EXPECT_EQ(GdipSetStringFormatMeasurableCharacterRanges(format, 33, many), ValueOverflow);
  GdipDeleteStringFormat(format);
}

TEST_F(TextTest, DrawnTextStaysInItsCellAndInsideTheClip) {
  GpFont* font = Font(u"DejaVu Sans", 16, 0, UnitPixel);
  ASSERT_NE(font, nullptr);
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFFFF0000, &brush);
  GdipSetTextRenderingHint(graphics_, TextRenderingHintAntiAlias);
  REAL lineHeight = 0;
  GdipGetFontHeightGivenDPI(font, 96, &lineHeight);
  const struct {
    const char* what;
    bool clipped;
  } cases[] = {{"whole", false}, {"clipped to x < 20", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a cleared bitmap and an unclipped graphics.
    GdipGraphicsClear(graphics_, 0);
    GdipResetClip(graphics_);
    if (c.clipped) GdipSetClipRectI(graphics_, 0, 0, 20, kHeight, CombineModeReplace);
    // A zero-sized layout rectangle sets only the origin, at x 10 and kTextTop. The text ends in a
    // lone high surrogate, and the call must still succeed.
    RectF layout{10, kTextTop, 0, 0};
    ASSERT_EQ(Ok, GdipDrawString(graphics_, u"Hg\xD800", -1, font, &layout, nullptr,
                                 reinterpret_cast<GpBrush*>(brush)));
    int ink = 0;
    for (INT y = 0; y < kHeight; ++y) {
      for (INT x = 0; x < kWidth; ++x) {
        ARGB pixel = 0;
        GdipBitmapGetPixel(bitmap_, x, y, &pixel);
        // Any nonzero pixel counts as ink. It must lie at x 10 or beyond, inside the line cell
        // starting at kTextTop, and left of the clip when clipped.
        if (pixel == 0) continue;
        ++ink;
        EXPECT_GE(x, 10);
        EXPECT_GE(y, kTextTop);
        EXPECT_LT(y, kTextTop + lineHeight);
        if (c.clipped) {
          EXPECT_LT(x, 20);
        }
        EXPECT_EQ(pixel & 0x00FFFFFF, 0x00FF0000u) << "red at every coverage";
      }
    }
    // More than 20 inked pixels shows that text was actually drawn in each case.
    EXPECT_GT(ink, 20);
  }
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
}

TEST_F(TextTest, UnderlineAndStrikeoutCrossTheSpacesAtTheFacesStrokes) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  constexpr REAL kPixels = 20;
  // Pixels per font unit; with a 2048-unit em this would be 20 / 2048 ≈ 0.0098.
  const double scale = kPixels / face->units_per_EM;
  // The baseline sits usWinAscent below the top of the cell.
  const double baseline = kTextTop + os2->usWinAscent * scale;
  // Underline_position is negative below the baseline, so subtracting it moves the row down.
  const LONG underlineRow = static_cast<LONG>(baseline - face->underline_position * scale);
  // YStrikeoutPosition minus half of yStrikeoutSize is taken as the middle of the strikeout
  // stroke.
  const LONG strikeoutRow = static_cast<LONG>(baseline - (os2->yStrikeoutPosition - os2->yStrikeoutSize / 2) * scale);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // Before anything is drawn, these confirm the underline row lies below the baseline and the
  // strikeout row above it.
  ASSERT_GT(underlineRow, baseline);
  ASSERT_LT(strikeoutRow, baseline);
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFFFF0000, &brush);
  GdipSetTextRenderingHint(graphics_, TextRenderingHintAntiAlias);
  const std::u16string text = u"a    a";
  const struct {
    INT style;
    bool underline;
    bool strikeout;
  } cases[] = {{FontStyleRegular, false, false},
               {FontStyleUnderline, true, false},
               {FontStyleStrikeout, false, true},
               {FontStyleUnderline | FontStyleStrikeout | FontStyleBold, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.style);
    GpFont* font = Font(u"DejaVu Sans", kPixels, c.style, UnitPixel);
    ASSERT_NE(font, nullptr);
    // Measures the four spaces between the two letters with trailing spaces counted, so points
    // within their width hit no glyph ink.
    const RectF spaces = RangeBounds(text, font, 1, 4, StringFormatFlagsMeasureTrailingSpaces);
    GdipGraphicsClear(graphics_, 0);
    RectF layout{0, kTextTop, 0, 0};
    ASSERT_EQ(Ok, GdipDrawString(graphics_, text.c_str(), -1, font, &layout, nullptr,
                                 reinterpret_cast<GpBrush*>(brush)));
    // Samples at 20%, 50% and 80% across the spaces. An alpha of at least 0x80 counts as a line
    // crossing that pixel, and a line must appear exactly where the style asks for one, bold
    // included.
    for (const double across : {0.2, 0.5, 0.8}) {
      const INT x = static_cast<INT>(spaces.X + across * spaces.Width);
      ARGB under = 0;
      ARGB through = 0;
      GdipBitmapGetPixel(bitmap_, x, underlineRow, &under);
      GdipBitmapGetPixel(bitmap_, x, strikeoutRow, &through);
      EXPECT_EQ(under >= 0x80000000u, c.underline) << "x " << x << " row " << underlineRow;
      EXPECT_EQ(through >= 0x80000000u, c.strikeout) << "x " << x << " row " << strikeoutRow;
    }
  }
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
}

TEST_F(TextTest, AnyTextDrawsWithoutWritingOutsideTheBitmap) {
  GpFont* plain = Font(u"Liberation Sans", 300, FontStyleBold, UnitPixel);
  GpFont* struck = Font(u"Liberation Sans", 300, FontStyleBold | FontStyleUnderline | FontStyleStrikeout, UnitPixel);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(struck, nullptr);
  GpSolidFill* brush = nullptr;
  GdipCreateSolidFill(0xFF00FF00, &brush);
  // The texts are empty, line breaks only, surrogates in the wrong order, control characters with
  // U+FFFF, a surrogate pair, and 500 letters.
  const std::u16string texts[] = {u"", u"\n\n\r", u"\xDC00\xD800", u"\x0001\x007F\xFFFF", u"\U0001F600 W",
                                  std::u16string(500, u'M')};
  // The 300-pixel fonts are far larger than the 64 × 100 bitmap. These origins put text far off,
  // partly off, inside near the edge, and at x 1e30.
  const RectF layouts[] = {{-1000, -1000, 0, 0}, {-100, -50, 0, 0}, {60, 30, 0, 0}, {1e30f, 0, 0, 0}};
  for (GpFont* font : {plain, struck}) {
    for (const auto& text : texts) {
      for (const RectF& layout : layouts) {
        SCOPED_TRACE(testing::Message() << text.size() << " units at " << layout.X << ", " << layout.Y);
        // The length is passed explicitly, so the empty text is drawn with length 0 rather than
        // -1, and every draw must still return Ok.
        EXPECT_EQ(Ok, GdipDrawString(graphics_, text.c_str(), static_cast<INT>(text.size()), font, &layout, nullptr,
                                     reinterpret_cast<GpBrush*>(brush)));
      }
    }
  }
  GdipDeleteBrush(reinterpret_cast<GpBrush*>(brush));
}

}  // namespace
