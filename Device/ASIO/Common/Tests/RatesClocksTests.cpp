/*
 * Tests the driver's sample rate, clock source, channel name and latency calls on a simulated
 * machine from AsioMachineTest. A refusal hook rejects chosen property requests. TakeTrace returns
 * the requests sent since the last call, named like "A0 GET", so each test can check what the
 * driver asked for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"

namespace {

using AsioTesting::AsioMachineTest;
using AsioTesting::Eventually;
using Trace = std::vector<std::string>;

// sampleRateDidChange appends here. The vector is global because the callback has no context, and
// SetUp clears it.
std::vector<double> reportedRates;
void NoSwitch(LONG, ASIOBool) {}
void RateChanged(ASIOSampleRate rate) { reportedRates.push_back(rate); }
LONG NoMessage(LONG, LONG, void*, double*) { return 0; }
ASIOCallbacks Callbacks{&NoSwitch, &RateChanged, &NoMessage, nullptr};

// Requests a device refuses, as the trace names them ("A0 GET"), on one handle or any.
class RatesClocksTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    reportedRates.clear();
    // The hook is installed once per test and reads refused_ on each property request.
    Platform::Ks::RefusePropertyRequests(&RefuseListed, this);
  }

  void TearDown() override {
    // The hook is removed before the machine is torn down, so no later request calls into this
    // test.
    Platform::Ks::RefusePropertyRequests(nullptr, nullptr);
    AsioMachineTest::TearDown();
  }

  // Refuses `request` from now on, on `handle` only unless it is null.
  void Refuse(const std::string& request, HANDLE handle = nullptr) {
    std::lock_guard guard(refusedLock_);
    refused_.push_back({request, handle, {}});
  }

  void RefuseNothing() {
    std::lock_guard guard(refusedLock_);
    refused_.clear();
  }

 private:
  static NTSTATUS RefuseListed(void* context, const KSPROPERTY& property, HANDLE handle) {
    auto* test = static_cast<RatesClocksTest*>(context);
    // For example, a SET of property 4 in the device set gives "D4 SET". A set that is neither
    // gives "?".
    const char* set = property.Set == DevicePropertySetId ? "D" : property.Set == AsioPropertySetId ? "A" : "?";
    const std::string text =
        set + std::to_string(property.Id) + ((property.Flags & KSPROPERTY_TYPE_SET) != 0 ? " SET" : " GET");
    // Refuse and RefuseNothing take the same lock, so the list can change while requests are being
    // checked.
    std::lock_guard guard(test->refusedLock_);
    for (const AsioTesting::Request& refused : test->refused_) {
      // An entry with a null handle matches the request on any handle.
      if (refused.text == text && (refused.handle == nullptr || refused.handle == handle)) return STATUS_UNSUCCESSFUL;
    }
    return STATUS_SUCCESS;
  }

  std::mutex refusedLock_;
  std::vector<AsioTesting::Request> refused_;
};

TEST_F(RatesClocksTest, RefusedClockListAnswersSeeControlPanelAndIsNotCached) {
  BringUp(1);
  Refuse("A0 GET");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  ASIOClockSource clocks[4];
  // The 0x5A fill shows that the fallback entry's fields are really written.
  std::memset(clocks, 0x5A, sizeof(clocks));
  LONG count = 4;
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(clocks[0].index, 0);
  EXPECT_EQ(clocks[0].associatedChannel, -1);
  EXPECT_EQ(clocks[0].associatedGroup, -1);
  EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
  EXPECT_STREQ(clocks[0].name, "See Control Panel");
  TakeTrace();
  // The list was refused, so no cached list exists and even reference 0 is unknown. Nothing is
  // sent.
  EXPECT_EQ(driver->setClockSource(0), ASE_NotPresent) << "the cache never held a list";
  EXPECT_TRUE(TakeTrace().empty());

  RefuseNothing();
  count = 4;
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  ASSERT_GT(count, 0);
  // This keeps the real count, which the later set is checked against after the list is refused
  // again.
  const LONG cached = count;
  Refuse("A0 GET");
  count = 4;
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  TakeTrace();
  // A refused read answers the fallback entry but does not replace the list that was cached
  // before.
  EXPECT_EQ(driver->setClockSource(cached - 1), ASE_OK) << "the refusal left the cached list alone";
  EXPECT_EQ(TakeTrace(), (Trace{"A0 SET"}));
  driver->Release();
}

// A refusal of reference 0 is taken all the same; KestrelUsb lists its internal clock alone, so
// any other reference is beyond the cached list and nothing is sent for it.
TEST_F(RatesClocksTest, ARefusedClockSourceIsAcceptedForReferenceZero) {
  IASIO* driver = OpenDriver(1);
  ASIOClockSource clocks[12];
  LONG count = 12;
  // The device lists one source, so the cached list holds only reference 0.
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  EXPECT_EQ(count, 1);
  Refuse("A0 SET");
  TakeTrace();
  const struct {
    LONG reference;
    ASIOError answer;
    Trace sent;
  } cases[] = {
      {0, ASE_OK, {"A0 SET"}},
      {1, ASE_NotPresent, {}},
      {3, ASE_NotPresent, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "reference " << c.reference);
    // Reference 0 is sent and answered ASE_OK despite the refusal. References 1 and 3 are refused
    // before anything is sent.
    EXPECT_EQ(driver->setClockSource(c.reference), c.answer);
    EXPECT_EQ(TakeTrace(), c.sent);
  }
  driver->Release();
}

TEST_F(RatesClocksTest, ARateOneOfTwoDevicesRefusesLeavesTheFirstSwitchedAndTellsTheHost) {
  IASIO* driver = OpenDriver(2);
  std::vector<ASIOBufferInfo> infos = {{ASIOTrue, 0, {}}, {ASIOFalse, 0, {}}};
  ASSERT_EQ(driver->createBuffers(infos.data(), 2, 256, &Callbacks), ASE_OK);
  // The handles are in device order, so slot 1 belongs to the second device.
  const std::vector<HANDLE> slots = HandlesInOrder();
  ASSERT_EQ(slots.size(), 2u);
  TakeTrace();
  Refuse("D4 SET", slots[1]);
  EXPECT_EQ(driver->setSampleRate(96000.0), ASE_NoClock);
  // The requests go to the devices in order. The refusal comes at the second device's D4 SET,
  // after the first device already switched.
  EXPECT_EQ(TakeTrace(slots), (Trace{"A18 SET @0", "A18 SET @1", "A11 SET @0", "D4 SET @0", "D4 SET @1"}));
  EXPECT_EQ(reportedRates, (std::vector<double>{96000.0})) << "the host hears of the rate all the same";
  ASIOSampleRate rate = 0;
  // The driver reports the rate the first device now runs at.
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 96000.0) << "the device before the refusing one switched";
  driver->disposeBuffers();
  driver->Release();
}

// The device takes whole rates: a fraction is cut, never rounded, so 44100.7 asks for 44100 and
// 44099.9 for 44099, which the device refuses.
TEST_F(RatesClocksTest, CanSampleRateAsksForTheRateCutToAnInteger) {
  IASIO* driver = OpenDriver(1);
  const struct {
    double rate;
    ASIOError answer;
  } cases[] = {{44100.7, ASE_OK}, {44099.9, ASE_NoClock}, {48000.999, ASE_OK}, {47999.5, ASE_NoClock}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate);
    TakeTrace();
    EXPECT_EQ(driver->canSampleRate(c.rate), c.answer);
    // Each query sends one A18 SET, with the rate cut to an integer.
    EXPECT_EQ(TakeTrace(), (Trace{"A18 SET"}));
  }
  driver->Release();
}

// Host input 9 of two Kestrels (8 inputs each) is input 1 of the second: the second device is
// asked, and answers the name of its input 1.
TEST_F(RatesClocksTest, HostInputsBeyondTheFirstDeviceAreInputsOfTheSecond) {
  IASIO* driver = OpenDriver(2);
  const std::vector<HANDLE> slots = HandlesInOrder();
  ASSERT_EQ(slots.size(), 2u);
  const auto name = [&](LONG channel) {
    ASIOChannelInfo info{channel, ASIOTrue, 0, 0, 0, {}};
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_OK);
    return std::string(info.name);
  };
  // Two different names are needed, or matching input 1 would prove nothing.
  const std::string first = name(1);
  const std::string other = name(0);
  ASSERT_NE(first, other) << "the device names each input";
  TakeTrace();
  EXPECT_EQ(name(9), first);
  // The name comes only from the second device's handle, which shows the channel mapping.
  EXPECT_EQ(TakeTrace(slots), (Trace{"A16 GET @1"}));
  driver->Release();
}

TEST_F(RatesClocksTest, LatenciesNeedTheHandleAndARefusalLeavesThem) {
  IASIO* driver = OpenDriver(1);
  Refuse("A19 GET");
  LONG input = -5;
  LONG output = -6;
  // A refused latency read still answers ASE_OK and leaves the host's values untouched.
  EXPECT_EQ(driver->getLatencies(&input, &output), ASE_OK);
  EXPECT_EQ(input, -5);
  EXPECT_EQ(output, -6);
  RefuseNothing();
  machine_->pnp.SurpriseRemove(machine_->devices[0]);
  LONG inputs = -1;
  LONG outputs = -1;
  // Removal is noticed asynchronously, so the test polls until the channel count drops to 0.
  EXPECT_TRUE(Eventually([&] {
    driver->getChannels(&inputs, &outputs);
    return inputs == 0;
  })) << "the device is closed";
  TakeTrace();
  // Without a device handle, nothing is sent and the error answer leaves the outputs unchanged.
  EXPECT_EQ(driver->getLatencies(&input, &output), ASE_HWMalfunction);
  EXPECT_TRUE(TakeTrace().empty());
  EXPECT_EQ(input, -5);
  driver->Release();
}

}  // namespace
