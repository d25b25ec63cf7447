/*
 * Streams the ASIO driver of one simulated Kestrel through Demo::StreamAsio and checks both the
 * AsioStreamResult and the text Demo::DescribeStream makes from it. A fixture does the whole round
 * (bring up, create, init, stream, release, describe), so each test only sets options and reads
 * back results. Further tests cover a refused buffer size, a refused rate, the host command's
 * option parsing, and an output-to-input loop at high rates.
 */
#include <string>
#include <vector>

#include "Demo/AsioStream.h"
#include "Device/ASIO/Common/Tests/AsioMachineTest.h"

namespace {

class AsioStreamTest : public AsioTesting::AsioMachineTest {
 protected:
  // The host's stream on the driver of one Kestrel.
  std::string StreamAndDescribe(const Demo::AsioStreamOptions& options, Demo::AsioStreamResult& result) {
    // Asks the base fixture for one device; that is the device Kestrel(0) hands to StreamAsio
    // below.
    BringUp(1);
    IASIO* driver = Create();
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    // The result is complete before the driver is released, and DescribeStream then works from the
    // options and the result alone.
    result = Demo::StreamAsio(driver, machine_->Kestrel(0).get(), options);
    driver->Release();
    return Demo::DescribeStream(options, result);
  }
};

TEST_F(AsioStreamTest, ReportsSwitchesPositionsMessagesAndTheLoopWithItsOptions) {
  Demo::AsioStreamOptions options;
  options.bufferSize = 128;
  options.sampleRate = 44100;
  options.outputReady = true;
  options.timeInfo = true;
  options.milliseconds = 1000;
  Demo::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  ASSERT_EQ(result.started, ASE_OK) << text;
  // Between the first and last switch lie switches - 1 periods of 128 frames: 100 switches gives
  // 12672 device frames, allowed to be off by up to one buffer either way.
  EXPECT_NEAR(static_cast<double>(result.deviceFramesBetween), static_cast<double>(result.switches - 1) * 128, 128);
  EXPECT_EQ(result.timeInfoSwitches, result.switches);
  // The position at the first switch is zero, so with 100 switches the last one reports exactly 99
  // * 128 = 12672.
  EXPECT_EQ(result.lastPosition, (result.switches - 1) * 128);
  // Only the prefix is matched, because the text after the parenthesis varies from run to run.
  const std::string switches = "  switches: " + std::to_string(result.switches) + " (";
  // Each fragment must appear somewhere in the description; varying parts such as the count of
  // frames compared are left out of the fragments.
  for (const std::string& line :
       {std::string("streaming 1 s at 44100 Hz, 128 frames, 8 inputs and 4 "
                    "outputs, time info with outputReady\n"),
        switches,
        std::string("  indexes out of turn: 0; positions off: 0; time stamps "
                    "not rising: 0\n"),
        "  position: " + std::to_string(result.lastPosition) + " frames at the last switch",
        std::string("  messages: kAsioSupportsTimeInfo x1"), std::string(" frames compared, 0 differ\n"), std::string("  stop: ok\n")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  EXPECT_GE(result.loop.Latency, 0) << text;
}

TEST_F(AsioStreamTest, ReportsASizeTheDeviceRefuses) {
  Demo::AsioStreamOptions options;
  // The driver answers createBuffers for 257 frames with ASE_InvalidParameter, so start is never
  // reached and no switch happens.
  options.bufferSize = 257;
  Demo::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  EXPECT_EQ(result.created, ASE_InvalidParameter);
  EXPECT_EQ(result.switches, 0u);
  EXPECT_NE(text.find("  createBuffers: invalid parameter, start: not present\n"), std::string::npos) << text;
}

// A rate the driver refuses is shown as refused, and nothing streams at the default rate instead.
TEST_F(AsioStreamTest, ARefusedRateIsShownAndNothingStreams) {
  Demo::AsioStreamOptions options;
  options.sampleRate = 12345;
  Demo::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  EXPECT_EQ(result.rateSet, ASE_NoClock);
  EXPECT_EQ(result.created, ASE_NotPresent);
  EXPECT_EQ(result.switches, 0u);
  EXPECT_FALSE(Demo::Streamed(result));
  // Exact equality shows the description stops at the refused rate and prints no buffer or stream
  // lines.
  EXPECT_EQ(text, "  setSampleRate(12345 Hz) refused: no clock; nothing streamed\n");
}

TEST(AsioHostCommandTest, TheStreamsOptionsNeedStreamAndNumbersInRange) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;  // null: accepted
  } cases[] = {
      {{}, nullptr},
      {{"--32", "--devices", "2", "--stream", "1.5", "--size", "128", "--rate", "44100", "--time-info"}, nullptr},
      {{"--size", "128"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--rate", "44100"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--output-ready"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--stream", "0"}, "--stream 0: not a number in range"},
      {{"--stream", "1", "--rate", "fast"}, "--rate fast: not a number in range"},
      {{"--devices", "9"}, "--devices 9: not a number in range"},
      {{"--stream"}, "--stream: not a number in range"},
      {{"--loud"}, "unknown argument --loud"},
  };
  // Each case must return true exactly when no error is expected, and must leave the error empty
  // on success.
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    Demo::AsioHostCommand command;
    std::string error;
    EXPECT_EQ(Demo::ParseAsioHostCommand(c.arguments, command, error), c.error == nullptr);
    EXPECT_EQ(error, c.error == nullptr ? "" : c.error);
  }
  Demo::AsioHostCommand command;
  std::string error;
  // Case 1 is parsed again so its fields can be checked: "--stream 1.5" becomes 1500 milliseconds,
  // and outputReady stays false because "--output-ready" is not given.
  ASSERT_TRUE(Demo::ParseAsioHostCommand(cases[1].arguments, command, error));
  EXPECT_TRUE(command.wide32);
  EXPECT_EQ(command.devices, 2u);
  EXPECT_TRUE(command.stream);
  EXPECT_EQ(command.options.milliseconds, 1500);
  EXPECT_EQ(command.options.bufferSize, 128);
  EXPECT_EQ(command.options.sampleRate, 44100.0);
  EXPECT_TRUE(command.options.timeInfo);
  EXPECT_FALSE(command.options.outputReady);
}

// At the high rates the output reaches the inputs unharmed once the stream has settled.
class AsioStreamAtRateTest : public AsioStreamTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(AsioStreamAtRateTest, EveryFrameComesBackAfterTheSettle) {
  Demo::AsioStreamOptions options;
  options.sampleRate = GetParam();
  options.milliseconds = 300;
  Demo::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  ASSERT_EQ(result.started, ASE_OK) << text;
  EXPECT_GE(result.loop.Latency, 0) << text;
  // 300 ms must yield at least a tenth of a second of compared frames, e.g. 9600 at 96000 Hz,
  // which leaves time for the stream to settle.
  EXPECT_GE(result.loop.FramesCompared, GetParam() / 10) << text;
  EXPECT_EQ(result.loop.Mismatches, 0u) << text;
}

// The name function turns each parameter into a test-name suffix such as 96000Hz.
INSTANTIATE_TEST_SUITE_P(HighRates, AsioStreamAtRateTest, ::testing::Values(96000u, 192000u),
                         [](const ::testing::TestParamInfo<ULONG>& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace
