/*
 * Checks the driver's input parsing. DeviceIdsOf walks an array variant's serialised block record
 * by record and returns one device id per record, stopping at the first length that cannot be
 * trusted. ReadParamEntry reads one entry of a list as a value, an integer id and an extra. The
 * remaining checks cover control filter paths, channel counts, clock source counts and library
 * paths. The helpers build variants, including hand-made serialised records, to feed blocks that a
 * real serialiser would not produce.
 */
#include "Device/ASIO/Common/Discovery.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Device/ASIO/Common/DriverKey.h"

namespace {

using KestrelAsio::DeviceIdsOf;
using QDCI::VariantBase;

VariantBase Data(const std::string& bytes) {
  VariantBase value;
  value.SetData(bytes.data(), static_cast<ULONG>(bytes.size()));
  return value;
}

VariantBase Int32(LONG number) {
  VariantBase value;
  value.Set(number);
  return value;
}

VariantBase ArrayOf(const std::vector<VariantBase>& elements) {
  VariantBase array;
  array.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  return array;
}

std::string Serialised(const VariantBase& value) {
  // Sized by GetSerializedSize, so Serialize fills the string exactly.
  std::string bytes(value.GetSerializedSize(), '\0');
  value.Serialize(bytes.data(), static_cast<ULONG>(bytes.size()));
  return bytes;
}

// An array value whose block is exactly `block` (the walk reads the block as it stands).
VariantBase ArrayWithBlock(const std::string& block) {
  // A 12-byte header of three 4-byte host-order fields: the total length including the header,
  // version 1 and the array tag. For a 4-byte block, the total is 16.
  std::string record(12, '\0');
  const ULONG total = static_cast<ULONG>(12 + block.size());
  const ULONG version = 1;
  const ULONG tag = VariantBase::TypeArray;
  std::memcpy(record.data(), &total, 4);
  std::memcpy(record.data() + 4, &version, 4);
  std::memcpy(record.data() + 8, &tag, 4);
  record += block;
  VariantBase value;
  EXPECT_EQ(value.Deserialize(record.data(), static_cast<ULONG>(record.size())), S_OK);
  return value;
}

// The four raw bytes of a length in host order, as it stands at the front of a record.
std::string Length(ULONG length) { return std::string(reinterpret_cast<const char*>(&length), 4); }

TEST(DiscoveryTest, FindsTheDeviceIdOfEachRecord) {
  const VariantBase first = Data("Kestrel-device-0");
  const VariantBase second = Data("Kestrel-device-1");
  const std::vector<VariantBase> ids = DeviceIdsOf(ArrayOf({first, second}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids[0].IsEqual(first));
  EXPECT_TRUE(ids[1].IsEqual(second));
}

TEST(DiscoveryTest, RecordWalkStopsAtLengthsThatDoNotAdvanceOrRunPastTheBlock) {
  const std::string good = Serialised(Data("Kestrel-device-0"));
  struct Case {
    const char* what;
    std::string block;
    size_t ids;
  };
  // A record's length counts its own 4 bytes: Length(8) + "abcd" is one whole 8-byte record,
  // skipped because it holds no value, and the good record after it is still found.
  const Case cases[] = {
      {"a record of length 0 first", Length(0) + good, 0},
      {"a record of length 0 after a good one", good + Length(0) + good, 1},
      {"a length below 4", good + Length(3) + good, 1},
      {"a record running past the block", good + Length(4000) + good, 1},
      {"a record too short for a value is passed over", Length(8) + "abcd" + good, 1},
      {"a trailing length without its record", good + Length(28), 1},
      {"three bytes left", good + "abc", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DeviceIdsOf(ArrayWithBlock(c.block)).size(), c.ids);
  }
}

TEST(DiscoveryTest, AnythingButAnArrayLongerThanFourBytesFindsNothing) {
  EXPECT_TRUE(DeviceIdsOf(VariantBase()).empty());
  EXPECT_TRUE(DeviceIdsOf(Data("Kestrel-device-0")).empty());
  // A block holding only one 4-byte length, with no record behind it, yields no ids.
  EXPECT_TRUE(DeviceIdsOf(ArrayWithBlock(Length(4))).empty());
}

TEST(DiscoveryTest, ReadsValueIdAndExtraOfAnEntry) {
  VariantBase present;
  present.Set(true);
  const VariantBase list =
      ArrayOf({ArrayOf({present, Int32(-2), VariantBase()}), ArrayOf({Int32(7), Int32(4), Int32(9)})});
  VariantBase value;
  VariantBase extra;
  LONG id = 0;
  ASSERT_EQ(KestrelAsio::ReadParamEntry(list, 0, value, id, extra), KestrelAsio::EntryRead);
  EXPECT_EQ(id, -2);
  EXPECT_TRUE(value.GetBool());
  EXPECT_EQ(extra.GetType(), VariantBase::TypeEmpty);
  ASSERT_EQ(KestrelAsio::ReadParamEntry(list, 1, value, id, extra), KestrelAsio::EntryRead);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(extra.GetInt32(), 9);
  // The list has two entries, so index 2 is missing rather than malformed.
  EXPECT_EQ(KestrelAsio::ReadParamEntry(list, 2, value, id, extra), KestrelAsio::EntryMissing);
}

TEST(DiscoveryTest, RefusesMalformedEntries) {
  VariantBase text;
  text.Set("minus two");
  struct Case {
    const char* what;
    VariantBase entry;
  };
  const Case cases[] = {
      {"not an array", Int32(-2)},
      {"two values", ArrayOf({Int32(1), Int32(-2)})},
      {"four values", ArrayOf({Int32(1), Int32(-2), Int32(0), Int32(0)})},
      {"an id that is no integer", ArrayOf({Int32(1), text, Int32(0)})},
      {"bytes after the third value",
       ArrayWithBlock(Serialised(Int32(1)) + Serialised(Int32(-2)) + Serialised(Int32(0)) + "xyz")},
      {"a value running past the entry", ArrayWithBlock(Serialised(Int32(1)) + Length(200))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VariantBase value;
    VariantBase extra;
    LONG id = 0;
    // Each bad entry gives EntryMalformed, never EntryMissing, even though it sits at a valid
    // index.
    EXPECT_EQ(KestrelAsio::ReadParamEntry(ArrayOf({c.entry}), 0, value, id, extra), KestrelAsio::EntryMalformed);
  }
}

TEST(DiscoveryTest, OpensOnlyPathsThatNameTheControlFilter) {
  const std::string filter = "\\\\?\\usb#vid_3a0f&pid_0101#1#{65e8773d-8f56-11d0-a3b9-00a0c9223196}";
  struct Case {
    std::string path;
    bool expected;
  };
  // The GUID after the last backslash is compared without regard to case but must match exactly. A
  // device part must come before it, and an over-long or empty path is refused.
  const Case cases[] = {
      {filter + "\\{56741447-A527-415F-BDB6-8538C7E05D71}", true},
      {filter + "\\{56741447-a527-415f-bdb6-8538c7e05d71}", true},
      {filter + "\\{56741447-A527-415F-BDB6-8538C7E05D72}", false},
      {filter + "\\Wave", false},
      {"C:\\Windows\\System32\\config\\SAM", false},
      {"\\\\.\\PhysicalDrive0", false},
      {"{56741447-A527-415F-BDB6-8538C7E05D71}", false},
      {"\\\\?\\\\{56741447-A527-415F-BDB6-8538C7E05D71}", false},
      {"\\\\?\\" + std::string(260, 'x') + "\\{56741447-A527-415F-BDB6-8538C7E05D71}", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KestrelAsio::IsControlFilterPath(c.path), c.expected);
  }
}

TEST(DiscoveryTest, UsesOnlyDevicesWhoseChannelsFitTheTables) {
  struct Case {
    ULONG inputs;
    ULONG outputs;
    bool expected;
  };
  // Usable means at least one direction has channels and neither exceeds 32.
  const Case cases[] = {{8, 4, true},   {0, 2, true},   {2, 0, true},    {0, 0, false},
                        {32, 32, true}, {33, 4, false}, {8, 33, false}, {0xFFFFFFFF, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.inputs) + " inputs, " + std::to_string(c.outputs) + " outputs");
    DeviceDescriptor descriptor{};
    descriptor.InputCount = c.inputs;
    descriptor.OutputCount = c.outputs;
    EXPECT_EQ(KestrelAsio::IsUsableDescriptor(descriptor), c.expected);
  }
}

TEST(DiscoveryTest, ClockSourceCountNeverPassesTheList) {
  struct Case {
    ULONG count;
    LONG expected;
  };
  // Counts above 12 are held at 12, while 0xFFFFFFFF gives 0.
  for (const Case& c : {Case{0, 0}, Case{2, 2}, Case{12, 12}, Case{13, 12}, Case{0x7FFFFFFF, 12}, Case{0xFFFFFFFF, 0}}) {
    SCOPED_TRACE(c.count);
    AsioClockSourceList list{};
    list.Count = c.count;
    EXPECT_EQ(KestrelAsio::ClockSourceCount(list), c.expected);
  }
}

TEST(DiscoveryTest, LoadsTheLibraryOnlyFromAnAbsoluteDrivePath) {
  struct Case {
    const char* path;
    bool expected;
  };
  // Only a drive letter, a colon and a slash or backslash are accepted. Relative paths, rooted
  // paths without a drive, UNC paths, a digit instead of a letter and a bare "C:" are refused.
  for (const Case& c : {Case{"C:\\Program Files\\Orvanta\\Linkbay.dll", true}, Case{"d:/x.dll", true},
                        Case{"Linkbay.dll", false}, Case{"\\Linkbay.dll", false}, Case{"..\\Linkbay.dll", false},
                        Case{"\\\\server\\share\\Linkbay.dll", false}, Case{"1:\\x.dll", false}, Case{"C:", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(KestrelAsio::IsAbsoluteDrivePath(c.path), c.expected);
  }
}

}  // namespace
