/*
 * Loads a dynamic library at run time and turns its exported QDCI_ functions into member calls.
 * The constructor loads it from the given path, or from the folder of the running program, and
 * looks up each entry point by name. An entry that is not found stays null; its wrapper then
 * returns -1, or false for IsDeviceConnected, without calling anything. A process-wide atomic
 * counter tracks live instances. The last instance destroyed calls the library's release-all
 * entry, if it has one, and every instance frees its own handle.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/LinkbayInterface.h"

#include <string>

namespace Qv {

// Raised by every constructor, even one whose load fails, and lowered by every destructor.
std::atomic<LONG> LinkbayInterface::s_instanceCount{0};

namespace {

// The program's own path cut after its last backslash, with "Linkbay.dll" appended.
std::u16string LibraryBesideProgram() {
  WCHAR program[MAX_PATH] = {};
  // GetModuleFileNameW returns MAX_PATH when it truncates the path and 0 when it fails; both give
  // an empty path here, so only the bare library name is passed to LoadLibraryW.
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::u16string path(program, length < MAX_PATH ? length : 0);
  const size_t separator = path.rfind(u'\\');
  // Cuts the string just after its last backslash; e.g. "D:\\dir\\prog.exe" becomes "D:\\dir\\"
  // before the name is appended. Without any backslash the whole string is erased.
  path.erase(separator == std::u16string::npos ? 0 : separator + 1);
  return path + u"Linkbay.dll";
}

}  // namespace

LinkbayInterface::LinkbayInterface(const WCHAR* libraryPath) {
  // Counted before loading so that the destructor's decrement always has a matching increment.
  ++s_instanceCount;
  const std::u16string path = libraryPath != nullptr ? std::u16string(libraryPath) : LibraryBesideProgram();
  m_module = LoadLibraryW(path.c_str());
  // When the library cannot be loaded, no entry point is looked up.
  if (m_module == nullptr) return;
  Bind(m_entry.findDevices, "QDCI_FindDevices");
  Bind(m_entry.findRemoteDevices, "QDCI_FindRemoteDevices");
  Bind(m_entry.connectDevice, "QDCI_ConnectDevice");
  Bind(m_entry.getLocalIPAddresses, "QDCI_GetLocalIPAddresses");
  Bind(m_entry.getLocalNetworkDevices, "QDCI_GetLocalNetworkDevices");
  Bind(m_entry.requestParamRanges, "QDCI_RequestParamRanges");
  Bind(m_entry.requestParamValues, "QDCI_RequestParamValues");
  Bind(m_entry.getParamRanges, "QDCI_GetParamRanges");
  Bind(m_entry.getParamValues, "QDCI_GetParamValues");
  Bind(m_entry.getParamValue, "QDCI_GetParamValue");
  Bind(m_entry.setParamValue, "QDCI_SetParamValue");
  Bind(m_entry.setParamValues, "QDCI_SetParamValues");
  Bind(m_entry.disconnectDevice, "QDCI_DisconnectDevice");
  Bind(m_entry.isDeviceConnected, "QDCI_IsDeviceConnected");
  Bind(m_entry.getDeviceInfo, "QDCI_GetDeviceInfo");
  Bind(m_entry.getLocalNetworkDeviceInfo, "QDCI_GetLocalNetworkDeviceInfo");
  Bind(m_entry.releaseAll, "QDCI_ReleaseAll");
}

// Each binding frees the handle it loaded; a binding that left that to the last one would keep
// the library's load count up after it went.
LinkbayInterface::~LinkbayInterface() {
  // The decrement comes before the null-module return, so instances that failed to load still
  // leave the count.
  const bool last = --s_instanceCount == 0;
  if (m_module == nullptr) return;
  // Only the instance that brings the count to zero calls release-all, and only if it loaded the
  // library and found that export.
  if (last && m_entry.releaseAll != nullptr) m_entry.releaseAll();
  FreeLibrary(m_module);
}

template <class Function>
void LinkbayInterface::Bind(Function& entry, const char* name) {
  // GetProcAddress yields a generic function pointer; it passes through void (*)() before being
  // cast to the entry's own pointer type. A missing export yields null.
  entry = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
}

// A snapshot of the counter, which other threads may change right after it is read.
LONG LinkbayInterface::GetInstanceCount() { return s_instanceCount.load(); }

LONG LinkbayInterface::FindDevices(const GUID* filter, ULONG filterCount, Variant* list) {
  // Wrappers pass the library's own return code through unchanged and use -1 only when the entry
  // is absent.
  return m_entry.findDevices != nullptr ? m_entry.findDevices(filter, filterCount, list) : -1;
}

LONG LinkbayInterface::FindRemoteDevices(const GUID* filter, ULONG filterCount, Variant* list, bool single, LONG a,
                                         LONG b, LONG c, LONG d, LONG e) {
  return m_entry.findRemoteDevices != nullptr ? m_entry.findRemoteDevices(filter, filterCount, list, single, a, b, c, d, e)
                                              : -1;
}

LONG LinkbayInterface::GetLocalIPAddresses(const Variant* first, const Variant* second, LONG* firstOut,
                                           LONG* secondOut) {
  return m_entry.getLocalIPAddresses != nullptr ? m_entry.getLocalIPAddresses(first, second, firstOut, secondOut) : -1;
}

LONG LinkbayInterface::GetLocalNetworkDevices(const GUID* filter, ULONG filterCount, Variant* list) {
  return m_entry.getLocalNetworkDevices != nullptr ? m_entry.getLocalNetworkDevices(filter, filterCount, list) : -1;
}

LONG LinkbayInterface::ConnectDevice(const Variant* deviceId, Linkbay::ParamValuesCallback callback, void* context) {
  return m_entry.connectDevice != nullptr ? m_entry.connectDevice(deviceId, callback, context) : -1;
}

LONG LinkbayInterface::RequestParamRanges(const Variant* deviceId, const Variant* ranges) {
  return m_entry.requestParamRanges != nullptr ? m_entry.requestParamRanges(deviceId, ranges) : -1;
}

LONG LinkbayInterface::RequestParamValues(const Variant* deviceId, const Variant* descriptors) {
  return m_entry.requestParamValues != nullptr ? m_entry.requestParamValues(deviceId, descriptors) : -1;
}

LONG LinkbayInterface::RequestParamValuesForIds(const Variant* deviceId, const ParamRecord& record) {
  ParamDescriptorsT<VariantBase> descriptors;
  // Wraps the single record in a one-element descriptor list and sends it through
  // RequestParamValues, which supplies the null-entry check.
  descriptors.SetDescriptors(&record, 1);
  return RequestParamValues(deviceId, &descriptors);
}

LONG LinkbayInterface::GetParamRanges(const Variant* deviceId, const Variant* ranges, Variant* values) {
  return m_entry.getParamRanges != nullptr ? m_entry.getParamRanges(deviceId, ranges, values) : -1;
}

LONG LinkbayInterface::GetParamValues(const Variant* deviceId, const Variant* descriptors, Variant* values) {
  return m_entry.getParamValues != nullptr ? m_entry.getParamValues(deviceId, descriptors, values) : -1;
}

LONG LinkbayInterface::GetParamValue(const Variant* deviceId, const ParamRecord* record, Variant* value) {
  return m_entry.getParamValue != nullptr ? m_entry.getParamValue(deviceId, record, value) : -1;
}

LONG LinkbayInterface::SetParamValue(const Variant* deviceId, const ParamRecord* record, const Variant* value) {
  return m_entry.setParamValue != nullptr ? m_entry.setParamValue(deviceId, record, value) : -1;
}

LONG LinkbayInterface::SetParamValues(const Variant* deviceId, const Variant* values) {
  return m_entry.setParamValues != nullptr ? m_entry.setParamValues(deviceId, values) : -1;
}

bool LinkbayInterface::IsDeviceConnected(const Variant* deviceId, bool wait, ULONG timeoutMs) {
  // True only when the entry exists and returns 0; any other code reads as not connected.
  return m_entry.isDeviceConnected != nullptr && m_entry.isDeviceConnected(deviceId, wait, timeoutMs) == 0;
}

LONG LinkbayInterface::DisconnectDevice(const Variant* deviceId) {
  return m_entry.disconnectDevice != nullptr ? m_entry.disconnectDevice(deviceId) : -1;
}

LONG LinkbayInterface::GetDeviceInfo(const Variant* deviceId, BYTE* info, bool remote) {
  return m_entry.getDeviceInfo != nullptr ? m_entry.getDeviceInfo(deviceId, info, remote) : -1;
}

LONG LinkbayInterface::GetLocalNetworkDeviceInfo(const Variant* device, BYTE* info, ULONG size) {
  return m_entry.getLocalNetworkDeviceInfo != nullptr ? m_entry.getLocalNetworkDeviceInfo(device, info, size) : -1;
}

}  // namespace Qv
