// What every handler of the control filter's property sets starts with: reaching the device parts
// an id needs, and writing a GET's answer whole.
#pragma once

#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/Model/StreamingDevice.h"

#include <cstring>

// What an id needs before it may run.
enum class Needs { Context, Model, Started };

struct DeviceParts {
  KsDeviceContext* Context = nullptr;
  StreamingDevice* Model = nullptr;
  StreamClientRegistry* Clients = nullptr;
};

// STATUS_UNSUCCESSFUL when a part the id needs is missing or the device is not started.
inline NTSTATUS Reach(ControlFilter& filter, Needs needs, bool needsClients, DeviceParts* parts) {
  parts->Context = filter.DeviceContext();
  if (parts->Context == nullptr) return STATUS_UNSUCCESSFUL;
  parts->Model = parts->Context->DeviceModel();
  parts->Clients = parts->Context->StreamClients();
  if (needsClients && parts->Clients == nullptr) return STATUS_UNSUCCESSFUL;
  if (needs == Needs::Context) return STATUS_SUCCESS;
  if (parts->Model == nullptr) return STATUS_UNSUCCESSFUL;
  if (needs == Needs::Started && !parts->Model->IsStarted()) return STATUS_UNSUCCESSFUL;
  return STATUS_SUCCESS;
}

// The handler of an id, run once the parts the id needs are reached.
using ReachedRoutine = NTSTATUS (*)(ControlFilter& filter, DeviceParts& parts, PIRP irp, PKSIDENTIFIER request,
                                    PVOID data);

// The guard of every id that needs the device: `Routine` runs only when Reach finds what `Need` (and,
// with `NeedsClients`, the stream clients) asks for; otherwise Reach's status is the answer.
template <Needs Need, ReachedRoutine Routine, bool NeedsClients = false>
NTSTATUS Reached(ControlFilter& filter, PIRP irp, PKSIDENTIFIER request, PVOID data) {
  DeviceParts parts;
  NTSTATUS status = Reach(filter, Need, NeedsClients, &parts);
  if (!NT_SUCCESS(status)) return status;
  return Routine(filter, parts, irp, request, data);
}

// A GET's answer: the whole record, zero where the handler writes nothing.
template <typename Record>
Record* Answer(PIRP irp, PVOID data) {
  std::memset(data, 0, sizeof(Record));
  irp->IoStatus.Information = sizeof(Record);
  return static_cast<Record*>(data);
}

inline ULONG ReadValue(PVOID data) {
  ULONG value = 0;
  std::memcpy(&value, data, sizeof(value));
  return value;
}

inline NTSTATUS AnswerValue(PIRP irp, PVOID data, ULONG value) {
  *Answer<ULONG>(irp, data) = value;
  return STATUS_SUCCESS;
}

// The item of one id: its GET and SET handlers (null: that direction is not supported) and the
// minimum request and data lengths KS checks before any handler runs.
constexpr KSPROPERTY_ITEM Item(ULONG id, PFNKSHANDLER get, ULONG minProperty, ULONG minData, PFNKSHANDLER set) {
  return KSPROPERTY_ITEM{id, get, minProperty, minData, set, nullptr, 0, nullptr, nullptr, 0};
}

template <ControlPropertyRoutine Routine>
constexpr PFNKSHANDLER Stub = ControlPropertyStub<Routine>;

// The handler of an id that needs `Need` of the device.
template <Needs Need, ReachedRoutine Routine, bool NeedsClients = false>
constexpr PFNKSHANDLER Guarded = Stub<Reached<Need, Routine, NeedsClients>>;
