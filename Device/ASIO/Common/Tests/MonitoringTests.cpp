/*
 * Tests the input monitoring path of the driver in two ways. MonitorGainsOf is checked on its own
 * as a pure conversion of an ASIOInputMonitor record into left and right dB. The other tests open
 * the driver on a simulated machine from AsioMachineTest and send kAsioSetInputMonitor through
 * future(). The fixture helpers bind simulation exports to count how often a device parameter was
 * set and to read its last value. The gain block is decoded from the raw bytes the device
 * received.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Device/ASIO/Common/Monitoring.h"
#include "Device/ASIO/Common/Testing/AsioMachineTest.h"

namespace {

using AsioTesting::AsioMachineTest;
using KestrelAsio::MonitorGainBlock;

constexpr double MinusInfinity = -std::numeric_limits<double>::infinity();
// The table below shows this gain at pan 0 giving 0 dB on the left, so it is the unity gain value.
constexpr LONG Unity = 0x20000000;

void NoSwitch(LONG, ASIOBool) {}
LONG NoMessage(LONG, LONG, void*, double*) { return 0; }
// Only the buffer-switch and message callbacks are given; the other two entries stay null.
ASIOCallbacks Callbacks{&NoSwitch, nullptr, &NoMessage, nullptr};

// Infinite dB is compared exactly because inf minus inf is NaN, and no tolerance would pass then.
void ExpectDb(double actual, double expected) {
  if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
    return;
  }
  EXPECT_NEAR(actual, expected, 0.001);
}

TEST(MonitorGainsTest, GainAndPanGiveDbOnAConstantPowerLaw) {
  const struct {
    ASIOBool state;
    LONG gain;
    LONG pan;
    double left;
    double right;
  } cases[] = {
      {ASIOFalse, Unity, 0x3FFFFFFF, -200.0, -200.0},
      {ASIOTrue, Unity, 0x3FFFFFFF, -3.0103, -3.0103},
      {ASIOTrue, Unity, 0, 0.0, MinusInfinity},
      {ASIOTrue, 2 * Unity, 0, 6.0206, MinusInfinity},
      {ASIOTrue, 0, 0x3FFFFFFF, MinusInfinity, MinusInfinity},
      // A negative gain or pan is taken as 0.
      {ASIOTrue, -Unity, 0x3FFFFFFF, MinusInfinity, MinusInfinity},
      {ASIOTrue, Unity, -0x3FFFFFFF, 0.0, MinusInfinity},
  };
  // Worked values: a centred pan gives each side 10·log10(0.5) ≈ -3.0103 dB, and double gain at
  // pan 0 gives 20·log10(2) ≈ 6.0206 dB on the left. With the state off both sides read -200
  // whatever the gain is.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << ", gain " << c.gain << ", pan " << c.pan);
    // The fields are input, output, gain, state and pan, so only gain, state and pan vary here.
    const KestrelAsio::MonitorGains gains = KestrelAsio::MonitorGainsOf({0, 0, c.gain, c.state, c.pan});
    ExpectDb(gains.leftDb, c.left);
    ExpectDb(gains.rightDb, c.right);
  }
}

class MonitoringTest : public AsioMachineTest {
 protected:

  // Input buffers on the given host channels, in this order.
  static ASIOError CreateInputs(IASIO* driver, const std::vector<LONG>& channels) {
    std::vector<ASIOBufferInfo> infos;
    for (LONG channel : channels) infos.push_back({ASIOTrue, channel, {}});
    // 256 is the buffer size requested in frames, and the callbacks are needed for createBuffers
    // to run.
    return driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), 256, &Callbacks);
  }

  ULONG Sets(ULONG device, LONG parameter) {
    // The count is the number of times the device saw a set of this parameter, and it grows with
    // each set.
    return Bind<Linkbay::ParamSetsFunction>("LinkbaySimulation_ParamSets")(device, parameter);
  }

  Linkbay::Variant Value(ULONG device, LONG parameter) {
    const Linkbay::Variant id = DeviceId(device);
    const Linkbay::ParamRecord record{parameter, {}};
    Linkbay::Variant value;
    // A nonzero status means the device never received the parameter, and the message names which
    // one it was.
    EXPECT_EQ(Bind<Linkbay::GetParamValueFunction>("QDCI_GetParamValue")(&id, &record, &value), 0)
        << "parameter " << parameter << " never reached device " << device;
    return value;
  }

  // The last gain block device `device` took.
  MonitorGainBlock Gains(ULONG device) {
    const Linkbay::Variant value = Value(device, KestrelAsio::MonitorGainParameter);
    ULONG size = 0;
    const void* data = value.GetData(size);
    MonitorGainBlock block{};
    EXPECT_EQ(size, sizeof(block));
    // A size mismatch leaves the block zeroed instead of copying a partial record.
    if (data != nullptr && size == sizeof(block)) std::memcpy(&block, data, sizeof(block));
    return block;
  }
};

TEST_F(MonitoringTest, StateOffSwitchesMonitoringOnOnceWithBothSidesOff) {
  IASIO* driver = OpenDriver(1);
  ASSERT_EQ(CreateInputs(driver, {4, 2}), ASE_OK);
  // Construction sent both off once.
  ASSERT_EQ(Sets(0, -240), 1u);
  ASSERT_EQ(Sets(0, -241), 1u);
  // Input 2, unity gain, centred pan, but the state is off.
  ASIOInputMonitor monitor{2, 0, Unity, ASIOFalse, 0x3FFFFFFF};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
  // Switching monitoring on sends both parameters a second time, each with true.
  EXPECT_EQ(Sets(0, -240), 2u);
  EXPECT_EQ(Sets(0, -241), 2u);
  EXPECT_TRUE(Value(0, -240).GetBool());
  EXPECT_TRUE(Value(0, -241).GetBool());
  ASSERT_EQ(Sets(0, -242), 1u);
  MonitorGainBlock block = Gains(0);
  EXPECT_EQ(block.LeftDb, -200.0);
  EXPECT_EQ(block.RightDb, -200.0);
  EXPECT_EQ(block.Index, 2u);
  monitor.state = ASIOTrue;
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
  // When the state changes to on, only the gain block is sent again, because both switches already
  // hold true.
  EXPECT_EQ(Sets(0, -240), 2u) << "monitoring is on already";
  EXPECT_EQ(Sets(0, -241), 2u) << "the switch is on already";
  ASSERT_EQ(Sets(0, -242), 2u);
  block = Gains(0);
  EXPECT_NEAR(block.LeftDb, -3.0103, 0.001);
  EXPECT_NEAR(block.RightDb, -3.0103, 0.001);
  driver->disposeBuffers();
  driver->Release();
  // The values are read after Release, because the driver switches them off as it is released.
  EXPECT_FALSE(Value(0, -240).GetBool()) << "the driver switches monitoring off as it goes";
  EXPECT_FALSE(Value(0, -241).GetBool());
}

// `input` is the host's input channel, whatever buffers the host opened and in whatever order.
TEST_F(MonitoringTest, GainsGoOnlyToTheDeviceOfTheChannel) {
  IASIO* driver = OpenDriver(2);
  ASSERT_EQ(CreateInputs(driver, {9, 2}), ASE_OK);
  const struct {
    LONG input;
    ULONG device;
    ULONG index;
  } cases[] = {{9, 1, 1}, {2, 0, 2}, {0, 0, 0}, {15, 1, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input);
    // Counts are taken before each call, so the test checks that exactly one block went to one
    // device.
    const ULONG before[2] = {Sets(0, -242), Sets(1, -242)};
    ASIOInputMonitor monitor{c.input, 0, Unity, ASIOTrue, 0};
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS);
    EXPECT_EQ(Sets(c.device, -242), before[c.device] + 1);
    // With two devices, 1 - device is the other one.
    EXPECT_EQ(Sets(1 - c.device, -242), before[1 - c.device]) << "the other device is not told";
    EXPECT_EQ(Gains(c.device).Index, c.index);
    EXPECT_EQ(Gains(c.device).LeftDb, 0.0);
  }
  // Monitoring itself goes to every found device.
  EXPECT_TRUE(Value(0, -240).GetBool());
  EXPECT_TRUE(Value(1, -240).GetBool());
  driver->disposeBuffers();
  driver->Release();
}

TEST_F(MonitoringTest, MinusOneSetsEveryInputOfEveryDevice) {
  IASIO* driver = OpenDriver(2);
  ASIOInputMonitor monitor{-1, 0, Unity, ASIOTrue, 0};
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_SUCCESS) << "no buffers are needed for -1";
  for (ULONG device : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "device " << device);
    // Eight gain blocks go to each device, one per input.
    EXPECT_EQ(Sets(device, -242), 8u);
    EXPECT_EQ(Gains(device).Index, 7u) << "the last input goes last";
  }
  driver->Release();
}

// The host's record and input are outside input: a bad one is refused before anything is sent.
TEST_F(MonitoringTest, NullRecordOrInputOutOfRangeIsRefused) {
  IASIO* driver = OpenDriver(1);
  ASSERT_EQ(CreateInputs(driver, {0, 1}), ASE_OK);
  EXPECT_EQ(driver->future(kAsioSetInputMonitor, nullptr), ASE_InvalidParameter);
  // One device has inputs 0 to 7, so 8 is just past the end, -2 is below the special -1, and the
  // extremes check for overflow.
  for (LONG input : {LONG{8}, LONG{-2}, LONG{127}, LONG{0x7FFFFFFF}, LONG{-0x7FFFFFFF - 1}}) {
    SCOPED_TRACE(testing::Message() << "input " << input);
    ASIOInputMonitor monitor{input, 0, Unity, ASIOTrue, 0};
    EXPECT_EQ(driver->future(kAsioSetInputMonitor, &monitor), ASE_InvalidParameter);
  }
  // Both parameters were sent once, at construction, and no gain block was sent, so no refusal
  // reached the device.
  EXPECT_EQ(Sets(0, -240), 1u) << "only construction's";
  EXPECT_EQ(Sets(0, -241), 1u);
  EXPECT_EQ(Sets(0, -242), 0u);
  driver->disposeBuffers();
  driver->Release();
}

TEST_F(MonitoringTest, FutureServesItsSelectorsAndNoOthers) {
  IASIO* driver = OpenDriver(1);
  const struct {
    LONG selector;
    ASIOError answer;
  } cases[] = {
      {kAsioEnableTimeCodeRead, ASE_SUCCESS}, {kAsioDisableTimeCodeRead, ASE_SUCCESS},
      {kAsioCanInputMonitor, ASE_SUCCESS},    {kAsioCanTimeInfo, ASE_SUCCESS},
      {kAsioCanTimeCode, ASE_SUCCESS},        {kAsioTransport, ASE_NotPresent},
      {kAsioSetInputGain, ASE_NotPresent},    {kAsioCanTransport, ASE_NotPresent},
      {kAsioCanOutputMeter, ASE_NotPresent},  {0, ASE_NotPresent},
      {-1, ASE_NotPresent},                   {0x7FFFFFFF, ASE_NotPresent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector);
    // A null argument is passed with each selector; no selector listed here needs one to answer.
    EXPECT_EQ(driver->future(c.selector, nullptr), c.answer);
  }
  EXPECT_EQ(Sets(0, -240), 1u) << "no selector but kAsioSetInputMonitor sends anything";
  driver->Release();
}

}  // namespace
