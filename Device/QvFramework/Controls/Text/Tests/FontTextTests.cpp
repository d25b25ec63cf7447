/*
 * Tests LFontText's line splitting, wrapping, style runs, alignment, size limits and caret queries
 * against a renderer with fixed measures. Each test builds an LFontText from text with escape
 * markup, where "\x1b[1m" makes the following characters bold, "\x1b[31m" gives them their own
 * colour and "\x1b[0m" returns to the base style. It then calls BuildLines and reads the lines,
 * runs and rectangles back. The fixture installs a BoldWideRenderer as the application's
 * measurement renderer, so every expected width is a whole multiple of Advance or BoldAdvance, and
 * every expected height is Height or BoldHeight.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace QvTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LFont;
using Qv::LFontText;
using Qv::RCPtr;
using String = Qv::StringT<WCHAR, char>;

// Width of one character in a non-bold font. The widths below show its value: "a" measures 7 and
// "abc" measures 21.
constexpr LONG Advance = Qv::LRecordingRenderer::Advance;
// Height of a line measured in the base font. A line's rectangle has this height unless a bold run
// in it is taller.
constexpr LONG Height = Qv::LRecordingRenderer::Ascent + Qv::LRecordingRenderer::Descent;

// The recording renderer's fixed measures, but bold text wider and taller, as a real bold face is.
class BoldWideRenderer : public Qv::LRecordingRenderer {
 public:
  // Bold widths are BoldAdvance per character in place of Advance, so a bold run's width can be
  // told apart from a regular one.
  static constexpr LONG BoldAdvance = 9;
  static constexpr LONG BoldHeight = 20;

  // Measures as the base renderer does, then rescales x and width from Advance units to
  // BoldAdvance units, with y 0 and height BoldHeight. For example, a two-character bold range
  // that measures 14 wide at x 7 becomes 18 wide at x 9.
  Qv::RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) override {
    const Qv::RectT<float> rect = LRecordingRenderer::MeasureText(text, font, start, length);
    // A null font, a font without the Bold bit, or empty text keeps the plain measure. The
    // empty-text case keeps an empty bold run at zero width.
    if (font == nullptr || (font->GetStyle() & LFont::Bold) == 0 || text.GetLength() == 0) return rect;
    return {rect.x / Advance * BoldAdvance, 0, rect.width / Advance * BoldAdvance, BoldHeight};
  }
};

// Converts to std::pair so that EXPECT_EQ can compare against a braced std::pair and print both
// sides when they differ.
std::pair<LONG, LONG> SizeOf(LFontText& text) {
  const Qv::Pair<LONG, LONG> size = text.GetTextSize();
  return {size.first, size.second};
}

// One wrap expectation: the source text, the box width passed to SetLayoutSize, and the exact text
// of each resulting line.
struct WrapCase {
  const char16_t* source;
  LONG width;
  std::vector<std::u16string> lines;
};

class FontTextTest : public testing::Test {
 protected:
  // renderer_ is initialised before this body runs, so the application gets the live
  // BoldWideRenderer. It is passed through an RCPtr of the base type that refers to the same
  // object.
  FontTextTest() { app_.SetMeasurementRenderer(RCPtr<Qv::LMeasurementRenderer>(renderer_.Get())); }

  // Reads the lines as they stand. It gives an empty vector when a setter has emptied them and
  // BuildLines has not been called again.
  static std::vector<std::u16string> LineTexts(const LFontText& text) {
    std::vector<std::u16string> lines;
    for (ULONG i = 0; i < text.GetLineCount(); ++i)
      lines.emplace_back(text.GetLine(static_cast<LONG>(i)).text.GetCString());
    return lines;
  }

  // A text laid out with wrap on in a box width wide.
  RCPtr<LFontText> Wrapped(const char16_t* source, LONG width) {
    RCPtr<LFontText> text(new LFontText(source, font_, 0xFF000000));
    text->SetWrap(true);
    text->SetLayoutSize(width, 100);
    text->BuildLines();
    return text;
  }

  // N is deduced from the array, so each test can list its cases as a plain array.
  template <size_t N>
  void ExpectWrapped(const WrapCase (&cases)[N]) {
    for (const WrapCase& c : cases) {
      // Names the failing case in the output by its source text and width.
      SCOPED_TRACE(testing::PrintToString(String(c.source)) + " at " + std::to_string(c.width));
      EXPECT_EQ(LineTexts(*Wrapped(c.source, c.width)), c.lines);
    }
  }

  Qv::LTestApplication app_;
  RCPtr<BoldWideRenderer> renderer_{new BoldWideRenderer()};
  ConstRCPtr<LFont> font_ = LFont::FindOrCreate(u"Layout Face", 9.0f, 0);
};

// Only "\n" starts a new line. A trailing feed adds no empty line, and escape codes take no width:
// "abc\x1b[31m" measures 21, the same as "abc".
TEST_F(FontTextTest, OnlyLineFeedsSeparateLines) {
  const struct {
    const char16_t* source;
    std::vector<std::u16string> lines;
    std::vector<float> widths;
  } cases[] = {
      {u"", {u""}, {0}},
      {u"a\n", {u"a"}, {7}},
      {u"a\n\nb", {u"a", u"", u"b"}, {7, 0, 7}},
      // The carriage return stays with its line and is measured as a character.
      {u"a\r\nb", {u"a\r", u"b"}, {14, 7}},
      {u"abc\x1b[31m\ndef", {u"abc", u"def"}, {21, 21}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.source)));
    LFontText text(c.source, font_, 0xFF000000);
    // The 4 by 4 box is narrower than one character, yet nothing is split, because wrap is off
    // unless SetWrap(true) is called.
    text.SetLayoutSize(4, 4);
    ASSERT_EQ(text.BuildLines(), static_cast<LONG>(c.lines.size()));
    EXPECT_EQ(LineTexts(text), c.lines);
    for (ULONG i = 0; i < c.widths.size(); ++i) {
      EXPECT_EQ(text.GetLine(static_cast<LONG>(i)).rect.width, c.widths[i]) << "line " << i;
      EXPECT_EQ(text.GetLine(static_cast<LONG>(i)).rect.height, Height) << "line " << i;
    }
  }
}

// Even empty text has one line holding one zero-length run. That run carries the base font and
// colour, so the line keeps the font's height while its width is 0.
TEST_F(FontTextTest, AnEmptyTextIsOneLineWithOneEmptyRunInTheBaseFont) {
  LFontText text(u"", font_, 0xFF0000FF);
  ASSERT_EQ(text.BuildLines(), 1);
  const LFontText::ParsedLine& line = text.GetLine(0);
  ASSERT_EQ(line.runs.GetCount(), 1u);
  EXPECT_EQ(line.runs.GetAt(0).length, 0u);
  EXPECT_EQ(line.runs.GetAt(0).font, font_);
  EXPECT_EQ(line.runs.GetAt(0).color, 0xFF0000FFu);
  EXPECT_EQ(line.rect.height, Height);
  EXPECT_EQ(text.GetTextSize().first, 0);
}

// Widths are written as Advance multiples plus a margin, because a prefix that exactly fills the
// box counts as not fitting. For "hello world" at 9*Advance+1, the nine characters "hello wor"
// fit, so the cut falls after the last space that fits.
TEST_F(FontTextTest, WrappingBreaksAfterTheLastBreakCharacterThatFits) {
  const WrapCase cases[] = {
      // "hello wor" fits: the space stays at the end of the first line.
      {u"hello world", 9 * Advance + 1, {u"hello ", u"world"}},
      {u"hello world", 11 * Advance + 1, {u"hello world"}},
      // No break character: cut after the last character that fits.
      {u"abcdefgh", 4 * Advance + 2, {u"abcd", u"efgh"}},
      // An opening bracket that would end the line starts the next one.
      {u"abc(def", 4 * Advance + 2, {u"abc", u"(def"}},
      {u"abc\xff08\x64\x65\x66", 4 * Advance + 2, {u"abc", u"\xff08\x64\x65\x66"}},
      // A tab is no break character; one that would begin a line is dropped.
      {u"a b\tcd", 5 * Advance, {u"a ", u"b\tcd"}},
      {u"ab\tcd", 3 * Advance, {u"ab", u"cd"}},
      {u"a\x2014\x62", 2 * Advance + 1, {u"a\x2014", u"b"}},
      {u"hello   world", 7 * Advance + 1, {u"hello  ", u"world"}},
  };
  ExpectWrapped(cases);
}

// A box too narrow for any character still makes progress one character per line. Widths of zero,
// negative widths and widths just under Advance all give the same pieces.
TEST_F(FontTextTest, WrappingEndsWhenNotEvenTheFirstCharacterFits) {
  const WrapCase cases[] = {
      {u"abc", 0, {u"a", u"b", u"c"}},
      {u"abc", -50, {u"a", u"b", u"c"}},
      {u"abc", Advance - 1, {u"a", u"b", u"c"}},
      {u"a b", 3, {u"a", u"b"}},
      // A surrogate pair is never cut.
      {u"\xd83d\xde00x", 0, {u"\xd83d\xde00", u"x"}},
      // The only character that fits is an opening bracket, which would move on for ever.
      {u"(ab", Advance + 3, {u"(", u"a", u"b"}},
  };
  ExpectWrapped(cases);
}

// What a renderer looks at grows with the text it is handed: wrapping a long paragraph hands it
// pieces of the line being cut, never the whole rest of the paragraph.
TEST_F(FontTextTest, WrappingALongTextMeasuresEachLineNotTheRest) {
  // Adds up the UTF-16 length of every text handed to MeasureText, whatever start and length the
  // call is asked to measure.
  class CountingRenderer : public BoldWideRenderer {
   public:
    Qv::RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) override {
      handed += text.GetLength();
      return BoldWideRenderer::MeasureText(text, font, start, length);
    }
    unsigned long long handed = 0;
  };
  const RCPtr<CountingRenderer> counting(new CountingRenderer());
  // Replaces the fixture's renderer, so only this counting renderer sees the measures.
  app_.SetMeasurementRenderer(RCPtr<Qv::LMeasurementRenderer>(counting.Get()));
  constexpr ULONG Words = 4000;
  std::u16string words;
  // 4000 copies of "abcd " make 20000 units.
  for (ULONG word = 0; word < Words; ++word) words += u"abcd ";
  const String paragraph(words.c_str());
  LFontText text(paragraph, font_, 0xFF000000);
  text.SetWrap(true);
  // At 12*Advance, "abcd abcd " (10 characters) fits but a third word would need 14, so each line
  // holds two words, giving 2000 lines.
  text.SetLayoutSize(12 * Advance, 100);
  // Reset after the setup calls, so only the work done by BuildLines is counted.
  counting->handed = 0;
  EXPECT_EQ(text.BuildLines(), static_cast<LONG>(Words / 2)) << "two words a line";
  EXPECT_EQ(text.GetLine(0).text, u"abcd abcd ");
  // The bound is 2,000,000 units. Handing the whole rest of the text on each of the 2000 lines
  // would come to about 20,000,000.
  EXPECT_LT(counting->handed, 100ull * paragraph.GetLength()) << "units handed to the renderer";
}

TEST_F(FontTextTest, WithWrapOffALongLineStaysOneLine) {
  LFontText text(u"hello world", font_, 0xFF000000);
  // Wrap is off by default, so an 11-character line in a 10-wide box is not split.
  text.SetLayoutSize(10, 10);
  EXPECT_EQ(text.BuildLines(), 1);
}

TEST_F(FontTextTest, StylesOfAWrappedLineStartAtTheirCharacters) {
  // Three spaces after "hello" where two fit: the third is dropped from the next line's start.
  const RCPtr<LFontText> text = Wrapped(u"hello   \x1b[1mworld", 7 * Advance + 1);
  // The bold run begins at offset 0 of the second line. Run starts are relative to their own line,
  // and the dropped space moves the run's start to the first character of "world".
  ASSERT_EQ(LineTexts(*text), (std::vector<std::u16string>{u"hello  ", u"world"}));
  const LFontText::ParsedLine& first = text->GetLine(0);
  ASSERT_EQ(first.runs.GetCount(), 1u);
  EXPECT_EQ(first.runs.GetAt(0).length, 7u);
  const LFontText::ParsedLine& second = text->GetLine(1);
  ASSERT_EQ(second.runs.GetCount(), 1u);
  EXPECT_EQ(second.runs.GetAt(0).start, 0u);
  EXPECT_EQ(second.runs.GetAt(0).length, 5u);
  EXPECT_EQ(second.runs.GetAt(0).font->GetStyle(), LFont::Bold);
}

TEST_F(FontTextTest, RunsTakeTheBaseFontOrItsVariant) {
  LFontText text(u"A\x1b[1mB", font_, 0xFF000000);
  // Runs are available from the whole-text line without calling BuildLines.
  const Qv::Array<LFontText::FontAtIndex>& runs = text.GetWholeTextLine().runs;
  ASSERT_EQ(runs.GetCount(), 2u);
  EXPECT_EQ(runs.GetAt(0).start, 0u);
  EXPECT_EQ(runs.GetAt(0).length, 1u);
  EXPECT_EQ(runs.GetAt(0).font, font_);
  EXPECT_EQ(runs.GetAt(1).start, 1u);
  EXPECT_EQ(runs.GetAt(1).length, 1u);
  EXPECT_EQ(runs.GetAt(1).font, LFont::FindOrCreate(u"Layout Face", 9.0f, LFont::Bold));
  // A new base font brings its own variants.
  const ConstRCPtr<LFont> larger = LFont::FindOrCreate(u"Layout Face", 12.0f, 0);
  // SetFont reports a change. The runs then re-derive their variants from the new base font, so
  // the bold run becomes the 12-point bold face.
  EXPECT_TRUE(text.SetFont(larger));
  EXPECT_EQ(text.GetWholeTextLine().runs.GetAt(0).font, larger);
  EXPECT_EQ(text.GetWholeTextLine().runs.GetAt(1).font, LFont::FindOrCreate(u"Layout Face", 12.0f, LFont::Bold));
}

// Expected run widths are 7, 18 and 7: the two bold characters use BoldAdvance. The line's height
// is the tallest run's, BoldHeight.
TEST_F(FontTextTest, ABoldRunSizesItselfInTheBoldFontAndCanMakeItsLineTaller) {
  LFontText text(u"a\x1b[1mbc\x1b[0md", font_, 0xFF000000);
  text.BuildLines();
  const LFontText::ParsedLine& line = text.GetLine(0);
  ASSERT_EQ(line.runs.GetCount(), 3u);
  const float widths[] = {Advance, 2 * BoldWideRenderer::BoldAdvance, Advance};
  float x = 0;
  for (ULONG i = 0; i < 3; ++i) {
    EXPECT_EQ(line.runs.GetAt(i).rect.x, x) << "run " << i;
    EXPECT_EQ(line.runs.GetAt(i).rect.width, widths[i]) << "run " << i;
    x += widths[i];
  }
  EXPECT_EQ(line.rect.width, x);
  EXPECT_EQ(line.rect.height, BoldWideRenderer::BoldHeight);
  // Runs in the base font never raise the line.
  LFontText plain(u"a\x1b[31mbc", font_, 0xFF000000);
  plain.BuildLines();
  EXPECT_EQ(plain.GetLine(0).rect.height, Height);
}

// The horizontal factor spreads the spare width: "ab" is 14 wide, so its x is (100-14)*0.5 = 43,
// and "abcd" at 28 sits at 36. A vertical factor of 1.0 puts the last line's bottom at the box's
// bottom edge, 50.
TEST_F(FontTextTest, AlignmentFactorsPlaceTheLinesInTheBox) {
  LFontText text(u"ab\nabcd", font_, 0xFF000000);
  text.SetLayoutSize(100, 50);
  EXPECT_TRUE(text.SetHorizontalAlignment(0.5f));
  EXPECT_TRUE(text.SetVerticalAlignment(1.0f));
  // Setting the same factor again returns false.
  EXPECT_FALSE(text.SetVerticalAlignment(1.0f));
  text.BuildLines();
  EXPECT_EQ(text.GetLine(0).rect, (Qv::RectT<float>{43, 50 - 2 * Height, 14, Height}));
  EXPECT_EQ(text.GetLine(1).rect, (Qv::RectT<float>{36, 50 - Height, 28, Height}));
  EXPECT_EQ(text.GetWholeTextLine().rect, (Qv::RectT<float>{36, 50 - 2 * Height, 28, 2 * Height}));
  EXPECT_EQ(SizeOf(text), (std::pair<LONG, LONG>{28, 2 * Height}));
  EXPECT_EQ(text.GetMaxLineWidth(), 28);
}

// GetHeightForWidth lays the text out at the given width without disturbing the stored layout.
// Afterwards, BuildLines still uses the width of 200, giving one line aligned to the bottom of the
// 40-high box.
TEST_F(FontTextTest, HeightForWidthLeavesTheLayoutAsItWas) {
  LFontText text(u"hello world", font_, 0xFF000000);
  text.SetLayoutSize(200, 40);
  text.SetVerticalAlignment(1.0f);
  // With wrap off, the width argument is ignored, so the text stays one line high.
  EXPECT_EQ(text.GetHeightForWidth(9 * Advance + 1), Height) << "wrap off ignores the width";
  text.SetWrap(true);
  EXPECT_EQ(text.GetHeightForWidth(9 * Advance + 1), 2 * Height);
  EXPECT_EQ(text.GetLayoutWidth(), 200);
  EXPECT_EQ(text.GetLayoutHeight(), 40);
  EXPECT_EQ(text.GetVerticalAlignment(), 1.0f);
  text.BuildLines();
  EXPECT_EQ(text.GetLineCount(), 1u);
  EXPECT_EQ(text.GetLine(0).rect.y, 40 - Height);
}

TEST_F(FontTextTest, LineStartsAndLinesOfCharacters) {
  LFontText text(u"ab\ncde\nf", font_, 0xFF000000);
  text.BuildLines();
  const LONG starts[][2] = {{0, 0}, {1, 2}, {2, 5}, {3, -1}, {-1, -1}};
  // Starts are sums of the earlier lines' lengths without their feeds: 0, then 2, then 2+3 = 5. A
  // line index past the last line, or a negative one, gives -1.
  for (const auto& [line, start] : starts) EXPECT_EQ(text.GetLineStart(line), start) << "line " << line;
  // Line lengths leave the line feeds out, the text length counts them.
  const LONG lines[][2] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {7, 2}, {8, 2}, {9, -1}};
  for (const auto& [position, line] : lines) EXPECT_EQ(text.GetLineOfCharacter(position), line) << "at " << position;
}

// The caret's x is the sum of the run widths before the position, for example
// Advance+2*BoldAdvance after "abc". Positions past the end stay at the line's end. The height is
// the line's, which the bold run raises to BoldHeight.
TEST_F(FontTextTest, CaretOffsetsFollowTheRuns) {
  LFontText text(u"a\x1b[1mbc", font_, 0xFF000000);
  text.BuildLines();
  const float bold = BoldWideRenderer::BoldAdvance;
  const struct {
    LONG line;
    LONG position;
    float x;
    float height;
  } cases[] = {
      {0, 0, 0, BoldWideRenderer::BoldHeight},
      {0, 1, Advance, BoldWideRenderer::BoldHeight},
      {0, 2, Advance + bold, BoldWideRenderer::BoldHeight},
      {0, 3, Advance + 2 * bold, BoldWideRenderer::BoldHeight},
      {0, 9, Advance + 2 * bold, BoldWideRenderer::BoldHeight},
      {1, 0, 0, 0},
      {-1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + ":" + std::to_string(c.position));
    const Qv::Pair<float, float> caret = text.GetCaretPosition(c.line, c.position);
    EXPECT_EQ(caret.first, c.x);
    EXPECT_EQ(caret.second, c.height);
  }
}

TEST_F(FontTextTest, SettingTheSameTextOrFontAgainChangesNothing) {
  LFontText text(u"ab\ncd", font_, 0xFF000000);
  text.BuildLines();
  EXPECT_FALSE(text.SetText(String(u"ab\ncd")));
  EXPECT_FALSE(text.SetFont(font_));
  // Returns false here, so the default layout size is 0 by 0.
  EXPECT_FALSE(text.SetLayoutSize(0, 0));
  EXPECT_EQ(text.GetLineCount(), 2u) << "the lines were kept";
  // A different text reports a change and empties the lines until BuildLines runs again.
  EXPECT_TRUE(text.SetText(u"ab"));
  EXPECT_EQ(text.GetLineCount(), 0u);
}

TEST_F(FontTextTest, ANewColourReachesTheRunsWithoutAColourOfTheirOwn) {
  LFontText text(u"A\x1b[31mB", font_, 0xFF000000);
  // The same colour as the base colour is no change.
  EXPECT_FALSE(text.SetColor(0xFF000000));
  text.BuildLines();
  EXPECT_TRUE(text.SetColor(0xFF00FF00));
  EXPECT_EQ(text.GetLineCount(), 0u) << "the lines were emptied";
  ASSERT_EQ(text.BuildLines(), 1);
  const LFontText::ParsedLine& line = text.GetLine(0);
  ASSERT_EQ(line.runs.GetCount(), 2u);
  EXPECT_EQ(line.runs.GetAt(0).color, 0xFF00FF00u);
  // Only runs without a marked-up colour take the new base colour.
  EXPECT_EQ(line.runs.GetAt(1).color, 0xFFFF0000u) << "the marked-up colour stays";

  LFontText empty(u"", font_, 0xFF000000);
  // Empty text also takes the new colour, through its single empty run.
  EXPECT_TRUE(empty.SetColor(0xFF0000FF));
  ASSERT_EQ(empty.BuildLines(), 1);
  EXPECT_EQ(empty.GetLine(0).runs.GetAt(0).color, 0xFF0000FFu);
}

TEST_F(FontTextTest, SizesSaturateAtTheLayoutLimit) {
  LFontText text(u"ab\nabcd", font_, 0xFF000000);
  // Sizes are clamped to plus or minus SizeLimit.
  EXPECT_TRUE(text.SetLayoutSize(INT32_MAX, INT32_MIN));
  EXPECT_EQ(text.GetLayoutWidth(), LFontText::SizeLimit);
  EXPECT_EQ(text.GetLayoutHeight(), -LFontText::SizeLimit);
  // Returns false because these values equal the clamped ones, which shows that SizeLimit is
  // 8388608.
  EXPECT_FALSE(text.SetLayoutSize(8388608, -8388608));
  text.SetHorizontalAlignment(1e30f);
  // A huge alignment factor saturates the first member of the text size at the limit, and a NaN
  // factor saturates it at the negative limit. GetMaxLineWidth stays 28 either way.
  EXPECT_EQ(text.GetTextSize().first, 8388608);
  text.SetHorizontalAlignment(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(text.GetTextSize().first, -8388608);
  EXPECT_EQ(text.GetMaxLineWidth(), 28);
}

TEST_F(FontTextTest, TextWithoutABaseFontIsMeasuredInTheSystemFont) {
  LFontText text(u"ab\x1b[1mc", nullptr, 0xFF000000);
  // With no base font, the text uses the system font: "ab" gives 2*Advance and the bold "c" gives
  // BoldAdvance, for 14 + 9 = 23. The bold run also makes the height BoldHeight.
  EXPECT_EQ(SizeOf(text),
            (std::pair<LONG, LONG>{2 * Advance + BoldWideRenderer::BoldAdvance, BoldWideRenderer::BoldHeight}));
  const Qv::LFrameworkApp::SystemFont system = app_.GetSystemFont();
  EXPECT_EQ(text.GetWholeTextLine().runs.GetAt(1).font,
            LFont::FindOrCreate(system.faceName, system.pointSize, LFont::Bold));
  LFontText empty(u"", nullptr, 0xFF000000);
  // Empty text still has the line height of the system font.
  EXPECT_EQ(SizeOf(empty), (std::pair<LONG, LONG>{0, Height}));
}

TEST_F(FontTextTest, WithoutAMeasurementRendererTextMeasuresNoWidth) {
  // With no renderer, every measure is zero width, so everything fits in 20 and no line breaks.
  app_.SetMeasurementRenderer(nullptr);
  const RCPtr<LFontText> text = Wrapped(u"hello world", 20);
  EXPECT_EQ(LineTexts(*text), (std::vector<std::u16string>{u"hello world"}));
  EXPECT_EQ(text->GetTextSize().first, 0);
}

TEST_F(FontTextTest, TheBreakTableHoldsItsFiftyThreeCharacters) {
  const Qv::Array<WCHAR>& table = LFontText::GetBreakCharacters();
  // Spot-checks the table's first and last entries and the two entries on either side of index 8.
  ASSERT_EQ(table.GetCount(), 53u);
  EXPECT_EQ(table.GetAt(0), u' ');
  EXPECT_EQ(table.GetAt(8), u'\xfe63');
  EXPECT_EQ(table.GetAt(9), u'\xff01');
  EXPECT_EQ(table.GetAt(52), u'\xff60');
  // The shared empty line has one run, as built texts have when they are empty.
  EXPECT_EQ(LFontText::GetEmptyLine().runs.GetCount(), 1u);
}

TEST_F(FontTextTest, ExtractRunsCutsTheRunsToAWindow) {
  Qv::Array<LFontText::FontAtIndex> runs;
  // Fields are start, length and colour, then font and rectangle. The second run has zero length
  // and sits where the first ends.
  runs.AddItem({0, 3, 1, nullptr, {}});
  runs.AddItem({3, 0, 2, nullptr, {}});
  runs.AddItem({3, 4, 3, nullptr, {}});
  const struct {
    ULONG start;
    ULONG length;
    std::vector<std::vector<ULONG>> runs;  // start, length, colour
  } cases[] = {
      {0, 7, {{0, 3, 1}, {3, 0, 2}, {3, 4, 3}}},
      {1, 3, {{0, 2, 1}, {2, 0, 2}, {2, 1, 3}}},
      // Runs that end where a window of some length starts are not taken; one that starts at its end is.
      {3, 2, {{0, 2, 3}}},
      {0, 3, {{0, 3, 1}, {3, 0, 2}, {3, 0, 3}}},
      {7, 0, {{0, 0, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.length));
    Qv::Array<LFontText::FontAtIndex> window;
    LFontText::ExtractRuns(runs, c.start, c.length, window);
    std::vector<std::vector<ULONG>> found;
    for (ULONG i = 0; i < window.GetCount(); ++i) {
      found.push_back({window.GetAt(i).start, window.GetAt(i).length, window.GetAt(i).color});
    }
    EXPECT_EQ(found, c.runs);
  }
}

}  // namespace
}  // namespace QvTests
