// The whole driver as Windows runs it on the simulated Kestrel (or another simulated device): loaded,
// the device plugged into the simulated bus, added and started; and taken down again in the reverse
// order.
#pragma once

#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Platform/Base/Guid.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <memory>
#include <string>
#include <utility>

struct DriverOnKestrel {
  // STATUS_SUCCESS once the device is started; `device` is null when Add failed.
  NTSTATUS Start(std::u16string hardwareId = u"USB\\VID_3A0F&PID_0101",
                 Platform::Usb::DeviceDefinition definition = MakeDevice(Platform::Usb::DeviceVariant::Kestrel)) {
    simulated = std::make_shared<Platform::Usb::SimulatedDevice>(std::move(definition));
    physical = controller.Plug(simulated);
    NTSTATUS status = pnp.LoadDriver(DriverEntry, u"KestrelUsb");
    if (!NT_SUCCESS(status)) return status;
    device = pnp.AddDevice(Platform::Ks::DeviceDescription{{std::move(hardwareId)}, physical}, &status);
    return device != nullptr ? pnp.StartDevice(device) : status;
  }

  // The started driver's control filter, opened by its interface as its clients open it.
  static HANDLE OpenControlFilter() {
    const std::u16string reference = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      if (item.ReferenceString != reference) continue;
      return CreateFileW(item.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return INVALID_HANDLE_VALUE;
  }

  void Stop() {
    if (device != nullptr) pnp.RemoveDevice(device);
    device = nullptr;
    pnp.UnloadDriver();
    controller.Unplug(physical);
    controller.Remove(physical);
  }

  Platform::Usb::HostController controller;
  std::shared_ptr<Platform::Usb::SimulatedDevice> simulated;
  PDEVICE_OBJECT physical = nullptr;
  Platform::Ks::PnpManager pnp;
  PKSDEVICE device = nullptr;
};
