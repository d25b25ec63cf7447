/*
 * Tests the DbgPrint family: each fixture routes formatted messages into a vector through
 * SetDebugSink and clears the sink at teardown. The tests check kernel format conversions, cutting
 * at DebugPrintLimit, and a sink that prints from inside itself.
 */
#include "Platform/Kernel/Debug.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Base/Status.h"

namespace {

class DebugPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::Kernel::SetDebugSink([this](std::string_view message) { messages_.emplace_back(message); });
  }
  void TearDown() override { Platform::Kernel::SetDebugSink({}); }

  std::vector<std::string> messages_;
};

TEST_F(DebugPrint, FormatsKernelConversionsIntoTheSink) {
  WCHAR path[] = u"\\Registry\\Machine\\System";
  // Length covers only 17 characters, so %wZ must print just the "\Registry\Machine" prefix, not
  // the whole buffer.
  UNICODE_STRING registryPath{static_cast<USHORT>(17 * sizeof(WCHAR)), sizeof path, path};
  char name[] = "KestrelUsb";
  // Length 7 limits %Z to "Kestrel", checking that counted strings are not read up to their
  // terminator.
  ANSI_STRING driverName{7, sizeof name, name};
  EXPECT_EQ(DbgPrint("%ws %d|", u"rate", 48000), static_cast<ULONG>(STATUS_SUCCESS));
  DbgPrintEx(0, 0, "%wZ|%Z|%S", &registryPath, &driverName, u"x");
  // KdPrint takes its arguments in double parentheses; %I64u must print a value wider than 32
  // bits.
  KdPrint(("%I64u %ld\n", 10000000000ULL, LONG{-3}));
  KdPrintEx((0, 3, "%p", static_cast<void*>(nullptr)));
  const std::vector<std::string> expected = {"rate 48000|", "\\Registry\\Machine|Kestrel|x", "10000000000 -3\n",
                                             "0000000000000000"};
  EXPECT_EQ(messages_, expected);
}

TEST_F(DebugPrint, LongMessagesAreCutAtTheTransmitLimit) {
  // The width of 600 pads "end" on the left with spaces. The expected text is DebugPrintLimit
  // spaces, so the cut falls before "end".
  DbgPrint("%600hs", "end");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], std::string(Platform::Kernel::DebugPrintLimit, ' '));
}

TEST_F(DebugPrint, SinkMayPrintAgain) {
  Platform::Kernel::SetDebugSink([this](std::string_view message) {
    messages_.emplace_back(message);
    // The size guard lets the sink print once more only; without it, the nested DbgPrint would
    // recurse without end.
    if (messages_.size() == 1) DbgPrint("again");
  });
  DbgPrint("first");
  const std::vector<std::string> expected = {"first", "again"};
  EXPECT_EQ(messages_, expected);
}

}  // namespace
