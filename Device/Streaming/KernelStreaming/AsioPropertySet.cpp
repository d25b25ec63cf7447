/*
 * Implements the handlers behind the ASIO property items, and the item table that binds each id to
 * a GET, a SET and minimum request and data sizes. Each handler is wrapped by Guarded with its
 * need (model, context or started device), or by Stub when it runs without one. Ids 3-6 also pass
 * through AsOwner. Handlers read the caller's data through the checks in AsioRecords, or write
 * their answer through Answer and AnswerValue. Device work goes on to the filter's
 * AsioBufferClient or to the device model.
 */
#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlPropertyAccess.h"

#include <cstring>

namespace {

// For a KS property the data buffer is the IOCTL's output buffer, so this length bounds what the
// table and event readers may copy.
ULONG DataLength(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength; }

// The file object identifies the handle the request came through; AsOwner records it as the
// client's owner.
PVOID RequestOwner(PIRP irp) { return IoGetCurrentIrpStackLocation(irp)->FileObject; }

// Ids 3-6, once the device context is reached: the request's file object becomes the owner before
// the device is looked at.
template <ReachedRoutine Routine>
NTSTATUS AsOwner(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  filter.AsioClient().SetOwner(RequestOwner(irp));
  // The owner is already recorded whatever Reached goes on to return.
  return Reached<Needs::Started, Routine>(filter, irp, request, data);
}

NTSTATUS GetClockSources(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  ClockSourceList list{};
  parts.Model->GetClockSources(&list);
  // The model's list is copied byte for byte into the caller's record, so the two layouts must
  // match in size; the assert stops the build if either one changes.
  static_assert(sizeof(list) == sizeof(AsioClockSourceList));
  std::memcpy(Answer<AsioClockSourceList>(irp, data), &list, sizeof(list));
  return STATUS_SUCCESS;
}

// Only the first entry's index is read: the source to select.
NTSTATUS SetClockSource(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  // Entries starts at byte 4, past Count, and Index is the first field of an entry, so this points
  // at Entries[0].Index. The item's data minimum of the whole list keeps the read inside the
  // buffer.
  return parts.Model->SelectClockSource(ReadValue(static_cast<UCHAR*>(data) + offsetof(AsioClockSourceList, Entries)));
}

NTSTATUS GetRunning(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerValue(irp, data, filter.AsioClient().IsRunning() ? 1 : 0);
}

// Id 2 fails both GET and SET whatever the device state.
NTSTATUS Refuse(ControlFilter&, PIRP, PKSIDENTIFIER, PVOID) { return STATUS_UNSUCCESSFUL; }

template <bool Input>
NTSTATUS MapBuffers(ControlFilter& filter, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  StreamConfigurationBlock block{};
  // The configuration's largest buffer, in frames, bounds the bytes per half the caller's table
  // may claim.
  parts.Model->GetAudioConfiguration(&block);
  AsioBufferTable table;
  const NTSTATUS status =
      ReadAsioBufferTable(data, DataLength(irp), IoIs32bitProcess(irp) != FALSE, block.MaxBufferFrames, &table);
  if (!NT_SUCCESS(status)) return status;
  AsioBufferClient& client = filter.AsioClient();
  // The requestor mode is passed down so that each half is probed as memory of the mode the
  // request came from.
  return Input ? client.MapInputBuffers(table, irp->RequestorMode) : client.MapOutputBuffers(table, irp->RequestorMode);
}

NTSTATUS SetSwitchEvents(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  HANDLE events[2] = {};
  // The handles are widened according to the caller's bitness and handed to the client as they
  // were read.
  const NTSTATUS status = ReadAsioSwitchEvents(data, DataLength(irp), IoIs32bitProcess(irp) != FALSE, events);
  if (!NT_SUCCESS(status)) return status;
  filter.AsioClient().SetSwitchEvents(events);
  return STATUS_SUCCESS;
}

NTSTATUS ReleaseSwitchEvents(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID) {
  filter.AsioClient().ReleaseSwitchEvents();
  return STATUS_SUCCESS;
}

// Ids 7-11 and 14: one operation of the client; the data is not read.
template <NTSTATUS (*Operation)(AsioBufferClient& client)>
NTSTATUS OnClient(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID) {
  return Operation(filter.AsioClient());
}

NTSTATUS ReleaseInput(AsioBufferClient& client) {
  client.ReleaseInputBuffers();
  return STATUS_SUCCESS;
}

NTSTATUS ReleaseOutput(AsioBufferClient& client) {
  client.ReleaseOutputBuffers();
  return STATUS_SUCCESS;
}

// These three return the client's own status, while the release operations and
// CompleteNotification always report success.
NTSTATUS BufferDone(AsioBufferClient& client) { return client.BufferDone(); }
NTSTATUS Start(AsioBufferClient& client) { return client.Start(); }
NTSTATUS Stop(AsioBufferClient& client) { return client.Stop(); }

NTSTATUS CompleteNotification(AsioBufferClient& client) {
  client.CompleteNotification();
  return STATUS_SUCCESS;
}

NTSTATUS GetStatusFlags(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerValue(irp, data, filter.AsioClient().TakeStatusFlags());
}

// The request stays pending; its data is never written.
NTSTATUS PendNotification(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID) {
  return filter.AsioClient().PendNotification(irp);
}

NTSTATUS GetPosition(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The client fills the position record in place, in the caller's buffer.
  filter.AsioClient().GetPosition(Answer<AsioPosition>(irp, data));
  return STATUS_SUCCESS;
}

template <bool Input>
NTSTATUS GetChannel(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  AsioChannelRequest indexed;
  // The item's request minimum of 32 bytes (Indexed) ensures every copied byte, Index included, is
  // present.
  std::memcpy(&indexed, request, sizeof(indexed));
  StreamConfigurationBlock block{};
  parts.Model->GetAudioConfiguration(&block);
  const ULONGLONG count = Input ? block.CaptureChannelCount : block.RenderChannelCount;
  const LONG* codes = Input ? block.CaptureGroupCodes : block.RenderGroupCodes;
  PWSTR const* names = Input ? block.CaptureChannelNames : block.RenderChannelNames;
  // An index at or past the direction's channel count is refused before any name or code array is
  // indexed; for example, index 8 with 8 channels fails.
  if (indexed.Index >= count) return STATUS_UNSUCCESSFUL;
  auto* record = Answer<AsioChannelInformation>(irp, data);
  // GroupOrdinal is written only when the configuration supplies group codes.
  if (codes != nullptr) record->GroupOrdinal = AsioGroupOrdinal(codes, indexed.Index);
  PCWSTR name = names != nullptr ? names[indexed.Index] : nullptr;
  constexpr ULONG NameCharacters = 32;
  // Stops at the name's terminator or after 32 characters, whichever comes first, so a
  // 40-character name keeps its first 32; Name has room for 64.
  for (ULONG i = 0; name != nullptr && i < NameCharacters && name[i] != 0; ++i) record->Name[i] = name[i];
  return STATUS_SUCCESS;
}

NTSTATUS CanSampleRate(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID data) {
  // Any refusal of the rate is reported as STATUS_UNSUCCESSFUL.
  return filter.AsioClient().CanSampleRate(ReadValue(data)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Answered without a device too.
NTSTATUS GetLatencies(ControlFilter& filter, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return filter.AsioClient().GetLatencies(Answer<AsioLatencies>(irp, data));
}

NTSTATUS GetBufferSizeLimits(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return filter.AsioClient().GetBufferSizeLimits(Answer<AsioBufferSizeLimits>(irp, data)) ? STATUS_SUCCESS
                                                                                          : STATUS_UNSUCCESSFUL;
}

// Plain is a bare KSPROPERTY request, and Indexed is the 32-byte request of ids 16 and 17. Word is
// the data minimum of items that carry a single ULONG.
constexpr ULONG Plain = sizeof(KSPROPERTY);
constexpr ULONG Indexed = sizeof(AsioChannelRequest);
constexpr ULONG Word = sizeof(ULONG);

}  // namespace

// ---- the items: id, GET, request and data minimums, SET; a guarded handler names what it needs ----

const KSPROPERTY_ITEM AsioPropertyItems[AsioPropertyItemCount] = {
    Item(AsioPropertyClockSources, Guarded<Needs::Model, GetClockSources>, Plain, sizeof(AsioClockSourceList),
         Guarded<Needs::Model, SetClockSource>),
    Item(AsioPropertyRunning, Guarded<Needs::Context, GetRunning>, Plain, Word, nullptr),
    Item(AsioPropertyRefused, Stub<Refuse>, Plain, Word, Stub<Refuse>),
    Item(AsioPropertyMapInputBuffers, nullptr, Plain, sizeof(AsioBufferTable32),
         Guarded<Needs::Context, AsOwner<MapBuffers<true>>>),
    Item(AsioPropertyMapOutputBuffers, nullptr, Plain, sizeof(AsioBufferTable32),
         Guarded<Needs::Context, AsOwner<MapBuffers<false>>>),
    Item(AsioPropertySetSwitchEvents, nullptr, Plain, sizeof(AsioSwitchEvents),
         Guarded<Needs::Context, AsOwner<SetSwitchEvents>>),
    Item(AsioPropertyReleaseSwitchEvents, nullptr, Plain, Word, Guarded<Needs::Context, AsOwner<ReleaseSwitchEvents>>),
    Item(AsioPropertyReleaseInputBuffers, nullptr, Plain, Word, Guarded<Needs::Started, OnClient<ReleaseInput>>),
    Item(AsioPropertyReleaseOutputBuffers, nullptr, Plain, Word, Guarded<Needs::Started, OnClient<ReleaseOutput>>),
    Item(AsioPropertyBufferDone, nullptr, Plain, Word, Guarded<Needs::Started, OnClient<BufferDone>>),
    Item(AsioPropertyStart, nullptr, Plain, Word, Guarded<Needs::Started, OnClient<Start>>),
    Item(AsioPropertyStop, nullptr, Plain, Word, Guarded<Needs::Started, OnClient<Stop>>),
    Item(AsioPropertyStatusFlags, Guarded<Needs::Started, GetStatusFlags>, Plain, Word, nullptr),
    Item(AsioPropertyPendNotification, Guarded<Needs::Started, PendNotification>, Plain, 24, nullptr),
    Item(AsioPropertyCompleteNotification, nullptr, Plain, Word,
         Guarded<Needs::Started, OnClient<CompleteNotification>>),
    Item(AsioPropertyPosition, Guarded<Needs::Started, GetPosition>, Plain, sizeof(AsioPosition), nullptr),
    Item(AsioPropertyInputChannel, Guarded<Needs::Model, GetChannel<true>>, Indexed, sizeof(AsioChannelInformation),
         nullptr),
    Item(AsioPropertyOutputChannel, Guarded<Needs::Model, GetChannel<false>>, Indexed, sizeof(AsioChannelInformation),
         nullptr),
    Item(AsioPropertyCanSampleRate, nullptr, Plain, Word, Guarded<Needs::Model, CanSampleRate>),
    Item(AsioPropertyLatencies, Stub<GetLatencies>, Plain, sizeof(AsioLatencies), nullptr),
    Item(AsioPropertyBufferSizeLimits, Guarded<Needs::Started, GetBufferSizeLimits>, Plain,
         sizeof(AsioBufferSizeLimits), nullptr),
};
