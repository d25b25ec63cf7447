/*
 * Tests the counted-string helpers: initialisation from terminated text, copying and appending
 * into fixed buffers, and ordering comparisons with and without case. Lengths are counted in
 * bytes. The copy and append tests check both the counted text and whether a terminator follows
 * it. Comparing above PASSIVE_LEVEL is expected to end the process.
 */
#include "Platform/Kernel/UnicodeString.h"

#include <gtest/gtest.h>

#include <string>

#include "Platform/Base/Status.h"
#include "Platform/Kernel/Irql.h"

namespace {

// Reads exactly Length bytes as text and ignores any terminator, so the checks see only the
// counted part.
std::u16string Text(const UNICODE_STRING& value) { return {value.Buffer, value.Length / sizeof(WCHAR)}; }

TEST(UnicodeString, InitPointsAtTheTextAndCountsBytes) {
  const WCHAR* source = u"Kestrel";
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, source);
  EXPECT_EQ(value.Buffer, source);
  // Seven units are 14 bytes; MaximumLength adds the 2-byte terminator.
  EXPECT_EQ(value.Length, 14);
  EXPECT_EQ(value.MaximumLength, 16);
  // A null source gives an empty string with a null buffer.
  RtlInitUnicodeString(&value, nullptr);
  EXPECT_EQ(value.Buffer, nullptr);
  EXPECT_EQ(value.Length, 0);
  EXPECT_EQ(value.MaximumLength, 0);

  ANSI_STRING ansi;
  RtlInitAnsiString(&ansi, "abc");
  EXPECT_EQ(ansi.Length, 3);
  // ANSI lengths count one byte per character, and MaximumLength adds one for the terminator.
  EXPECT_EQ(ansi.MaximumLength, 4);
}

TEST(UnicodeString, InitCutsTextsLongerThanACountedStringHolds) {
  std::u16string longText(40000, u'x');
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, longText.c_str());
  // 40000 units are 80000 bytes, more than a USHORT length holds, so Length is cut to 0xFFFC and
  // the terminator brings MaximumLength to 0xFFFE.
  EXPECT_EQ(value.Length, 0xFFFC);
  EXPECT_EQ(value.MaximumLength, 0xFFFE);
}

TEST(UnicodeString, CopyTakesWhatFitsAndTerminatesOnlyWithRoomForAWholeUnit) {
  // maximumLength is the destination size in bytes. 16 leaves room for the 5 units and a
  // terminator, 10 fits them exactly, 6 holds 3 units, and 9 holds 4 whole units plus one byte too
  // small for a terminator.
  struct Case {
    const char* rule;
    USHORT maximumLength;
    std::u16string expected;
    bool terminated;
  } cases[] = {
      {"room to spare", 16, u"abcde", true},
      {"exact fit", 10, u"abcde", false},
      {"cut", 6, u"abc", false},
      {"odd size keeps the terminator inside", 9, u"abcd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // Filled with '#' so that a written terminator shows as a zero right after the copied text.
    WCHAR storage[9] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#'};
    UNICODE_STRING destination{0, c.maximumLength, storage};
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"abcde");
    RtlCopyUnicodeString(&destination, &source);
    EXPECT_EQ(Text(destination), c.expected);
    EXPECT_EQ(storage[c.expected.size()] == 0, c.terminated);
  }
  WCHAR storage[4] = u"abc";
  UNICODE_STRING destination{6, 8, storage};
  // A null source empties the destination.
  RtlCopyUnicodeString(&destination, nullptr);
  EXPECT_EQ(destination.Length, 0);
}

TEST(UnicodeString, AppendRefusesWhatDoesNotFitAndChangesNothing) {
  WCHAR storage[8] = {};
  // 8 units, so 16 bytes of room.
  UNICODE_STRING destination{0, sizeof storage, storage};
  EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"\\Reg"), STATUS_SUCCESS);
  UNICODE_STRING tail;
  RtlInitUnicodeString(&tail, u"ist");
  EXPECT_EQ(RtlAppendUnicodeStringToString(&destination, &tail), STATUS_SUCCESS);
  EXPECT_EQ(Text(destination), u"\\Regist");
  // 7 units use 14 of the 16 bytes, and the slot at index 7 is zero.
  EXPECT_EQ(storage[7], 0);
  // Two more units need 4 bytes with only 2 free, so the append fails and leaves the text as it
  // was.
  EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"ry"), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(Text(destination), u"\\Regist");
  // One unit fills the last 2 bytes exactly, leaving no room for a terminator.
  EXPECT_EQ(RtlAppendUnicodeToString(&destination, u"r"), STATUS_SUCCESS);
  EXPECT_EQ(Text(destination), u"\\Registr");
  // Appending null text succeeds and changes nothing.
  EXPECT_EQ(RtlAppendUnicodeToString(&destination, nullptr), STATUS_SUCCESS);
}

TEST(UnicodeString, CompareOrdersByUnitThenLengthWithOptionalCase) {
  // u00e9 and u00c9 differ by unit but match when case is ignored, so case folding reaches beyond
  // ASCII.
  struct Case {
    const WCHAR* left;
    const WCHAR* right;
    int sensitive;
    int insensitive;
  } cases[] = {
      {u"abc", u"abc", 0, 0},  {u"abc", u"ABC", 1, 0},  {u"ab", u"abc", -1, -1},
      {u"b", u"abc", 1, 1},    {u"_", u"a", -1, 1},  // upper-case forms: 'A' sorts before '_'
      {u"\u00e9", u"\u00c9", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.left)));
    UNICODE_STRING left;
    UNICODE_STRING right;
    RtlInitUnicodeString(&left, c.left);
    RtlInitUnicodeString(&right, c.right);
    LONG sensitive = RtlCompareUnicodeString(&left, &right, FALSE);
    LONG insensitive = RtlCompareUnicodeString(&left, &right, TRUE);
    // Only the sign of the comparison is checked, not its size.
    EXPECT_EQ((sensitive > 0) - (sensitive < 0), c.sensitive);
    EXPECT_EQ((insensitive > 0) - (insensitive < 0), c.insensitive);
    // Equality must agree with a zero comparison in each case mode.
    EXPECT_EQ(RtlEqualUnicodeString(&left, &right, FALSE), c.sensitive == 0);
    EXPECT_EQ(RtlEqualUnicodeString(&left, &right, TRUE), c.insensitive == 0);
  }
}

TEST(UnicodeStringDeathTest, CompareAbovePassiveLevelFails) {
  UNICODE_STRING value;
  RtlInitUnicodeString(&value, u"x");
  // A case-insensitive compare at DISPATCH_LEVEL (2) must fail.
  EXPECT_DEATH(
      {
        Platform::Kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
        RtlCompareUnicodeString(&value, &value, TRUE);
      },
      "RtlCompareUnicodeString called at IRQL 2");
}

}  // namespace
