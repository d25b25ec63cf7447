/*
 * Tests ParseStyledText and ApplyStyleSequence. ParseStyledText removes escape sequences that end
 * in m from a string. It returns the shown text plus FontStyleChange records, each giving the
 * position where a colour, bold, italic and underline style begins. ApplyStyleSequence applies one
 * such sequence to a current style and reports whether it understood the code. Style builds a
 * record whose fields default to the Default colour with no bold, italic or underline. Describe
 * prints records, so a mismatch shows every field.
 */
#include "Device/QvFramework/Controls/Text/StyledText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::FontStyleChange;
using String = Qv::StringT<WCHAR, char>;

// This is the default colour handed to the parser, so a record equal to Style(position) carries
// the unchanged default style.
constexpr ULONG Default = 0xFF112233;

FontStyleChange Style(LONG position, ULONG color = Default, BYTE bold = 0, BYTE italic = 0, BYTE underline = 0) {
  return {position, color, bold, italic, underline};
}

std::string Describe(const FontStyleChange& r) {
  char text[80];
  // %08X prints all four colour bytes, so a wrong alpha byte shows in a failure as well.
  std::snprintf(text, sizeof text, "{%d %08X b%d i%d u%d}", r.position, r.color, r.bold, r.italic, r.underline);
  return text;
}

std::string Describe(const std::vector<FontStyleChange>& records) {
  std::string text;
  for (const FontStyleChange& r : records) text += Describe(r);
  return text;
}

TEST(StyledText, ParsesMarkupIntoPlainTextAndStyleRecords) {
  // Each case gives the markup, the shown text and the full list of records expected.
  const struct {
    // When a sequence holds several parameters, not every one takes effect: in 1;31 the bold
    // applies but the colour stays Default.
    const char16_t* source;
    // A sequence with no closing m swallows the rest of the input. When it follows plain text and
    // no earlier sequence, as with xy then 2J, no record is produced at all.
    const char16_t* plain;
    // A 38;2 colour keeps only the low byte of each component, so 300 becomes 44, which is 0x2C. A
    // malformed 38 form such as 38;5 resets the style to the default, so the 31 before it is lost.
    std::vector<FontStyleChange> records;
  } cases[] = {
      {u"plain", u"plain", {Style(0)}},
      {u"\x1b[1mBold", u"Bold", {Style(0, Default, 1)}},
      {u"A\x1b[31mB", u"AB", {Style(0), Style(1, 0xFFFF0000)}},
      // Sequences with no text between them merge, their effects adding up.
      {u"\x1b[1m\x1b[3mX", u"X", {Style(0, Default, 1, 1)}},
      {u"\x1b[4mU", u"U", {Style(0, Default, 0, 0, 1)}},
      {u"\x1b[0mX", u"X", {Style(0)}},
      // A reset brings position 0 with it, so after text it appends: the bold run covers nothing.
      {u"ab\x1b[1m\x1b[0mcd", u"abcd", {Style(0), Style(2, Default, 1), Style(2)}},
      {u"\x1b[1mA\x1b[mB", u"AB", {Style(0, Default, 1), Style(1)}},
      {u"\x1b[1mA\x1b[39mB", u"AB", {Style(0, Default, 1), Style(1)}},
      {u"\x1b[38;2;255;128;0mX", u"X", {Style(0, 0xFFFF8000)}},
      {u"\x1b[38;2;300;0;0mX", u"X", {Style(0, 0xFF2C0000)}},
      {u"\x1b[31m\x1b[38;5;10mX", u"X", {Style(0)}},
      {u"\x1b[1;31mX", u"X", {Style(0, Default, 1)}},
      {u"\x1b[92mX", u"X", {Style(0, 0xFF80FF80)}},
      {u"\x1b[37m\x1b[30mX", u"X", {Style(0, 0xFF000000)}},
      // An unknown code leaves the style as it was.
      {u"\x1b[1mA\x1b[7mB", u"AB", {Style(0, Default, 1), Style(1, Default, 1)}},
      {u"\x1b[2Jabc", u"", {Style(0)}},
      {u"xy\x1b[2J", u"xy", {}},
      {u"ab\x1b[", u"ab", {}},
      {u"ab\x1b[1mcd\x1b[", u"abcd", {Style(0), Style(2, Default, 1)}},
      // The first "m" ends a sequence whatever lies between.
      {u"\x1b[2Jabcm rest", u" rest", {Style(0)}},
      {u"\x1b[1m\x1b[0001mX", u"X", {Style(0)}},
      {u"\x1b[1m\x1b[12345678901234567mX", u"X", {Style(0)}},
      // Only the low byte of a unit makes it a digit.
      {u"\x1b[\u0131mX", u"X", {Style(0, Default, 1)}},
      {u"\xd800\x1b[1m\xdc00", u"\xd800\xdc00", {Style(0), Style(1, Default, 1)}},
  };
  for (const auto& c : cases) {
    // The trace prints the source of a failing case.
    SCOPED_TRACE(testing::PrintToString(String(c.source)));
    Qv::Array<FontStyleChange> records;
    // A stale record placed first appears in no expected list, so the parser must empty the array
    // before it writes.
    records.AddItem(Style(99));
    // The default style passed here is the Default colour with bold, italic and underline all off.
    const String plain = Qv::ParseStyledText(c.source, records, Default, 0, 0, 0);
    EXPECT_EQ(plain, String(c.plain));
    std::vector<FontStyleChange> found;
    for (ULONG i = 0; i < records.GetCount(); ++i) found.push_back(records.GetAt(i));
    // Comparing the printed forms reports every field of every record when a case fails.
    EXPECT_EQ(Describe(found), Describe(c.records));
  }
}

