/*
 * Brings up a USB audio device for the streaming layer and carries its requests to the lower
 * driver. Initialize runs in a fixed order: it queries the bus interface (speed and bus time),
 * reads the device and configuration descriptors, selects a configuration, then sets each
 * streaming interface's alternate setting and reads the clock entities. The pipe table (pipes_,
 * pipeCount_) is rebuilt by each configuration or interface selection and is read and changed only
 * under the pipe lock. Every synchronous request passes through CallLowerDriver, which runs one
 * request at a time under requestMutex_. While streaming at high speed it also paces requests
 * against the master pipe's completions, which NoteMasterCompletion records. Release undoes
 * Initialize: it frees the descriptors and pipes, gives back the bus interface and unconfigures
 * the device.
 */
#include "Device/Streaming/Usb/UsbDevice.h"

#include "Device/Streaming/Support/KernelTime.h"
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Device/Streaming/Usb/DescriptorWalk.h"
#include "Device/Streaming/Usb/UsbPoolTags.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Usb/Usbd.h"

#include <cstring>

namespace {

using Platform::Usb::Audio::AcClockSelector;
using Platform::Usb::Audio::AcClockSource;
using Platform::Usb::Audio::AcHeader;
using Platform::Usb::Audio::ClockInternalFixed;
using Platform::Usb::Audio::CsInterface;
using Platform::Usb::Audio::InterfaceClassAudio;
using Platform::Usb::Audio::ProtocolVersion2;
using Platform::Usb::Audio::SubclassAudioControl;

constexpr USHORT EnglishUs = 0x0409;
// GetDescriptor maps these kinds to the URB function that asks the device, an interface or an
// endpoint for the descriptor.
constexpr ULONG DescriptorFromDevice = 0;
constexpr ULONG DescriptorFromInterface = 1;
constexpr ULONG DescriptorFromEndpoint = 2;
// The fixed head of a configuration descriptor, which holds wTotalLength; the first of the two
// configuration reads asks for only this much.
constexpr ULONG ConfigurationHeadBytes = 9;
// A string is first read with a 4-byte request to learn its bLength, then read again whole.
constexpr ULONG StringHeadBytes = 4;

// Sets the waiter's event and returns STATUS_MORE_PROCESSING_REQUIRED, so the I/O manager stops
// completing the IRP and leaves it to the caller, who reads IoStatus and frees it with IoFreeIrp.
NTSTATUS SignalCompletion(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The device answers descriptors with lengths of its own choosing: a configuration is used only
// when no descriptor in it runs past wTotalLength. Bytes after the last whole descriptor are left
// to the walks, which stop there.
bool IsWellFormedConfiguration(const UCHAR* bytes, ULONG available) {
  // The head must be present to read bLength, the type and wTotalLength; a wTotalLength claiming
  // more than the buffer holds is refused on the next lines.
  if (available < ConfigurationHeadBytes) return false;
  ULONG total = ReadLittleEndian16(bytes + 2);
  if (bytes[0] < ConfigurationHeadBytes || bytes[1] != USB_CONFIGURATION_DESCRIPTOR_TYPE || total > available) {
    return false;
  }
  ULONG offset = 0;
  // The walk advances by each bLength while StepAt reports a whole descriptor; the configuration
  // passes only when the walk stops with End and not any other step.
  DescriptorStep step = DescriptorStep::Whole;
  while ((step = StepAt(bytes, offset, total)) == DescriptorStep::Whole) offset += bytes[offset];
  return step == DescriptorStep::End;
}

// Predicates on the parsed endpoint flags, used as FindLastPipe matches and by the channel and
// presence checks: capture is an In (device-to-host) audio data endpoint, render an Out one, and a
// feedback pipe is not audio data.
bool IsAudioData(const UsbPipe& pipe) { return pipe.Endpoint.AudioData != 0; }
bool IsCaptureData(const UsbPipe& pipe) { return pipe.Endpoint.AudioData && pipe.Endpoint.In; }
bool IsRenderData(const UsbPipe& pipe) { return pipe.Endpoint.AudioData && pipe.Endpoint.Out; }
bool IsFeedback(const UsbPipe& pipe) { return pipe.Endpoint.Feedback != 0; }
bool IsMidiOut(const UsbPipe& pipe) { return pipe.Endpoint.Midi && pipe.Endpoint.Out; }

}  // namespace

// Holds the pipe lock (an in-stack queued spin lock) for a scope.
class UsbDevice::PipeLock {
 public:
  // Acquiring raises IRQL to DISPATCH_LEVEL until release, so code in a locked scope must not
  // wait. The lock does not nest, which is why callers that call DestroyAllPipes or
  // AssignChannelOffsets do not hold it at the same time.
  explicit PipeLock(UsbDevice& device) { KeAcquireInStackQueuedSpinLock(&device.pipeLock_, &handle_); }
  ~PipeLock() { KeReleaseInStackQueuedSpinLock(&handle_); }
  PipeLock(const PipeLock&) = delete;
  PipeLock& operator=(const PipeLock&) = delete;

