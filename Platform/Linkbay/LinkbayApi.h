// The calls of the device-control library Linkbay.dll as its callers bind them by name, and the
// test-only controls of the stand-in's simulated devices.
//
// Ids, values and lists are the framework's variants (Device/QvFramework/Utilities/Storage), handed
// over by address: the library reads inputs and fills results through their operations, so a
// result's block is always made by the caller's own allocator. Lists hold the parameter records of
// ParamLists.h. Every call answers a negative number for failure.
#pragma once

#include "Device/QvFramework/Utilities/Storage/ParamLists.h"
#include "Device/QvFramework/Utilities/Storage/VariantBase.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"

namespace Linkbay {

// The device-information record QDCI_GetDeviceInfo fills: bytes 0-15 the device id, 152-167 the
// instance id, 252 the supervised flag.
inline constexpr ULONG DeviceInfoSize = 256;
inline constexpr ULONG DeviceInfoInstanceIdOffset = 152;
inline constexpr ULONG DeviceInfoSupervisedOffset = 252;
// A device id: a 16-byte data variant.
inline constexpr ULONG DeviceIdSize = 16;

using Variant = Qv::VariantBase;
using ParamRecord = Qv::ParamDescriptorT<Qv::VariantBase>;

// Called with a batch of value records of the device; extra is null. The caller of
// QDCI_ConnectDevice may not assume a thread.
using ParamValuesCallback = void (*)(void* context, const Variant* deviceId, const Variant* values, void* extra);

using FindDevicesFunction = LONG (*)(const GUID* filter, ULONG filterCount, Variant* list);
// The five search options mean something to the real library only; the stand-in ignores them.
using FindRemoteDevicesFunction = LONG (*)(const GUID* filter, ULONG filterCount, Variant* list, bool single,
                                           LONG option1, LONG option2, LONG option3, LONG option4, LONG option5);
using ConnectDeviceFunction = LONG (*)(const Variant* deviceId, ParamValuesCallback callback, void* context);
using GetLocalIPAddressesFunction = LONG (*)(const Variant* first, const Variant* second, LONG* firstOut,
                                             LONG* secondOut);
using GetLocalNetworkDevicesFunction = LONG (*)(const GUID* filter, ULONG filterCount, Variant* list);
using RequestParamRangesFunction = LONG (*)(const Variant* deviceId, const Variant* ranges);
using RequestParamValuesFunction = LONG (*)(const Variant* deviceId, const Variant* descriptors);
using GetParamRangesFunction = LONG (*)(const Variant* deviceId, const Variant* ranges, Variant* values);
using GetParamValuesFunction = LONG (*)(const Variant* deviceId, const Variant* descriptors, Variant* values);
using GetParamValueFunction = LONG (*)(const Variant* deviceId, const ParamRecord* record, Variant* value);
using SetParamValueFunction = LONG (*)(const Variant* deviceId, const ParamRecord* record, const Variant* value);
using SetParamValuesFunction = LONG (*)(const Variant* deviceId, const Variant* values);
using DisconnectDeviceFunction = LONG (*)(const Variant* deviceId);
using IsDeviceConnectedFunction = LONG (*)(const Variant* deviceId, bool wait, ULONG timeoutMs);
using GetDeviceInfoFunction = LONG (*)(const Variant* deviceId, BYTE* info, bool remote);
using GetLocalNetworkDeviceInfoFunction = LONG (*)(const Variant* device, BYTE* info, ULONG size);
using ReleaseAllFunction = LONG (*)();

// Test-only controls of the simulation, exported as LinkbaySimulation_<name>.
// Forgets every device and connection and makes `count` plugged devices.
using ResetFunction = void (*)(ULONG count, bool supervised);
// Plugs or unplugs device `index`: -1 for no such device.
using PlugFunction = LONG (*)(ULONG index, bool plugged);
// From now on a Kestrel's control filter that arrives (an interface of `category` with the
// reference string `reference`) is recorded as "LastPath", under `driverKey`, of the first device
// that is gone, which is then reported present (ArrivalRecorder.h); a null category ends that.
// -1 when the host program gives the library no configuration manager or registry.
using RecordArrivalsFunction = LONG (*)(const GUID* category, const WCHAR* reference, const WCHAR* driverKey);
// The device's clock is lost (parameter 8 becomes 0) or found again (1).
using SetClockLostFunction = LONG (*)(ULONG index, bool lost);
// Failures on command: connect refused, the value of parameter -11 (callers count a connection only
// when it is 1), FindDevices' answer when negative, milliseconds QDCI_IsDeviceConnected takes for a
// present device.
using SetFailuresFunction = void (*)(bool refuseConnect, ULONG connectionCheckValue, LONG findDevicesAnswer,
                                     ULONG slowConnectedMs);
// Whether an unplug ends the device's connection (after its batch announcing the absence) instead
// of keeping it for the device's return; off after a reset.
using SetDropOnUnplugFunction = void (*)(bool drop);
// The remote list: `count` devices whose ids carry `serial` (a new serial changes every id).
using SetRemoteDevicesFunction = void (*)(ULONG count, ULONG serial);
// Returns when no batch is queued or being delivered.
using WaitIdleFunction = void (*)();
// How often the remote list has been searched since the last reset.
using RemoteSearchesFunction = ULONG (*)();
// How often QDCI_SetParamValue named parameter `paramId` of device `index` since the last reset,
// accepted or not; 0 for no such device.
using ParamSetsFunction = ULONG (*)(ULONG index, LONG paramId);
// Every QDCI_SetParamValue of device `index` since the last reset, accepted or not, as a list of
// [parameter id, value] in call order; the count, -1 for no such device.
using RecordedSetsFunction = LONG (*)(ULONG index, Variant* list);
// The device's values a user does not set, changed as the device changes them and announced to its
// connection; -1 for no such device or a value it cannot have (Scenario.h's IsBufferSizeList and
// IsRateList). The buffer sizes [minimum, maximum, step] (step -1 doubling; a size outside the new
// list moves to the next one in it); the rates and the index of the one the device is locked to
// (-1 none; a rate outside the list moves to its first); the clock sources' type codes (1 to 16;
// a source past them moves to 0); the clock status (parameter 8, any value); streaming (9).
using SetBufferSizesFunction = LONG (*)(ULONG index, LONG minimum, LONG maximum, LONG step);
using SetRatesFunction = LONG (*)(ULONG index, const double* rates, ULONG count, LONG lockedIndex);
using SetClockSourcesFunction = LONG (*)(ULONG index, const ULONG* codes, ULONG count);
using SetClockStatusFunction = LONG (*)(ULONG index, LONG status);
using SetStreamingFunction = LONG (*)(ULONG index, bool streaming);
// The device's next `count` QDCI_SetParamValue calls answer -1 and change nothing, as a device
// refuses a change it cannot make now.
using RefuseSetsFunction = LONG (*)(ULONG index, ULONG count);
// The driver interface gone (or back): every device's presence (-2) is empty and announced so, and
// QDCI_FindRemoteDevices fails; off after a reset.
using SetDriverInterfaceMissingFunction = void (*)(bool missing);

}  // namespace Linkbay
