/*
 * Runs the host stream end to end on one device's driver and checks both the numbers and the text
 * DescribeStream makes of them: a full stream with outputReady and time info, a buffer size the
 * device refuses, a rate the driver refuses, and loopback at the high rates.
 */
#include <string>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/ASIO/Common/Testing/AsioStream.h"

namespace {

class AsioStreamTest : public AsioTesting::AsioMachineTest {
 protected:
  // The host's stream on the driver of one Kestrel.
  std::string StreamAndDescribe(const AsioTesting::AsioStreamOptions& options, AsioTesting::AsioStreamResult& result) {
    // One device is brought up; its simulated device loops the outputs back while the stream runs.
    BringUp(1);
    IASIO* driver = Create();
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    result = AsioTesting::StreamAsio(driver, machine_->Kestrel(0).get(), options);
    driver->Release();
    return AsioTesting::DescribeStream(options, result);
  }
};

TEST_F(AsioStreamTest, ReportsSwitchesPositionsMessagesAndTheLoopWithItsOptions) {
  AsioTesting::AsioStreamOptions options;
  options.bufferSize = 128;
  options.sampleRate = 44100;
  options.outputReady = true;
  options.timeInfo = true;
  options.milliseconds = 1000;
  AsioTesting::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  ASSERT_EQ(result.started, ASE_OK) << text;
  // The device's frames since the first switch match the switches after it within one buffer; for
  // example 344 switches give 43904 frames, give or take 128.
  EXPECT_NEAR(static_cast<double>(result.deviceFramesBetween), static_cast<double>(result.switches - 1) * 128, 128);
  EXPECT_EQ(result.timeInfoSwitches, result.switches);
  // The first switch reports position 0, so the last one reports one buffer fewer than the
  // switches times 128.
  EXPECT_EQ(result.lastPosition, (result.switches - 1) * 128);
  const std::string switches = "  switches: " + std::to_string(result.switches) + " (";
  // Each fragment only has to appear somewhere in the text, so the varying counts around it do not
  // matter.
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
  // A non-negative latency means the output was found again on the inputs.
  EXPECT_GE(result.loop.Latency, 0) << text;
}

TEST_F(AsioStreamTest, ReportsASizeTheDeviceRefuses) {
  AsioTesting::AsioStreamOptions options;
  // The device does not take 257 frames, so createBuffers is refused and start is never attempted,
  // which leaves it "not present".
  options.bufferSize = 257;
  AsioTesting::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  EXPECT_EQ(result.created, ASE_InvalidParameter);
  EXPECT_EQ(result.switches, 0u);
  EXPECT_NE(text.find("  createBuffers: invalid parameter, start: not present\n"), std::string::npos) << text;
}

// A rate the driver refuses is shown as refused, and nothing streams at the default rate instead.
TEST_F(AsioStreamTest, ARefusedRateIsShownAndNothingStreams) {
  AsioTesting::AsioStreamOptions options;
  // The driver refuses 12345 Hz with no clock, and the whole description is the single refusal
  // line.
  options.sampleRate = 12345;
  AsioTesting::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  EXPECT_EQ(result.rateSet, ASE_NoClock);
  EXPECT_EQ(result.created, ASE_NotPresent);
  EXPECT_EQ(result.switches, 0u);
  EXPECT_FALSE(AsioTesting::Streamed(result));
  EXPECT_EQ(text, "  setSampleRate(12345 Hz) refused: no clock; nothing streamed\n");
}

// At the high rates the output reaches the inputs unharmed once the stream has settled.
class AsioStreamAtRateTest : public AsioStreamTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(AsioStreamAtRateTest, EveryFrameComesBackAfterTheSettle) {
  AsioTesting::AsioStreamOptions options;
  options.sampleRate = GetParam();
  options.milliseconds = 300;
  AsioTesting::AsioStreamResult result;
  const std::string text = StreamAndDescribe(options, result);
  ASSERT_EQ(result.started, ASE_OK) << text;
  EXPECT_GE(result.loop.Latency, 0) << text;
  // At least a tenth of a second's frames must be compared, for example 9600 at 96000 Hz, out of
  // the 300 ms streamed.
  EXPECT_GE(result.loop.FramesCompared, GetParam() / 10) << text;
  EXPECT_EQ(result.loop.Mismatches, 0u) << text;
}

// Case names come out as "96000Hz" and "192000Hz".
INSTANTIATE_TEST_SUITE_P(HighRates, AsioStreamAtRateTest, ::testing::Values(96000u, 192000u),
                         [](const ::testing::TestParamInfo<ULONG>& info) { return std::to_string(info.param) + "Hz"; });

}  // namespace
