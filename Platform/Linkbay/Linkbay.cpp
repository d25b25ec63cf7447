// The library's entry points over the simulated devices, and the test-only controls.
#include "Platform/Linkbay/ArrivalRecorder.h"
#include "Platform/Linkbay/Exports.h"
#include "Platform/Linkbay/Simulation.h"

#include <optional>
#include <vector>

using Linkbay::Guarded;
using Linkbay::ParamRecord;
using Linkbay::Simulation;
using Linkbay::Variant;

// The filter arguments are ignored, so every call gets the simulation's whole list. A null list
// answers -1 before the simulation is touched, and a throw becomes E_FAIL through Guarded.
LINKBAY_EXPORT LONG QDCI_FindDevices(const GUID*, ULONG, Variant* list) {
  return Guarded([&] { return list == nullptr ? -1 : Simulation::Instance().FindDevices(*list); });
}

// Only `single` reaches the simulation; the five options are ignored.
LINKBAY_EXPORT LONG QDCI_FindRemoteDevices(const GUID*, ULONG, Variant* list, bool single, LONG, LONG, LONG, LONG,
                                           LONG) {
  return Guarded([&] { return list == nullptr ? -1 : Simulation::Instance().FindRemoteDevices(*list, single); });
}

// The callback and its context are passed on as given, for the simulation's batches of values.
LINKBAY_EXPORT LONG QDCI_ConnectDevice(const Variant* id, Linkbay::ParamValuesCallback callback, void* context) {
  return Guarded([&] { return id == nullptr ? -1 : Simulation::Instance().Connect(*id, callback, context); });
}

// The simulation has one network interface, the loopback.
LINKBAY_EXPORT LONG QDCI_GetLocalIPAddresses(const Variant*, const Variant*, LONG* first, LONG* second) {
  if (first != nullptr) *first = 0x7F000001;
  if (second != nullptr) *second = 1;
  return 0;
}

// No device is reached over the network.
LINKBAY_EXPORT LONG QDCI_GetLocalNetworkDevices(const GUID*, ULONG, Variant* list) {
  return Guarded([&] {
    if (list == nullptr) return -1;
    // An empty array is set rather than leaving the variant as it was, so the caller reads zero
    // devices.
    list->SetArray(static_cast<const Variant*>(nullptr), 0);
    return 0;
  });
}

// Both variants must be present; the simulation gets them by reference.
LINKBAY_EXPORT LONG QDCI_RequestParamRanges(const Variant* id, const Variant* ranges) {
  return Guarded([&] {
    return id == nullptr || ranges == nullptr ? -1 : Simulation::Instance().RequestRanges(*id, *ranges);
  });
}

LINKBAY_EXPORT LONG QDCI_RequestParamValues(const Variant* id, const Variant* descriptors) {
  return Guarded([&] {
    return id == nullptr || descriptors == nullptr ? -1 : Simulation::Instance().RequestValues(*id, *descriptors);
  });
}

LINKBAY_EXPORT LONG QDCI_GetParamValues(const Variant* id, const Variant* descriptors, Variant* values) {
  return Guarded([&] {
    return id == nullptr || descriptors == nullptr || values == nullptr
               ? -1
               : Simulation::Instance().GetValues(*id, *descriptors, *values);
  });
}

// Only the record's paramId is used; the rest of the descriptor is ignored.
LINKBAY_EXPORT LONG QDCI_GetParamValue(const Variant* id, const ParamRecord* record, Variant* value) {
  return Guarded([&] {
    return id == nullptr || record == nullptr || value == nullptr
               ? -1
               : Simulation::Instance().GetValue(*id, record->paramId, *value);
  });
}

// As with the reading call, only paramId names the parameter being set.
LINKBAY_EXPORT LONG QDCI_SetParamValue(const Variant* id, const ParamRecord* record, const Variant* value) {
  return Guarded([&] {
    return id == nullptr || record == nullptr || value == nullptr
               ? -1
               : Simulation::Instance().SetValue(*id, record->paramId, *value);
  });
}

