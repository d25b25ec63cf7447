/*
 * Checks how VariantEx prints, parses, orders and buffers its values. Printing goes through
 * GetText, through FormatText with an indent level, and through the wide ToString; expected text
 * is given for each tag, for data blocks, for nested arrays and at the nesting limit. Text values
 * are parsed by the numeric and bool getters, and overflow saturates before the low bits are kept.
 * The rest covers GetBuffer, SetBuffer, SerializeToBuffer, the ordering that sorted containers
 * rely on, and the shared empty value.
 */
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/BufferT.h"
#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using Qv::VariantBase;
using Qv::VariantEx;

// Narrows the text of a value to std::string so tests compare against plain literals.
std::string TextOf(const VariantEx& value) { return value.GetText().GetCString(); }

VariantEx Made(const std::function<void(VariantEx&)>& set) {
  VariantEx value;
  set(value);
  return value;
}

// Builds an array of int32 elements, or an empty array when items is empty.
VariantEx Int32Array(std::initializer_list<LONG> items) {
  std::vector<VariantEx> elements;
  for (LONG item : items) elements.push_back(Made([item](VariantEx& v) { v.Set(item); }));
  VariantEx array;
  array.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  return array;
}

TEST(VariantExText, EveryTagPrintsItsFixedForm) {
  // Signed values print in decimal and then in hex after sign extension, so int8 -1 shows
  // 0xFFFFFFFF while 127 shows 0x7F. int32 pads to eight hex digits and int64 to sixteen. uint64
  // prints only hex, so 255 becomes FF. Float and double print six decimals.
  const struct {
    VariantEx value;
    const char* text;
  } cases[] = {
      {VariantEx(), "<empty>"},
      {Made([](VariantEx& v) { v.Set(true); }), "true"},
      {Made([](VariantEx& v) { v.Set(false); }), "false"},
      {Made([](VariantEx& v) { v.Set(static_cast<signed char>(-1)); }), "-1 (0xFFFFFFFF)"},
      {Made([](VariantEx& v) { v.Set(static_cast<signed char>(127)); }), "127 (0x7F)"},
      {Made([](VariantEx& v) { v.Set(static_cast<UCHAR>(255)); }), "255 (0xFF)"},
      {Made([](VariantEx& v) { v.Set(static_cast<SHORT>(-2)); }), "-2 (0xFFFFFFFE)"},
      {Made([](VariantEx& v) { v.Set(static_cast<USHORT>(65535)); }), "65535 (0xFFFF)"},
      {Made([](VariantEx& v) { v.Set(LONG{10}); }), "10 (0x0000000A)"},
      {Made([](VariantEx& v) { v.Set(ULONG{4294967295u}); }), "4294967295 (0xFFFFFFFF)"},
      {Made([](VariantEx& v) { v.Set(LONGLONG{-1}); }), "-1 (0xFFFFFFFFFFFFFFFF)"},
      {Made([](VariantEx& v) { v.Set(ULONGLONG{255}); }), "FF"},
      {Made([](VariantEx& v) { v.Set(1.5f); }), "1.500000"},
      {Made([](VariantEx& v) { v.Set(-0.25); }), "-0.250000"},
      {Made([](VariantEx& v) { v.Set("abc"); }), "abc"},
      {Int32Array({}), "<empty array>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextOf(c.value), c.text);
    EXPECT_EQ(std::string(c.value.FormatText(3).GetCString()), c.text) << "a value that is no array ignores the level";
    // ToString gives the same text in wide characters.
    EXPECT_TRUE((c.value.ToString() == Qv::StringT<WCHAR, char>(c.text)));
  }
}

TEST(VariantExText, BlocksPrintTheAddressTheirValueFieldHolds) {
  VariantEx data;
  const uint8_t bytes[] = {1, 2};
  data.SetData(bytes, 2);
  ULONG size = 0;
  char expected[32];
  // A data block prints as the uppercase hex address from GetData, with no 0x prefix and no
  // padding.
  std::snprintf(expected, sizeof expected, "%llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data.GetData(size))));
  EXPECT_EQ(TextOf(data), expected);
}

TEST(VariantExText, TextOfAStringSharesItsBuffer) {
  VariantEx value;
  value.Set("shared");
  // GetText of a text value refers to the variant's own buffer, not a copy.
  EXPECT_EQ(value.GetText().GetBuffer(), value.GetBuffer());
  ULONG size = 0;
  value.GetData(size);
  // "shared" is six bytes plus the terminator.
  EXPECT_EQ(size, 7u);
}

TEST(VariantExText, ArraysAreLaidOutOneElementPerIndentedLine) {
  VariantEx yes;
  yes.Set(true);
  VariantEx inner;
  inner.SetArray(&yes, 1);
  VariantEx one;
  one.Set(LONG{1});
  const VariantEx outerElements[] = {one, inner};
  VariantEx outer;
  outer.SetArray(outerElements, 2);
  // Elements print as "[index] text", two spaces deeper per level. A nested array's header stays
  // on its element's line, and its own elements go one level deeper.
  EXPECT_EQ(TextOf(outer), "array(2):\n  [0] 1 (0x00000001)\n  [1] array(1):\n    [0] true");
  // FormatText(1) adds two more spaces to every element line, while the first line stays
  // unindented.
  EXPECT_EQ(std::string(outer.FormatText(1).GetCString()),
            "array(2):\n    [0] 1 (0x00000001)\n    [1] array(1):\n      [0] true");

  const VariantEx withEmpty[] = {Int32Array({}), one};
  VariantEx holder;
  holder.SetArray(withEmpty, 2);
  // An empty array nested as an element prints as <empty array>.
  EXPECT_EQ(TextOf(holder), "array(2):\n  [0] <empty array>\n  [1] 1 (0x00000001)");
}

// Records from the device library may nest without end: the text stops at the nesting limit.
TEST(VariantExText, NestingBeyondTheLimitPrintsAnEllipsis) {
  VariantEx deep;
  // Nested puts the int32 record 1000 levels deep, far beyond MaxNestingDepth.
  deep.Set(QvTests::Read(QvTests::Nested(1000, QvTests::Record(1, VariantBase::TypeInt32, {7, 0, 0, 0}))));
  ASSERT_TRUE(deep.IsArray());
  const std::string text = TextOf(deep);
  EXPECT_NE(text.find("[0] ..."), std::string::npos);
  EXPECT_EQ(text.find("7 (0x"), std::string::npos);
  // There is one newline per printed level up to the limit; the innermost value never prints, only
  // "[0] ..." at the cut.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(VariantBase::MaxNestingDepth));
}

TEST(VariantExText, StringValuesParseAsTheRunTimeConversionsDo) {
  const auto text = [](const char* t) { return Made([t](VariantEx& v) { v.Set(t); }); };
  // Of the cases shown, only "TRUE" and "True" read as true; "1" and a trailing space give false.
  EXPECT_TRUE(text("TRUE").GetBool());
  EXPECT_TRUE(text("True").GetBool());
  EXPECT_FALSE(text("1").GetBool());
  EXPECT_FALSE(text("True ").GetBool());
  // Integers read the leading digits after optional spaces and a sign, and give 0 when no digits
  // lead.
  EXPECT_EQ(text("12abc").GetInt32(), 12);
  EXPECT_EQ(text("abc").GetInt32(), 0);
  EXPECT_EQ(text("  -42").GetInt32(), -42);
  EXPECT_EQ(text("+7").GetInt16(), 7);
  // Narrow types keep the low bits of the parsed number: 300 - 256 = 44, and 70000 keeps 70000 &
  // 0xFFFF = 4464.
  EXPECT_EQ(text("300").GetInt8(), 44);
  EXPECT_EQ(text("300").GetUInt8(), 44);
  EXPECT_EQ(text("70000").GetUInt16(), 70000 & 0xFFFF);
  EXPECT_EQ(text("4294967295").GetUInt32(), 4294967295u);
  // -1 read as unsigned 64-bit wraps to UINT64_MAX.
  EXPECT_EQ(text("-1").GetUInt64(), UINT64_MAX);
  EXPECT_EQ(text("9000000000").GetInt64(), 9000000000LL);
  EXPECT_FLOAT_EQ(text("1.5e2x").GetFloat(), 150.0f);
  EXPECT_DOUBLE_EQ(text(" -0.25").GetDouble(), -0.25);
  // An empty text reads as 0.
  EXPECT_EQ(text("").GetDouble(), 0.0);
}

// atoi and _atoi64 are undefined past their range; the getters saturate there and then keep
// their low bits.
TEST(VariantExText, OverflowingNumbersSaturateBeforeTheLowBitsAreKept) {
  // For "2147483648" the int32 getter gives INT32_MAX while int64 holds the number exactly. The
  // int8 getter takes the low byte of a saturated value: 0xFF for the top end, giving -1, and 0x00
  // for the bottom end, giving 0.
  const struct {
    const char* text;
    LONG int32;
    LONGLONG int64;
    signed char int8;
  } cases[] = {
      {"2147483648", INT32_MAX, 2147483648LL, -1},
      {"-2147483649", INT32_MIN, -2147483649LL, 0},
      {"99999999999999999999999", INT32_MAX, INT64_MAX, -1},
      {"-99999999999999999999999", INT32_MIN, INT64_MIN, 0},
      {"9223372036854775807", INT32_MAX, INT64_MAX, -1},
      {"-9223372036854775808", INT32_MIN, INT64_MIN, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    VariantEx value;
    value.Set(c.text);
    EXPECT_EQ(value.GetInt32(), c.int32);
    EXPECT_EQ(value.GetInt64(), c.int64);
    EXPECT_EQ(value.GetInt8(), c.int8);
  }
  VariantEx huge;
  huge.Set("1e999");
  // 1e999 exceeds the double range and reads as +infinity; -1e300 fits a double but not a float,
  // so the float getter gives -infinity.
  EXPECT_EQ(huge.GetDouble(), std::numeric_limits<double>::infinity());
  huge.Set("-1e300");
  EXPECT_EQ(huge.GetFloat(), -std::numeric_limits<float>::infinity());
}

// A text read from a record without a terminator ends at the end of its block.
TEST(VariantExText, ParsingStopsAtTheEndOfAnUnterminatedText) {
  VariantEx value;
  // 14 bytes is the 12-byte header plus "12", with no terminator in the record.
  ASSERT_EQ(value.Deserialize(QvTests::Record(1, VariantBase::TypeString, {'1', '2'}).data(), 14), S_OK);
  EXPECT_EQ(value.GetInt32(), 12);
  EXPECT_EQ(TextOf(value), "12");
}

TEST(VariantExText, GetBufferIsOnlyForDataAndText) {
  VariantEx number;
  number.Set(LONG{1});
  try {
    // GetBuffer of an int32 must throw; reaching the FAIL line means it returned.
    number.GetBuffer();
    FAIL() << "GetBuffer of an int32 returned";
  } catch (const std::exception& error) {
    const std::string what = error.what();
    // The message starts with the method name and carries the source file and line.
    EXPECT_EQ(what.rfind("Runtime Error : Qv::VariantEx::GetBuffer : ", 0), 0u) << what;
    EXPECT_NE(what.find("QvFramework\\Utilities\\Storage\\VariantEx.cpp : Line "), std::string::npos) << what;
  }
  VariantEx text;
  text.Set("abc");
  // The text "abc" has a buffer of four bytes, including its terminator.
  EXPECT_EQ(text.GetBuffer()->GetSize(), 4u);
}

TEST(VariantExText, SetBufferHoldsACopyOfTheBytes) {
  auto buffer = Qv::LBufferT<1, 128, 8, char*>::Create(3, 0, true);
  VariantEx value;
  EXPECT_EQ(value.SetBuffer(buffer), VariantBase::TypeData);
  // A different pointer shows that SetBuffer stored a copy, not the buffer it was given.
  EXPECT_NE(value.GetBuffer(), buffer);
  EXPECT_EQ(QvTests::DataOf(value), (QvTests::Bytes{0, 0, 0}));
  // A null buffer empties the value.
  EXPECT_EQ(value.SetBuffer(nullptr), VariantBase::TypeEmpty);
}

TEST(VariantExText, SerializeToBufferMakesOrGrowsItsTarget) {
  VariantEx value;
  value.Set(LONG{5});
  const QvTests::Bytes record = QvTests::RecordOf(value);
  Qv::RCPtr<Qv::LIBuffer> target;
  // With no target, SerializeToBuffer makes one sized to the record plus the offset, writes the
  // record after the first 4 bytes, and returns the record length.
  EXPECT_EQ(value.SerializeToBuffer(target, 4), static_cast<LONG>(record.size()));
  ASSERT_TRUE(target);
  ASSERT_EQ(target->GetSize(), record.size() + 4);
  EXPECT_EQ(std::memcmp(static_cast<char*>(target->GetData()) + 4, record.data(), record.size()), 0);
  // A target already larger than offset plus record keeps its size of 40.
  target->SetSize(40);
  EXPECT_EQ(value.SerializeToBuffer(target, 0), static_cast<LONG>(record.size()));
  EXPECT_EQ(target->GetSize(), 40u) << "a larger buffer keeps its size";
}

TEST(VariantExOrder, FollowsTagsThenValues) {
  const auto make = [](const std::function<void(VariantEx&)>& set) { return Made(set); };
  const VariantEx empty;
  const VariantEx int8Two = make([](VariantEx& v) { v.Set(static_cast<signed char>(2)); });
  const VariantEx doubleMore = make([](VariantEx& v) { v.Set(3.5); });
  const VariantEx a = make([](VariantEx& v) { v.Set("a"); });
  const VariantEx b = make([](VariantEx& v) { v.Set("b"); });
  const VariantEx ab = make([](VariantEx& v) { v.Set("ab"); });
  const VariantEx high = make([](VariantEx& v) { v.Set("\xc3"); });
  // Values of different tags order by tag, empty before int8 before double, whatever the numbers.
  EXPECT_TRUE(empty.IsLess(int8Two));
  EXPECT_FALSE(int8Two.IsLess(empty));
  EXPECT_TRUE(int8Two.IsLess(doubleMore));
  // Text compares byte by byte, with a shorter prefix first.
  EXPECT_EQ(a.Compare(b), -1);
  EXPECT_EQ(a.Compare(ab), -1);
  EXPECT_EQ(high.Compare(b), 1) << "bytes compare unsigned";
  EXPECT_EQ(a.Compare(make([](VariantEx& v) { v.Set("a"); })), 0);
  EXPECT_EQ(a.Compare(a), 0);
}

// Arrays were "less" than each other both ways and than themselves; they are ordered element by
// element instead, so sorted containers keep them.
TEST(VariantExOrder, ArraysFormAStrictOrder) {
  const VariantEx arrays[] = {Int32Array({}), Int32Array({1, 2}), Int32Array({1, 3}), Int32Array({1, 2, 0}),
                              Int32Array({5})};
  for (const VariantEx& x : arrays) {
    // Each array must not be less than itself, and Compare must flip sign when the operands swap.
    EXPECT_FALSE(x.IsLess(x));
    EXPECT_EQ(x.Compare(x), 0);
    for (const VariantEx& y : arrays) EXPECT_EQ(x.Compare(y), -y.Compare(x));
  }
  // {1, 2} precedes {1, 3} at the first element that differs.
  EXPECT_EQ(arrays[1].Compare(arrays[2]), -1);
  const auto less = [](const VariantEx& x, const VariantEx& y) { return x.IsLess(y); };
  std::set<VariantEx, decltype(less)> sorted(less);
  // Inserting every array twice keeps exactly five entries: duplicates collapse, and no distinct
  // array is lost as equivalent.
  for (const VariantEx& x : arrays) sorted.insert(x);
  for (const VariantEx& x : arrays) sorted.insert(x);
  EXPECT_EQ(sorted.size(), std::size(arrays));
}

TEST(VariantExOrder, IsEqualIsTheBaseEquality) {
  EXPECT_TRUE(Int32Array({1, 2}).IsEqual(Int32Array({1, 2})));
  EXPECT_FALSE(Int32Array({1, 2}).IsEqual(Int32Array({1})));
}

TEST(VariantExEmpty, TheSharedEmptyValueIsEmptyAndOne) {
  EXPECT_TRUE(VariantEx::GetEmpty().IsEmpty());
  // GetEmpty returns one shared object.
  EXPECT_EQ(&VariantEx::GetEmpty(), &VariantEx::GetEmpty());
}

}  // namespace
