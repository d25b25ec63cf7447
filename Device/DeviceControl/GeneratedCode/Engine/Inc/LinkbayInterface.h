// The binding to the device-control library: loads Linkbay.dll by path (or from the program's own
// folder), holds its seventeen entry points, and offers one operation per entry point. An operation
// whose library or entry point is missing answers -1 (IsDeviceConnected: false).
//
// Every binding loads the library for itself and frees its own handle when it goes, so the
// library stays loaded exactly as long as a binding holds it; the last binding of the process
// calls QDCI_ReleaseAll first.
#pragma once

#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules/Modules.h"

#include <atomic>

namespace Qv {

class LinkbayInterface {
 public:
  using Variant = VariantBase;
  using ParamRecord = ParamDescriptorT<VariantBase>;

  // Null path: "Linkbay.dll" beside the program (GetModuleFileNameW).
  explicit LinkbayInterface(const WCHAR* libraryPath);
  virtual ~LinkbayInterface();
  LinkbayInterface(const LinkbayInterface&) = delete;
  LinkbayInterface& operator=(const LinkbayInterface&) = delete;

  virtual LONG FindDevices(const GUID* filter, ULONG filterCount, Variant* list);
  virtual LONG FindRemoteDevices(const GUID* filter, ULONG filterCount, Variant* list, bool single, LONG a, LONG b,
                                 LONG c, LONG d, LONG e);
  virtual LONG GetLocalIPAddresses(const Variant* first, const Variant* second, LONG* firstOut, LONG* secondOut);
  virtual LONG GetLocalNetworkDevices(const GUID* filter, ULONG filterCount, Variant* list);
  virtual LONG ConnectDevice(const Variant* deviceId, Linkbay::ParamValuesCallback callback, void* context);
  virtual LONG RequestParamRanges(const Variant* deviceId, const Variant* ranges);
  virtual LONG RequestParamValues(const Variant* deviceId, const Variant* descriptors);
  // The one record sent as a descriptor list of one through QDCI_RequestParamValues.
  virtual LONG RequestParamValuesForIds(const Variant* deviceId, const ParamRecord& record);
  virtual LONG GetParamRanges(const Variant* deviceId, const Variant* ranges, Variant* values);
  virtual LONG GetParamValues(const Variant* deviceId, const Variant* descriptors, Variant* values);
  virtual LONG GetParamValue(const Variant* deviceId, const ParamRecord* record, Variant* value);
  virtual LONG SetParamValue(const Variant* deviceId, const ParamRecord* record, const Variant* value);
  virtual LONG SetParamValues(const Variant* deviceId, const Variant* values);
  // True exactly when QDCI_IsDeviceConnected answers 0.
  virtual bool IsDeviceConnected(const Variant* deviceId, bool wait, ULONG timeoutMs);
  virtual LONG DisconnectDevice(const Variant* deviceId);
  virtual LONG GetDeviceInfo(const Variant* deviceId, BYTE* info, bool remote);
  virtual LONG GetLocalNetworkDeviceInfo(const Variant* device, BYTE* info, ULONG size);

  bool IsLoaded() const { return m_module != nullptr; }
  // Live bindings in the process.
  static LONG GetInstanceCount();

 private:
  struct EntryPoints {
    Linkbay::FindDevicesFunction findDevices = nullptr;
    Linkbay::FindRemoteDevicesFunction findRemoteDevices = nullptr;
    Linkbay::ConnectDeviceFunction connectDevice = nullptr;
    Linkbay::GetLocalIPAddressesFunction getLocalIPAddresses = nullptr;
    Linkbay::GetLocalNetworkDevicesFunction getLocalNetworkDevices = nullptr;
    Linkbay::RequestParamRangesFunction requestParamRanges = nullptr;
    Linkbay::RequestParamValuesFunction requestParamValues = nullptr;
    Linkbay::GetParamRangesFunction getParamRanges = nullptr;
    Linkbay::GetParamValuesFunction getParamValues = nullptr;
    Linkbay::GetParamValueFunction getParamValue = nullptr;
    Linkbay::SetParamValueFunction setParamValue = nullptr;
    Linkbay::SetParamValuesFunction setParamValues = nullptr;
    Linkbay::DisconnectDeviceFunction disconnectDevice = nullptr;
    Linkbay::IsDeviceConnectedFunction isDeviceConnected = nullptr;
    Linkbay::GetDeviceInfoFunction getDeviceInfo = nullptr;
    Linkbay::GetLocalNetworkDeviceInfoFunction getLocalNetworkDeviceInfo = nullptr;
    Linkbay::ReleaseAllFunction releaseAll = nullptr;
  };

  template <class Function>
  void Bind(Function& entry, const char* name);

  static std::atomic<LONG> s_instanceCount;
  HMODULE m_module = nullptr;
  EntryPoints m_entry;
};

}  // namespace Qv
