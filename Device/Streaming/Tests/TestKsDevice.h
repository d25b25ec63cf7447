// A KS device described as KsAddDevice describes one, with the driver's device context over it,
// for tests that need a context without loading the driver through the Plug and Play manager. The
// device objects are borrowed; a test that sends nothing down the stack leaves the lower ones null.
// The context has no device model and waits for the test to call Initialize once its kernel runs.
#pragma once

#include "Device/Streaming/KsDeviceContext.h"
#include "Platform/Ks/Ks.h"

struct TestKsDevice {
  TestKsDevice(PDEVICE_OBJECT functional, PDEVICE_OBJECT physical, PDEVICE_OBJECT next, BOOLEAN started = FALSE)
      : device{nullptr, nullptr, nullptr, functional, physical, next, started, PowerSystemWorking, PowerDeviceD0} {}

  KSDEVICE device;
  KsDeviceContext context{&device, nullptr};
};
