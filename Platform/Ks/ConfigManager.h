// The configuration manager's device-interface notifications, as user mode registers for them
// (cfgmgr32's CM_Register_Notification), over the interfaces KS enables (KsFilter.h).
//
// As on Windows: a registration hears of the changes made after it returns, never of the
// interfaces already there (a caller lists those itself); an arrival is sent once the interface
// is enabled, so the callback can open it; a removal once it is disabled or its device is
// removed. Callbacks run on the configuration manager's own thread, never on the thread that made
// the change, one at a time in the order of the changes. After CM_Unregister_Notification returns
// no callback of that registration runs; it waits out one under way, so it may not be called from
// a callback (Windows may deadlock there; the stand-in stops loudly).
//
// Leaves out the device-handle and device-instance filters, the query-remove and custom events,
// and CM_Get_Device_Interface_List (Platform::Ks::ListEnabledInterfaces stands in).
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Types.h"

using CONFIGRET = DWORD;
inline constexpr CONFIGRET CR_SUCCESS = 0x00000000;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x00000003;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x00000004;
inline constexpr CONFIGRET CR_INVALID_DATA = 0x0000001F;

struct HCMNOTIFICATION__;
using HCMNOTIFICATION = HCMNOTIFICATION__*;
using PHCMNOTIFICATION = HCMNOTIFICATION*;

inline constexpr ULONG MAX_DEVICE_ID_LEN = 200;

enum CM_NOTIFY_FILTER_TYPE : DWORD {
  CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE = 0,
  CM_NOTIFY_FILTER_TYPE_DEVICEHANDLE = 1,
  CM_NOTIFY_FILTER_TYPE_DEVICEINSTANCE = 2,
};

// Every interface class, instead of the filter's ClassGuid.
inline constexpr DWORD CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES = 0x00000001;

struct CM_NOTIFY_FILTER {
  DWORD cbSize;  // sizeof(CM_NOTIFY_FILTER)
  DWORD Flags;
  CM_NOTIFY_FILTER_TYPE FilterType;
  DWORD Reserved;  // 0
  union {
    struct {
      GUID ClassGuid;
    } DeviceInterface;
    struct {
      HANDLE hTarget;
    } DeviceHandle;
    struct {
      WCHAR InstanceId[MAX_DEVICE_ID_LEN];
    } DeviceInstance;
  } u;
};
using PCM_NOTIFY_FILTER = CM_NOTIFY_FILTER*;
static_assert(sizeof(CM_NOTIFY_FILTER) == 416);

enum CM_NOTIFY_ACTION : DWORD {
  CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL = 0,
  CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL = 1,
};

// What a device-interface callback is told: the interface's class and its symbolic link in the
// user form ("\\?\..."), terminated; the record runs on past its declared size to hold the link.
struct CM_NOTIFY_EVENT_DATA {
  CM_NOTIFY_FILTER_TYPE FilterType;
  DWORD Reserved;
  union {
    struct {
      GUID ClassGuid;
      WCHAR SymbolicLink[1];
    } DeviceInterface;
  } u;
};
using PCM_NOTIFY_EVENT_DATA = CM_NOTIFY_EVENT_DATA*;

// `eventData` is borrowed for the call; the answer is ignored for arrivals and removals.
using PCM_NOTIFY_CALLBACK = DWORD (*)(HCMNOTIFICATION notify, PVOID context, CM_NOTIFY_ACTION action,
                                      PCM_NOTIFY_EVENT_DATA eventData, DWORD eventDataSize);

// Registers `callback` (with `context`) for the arrivals and removals of the interfaces of the
// filter's class (or of every class). CR_INVALID_POINTER for a null filter, callback or result,
// CR_INVALID_DATA for a wrong cbSize, a reserved field set or an unknown filter type,
// CR_INVALID_FLAG for flags other than CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES.
CONFIGRET CM_Register_Notification(PCM_NOTIFY_FILTER filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                                   PHCMNOTIFICATION notifyContext);
// Ends a registration: its queued notifications are dropped and one being delivered is waited
// out. CR_INVALID_POINTER for null; a handle that is not registered stops loudly.
CONFIGRET CM_Unregister_Notification(HCMNOTIFICATION notifyContext);

namespace Platform::Ks {

// For tests and rigs: returns once every notification of a change made before the call has been
// delivered (its callback returned). Not from a callback.
void WaitForInterfaceNotifications();

}  // namespace Platform::Ks
