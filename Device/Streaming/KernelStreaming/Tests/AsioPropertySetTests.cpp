// The ASIO property set as a host's driver speaks it: the driver over the simulated Kestrel, the
// control filter opened by its interface, host buffers from VirtualAlloc, switch events from
// CreateEvent, every request through DeviceIoControl, as a 64-bit and as a 32-bit caller. Time is
// virtual and stepped a millisecond at a time; the host serves a switch between steps.
#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"

#include "Device/Streaming/KernelStreaming/AsioBufferClient.h"
#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/Tests/AsioTestHost.h"
#include "Device/Streaming/KernelStreaming/Tests/DriverOnKestrel.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Synchronization.h"
#include "Platform/Win32/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace Platform::Kernel;
using AsioTesting::AsioTestHost;

class AsioPropertySetTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    driver.kestrel->SetLoopback(true);
  }

  void TearDown() override {
    hosts.clear();
    driver.Stop();
    EXPECT_EQ(ReferencedObjectCount(), 0u);
    Platform::Ks::SetThreadIs32Bit(false);
    Platform::Win32::SetProcessIs32Bit(false);
    AsioBufferClient::SetDefaultBufferSize(0);
    KsDeviceContext::SetRequestedAsioRate(0);
    KernelTest::TearDown();
  }

  AsioTestHost& Host() {
    hosts.push_back(std::make_unique<AsioTestHost>());
    return *hosts.back();
  }

  // Steps virtual time until the host has served `switches` switches (or a second has passed
  // without one).
  static void RunSwitches(AsioTestHost& host, ULONG switches) {
    ULONG idle = 0;
    while (host.Switches().size() < switches && idle < 1000) {
      AdvanceTimeMs(1);
      idle = host.Serve() ? 0 : idle + 1;
    }
  }

  DriverOnKestrel driver;
  std::vector<std::unique_ptr<AsioTestHost>> hosts;
};

// ---- what must work ----

class AsioStreamingTest : public AsioPropertySetTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AsioStreamingTest, ThousandSwitchesAlternateAndBringTheOutputBackBitForBit) {
  Platform::Ks::SetThreadIs32Bit(GetParam());
  Platform::Win32::SetProcessIs32Bit(GetParam());
  AsioTestHost& host = Host();
  ASSERT_TRUE(host.Open());
  ASSERT_EQ(host.Prepare(AsioTestHost::Frames), ERROR_SUCCESS);
  ASSERT_EQ(host.Set(AsioPropertyStart), ERROR_SUCCESS);
  RunSwitches(host, 1000);
  ASSERT_EQ(host.Switches().size(), 1000u);
  for (size_t i = 0; i < host.Switches().size(); ++i) {
    ASSERT_EQ(host.Switches()[i].Event, i % 2 == 0 ? 1u : 0u) << "switch " << i;
    ASSERT_EQ(host.Switches()[i].Position, (i + 1) * AsioTestHost::Frames) << "switch " << i;
  }
  EXPECT_EQ(host.FailedBufferDones(), 0u);
  ULONG flags = 0xFFFFFFFF;
  ASSERT_EQ(host.Get(AsioPropertyStatusFlags, &flags), ERROR_SUCCESS);
  EXPECT_EQ(flags, 0u);
  const AsioTestHost::Comparison loop = host.Compare();
  ASSERT_GE(loop.Latency, 0) << "the output never came back";
  EXPECT_GE(loop.FramesCompared, 900u * AsioTestHost::Frames);
  EXPECT_EQ(loop.Mismatches, 0u) << "of " << loop.FramesCompared << " frames after a latency of " << loop.Latency;
  EXPECT_EQ(loop.SilentChannelsWithData, 0u) << "inputs without an output behind them stay silent";
  ASSERT_EQ(host.Set(AsioPropertyStop), ERROR_SUCCESS);
  ULONG running = 1;
  ASSERT_EQ(host.Get(AsioPropertyRunning, &running), ERROR_SUCCESS);
  EXPECT_EQ(running, 0u);
}

INSTANTIATE_TEST_SUITE_P(CallerWidths, AsioStreamingTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "From32Bit" : "From64Bit"; });

}  // namespace
