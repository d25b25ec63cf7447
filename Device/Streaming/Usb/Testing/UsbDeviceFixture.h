// Test fixtures for KestrelUsb's USB side on the simulated bus: the stack a started KestrelUsb has
// (its device object on the bus's device object of a plugged simulated device, and the owner
// link), and that stack with the USB layer on it.
#pragma once

#include "Device/Streaming/Support/Testing/TestKsDevice.h"
#include "Device/Streaming/Usb/StreamingSetup.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <memory>

inline StreamingSetup SetupFor(std::initializer_list<std::pair<UCHAR, UCHAR>> alternates, bool feedback = true) {
  StreamingSetup setup{24, {}, feedback ? 1u : 0u, 0};
  for (auto [number, alternate] : alternates) setup.AlternateSettings[number] = alternate;
  return setup;
}

inline const StreamingSetup KestrelSetup =
    SetupFor({{Platform::Usb::KestrelRenderInterface, 1}, {Platform::Usb::KestrelCaptureInterface, 1}});

class UsbStackTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    controller = std::make_unique<Platform::Usb::HostController>(5000);
  }

  void TearDown() override {
    ReleaseStack();
    controller.reset();
    KernelTest::TearDown();
  }

  // Takes the test's objects and the driver's device object off the plugged device, so that another
  // one can be plugged.
  void ReleaseStack() {
    Detach();
    ks.reset();
    context = nullptr;
    if (functional != nullptr) {
      IoDetachDevice(lower);
      IoDeleteDevice(functional);
      functional = nullptr;
    }
    Platform::Kernel::RunPending();
  }

  // What the test builds on the stack once the device is plugged, and takes down before it goes.
  virtual void Attach() {}
  virtual void Detach() {}

  void Plug(Platform::Usb::DeviceDefinition definition) {
    device = std::make_shared<Platform::Usb::SimulatedDevice>(std::move(definition));
    physical = controller->Plug(device);
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_KS, 0, FALSE, &functional), STATUS_SUCCESS);
    lower = IoAttachDeviceToDeviceStack(functional, physical);
    ks = std::make_unique<TestKsDevice>(functional, physical, lower);
    context = &ks->context;
    context->Initialize();
    Attach();
  }

  void PlugKestrel() { Plug(Platform::Usb::MakeDevice(Platform::Usb::DeviceVariant::Kestrel)); }

  ULONG Blocks(ULONG tag) { return static_cast<ULONG>(Platform::Kernel::PoolUsageOf(tag).blocks); }

  size_t CountRequests(UCHAR request, USHORT value) {
    size_t count = 0;
    for (const Platform::Usb::RequestRecord& record : device->Requests()) {
      count += record.kind == Platform::Usb::RequestKind::Control && record.setup.bRequest == request &&
               record.setup.wValue == value;
    }
    return count;
  }

  DRIVER_OBJECT driver{};
  std::unique_ptr<Platform::Usb::HostController> controller;
  std::shared_ptr<Platform::Usb::SimulatedDevice> device;
  PDEVICE_OBJECT physical = nullptr;
  PDEVICE_OBJECT functional = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  std::unique_ptr<TestKsDevice> ks;
  TestDeviceOwner* context = nullptr;
};

class UsbDeviceTest : public UsbStackTest {
 protected:
  void Attach() override { usb = std::make_unique<UsbDevice>(*context); }
  void Detach() override { usb.reset(); }

  std::unique_ptr<UsbDevice> usb;
};
