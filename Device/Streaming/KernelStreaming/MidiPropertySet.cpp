/*
 * Adapts KS property requests on the control filter to the filter's MIDI client and to the device
 * model. Each handler has the signature that Guarded wraps. It copies the caller's request and
 * data into locals, calls one ControlMidiClient member or the model's extension calls, and on
 * success copies the answer back and sets IoStatus.Information to its size. Templates over member
 * pointers give one handler per getter, port operation and name query. The two item tables pair
 * each property id with its GET and SET handlers, each wrapped in a Needs condition, and with the
 * request and data minimums that let the handlers copy fixed sizes.
 */
#include "Device/Streaming/KernelStreaming/MidiPropertySet.h"

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/KernelStreaming/ControlPropertyAccess.h"
#include "Device/Streaming/Usb/ClassControlRequests.h"

#include <cstring>

// The engine reads extension requests by these offsets and sizes, so any change to the record
// layout here or to the engine's constants fails the build instead of misreading requests.
static_assert(ExtensionRequestBytes == StreamingEngine::ExtensionRequestBytes);
static_assert(ExtensionDataBytes == StreamingEngine::ExtensionDataBytes);
static_assert(ExtensionKindSetup == StreamingEngine::ExtensionKindSetup);
static_assert(offsetof(ExtensionRequest, Kind) == StreamingEngine::ExtensionKindOffset);
static_assert(offsetof(ExtensionRequest, Setup) == StreamingEngine::ExtensionSetupOffset);
static_assert(sizeof(ExtensionRequest::Setup) == sizeof(SetupRecord));

namespace {

// One handler per ULONG getter: the item's data minimum of sizeof(ULONG) guarantees the 4 bytes
// copied out, and Information reports exactly those 4.
template <ULONG (ControlMidiClient::*Read)()>
NTSTATUS GetValue(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  const ULONG value = (filter.MidiClient().*Read)();
  std::memcpy(data, &value, sizeof(value));
  irp->IoStatus.Information = sizeof(value);
  return STATUS_SUCCESS;
}

// The client's status is returned unchanged; nothing is written back, so Information stays as the
// caller's IRP had it.
template <NTSTATUS (ControlMidiClient::*Operation)(ULONG)>
NTSTATUS SetPort(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID data) {
  return (filter.MidiClient().*Operation)(ReadValue(data));
}

NTSTATUS CloseAllPorts(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID) {
  filter.MidiClient().CloseAllPorts();
  return STATUS_SUCCESS;
}

// The item's data minimum is sizeof(ULONGLONG), room for a handle of either caller bitness; the
// IRP goes along with the data so the handle can be read for this caller.
NTSTATUS RegisterEvent(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return filter.MidiClient().RegisterEvent(ReadCallerHandle(irp, data));
}

NTSTATUS ReleaseEvent(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID) {
  filter.MidiClient().ReleaseEvent();
  return STATUS_SUCCESS;
}

NTSTATUS ReadMidi(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  MidiReadResult result{};
  // The data block is zeroed before the read, so a failing read leaves zeros rather than the
  // caller's bytes in the buffer.
  std::memset(data, 0, sizeof(result));
  const NTSTATUS status =
      filter.MidiClient().ReadMidi(irp, ReadMidiReadRequest(request, IoIs32bitProcess(irp) != FALSE), &result);
  // Any status other than STATUS_SUCCESS, informational success codes included, returns without
  // copying the result or setting Information.
  if (status != STATUS_SUCCESS) return status;
  std::memcpy(data, &result, sizeof(result));
  irp->IoStatus.Information = sizeof(result);
  return status;
}

NTSTATUS WriteMidi(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The record is read according to the caller's bitness, and the requestor mode goes with it to
  // the client.
  return filter.MidiClient().WriteMidi(irp->RequestorMode, ReadMidiWriteRecord(data, IoIs32bitProcess(irp) != FALSE));
}

template <NTSTATUS (ControlMidiClient::*Name)(ULONG, MidiPortName*)>
NTSTATUS GetPortName(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  MidiPortRequest indexed;
  // The item's request minimum of sizeof(MidiPortRequest) guarantees these bytes; Index is passed
  // as given and the client decides whether it names a port.
  std::memcpy(&indexed, request, sizeof(indexed));
  MidiPortName name{};
  const NTSTATUS status = (filter.MidiClient().*Name)(indexed.Index, &name);
  // On failure the data block is left untouched and Information is not set.
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, &name, sizeof(name));
  irp->IoStatus.Information = sizeof(name);
  return status;
}