LINKBAY_EXPORT LONG QDCI_SetParamValues(const Variant* id, const Variant* values) {
  return Guarded([&] { return id == nullptr || values == nullptr ? -1 : Simulation::Instance().SetValues(*id, *values); });
}

LINKBAY_EXPORT LONG QDCI_DisconnectDevice(const Variant* id) {
  return Guarded([&] { return id == nullptr ? -1 : Simulation::Instance().Disconnect(*id); });
}

// The wait flag is ignored; the timeout goes to the simulation.
LINKBAY_EXPORT LONG QDCI_IsDeviceConnected(const Variant* id, bool, ULONG timeoutMs) {
  return Guarded([&] { return id == nullptr ? -1 : Simulation::Instance().IsConnected(*id, timeoutMs); });
}

// The remote flag is ignored, and info is passed on without a check here.
LINKBAY_EXPORT LONG QDCI_GetDeviceInfo(const Variant* id, BYTE* info, bool) {
  return Guarded([&] { return id == nullptr ? -1 : Simulation::Instance().GetDeviceInfo(*id, info); });
}

// No device is reached over the network, so there is nothing to describe.
LINKBAY_EXPORT LONG QDCI_GetLocalNetworkDeviceInfo(const Variant*, BYTE*, ULONG) { return -1; }

// Takes no arguments, so there is nothing to check before the simulation answers.
LINKBAY_EXPORT LONG QDCI_ReleaseAll() {
  return Guarded([] { return Simulation::Instance().ReleaseAll(); });
}

// The void exports drop Guarded's answer, so a throw is swallowed and the caller gets no sign of
// it.
LINKBAY_EXPORT void LinkbaySimulation_Reset(ULONG count, bool supervised) {
  Guarded([&] {
    Simulation::Instance().Reset(count, supervised);
    return 0;
  });
}

LINKBAY_EXPORT LONG LinkbaySimulation_Plug(ULONG index, bool plugged) {
  return Guarded([&] { return Simulation::Instance().Plug(index, plugged); });
}

// A null category means stop and answers 0 even when nothing was recording. Otherwise both strings
// are required; Start copies them, so the caller's buffers need not outlive the call.
LINKBAY_EXPORT LONG LinkbaySimulation_RecordArrivals(const GUID* category, const WCHAR* reference,
                                                     const WCHAR* driverKey) {
  return Guarded([&] {
    if (category == nullptr) {
      Linkbay::ArrivalRecorder::Instance().Stop();
      return 0;
    }
    if (reference == nullptr || driverKey == nullptr) return -1;
    return Linkbay::ArrivalRecorder::Instance().Start(*category, reference, driverKey);
  });
}

LINKBAY_EXPORT LONG LinkbaySimulation_SetClockLost(ULONG index, bool lost) {
  return Guarded([&] { return Simulation::Instance().SetClockLost(index, lost); });
}

LINKBAY_EXPORT void LinkbaySimulation_SetFailures(bool refuseConnect, ULONG connectionCheckValue,
                                                  LONG findDevicesAnswer, ULONG slowConnectedMs) {
  Guarded([&] {
    Simulation::Instance().SetFailures(refuseConnect, connectionCheckValue, findDevicesAnswer, slowConnectedMs);
    return 0;
  });
}

LINKBAY_EXPORT void LinkbaySimulation_SetDropOnUnplug(bool drop) {
  Guarded([&] {
    Simulation::Instance().SetDropOnUnplug(drop);
    return 0;
  });
}

LINKBAY_EXPORT void LinkbaySimulation_SetRemoteDevices(ULONG count, ULONG serial) {
  Guarded([&] {
    Simulation::Instance().SetRemoteDevices(count, serial);
    return 0;
  });
}

