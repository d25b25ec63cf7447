/*
 * Tests equality and ordering of variants across tags. IsEqual needs the same tag and the same
 * value. Compare orders numbers by value across integer and floating tags, texts by length and
 * then bytes, data and scalars as blocks by size, and arrays element by element. Generated values
 * check that Compare is antisymmetric, integers at precision edges check a strict weak order for
 * VariantBase, VariantEx and VariantFast, and nested arrays check the depth limit.
 */
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"
#include "Device/QvFramework/Utilities/Storage/VariantFast.h"

#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace {

using Qv::IVariant;
using Qv::VariantBase;
using Qv::VariantEx;
using Qv::VariantFast;
using QvTests::Bytes;
using QvTests::ExternalVariant;
using Make = std::function<void(VariantBase&)>;

// A quiet NaN: the tables expect it to be unequal to itself yet beside 1.0 under Compare.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A Make delays building until the test has a VariantBase to fill. Each lambda captures its
// argument by value, so the case tables can hold the builders.
Make Text(const char* text) {
  return [text](VariantBase& v) { v.Set(text); };
}

template <class T>
Make Scalar(T value) {
  return [value](VariantBase& v) { v.Set(value); };
}

// Each element is built into its own VariantBase, and then the whole run goes to SetArray. An
// empty list gives an array without elements.
Make ArrayOf(std::vector<Make> elements) {
  return [elements](VariantBase& v) {
    std::vector<VariantBase> values(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) elements[i](values[i]);
    v.SetArray(values.data(), static_cast<ULONG>(values.size()));
  };
}

// Both external-data cases point at these two bytes, so they share one address.
const uint8_t Bytes12[] = {1, 2};

// Each case is checked both ways, so IsEqual must be symmetric. Int32 1 and uint32 1 differ by tag
// alone. Data of three bytes, terminator included, differs from text with the same bytes. External
// data is equal only when the address and the size both match.
TEST(VariantOrder, EqualityNeedsTheSameTagAndValue) {
  const struct {
    const char* name;
    Make a;
    Make b;
    bool equal;
  } cases[] = {
      {"empty", [](VariantBase& v) { v.Clear(); }, [](VariantBase& v) { v.Clear(); }, true},
      {"int32 and uint32 of 1", Scalar(LONG{1}), Scalar(ULONG{1}), false},
      {"same int16", Scalar(SHORT{-2}), Scalar(SHORT{-2}), true},
      {"zero and minus zero", Scalar(0.0), Scalar(-0.0), true},
      {"NaN and NaN", Scalar(NaN), Scalar(NaN), false},
      {"float 1 and double 1", Scalar(1.0f), Scalar(1.0), false},
      {"same text", Text("abc"), Text("abc"), true},
      {"other text", Text("abc"), Text("abd"), false},
      {"data and text of the same bytes",
       [](VariantBase& v) { v.SetData("ab", 3); },
       Text("ab"),
       false},
      {"same array", ArrayOf({Scalar(LONG{1}), Text("x")}), ArrayOf({Scalar(LONG{1}), Text("x")}), true},
      {"array and its prefix", ArrayOf({Scalar(LONG{1}), Text("x")}), ArrayOf({Scalar(LONG{1})}), false},
      {"external data at one address",
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, Bytes12, 2)); },
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, Bytes12, 2)); },
       true},
      {"external data of another size",
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, Bytes12, 2)); },
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, Bytes12, 1)); },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantBase a;
    VariantBase b;
    c.a(a);
    c.b(b);
    EXPECT_EQ(a.IsEqual(b), c.equal);
    EXPECT_EQ(b.IsEqual(a), c.equal);
  }
}