 private:
  KLOCK_QUEUE_HANDLE handle_{};
};

UsbDevice::UsbDevice(DeviceOwner& owner) : owner_(owner) {
  // requestMutex_ serializes calls to the lower driver. pacingEvent_ is a notification event that
  // NoteMasterCompletion sets and CallLowerDriver clears before it waits.
  KeInitializeMutex(&requestMutex_, 0);
  KeInitializeEvent(&pacingEvent_, NotificationEvent, FALSE);
  KeInitializeSpinLock(&pipeLock_);
}

UsbDevice::~UsbDevice() {
  // Frees the descriptors and pipes and drops the bus interface reference; unlike Release, it
  // sends no unconfigure request.
  FreeDescriptors();
  ReleaseBusInterface();
}

// ---- bring-up and release ----

NTSTATUS UsbDevice::Initialize(ULONG configurationIndex, const StreamingSetup& setup, USHORT audioControlInterface,
                               bool selectNow) {
  audioControlInterface_ = audioControlInterface;
  // Comes first because its answer sets highSpeed_ and the packet counts that later interface
  // selection uses. A query that is not answered is not an error: the bus interface stays zeroed.
  QueryBusInterface();
  // Answers success at once when the descriptors were already read, so a second Initialize reuses
  // the first read.
  NTSTATUS status = ReadDeviceDescriptors();
  if (!NT_SUCCESS(status)) return status;
  // Must be set before SelectConfiguration, which reads it through SelectedConfiguration; an index
  // past the table or an unread slot fails with STATUS_UNSUCCESSFUL.
  configurationIndex_ = configurationIndex;
  status = SelectConfiguration();
  if (!NT_SUCCESS(status)) return status;
  selectWhileStreaming_ = selectNow ? 0 : 1;
  SetStreamingSetup(setup);
  // First puts every streaming interface of the setup at alternate setting 0, dropping its pipes;
  // only with selectNow are the setup's settings selected at once. Neither status is checked:
  // Initialize answers the status of SelectConfiguration.
  SelectAllInterfaces(false);
  if (selectNow) SelectAllInterfaces(true);
  // Read after the configuration is selected, since it looks at the selected configuration and at
  // highSpeed_.
  FindClockEntities();
  return status;
}

NTSTATUS UsbDevice::Release() {
  FreeDescriptors();
  ReleaseBusInterface();
  // Pipes and descriptors are gone before the unconfigure request, whose status is the one
  // answered.
  return Unconfigure();
}

void UsbDevice::QueryBusInterface() {
  // A second bring-up queries again; the reference of the first is given back first.
  ReleaseBusInterface();
  PDEVICE_OBJECT lower = owner_.NextDeviceObject();
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
  if (irp == nullptr) return;
  // A PnP request must start as STATUS_NOT_SUPPORTED; a stack that does not handle the query, or a
  // request never sent for want of the remove lock, leaves that status and counts as not answered.
  irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
  KEVENT done;
  KeInitializeEvent(&done, SynchronizationEvent, FALSE);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_PNP;
  next->MinorFunction = IRP_MN_QUERY_INTERFACE;
  next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
  next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
  next->Parameters.QueryInterface.Version = USB_BUSIF_USBDI_VERSION_1;
  next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(&busInterface_);
  next->Parameters.QueryInterface.InterfaceSpecificData = nullptr;
  IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);
  if (owner_.AcquireRemoveLock()) {
    // Not paced: the query goes straight down, waiting only for the request mutex.
    if (CallLowerDriver(irp, false) == STATUS_PENDING) {
      KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    }
    owner_.ReleaseRemoveLock();
  }
  // The interface counts only with IsDeviceHighSpeed filled in; otherwise it is zeroed, so
  // ReleaseBusInterface and GetCurrentFrame see null function pointers.
  bool answered = NT_SUCCESS(irp->IoStatus.Status) && busInterface_.IsDeviceHighSpeed != nullptr;
  IoFreeIrp(irp);
  if (!answered) {
    busInterface_ = {};
    return;
  }
  highSpeed_ = busInterface_.IsDeviceHighSpeed(busInterface_.BusContext) ? 1 : 0;
  // High speed allows 16 packets per transfer, full speed 2. bufferFramesFactor_ later multiplies
  // each pipe's FrameBytes in AllocatePipeBuffers.
  maxPacketsPerTransfer_ = highSpeed_ ? 16 : 2;
  bufferFramesFactor_ = 2;
}

void UsbDevice::ReleaseBusInterface() {
  if (busInterface_.InterfaceDereference != nullptr) busInterface_.InterfaceDereference(busInterface_.BusContext);
  // Zeroing after the dereference keeps a second call, as from Release followed by the destructor,
  // from dereferencing twice.
  busInterface_ = {};
}

NTSTATUS UsbDevice::ReadDeviceDescriptors() {
  if (deviceDescriptor_ != nullptr) return STATUS_SUCCESS;
  PUCHAR answer = nullptr;
  ULONG answered = 0;
  // GetDescriptor accepts only a full 18-byte answer of the device type, trying again up to
  // UsbDescriptorRetries more times.
  NTSTATUS status = GetDescriptor(DescriptorFromDevice, USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, UsbDescriptorRetries,
                                  sizeof(USB_DEVICE_DESCRIPTOR), &answer, &answered);
  if (!NT_SUCCESS(status)) return status;
  deviceDescriptor_ = reinterpret_cast<PUSB_DEVICE_DESCRIPTOR>(answer);
  // The table holds four configurations; a device that claims more gets its first four read.
  ULONG count = deviceDescriptor_->bNumConfigurations;
  if (count > UsbMaxConfigurations) count = UsbMaxConfigurations;
  for (ULONG index = 0; index < count; ++index) {
    configurations_[index] = GetConfigurationDescriptor(index);
    // The first unreadable configuration ends the loop and leaves that slot and the later ones
    // null; this does not fail the call.
    if (configurations_[index] == nullptr) break;
  }
  return STATUS_SUCCESS;
}

