/*
 * Builds a simulated device from the definition and adds it, plugged into the host controller, to
 * a driver whose add routine creates a KsDeviceContext and nothing else, keeping the add's status;
 * the destructor removes it and runs the work left pending. The free functions read through a
 * UsbDevice built on that context: FirstAudioSetup picks alternate setting 1 of each audio
 * streaming interface, DeviceString reads string descriptors, and DescribePipe formats one
 * fixed-column line per pipe.
 */
#include "Demo/Machine/UsbLayerOnBus.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Base/Format.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Usb/Descriptors.h"

namespace {

NTSTATUS InspectAdd(PKSDEVICE device) { return KsDeviceContext::Create(device, nullptr); }

// Only add and remove are dispatched, so the context made by InspectAdd is torn down by
// KsDeviceContext on removal; every other Plug and Play callback stays null.
const KSDEVICE_DISPATCH inspectDispatch = {
    InspectAdd,
    nullptr,  // Start
    nullptr,  // PostStart
    nullptr,  // QueryStop
    nullptr,  // CancelStop
    nullptr,  // Stop
    nullptr,  // QueryRemove
    nullptr,  // CancelRemove
    KsDeviceContext::DispatchRemove,
    nullptr,  // QueryCapabilities
    nullptr,  // SurpriseRemoval
    nullptr,  // QueryPower
    nullptr,  // SetPower
    nullptr,  // QueryInterface
};
const KSDEVICE_DESCRIPTOR inspectDescriptor = {&inspectDispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS InspectDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &inspectDescriptor);
}

const char* TypeName(USBD_PIPE_TYPE type) {
  switch (type) {
    case UsbdPipeTypeControl:
      return "control";
    case UsbdPipeTypeIsochronous:
      return "isoch";
    case UsbdPipeTypeBulk:
      return "bulk";
    case UsbdPipeTypeInterrupt:
      return "interrupt";
  }
  return "?";
}

const char* RoleName(const EndpointInfo& endpoint) {
  if (endpoint.Feedback) return "feedback";
  if (endpoint.AudioData) return endpoint.In ? "capture" : "render";
  if (endpoint.Midi) return endpoint.In ? "MIDI in" : "MIDI out";
  return "other";
}

}  // namespace

UsbLayerOnBus::UsbLayerOnBus(const Platform::Usb::DeviceDefinition& definition)
    : device_(std::make_shared<Platform::Usb::SimulatedDevice>(definition)) {
  pnp_.LoadDriver(InspectDriverEntry, u"KestrelUsbLayerOnBus");
  // The driver must be loaded before the add; the device is plugged into controller_ here and its
  // description handed to the add, whose status lands in added_.
  ksDevice_ = pnp_.AddDevice(Platform::Ks::DeviceDescription{{}, controller_.Plug(device_)}, &added_);
}

UsbLayerOnBus::~UsbLayerOnBus() {
  if (ksDevice_ != nullptr) pnp_.RemoveDevice(ksDevice_);
  // Work queued by the removal runs only when pumped, so it is run here before the members go.
  Platform::Kernel::RunPending();
}

KsDeviceContext* UsbLayerOnBus::Context() const {
  return ksDevice_ != nullptr ? static_cast<KsDeviceContext*>(ksDevice_->Context) : nullptr;
}

ULONG UsbLayerOnBus::LastConfigurationIndex(const Platform::Usb::DeviceDefinition& definition) {
  // Byte 17 of a device descriptor is bNumConfigurations; a descriptor too short to hold it counts
  // as claiming 1. Claiming 3 gives index 2, claiming 1 or 0 gives 0.
  UCHAR claimed = definition.device.size() > 17 ? definition.device[17] : 1;
  return claimed == 0 ? 0 : claimed - 1u;
}