// Compare answers -1, 0 or 1. The swapped pair must answer the negation, and IsLess must be true
// exactly when the answer is negative. Text is ordered by length first, so "b" comes before "aa".
// Text bytes compare signed, so "\xff" comes first, while data bytes compare unsigned.
TEST(VariantOrder, OrdersWithinAndAcrossTags) {
  const struct {
    const char* name;
    Make a;
    Make b;
    LONG compare;
  } cases[] = {
      {"empty before false", [](VariantBase& v) { v.Clear(); }, Scalar(false), -1},
      {"empty before an array without elements", [](VariantBase& v) { v.Clear(); }, ArrayOf({}), -1},
      {"empty beside empty", [](VariantBase& v) { v.Clear(); }, [](VariantBase& v) { v.Clear(); }, 0},
      {"int32 5 before double 5.5", Scalar(LONG{5}), Scalar(5.5), -1},
      {"int64 2 beside double 2.4", Scalar(LONGLONG{2}), Scalar(2.4), 0},
      {"largest uint64 before 1e20", Scalar(ULONGLONG{0xFFFFFFFFFFFFFFFF}), Scalar(1e20), -1},
      {"int64 -1 before uint8 0", Scalar(LONGLONG{-1}), Scalar(UCHAR{0}), -1},
      {"double -1e20 before the smallest int64", Scalar(-1e20), Scalar(LONGLONG{INT64_MIN}), -1},
      {"int64 1 before uint64 2", Scalar(LONGLONG{1}), Scalar(ULONGLONG{2}), -1},
      {"largest int64 before uint64 2^63", Scalar(LONGLONG{INT64_MAX}), Scalar(ULONGLONG{0x8000000000000000}), -1},
      {"int64 2^53 before uint64 2^53 + 1", Scalar(LONGLONG{1} << 53), Scalar((ULONGLONG{1} << 53) + 1), -1},
      {"uint64 2^53 beside int64 2^53", Scalar(ULONGLONG{1} << 53), Scalar(LONGLONG{1} << 53), 0},
      {"int8 -1 before uint8 1", Scalar(static_cast<signed char>(-1)), Scalar(UCHAR{1}), -1},
      {"int8 -2 before int8 -1", Scalar(static_cast<signed char>(-2)), Scalar(static_cast<signed char>(-1)), -1},
      {"uint32 1 before uint32 largest", Scalar(ULONG{1}), Scalar(ULONG{0xFFFFFFFF}), -1},
      {"int32 -1 before int32 1", Scalar(LONG{-1}), Scalar(LONG{1}), -1},
      {"NaN beside 1.0", Scalar(NaN), Scalar(1.0), 0},
      {"strings by length: b before aa", Text("b"), Text("aa"), -1},
      {"equal length: abc before abd", Text("abc"), Text("abd"), -1},
      {"equal length, signed bytes: \\xff before a", Text("\xff"), Text("a"), -1},
      {"same text", Text("abc"), Text("abc"), 0},
      {"data bytes compare unsigned",
       [](VariantBase& v) { v.SetData("a", 1); },
       [](VariantBase& v) { v.SetData("\xff", 1); },
       -1},
      {"data by size first",
       [](VariantBase& v) { v.SetData("zz", 2); },
       [](VariantBase& v) { v.SetData("aaa", 3); },
       -1},
      // A scalar offers its 8 value bytes to a block: the shorter block comes first.
      {"text of 3 before int32", Text("ab"), Scalar(LONG{0}), -1},
      {"int32 before data of 9 bytes", Scalar(LONG{-1}), [](VariantBase& v) { v.SetData(nullptr, 9); }, -1},
      {"arrays element by element", ArrayOf({Scalar(LONG{1}), Scalar(LONG{2})}),
       ArrayOf({Scalar(LONG{1}), Scalar(LONG{3})}), -1},
      {"array prefix first", ArrayOf({Scalar(LONG{1})}), ArrayOf({Scalar(LONG{1}), Scalar(LONG{0})}), -1},
      {"array without elements before [5]", ArrayOf({}), ArrayOf({Scalar(LONG{5})}), -1},
      {"nested arrays", ArrayOf({ArrayOf({Text("b")})}), ArrayOf({ArrayOf({Text("aa")})}), -1},
  };
  // uint64 2^53 sits beside int64 2^53, but uint64 2^53 + 1 comes after it. A double cannot hold
  // 2^53 + 1 and would round it to 2^53, so mixed integers must be compared exactly, not through a
  // double.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantBase a;
    VariantBase b;
    c.a(a);
    c.b(b);
    EXPECT_EQ(a.Compare(b), c.compare);
    EXPECT_EQ(b.Compare(a), -c.compare);
    EXPECT_EQ(a.IsLess(b), c.compare < 0);
  }
}