// `searches` stays 0 when the call throws, so a failure reads the same as no searches.
LINKBAY_EXPORT ULONG LinkbaySimulation_RemoteSearches() {
  ULONG searches = 0;
  Guarded([&] {
    searches = Simulation::Instance().RemoteSearches();
    return 0;
  });
  return searches;
}

// As with RemoteSearches, a throw leaves 0, the same answer as for no such device.
LINKBAY_EXPORT ULONG LinkbaySimulation_ParamSets(ULONG index, LONG paramId) {
  ULONG sets = 0;
  Guarded([&] {
    sets = Simulation::Instance().ParamSets(index, paramId);
    return 0;
  });
  return sets;
}

// The answer is the simulation's count, or -1 for a null list.
LINKBAY_EXPORT LONG LinkbaySimulation_RecordedSets(ULONG index, Variant* list) {
  return Guarded([&] { return list == nullptr ? -1 : Simulation::Instance().RecordedSets(index, *list); });
}

LINKBAY_EXPORT LONG LinkbaySimulation_SetBufferSizes(ULONG index, LONG minimum, LONG maximum, LONG step) {
  // Packs the three numbers in the order minimum, maximum, step.
  return Guarded([&] { return Simulation::Instance().SetBufferSizes(index, {minimum, maximum, step}); });
}

LINKBAY_EXPORT LONG LinkbaySimulation_SetRates(ULONG index, const double* rates, ULONG count, LONG lockedIndex) {
  return Guarded([&] {
    // Rejects more than MaxRates rates and any lockedIndex below -1; -1 becomes "no locked rate",
    // and e.g. 2 becomes optional(2).
    if (rates == nullptr || count > Linkbay::MaxRates || lockedIndex < -1) return -1;
    const std::optional<ULONG> locked =
        lockedIndex < 0 ? std::nullopt : std::optional<ULONG>(static_cast<ULONG>(lockedIndex));
    return Simulation::Instance().SetRates(index, std::vector<double>(rates, rates + count), locked);
  });
}

// The count is bounded by MaxClockSources before the codes are copied into a vector.
LINKBAY_EXPORT LONG LinkbaySimulation_SetClockSources(ULONG index, const ULONG* codes, ULONG count) {
  return Guarded([&] {
    if (codes == nullptr || count > Linkbay::MaxClockSources) return -1;
    return Simulation::Instance().SetClockSources(index, std::vector<ULONG>(codes, codes + count));
  });
}

LINKBAY_EXPORT LONG LinkbaySimulation_SetClockStatus(ULONG index, LONG status) {
  return Guarded([&] { return Simulation::Instance().SetClockStatus(index, status); });
}

LINKBAY_EXPORT LONG LinkbaySimulation_SetStreaming(ULONG index, bool streaming) {
  return Guarded([&] { return Simulation::Instance().SetStreaming(index, streaming); });
}

LINKBAY_EXPORT LONG LinkbaySimulation_RefuseSets(ULONG index, ULONG count) {
  return Guarded([&] { return Simulation::Instance().RefuseSets(index, count); });
}

LINKBAY_EXPORT void LinkbaySimulation_SetDriverInterfaceMissing(bool missing) {
  Guarded([&] {
    Simulation::Instance().SetDriverInterfaceMissing(missing);
    return 0;
  });
}

// Blocks the caller until the simulation has no batch queued or being delivered.
LINKBAY_EXPORT void LinkbaySimulation_WaitIdle() {
  Guarded([] {
    Simulation::Instance().WaitIdle();
    return 0;
  });
}

namespace {

// The simulation, with its scenario file, is set up when the library loads.
[[gnu::constructor]] void StartSimulation() {
  // Touching Instance at load builds the simulation before any export runs; Guarded swallows a
  // throw here, so it does not leave the load-time constructor.
  Guarded([] {
    Simulation::Instance();
    return 0;
  });
}

}  // namespace