NTSTATUS UsbDevice::GetDescriptor(ULONG kind, UCHAR type, UCHAR index, USHORT language, ULONG retries, ULONG length,
                                  PUCHAR* answer, ULONG* answered) {
  *answer = nullptr;
  *answered = 0;
  // Chooses the URB function by kind; any other kind is refused before anything is allocated.
  USHORT function;
  switch (kind) {
    case DescriptorFromDevice:
      function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
      break;
    case DescriptorFromInterface:
      function = URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE;
      break;
    case DescriptorFromEndpoint:
      function = URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT;
      break;
    default:
      return STATUS_INVALID_PARAMETER;
  }
  // On success the caller owns this buffer and frees it with ExFreePoolWithTag and DescriptorTag.
  auto* buffer = static_cast<PUCHAR>(ExAllocatePoolWithTag(NonPagedPoolNx, length, DescriptorTag));
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                                      RequestBlockTag));
  if (urb == nullptr) {
    ExFreePoolWithTag(buffer, DescriptorTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  NTSTATUS status = STATUS_DEVICE_DATA_ERROR;
  // retries + 1 attempts in all: with retries 3 the request goes out up to four times.
  for (ULONG attempt = 0; attempt <= retries; ++attempt) {
    // Cleared and refilled on each attempt because the bus driver writes back into the URB,
    // TransferBufferLength included.
    std::memset(urb, 0, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    auto& request = urb->UrbControlDescriptorRequest;
    request.Hdr.Length = sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST);
    request.Hdr.Function = function;
    request.TransferBuffer = buffer;
    request.TransferBufferLength = length;
    request.Index = index;
    request.DescriptorType = type;
    request.LanguageId = language;
    status = SubmitUrbSync(urb);
    ULONG returned = request.TransferBufferLength;
    // Other descriptors are accepted only when every requested byte came back and byte 1 holds the
    // asked type. Strings are accepted short, since the 4-byte head request and the later whole
    // read may return less than asked.
    bool whole = returned == length && length >= 2 && buffer[1] == type;
    if (NT_SUCCESS(status) && (whole || type == USB_STRING_DESCRIPTOR_TYPE)) {
      *answered = returned;
      break;
    }
    // Any failure, a short or mistyped answer included, becomes STATUS_DEVICE_DATA_ERROR; after
    // the last attempt that is the status answered.
    status = STATUS_DEVICE_DATA_ERROR;
  }
  ExFreePoolWithTag(urb, RequestBlockTag);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(buffer, DescriptorTag);
    return status;
  }
  *answer = buffer;
  return STATUS_SUCCESS;
}

PUSB_CONFIGURATION_DESCRIPTOR UsbDevice::GetConfigurationDescriptor(ULONG index) {
  // The descriptor index is one byte wide.
  if (index > 0xFF) return nullptr;
  PUCHAR head = nullptr;
  ULONG answered = 0;
  auto descriptorIndex = static_cast<UCHAR>(index);
  if (!NT_SUCCESS(GetDescriptor(DescriptorFromDevice, USB_CONFIGURATION_DESCRIPTOR_TYPE, descriptorIndex, 0,
                                UsbDescriptorRetries, ConfigurationHeadBytes, &head, &answered))) {
    return nullptr;
  }
  ULONG total = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(head)->wTotalLength;
  ExFreePoolWithTag(head, DescriptorTag);
  // A wTotalLength below the 9-byte head cannot be a configuration.
  if (total <= 8) return nullptr;
  PUCHAR whole = nullptr;
  if (!NT_SUCCESS(GetDescriptor(DescriptorFromDevice, USB_CONFIGURATION_DESCRIPTOR_TYPE, descriptorIndex, 0,
                                UsbDescriptorRetries, total, &whole, &answered))) {
    return nullptr;
  }
  auto* configuration = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(whole);
  // The second answer may claim a different wTotalLength: one above what was read (say the head
  // said 100, the whole says 120) is refused, as is any descriptor running past the read bytes.
  if (total < configuration->wTotalLength || !IsWellFormedConfiguration(whole, total)) {
    ExFreePoolWithTag(whole, DescriptorTag);
    return nullptr;
  }
  return configuration;
}

PUSB_STRING_DESCRIPTOR UsbDevice::GetStringDescriptor(UCHAR index) {
  PUCHAR head = nullptr;
  ULONG answered = 0;
  if (!NT_SUCCESS(GetDescriptor(DescriptorFromDevice, USB_STRING_DESCRIPTOR_TYPE, index, EnglishUs,
                                UsbDescriptorRetries, StringHeadBytes, &head, &answered))) {
    return nullptr;
  }
  // A string shorter than its own header is refused.
  UCHAR length = answered >= 2 ? head[0] : 0;
  ExFreePoolWithTag(head, DescriptorTag);
  if (length < 2) return nullptr;
  PUCHAR whole = nullptr;
  if (!NT_SUCCESS(GetDescriptor(DescriptorFromDevice, USB_STRING_DESCRIPTOR_TYPE, index, EnglishUs,
                                UsbDescriptorRetries, length + 2u, &whole, &answered))) {
    return nullptr;
  }
  // Fewer than 2 bytes hold not even the header.
  if (answered < 2) {
    ExFreePoolWithTag(whole, DescriptorTag);
    return nullptr;
  }
  // The terminator goes after what the device really sent, which may be less than it claims.
  ULONG units = (answered < length ? answered : length) / 2;
  reinterpret_cast<PWCHAR>(whole)[units] = 0;
  return reinterpret_cast<PUSB_STRING_DESCRIPTOR>(whole);
}

