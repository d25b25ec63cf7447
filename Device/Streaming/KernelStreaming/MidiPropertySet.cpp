#include "Device/Streaming/KernelStreaming/MidiPropertySet.h"

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"

#include <cstring>

static_assert(ExtensionRequestBytes == StreamingEngine::ExtensionRequestBytes);
static_assert(ExtensionDataBytes == StreamingEngine::ExtensionDataBytes);
static_assert(ExtensionKindSetup == StreamingEngine::ExtensionKindSetup);
static_assert(offsetof(ExtensionRequest, Kind) == StreamingEngine::ExtensionKindOffset);
static_assert(offsetof(ExtensionRequest, Setup) == StreamingEngine::ExtensionSetupOffset);
static_assert(sizeof(ExtensionRequest::Setup) == sizeof(SetupRecord));

namespace {

enum class Needs { Context, Model, Started };

// STATUS_UNSUCCESSFUL without the device context or, as the id needs, the device model or a
// started one.
NTSTATUS Reach(ControlFilter& filter, Needs needs, StreamingDevice** model = nullptr) {
  KsDeviceContext* context = filter.DeviceContext();
  if (context == nullptr) return STATUS_UNSUCCESSFUL;
  StreamingDevice* found = context->DeviceModel();
  if (model != nullptr) *model = found;
  if (needs == Needs::Context) return STATUS_SUCCESS;
  if (found == nullptr || (needs == Needs::Started && !found->IsStarted())) return STATUS_UNSUCCESSFUL;
  return STATUS_SUCCESS;
}

ULONG ReadValue(PVOID data) {
  ULONG value = 0;
  std::memcpy(&value, data, sizeof(value));
  return value;
}

template <ULONG (ControlMidiClient::*Read)()>
NTSTATUS GetValue(ControlFilter& filter, PIRP irp, PKSIDENTIFIER, PVOID data) {
  NTSTATUS status = Reach(filter, Needs::Started);
  if (!NT_SUCCESS(status)) return status;
  const ULONG value = (filter.MidiClient().*Read)();
  std::memcpy(data, &value, sizeof(value));
  irp->IoStatus.Information = sizeof(value);
  return STATUS_SUCCESS;
}

template <NTSTATUS (ControlMidiClient::*Operation)(ULONG), Needs Need>
NTSTATUS SetPort(ControlFilter& filter, PIRP, PKSIDENTIFIER, PVOID data) {
  NTSTATUS status = Reach(filter, Need);
  if (!NT_SUCCESS(status)) return status;
  return (filter.MidiClient().*Operation)(ReadValue(data));
}

NTSTATUS CloseAllPorts(ControlFilter& filter, PIRP, PKSIDENTIFIER, PVOID) {
  NTSTATUS status = Reach(filter, Needs::Context);
  if (!NT_SUCCESS(status)) return status;
  filter.MidiClient().CloseAllPorts();
  return STATUS_SUCCESS;
}

NTSTATUS RegisterEvent(ControlFilter& filter, PIRP irp, PKSIDENTIFIER, PVOID data) {
  NTSTATUS status = Reach(filter, Needs::Started);
  if (!NT_SUCCESS(status)) return status;
  return filter.MidiClient().RegisterEvent(ReadCallerHandle(irp, data));
}

NTSTATUS ReleaseEvent(ControlFilter& filter, PIRP, PKSIDENTIFIER, PVOID) {
  NTSTATUS status = Reach(filter, Needs::Context);
  if (!NT_SUCCESS(status)) return status;
  filter.MidiClient().ReleaseEvent();
  return STATUS_SUCCESS;
}

NTSTATUS ReadMidi(ControlFilter& filter, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  NTSTATUS status = Reach(filter, Needs::Started);
  if (!NT_SUCCESS(status)) return status;
  MidiReadResult result{};
  std::memset(data, 0, sizeof(result));
  status = filter.MidiClient().ReadMidi(irp, ReadMidiReadRequest(request, IoIs32bitProcess(irp) != FALSE), &result);
  if (status != STATUS_SUCCESS) return status;
  std::memcpy(data, &result, sizeof(result));
  irp->IoStatus.Information = sizeof(result);
  return status;
}

NTSTATUS WriteMidi(ControlFilter& filter, PIRP irp, PKSIDENTIFIER, PVOID data) {
  NTSTATUS status = Reach(filter, Needs::Started);
  if (!NT_SUCCESS(status)) return status;
  return filter.MidiClient().WriteMidi(irp->RequestorMode, ReadMidiWriteRecord(data, IoIs32bitProcess(irp) != FALSE));
}

template <NTSTATUS (ControlMidiClient::*Name)(ULONG, MidiPortName*)>
NTSTATUS GetPortName(ControlFilter& filter, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  NTSTATUS status = Reach(filter, Needs::Model);
  if (!NT_SUCCESS(status)) return status;
  MidiPortRequest indexed;
  std::memcpy(&indexed, request, sizeof(indexed));
  MidiPortName name{};
  status = (filter.MidiClient().*Name)(indexed.Index, &name);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, &name, sizeof(name));
  irp->IoStatus.Information = sizeof(name);
  return status;
}

