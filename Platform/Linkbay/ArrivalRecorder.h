// The device-control service's part for a Kestrel that returns: it hears the arrival of the
// interfaces that are a Kestrel's control filter and records each as the "LastPath" of the first
// device of the simulation that is gone, before the library reports that device present, so a
// client the library tells of it reads its new path. Devices gone together are taken back in the
// order of their numbers.
//
// Hears only in a host that gives the library the configuration manager and the registry
// (HostCalls.h). Arrivals come on the configuration manager's thread; Stop waits one out.
#pragma once

#include "Platform/Linkbay/HostCalls.h"

#include <mutex>
#include <string>
#include <string_view>

namespace Linkbay {

class ArrivalRecorder {
 public:
  static ArrivalRecorder& Instance();
  ~ArrivalRecorder();

  // Hears the interfaces of `category` whose reference string is `reference` and records under
  // `driverKey` (below HKEY_LOCAL_MACHINE, in the 32-bit view), instead of what it heard before.
  // -1 when the host gives no configuration manager or registry, or refuses the registration.
  LONG Start(const GUID& category, std::u16string_view reference, std::u16string_view driverKey);
  // Hears nothing more; a recording under way ends first.
  void Stop();

 private:
  ArrivalRecorder() = default;
  static DWORD OnChange(HCMNOTIFICATION notify, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA data,
                        DWORD size);
  void Arrived(std::u16string_view link) const;
  void StopLocked();

  std::mutex control_;  // Start and Stop; a callback reads the fields below only while registered
  HCMNOTIFICATION registration_ = nullptr;
  std::u16string reference_;
  std::u16string driverKey_;
};

}  // namespace Linkbay
