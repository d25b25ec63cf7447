// The simulated Kestrels behind the library's calls: the devices (plugged or not, local or remote),
// their parameters, connections and the delivery thread that calls the connected callbacks.
//
// One mutex guards the state; callbacks run on the delivery thread with no lock held, so a
// callback may call back into the library. Disconnecting a device, or releasing all, drops its
// queued batches and waits for a delivery to it that is under way (unless called from that
// delivery), so no callback follows their return.
//
// An unplugged device keeps its connection and resumes it when plugged back in, unless the
// connection is set to drop on unplug: then the absence is the connection's last batch, and the
// caller must connect again once the device is back.
#pragma once

#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Linkbay/Scenario.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace Linkbay {

class Simulation {
 public:
  static Simulation& Instance();
  ~Simulation();

  void Reset(ULONG count, bool supervised);
  LONG Plug(ULONG index, bool plugged);
  // The first device that is not plugged: its number, device id and instance id (DeviceIdSize
  // bytes each). False when every device is plugged.
  bool FirstAbsent(ULONG& index, BYTE* id, BYTE* instanceId) const;
  LONG SetClockLost(ULONG index, bool lost);
  void SetFailures(bool refuseConnect, ULONG connectionCheckValue, LONG findDevicesAnswer, ULONG slowConnectedMs);
  void SetDropOnUnplug(bool drop);
  void SetRemoteDevices(ULONG count, ULONG serial);
  void WaitIdle();
  ULONG RemoteSearches();
  ULONG ParamSets(ULONG index, LONG paramId);
  // The device values a user cannot set, changed as the device would change them: each answers -1
  // for no such device or a value the device cannot have (Scenario.h's checks), and announces the
  // parameters that changed.
  LONG SetBufferSizes(ULONG index, const BufferSizeList& list);
  LONG SetRates(ULONG index, const std::vector<double>& rates, std::optional<ULONG> locked);
  LONG SetClockSources(ULONG index, const std::vector<ULONG>& codes);
  LONG SetClockStatus(ULONG index, LONG status);
  LONG SetStreaming(ULONG index, bool streaming);
  // The device's next `count` QDCI_SetParamValue calls answer -1 and change nothing.
  LONG RefuseSets(ULONG index, ULONG count);
  // Without the driver interface every presence (-2) is empty, announced to the connections, and
  // the remote search fails.
  void SetDriverInterfaceMissing(bool missing);
  // Every QDCI_SetParamValue of the device since the last reset as [id, value] pairs, in order.
  LONG RecordedSets(ULONG index, Variant& list);

  LONG FindDevices(Variant& list);
  LONG FindRemoteDevices(Variant& list, bool single);
  LONG GetDeviceInfo(const Variant& id, BYTE* info);
  LONG Connect(const Variant& id, ParamValuesCallback callback, void* context);
  LONG Disconnect(const Variant& id);
  LONG IsConnected(const Variant& id, ULONG timeoutMs);
  LONG RequestValues(const Variant& id, const Variant& descriptors);
  LONG RequestRanges(const Variant& id, const Variant& ranges);
  LONG GetValues(const Variant& id, const Variant& descriptors, Variant& values);
  LONG GetRanges(const Variant& id, const Variant& ranges, Variant& values);
  LONG GetValue(const Variant& id, LONG paramId, Variant& value);
  LONG SetValue(const Variant& id, LONG paramId, const Variant& value);
  LONG SetValues(const Variant& id, const Variant& values);
  LONG ReleaseAll();

 private:
  struct Device {
    BYTE id[DeviceIdSize] = {};
    BYTE instanceId[DeviceIdSize] = {};
    bool supervised = false;
    bool plugged = true;
    bool connected = false;
    ULONG generation = 0;
    ParamValuesCallback callback = nullptr;
    void* context = nullptr;
    std::map<LONG, Variant> values;
    // QDCI_SetParamValue calls per parameter id, and each call's id and value in order.
    std::map<LONG, ULONG> sets;
    std::vector<std::pair<LONG, Variant>> record;
    BufferSizeList bufferSizes;
    std::vector<double> rates{44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};
    std::optional<ULONG> lockedRate;
    std::vector<ULONG> clockSources{0, 0x73706466};
    ULONG refusedSets = 0;
  };
  struct Batch {
    size_t device;
    ULONG generation;
    Variant records;
  };

  // One plugged device, not supervised, unless the scenario file says otherwise.
  Simulation();
  void UseScenario(const Scenario& scenario);
  // Index of the device with this id, or -1. Under the lock.
  long Find(const Variant& id) const;
  Variant IdOf(const Device& device) const;
  void FillParameters(Device& device) const;
  // Parameter -2: the plugged flag, empty without the driver interface.
  Variant Presence(const Device& device) const;
  // The value record [value, id, descriptor] of a parameter the device has.
  Variant RecordOf(const Device& device, LONG paramId) const;
  // Records of the given ids the device has, as one list.
  Variant RecordsOf(const Device& device, const std::vector<LONG>& ids) const;
  // Ids named by a descriptor list or a range list; false for a list that is not one.
  static bool IdsOfDescriptors(const Variant& descriptors, std::vector<LONG>& ids);
  static bool IdsOfRanges(const Variant& ranges, std::vector<LONG>& ids);
  // Stores an accepted value: 0 and the ids it changed, 1 when nothing changed, -1 refused.
  LONG Apply(Device& device, LONG paramId, const Variant& value, std::vector<LONG>& changed);
  // Queues a batch for a connected device. Under the lock.
  void Post(size_t device, const std::vector<LONG>& ids);
  // Drops the device's batches and waits out a delivery to it. Holds `lock`.
  void StopDeliveries(size_t device, std::unique_lock<std::mutex>& lock);
  // The delivery thread of one generation: it ends when ReleaseAll moves on to the next, even if
  // a connection has started the next one's thread before it woke.
  void Deliver(ULONG generation);

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Device> devices_;
  ULONG resets_ = 0;  // How many times Reset replaced the devices.
  std::deque<Batch> queue_;
  std::thread thread_;
  ULONG deliveryGeneration_ = 0;
  long delivering_ = -1;
  bool refuseConnect_ = false;
  ULONG connectionCheckValue_ = 1;
  LONG findDevicesAnswer_ = 0;
  ULONG slowConnectedMs_ = 0;
  ULONG remoteCount_ = 0;
  ULONG remoteSerial_ = 0;
  ULONG remoteSearches_ = 0;
  bool dropOnUnplug_ = false;
  bool driverInterfaceMissing_ = false;
};

}  // namespace Linkbay
