/*
 * Turns configuration-manager device-interface arrivals into registry records. Start keeps the
 * reference string and driver key and registers OnChange with the recorder as its context;
 * OnChange passes only arrivals on to Arrived. Arrived checks the link's last segment against the
 * reference string and asks the simulation for its first absent device. It writes the link as that
 * device's LastPath and plugs the device back only when the write succeeds. Start and Stop share
 * the control_ mutex and one registration, and StopLocked unregisters before Start rewrites the
 * fields the callback reads.
 */
#include "Platform/Linkbay/ArrivalRecorder.h"

#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Linkbay/Simulation.h"

#include <algorithm>
#include <cctype>

namespace Linkbay {

namespace {

// The four-iterator std::equal answers false when the lengths differ. Only units below 0x80 are
// folded, so "ABC" matches "abc", but non-ASCII letters must match exactly.
bool EqualIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  const auto lower = [](char16_t unit) { return unit < 0x80 ? static_cast<char16_t>(std::tolower(unit)) : unit; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The byte count includes the terminating null, e.g. a 10-unit path writes 22 bytes;
// KEY_WOW64_32KEY puts it in the 32-bit view that DevicePaths.cpp reads from.
bool WriteLastPath(const std::u16string& key, std::u16string_view path) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::u16string value(path);
  const LSTATUS status = RegSetValueExW(handle, LastPathValueWide, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
  RegCloseKey(handle);
  return status == ERROR_SUCCESS;
}

}  // namespace

ArrivalRecorder& ArrivalRecorder::Instance() {
  static ArrivalRecorder recorder;
  return recorder;
}

// Unregisters, so no notification holding this object's address as context stays registered after
// it is destroyed.
ArrivalRecorder::~ArrivalRecorder() { Stop(); }

LONG ArrivalRecorder::Start(const GUID& category, std::u16string_view reference, std::u16string_view driverKey) {
  std::lock_guard guard(control_);
  // Ends any earlier registration first, so a second Start replaces it instead of adding another,
  // and the fields are rewritten only once no callback is registered.
  StopLocked();
  // At this point an earlier registration is already gone, so a failed Start leaves nothing heard.
  if (!HostCallsBound()) return -1;
  reference_ = reference;
  driverKey_ = driverKey;
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof(filter);
  filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
  filter.u.DeviceInterface.ClassGuid = category;
  return CM_Register_Notification(&filter, this, OnChange, &registration_) == CR_SUCCESS ? 0 : -1;
}

void ArrivalRecorder::Stop() {
  std::lock_guard guard(control_);
  StopLocked();
}

void ArrivalRecorder::StopLocked() {
  if (registration_ == nullptr) return;
  CM_Unregister_Notification(registration_);
  registration_ = nullptr;
}

DWORD ArrivalRecorder::OnChange(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA data,
                                DWORD) {
  if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL) return ERROR_SUCCESS;
  static_cast<const ArrivalRecorder*>(context)->Arrived(data->u.DeviceInterface.SymbolicLink);
  return ERROR_SUCCESS;
}

void ArrivalRecorder::Arrived(std::u16string_view link) const {
  // The reference string is the link's segment after its last backslash; a link with no backslash
  // is ignored.
  const size_t slash = link.rfind(u'\\');
  if (slash == std::u16string_view::npos || !EqualIgnoringAsciiCase(link.substr(slash + 1), reference_)) return;
  ULONG index = 0;
  BYTE id[DeviceIdSize];
  BYTE instanceId[DeviceIdSize];
  // When no device is absent, nothing is recorded.
  if (!Simulation::Instance().FirstAbsent(index, id, instanceId)) return;
  const std::string instanceKey = InstanceKeyPath(id, instanceId);
  const std::u16string key = driverKey_ + u"\\" + std::u16string(instanceKey.begin(), instanceKey.end());
  // Plugging only after the write means a client told the device is present reads the new path; on
  // a failed write the device stays absent.
  if (WriteLastPath(key, link)) Simulation::Instance().Plug(index, true);
}

}  // namespace Linkbay
