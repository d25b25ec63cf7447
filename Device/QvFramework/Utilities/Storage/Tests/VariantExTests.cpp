#include "Device/QvFramework/Utilities/Storage/VariantEx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Qv::VariantEx;

void Put32(Bytes& bytes, ULONG value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// A record with the given header fields and payload; `total` 0 means the true length.
Bytes Record(ULONG version, ULONG type, const Bytes& payload, ULONG total = 0) {
  Bytes bytes;
  Put32(bytes, total != 0 ? total : static_cast<ULONG>(12 + payload.size()));
  Put32(bytes, version);
  Put32(bytes, type);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

Bytes DataOf(const VariantEx& value) {
  ULONG size = 0;
  const auto* data = static_cast<const uint8_t*>(value.GetData(size));
  return data == nullptr ? Bytes() : Bytes(data, data + size);
}

Qv::StringT<char, WCHAR> Text(const char* text) { return Qv::StringT<char, WCHAR>(text); }

TEST(VariantEx, DeserializeReadsTheRecordsOfBothForms) {
  Bytes arrayOfTwo;
  for (ULONG value : {1u, 2u}) {
    Bytes element = Record(1, 6, {static_cast<uint8_t>(value), 0, 0, 0});
    arrayOfTwo.insert(arrayOfTwo.end(), element.begin(), element.end());
  }
  const struct {
    const char* name;
    Bytes record;
    LONG tag;
    Bytes data;
  } cases[] = {
      {"empty", Record(1, 0, {}), 0, {}},
      {"signed 16-bit -2", Record(1, 4, {0xFE, 0xFF}), 4, {0xFE, 0xFF}},
      {"unsigned 32-bit", Record(1, 7, {1, 0, 0, 0}), 7, {1, 0, 0, 0}},
      {"double", Record(1, 9, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}), 9, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"text", Record(1, 15, {'a', 'b', 'c', 0}), 15, {'a', 'b', 'c', 0}},
      {"data", Record(1, 14, {9, 8, 7}), 14, {9, 8, 7}},
      {"array of two", Record(1, 16, arrayOfTwo), 16, arrayOfTwo},
      {"array without elements", Record(1, 16, {}), 16, {}},
      {"first form, signed 32-bit", Record(0, 2, {5, 0, 0, 0}), 6, {5, 0, 0, 0}},
      {"first form, text", Record(0, 9, {'x', 0}), 15, {'x', 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantEx value;
    value.Set(Text("before"));
    EXPECT_EQ(value.Deserialize(c.record.data(), static_cast<ULONG>(c.record.size())), S_OK);
    EXPECT_EQ(value.GetType(), c.tag);
    EXPECT_EQ(DataOf(value), c.data);
  }
}

TEST(VariantEx, DeserializeRefusesRecordsNotInTheForm) {
  Bytes longer = Record(1, 7, {1, 0, 0, 0});
  const struct {
    const char* name;
    Bytes record;
    ULONG available;
    LONG tagAfter;
    Bytes dataAfter;
  } cases[] = {
      {"shorter than a header", Bytes(11, 0), 11, 15, {'o', 'l', 'd', 0}},
      {"length beyond the bytes", longer, 15, 15, {'o', 'l', 'd', 0}},
      {"length below a header", Record(1, 7, {1, 0, 0, 0}, 4), 16, 15, {'o', 'l', 'd', 0}},
      {"unknown tag", Record(1, 17, {1}), 13, 15, {'o', 'l', 'd', 0}},
      {"unknown form", Record(2, 7, {1, 0, 0, 0}), 16, 15, {'o', 'l', 'd', 0}},
      {"first form, type 11", Record(0, 11, {1}), 13, 15, {'o', 'l', 'd', 0}},
      {"scalar without payload", Record(1, 3, {}), 12, 15, {'o', 'l', 'd', 0}},
      {"empty with payload", Record(1, 0, {1}), 13, 15, {'o', 'l', 'd', 0}},
      {"scalar of the wrong width", Record(1, 6, {1, 2}), 14, 0, {}},
      {"external data", Record(1, 12, {1, 2}), 14, 14, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VariantEx value;
    value.Set(Text("old"));
    EXPECT_EQ(value.Deserialize(c.record.data(), c.available), E_FAIL);
    EXPECT_EQ(value.GetType(), c.tagAfter);
    EXPECT_EQ(DataOf(value), c.dataAfter);
  }
  VariantEx value;
  EXPECT_EQ(value.Deserialize(nullptr, 100), E_FAIL);
}

TEST(VariantEx, TextWithoutTerminatorEndsAtTheRecordNotBeyondIt) {
  // The record's bytes are followed by more text in memory that must not be read.
  Bytes memory = Record(1, 15, {'a', 'b', 'c'});
  const ULONG recordSize = static_cast<ULONG>(memory.size());
  memory.insert(memory.end(), {'X', 'Y', 'Z', 0});
  VariantEx value;
  ASSERT_EQ(value.Deserialize(memory.data(), recordSize), S_OK);
  EXPECT_STREQ(value.GetString(), "abc");
  EXPECT_EQ(DataOf(value), (Bytes{'a', 'b', 'c', 0}));
}

TEST(VariantEx, SettersReplaceTheValueAndAnswerTheTag) {
  VariantEx value;
  EXPECT_EQ(value.GetType(), VariantEx::TypeEmpty);
  EXPECT_EQ(value.GetString(), nullptr);
  EXPECT_EQ(value.Set(Text("h\xc3\xa9")), VariantEx::TypeString);
  EXPECT_STREQ(value.GetString(), "h\xc3\xa9");
  EXPECT_EQ(DataOf(value).size(), 4u) << "length plus terminator";
  EXPECT_EQ(value.Set(Text("")), VariantEx::TypeString);
  EXPECT_EQ(DataOf(value), Bytes{0});
  EXPECT_EQ(value.Set(ULONG{0x01020304}), VariantEx::TypeUInt32);
  EXPECT_EQ(DataOf(value), (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(value.GetString(), nullptr);
  const uint8_t bytes[] = {5, 6};
  EXPECT_EQ(value.SetData(bytes, 2), VariantEx::TypeData);
  EXPECT_EQ(DataOf(value), (Bytes{5, 6}));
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
  EXPECT_EQ(copy.GetData(size), original.GetData(size));
  copy.Set(Text("changed"));
  EXPECT_STREQ(original.GetString(), "shared");
  VariantEx assigned;
  assigned = original;
  original.Clear();
  EXPECT_STREQ(assigned.GetString(), "shared");
  const VariantEx& itself = assigned;
  assigned = itself;
  EXPECT_STREQ(assigned.GetString(), "shared");
}

}  // namespace