StreamingSetup FirstAudioSetup(const USB_CONFIGURATION_DESCRIPTOR* configuration, USHORT* audioControlInterface) {
  StreamingSetup setup{0, {}, 1, 0};
  auto* descriptor = const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration);
  // Matches interface class 1, subclass 1, any protocol and number, at alternate setting 0: the
  // first audio control interface.
  PUSB_INTERFACE_DESCRIPTOR control = USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, -1, 0, 1, 1, -1);
  *audioControlInterface = control != nullptr ? control->bInterfaceNumber : 0;
  for (PVOID start = descriptor;;) {
    // Any interface at alternate setting 1 with subclass 2, any class; the class is filtered below
    // to audio (0x01) or vendor-specific (0xFF).
    PUSB_INTERFACE_DESCRIPTOR streaming = USBD_ParseConfigurationDescriptorEx(descriptor, start, -1, 1, -1, 2, -1);
    if (streaming == nullptr) break;
    bool audioClass = streaming->bInterfaceClass == 0x01 || streaming->bInterfaceClass == 0xFF;
    if (audioClass && streaming->bInterfaceNumber < StreamingSetupInterfaces) {
      setup.AlternateSettings[streaming->bInterfaceNumber] = 1;
    }
    // Searching on from just past this interface descriptor finds each interface once and ends the
    // loop when none is left.
    start = reinterpret_cast<PUCHAR>(streaming) + streaming->bLength;
  }
  return setup;
}

std::string DeviceString(UsbDevice& usb, UCHAR index) {
  if (index == 0) return "";
  PUSB_STRING_DESCRIPTOR descriptor = usb.GetStringDescriptor(index);
  if (descriptor == nullptr) return "(unreadable)";
  // A string descriptor is two header bytes, then UTF-16 text, so skipping one char16_t starts at
  // the text, which is read up to its first zero char16_t.
  std::u16string text(reinterpret_cast<const char16_t*>(descriptor) + 1);
  ExFreePoolWithTag(descriptor, DescriptorTag);
  return Platform::ToUtf8(text);
}

std::string DescribePipe(UsbDevice& usb, ULONG index, const UsbPipe& pipe) {
  const EndpointInfo& e = pipe.Endpoint;
  // The direction is the endpoint address's: the parser marks it only on the endpoints it streams
  // on, and an audio control interface's interrupt endpoint is IN all the same.
  const UCHAR address = pipe.Information.EndpointAddress;
  // Fixed columns: pipe 0 of an interrupt IN endpoint 0x85 starts "   0  0x85 IN   interrupt
  // ", and interface 0 at alternate 0 with no role ends "0.0  other   ".
  std::string text = Platform::FormatNarrow(
      "  %2u  0x%02X %-3s  %-9s %6u  %8u  %2u.%u  %-8s", index, address,
      USB_ENDPOINT_DIRECTION_IN(address) ? "IN" : "OUT", TypeName(pipe.Information.PipeType),
      pipe.Information.MaximumPacketSize, pipe.Information.Interval, pipe.InterfaceNumber, pipe.AlternateSetting,
      RoleName(e));
  if (e.AudioData) {
    text += Platform::FormatNarrow("  %u ch from %d, %u-byte samples of %u bits, %u packets/frame, %u bytes/frame",
                                   e.Channels, pipe.ChannelOffset, e.SubslotSize, e.BitResolution, e.PacketsPerFrame,
                                   pipe.FrameBytes);
    // Rates are listed only when the endpoint reports any.
    if (e.RateCount != 0) {
      text += ", rates";
      for (ULONG r = 0; r < e.RateCount; ++r) text += Platform::FormatNarrow(" %u", e.Rates[r]);
    }
  }
  if (e.Midi && e.JackStringIndices[0] != 0) {
    text += "  jacks:";
    // Jack names stop at the first zero index or at EndpointMaxJacks, whichever comes first.
    for (ULONG j = 0; j < EndpointMaxJacks && e.JackStringIndices[j] != 0; ++j) {
      text += " \"" + DeviceString(usb, e.JackStringIndices[j]) + "\"";
    }
  }
  return text;
}