TEST(StyledText, TheDefaultStyleComesFromTheArguments) {
  Qv::Array<FontStyleChange> records;
  // After the array come the default colour, bold, italic and underline, in the same order as
  // Style's parameters. The 0m reset at position 2 returns to these values, not to zero.
  EXPECT_EQ(Qv::ParseStyledText(u"a\x1b[31mb\x1b[0mc", records, 0xFF445566, 1, 0, 1), String(u"abc"));
  ASSERT_EQ(records.GetCount(), 3u);
  EXPECT_EQ(records.GetAt(0), Style(0, 0xFF445566, 1, 0, 1));
  EXPECT_EQ(records.GetAt(1), Style(1, 0xFFFF0000, 1, 0, 1));
  EXPECT_EQ(records.GetAt(2), Style(2, 0xFF445566, 1, 0, 1));
}

TEST(StyledText, LongParametersAndManySequencesStayInsideTheText) {
  Qv::Array<FontStyleChange> records;
  // Ten thousand digits: the parameter has not ended within the units examined, so the code is 0.
  const String digits = String(u"\x1b[1m\x1b[") + String(std::u16string(10000, u'7').c_str()) + String(u"mX");
  EXPECT_EQ(Qv::ParseStyledText(digits, records, Default, 0, 0, 0), String(u"X"));
  ASSERT_EQ(records.GetCount(), 1u);
  // As code 0 the overlong parameter is a reset, so the bold from the first sequence is gone and
  // one default record remains.
  EXPECT_EQ(records.GetAt(0), Style(0));

  std::u16string many;
  // Each repetition adds an a and then a bold sequence, so the sequence after the i-th a lands at
  // position i.
  for (int i = 0; i < 3000; ++i) many += u"a\x1b[1m";
  EXPECT_EQ(Qv::ParseStyledText(many.c_str(), records, Default, 0, 0, 0), String(std::u16string(3000, u'a').c_str()));
  // The count is 3000 bold records plus the initial one. Identical styles separated by text are
  // not merged, and the last record sits at position 3000, the end of the text.
  ASSERT_EQ(records.GetCount(), 3001u);
  EXPECT_EQ(records.GetAt(0), Style(0));
  for (ULONG i = 1; i < records.GetCount(); ++i) ASSERT_EQ(records.GetAt(i), Style(static_cast<LONG>(i), Default, 1));
}

TEST(StyledText, ApplyStyleSequenceAnswersWhetherItUnderstoodTheCode) {
  // A result of 1 means there was nothing to apply, 0 means a code it understood, and E_FAIL means
  // a code it did not understand.
  const struct {
    const char16_t* sequence;
    LONG result;
    // A reset or a malformed 38 colour replaces current with the default passed in, Style(0),
    // position included. An unknown code such as 7 leaves current untouched.
    FontStyleChange after;
  } cases[] = {
      {u"", 1, Style(7, 0xFF0000FF)},
      {u"\x1b[1m", 0, Style(7, 0xFF0000FF, 1)},
      {u"\x1b[m", 0, Style(0)},
      {u"\x1b[7m", E_FAIL, Style(7, 0xFF0000FF)},
      {u"\x1b[38;2;1;2;3m", 0, Style(7, 0xFF010203)},
      {u"\x1b[38;2;1;2m", E_FAIL, Style(0)},
      {u"\x1b[38;3;1;2;3m", E_FAIL, Style(0)},
      {u"\x1b[95m", 0, Style(7, 0xFFFF80FF)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.sequence)));
    // The starting style differs from the default in both position and colour, so each result
    // shows whether the style was kept, changed or replaced.
    FontStyleChange current = Style(7, 0xFF0000FF);
    const String sequence(c.sequence);
    // The sequence is passed as a pointer and a length rather than as a terminated string.
    EXPECT_EQ(Qv::ApplyStyleSequence(sequence.GetCString(), sequence.GetLength(), Style(0), current), c.result);
    EXPECT_EQ(Describe(current), Describe(c.after));
  }
}

}  // namespace
}  // namespace QvTests
