// The kernel, a started device owner, a port manager of 2 render and 3 capture ports whose render
// queues come from `Factory`, set to a test configuration, and the client registry over them.
#pragma once

#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/Testing/MidiTestDoubles.h"
#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <memory>

template <class Factory>
class MidiPortsTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  static constexpr ULONG FirstId = 5;

  void SetUp() override {
    KernelTest::SetUp();
    device.Initialize();
    device.TransitionTo(PnpState::Started);
    manager.reset(new (NonPagedPoolNx, MidiTestDoubles::TestTag) MidiPortManager(&factory));
    manager->SetOwner(&owner);
    ASSERT_EQ(manager->SetPortCounts(2, 3), STATUS_SUCCESS);
    ASSERT_EQ(manager->SetConfiguration(configuration.Block(FirstId)), S_OK);
    registry.reset(new (NonPagedPoolNx, MidiTestDoubles::TestTag) MidiClientRegistry(device, *manager));
  }

  void TearDown() override {
    Platform::Kernel::RunPending();
    registry.reset();
    manager.reset();
    KernelTest::TearDown();
  }

  DEVICE_OBJECT fdo{};
  TestKsDevice ks{&fdo, nullptr, nullptr};
  TestDeviceOwner& device = ks.context;
  MidiTestDoubles::TestConfiguration configuration;
  MidiTestDoubles::RecordingOwner owner;
  Factory factory;
  std::unique_ptr<MidiPortManager> manager;
  std::unique_ptr<MidiClientRegistry> registry;
};
