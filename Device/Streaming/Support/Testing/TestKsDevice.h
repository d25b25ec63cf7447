// A KS device described as KsAddDevice describes one, with a device owner over it, for tests that
// need the owner link of timers, work items and USB requests without loading the driver through the
// Plug and Play manager. The device objects are borrowed; a test that sends nothing down the stack
// leaves the lower ones null. The owner waits for the test to call Initialize once its kernel runs.
#pragma once

#include "Device/Streaming/Support/DeviceOwner.h"
#include "Platform/Ks/Ks.h"

class TestDeviceOwner : public DeviceOwner {
 public:
  explicit TestDeviceOwner(PKSDEVICE device) : DeviceOwner(device) {}
  // States Added and a fresh remove lock, as the device context's Initialize leaves them.
  void Initialize() { InitializeOwner(); }
};

struct TestKsDevice {
  TestKsDevice(PDEVICE_OBJECT functional, PDEVICE_OBJECT physical, PDEVICE_OBJECT next, BOOLEAN started = FALSE)
      : device{nullptr, nullptr, nullptr, functional, physical, next, started, PowerSystemWorking, PowerDeviceD0} {}

  KSDEVICE device;
  TestDeviceOwner context{&device};
};
