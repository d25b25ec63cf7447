/*
 * Holds the handlers behind each id of the device property set and the item table KS dispatches
 * from. Most items wrap their handlers in Guarded, so Reach runs first and a handler starts only
 * once the device context, the model, the started state and, where asked, the stream clients are
 * there. Ids 17, 18 and 20 use Stub directly and reach the device themselves. Most GETs answer
 * through Answer, which zeroes the whole record and sets Information before any field is filled.
 * The rate ids share the stream clients' configuration and the context's requested ASIO rate
 * between the SET and the state GET.
 */
#include "Device/Streaming/KernelStreaming/DevicePropertySet.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"
#include "Device/Streaming/KernelStreaming/ControlPropertyAccess.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"

#include <cstring>

namespace {

// Reads the index that follows the KSPROPERTY in an indexed request. It copies the whole 32-byte
// record instead of casting, so no alignment is assumed. Only items with the Indexed minimum (13
// and 15) call it, and KS has already checked that the request is that long.
ULONG RequestIndex(PKSIDENTIFIER request) {
  DeviceIndexedRequest indexed;
  std::memcpy(&indexed, request, sizeof(indexed));
  return indexed.Index;
}

// The device name as "%ws" narrows it: ASCII as it is, anything else '?'; at most 31 characters.
void NarrowName(PCWSTR name, char* out) {
  // The record is already zeroed by Answer, so a null name leaves an empty string, and the stop at
  // 31 characters keeps the last byte as the terminator. Example: L"Ab\x00E9" becomes "Ab?".
  if (name == nullptr) return;
  for (ULONG i = 0; i + 1 < DeviceDescriptorNameBytes && name[i] != 0; ++i) {
    out[i] = name[i] < 0x80 ? static_cast<char>(name[i]) : '?';
  }
}

// Copies at most 36 codes. With 40 channels only the first 36 are kept, and with fewer the
// remaining slots stay zero from Answer. A null array leaves all of them zero.
void CopyGroupCodes(const LONG* codes, ULONGLONG count, ULONG* out) {
  if (codes == nullptr) return;
  for (ULONGLONG i = 0; i < count && i < DeviceDescriptorGroupCodes; ++i) out[i] = static_cast<ULONG>(codes[i]);
}

// Clamps a 64-bit count to 32 bits: 18 stays 18, and 2^32 + 5 becomes 0xFFFFFFFF.
ULONG Narrow(ULONGLONG count) { return count > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(count); }

// Linear search that reports the first matching index. Rates {44100, 48000, 96000} and rate 48000
// give index 1. A null rate list, or a rate that is not in the list, gives false and leaves *index
// untouched.
bool FindRate(const StreamConfigurationBlock& block, ULONG rate, ULONG* index) {
  if (block.Rates == nullptr) return false;
  for (ULONG i = 0; i < block.RateCount; ++i) {
    if (block.Rates[i] != rate) continue;
    *index = i;
    return true;
  }
  return false;
}

// ---- the implementations, by id ----

NTSTATUS GetDescriptor(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The block starts zeroed, so counts and pointers the model leaves unset read as 0 and null: no
  // channels and no codes.
  StreamConfigurationBlock block{};
  parts.Model->GetAudioConfiguration(&block);
  auto* record = Answer<DeviceDescriptor>(irp, data);
  record->InputCount = Narrow(block.CaptureChannelCount);
  record->OutputCount = Narrow(block.RenderChannelCount);
  record->ProductId = parts.Model->GetProductId();
  // The fields One and Value512 mirror the record's field names.
  record->One = 1;
  record->Value512 = parts.Model->GetDescriptorValue512();
  NarrowName(parts.Model->GetDeviceName(), record->Name);
  CopyGroupCodes(block.CaptureGroupCodes, block.CaptureChannelCount, record->InputGroupCodes);
  CopyGroupCodes(block.RenderGroupCodes, block.RenderChannelCount, record->OutputGroupCodes);
  record->Value96 = parts.Model->GetDescriptorValue96();
  return STATUS_SUCCESS;
}

NTSTATUS GetVersion(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Words 1, 2 and 4 stay zero from Answer, so the record reads {7, 0, 0, build, 0, firmware
  // words}.
  auto* record = Answer<DeviceVersionRecord>(irp, data);
  record->Words[0] = DriverMajorVersion;
  record->Words[3] = DriverBuild;
  parts.Model->GetFirmwareVersion(&record->Words[5], &record->Words[6], &record->Words[7], &record->Words[8]);
  return STATUS_SUCCESS;
}

// Accepted once the device context is there; the value is not read.
NTSTATUS SetAccepted(ControlFilter&, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID) { return STATUS_SUCCESS; }

NTSTATUS GetSampleRate(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerValue(irp, data, parts.Model->GetSampleRate());
}

// Every way out raises the device event once: a client that asked re-reads the rate state. Only a
// rate the device took becomes the requested ASIO rate: one refused now is not switched to later.
NTSTATUS SwitchSampleRate(DeviceParts& parts, ULONG rate) {
  // The rate is checked in this order: it must be in the stream clients' configuration, the model
  // must support it, and the clients must report that they selected exactly this rate. Only when
  // all three pass are the ASIO clients told.
  StreamConfigurationBlock block{};
  parts.Clients->GetStreamConfiguration(&block);
  ULONG index = 0;
  // The RateCount test gives an empty configuration its own early refusal; FindRate also refuses a
  // null rate list.
  if (block.RateCount == 0 || !FindRate(block, rate, &index)) return STATUS_UNSUCCESSFUL;
  if (!parts.Model->IsSampleRateSupported(rate)) return STATUS_UNSUCCESSFUL;
  ULONG configurationId = block.ConfigurationID;
  // A select that returns any rate other than the one asked counts as a refusal, so no ASIO client
  // hears of a rate the device did not take.
  if (parts.Clients->SelectSampleRate(&configurationId, index) != rate) return STATUS_UNSUCCESSFUL;
  // Walks every control filter of the device, including this one, and hands the new rate to each
  // one's ASIO client. A listed filter with no ControlFilter context is skipped.
  parts.Context->ForEachControlFilter([rate](PKSFILTER listed, ControlFilterClient*) {
    ControlFilter* context = ControlFilter::FromFilter(listed);
    if (context != nullptr) context->AsioClient().OnRateChange(rate);
  });
  return STATUS_SUCCESS;
}

NTSTATUS SetSampleRate(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  const NTSTATUS status = SwitchSampleRate(parts, ReadValue(data));
  // The event is raised after the switch whatever its status, so listeners re-read the state after
  // a failed switch too.
  parts.Context->RaiseDeviceEvent();
  return status;
}

NTSTATUS GetBufferSize(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerValue(irp, data, filter.AsioClient().GetBufferSize());
}

NTSTATUS SetBufferSize(ControlFilter& filter, DeviceParts&, PIRP, PKSIDENTIFIER, PVOID data) {
  // The ASIO client's status is the answer, so a size it refuses fails the SET.
  return filter.AsioClient().SetBufferSize(ReadValue(data));
}

NTSTATUS RegisterNotification(ControlFilter& filter, DeviceParts&, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The caller's handle is read through the IRP. The registration is tied to the caller's file
  // object, taken from the current stack location.
  const ULONGLONG handle = ReadCallerHandle(irp, data);
  return filter.RegisterNotification(handle, IoGetCurrentIrpStackLocation(irp)->FileObject);
}

NTSTATUS ReleaseNotification(ControlFilter& filter, PIRP, PKSIDENTIFIER, PVOID) {
  filter.ReleaseNotification();
  return STATUS_SUCCESS;
}

NTSTATUS GetStreaming(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // Answers 1 while any stream client runs and 0 when none does; the exact count is not passed on.
  return AnswerValue(irp, data, parts.Clients->GetRunningCount() > 0 ? 1 : 0);
}

NTSTATUS GetSyncState(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  const LONG state = parts.Model->GetSyncState();
  // Only the two locked states pass through. Any other state the model reports is answered as 0.
  return AnswerValue(irp, data, state == SYNC_STATE_LOCKED || state == SYNC_STATE_LOCKED_OTHER_RATE ? state : 0);
}

// The model's answer to the switch is not the client's concern: this product does nothing with it.
NTSTATUS SetModelSwitch(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID) {
  parts.Model->Slot40();
  return STATUS_SUCCESS;
}

NTSTATUS GetClockSelection(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The model fills the record that Answer zeroed, and its status is the answer.
  return parts.Model->GetClockSelection(Answer<ClockSelectionRecord>(irp, data));
}

// A client that read the selection before someone else changed it changes nothing.
NTSTATUS SetClockSelection(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  // The State of the record acts as a token. If the client read State 5 and the device now reports
  // 6, the SET returns STATUS_SUCCESS without selecting anything, so the caller sees no error.
  ClockSelectionRecord current{};
  NTSTATUS status = parts.Model->GetClockSelection(&current);
  if (!NT_SUCCESS(status)) return status;
  ClockSelectionRecord wanted;
  std::memcpy(&wanted, data, sizeof(wanted));
  if (wanted.State != current.State) return STATUS_SUCCESS;
  return parts.Model->SelectClockSource(wanted.SourceIndex);
}

// The source index comes from the indexed request. The GUID is written and the length set only
// after the model succeeds, so a failure writes no answer.
NTSTATUS GetClockSourceId(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  GUID id{};
  NTSTATUS status = parts.Model->GetClockSourceId(RequestIndex(request), &id);
  if (!NT_SUCCESS(status)) return status;
  *Answer<GUID>(irp, data) = id;
  return status;
}

// Counts the configuration's rates the model supports and leaves *lastAccepted at the highest such
// index. Rates {44100, 48000, 96000} with only 48000 supported return 1 with index 1.
ULONG CountAccepted(StreamingDevice& model, const StreamConfigurationBlock& block, ULONG* lastAccepted) {
  ULONG accepted = 0;
  for (ULONG i = 0; i < block.RateCount; ++i) {
    if (!model.IsSampleRateSupported(block.Rates[i])) continue;
    ++accepted;
    *lastAccepted = i;
  }
  return accepted;
}

NTSTATUS GetSampleRateState(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // LockedIndex is set to -1 right after zeroing, so every early return reports no locked rate.
  auto* state = Answer<SampleRateState>(irp, data);
  state->LockedIndex = -1;
  StreamConfigurationBlock block{};
  ULONG index = 0;
  // The index must belong to the configuration it is reported with.
  if (!ReadCurrentRateIndex(*parts.Model, &block, &index)) return STATUS_UNSUCCESSFUL;
  // An empty configuration is not an error: the answer is all zeros with LockedIndex -1.
  if (block.RateCount == 0 || block.Rates == nullptr) return STATUS_SUCCESS;
  state->ConfigurationID = block.ConfigurationID;
  state->RateCount = block.RateCount;
  state->CurrentIndex = index;
  ULONG accepted = 0;
  // A running stream pins the current index. When idle, a rate is reported as locked only if the
  // configuration has more than one rate and the model accepts exactly one of them. So a
  // single-rate configuration never reports a lock while idle.
  if (parts.Clients->GetRunningCount() > 0) {
    state->LockedIndex = static_cast<LONG>(index);
  } else if (block.RateCount > 1 && CountAccepted(*parts.Model, block, &accepted) == 1) {
    state->LockedIndex = static_cast<LONG>(accepted);
  }
  // A requested ASIO rate that is in the list and supported replaces the current index. Example:
  // rates {44100, 48000}, current index 0 and a requested 48000 give CurrentIndex 1.
  const ULONG asioRate = parts.Context->RequestedAsioRate();
  ULONG asioIndex = 0;
  if (asioRate != 0 && FindRate(block, asioRate, &asioIndex) && parts.Model->IsSampleRateSupported(asioRate)) {
    state->CurrentIndex = asioIndex;
  }
  return STATUS_SUCCESS;
}

NTSTATUS GetSampleRateEntry(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  StreamConfigurationBlock block{};
  parts.Model->GetAudioConfiguration(&block);
  // The bounds check covers both a null list and any index at or past RateCount. The entry carries
  // its configuration id so the client can match it against the one in the rate state.
  const ULONG index = RequestIndex(request);
  if (block.Rates == nullptr || index >= block.RateCount) return STATUS_UNSUCCESSFUL;
  *Answer<SampleRateEntry>(irp, data) = SampleRateEntry{block.ConfigurationID, index, block.Rates[index]};
  return STATUS_SUCCESS;
}

NTSTATUS SetExclusiveUse(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  return parts.Model->SetExclusiveUse(ReadValue(data));
}

// Ids 17, 18 and 20 always answer: 0 while the device is not started.
template <ULONG (*Read)(StreamingDevice& model)>
NTSTATUS GetStartedValue(ControlFilter& filter, PIRP irp, PKSIDENTIFIER, PVOID data) {
  DeviceParts parts;
  // Any failure of Reach (no context, no model, not started) becomes an answer of 0 with
  // STATUS_SUCCESS.
  const bool started = NT_SUCCESS(Reach(filter, Needs::Started, false, &parts));
  return AnswerValue(irp, data, started ? Read(*parts.Model) : 0);
}

// Each of these reads turns the model's value into 0 or 1.
ULONG ReadDeviceFlag(StreamingDevice& model) { return model.GetDeviceFlag() ? 1 : 0; }
ULONG ReadEngineFlag(StreamingDevice& model) { return model.GetEngineFlag() ? 1 : 0; }
ULONG ReadModelValue(StreamingDevice& model) {
  // Starts at 0, so 0 is answered if the call leaves the value unwritten.
  ULONG value = 0;
  model.Slot41(&value);
  return value;
}

NTSTATUS GetStatusBlock(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  // The whole 1024 bytes are zeroed and claimed before the model writes. The item's data minimum
  // is this size, so the buffer holds it, and the model's own result is not looked at.
  std::memset(data, 0, DeviceStatusBlockBytes);
  irp->IoStatus.Information = DeviceStatusBlockBytes;
  parts.Model->GetStatusBlock(data);
  return STATUS_SUCCESS;
}

// The ranges come from the caller, after the property: KS hands a GET's data buffer to the driver
// unfilled. The model refuses any range that leaves the 64 x 64 matrix.
NTSTATUS GetMatrix(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  // The item's request minimum is only a KSPROPERTY, while the ranges need the 40-byte
  // DeviceMatrixRequest, so the length is checked here before they are read.
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength < sizeof(DeviceMatrixRequest)) {
    return STATUS_INVALID_PARAMETER;
  }
  DeviceMatrixRequest ranges;
  std::memcpy(&ranges, request, sizeof(ranges));
  auto* block = Answer<MatrixBlock>(irp, data);
  // The ranges are put at the head of the zeroed block, which is where the model reads them.
  block->FirstRow = ranges.FirstRow;
  block->RowCount = ranges.RowCount;
  block->FirstColumn = ranges.FirstColumn;
  block->CellCount = ranges.CellCount;
  // Any failure status from the model becomes STATUS_UNSUCCESSFUL.
  return NT_SUCCESS(parts.Model->GetMatrixBlock(block)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS SetMatrix(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  // A SET carries its ranges at the head of the block itself. The model's failure becomes
  // STATUS_UNSUCCESSFUL.
  return NT_SUCCESS(parts.Model->SetMatrixBlock(static_cast<const MatrixBlock*>(data))) ? STATUS_SUCCESS
                                                                                         : STATUS_UNSUCCESSFUL;
}

// One template serves both level ids through a member pointer. count enters as the 64-slot
// capacity, and its value after the call is not used: the answer always claims all 256 bytes, zero
// where the model wrote nothing.
template <NTSTATUS (StreamingDevice::*Read)(ULONG*, ULONG*)>
NTSTATUS GetLevels(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  std::memset(data, 0, DeviceLevelCount * sizeof(ULONG));
  irp->IoStatus.Information = DeviceLevelCount * sizeof(ULONG);
  ULONG count = DeviceLevelCount;
  return NT_SUCCESS((parts.Model->*Read)(static_cast<ULONG*>(data), &count)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS GetHardwareSwitch(ControlFilter&, DeviceParts& parts, PIRP irp, PKSIDENTIFIER, PVOID data) {
  return AnswerValue(irp, data, parts.Model->GetHardwareSwitch() ? 1 : 0);
}

NTSTATUS SetHardwareSwitch(ControlFilter&, DeviceParts& parts, PIRP, PKSIDENTIFIER, PVOID data) {
  // Any nonzero value turns the switch on.
  return parts.Model->SetHardwareSwitch(ReadValue(data) != 0 ? TRUE : FALSE);
}

// The request minimums for the items: Plain is a bare KSPROPERTY, and Indexed is the 32-byte
// record, so RequestIndex can read its index.
constexpr ULONG Plain = sizeof(KSPROPERTY);
constexpr ULONG Indexed = sizeof(DeviceIndexedRequest);

}  // namespace

// ---- the items: id, GET, request and data minimums, SET; a guarded handler names what it needs ----

const KSPROPERTY_ITEM DevicePropertyItems[DevicePropertyItemCount] = {
    Item(DevicePropertyDescriptor, Guarded<Needs::Model, GetDescriptor>, Plain, sizeof(DeviceDescriptor), nullptr),
    Item(DevicePropertyVersion, Guarded<Needs::Started, GetVersion>, Plain, sizeof(DeviceVersionRecord), nullptr),
    Item(DevicePropertyAccept, nullptr, Plain, sizeof(ULONG), Guarded<Needs::Context, SetAccepted>),
    Item(DevicePropertySampleRate, Guarded<Needs::Model, GetSampleRate>, Plain, sizeof(ULONG),
         Guarded<Needs::Started, SetSampleRate, true>),
    Item(DevicePropertyBufferSize, Guarded<Needs::Context, GetBufferSize>, Plain, sizeof(ULONG),
         Guarded<Needs::Context, SetBufferSize>),
    Item(DevicePropertyRegisterNotification, nullptr, Plain, sizeof(ULONGLONG),
         Guarded<Needs::Context, RegisterNotification>),
    Item(DevicePropertyReleaseNotification, nullptr, Plain, sizeof(ULONG), Stub<ReleaseNotification>),
    Item(DevicePropertyStreaming, Guarded<Needs::Context, GetStreaming, true>, Plain, sizeof(ULONG), nullptr),
    Item(DevicePropertySyncState, Guarded<Needs::Model, GetSyncState>, Plain, sizeof(ULONG), nullptr),
    Item(DevicePropertyModelSwitch, nullptr, Plain, sizeof(ULONG), Guarded<Needs::Started, SetModelSwitch>),
    Item(DevicePropertyClockSelection, Guarded<Needs::Started, GetClockSelection>, Plain, sizeof(ClockSelectionRecord),
         Guarded<Needs::Started, SetClockSelection>),
    Item(DevicePropertyClockSourceId, Guarded<Needs::Started, GetClockSourceId>, Indexed, sizeof(GUID), nullptr),
    Item(DevicePropertySampleRateState, Guarded<Needs::Started, GetSampleRateState, true>, Plain,
         sizeof(SampleRateState), nullptr),
    Item(DevicePropertySampleRateEntry, Guarded<Needs::Started, GetSampleRateEntry>, Indexed, sizeof(SampleRateEntry),
         nullptr),
    Item(DevicePropertyExclusiveUse, nullptr, Plain, sizeof(ULONG), Guarded<Needs::Started, SetExclusiveUse>),
    Item(DevicePropertyDeviceFlag, Stub<GetStartedValue<ReadDeviceFlag>>, Plain, sizeof(ULONG), nullptr),
    Item(DevicePropertyEngineFlag, Stub<GetStartedValue<ReadEngineFlag>>, Plain, sizeof(ULONG), nullptr),
    Item(DevicePropertyStatusBlock, Guarded<Needs::Started, GetStatusBlock>, Plain, DeviceStatusBlockBytes, nullptr),
    Item(DevicePropertyModelValue, Stub<GetStartedValue<ReadModelValue>>, Plain, sizeof(ULONG), nullptr),
    Item(DevicePropertyMatrix, Guarded<Needs::Started, GetMatrix>, Plain, DeviceMatrixBlockBytes,
         Guarded<Needs::Started, SetMatrix>),
    Item(DevicePropertyInputLevels, Guarded<Needs::Started, GetLevels<&StreamingDevice::GetInputLevels>>, Plain,
         DeviceLevelCount * sizeof(ULONG), nullptr),
    Item(DevicePropertyOutputLevels, Guarded<Needs::Started, GetLevels<&StreamingDevice::GetOutputLevels>>, Plain,
         DeviceLevelCount * sizeof(ULONG), nullptr),
    Item(DevicePropertyHardwareSwitch, Guarded<Needs::Started, GetHardwareSwitch>, Plain, sizeof(ULONG),
         Guarded<Needs::Started, SetHardwareSwitch>),
};