// Compare is antisymmetric over values of every tag, nested arrays and the edges of each range
// included, and places each value beside itself.
TEST(VariantOrder, CompareIsAntisymmetricOverGeneratedValues) {
  // The fixed seed gives the same 400 values on every run, so a failing pair can be reproduced.
  QvTests::VariantGenerator generator(20240611);
  std::vector<VariantBase> values(400);
  for (VariantBase& value : values) generator.MakeAny(value, 2, true);
  int ordered = 0;
  for (const VariantBase& x : values) {
    EXPECT_EQ(x.Compare(x), 0) << "tag " << x.GetType();
    for (const VariantBase& y : values) {
      const LONG forward = x.Compare(y);
      // ASSERT stops at the first broken pair instead of reporting many of the 160000 pairs.
      ASSERT_EQ(forward, -y.Compare(x)) << "tags " << x.GetType() << " and " << y.GetType();
      if (forward != 0) ++ordered;
    }
  }
  EXPECT_GT(ordered, 100000) << "most pairs are ordered, so the property is not met by answering 0";
}

// Integers of every tag, bool included, where a double loses them: around 2^53, 2^63 and 2^64.
std::vector<VariantBase> IntegersOfMixedTags() {
  // Each tag with its width in bytes. Values are made from raw records of a tag and its
  // little-endian bytes and then read back, so each tag is filled directly from its bytes.
  static constexpr struct {
    LONG tag;
    ULONG width;
  } tags[] = {{IVariant::TypeBool, 1},   {IVariant::TypeInt8, 1},   {IVariant::TypeUInt8, 1},
              {IVariant::TypeInt16, 2},  {IVariant::TypeUInt16, 2}, {IVariant::TypeInt32, 4},
              {IVariant::TypeUInt32, 4}, {IVariant::TypeInt64, 8},  {IVariant::TypeUInt64, 8}};
  // Edges around 2^31, 2^53 (0x20000000000000), 2^63 and 2^64. In a narrow tag only the low bytes
  // remain, so 0x80000000 in two bytes becomes 0 and narrow tags repeat small values.
  static constexpr ULONGLONG edges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0x1FFFFFFFFFFFFF, 0x20000000000000,
                                        0x20000000000001, 0x7FFFFFFFFFFFFFFF, 0x8000000000000000,
                                        0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF};
  std::vector<VariantBase> values;
  for (const auto& [tag, width] : tags) {
    for (const ULONGLONG bits : edges) {
      // The low bytes of the edge in the tag's width (a bool keeps 0 or 1).
      Bytes bytes(width);
      // Byte b holds bits 8b to 8b+7. For example, 0x1FFFFFFFFFFFFF in four bytes is FF FF FF FF,
      // which is -1 as an int32 and 0xFFFFFFFF as a uint32.
      for (ULONG b = 0; b < width; ++b) bytes[b] = static_cast<uint8_t>(bits >> (8 * b));
      if (tag == IVariant::TypeBool) bytes[0] = bits != 0 ? 1 : 0;
      values.push_back(QvTests::Read(QvTests::Record(1, static_cast<ULONG>(tag), bytes)));
    }
  }
  QvTests::VariantGenerator generator(53);
  // Adds 20 values of tags drawn from the table, using a fixed seed so the list is the same on
  // every run.
  for (int i = 0; i < 20; ++i) generator.Make(tags[generator.Pick(std::size(tags))].tag, values.emplace_back());
  return values;
}