PUSBD_INTERFACE_LIST_ENTRY UsbDevice::BuildInterfaceList(PUSB_CONFIGURATION_DESCRIPTOR configuration) {
  ULONG count = configuration->bNumInterfaces;
  // One entry more than bNumInterfaces, left zeroed, ends the list as
  // USBD_CreateConfigurationRequestEx expects.
  auto* list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(
      AllocateZeroed(NonPagedPoolNx, (count + 1) * sizeof(USBD_INTERFACE_LIST_ENTRY), InterfaceListTag));
  if (list == nullptr) return nullptr;
  ULONG found = 0;
  // Searches interface numbers 0 to 255 for alternate setting 0 and stops once bNumInterfaces are
  // found.
  for (LONG number = 0; number < 256 && found < count; ++number) {
    PUSB_INTERFACE_DESCRIPTOR descriptor =
        USBD_ParseConfigurationDescriptorEx(configuration, configuration, number, 0, -1, -1, -1);
    if (descriptor != nullptr) list[found++].InterfaceDescriptor = descriptor;
  }
  // A configuration declaring more interfaces than it describes gets no list, and
  // SelectConfiguration then answers STATUS_INSUFFICIENT_RESOURCES.
  if (found < count) {
    ExFreePoolWithTag(list, InterfaceListTag);
    return nullptr;
  }
  return list;
}

PUSB_CONFIGURATION_DESCRIPTOR UsbDevice::SelectedConfiguration() const {
  // null both past the table and for a slot that was never read.
  return configurationIndex_ < UsbMaxConfigurations ? configurations_[configurationIndex_] : nullptr;
}

NTSTATUS UsbDevice::SelectConfiguration() {
  PUSB_CONFIGURATION_DESCRIPTOR configuration = SelectedConfiguration();
  if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
  PUSBD_INTERFACE_LIST_ENTRY list = BuildInterfaceList(configuration);
  if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PURB urb = USBD_CreateConfigurationRequestEx(configuration, list);
  // The URB carries its own interface information, so the list can go at once; the URB itself was
  // allocated by USBD and is freed with ExFreePool below.
  ExFreePoolWithTag(list, InterfaceListTag);
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;

  NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) {
    // Kept for SelectInterface, which needs it for every URB_FUNCTION_SELECT_INTERFACE request.
    configurationHandle_ = urb->UrbSelectConfiguration.ConfigurationHandle;
    // Called before taking the lock because it takes the same lock itself.
    DestroyAllPipes();
    PipeLock lock(*this);
    // Interface entries vary in size with their pipe count, so the cursor advances by each entry's
    // Length.
    auto* cursor = reinterpret_cast<PUCHAR>(&urb->UrbSelectConfiguration.Interface);
    for (ULONG i = 0; i < configuration->bNumInterfaces; ++i) {
      auto* information = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(cursor);
      // The descriptor at the alternate setting the bus driver reports, from which ParseEndpoint
      // reads each endpoint.
      PUSB_INTERFACE_DESCRIPTOR descriptor = USBD_ParseConfigurationDescriptorEx(
          configuration, configuration, information->InterfaceNumber, information->AlternateSetting, -1, -1, -1);
      PUSBD_PIPE_INFORMATION answered = information->Pipes;
      // Pipes past UsbMaxPipes are dropped. Here ParseEndpoint's status is not checked, and no
      // packets per frame or buffers are set up, unlike in SelectInterface.
      for (ULONG p = 0; p < information->NumberOfPipes && pipeCount_ < UsbMaxPipes; ++p) {
        UsbPipe* pipe = NewPipe(answered[p], information->InterfaceNumber, information->AlternateSetting);
        if (pipe == nullptr) break;
        ParseEndpoint(configuration, descriptor, p, BcdUsb(), &pipe->Endpoint);
        pipes_[pipeCount_++] = pipe;
      }
      cursor += information->Length;
    }
  }
  ExFreePool(urb);
  return status;
}

