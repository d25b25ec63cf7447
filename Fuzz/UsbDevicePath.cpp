// Descriptor bytes through the driver's whole USB path: a simulated device made from the input (the
// raw form of a descriptor file) is plugged in and added through Plug and Play; KestrelUsb's USB
// layer is initialised on the configuration the driver chooses and its audio streaming interfaces
// are selected; the descriptor parser is attached and the audio and MIDI streamer configurations
// are built; then the device is released and removed. After each input, taken or refused, no pool
// block is held and nothing is left scheduled.
#include "Demo/Machine/UsbLayerOnBus.h"
#include "Demo/Views/ConfigurationView.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Usb/Simulation/DescriptorFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace {

void InspectUsbLayer(const Platform::Usb::DeviceDefinition& definition) {
  UsbLayerOnBus onBus(definition);
  if (onBus.Context() == nullptr) return;
  UsbDevice usb(*onBus.Context());
  const ULONG index = UsbLayerOnBus::LastConfigurationIndex(definition);
  if (NT_SUCCESS(usb.Initialize(index, StreamingSetup{}, 0, false))) {
    USHORT audioControl = 0;
    usb.SetStreamingSetup(FirstAudioSetup(usb.ConfigurationDescriptor(index), &audioControl));
    usb.SelectAllInterfaces(true);
    for (ULONG i = 0; i < usb.PipeCount(); ++i) DescribePipe(usb, i, *usb.Pipe(i));
  }
  ViewStreamerConfigurations(usb, index);
  usb.Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::optional<Platform::Usb::DeviceDefinition> definition =
      Platform::Usb::ParseDescriptorBytes(std::span(data, size), nullptr);
  if (!definition) return 0;
  InspectUsbLayer(*definition);
  Fuzz::ExpectNothingLeft();
  return 0;
}
