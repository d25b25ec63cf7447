// The device context under test: the driver's own dispatch over a device model built on the
// model's doubles (a fake parser with the Kestrel's records and a fake engine), one per test.
#pragma once

#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Audio/Testing/StreamBufferDoubles.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"

#include <memory>
#include <string>
#include <vector>

namespace KsDeviceContextFixture {

using namespace DeviceModelDoubles;
using namespace Platform::Kernel;
using Platform::Ks::DeviceDescription;
using Platform::Ks::PnpManager;
using Platform::Ks::RemovalOrder;
using Calls = std::vector<std::string>;

// What the test driver's device models are built over; one per test. The stream clients' registry
// stands over a stream buffer of its own (rates 44100, 48000, 96000; configuration 7), since the
// engine double has no ring.
struct Harness {
  Harness() { streamBuffer.SetConfiguration(streamConfiguration.block, StreamBufferDoubles::Rate48000); }

  CallLog log;
  FakeEngine engine{log};
  bool noModel = false;
  FakeParser* parser = nullptr;  // the model's, while it lives
  StreamBufferDoubles::TestConfiguration streamConfiguration{7, 4, 8};
  StreamBufferDoubles::FakeBufferEngine bufferEngine;
  RingStreamBuffer streamBuffer{&bufferEngine};
  StreamClientRegistry streamClients{streamBuffer};
};
inline Harness* harness = nullptr;

inline NTSTATUS CreateTestModel(DeviceOwner& context, PCWSTR registryPath, KestrelDevice** model) {
  *model = nullptr;
  if (harness->noModel) return STATUS_INSUFFICIENT_RESOURCES;
  harness->parser = NewKestrelParser(harness->log);
  auto* device = new (NonPagedPoolNx, TestTag) TestDevice(context, registryPath, harness->parser, &harness->engine);
  device->streamClients = &harness->streamClients;
  *model = device;
  return STATUS_SUCCESS;
}

inline NTSTATUS TestAdd(PKSDEVICE device) { return KsDeviceContext::Create(device, CreateTestModel); }

// The driver's own dispatch table, with an Add that builds the model over the doubles.
inline KSDEVICE_DISPATCH WithTestAdd(KSDEVICE_DISPATCH dispatch) {
  dispatch.Add = TestAdd;
  return dispatch;
}
inline const KSDEVICE_DISPATCH testDispatch = WithTestAdd(*KestrelDeviceDescriptor().Dispatch);
inline const KSDEVICE_DESCRIPTOR testDescriptor = {&testDispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

inline NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &testDescriptor);
}

inline const DeviceDescription kestrel{{u"USB\\VID_3A0F&PID_0101&REV_0100&MI_00", u"USB\\VID_3A0F&PID_0101"}, nullptr};

struct States {
  PnpState current;
  PnpState saved;
  bool operator==(const States&) const = default;
};

inline std::string StateText(const States& s) {
  return std::to_string(static_cast<int>(s.current)) + "/" + std::to_string(static_cast<int>(s.saved));
}

class KsDeviceContextTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    harness = harnessStorage.get();
  }

  void TearDown() override {
    if (pnp != nullptr && pnp->DeviceCount() != 0) pnp->RemoveDevice(device);
    pnp.reset();
    harness = nullptr;
    KernelTest::TearDown();
  }

  void Load(RemovalOrder order = RemovalOrder::StopThenRemove) {
    pnp = std::make_unique<PnpManager>(order);
    ASSERT_EQ(pnp->LoadDriver(TestDriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
  }

  NTSTATUS PlugIn() { return pnp->PlugIn(kestrel, &device); }

  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(device->Context); }
  States StatesNow() const { return States{Context().CurrentState(), Context().SavedState()}; }
  Calls Stops() const {
    Calls stops;
    for (const auto& call : harness->log) {
      if (call.rfind("Engine.Stop", 0) == 0) stops.push_back(call);
    }
    return stops;
  }

  // Made before the kernel test's pool count: its stream buffer holds pool for the whole test.
  std::unique_ptr<Harness> harnessStorage = std::make_unique<Harness>();
  std::unique_ptr<PnpManager> pnp;
  PKSDEVICE device = nullptr;
};

}  // namespace KsDeviceContextFixture