// The model sees copies of exactly the request and data block the set defines, and the request's
// length is held to that block; a read answers zero beyond what the device returned.
NTSTATUS ExtensionBlock(StreamingDevice& model, PKSIDENTIFIER request, UCHAR (&block)[ExtensionDataBytes],
                        bool read) {
  ExtensionRequest copy;
  std::memcpy(&copy, request, sizeof(copy));
  SetupRecord setup;
  std::memcpy(&setup, copy.Setup, sizeof(setup));
  // A request whose wLength exceeds the data block never reaches the model.
  if (setup.wLength > ExtensionDataBytes) return STATUS_INVALID_PARAMETER;
  return read ? model.GetExtensionBlock(&copy, block) : model.SetExtensionBlock(&copy, block);
}

NTSTATUS GetExtension(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  UCHAR block[ExtensionDataBytes] = {};
  const NTSTATUS status = ExtensionBlock(*parts.Model, request, block, true);
  if (!NT_SUCCESS(status)) return status;
  std::memcpy(data, block, sizeof(block));
  irp->IoStatus.Information = sizeof(block);
  return status;
}

NTSTATUS SetExtension(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER request, PVOID data) {
  // Not zeroed: the item's data minimum of ExtensionDataBytes guarantees the copy fills it
  // entirely.
  UCHAR block[ExtensionDataBytes];
  std::memcpy(block, data, sizeof(block));
  return ExtensionBlock(*parts.Model, request, block, false);
}

// The request minimum for items whose request is a bare KSPROPERTY with no extra fields.
constexpr ULONG Plain = sizeof(KSPROPERTY);

using Client = ControlMidiClient;

}  // namespace

// ---- the items: id, GET, request and data minimums, SET; a guarded handler names what it needs ----

const KSPROPERTY_ITEM MidiPropertyItems[MidiPropertyItemCount] = {
    Item(MidiPropertyRenderPortCount, Guarded<Needs::Started, GetValue<&Client::RenderPortCount>>, Plain,
         sizeof(ULONG), nullptr),
    Item(MidiPropertyCapturePortCount, Guarded<Needs::Started, GetValue<&Client::CapturePortCount>>, Plain,
         sizeof(ULONG), nullptr),
    Item(MidiPropertyRegisterEvent, nullptr, Plain, sizeof(ULONGLONG), Guarded<Needs::Started, RegisterEvent>),
    Item(MidiPropertyReleaseEvent, nullptr, Plain, sizeof(ULONG), Guarded<Needs::Context, ReleaseEvent>),
    Item(MidiPropertyOpenRenderPort, nullptr, Plain, sizeof(ULONG),
         Guarded<Needs::Started, SetPort<&Client::OpenRenderPort>>),
    Item(MidiPropertyOpenCapturePort, nullptr, Plain, sizeof(ULONG),
         Guarded<Needs::Started, SetPort<&Client::OpenCapturePort>>),
    Item(MidiPropertyCloseRenderPort, nullptr, Plain, sizeof(ULONG),
         Guarded<Needs::Context, SetPort<&Client::CloseRenderPort>>),
    Item(MidiPropertyCloseCapturePort, nullptr, Plain, sizeof(ULONG),
         Guarded<Needs::Context, SetPort<&Client::CloseCapturePort>>),
    Item(MidiPropertyCloseAllPorts, nullptr, Plain, sizeof(ULONG), Guarded<Needs::Context, CloseAllPorts>),
    Item(MidiPropertyOpenRenderMask, Guarded<Needs::Started, GetValue<&Client::OpenRenderMask>>, Plain, sizeof(ULONG),
         nullptr),
    Item(MidiPropertyOpenCaptureMask, Guarded<Needs::Started, GetValue<&Client::OpenCaptureMask>>, Plain,
         sizeof(ULONG), nullptr),
    Item(MidiPropertyCaptureDataMask, Guarded<Needs::Started, GetValue<&Client::CaptureDataMask>>, Plain,
         sizeof(ULONG), nullptr),
    Item(MidiPropertyRead, Guarded<Needs::Started, ReadMidi>, sizeof(MidiReadRequest), sizeof(MidiReadResult), nullptr),
    Item(MidiPropertyWrite, nullptr, Plain, sizeof(MidiWriteRecord), Guarded<Needs::Started, WriteMidi>),
    Item(MidiPropertyRenderPortName, Guarded<Needs::Model, GetPortName<&Client::GetRenderPortName>>,
         sizeof(MidiPortRequest), sizeof(MidiPortName), nullptr),
    Item(MidiPropertyCapturePortName, Guarded<Needs::Model, GetPortName<&Client::GetCapturePortName>>,
         sizeof(MidiPortRequest), sizeof(MidiPortName), nullptr),
};

// One item serves both directions, and both need only the model, not a started client.
const KSPROPERTY_ITEM ExtensionPropertyItems[ExtensionPropertyItemCount] = {
    Item(ExtensionPropertyBlock, Guarded<Needs::Model, GetExtension>, ExtensionRequestBytes, ExtensionDataBytes,
         Guarded<Needs::Model, SetExtension>),
};
