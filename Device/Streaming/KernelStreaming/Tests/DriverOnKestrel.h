// The whole driver as Windows runs it on the simulated Kestrel: loaded, the device plugged into the
// simulated bus, added and started; and taken down again in the reverse order.
#pragma once

#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/DeviceVariants.h"
#include "Platform/Usb/HostController.h"

#include <memory>
#include <string>

struct DriverOnKestrel {
  // STATUS_SUCCESS once the device is started; `device` is null when Add failed.
  NTSTATUS Start(std::u16string hardwareId = u"USB\\VID_3A0F&PID_0101") {
    simulated = std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel));
    physical = controller.Plug(simulated);
    NTSTATUS status = pnp.LoadDriver(DriverEntry, u"KestrelUsb");
    if (!NT_SUCCESS(status)) return status;
    device = pnp.AddDevice(Platform::Ks::DeviceDescription{{std::move(hardwareId)}, physical}, &status);
    return device != nullptr ? pnp.StartDevice(device) : status;
  }

  void Stop() {
    if (device != nullptr) pnp.RemoveDevice(device);
    device = nullptr;
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
  }

  Platform::Usb::HostController controller;
  std::shared_ptr<Platform::Usb::SimulatedDevice> simulated;  // what a test sends and reads
  PDEVICE_OBJECT physical = nullptr;
  Platform::Ks::PnpManager pnp;
  PKSDEVICE device = nullptr;
};