// The model sees copies of exactly the request and data block the set defines, and the request's
// length is held to that block; a read answers zero beyond what the device returned.
NTSTATUS ExtensionBlock(ControlFilter& filter, PKSIDENTIFIER request, UCHAR (&block)[ExtensionDataBytes], bool read) {
  StreamingDevice* model = nullptr;
  NTSTATUS status = Reach(filter, Needs::Model, &model);
  if (!NT_SUCCESS(status)) return status;
  ExtensionRequest copy;
  std::memcpy(&copy, request, sizeof(copy));
  SetupRecord setup;
  std::memcpy(&setup, copy.Setup, sizeof(setup));
  if (setup.wLength > ExtensionDataBytes) return STATUS_INVALID_PARAMETER;
  return read ? model->GetExtensionBlock(&copy, block) : model->SetExtensionBlock(&copy, block);
}

NTSTATUS GetExtension(ControlFilter& filter, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  UCHAR block[ExtensionDataBytes] = {};
  NTSTATUS status = ExtensionBlock(filter, request, block, true);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, block, sizeof(block));
  irp->IoStatus.Information = sizeof(block);
  return status;
}

NTSTATUS SetExtension(ControlFilter& filter, PIRP, PKSIDENTIFIER request, PVOID data) {
  UCHAR block[ExtensionDataBytes];
  std::memcpy(block, data, sizeof(block));
  return ExtensionBlock(filter, request, block, false);
}

constexpr ULONG Plain = sizeof(KSPROPERTY);

constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, ULONG minProperty, ULONG minData, PFNKSHANDLER set) {
  return KSPROPERTY_ITEM{id, get, minProperty, minData, set, nullptr, 0, nullptr, nullptr, 0};
}

template <ControlPropertyRoutine Routine>
constexpr PFNKSHANDLER Stub = ControlPropertyStub<Routine>;

using Client = ControlMidiClient;

}  // namespace

// ---- the items: id, GET, request and data minimums, SET ----

const KSPROPERTY_ITEM MidiPropertyItems[MidiPropertyItemCount] = {
    Item(MidiPropertyRenderPortCount, Stub<GetValue<&Client::RenderPortCount>>, Plain, sizeof(ULONG), nullptr),
    Item(MidiPropertyCapturePortCount, Stub<GetValue<&Client::CapturePortCount>>, Plain, sizeof(ULONG), nullptr),
    Item(MidiPropertyRegisterEvent, nullptr, Plain, sizeof(ULONGLONG), Stub<RegisterEvent>),
    Item(MidiPropertyReleaseEvent, nullptr, Plain, sizeof(ULONG), Stub<ReleaseEvent>),
    Item(MidiPropertyOpenRenderPort, nullptr, Plain, sizeof(ULONG), Stub<SetPort<&Client::OpenRenderPort, Needs::Started>>),
    Item(MidiPropertyOpenCapturePort, nullptr, Plain, sizeof(ULONG),
         Stub<SetPort<&Client::OpenCapturePort, Needs::Started>>),
    Item(MidiPropertyCloseRenderPort, nullptr, Plain, sizeof(ULONG),
         Stub<SetPort<&Client::CloseRenderPort, Needs::Context>>),
    Item(MidiPropertyCloseCapturePort, nullptr, Plain, sizeof(ULONG),
         Stub<SetPort<&Client::CloseCapturePort, Needs::Context>>),
    Item(MidiPropertyCloseAllPorts, nullptr, Plain, sizeof(ULONG), Stub<CloseAllPorts>),
    Item(MidiPropertyOpenRenderMask, Stub<GetValue<&Client::OpenRenderMask>>, Plain, sizeof(ULONG), nullptr),
    Item(MidiPropertyOpenCaptureMask, Stub<GetValue<&Client::OpenCaptureMask>>, Plain, sizeof(ULONG), nullptr),
    Item(MidiPropertyCaptureDataMask, Stub<GetValue<&Client::CaptureDataMask>>, Plain, sizeof(ULONG), nullptr),
    Item(MidiPropertyRead, Stub<ReadMidi>, sizeof(MidiReadRequest), sizeof(MidiReadResult), nullptr),
    Item(MidiPropertyWrite, nullptr, Plain, sizeof(MidiWriteRecord), Stub<WriteMidi>),
    Item(MidiPropertyRenderPortName, Stub<GetPortName<&Client::GetRenderPortName>>, sizeof(MidiPortRequest),
         sizeof(MidiPortName), nullptr),
    Item(MidiPropertyCapturePortName, Stub<GetPortName<&Client::GetCapturePortName>>, sizeof(MidiPortRequest),
         sizeof(MidiPortName), nullptr),
};

const KSPROPERTY_ITEM ExtensionPropertyItems[ExtensionPropertyItemCount] = {
    Item(ExtensionPropertyBlock, Stub<GetExtension>, ExtensionRequestBytes, ExtensionDataBytes, Stub<SetExtension>),
};
