// What Ks.cpp and KsFilter.cpp share about a device KS added: its header with the device mutex,
// its bag, its factories, and the count of objects open on it, which keeps a removed device until
// the last of them closes.
#pragma once

#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/Ks.h"

#include <mutex>
#include <string>
#include <vector>

namespace Platform::Ks {
struct EnabledInterface;
}  // namespace Platform::Ks

namespace Platform::Ks::Internal {

struct BagEntry;

struct ObjectBag {
  PKSDEVICE Owner;        // whose mutex guards the bag
  BagEntry* Head;         // most recently added first
  KMUTEX* Control = nullptr;  // a filter's or pin's bag: the filter's control mutex guards it too
};

struct FactoryHeader;

struct DeviceHeader {
  KSDEVICE Device{};
  KMUTEX Mutex{};
  ObjectBag Bag{};
  FactoryHeader* FirstFactory = nullptr;  // in the order they were made
  ULONG OpenObjects = 0;                  // filters and pins open on the device
  bool Removed = false;                   // KS deleted it; it goes with its last open object
  ULONG Instance = 0;                     // numbers the device in its interface paths
};

// Checks that `device` is live; stops on any other pointer.
DeviceHeader* HeaderOf(PKSDEVICE device);
// Frees every item, most recently added first.
void FreeBag(ObjectBag& bag);
// Deletes every factory of the device (interfaces and bags). The device mutex is not held.
void DeleteFactories(DeviceHeader* header);
// Takes the device off its stack (at removal, before the bus deletes the device below).
void DetachDevice(DeviceHeader* header);
// Deletes the device once no object is open on it; else marks it removed.
void DeleteDeviceWhenUnused(DeviceHeader* header);
// The device-instance id the Plug and Play manager gave the device on this physical device object
// (one plugged back in), or empty: KS then numbers the device in its interface paths.
std::u16string InstanceIdOf(PDEVICE_OBJECT physicalDevice);
// Tells user mode's configuration manager (ConfigManager.h) which interfaces are enabled now: it
// sends the arrivals and removals since the last set. Under ObjectLock(), so sets keep their order.
void AnnounceInterfaces(const std::vector<EnabledInterface>& enabled);
// Announces the interfaces enabled now; after every change to what is enabled (KsFilter.cpp).
void AnnounceInterfaceChanges();
// The lock that guards the set of live devices, their open-object counts and KS's object maps.
std::recursive_mutex& ObjectLock();

}  // namespace Platform::Ks::Internal