// less[i][j]: value i before value j. Checks that "before" and "beside" are both transitive.
void ExpectStrictWeakOrder(const std::vector<std::vector<bool>>& less) {
  const size_t n = less.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = 0; j < n; ++j) {
      // Being beside must also be transitive: if i is beside j and j is beside k, then i is beside
      // k. Without this, a sorted container could not treat values that sit beside each other as
      // one key.
      const bool besideIJ = !less[i][j] && !less[j][i];
      for (size_t k = 0; k < n; ++k) {
        // With 9 tags times 11 edges plus 20 drawn values, n is 119, so this loop makes about 1.7
        // million checks for each class.
        if (less[i][j] && less[j][k]) {
          ASSERT_TRUE(less[i][k]) << i << " < " << j << " < " << k;
        }
        if (besideIJ && !less[j][k] && !less[k][j]) {
          ASSERT_FALSE(less[i][k] || less[k][i]) << i << " beside " << j << " beside " << k;
        }
      }
    }
  }
}

// The parameter cache and the engine's watched list keep ids in this order: it must be a strict
// weak order, or two different ids would be taken for one key.
TEST(VariantOrder, IntegersOfMixedTagsAreOrderedExactlyAndTransitivelyByEveryClass) {
  const std::vector<VariantBase> values = IntegersOfMixedTags();
  const size_t n = values.size();
  // VariantEx is built from each VariantBase, and VariantFast takes each through Set, so all three
  // classes order the same values.
  std::vector<VariantEx> ex(values.begin(), values.end());
  std::vector<VariantFast> fast(n);
  for (size_t i = 0; i < n; ++i) fast[i].Set(values[i]);
  const struct {
    const char* name;
    std::function<bool(size_t, size_t)> isLess;
  } kinds[] = {{"VariantBase", [&](size_t i, size_t j) { return values[i].IsLess(values[j]); }},
               {"VariantEx", [&](size_t i, size_t j) { return ex[i].IsLess(ex[j]); }},
               {"VariantFast", [&](size_t i, size_t j) { return fast[i].IsLess(fast[j]); }}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::vector<bool>> less(n, std::vector<bool>(n));
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) less[i][j] = kind.isLess(i, j);
    }
    ExpectStrictWeakOrder(less);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = 0; j < n; ++j) {
        // Beside each other exactly when they are the same number.
        const bool sameNumber = values[i].IsNegative() == values[j].IsNegative() &&
                                (values[i].IsNegative() ? values[i].GetInt64() == values[j].GetInt64()
                                                        : values[i].GetUInt64() == values[j].GetUInt64());
        ASSERT_EQ(!less[i][j] && !less[j][i], sameNumber) << values[i].GetType() << " and " << values[j].GetType();
      }
    }
  }
}

// QvTests::Nested wraps the int32 record in the given number of array levels. Up to
// MaxNestingDepth, the inner 1 and 2 order the arrays. Past that depth, Compare answers 0 both
// ways, yet IsEqual still reports the arrays as unequal.
TEST(VariantOrder, NestingDeeperThanTheLimitIsNotOrdered) {
  const Bytes one = QvTests::Record(1, IVariant::TypeInt32, {1, 0, 0, 0});
  const Bytes two = QvTests::Record(1, IVariant::TypeInt32, {2, 0, 0, 0});
  const struct {
    ULONG depth;
    LONG compare;
  } cases[] = {
      {1, -1},
      {VariantBase::MaxNestingDepth, -1},
      {VariantBase::MaxNestingDepth + 1, 0},
      {1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    const VariantBase a = QvTests::Read(QvTests::Nested(c.depth, one));
    const VariantBase b = QvTests::Read(QvTests::Nested(c.depth, two));
    ASSERT_TRUE(a.IsArray());
    EXPECT_FALSE(a.IsEqual(b));
    EXPECT_EQ(a.Compare(b), c.compare);
    EXPECT_EQ(b.Compare(a), -c.compare);
  }
}

}  // namespace
