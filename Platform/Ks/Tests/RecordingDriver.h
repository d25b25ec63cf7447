// A minidriver for the KS stand-in's tests: every device dispatch routine writes what it was called
// with into one log, and chosen routines can be told to fail.
#pragma once

#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Ks/Ks.h"

#include <string>
#include <vector>

namespace RecordingDriver {

// The log and the status each failable routine returns; every status defaults to success, so a
// routine fails only when a test sets its status.
struct State {
  // One entry per routine call, in call order, which tests compare against.
  std::vector<std::string> calls;
  NTSTATUS addStatus = STATUS_SUCCESS;
  NTSTATUS startStatus = STATUS_SUCCESS;
  NTSTATUS queryStopStatus = STATUS_SUCCESS;
  NTSTATUS queryRemoveStatus = STATUS_SUCCESS;
  NTSTATUS queryPowerStatus = STATUS_SUCCESS;
  // The registry path Entry was given, so a test can see what reached the driver's entry.
  PUNICODE_STRING registryPath = nullptr;
};

// One State shared by every file that includes this header; nothing clears it between test cases
// except Reset.
inline State state;

inline void Note(const std::string& text) { state.calls.push_back(text); }

// Only two answers: any IRQL above passive reads as "dispatch".
inline const char* Level() { return KeGetCurrentIrql() == PASSIVE_LEVEL ? "passive" : "dispatch"; }

inline NTSTATUS Add(PKSDEVICE) {
  Note("Add");
  return state.addStatus;
}
inline NTSTATUS Start(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST translated, PCM_RESOURCE_LIST) {
  // Logs the translated list's Count, or 99 when no list was passed, so a null list can be told
  // from an empty one, and whether the device was already marked Started when Start ran.
  Note(std::string("Start resources=") + std::to_string(translated != nullptr ? translated->Count : 99) +
       (device->Started ? " started" : " not-started"));
  return state.startStatus;
}
inline NTSTATUS PostStart(PKSDEVICE device) {
  // Logs whether the KS layer had set Started before calling PostStart.
  Note(device->Started ? "PostStart started" : "PostStart not-started");
  return STATUS_SUCCESS;
}
inline NTSTATUS QueryStop(PKSDEVICE, PIRP) {
  Note("QueryStop");
  return state.queryStopStatus;
}
inline void CancelStop(PKSDEVICE, PIRP) { Note("CancelStop"); }
inline void Stop(PKSDEVICE, PIRP) { Note("Stop"); }
inline NTSTATUS QueryRemove(PKSDEVICE, PIRP) {
  Note("QueryRemove");
  return state.queryRemoveStatus;
}
inline void CancelRemove(PKSDEVICE, PIRP) { Note("CancelRemove"); }
inline void Remove(PKSDEVICE, PIRP) { Note("Remove"); }
inline NTSTATUS QueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  Note("QueryCapabilities");
  // Sets SurpriseRemovalOK in the capabilities the KS layer passes in, so a test can check that it
  // is carried on.
  capabilities->SurpriseRemovalOK = 1;
  return STATUS_SUCCESS;
}
inline void SurpriseRemoval(PKSDEVICE, PIRP) { Note("SurpriseRemoval"); }
inline NTSTATUS QueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from, SYSTEM_POWER_STATE systemTo,
                           SYSTEM_POWER_STATE systemFrom, POWER_ACTION action) {
  // The device and system power enums put an unspecified state at 0, so D0 and S0 are 1;
  // subtracting 1 logs the usual numbers, e.g. PowerDeviceD3 (4) as "D3" and PowerSystemWorking
  // (1) as "S0". The action is logged as its raw number.
  Note("QueryPower D" + std::to_string(to - 1) + " from D" + std::to_string(from - 1) + " S" +
       std::to_string(systemTo - 1) + " from S" + std::to_string(systemFrom - 1) + " action " + std::to_string(action));
  return state.queryPowerStatus;
}
inline void SetPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  // Also logs the IRQL SetPower ran at, so a test can check the level the KS layer called it from.
  Note("SetPower D" + std::to_string(to - 1) + " from D" + std::to_string(from - 1) + " at " + Level());
}

// Positional: each routine must sit in the slot its field has in KSDEVICE_DISPATCH; the final slot
// stays null.
inline const KSDEVICE_DISPATCH dispatch = {Add,    Start,        PostStart,   QueryStop,         CancelStop,
                                           Stop,   QueryRemove,  CancelRemove, Remove,           QueryCapabilities,
                                           SurpriseRemoval, QueryPower, SetPower, nullptr};
// The dispatch table with no filter descriptors (a count of 0 and a null list).
inline const KSDEVICE_DESCRIPTOR descriptor = {&dispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

inline void Unload(PDRIVER_OBJECT) { Note("DriverUnload"); }

// Logs first, keeps the path, then returns KsInitializeDriver's status unchanged.
inline NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  Note("DriverEntry");
  state.registryPath = registryPath;
  return KsInitializeDriver(driver, registryPath, &descriptor);
}

// Replaces the whole state: the log is emptied, every status returns to success and registryPath
// to null.
inline void Reset() { state = State{}; }

}  // namespace RecordingDriver
