// KestrelUsb's USB layer on a device plugged into the simulated bus, for the programs and tests
// that look at what the layer finds (KestrelUsbReport, the fuzz target of the USB path).
//
// Plug and Play adds the device to a driver of the inspector's own, whose Add builds KestrelUsb's
// device context without a device model: the stack Windows builds for KestrelUsb (its device
// object on the bus's, the context in the KS device's bag), on which only the USB layer is used.
// Runs on the kernel stand-in's pumped scheduler, which the caller starts.
#pragma once

#include "Device/Streaming/Usb/StreamingSetup.h"
#include "Platform/Base/Status.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/Simulation/DeviceDefinition.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"

#include <memory>
#include <string>

class KsDeviceContext;
class UsbDevice;
struct UsbPipe;

class UsbLayerOnBus {
 public:
  // Plugs the device in and adds it; Context() is null when the add failed (AddStatus says why).
  explicit UsbLayerOnBus(const Platform::Usb::DeviceDefinition& definition);
  // Removes the device and runs what its removal left pending.
  ~UsbLayerOnBus();
  UsbLayerOnBus(const UsbLayerOnBus&) = delete;
  UsbLayerOnBus& operator=(const UsbLayerOnBus&) = delete;

  NTSTATUS AddStatus() const { return added_; }
  KsDeviceContext* Context() const;
  Platform::Usb::SimulatedDevice& Device() { return *device_; }

  // The configuration index the driver chooses: the last one the device claims (the first when it
  // claims none).
  static ULONG LastConfigurationIndex(const Platform::Usb::DeviceDefinition& definition);

 private:
  Platform::Usb::HostController controller_;
  std::shared_ptr<Platform::Usb::SimulatedDevice> device_;
  Platform::Ks::PnpManager pnp_;
  PKSDEVICE ksDevice_ = nullptr;
  NTSTATUS added_ = STATUS_SUCCESS;
};

// The streaming setup of the driver's first audio configuration: every audio streaming interface
// of `configuration` at alternate setting 1. `audioControlInterface` receives the number of the
// first audio control interface (0 when there is none).
StreamingSetup FirstAudioSetup(const USB_CONFIGURATION_DESCRIPTOR* configuration, USHORT* audioControlInterface);

// String descriptor `index` read through the driver, as text; empty for index 0, "(unreadable)"
// when the device does not answer it.
std::string DeviceString(UsbDevice& usb, UCHAR index);

// One line for pipe `index`: its endpoint address and direction, type, packet size, interval,
// interface and alternate setting, role, and for audio its format and rates, for MIDI its jacks'
// names as the device answers them.
std::string DescribePipe(UsbDevice& usb, ULONG index, const UsbPipe& pipe);
