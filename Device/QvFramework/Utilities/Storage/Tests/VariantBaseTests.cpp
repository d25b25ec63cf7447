/*
 * Unit tests for VariantBase, the IVariant value that holds one typed scalar, text, byte block,
 * external reference or array of element records. They pin down how every getter converts from
 * each stored type, including how floating extremes saturate. They check that setters report the
 * resulting type and fall back to empty when a block cannot be made. They check that copies get
 * their own block while external data stays shared, and that arrays built from runs, pointer lists
 * or interface lists give identical bytes. AccountingVariant from the test support counts
 * allocations and frees, so leaks and frees of foreign blocks show up.
 */
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"

#include "Device/QvFramework/Utilities/Storage/Testing/VariantTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <limits>
#include <string>

namespace {

using Qv::IVariant;
using Qv::VariantBase;
using Qv::VariantEx;
using QvTests::AccountingVariant;
using QvTests::Bytes;
using QvTests::DataOf;
using QvTests::ExternalVariant;

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// All 64 bits set: the largest unsigned 64-bit value, and what any negative-one source reads as
// through GetUInt64.
constexpr ULONGLONG AllOnes = 0xFFFFFFFFFFFFFFFF;

// What every getter gives for one value.
struct Reading {
  // Field order matches the brace lists in the case tables: bool, signed widths from 8 to 64,
  // unsigned widths from 8 to 64, float, double.
  bool boolean;
  signed char int8;
  SHORT int16;
  LONG int32;
  LONGLONG int64;
  UCHAR uint8;
  USHORT uint16;
  ULONG uint32;
  ULONGLONG uint64;
  float single;
  double real;
};

// Reads the value through all eleven getters, and each mismatch is reported on its own because
// EXPECT_EQ does not stop the test.
void ExpectReading(const IVariant& value, const Reading& expected) {
  EXPECT_EQ(value.GetBool(), expected.boolean);
  EXPECT_EQ(value.GetInt8(), expected.int8);
  EXPECT_EQ(value.GetInt16(), expected.int16);
  EXPECT_EQ(value.GetInt32(), expected.int32);
  EXPECT_EQ(value.GetInt64(), expected.int64);
  EXPECT_EQ(value.GetUInt8(), expected.uint8);
  EXPECT_EQ(value.GetUInt16(), expected.uint16);
  EXPECT_EQ(value.GetUInt32(), expected.uint32);
  EXPECT_EQ(value.GetUInt64(), expected.uint64);
  // NaN never compares equal to itself, so a NaN expectation is checked with isnan instead of
  // EXPECT_EQ.
  if (std::isnan(expected.single)) {
    EXPECT_TRUE(std::isnan(value.GetFloat()));
  } else {
    EXPECT_EQ(value.GetFloat(), expected.single);
  }
  if (std::isnan(expected.real)) {
    EXPECT_TRUE(std::isnan(value.GetDouble()));
  } else {
    EXPECT_EQ(value.GetDouble(), expected.real);
  }
}

// Read little-endian, these give 0x01, 0x0201 and 0x030201 for the 8-, 16- and 32-bit getters;
// several tests use them as a copied or external block.
const uint8_t ThreeBytes[] = {0x01, 0x02, 0x03};

TEST(VariantBase, GettersConvertFromEverySourceTag) {
  const uint8_t twoOnes[] = {0xFF, 0xFF};
  // 70000 is 0x11170, so its length keeps only its low bits in the narrow getters: 0x1170 in 16
  // bits and 0x70 in 8.
  const std::string sixtyFiveThousand = std::string(70000, 'x');
  // Worked cases from the table: int32 -100000 is 0xFFFE7960, giving 0x7960 in 16 bits and 0x60 in
  // 8. float 2.5 reads 3 and -2.5 reads -3, so conversion rounds half away from zero. Text reads
  // as its length, and a non-empty array reads true but zero everywhere else.
  const struct {
    const char* name;
    std::function<void(VariantBase&)> make;
    Reading expected;
  } cases[] = {
      {"empty", [](VariantBase& v) { v.Clear(); }, {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"bool true", [](VariantBase& v) { v.Set(true); }, {true, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"bool false", [](VariantBase& v) { v.Set(false); }, {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      // The one widening that does not sign-extend: a signed byte read as unsigned 16-bit.
      {"int8 -1",
       [](VariantBase& v) { v.Set(static_cast<signed char>(-1)); },
       {true, -1, -1, -1, -1, 255, 255, 4294967295u, AllOnes, -1, -1}},
      {"uint8 200",
       [](VariantBase& v) { v.Set(UCHAR{200}); },
       {true, -56, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
      {"int16 -2",
       [](VariantBase& v) { v.Set(SHORT{-2}); },
       {true, -2, -2, -2, -2, 254, 65534, 0xFFFFFFFE, AllOnes - 1, -2, -2}},
      {"uint16 65535",
       [](VariantBase& v) { v.Set(USHORT{65535}); },
       {true, -1, -1, 65535, 65535, 255, 65535, 65535, 65535, 65535, 65535}},
      {"int32 -100000",
       [](VariantBase& v) { v.Set(LONG{-100000}); },
       {true, 0x60, 0x7960, -100000, -100000, 0x60, 0x7960, 4294867296u, AllOnes - 99999, -100000, -100000}},
      {"uint32 4294967295",
       [](VariantBase& v) { v.Set(ULONG{4294967295u}); },
       {true, -1, -1, -1, 4294967295, 255, 65535, 4294967295u, 4294967295u, 4294967296.0f, 4294967295.0}},
      {"float 2.5", [](VariantBase& v) { v.Set(2.5f); }, {true, 3, 3, 3, 3, 3, 3, 3, 3, 2.5f, 2.5}},
      // Unsigned 64-bit saturates at 0 below zero; the narrower getters keep the low bits.
      {"float -2.5",
       [](VariantBase& v) { v.Set(-2.5f); },
       {true, -3, -3, -3, -3, 253, 65533, 4294967293u, 0, -2.5f, -2.5}},
      {"double 300.0 keeps its low byte",
       [](VariantBase& v) { v.Set(300.0); },
       {true, 44, 300, 300, 300, 44, 300, 300, 300, 300, 300}},
      {"double 0.49", [](VariantBase& v) { v.Set(0.49); }, {true, 0, 0, 0, 0, 0, 0, 0, 0, 0.49f, 0.49}},
      {"double NaN reads true", [](VariantBase& v) { v.Set(NaN); }, {true, 0, 0, 0, 0, 0, 0, 0, 0, NAN, NaN}},
      {"double -0.0 reads false", [](VariantBase& v) { v.Set(-0.0); }, {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"int64 -5",
       [](VariantBase& v) { v.Set(LONGLONG{-5}); },
       {true, -5, -5, -5, -5, 251, 65531, 4294967291u, AllOnes - 4, -5, -5}},
      {"uint64 largest",
       [](VariantBase& v) { v.Set(ULONGLONG{AllOnes}); },
       {true, -1, -1, -1, -1, 255, 65535, 4294967295u, AllOnes, 18446744073709551616.0f, 18446744073709551616.0}},
      // A block shorter than the getter reads only its own bytes, zero-extended.
      {"external data of 3 bytes",
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, ThreeBytes, 3)); },
       {true, 1, 0x0201, 0x030201, 0x030201, 1, 0x0201, 0x030201, 0x030201, 0x030201, 0x030201}},
      {"external pointer of 3 bytes",
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalPointer, ThreeBytes, 3)); },
       {true, 1, 0x0201, 0x030201, 0x030201, 1, 0x0201, 0x030201, 0x030201, 0x030201, 0x030201}},
      {"external data without address",
       [](VariantBase& v) { v.Set(ExternalVariant(IVariant::TypeExternalData, nullptr, 4)); },
       {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"data of 2 bytes",
       [&](VariantBase& v) { v.SetData(twoOnes, 2); },
       {true, -1, -1, 65535, 65535, 255, 65535, 65535, 65535, 65535, 65535}},
      {"data of 0 bytes", [](VariantBase& v) { v.SetData(nullptr, 0); }, {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"text abc", [](VariantBase& v) { v.Set("abc"); }, {true, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
      {"empty text", [](VariantBase& v) { v.Set(""); }, {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"text of 70000 characters gives its length in each width",
       [&](VariantBase& v) { v.Set(sixtyFiveThousand.c_str()); },
       {true, 0x70, 0x1170, 70000, 70000, 0x70, 0x1170, 70000, 70000, 70000, 70000}},
      {"array of two",
       [](VariantBase& v) {
         // The element values 1 and 2 never show through the getters; only the array's
         // non-emptiness does, through GetBool.
         VariantBase elements[2];
         elements[0].Set(LONG{1});
         elements[1].Set(LONG{2});
         v.SetArray(elements, 2);
       },
       {true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"array without elements",
       [](VariantBase& v) { v.SetArray(static_cast<const VariantBase*>(nullptr), 0); },
       {false, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  // Each case starts from a fresh value, so nothing from an earlier case's setter affects the
  // reading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantBase value;
    c.make(value);
    ExpectReading(value, c.expected);
  }
}

// A plain conversion of these to an integer is undefined; the getters saturate in 64 bits and then
// keep their low bits. The sanitizer build checks that nothing undefined runs on the way.
TEST(VariantBase, FloatingExtremesSaturateInsteadOfOverflowing) {
  // 2^63 is one past INT64_MAX, the first value whose signed 64-bit form is out of range, yet
  // GetUInt64 still holds it exactly.
  const double twoTo63 = 9223372036854775808.0;
  // The narrow getters take the low bits of the signed 64-bit result, not the unsigned one. That
  // is why -1.0 gives GetUInt64 0 but GetUInt32 0xFFFFFFFF. 5e9 is 0x12A05F200, so it keeps
  // 705032704 in 32 bits and 0 in 8. INT64_MAX's low bits are all ones, giving -1.
  const struct {
    double value;
    LONGLONG int64;
    ULONGLONG uint64;
    LONG int32;
    ULONG uint32;
    signed char int8;
  } cases[] = {
      {Infinity, INT64_MAX, AllOnes, -1, 0xFFFFFFFF, -1},
      {-Infinity, INT64_MIN, 0, 0, 0, 0},
      {NaN, 0, 0, 0, 0, 0},
      {twoTo63, INT64_MAX, 0x8000000000000000, -1, 0xFFFFFFFF, -1},
      {-twoTo63, INT64_MIN, 0, 0, 0, 0},
      {1e20, INT64_MAX, AllOnes, -1, 0xFFFFFFFF, -1},
      {-1e20, INT64_MIN, 0, 0, 0, 0},
      {5e9, 5000000000, 5000000000, 705032704, 705032704, 0},
      {-1.0, -1, 0, -1, 0xFFFFFFFF, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // 2^63, 5e9 and -1 are exact in float, and the others saturate either way, so one table serves
    // both widths.
    for (const bool single : {false, true}) {
      SCOPED_TRACE(single ? "float" : "double");
      VariantBase value;
      if (single) {
        value.Set(static_cast<float>(c.value));
      } else {
        value.Set(c.value);
      }
      EXPECT_EQ(value.GetInt64(), c.int64);
      EXPECT_EQ(value.GetUInt64(), c.uint64);
      EXPECT_EQ(value.GetInt32(), c.int32);
      EXPECT_EQ(value.GetUInt32(), c.uint32);
      EXPECT_EQ(value.GetInt8(), c.int8);
    }
  }
  VariantBase huge;
  // 1e300 is beyond the float range, so narrowing to float must give positive infinity.
  huge.Set(1e300);
  EXPECT_EQ(huge.GetFloat(), std::numeric_limits<float>::infinity());
}

TEST(VariantBase, EmptyValueGivesNothing) {
  const VariantBase value;
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_TRUE(value.IsScalar());
  EXPECT_FALSE(value.IsArray());
  EXPECT_FALSE(value.IsNegative());
  // Seeded with 99 to show that GetData writes 0 instead of leaving the size untouched.
  ULONG size = 99;
  EXPECT_EQ(value.GetData(size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(value.GetString(), nullptr);
  EXPECT_EQ(value.GetArrayCount(), 0u);
  // Even with no payload, a serialized record takes 12 bytes.
  EXPECT_EQ(value.GetSerializedSize(), 12u);
}

// The text's data size of 4 counts its terminator. The array's 16 is its one element record: 12
// bytes plus that 4-byte text.
TEST(VariantBase, DataAndRawDataGiveTheStoredBytes) {
  VariantBase text;
  text.Set("abc");
  VariantBase array;
  array.SetArray(&text, 1);
  const ExternalVariant pointer(IVariant::TypeExternalPointer, ThreeBytes, 3);
  const struct {
    const char* name;
    const VariantBase& value;
    ULONG dataSize;
    bool rawOffered;
  } cases[] = {
      {"text", text, 4, true},
      {"array", array, 16, false},
      {"external pointer", pointer, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ULONG size = 0;
    const void* data = c.value.GetData(size);
    EXPECT_EQ(size, c.dataSize);
    EXPECT_NE(data, nullptr);
    ULONG rawSize = 0;
    const void* raw = c.value.GetRawData(rawSize);
    // Raw data is offered for text and scalars but not for arrays or external pointers; where
    // refused, the pointer is null and the size 0.
    EXPECT_EQ(raw, c.rawOffered ? data : nullptr);
    EXPECT_EQ(rawSize, c.rawOffered ? c.dataSize : 0u);
  }
  const struct {
    const char* name;
    std::function<LONG(VariantBase&)> set;
    LONG tag;
    Bytes bytes;
  } scalars[] = {
      {"bool", [](VariantBase& v) { return v.Set(true); }, IVariant::TypeBool, {1}},
      {"int16", [](VariantBase& v) { return v.Set(SHORT{-2}); }, IVariant::TypeInt16, {0xFE, 0xFF}},
      {"uint32", [](VariantBase& v) { return v.Set(ULONG{0x01020304}); }, IVariant::TypeUInt32, {4, 3, 2, 1}},
      {"float", [](VariantBase& v) { return v.Set(1.0f); }, IVariant::TypeFloat, {0, 0, 0x80, 0x3F}},
      {"int64", [](VariantBase& v) { return v.Set(LONGLONG{-1}); }, IVariant::TypeInt64, Bytes(8, 0xFF)},
  };
  // Scalar bytes are stored little-endian: -2 as FE FF, 0x01020304 as 04 03 02 01, 1.0f as the
  // IEEE pattern 0x3F800000.
  for (const auto& c : scalars) {
    SCOPED_TRACE(c.name);
    VariantBase value;
    EXPECT_EQ(c.set(value), c.tag);
    EXPECT_EQ(value.GetType(), c.tag);
    EXPECT_EQ(DataOf(value), c.bytes);
    ULONG rawSize = 0;
    EXPECT_NE(value.GetRawData(rawSize), nullptr);
    EXPECT_EQ(rawSize, c.bytes.size());
  }
}

// Only signed and floating values below zero count. -0.0 and -NaN carry a sign bit but read as not
// negative, and the text "-1" is never parsed.
TEST(VariantBase, IsNegativeTestsSignedAndFloatingValuesOnly) {
  const struct {
    const char* name;
    std::function<void(VariantBase&)> make;
    bool negative;
  } cases[] = {
      {"int8 -1", [](VariantBase& v) { v.Set(static_cast<signed char>(-1)); }, true},
      {"uint8 255", [](VariantBase& v) { v.Set(UCHAR{255}); }, false},
      {"int16 -2", [](VariantBase& v) { v.Set(SHORT{-2}); }, true},
      {"int32 -1", [](VariantBase& v) { v.Set(LONG{-1}); }, true},
      {"uint32 largest", [](VariantBase& v) { v.Set(ULONG{0xFFFFFFFF}); }, false},
      {"int64 smallest", [](VariantBase& v) { v.Set(LONGLONG{INT64_MIN}); }, true},
      {"uint64 largest", [](VariantBase& v) { v.Set(ULONGLONG{AllOnes}); }, false},
      {"double -0.5", [](VariantBase& v) { v.Set(-0.5); }, true},
      {"double -0.0", [](VariantBase& v) { v.Set(-0.0); }, false},
      {"double NaN", [](VariantBase& v) { v.Set(-NaN); }, false},
      {"float -1", [](VariantBase& v) { v.Set(-1.0f); }, true},
      {"text", [](VariantBase& v) { v.Set("-1"); }, false},
  };
  // A fresh value per case keeps each answer tied to its own setter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantBase value;
    c.make(value);
    EXPECT_EQ(value.IsNegative(), c.negative);
  }
}

TEST(VariantBase, TextHoldsItsTerminator) {
  VariantBase value;
  EXPECT_EQ(value.Set("abc"), IVariant::TypeString);
  EXPECT_STREQ(value.GetString(), "abc");
  EXPECT_EQ(DataOf(value), (Bytes{'a', 'b', 'c', 0}));
  EXPECT_EQ(value.Set(""), IVariant::TypeString);
  EXPECT_EQ(DataOf(value), Bytes{0});
  // With no source bytes, SetData still makes a block of the asked size, filled with zeros.
  EXPECT_EQ(value.SetData(nullptr, 3), IVariant::TypeData);
  EXPECT_EQ(DataOf(value), (Bytes{0, 0, 0})) << "a block without bytes given is zeroed";
  // GetString answers only for the text type, so a data block gives null even though its bytes end
  // in zero.
  EXPECT_EQ(value.GetString(), nullptr);
}

TEST(VariantBase, NullTextLeavesTheValueEmpty) {
  VariantBase value;
  value.Set("before");
  // A null string does not keep "before"; the value becomes empty and holds no bytes.
  EXPECT_EQ(value.Set(static_cast<const char*>(nullptr)), IVariant::TypeEmpty);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(DataOf(value), Bytes{});
}

TEST(VariantBase, AllocateGivingNothingLeavesTheValueEmpty) {
  VariantBase source;
  source.Set("abc");
  VariantBase element;
  element.Set(LONG{1});
  const struct {
    const char* name;
    std::function<LONG(AccountingVariant&)> set;
  } cases[] = {
      {"text", [](AccountingVariant& v) { return v.Set("abc"); }},
      {"data", [](AccountingVariant& v) { return v.SetData(ThreeBytes, 3); }},
      {"copy", [&](AccountingVariant& v) { return v.Set(source); }},
      {"array", [&](AccountingVariant& v) {
         const IVariant* list[] = {&element};
         return v.SetArray(list, 1);
       }},
      {"record", [](AccountingVariant& v) {
         // Deserializing this record needs a new block for its two payload bytes, which is where
         // the failing allocation is hit.
         const Bytes record = QvTests::Record(1, IVariant::TypeData, {1, 2});
         v.Deserialize(record.data(), static_cast<ULONG>(record.size()));
         // Deserialize answers with a status, not a type, so the case reports the resulting type
         // separately.
         return v.GetType();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountingVariant value;
    // Starting from a held LONG shows that a failed setter also drops the previous value instead
    // of keeping it.
    value.Set(LONG{7});
    // From here on, each allocation through this AccountingVariant fails.
    value.allocateFails = true;
    EXPECT_EQ(c.set(value), IVariant::TypeEmpty);
    EXPECT_TRUE(value.IsEmpty());
    ULONG size = 99;
    EXPECT_EQ(value.GetData(size), nullptr);
    EXPECT_EQ(size, 0u);
  }
}

TEST(VariantBase, CopyOwnsItsBlock) {
  VariantBase elements[2];
  elements[0].Set("x");
  elements[1].Set(LONG{2});
  const struct {
    const char* name;
    std::function<void(VariantBase&)> make;
  } cases[] = {
      {"text", [](VariantBase& v) { v.Set("shared?"); }},
      {"data", [](VariantBase& v) { v.SetData(ThreeBytes, 3); }},
      {"array", [&](VariantBase& v) { v.SetArray(elements, 2); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantBase source;
    c.make(source);
    const Bytes before = DataOf(source);
    VariantBase copy(source);
    ULONG size = 0;
    // Different addresses show that copy construction made a second block for the copy.
    EXPECT_NE(copy.GetData(size), source.GetData(size));
    EXPECT_TRUE(copy.IsEqual(source));
    // Clearing the copy must leave the source's bytes as they were, which a shared block would not
    // do.
    copy.Clear();
    EXPECT_EQ(DataOf(source), before);
    VariantBase assigned;
    assigned = source;
    // Assignment gives the same separate-block result as copy construction.
    EXPECT_NE(assigned.GetData(size), source.GetData(size));
    EXPECT_TRUE(assigned.IsEqual(source));
  }
}

TEST(VariantBase, ExternalDataRefersToTheCallersBytesAndNeverFreesThem) {
  uint8_t block[24] = {};
  AccountingVariant value;
  value.Set("owned");
  // Switching to external data releases the owned text without freeing anything the accounting did
  // not hand out.
  EXPECT_EQ(value.SetExternalData(block, sizeof block), IVariant::TypeExternalData);
  EXPECT_EQ(value.strayFrees, 0);
  EXPECT_TRUE(value.live.empty()) << "the text it held is released";
  ULONG size = 0;
  EXPECT_EQ(value.GetData(size), block);
  EXPECT_EQ(size, 24u);
  // The caller's bytes change after SetExternalData, and the record written below must show the
  // change.
  block[0] = 0x5A;
  EXPECT_EQ(QvTests::RecordOf(value), QvTests::Record(1, 12, Bytes(std::begin(block), std::end(block))))
      << "the record carries the bytes as they are when it is written";
  VariantBase copy(value);
  // Unlike owned text or data, an external block is shared: the copy points at the caller's array.
  EXPECT_EQ(copy.GetData(size), block) << "a copy refers to the same bytes";
  EXPECT_TRUE(copy.IsEqual(value));
  value.Clear();
  // Neither referring to the external bytes nor copying them allocated anything.
  EXPECT_EQ(value.allocations, 1) << "only the text was ever allocated";
  // Clear leaves the caller's bytes alone.
  EXPECT_EQ(block[0], 0x5A);
}

TEST(VariantBase, ExternalDataWithoutBytesLeavesTheValueEmpty) {
  const uint8_t block[4] = {};
  // A null address or a zero size both make the setter fail to empty and drop the LONG held
  // before.
  for (const auto& [bytes, size] : {std::pair<const void*, ULONG>{nullptr, 4}, {block, 0}}) {
    SCOPED_TRACE(testing::Message() << (bytes == nullptr ? "null bytes" : "size 0"));
    VariantBase value;
    value.Set(LONG{7});
    EXPECT_EQ(value.SetExternalData(bytes, size), IVariant::TypeEmpty);
    EXPECT_TRUE(value.IsEmpty());
  }
}

// Each of these reads bytes out of the very block it replaces.
TEST(VariantBase, SettingFromItsOwnBytesKeepsThem) {
  VariantBase value;
  value.Set("abcdef");
  // Setting a value from itself must read its own text before the old block goes away.
  EXPECT_EQ(value.Set(value), IVariant::TypeString);
  EXPECT_STREQ(value.GetString(), "abcdef");
  const VariantBase& itself = value;
  value = itself;
  EXPECT_STREQ(value.GetString(), "abcdef");
  // The source pointer points into the block being replaced, two characters in.
  EXPECT_EQ(value.Set(value.GetString() + 2), IVariant::TypeString);
  EXPECT_STREQ(value.GetString(), "cdef");
  ULONG size = 0;
  const auto* bytes = static_cast<const uint8_t*>(value.GetData(size));
  // The two bytes come from inside the current text block, which the new data block replaces.
  EXPECT_EQ(value.SetData(bytes + 1, 2), IVariant::TypeData);
  EXPECT_EQ(DataOf(value), (Bytes{'d', 'e'}));

  const Bytes record = QvTests::Record(1, IVariant::TypeString, {'x', 'y', 0});
  // The whole record is first held as plain data, so the Deserialize call below reads from the
  // value's own block.
  value.SetData(record.data(), static_cast<ULONG>(record.size()));
  bytes = static_cast<const uint8_t*>(value.GetData(size));
  EXPECT_EQ(value.Deserialize(bytes, size), S_OK);
  EXPECT_STREQ(value.GetString(), "xy");

  VariantBase element;
  element.Set(LONG{5});
  const IVariant* list[] = {&value, &element};
  // The value is both the first element and the target, so its record is taken before the array
  // replaces it.
  EXPECT_EQ(value.SetArray(list, 2), IVariant::TypeArray);
  EXPECT_EQ(value.GetArrayCount(), 2u);
  // Reading element 0 into the array itself replaces the array with that element, the text "xy".
  EXPECT_EQ(value.GetArrayElement(0, value), 0);
  EXPECT_STREQ(value.GetString(), "xy");
}

TEST(VariantBase, ConstructorFromAnyVariantCopiesTheValue) {
  VariantEx ex;
  ex.Set("from ex");
  const IVariant& asInterface = ex;
  // The copy comes through the interface, and the differing data addresses below show it got its
  // own block.
  const VariantBase copy(asInterface);
  EXPECT_STREQ(copy.GetString(), "from ex");
  ULONG size = 0;
  EXPECT_NE(copy.GetData(size), ex.GetData(size));
  VariantBase target;
  // CopyTo gives back the target it wrote into.
  EXPECT_EQ(&ex.CopyTo(target), &target);
  EXPECT_STREQ(target.GetString(), "from ex");
}

TEST(VariantBase, ArrayWithoutElementsIsNotTheEmptyValue) {
  VariantBase array;
  EXPECT_EQ(array.SetArray(static_cast<const IVariant* const*>(nullptr), 0), IVariant::TypeArray);
  EXPECT_TRUE(array.IsArray());
  ULONG size = 99;
  array.GetData(size);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(array.GetArrayCount(), 0u);
  // An array with no elements reads false, like the empty value, but IsArray, IsScalar and IsEqual
  // still tell them apart.
  EXPECT_FALSE(array.GetBool());
  EXPECT_FALSE(array.IsScalar());
  const VariantBase empty;
  EXPECT_FALSE(array.IsEqual(empty));
  EXPECT_FALSE(empty.IsEqual(array));
  VariantBase out;
  out.Set(LONG{3});
  // An index past the end gives -1 and also leaves the out value empty, dropping its 3.
  EXPECT_EQ(array.GetArrayElement(0, out), -1);
  EXPECT_TRUE(out.IsEmpty());
}

TEST(VariantBase, ArraysOfEveryFormHoldTheSameRecords) {
  VariantBase run[3];
  run[0].Set(LONG{1});
  run[1].Set("two");
  run[2].Set(3.0);
  const VariantBase* pointers[] = {&run[0], &run[1], &run[2]};
  // The interface list holds a VariantEx copy of the text, and the expected bytes show it
  // serializes just like the VariantBase it came from.
  VariantEx ex(run[1]);
  const IVariant* interfaces[] = {&run[0], &ex, &run[2]};
  VariantBase fromRun;
  VariantBase fromPointers;
  VariantBase fromInterfaces;
  // The setter's result refers to the value it was called on.
  EXPECT_EQ(&fromRun.SetArray(run, 3), &fromRun);
  EXPECT_EQ(&fromPointers.SetArray(pointers, 3), &fromPointers);
  EXPECT_EQ(fromInterfaces.SetArray(interfaces, 3), IVariant::TypeArray);
  // Array data is the three element records laid end to end, with the text keeping its terminator
  // and the double 3.0 in little-endian order.
  const Bytes expected =
      QvTests::Concat({QvTests::Record(1, 6, {1, 0, 0, 0}), QvTests::Record(1, 15, {'t', 'w', 'o', 0}),
                       QvTests::Record(1, 9, {0, 0, 0, 0, 0, 0, 8, 0x40})});
  EXPECT_EQ(DataOf(fromRun), expected);
  EXPECT_EQ(DataOf(fromPointers), expected);
  EXPECT_EQ(DataOf(fromInterfaces), expected);
  EXPECT_EQ(fromRun.GetArrayCount(), 3u);
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    VariantBase element;
    EXPECT_EQ(fromRun.GetArrayElement(i, element), 0);
    EXPECT_TRUE(element.IsEqual(run[i]));
  }
  VariantBase past;
  // Index 3 is one past the last element, so the read fails with -1.
  EXPECT_EQ(fromRun.GetArrayElement(3, past), -1);
}

// True when SetArray accepts a contiguous run of Element for its array form.
template <class Element>
concept ArrayFromRun = requires(VariantBase array, const Element* run) { array.SetArray(run, 1u); };

// A run of VariantEx read as a run of VariantBase would step by the wrong size.
TEST(VariantBase, RunOfADerivedClassDoesNotCompile) {
  // Only a run of exact VariantBase is accepted; values of derived classes must go through pointer
  // or interface lists.
  static_assert(ArrayFromRun<VariantBase>);
  static_assert(!ArrayFromRun<VariantEx>);
  static_assert(!ArrayFromRun<AccountingVariant>);
}

TEST(VariantBase, NullEntriesAreEmptyElementsAndNullListsNoElements) {
  VariantBase one;
  one.Set(LONG{1});
  const VariantBase* pointers[] = {&one, nullptr};
  VariantBase array;
  array.SetArray(pointers, 2);
  // A null entry is written as an empty element record with no payload.
  EXPECT_EQ(DataOf(array), QvTests::Concat({QvTests::Record(1, 6, {1, 0, 0, 0}), QvTests::Record(1, 0, {})}));
  // A null list gives an array with no elements, whatever count is passed.
  array.SetArray(static_cast<const VariantBase* const*>(nullptr), 3);
  EXPECT_TRUE(array.IsArray());
  EXPECT_EQ(array.GetArrayCount(), 0u);
}

TEST(VariantBase, ElementThatCannotBeWrittenLeavesNoArray) {
  const ExternalVariant nothing(IVariant::TypeExternalData, nullptr, 0);
  VariantBase one;
  one.Set(LONG{1});
  const IVariant* list[] = {&one, &nothing};
  VariantBase array;
  array.Set("before");
  // The external value with no bytes cannot be written, so the whole array fails to empty and
  // "before" is gone as well.
  EXPECT_EQ(array.SetArray(list, 2), IVariant::TypeEmpty);
  EXPECT_TRUE(array.IsEmpty());
}

TEST(VariantBase, NestedArraysRoundTrip) {
  VariantBase inner[2];
  inner[0].Set(LONG{1});
  inner[1].Set("deep");
  VariantBase middle[2];
  middle[0].SetArray(inner, 2);
  middle[1].SetArray(static_cast<const VariantBase*>(nullptr), 0);
  VariantBase outer;
  outer.SetArray(middle, 2);

  // Serializing and then reading back must keep both levels, including the inner array that has no
  // elements.
  const VariantBase copy = QvTests::Read(QvTests::RecordOf(outer));
  EXPECT_TRUE(copy.IsEqual(outer));
  ASSERT_EQ(copy.GetArrayCount(), 2u);
  VariantBase element;
  ASSERT_EQ(copy.GetArrayElement(0, element), 0);
  EXPECT_TRUE(element.IsEqual(middle[0]));
  VariantBase leaf;
  // The middle element is itself an array, so its second element is read from it directly.
  ASSERT_EQ(element.GetArrayElement(1, leaf), 0);
  EXPECT_STREQ(leaf.GetString(), "deep");
  ASSERT_EQ(copy.GetArrayElement(1, element), 0);
  EXPECT_TRUE(element.IsArray());
  EXPECT_EQ(element.GetArrayCount(), 0u);
}

TEST(VariantBase, BlocksGoBackToTheAllocatorThatMadeThem) {
  AccountingVariant base;
  VariantEx ex;
  base.Set("through both");
  // Values pass back and forth between AccountingVariant and VariantEx, so each block must be
  // freed by the class whose allocator made it.
  ex.Set(base);
  base.Set(ex);
  EXPECT_STREQ(base.GetString(), "through both");

  VariantEx elements[2];
  elements[0].Set(base);
  elements[1].SetData(ThreeBytes, 3);
  const VariantBase* list[] = {&elements[0], &elements[1]};
  base.SetArray(list, 2);
  ex.Set(base);
  // Element 1 is read into base, replacing base's array with the three data bytes.
  EXPECT_EQ(ex.GetArrayElement(1, base), 0);
  EXPECT_EQ(DataOf(base), (Bytes(ThreeBytes, ThreeBytes + 3)));
  // base now holds data, not an array, so the read fails with -1.
  EXPECT_EQ(base.GetArrayElement(0, ex), -1) << "a data value is no array";
  ex.Set(QvTests::Read(QvTests::RecordOf(elements[0])));
  // The temporary record lives until the end of this full expression, so its bytes stay valid for
  // the whole Deserialize call.
  base.Deserialize(QvTests::RecordOf(ex).data(), ex.GetSerializedSize());
  EXPECT_STREQ(base.GetString(), "through both");

  const VariantEx fromBase(base);
  base.Set(fromBase);
  base.Clear();
  EXPECT_STREQ(fromBase.GetString(), "through both");
  // Over the whole test, many blocks were made, no foreign block was freed through
  // AccountingVariant, and none are left alive after Clear.
  EXPECT_GT(base.allocations, 5);
  EXPECT_EQ(base.strayFrees, 0);
  EXPECT_TRUE(base.live.empty());
}

}  // namespace
