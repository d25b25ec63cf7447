// The designer's entry dialogs: the texts they read and write.
#include "Device/QvFramework/Controls/AddEditControlDlg.h"
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace QvEntryDialogTests {
namespace {

using String = Qv::StringT<WCHAR, char>;
using ControlDlg = Qv::LAddEditControlDlg;
using EntryDlg = Qv::LAddEditStringTableEntryDlg;
using ParamDlg = Qv::LAddEditCreateParamEntryDlg;

std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

// --- The string-table entry's value ---

TEST(StringTableEntryValueTest, TypedEscapesGiveALineFeedATabAndABackslash) {
  const struct {
    const char16_t* typed;
    const char16_t* value;
  } cases[] = {
      {u"one\\ntwo\\tthree", u"one\ntwo\tthree"},
      {u"a\\\\b", u"a\\b"},
      // A backslash before any other character, or last, stays.
      {u"C:\\Files\\x", u"C:\\Files\\x"},
      {u"end\\", u"end\\"},
      {u"\\", u"\\"},
      // One pass from the left: an escaped backslash does not start another escape.
      {u"\\\\n", u"\\n"},
      {u"\\\\\\n", u"\\\n"},
      {u"\\n\\n", u"\n\n"},
      {u"", u""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.typed).ToNarrow().GetCString());
    EXPECT_EQ(Units(EntryDlg::UnescapeValue(each.typed)), std::u16string(each.value));
  }
}

TEST(StringTableEntryValueTest, EscapingShowsEveryBackslashLineFeedAndTabAsTwoCharacters) {
  EXPECT_EQ(Units(EntryDlg::EscapeValue(u"a\\nb\ncd\te\\")), u"a\\\\nb\\ncd\\te\\\\");
  EXPECT_EQ(Units(EntryDlg::EscapeValue(u"plain \u00e9\U0001F600")), u"plain \u00e9\U0001F600");
}

TEST(StringTableEntryValueTest, AnEscapedValueReadsBackUnchanged) {
  const char16_t* values[] = {u"C:\\new\\table", u"%d\\n", u"line\nnext\ttab", u"\\\\\\", u"\n", u"\xD800 lone",
                              u"x\\"};
  for (const char16_t* value : values) {
    SCOPED_TRACE(String(value).ToNarrow().GetCString());
    EXPECT_EQ(Units(EntryDlg::UnescapeValue(EntryDlg::EscapeValue(value))), std::u16string(value));
  }
}

// --- The create parameter's value texts ---

TEST(CreateParamValueTest, OnlyTrueInAnyCaseReadsAsTrue) {
  const struct {
    const char16_t* text;
    bool value;
  } cases[] = {{u"TRUE", true},   {u"true", true},   {u"True", true},  {u"tRuE", true}, {u"", false},
               {u"False", false}, {u" true", false}, {u"true ", false}, {u"1", false},  {u"truee", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadBooleanValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, AnIntegerIsReadFromTheTextsStartAndSaturated) {
  const struct {
    const char16_t* text;
    LONG value;
  } cases[] = {{u"12abc", 12},          {u"  -7", -7},         {u"+3", 3},
               {u"-", 0},               {u"+.", 0},            {u"abc", 0},
               {u"", 0},                {u"1e400", 1},         {u"99999999999", 2147483647},
               {u"-99999999999", -2147483647 - 1}, {u"2147483647", 2147483647}, {u"nan", 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadIntegerValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, ARealIsReadFromTheTextsStartAndClampedIntoTheFieldsRange) {
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {{u"2.5x", 2.5},
               {u" -0.125", -0.125},
               {u"1e3", 1000.0},
               {u"-", 0.0},
               {u"+.", 0.0},
               {u"", 0.0},
               {u"nan", 0.0},
               {u"-nan", 0.0},
               {u"1e400", ParamDlg::ValueMaximum},
               {u"-inf", ParamDlg::ValueMinimum},
               {u"99999999999", ParamDlg::ValueMaximum}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    EXPECT_EQ(ParamDlg::ReadRealValue(each.text), each.value);
  }
}

TEST(CreateParamValueTest, IntegersAreTruncatedTowardZeroAndRealsHaveSixDecimals) {
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(12.9)), u"12");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(-12.9)), u"-12");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(NAN)), u"0");
  EXPECT_EQ(Units(ParamDlg::FormatIntegerValue(1e12)), u"2147483647");
  EXPECT_EQ(Units(ParamDlg::FormatRealValue(2.5)), u"2.500000");
  EXPECT_EQ(Units(ParamDlg::FormatRealValue(-2147483648.0)), u"-2147483648.000000");
}

// --- The control's name ---

TEST(ControlNameTest, TheNameCharactersAreTheLettersInBothCasesAndTheDigits) {
  EXPECT_EQ(Units(ControlDlg::GetNameCharacters()), u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
}

TEST(ControlNameTest, ANameIsAllowedOnlyWhenNotEmptyAndMadeOfNameCharacters) {
  const struct {
    const char16_t* name;
    bool allowed;
  } cases[] = {{u"button1", true},  {u"Z9", true},      {u"", false},     {u"my button", false},
               {u"my_button", false}, {u"my.button", false}, {u"\u00e9t\u00e9", false}, {u"a\xD800", false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.name).ToNarrow().GetCString());
    EXPECT_EQ(ControlDlg::IsAllowedName(each.name), each.allowed);
  }
}

}  // namespace
}  // namespace QvEntryDialogTests
