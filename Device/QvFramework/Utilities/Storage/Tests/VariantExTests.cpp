/*
 * Checks the VariantEx setters, copies and conversions. Each setter returns the new tag. Copies of
 * a VariantEx share one data block yet stay independent when either is changed. Values crossing to
 * or from VariantBase are copied into a block of their own.
 */
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using Qv::VariantBase;
using Qv::VariantEx;
using QvTests::Bytes;
using QvTests::DataOf;

// Builds the narrow string type that the text setter of VariantEx takes.
Qv::StringT<char, WCHAR> Text(const char* text) { return Qv::StringT<char, WCHAR>(text); }

TEST(VariantEx, SettersReplaceTheValueAndAnswerTheTag) {
  VariantEx value;
  EXPECT_EQ(value.GetType(), VariantEx::TypeEmpty);
  EXPECT_EQ(value.GetString(), nullptr);
  EXPECT_EQ(value.Set(Text("h\xc3\xa9")), VariantEx::TypeString);
  EXPECT_STREQ(value.GetString(), "h\xc3\xa9");
  // "h" plus the two UTF-8 bytes of é make three bytes, and the stored text adds a terminator: 4.
  EXPECT_EQ(DataOf(value).size(), 4u) << "length plus terminator";
  EXPECT_EQ(value.Set(Text("")), VariantEx::TypeString);
  EXPECT_EQ(DataOf(value), Bytes{0});
  EXPECT_EQ(value.Set(ULONG{0x01020304}), VariantEx::TypeUInt32);
  EXPECT_EQ(DataOf(value), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(value.GetString(), nullptr);
  const uint8_t bytes[] = {5, 6};
  EXPECT_EQ(value.SetData(bytes, 2), VariantEx::TypeData);
  EXPECT_EQ(DataOf(value), (Bytes{5, 6}));
  // A null source with a length gives a zeroed block of that length rather than an empty one.
  EXPECT_EQ(value.SetData(nullptr, 3), VariantEx::TypeData);
  EXPECT_EQ(DataOf(value), (Bytes{0, 0, 0}));
  value.Clear();
  EXPECT_EQ(value.GetType(), VariantEx::TypeEmpty);
  EXPECT_EQ(DataOf(value), Bytes{});
}

TEST(VariantEx, CopiesShareTheBlockAndStayIndependent) {
  VariantEx original;
  original.Set(Text("shared"));
  VariantEx copy(original);
  ULONG size = 0;
  // Equal pointers show the copy refers to the same block; size is only an output here.
  EXPECT_EQ(copy.GetData(size), original.GetData(size));
  // Changing the copy gives it a new value without touching the shared original.
  copy.Set(Text("changed"));
  EXPECT_STREQ(original.GetString(), "shared");
  VariantEx assigned;
  assigned = original;
  EXPECT_EQ(assigned.GetData(size), original.GetData(size));
  original.Clear();
  EXPECT_STREQ(assigned.GetString(), "shared");
  const VariantEx& itself = assigned;
  // Self-assignment must keep the value intact.
  assigned = itself;
  EXPECT_STREQ(assigned.GetString(), "shared");
}

// A block of a VariantEx lives in its buffer: taking a value from another kind of variant copies
// the bytes into a buffer of its own, and giving one copies them out.
TEST(VariantEx, ValuesFromOtherVariantsAreCopiedIntoItsBuffer) {
  VariantBase base;
  base.Set("from base");
  const VariantEx constructed(base);
  VariantEx assigned;
  assigned = base;
  VariantEx set;
  set.Set(base);
  ULONG size = 0;
  for (const VariantEx* ex : std::initializer_list<const VariantEx*>{&constructed, &assigned, &set}) {
    EXPECT_STREQ(ex->GetString(), "from base");
    // Different addresses show that each VariantEx owns a copy rather than pointing into base.
    EXPECT_NE(ex->GetData(size), base.GetData(size));
  }
  base.Clear();
  EXPECT_STREQ(constructed.GetString(), "from base");
  VariantBase back(set);
  EXPECT_NE(back.GetData(size), set.GetData(size));
  EXPECT_STREQ(back.GetString(), "from base");
}

}  // namespace