NTSTATUS UsbDevice::SelectInterface(UCHAR interfaceNumber, UCHAR alternateSetting) {
  PUSB_CONFIGURATION_DESCRIPTOR configuration = SelectedConfiguration();
  PUSB_INTERFACE_DESCRIPTOR descriptor =
      configuration == nullptr ? nullptr
                               : USBD_ParseConfigurationDescriptorEx(configuration, configuration, interfaceNumber,
                                                                     alternateSetting, -1, -1, -1);
  // A missing descriptor (no configuration or no such alternate setting) is refused before any
  // request is made.
  if (descriptor == nullptr) return STATUS_INVALID_PARAMETER;
  ULONG endpoints = descriptor->bNumEndpoints;
  SIZE_T size = GET_SELECT_INTERFACE_REQUEST_SIZE(endpoints);
  // GET_SELECT_INTERFACE_REQUEST_SIZE for zero endpoints can fall below the base URB, so the size
  // never goes under it.
  if (size < sizeof(_URB_SELECT_INTERFACE)) size = sizeof(_URB_SELECT_INTERFACE);
  auto* urb = static_cast<PURB>(AllocateZeroed(NonPagedPoolNx, size, RequestBlockTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
  urb->UrbSelectInterface.ConfigurationHandle = configurationHandle_;
  USBD_INTERFACE_INFORMATION& information = urb->UrbSelectInterface.Interface;
  information.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(endpoints));
  information.InterfaceNumber = interfaceNumber;
  information.AlternateSetting = alternateSetting;
  PUSBD_PIPE_INFORMATION answered = information.Pipes;
  for (ULONG p = 0; p < endpoints; ++p) answered[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
  // The interface's old pipes are dropped below whether or not this request succeeds.
  NTSTATUS status = SubmitUrbSync(urb);

  PipeLock lock(*this);
  ULONG kept = 0;
  // Destroys this interface's pipes, offering their buffers to the cache, and slides the rest down
  // in order. Example: [A(if1), B(if2), C(if1), D(if3)] with interface 1 reselected leaves [B, D]
  // and pipeCount_ 2.
  for (ULONG slot = 0; slot < pipeCount_; ++slot) {
    if (pipes_[slot] != nullptr && pipes_[slot]->InterfaceNumber == interfaceNumber) DestroyPipe(slot, true);
    if (pipes_[slot] != nullptr) pipes_[kept++] = pipes_[slot];
  }
  for (ULONG slot = kept; slot < pipeCount_; ++slot) pipes_[slot] = nullptr;
  pipeCount_ = kept;

  // Alternate setting 0 gets no pipes, and only audio data and feedback endpoints become pipes;
  // MIDI and other endpoints are skipped.
  if (NT_SUCCESS(status) && alternateSetting != 0) {
    for (ULONG p = 0; p < information.NumberOfPipes && pipeCount_ < UsbMaxPipes; ++p) {
      EndpointInfo endpoint;
      status = ParseEndpoint(configuration, descriptor, p, BcdUsb(), &endpoint);
      // A parse failure stops the loop and is answered; the pipes already added stay in the table.
      if (!NT_SUCCESS(status)) break;
      if (!endpoint.AudioData && !endpoint.Feedback) continue;
      UsbPipe* pipe = NewPipe(answered[p], interfaceNumber, alternateSetting);
      if (pipe == nullptr) {
        status = STATUS_INSUFFICIENT_RESOURCES;
        break;
      }
      pipe->Endpoint = endpoint;
      // Must come before AllocatePipeBuffers, which multiplies MaximumPacketSize by
      // PacketsPerFrame.
      SetPacketsPerFrame(*pipe);
      // Feedback pipes and pipes without channels get no data buffers, which is why DestroyPipe
      // frees none for feedback pipes.
      if (endpoint.AudioData && endpoint.Channels != 0) {
        status = AllocatePipeBuffers(*pipe);
        if (!NT_SUCCESS(status)) {
          // AllocatePipeBuffers has already handed its buffers to FreeBuffers on failure; only the
          // pipe itself is freed here.
          ExFreePoolWithTag(pipe, PipeTag);
          break;
        }
      }
      pipes_[pipeCount_++] = pipe;
    }
  }
  ExFreePoolWithTag(urb, RequestBlockTag);
  return status;
}

NTSTATUS UsbDevice::SelectAllInterfaces(bool on) {
  NTSTATUS status = STATUS_SUCCESS;
  for (UCHAR number = 0; number < StreamingSetupInterfaces && NT_SUCCESS(status); ++number) {
    // Interfaces whose setup setting is 0 are left alone; the loop stops at the first failing
    // selection.
    if (alternateSettings_[number] != 0) status = SelectInterface(number, on ? alternateSettings_[number] : 0);
  }
  // Offsets are recomputed after each selection because the pipe table's order has changed.
  AssignChannelOffsets();
  // Set even when a selection failed.
  interfacesSelected_ = on ? 1 : 0;
  return status;
}

void UsbDevice::SetStreamingSetup(const StreamingSetup& setup) {
  // Copies the whole table; a 0 entry marks an interface that takes no part in streaming.
  std::memcpy(alternateSettings_, setup.AlternateSettings, sizeof alternateSettings_);
  explicitFeedback_ = setup.ExplicitFeedback != 0;
}

NTSTATUS UsbDevice::QueryStreamingFunctions(bool* audioPresent, bool* midiPresent) {
  if (audioPresent == nullptr || midiPresent == nullptr) return STATUS_INVALID_PARAMETER;
  *audioPresent = false;
  *midiPresent = false;
  {
    PipeLock lock(*this);
    for (ULONG i = 0; i < pipeCount_; ++i) {
      *audioPresent = *audioPresent || IsAudioData(*pipes_[i]);
      *midiPresent = *midiPresent || pipes_[i]->Endpoint.Midi != 0;
    }
  }
  PUSB_CONFIGURATION_DESCRIPTOR configuration = SelectedConfiguration();
  // The pipe table answers when the interfaces are selected or audio was found. Otherwise the
  // interfaces may sit at alternate setting 0 without audio pipes, so the setup's settings are
  // looked up in the descriptors. MIDI is answered from the pipe table only.
  if (interfacesSelected_ || *audioPresent || configuration == nullptr) return STATUS_SUCCESS;
  for (UCHAR number = 0; number < StreamingSetupInterfaces && !*audioPresent; ++number) {
    if (alternateSettings_[number] == 0) continue;
    PUSB_INTERFACE_DESCRIPTOR descriptor = USBD_ParseConfigurationDescriptorEx(
        configuration, configuration, number, alternateSettings_[number], -1, -1, -1);
    for (ULONG p = 0; descriptor != nullptr && p < descriptor->bNumEndpoints && !*audioPresent; ++p) {
      EndpointInfo endpoint;
      *audioPresent = NT_SUCCESS(ParseEndpoint(configuration, descriptor, p, BcdUsb(), &endpoint)) &&
                      endpoint.AudioData != 0;
    }
  }
  return STATUS_SUCCESS;
}

NTSTATUS UsbDevice::Unconfigure() {
  auto* urb = static_cast<PURB>(AllocateZeroed(NonPagedPoolNx, sizeof(_URB_SELECT_CONFIGURATION), RequestBlockTag));
  NTSTATUS status = STATUS_INSUFFICIENT_RESOURCES;
  if (urb != nullptr) {
    urb->UrbHeader.Length = sizeof(_URB_SELECT_CONFIGURATION);
    // A select-configuration URB without a configuration descriptor puts the device in the
    // unconfigured state.
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    status = SubmitUrbSync(urb);
    ExFreePoolWithTag(urb, RequestBlockTag);
  }
  // Handle and pipes are dropped even when the request fails.
  configurationHandle_ = nullptr;
  DestroyAllPipes();
  return status;
}

// ---- pipes ----

UsbPipe* UsbDevice::NewPipe(const USBD_PIPE_INFORMATION& information, ULONG interfaceNumber, UCHAR alternateSetting) {
  auto* pipe = static_cast<UsbPipe*>(AllocateZeroed(NonPagedPoolNx, sizeof(UsbPipe), PipeTag));
  if (pipe == nullptr) return nullptr;
  pipe->Information = information;
  pipe->InterfaceNumber = interfaceNumber;
  pipe->AlternateSetting = alternateSetting;
  pipe->Owner = this;
  pipe->Ring.LastSlot = -1;
  pipe->Ring.NextFeedbackStart = -1;
  // Both completion events start signaled, so waiting for outstanding transfers returns at once
  // before any are sent.
  KeInitializeEvent(&pipe->Ring.AllDone, NotificationEvent, TRUE);
  KeInitializeEvent(&pipe->Midi.AllDone, NotificationEvent, TRUE);
  return pipe;
}

// Gives each pipe its first channel within its direction, in table order. Example: capture pipes
// of 2 and 6 channels get offsets 0 and 2, with a render pipe of 4 channels at offset 0. Pipes
// that are neither capture nor render are skipped.
void UsbDevice::AssignChannelOffsets() {
  PipeLock lock(*this);
  LONG captureChannels = 0;
  LONG renderChannels = 0;
  capturePipeCount_ = 0;
  renderPipeCount_ = 0;
  for (ULONG i = 0; i < pipeCount_; ++i) {
    UsbPipe& pipe = *pipes_[i];
    if (IsCaptureData(pipe)) {
      pipe.ChannelOffset = captureChannels;
      captureChannels += static_cast<LONG>(pipe.Endpoint.Channels);
      capturePipeCount_++;
    } else if (IsRenderData(pipe)) {
      pipe.ChannelOffset = renderChannels;
      renderChannels += static_cast<LONG>(pipe.Endpoint.Channels);
      renderPipeCount_++;
    }
  }
}

void UsbDevice::SetPacketsPerFrame(UsbPipe& pipe) const {
  if (!IsAudioData(pipe)) return;
  if (!highSpeed_) {
    pipe.Endpoint.PacketsPerFrame = 1;
    return;
  }
  // At high speed an interval of n means one packet every 2^(n-1) microframes, so intervals 1, 2
  // and 3 give 8, 4 and 2 packets per 1-ms frame; larger intervals count as one, as full speed
  // always does.
  switch (pipe.Information.Interval) {
    case 1:
      pipe.Endpoint.PacketsPerFrame = 8;
      break;
    case 2:
      pipe.Endpoint.PacketsPerFrame = 4;
      break;
    case 3:
      pipe.Endpoint.PacketsPerFrame = 2;
      break;
    default:
      pipe.Endpoint.PacketsPerFrame = 1;
      break;
  }
}

NTSTATUS UsbDevice::AllocatePipeBuffers(UsbPipe& pipe) {
  // When the cache takes the pipe over, the call returns at once and FrameBytes is not computed
  // here.
  if (bufferCache_.Reuse(pipe)) return STATUS_SUCCESS;
  // Example: MaximumPacketSize 192 with 8 packets per frame gives FrameBytes 1536; with
  // bufferFramesFactor_ 2 each data buffer is 3072 bytes.
  pipe.FrameBytes = pipe.Information.MaximumPacketSize * pipe.Endpoint.PacketsPerFrame;
  // Render transfers mostly send the stream buffer's memory, but the ring's priming passes and a
  // render master's silence need buffers of the pipe's own.
  SIZE_T size = static_cast<SIZE_T>(pipe.FrameBytes) * bufferFramesFactor_;
  for (PVOID& buffer : pipe.DataBuffers) {
    buffer = ExAllocatePoolWithTag(NonPagedPoolNx, size, DataBufferTag);
    if (buffer == nullptr) {
      PipeBufferCache::FreeBuffers(pipe.DataBuffers);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
  }
  return STATUS_SUCCESS;
}

void UsbDevice::DestroyPipe(ULONG slot, bool cache) {
  UsbPipe* pipe = pipes_[slot];
  if (pipe == nullptr) return;
  // Feedback pipes hold no data buffers. With cache set the buffers go to bufferCache_.Keep and
  // are freed only when it declines them. The caller compacts the table and fixes pipeCount_.
  if (!IsFeedback(*pipe) && !(cache && bufferCache_.Keep(*pipe))) PipeBufferCache::FreeBuffers(pipe->DataBuffers);
  ExFreePoolWithTag(pipe, PipeTag);
  pipes_[slot] = nullptr;
}

void UsbDevice::DestroyAllPipes() {
  PipeLock lock(*this);
  // Nothing is cached here, and the cache itself is emptied below.
  for (ULONG slot = 0; slot < pipeCount_; ++slot) DestroyPipe(slot, false);
  pipeCount_ = 0;
  interfacesSelected_ = 0;
  bufferCache_.FreeAll();
}

void UsbDevice::FreeDescriptors() {
  for (PUSB_CONFIGURATION_DESCRIPTOR& configuration : configurations_) {
    if (configuration != nullptr) ExFreePoolWithTag(configuration, DescriptorTag);
    configuration = nullptr;
  }
  DestroyAllPipes();
  // The device descriptor goes last, after the configurations and pipes, so a later
  // ReadDeviceDescriptors reads everything anew.
  if (deviceDescriptor_ != nullptr) ExFreePoolWithTag(deviceDescriptor_, DescriptorTag);
  deviceDescriptor_ = nullptr;
}

UsbPipe* UsbDevice::FindLastPipe(bool (*match)(const UsbPipe&)) {
  PipeLock lock(*this);
  // Searches from the end, so the pipe added last that matches wins.
  for (ULONG i = pipeCount_; i > 0; --i) {
    if (match(*pipes_[i - 1])) return pipes_[i - 1];
  }
  return nullptr;
}

UsbPipe* UsbDevice::FindFeedbackPipe() { return FindLastPipe(IsFeedback); }
UsbPipe* UsbDevice::FindCapturePipe() { return FindLastPipe(IsCaptureData); }
UsbPipe* UsbDevice::FindRenderPipe() { return FindLastPipe(IsRenderData); }
UsbPipe* UsbDevice::FindMidiOutPipe() { return FindLastPipe(IsMidiOut); }

UsbPipe* UsbDevice::FindMasterPipe() {
  UsbPipe* capture = FindCapturePipe();
  // The master is the last capture pipe, or the last render pipe when there is no capture pipe.
  return capture != nullptr ? capture : FindRenderPipe();
}

// Walks the table across calls: start with *pipe null; each call answers the next pipe and leaves
// its slot in *hint.
bool UsbDevice::NextPipe(UsbPipe** pipe, ULONG* hint) {
  if (pipe == nullptr || hint == nullptr) return false;
  PipeLock lock(*this);
  ULONG next = 0;
  if (*pipe != nullptr) {
    if (*hint < pipeCount_ && pipes_[*hint] == *pipe) {
      next = *hint + 1;
    } else {
      ULONG found = 0;
      while (found < pipeCount_ && pipes_[found] != *pipe) found++;
      // A pipe no longer in the table continues at the entry the hint names.
      next = found < pipeCount_ ? found + 1 : *hint;
    }
  }
  *pipe = next < pipeCount_ ? pipes_[next] : nullptr;
  *hint = next;
  return *pipe != nullptr;
}

// ---- clock entities ----

void UsbDevice::FindClockEntities() {
  // Gives all ids 0 at full speed or without a selected configuration.
  ClockEntities entities = ::FindClockEntities(SelectedConfiguration(), highSpeed_ != 0);
  clockSourceId_ = entities.ClockSourceId;
  clockSourceFixed_ = entities.ClockSourceFixed ? 1 : 0;
  clockSelectorId_ = entities.ClockSelectorId;
}

ClockEntities FindClockEntities(const USB_CONFIGURATION_DESCRIPTOR* configuration, bool highSpeed) {
  ClockEntities entities{0, false, 0};
  if (!highSpeed || configuration == nullptr) return entities;
  // The first audio control interface of protocol version 2, at any interface number and alternate
  // setting.
  auto* control = USBD_ParseConfigurationDescriptorEx(const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration),
                                                      const_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration), -1, -1,
                                                      InterfaceClassAudio, SubclassAudioControl, ProtocolVersion2);
  if (control == nullptr) return entities;
  const auto* base = reinterpret_cast<const UCHAR*>(configuration);
  ULONG total = configuration->wTotalLength;
  // The class-specific header is expected directly after the interface descriptor.
  ULONG header = static_cast<ULONG>(reinterpret_cast<const UCHAR*>(control) - base) + control->bLength;
  // The header must be whole and long enough to hold its total length (bytes 6-7).
  if (header + 8 > total || base[header] < 8 || header + base[header] > total || base[header + 1] != CsInterface ||
      base[header + 2] != AcHeader) {
    return entities;
  }
  // The header's total length bounds the class-specific area, measured from the header's start.
  ULONG areaEnd = header + ReadLittleEndian16(base + header + 6);
  if (areaEnd > total) return entities;
  for (ULONG offset = header; offset + 2 <= areaEnd;) {
    const UCHAR* d = base + offset;
    if (d[0] < 2 || offset + d[0] > areaEnd) break;
    ULONG left = areaEnd - offset;
    // Only the first clock source and the first clock selector are taken: the id is byte 3, and a
    // source is fixed when the low two bits of byte 4 name the internal fixed clock.
    if (d[1] == CsInterface && d[2] == AcClockSource && left >= 8 && d[0] >= 5 && entities.ClockSourceId == 0) {
      entities.ClockSourceId = d[3];
      entities.ClockSourceFixed = (d[4] & 3) == ClockInternalFixed;
    } else if (d[1] == CsInterface && d[2] == AcClockSelector && left >= 5 && d[0] >= 4 && entities.ClockSelectorId == 0) {
      entities.ClockSelectorId = d[3];
    }
    offset += d[0];
  }
  return entities;
}

// ---- requests ----

NTSTATUS UsbDevice::SubmitUrbSync(PURB urb) {
  KEVENT done;
  KeInitializeEvent(&done, SynchronizationEvent, FALSE);
  PDEVICE_OBJECT lower = owner_.NextDeviceObject();
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(lower->StackSize + 1), FALSE);
  if (irp == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  // IOCTL_INTERNAL_USB_SUBMIT_URB takes the URB in Argument1; the URB stays the caller's to free.
  next->Parameters.Others.Argument1 = urb;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  IoSetCompletionRoutine(irp, SignalCompletion, &done, TRUE, TRUE, TRUE);

  NTSTATUS status = STATUS_UNSUCCESSFUL;
  // Without the remove lock the IRP is never sent and the call answers STATUS_UNSUCCESSFUL.
  if (owner_.AcquireRemoveLock()) {
    status = CallLowerDriver(irp, true);
    if (status == STATUS_PENDING) {
      LARGE_INTEGER timeout{.QuadPart = UsbRequestTimeout};
      if (KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT) {
        // The completion routine keeps the IRP from being freed by the I/O manager, so after
        // cancelling the wait must still run to completion before IoFreeIrp; the call then answers
        // STATUS_IO_TIMEOUT whatever the IRP ended with.
        IoCancelIrp(irp);
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        status = STATUS_IO_TIMEOUT;
      } else {
        status = irp->IoStatus.Status;
      }
    } else {
      // Not pending: the completion routine has already run, so IoStatus holds the result.
      status = irp->IoStatus.Status;
    }
    owner_.ReleaseRemoveLock();
  }
  IoFreeIrp(irp);
  return status;
}

NTSTATUS UsbDevice::CallLowerDriver(PIRP irp, bool pace) {
  // Every request waits here, and the mutex stays held through pacing, so other requests queue
  // behind a paced one; it is released once IoCallDriver returns, not when the IRP completes.
  KeWaitForSingleObject(&requestMutex_, Executive, KernelMode, FALSE, nullptr);
  if (highSpeed_ && streaming_ && pace && KeGetCurrentIrql() == PASSIVE_LEVEL) {
    // Elapsed time since the last master completion in 10-us steps; a request sent too long after
    // it could collide with the next transfers, so it waits for the next completion (or 15 ms).
    LONGLONG elapsed = (PerformanceCounter100ns() - lastCompletionTime_) / 100;
    // Example: framesPerTransfer_ 8 gives frames 7 and a limit of 400 steps (4 ms); with 1, 2 or 3
    // frames the limit is 0 or below and every paced request waits.
    LONGLONG frames = framesPerTransfer_ > 1 ? framesPerTransfer_ - 1 : framesPerTransfer_;
    LONGLONG limit = (frames - 3) * 100;
    if (elapsed > limit) {
      // Cleared first so that only a completion after this point, or the timeout, ends the wait.
      KeClearEvent(&pacingEvent_);
      LARGE_INTEGER timeout{.QuadPart = UsbPacingTimeout};
      KeWaitForSingleObject(&pacingEvent_, Executive, KernelMode, FALSE, &timeout);
    }
  }
  NTSTATUS status = IoCallDriver(owner_.NextDeviceObject(), irp);
  KeReleaseMutex(&requestMutex_, FALSE);
  return status;
}

void UsbDevice::NoteMasterCompletion() {
  lastCompletionTime_ = PerformanceCounter100ns();
  // Records the time CallLowerDriver measures from and releases a request waiting for pacing.
  KeSetEvent(&pacingEvent_, 8, FALSE);
}

NTSTATUS UsbDevice::SendInternalControl(ULONG ioControlCode, PVOID argument, bool throughRequestPath) {
  if (!owner_.AcquireRemoveLock()) return STATUS_UNSUCCESSFUL;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK ioStatus{};
  PDEVICE_OBJECT lower = owner_.NextDeviceObject();
  // Built as an internal device control request; the I/O manager frees this IRP on completion and
  // sets done, so unlike SubmitUrbSync nothing is freed here.
  PIRP irp = IoBuildDeviceIoControlRequest(ioControlCode, lower, nullptr, 0, nullptr, 0, TRUE, &done, &ioStatus);
  if (irp == nullptr) {
    owner_.ReleaseRemoveLock();
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
  // Only with throughRequestPath does the request take the mutex and pacing; otherwise it goes
  // straight to the lower driver.
  NTSTATUS status = throughRequestPath ? CallLowerDriver(irp, true) : IoCallDriver(lower, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = ioStatus.Status;
  }
  // The remove lock is held until the request has completed.
  owner_.ReleaseRemoveLock();
  return status;
}

NTSTATUS UsbDevice::CyclePort() { return SendInternalControl(IOCTL_INTERNAL_USB_CYCLE_PORT, nullptr, true); }

NTSTATUS UsbDevice::GetTopologyAddress(PUSB_TOPOLOGY_ADDRESS address) {
  if (address == nullptr) return STATUS_INVALID_PARAMETER;
  return SendInternalControl(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, address, false);
}

NTSTATUS UsbDevice::ResetPipe(USBD_PIPE_HANDLE handle, bool reset) {
  auto* urb = static_cast<PURB>(AllocateZeroed(NonPagedPoolNx, sizeof(_URB_PIPE_REQUEST), RequestBlockTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbPipeRequest.Hdr.Length = sizeof(_URB_PIPE_REQUEST);
  // reset chooses resetting the pipe and clearing a stall; otherwise all transfers on the pipe are
  // aborted.
  urb->UrbPipeRequest.Hdr.Function = reset ? URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL : URB_FUNCTION_ABORT_PIPE;
  urb->UrbPipeRequest.PipeHandle = handle;
  NTSTATUS status = SubmitUrbSync(urb);
  ExFreePoolWithTag(urb, RequestBlockTag);
  return status;
}

NTSTATUS UsbDevice::GetCurrentFrame(PULONG frame) {
  if (frame == nullptr) return STATUS_INVALID_PARAMETER;
  // Above PASSIVE_LEVEL a synchronous URB cannot be waited on, so the bus interface's QueryBusTime
  // answers instead, or STATUS_UNSUCCESSFUL when the bus interface was not answered.
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    if (busInterface_.QueryBusTime == nullptr) return STATUS_UNSUCCESSFUL;
    return busInterface_.QueryBusTime(busInterface_.BusContext, frame);
  }
  auto* urb = static_cast<PURB>(AllocateZeroed(NonPagedPoolNx, sizeof(_URB_GET_CURRENT_FRAME_NUMBER), RequestBlockTag));
  if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  urb->UrbGetCurrentFrameNumber.Hdr.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
  urb->UrbGetCurrentFrameNumber.Hdr.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
  NTSTATUS status = SubmitUrbSync(urb);
  if (NT_SUCCESS(status)) *frame = urb->UrbGetCurrentFrameNumber.FrameNumber;
  ExFreePoolWithTag(urb, RequestBlockTag);
  return status;
}
