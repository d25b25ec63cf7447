/*
 * Checks the debug streams against what leaves them. DebugOutputCapture collects the texts sent to
 * the debugger, and a UdpListener receives the datagrams once a test sets its port. Most tests
 * build their own DebugOutput, so the banner and the host lookup start fresh each time. One test
 * uses the process's record, and one opens a console in the PipeConsoleTest fixture.
 */
#include "Device/QvFramework/System/DebugStream.h"

#include "Platform/Win32/Files/Console.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"
#include "Platform/Win32/Files/Testing/PipeConsoleTest.h"
#include "Platform/Win32/Network/Testing/UdpListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Platform::Win32::Testing::DebugOutputCapture;
using Platform::Win32::Testing::UdpListener;
using Texts = std::vector<std::string>;

// Sent once, ahead of the first datagram; with no host the middle one is the loopback address.
const std::vector<std::string> Banner = {"*** APPLICATION Launched on ", "127.0.0.1", "***\n"};

TEST(DebugStream, FlushesReachTheDebuggerWithoutAPort) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  EXPECT_EQ(output.GetPort(), -1);
  output.NarrowStream() << "narrow text" << std::flush;
  output.WideStream() << u"wide \u00e9\U0001F600" << std::flush;
  output.NarrowStream() << "one "
                        << "flush" << std::flush;
  EXPECT_EQ(capture.Texts(), (Texts{"narrow text", "wide \xc3\xa9\xf0\x9f\x98\x80", "one flush"}));
}

TEST(DebugStream, BulkWritesLeaveInChunksOf1023) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  // 3000 = 1023 + 1023 + 954: two full chunks leave during the write, and the last 954 wait for
  // the flush.
  output.NarrowStream() << std::string(3000, 'n');
  EXPECT_EQ(capture.Texts(), (Texts{std::string(1023, 'n'), std::string(1023, 'n')})) << "954 still pending";
  output.NarrowStream() << std::flush;
  EXPECT_EQ(capture.Texts().back(), std::string(954, 'n'));
  // 2046 is exactly two chunks, so both leave during the write and the flush finds nothing
  // pending: three earlier texts plus two make five.
  output.WideStream() << std::u16string(2046, u'w').c_str() << std::flush;
  EXPECT_EQ(capture.Texts().size(), 5u);
  EXPECT_EQ(capture.Texts()[3], std::string(1023, 'w'));
  EXPECT_EQ(capture.Texts()[4], std::string(1023, 'w'));
}

TEST(DebugStream, SingleCharactersCollectUntilTheNextFlush) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  // put goes past the bulk path, so no chunk limit applies and all 1500 characters leave as one
  // text.
  for (int i = 0; i < 1500; ++i) output.NarrowStream().put('c');
  EXPECT_TRUE(capture.Texts().empty());
  output.NarrowStream().flush();
  EXPECT_EQ(capture.Texts(), Texts{std::string(1500, 'c')});
}

TEST(DebugStream, AChunkBoundaryNeverSplitsACharacter) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  // Each string puts a multi-unit character across position 1023: a two-byte sequence after 1022
  // bytes, a surrogate pair after 1022 units and a three-byte sequence after 1021 bytes. So each
  // chunk ends short, and the character opens the next text.
  output.NarrowStream() << std::string(1022, 'a') + "\xc3\xa9" + "b" << std::flush;
  output.WideStream() << (std::u16string(1022, u'a') + u"\U0001F600b").c_str() << std::flush;
  output.NarrowStream() << std::string(1021, 'a') + "\xe2\x82\xac" << std::flush;
  EXPECT_EQ(capture.Texts(), (Texts{std::string(1022, 'a'),
                                    "\xc3\xa9"
                                    "b",
                                    std::string(1022, 'a'),
                                    "\xf0\x9f\x98\x80"
                                    "b",
                                    std::string(1021, 'a'), "\xe2\x82\xac"}));
}

TEST(DebugStream, PendingTextLeavesWhenTheRecordGoes) {
  DebugOutputCapture capture;
  {
    Qv::DebugOutput output;
    output.NarrowStream() << "last words";
    output.WideStream() << u"wide last";
    EXPECT_TRUE(capture.Texts().empty());
  }
  // The record's fields are destroyed in reverse order, so the wide stream flushes before the
  // narrow one.
  EXPECT_EQ(capture.Texts(), (Texts{"wide last", "last words"}));
}

TEST(DebugStream, PortsOutside1To65535AreRefused) {
  Qv::DebugOutput output;
  for (int port : {0, -1, 65536, 100000}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(output.SetPort(port));
    EXPECT_EQ(output.GetPort(), -1);
  }
  EXPECT_TRUE(output.SetPort(65535));
  EXPECT_EQ(output.GetPort(), 65535);
  // A refused value keeps the previous port, here 65535.
  EXPECT_FALSE(output.SetPort(0));
  EXPECT_EQ(output.GetPort(), 65535);
}

class DebugDatagramTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listener_.IsOpen()); }

  // Takes count datagrams in order, then checks that none is left over.
  std::vector<std::string> Received(size_t count) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) texts.push_back(listener_.Receive());
    EXPECT_FALSE(listener_.HasMore());
    return texts;
  }

  UdpListener listener_;
};

TEST_F(DebugDatagramTest, WithAPortAndNoHostTextGoesToTheLoopbackAfterTheBanner) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  ASSERT_TRUE(output.SetPort(listener_.Port()));
  output.NarrowStream() << "first text" << std::flush;
  EXPECT_EQ(Received(4), (Texts{Banner[0], Banner[1], Banner[2], "first text"}));
  output.NarrowStream() << "second" << std::flush;
  EXPECT_EQ(Received(1), Texts{"second"}) << "the banner goes once";
  // Once a port is set, flushes go only as datagrams.
  EXPECT_TRUE(capture.Texts().empty()) << "nothing reaches the debugger";
}

TEST_F(DebugDatagramTest, TextIsChunkedAsForTheDebugger) {
  Qv::DebugOutput output;
  ASSERT_TRUE(output.SetPort(listener_.Port()));
  output.NarrowStream() << std::string(3000, 'x') << std::flush;
  EXPECT_EQ(Received(6), (Texts{Banner[0], Banner[1], Banner[2], std::string(1023, 'x'), std::string(1023, 'x'),
                                std::string(954, 'x')}));
}

TEST_F(DebugDatagramTest, AnEmptyFlushSendsOnlyTheBanner) {
  Qv::DebugOutput output;
  ASSERT_TRUE(output.SetPort(listener_.Port()));
  output.NarrowStream() << std::flush;
  // The empty flush still triggers the banner but sends no empty datagram; the second flush sends
  // nothing at all.
  EXPECT_EQ(Received(3), Banner);
  output.NarrowStream() << std::flush;
  EXPECT_FALSE(listener_.HasMore());
}

TEST_F(DebugDatagramTest, WideTextTravelsAsUtf8) {
  Qv::DebugOutput output;
  ASSERT_TRUE(output.SetPort(listener_.Port()));
  output.WideStream() << u"caf\u00e9 \U0001F600" << std::flush;
  EXPECT_EQ(Received(4), (Texts{Banner[0], Banner[1], Banner[2], "caf\xc3\xa9 \xf0\x9f\x98\x80"}));
}

TEST_F(DebugDatagramTest, AGivenHostIsResolvedOnce) {
  Qv::DebugOutput output;
  output.SetHost("LOCALHOST");
  ASSERT_TRUE(output.SetPort(listener_.Port()));
  output.NarrowStream() << "via host" << std::flush;
  // The host is given in capitals and resolves to the loopback, which the banner reports.
  EXPECT_EQ(Received(4), (Texts{Banner[0], "127.0.0.1", Banner[2], "via host"}));
}

TEST(DebugOutputRecord, TheProcessHasOneRecordOnItsOwnStreams) {
  Qv::DebugOutput& output = Qv::GetDebugOutput();
  EXPECT_EQ(&output, &Qv::GetDebugOutput());
  // Before a console is opened, the record writes to its own streams, not to std::cerr.
  EXPECT_NE(&output.NarrowStream(), &std::cerr);
  DebugOutputCapture capture;
  output.NarrowStream() << "process text" << std::flush;
  EXPECT_EQ(capture.Texts(), Texts{"process text"});
}

using DebugConsoleTest = Platform::Win32::Testing::PipeConsoleTest;

TEST_F(DebugConsoleTest, TheConsoleTakesTheStandardStreamsAndTheDebugText) {
  DebugOutputCapture capture;
  Qv::DebugOutput output;
  Qv::OpenDebugConsole(output);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
  EXPECT_EQ(info.dwSize.Y, 500);
  // OpenDebugConsole switched the current streams to the standard error ones, so the debug text
  // leaves through the console and none reaches the debugger.
  EXPECT_EQ(&output.NarrowStream(), &std::cerr);
  EXPECT_EQ(&output.WideStream(), &Platform::Win32::WideStandardError());
  output.NarrowStream() << "narrow debug\n";
  output.WideStream() << u"wide debug\u00e9\n";
  std::printf("program output\n");
  std::fflush(stdout);
  EXPECT_EQ(Written(2), "narrow debug\nwide debug\xc3\xa9\n");
  EXPECT_EQ(Written(1), "program output\n");
  EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
