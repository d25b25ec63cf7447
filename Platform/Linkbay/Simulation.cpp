/*
 * Simulates a device driver for the whole process behind one mutex. A singleton keeps one Device
 * per simulated unit: an id, a map from parameter id to Variant value, its plug state, and its
 * connection and callback. Library-facing calls (Connect, SetValue, RequestValues, Get*) and test
 * controls (Plug, SetRates, SetClockStatus…) change these values and queue batches of records
 * through Post. A thread started on the first Post delivers those batches to the device's callback
 * without holding the lock. A per-device generation discards batches that belong to an ended
 * connection, and deliveryGeneration_ lets ReleaseAll end the thread. Reset rebuilds the devices,
 * and the constructor applies a scenario file.
 */
#include "Platform/Linkbay/Simulation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace Linkbay {

namespace {

// Parameter -3's value, which the answer of -8 carries as its descriptor.
constexpr ULONG SessionToken = 0x4B53494D;

// Wraps a LONG in a Variant so values and arrays can be built as expressions.
Variant Int32(LONG value) {
  Variant variant;
  variant.Set(value);
  return variant;
}

Variant ArrayOf(const std::vector<Variant>& elements) {
  Variant array;
  array.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  return array;
}

// Input and output latency in samples, little-endian, for a buffer size.
Variant Latencies(LONG bufferSize) {
  // With a buffer of 256 the values are 280 and 296. 280 = 0x118 is written as bytes 0x18, 0x01,
  // 0x00, 0x00, followed by 296 in the same order.
  const LONG latencies[] = {bufferSize + 24, bufferSize + 40};
  BYTE bytes[8];
  for (int i = 0; i < 2; ++i) {
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<BYTE>(static_cast<ULONG>(latencies[i]) >> (8 * b));
  }
  Variant variant;
  variant.SetData(bytes, sizeof bytes);
  return variant;
}

// The value kept apart from the caller's: a reference to the caller's bytes becomes a block of its own.
Variant OwnCopy(const Variant& value) {
  Variant copy;
  ULONG size = 0;
  // An external-data Variant refers to bytes the caller owns; SetData gives the copy its own block
  // so that recorded sets stay readable after the caller frees them.
  if (value.GetType() == Qv::IVariant::TypeExternalData) {
    const void* bytes = value.GetData(size);
    copy.SetData(bytes, size);
    return copy;
  }
  copy.Set(value);
  return copy;
}

// [current index or -1, rate 0, rate 1, ...].
Variant RateList(const std::vector<double>& rates, std::optional<ULONG> locked, double rate) {
  // Element 0 is the index of `rate` in the list, and stays 0 when the rate is not found; element
  // 1 is the locked index or -1. Rates {44100, 48000}, none locked, rate 48000 gives [1, -1,
  // 44100, 48000].
  std::vector<Variant> elements{Int32(0), Int32(locked ? static_cast<LONG>(*locked) : -1)};
  for (size_t i = 0; i < rates.size(); ++i) {
    if (rates[i] == rate) elements[0] = Int32(static_cast<LONG>(i));
    Variant entry;
    entry.Set(rates[i]);
    elements.push_back(entry);
  }
  return ArrayOf(elements);
}

Variant ClockSourceList(const std::vector<ULONG>& codes) {
  std::vector<Variant> pairs;
  // Each code becomes a pair [code, 0].
  for (ULONG code : codes) pairs.push_back(ArrayOf({Int32(static_cast<LONG>(code)), Int32(0)}));
  return ArrayOf(pairs);
}

// The smallest size of the list at or above `size`, the maximum above them all. The list passed
// IsBufferSizeList, so the count of steps is bounded.
LONG BufferSizeAtOrAbove(const Linkbay::BufferSizeList& list, LONG size) {
  // Doubling from 64 with maximum 4096 and size 300 goes 64, 128, 256, 512 and returns 512. A size
  // of 5000 stops at 4096. Step 100 from 64 with maximum 300 and size 250 goes 64, 164, 264.
  LONG s = list.minimum;
  while (s < size && s < list.maximum) {
    s = list.step == -1 ? 2 * s : s + list.step;
    if (s > list.maximum) s = list.maximum;
  }
  return s;
}

// The element at index as a 32-bit integer, or `fallback` when there is none.
LONG ElementInt32(const Variant& array, ULONG index, LONG fallback) {
  Variant element;
  // GetArrayElement returns 0 on success; a missing element or a non-array gives `fallback`.
  return array.GetArrayElement(index, element) == 0 ? element.GetInt32() : fallback;
}

}  // namespace

Simulation& Simulation::Instance() {
  // A function-local static, so it is built once on first use, and the C++ runtime makes that
  // first use thread-safe.
  static Simulation simulation;
  return simulation;
}

Simulation::Simulation() {
  // One unsupervised device is the state kept when no scenario is given or the scenario is
  // refused.
  Reset(1, false);
  const char* path = std::getenv("LINKBAY_SCENARIO");
  if (path == nullptr || *path == '\0') return;
  std::ifstream file(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  Scenario scenario;
  std::string reason = "it cannot be read";
  // `file` is checked before parsing, so a path that cannot be opened reports "it cannot be read"
  // instead of a JSON error on empty text.
  if (!file || !ParseScenario(text, scenario, reason)) {
    std::fprintf(stderr, "Linkbay simulation: scenario file %s not used: %s\n", path, reason.c_str());
    return;
  }
  UseScenario(scenario);
}

void Simulation::UseScenario(const Scenario& scenario) {
  // Reset comes first because it restores all defaults. The per-device setters after it only touch
  // devices 0 to devices - 1, which exist once Reset has run.
  Reset(scenario.devices, scenario.supervised);
  for (ULONG index : scenario.unplugged) Plug(index, false);
  for (ULONG index : scenario.clockLost) SetClockLost(index, true);
  SetRemoteDevices(scenario.remoteDevices, scenario.remoteSerial);
  SetFailures(scenario.refuseConnect, scenario.connectionCheckValue, scenario.findDevicesAnswer,
              scenario.slowConnectedMs);
  SetDropOnUnplug(scenario.dropOnUnplug);
  SetDriverInterfaceMissing(scenario.driverInterfaceMissing);
  for (ULONG index = 0; index < scenario.devices; ++index) {
    if (scenario.bufferSizes) SetBufferSizes(index, *scenario.bufferSizes);
    if (!scenario.rates.empty()) SetRates(index, scenario.rates, scenario.lockedRate);
    if (!scenario.clockSources.empty()) SetClockSources(index, scenario.clockSources);
    if (scenario.clockStatus) SetClockStatus(index, *scenario.clockStatus);
    SetStreaming(index, scenario.streaming);
    RefuseSets(index, scenario.refuseSets);
  }
}

Simulation::~Simulation() { ReleaseAll(); }

void Simulation::Reset(ULONG count, bool supervised) {
  ReleaseAll();
  std::lock_guard guard(lock_);
  // A connection made since ReleaseAll returned queued batches that name the devices replaced here.
  queue_.clear();
  // Connect compares resets_ before and after its wait to notice a reset that happened meanwhile.
  ++resets_;
  devices_.assign(count, Device{});
  for (ULONG i = 0; i < count; ++i) {
    Device& device = devices_[i];
    std::memcpy(device.id, "Kestrel\0", 8);
    std::memcpy(device.instanceId, "Instance", 8);
    for (int b = 0; b < 4; ++b) {
      // Bytes 8 to 11 hold 0x1000 + index in little-endian order, so device 1 gets 0x01, 0x10,
      // 0x00, 0x00; instance ids use 0x2000 + index.
      device.id[8 + b] = static_cast<BYTE>((0x1000 + i) >> (8 * b));
      device.instanceId[8 + b] = static_cast<BYTE>((0x2000 + i) >> (8 * b));
    }
    device.supervised = supervised;
    FillParameters(device);
  }
  refuseConnect_ = false;
  connectionCheckValue_ = 1;
  findDevicesAnswer_ = 0;
  slowConnectedMs_ = 0;
  remoteCount_ = 0;
  remoteSearches_ = 0;
  remoteSerial_ = 0;
  dropOnUnplug_ = false;
  driverInterfaceMissing_ = false;
  // FillParameters ran while driverInterfaceMissing_ still held its earlier value and may have
  // left the presence empty, so presence is computed again after the flag is cleared.
  for (Device& device : devices_) device.values[-2] = Presence(device);
}

// Builds every parameter a device starts with. Values 3, 5 and 7 are derived from the device's own
// buffer sizes, rates and clock sources, and value 2 (256) matches the latencies in -244.
void Simulation::FillParameters(Device& device) const {
  auto& v = device.values;
  v.clear();
  v[0].Set(ULONG{0x01020003});
  v[1].Set(ULONG{0x00010000});
  v[2] = Int32(256);
  v[3] = ArrayOf({Int32(device.bufferSizes.minimum), Int32(device.bufferSizes.maximum), Int32(device.bufferSizes.step)});
  v[4].Set(48000.0);
  v[5] = RateList(device.rates, device.lockedRate, 48000.0);
  v[6] = Int32(0);
  v[7] = ClockSourceList(device.clockSources);
  v[8] = Int32(1);
  v[9].Set(false);
  v[10].Set(false);
  v[11] = Int32(0);
  v[-2] = Presence(device);
  v[-3].Set(SessionToken);
  v[-8].Set(ULONG{0});
  v[-9].Set("Veloxa");
  v[-10].Set("Kestrel");
  v[-11].Set(connectionCheckValue_);
  v[-244] = Latencies(256);
}

Variant Simulation::Presence(const Device& device) const {
  Variant presence;
  // An empty Variant stands for a missing driver interface; otherwise the value is the plug state.
  if (!driverInterfaceMissing_) presence.Set(device.plugged);
  return presence;
}

Variant Simulation::IdOf(const Device& device) const {
  Variant id;
  id.SetData(device.id, DeviceIdSize);
  return id;
}

long Simulation::Find(const Variant& id) const {
  ULONG size = 0;
  const void* bytes = id.GetData(size);
  // Only data Variants of exactly DeviceIdSize bytes can match. The result is an index into
  // devices_, valid only while the lock is held and until the next Reset.
  if (id.GetType() != Qv::IVariant::TypeData || size != DeviceIdSize) return -1;
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (std::memcmp(devices_[i].id, bytes, DeviceIdSize) == 0) return static_cast<long>(i);
  }
  return -1;
}

Variant Simulation::RecordOf(const Device& device, LONG paramId) const {
  Variant descriptor;
  // Each record is [value, parameter id, descriptor]. The descriptor is empty except for -8, which
  // carries the value of -3.
  if (paramId == -8) descriptor = device.values.at(-3);
  return ArrayOf({device.values.at(paramId), Int32(paramId), descriptor});
}

Variant Simulation::RecordsOf(const Device& device, const std::vector<LONG>& ids) const {
  std::vector<Variant> records;
  for (LONG id : ids) {
    // Ids the device has no value for are skipped, so an unknown id yields no record instead of an
    // error.
    if (device.values.count(id) != 0) records.push_back(RecordOf(device, id));
  }
  return ArrayOf(records);
}

bool Simulation::IdsOfDescriptors(const Variant& descriptors, std::vector<LONG>& ids) {
  if (!descriptors.IsArray()) return false;
  for (ULONG i = 0; i < descriptors.GetArrayCount(); ++i) {
    Variant pair;
    descriptors.GetArrayElement(i, pair);
    // Only element 0 of each descriptor pair is read; a missing element gives -1.
    ids.push_back(ElementInt32(pair, 0, LONG{-1}));
  }
  return true;
}

bool Simulation::IdsOfRanges(const Variant& ranges, std::vector<LONG>& ids) {
  if (!ranges.IsArray()) return false;
  for (ULONG i = 0; i < ranges.GetArrayCount(); ++i) {
    Variant pair;
    ranges.GetArrayElement(i, pair);
    const LONG first = ElementInt32(pair, 0, -1);
    // The count is clamped to 0–256: the pair [10, 3] yields 10, 11, 12, and a negative count
    // yields nothing.
    const LONG count = std::clamp<LONG>(ElementInt32(pair, 1, 0), 0, 256);
    for (LONG n = 0; n < count; ++n) ids.push_back(first + n);
  }
  return true;
}

void Simulation::Post(size_t device, const std::vector<LONG>& ids) {
  Device& target = devices_[device];
  // Called with the lock held. Nothing is queued for a device without a connection.
  if (!target.connected) return;
  queue_.push_back(Batch{device, target.generation, RecordsOf(target, ids)});
  // The thread captures the current deliveryGeneration_ and runs until ReleaseAll advances it; it
  // is started only when none is running.
  if (!thread_.joinable()) thread_ = std::thread([this, generation = deliveryGeneration_] { Deliver(generation); });
  changed_.notify_all();
}

void Simulation::Deliver(ULONG generation) {
  std::unique_lock lock(lock_);
  for (;;) {
    // A predicate wait, so spurious wakeups and notifications for other changes are ignored.
    changed_.wait(lock, [&] { return generation != deliveryGeneration_ || !queue_.empty(); });
    if (generation != deliveryGeneration_) return;
    Batch batch = std::move(queue_.front());
    queue_.pop_front();
    // A connection that ended or was made again has a new generation; one dropped by an unplug
    // keeps its own, so the absence it announced is still delivered.
    Device& device = devices_[batch.device];
    if (device.generation != batch.generation) continue;
    const ParamValuesCallback callback = device.callback;
    void* context = device.context;
    const Variant id = IdOf(device);
    delivering_ = static_cast<long>(batch.device);
    // The callback runs without the lock so that it can call back into the simulation; delivering_
    // lets StopDeliveries wait until the callback returns.
    lock.unlock();
    callback(context, &id, &batch.records, nullptr);
    lock.lock();
    delivering_ = -1;
    changed_.notify_all();
  }
}

void Simulation::StopDeliveries(size_t device, std::unique_lock<std::mutex>& lock) {
  devices_[device].connected = false;
  ++devices_[device].generation;
  std::erase_if(queue_, [device](const Batch& batch) { return batch.device == device; });
  // On the delivery thread, for example a callback calling Disconnect, delivering_ is the calling
  // callback itself, so waiting would never end.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  // Waiting releases the lock, so devices_ and resets_ may change before this returns.
  changed_.wait(lock, [this, device] { return delivering_ != static_cast<long>(device); });
}

void Simulation::WaitIdle() {
  std::unique_lock lock(lock_);
  // Returns only when the queue is empty and no callback is running.
  changed_.wait(lock, [this] { return queue_.empty() && delivering_ < 0; });
}

LONG Simulation::Plug(ULONG index, bool plugged) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  Device& device = devices_[index];
  // Returns 1 when the device is already in the requested state; nothing is posted.
  if (device.plugged == plugged) return 1;
  device.plugged = plugged;
  device.values[-2] = Presence(device);
  if (plugged) {
    std::vector<LONG> all;
    // Plugging in again sends every value the device holds.
    for (const auto& [id, value] : device.values) all.push_back(id);
    Post(index, all);
    return 0;
  }
  // The absence is posted before the connection is dropped, since Post skips a device that is not
  // connected. The generation is left unchanged, so this batch is still delivered.
  Post(index, {-2});
  if (dropOnUnplug_) device.connected = false;
  return 0;
}

bool Simulation::FirstAbsent(ULONG& index, BYTE* id, BYTE* instanceId) const {
  std::lock_guard guard(lock_);
  const auto absent = std::find_if(devices_.begin(), devices_.end(), [](const Device& device) { return !device.plugged; });
  if (absent == devices_.end()) return false;
  index = static_cast<ULONG>(absent - devices_.begin());
  std::memcpy(id, absent->id, DeviceIdSize);
  std::memcpy(instanceId, absent->instanceId, DeviceIdSize);
  return true;
}

void Simulation::SetDropOnUnplug(bool drop) {
  std::lock_guard guard(lock_);
  dropOnUnplug_ = drop;
}

LONG Simulation::SetClockLost(ULONG index, bool lost) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  // Parameter 8 becomes 0 when the clock is lost and 1 otherwise, replacing any status set through
  // SetClockStatus.
  devices_[index].values[8] = Int32(lost ? 0 : 1);
  Post(index, {8});
  return 0;
}

void Simulation::SetFailures(bool refuseConnect, ULONG connectionCheckValue, LONG findDevicesAnswer,
                             ULONG slowConnectedMs) {
  std::lock_guard guard(lock_);
  refuseConnect_ = refuseConnect;
  connectionCheckValue_ = connectionCheckValue;
  findDevicesAnswer_ = findDevicesAnswer;
  slowConnectedMs_ = slowConnectedMs;
  // Updates parameter -11 on every device without posting it.
  for (Device& device : devices_) device.values[-11].Set(connectionCheckValue);
}

void Simulation::SetRemoteDevices(ULONG count, ULONG serial) {
  std::lock_guard guard(lock_);
  remoteCount_ = count;
  remoteSerial_ = serial;
}

LONG Simulation::FindDevices(Variant& list) {
  std::lock_guard guard(lock_);
  // A negative scripted answer is returned as is; otherwise the result is the number of plugged
  // devices, and their ids are put in `list`.
  if (findDevicesAnswer_ < 0) return findDevicesAnswer_;
  std::vector<Variant> ids;
  for (const Device& device : devices_) {
    if (device.plugged) ids.push_back(IdOf(device));
  }
  list.SetArray(ids.data(), static_cast<ULONG>(ids.size()));
  return static_cast<LONG>(ids.size());
}

ULONG Simulation::ParamSets(ULONG index, LONG paramId) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return 0;
  const auto found = devices_[index].sets.find(paramId);
  return found == devices_[index].sets.end() ? 0 : found->second;
}

LONG Simulation::SetBufferSizes(ULONG index, const BufferSizeList& list) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size() || !IsBufferSizeList(list)) return -1;
  Device& device = devices_[index];
  device.bufferSizes = list;
  device.values[3] = ArrayOf({Int32(list.minimum), Int32(list.maximum), Int32(list.step)});
  const LONG size = device.values[2].GetInt32();
  // A size below the new minimum moves to the minimum; any other size moves to the nearest listed
  // size at or above it. Parameter 2 and the latencies are posted only when the size changed.
  const LONG kept = size < list.minimum ? list.minimum : BufferSizeAtOrAbove(list, size);
  if (kept == size) {
    Post(index, {3});
    return 0;
  }
  device.values[2] = Int32(kept);
  device.values[-244] = Latencies(kept);
  Post(index, {3, 2, -244});
  return 0;
}

LONG Simulation::SetRates(ULONG index, const std::vector<double>& rates, std::optional<ULONG> locked) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size() || !IsRateList(rates, locked)) return -1;
  Device& device = devices_[index];
  device.rates = rates;
  device.lockedRate = locked;
  double rate = device.values[4].GetDouble();
  // A locked rate forces the current rate. Otherwise the current rate is kept if it is in the new
  // list, and the first rate is used if it is not.
  if (locked) {
    rate = rates[*locked];
  } else if (std::find(rates.begin(), rates.end(), rate) == rates.end()) {
    rate = rates.front();
  }
  device.values[4].Set(rate);
  device.values[5] = RateList(rates, locked, rate);
  Post(index, {4, 5});
  return 0;
}

LONG Simulation::SetClockSources(ULONG index, const std::vector<ULONG>& codes) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size() || codes.empty() || codes.size() > MaxClockSources) return -1;
  Device& device = devices_[index];
  device.clockSources = codes;
  device.values[7] = ClockSourceList(codes);
  // A selected source index past the new list falls back to 0.
  if (static_cast<ULONG>(device.values[6].GetInt32()) >= codes.size()) device.values[6] = Int32(0);
  Post(index, {7, 6});
  return 0;
}

LONG Simulation::SetClockStatus(ULONG index, LONG status) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  devices_[index].values[8] = Int32(status);
  Post(index, {8});
  return 0;
}

LONG Simulation::SetStreaming(ULONG index, bool streaming) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  devices_[index].values[9].Set(streaming);
  Post(index, {9});
  return 0;
}

LONG Simulation::RefuseSets(ULONG index, ULONG count) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  // The next `count` calls to SetValue on this device are refused after being counted and
  // recorded.
  devices_[index].refusedSets = count;
  return 0;
}

void Simulation::SetDriverInterfaceMissing(bool missing) {
  std::lock_guard guard(lock_);
  driverInterfaceMissing_ = missing;
  for (size_t index = 0; index < devices_.size(); ++index) {
    devices_[index].values[-2] = Presence(devices_[index]);
    Post(index, {-2});
  }
}

LONG Simulation::RecordedSets(ULONG index, Variant& list) {
  std::lock_guard guard(lock_);
  if (index >= devices_.size()) return -1;
  std::vector<Variant> pairs;
  // Every SetValue attempt, in order, as [parameter id, value] pairs, refused attempts included.
  for (const auto& [paramId, value] : devices_[index].record) pairs.push_back(ArrayOf({Int32(paramId), value}));
  list.Set(ArrayOf(pairs));
  return static_cast<LONG>(pairs.size());
}

ULONG Simulation::RemoteSearches() {
  std::lock_guard guard(lock_);
  return remoteSearches_;
}

LONG Simulation::FindRemoteDevices(Variant& list, bool single) {
  std::lock_guard guard(lock_);
  // Counts every search, including searches that then fail.
  ++remoteSearches_;
  if (driverInterfaceMissing_) return -1;
  std::vector<Variant> ids;
  for (ULONG i = 0; i < remoteCount_; ++i) {
    // Remote ids start with "Remote"; bytes 8 to 11 hold the index and bytes 12 to 15 hold the
    // serial, both little-endian.
    BYTE bytes[DeviceIdSize] = {'R', 'e', 'm', 'o', 't', 'e', 0, 0};
    for (int b = 0; b < 4; ++b) {
      bytes[8 + b] = static_cast<BYTE>(i >> (8 * b));
      bytes[12 + b] = static_cast<BYTE>(remoteSerial_ >> (8 * b));
    }
    Variant id;
    id.SetData(bytes, DeviceIdSize);
    ids.push_back(id);
  }
  list.SetArray(ids.data(), static_cast<ULONG>(ids.size()));
  // The return depends only on `single`, not on how many ids were found.
  return single ? 1 : 0;
}

LONG Simulation::GetDeviceInfo(const Variant& id, BYTE* info) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  if (index < 0 || info == nullptr) return -1;
  const Device& device = devices_[index];
  // Zeroed first so that bytes not written below read as 0.
  std::memset(info, 0, DeviceInfoSize);
  std::memcpy(info, device.id, DeviceIdSize);
  std::memcpy(info + DeviceInfoInstanceIdOffset, device.instanceId, DeviceIdSize);
  info[DeviceInfoSupervisedOffset] = device.supervised ? 1 : 0;
  return 0;
}

LONG Simulation::Connect(const Variant& id, ParamValuesCallback callback, void* context) {
  std::unique_lock lock(lock_);
  long index = -1;
  // Also after a dropped connection, whose last batches must not reach the new callback. The wait
  // lets go of the lock, and a Reset meanwhile replaces the devices: then look again.
  for (;;) {
    index = Find(id);
    // Refused for an unknown id, a null callback, the scripted refusal, or an unplugged device.
    if (index < 0 || callback == nullptr || refuseConnect_ || !devices_[index].plugged) return -1;
    const ULONG resets = resets_;
    // Removes batches from any earlier connection, including an absence still queued after a drop,
    // and waits out a running callback before the new callback is installed.
    StopDeliveries(index, lock);
    if (resets == resets_) break;
  }
  Device& device = devices_[index];
  device.connected = true;
  device.callback = callback;
  device.context = context;
  std::vector<LONG> all;
  for (const auto& [paramId, value] : device.values) all.push_back(paramId);
  // A new connection first receives every value the device holds.
  Post(index, all);
  return 0;
}

LONG Simulation::Disconnect(const Variant& id) {
  std::unique_lock lock(lock_);
  const long index = Find(id);
  if (index < 0) return -1;
  const bool connected = devices_[index].connected;
  // A dropped connection may still have its absence batch queued.
  StopDeliveries(index, lock);
  // 1 means the device had no live connection, but stale deliveries are stopped either way.
  return connected ? 0 : 1;
}

LONG Simulation::IsConnected(const Variant& id, ULONG timeoutMs) {
  ULONG slow = 0;
  {
    std::lock_guard guard(lock_);
    const long index = Find(id);
    if (index < 0 || !devices_[index].plugged) return -1;
    // The delay is capped by the caller's timeout: slowConnectedMs_ 200 with timeout 50 sleeps 50
    // ms.
    slow = std::min(slowConnectedMs_, timeoutMs);
  }
  if (slow > 0) std::this_thread::sleep_for(std::chrono::milliseconds(slow));
  std::lock_guard guard(lock_);
  // The id is looked up again after the sleep because the device may have been reset, unplugged or
  // disconnected meanwhile.
  const long index = Find(id);
  return index >= 0 && devices_[index].plugged && devices_[index].connected ? 0 : 1;
}

LONG Simulation::RequestValues(const Variant& id, const Variant& descriptors) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  std::vector<LONG> ids;
  // Requests need a live connection because the answer comes through the callback; the Get* calls
  // below answer directly and need none.
  if (index < 0 || !devices_[index].connected || !IdsOfDescriptors(descriptors, ids)) return -1;
  Post(index, ids);
  return 0;
}

LONG Simulation::RequestRanges(const Variant& id, const Variant& ranges) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  std::vector<LONG> ids;
  if (index < 0 || !devices_[index].connected || !IdsOfRanges(ranges, ids)) return -1;
  Post(index, ids);
  return 0;
}

LONG Simulation::GetValues(const Variant& id, const Variant& descriptors, Variant& values) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  std::vector<LONG> ids;
  if (index < 0 || !IdsOfDescriptors(descriptors, ids)) return -1;
  values.Set(RecordsOf(devices_[index], ids));
  return 0;
}

LONG Simulation::GetRanges(const Variant& id, const Variant& ranges, Variant& values) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  std::vector<LONG> ids;
  if (index < 0 || !IdsOfRanges(ranges, ids)) return -1;
  values.Set(RecordsOf(devices_[index], ids));
  return 0;
}

LONG Simulation::GetValue(const Variant& id, LONG paramId, Variant& value) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  if (index < 0) return -1;
  const auto found = devices_[index].values.find(paramId);
  if (found == devices_[index].values.end()) return -1;
  value.Set(found->second);
  return 0;
}

// Returns 0 when the value changed, and puts the ids to post in `changed`; 1 when the value equals
// the current one; -1 when it is refused.
LONG Simulation::Apply(Device& device, LONG paramId, const Variant& value, std::vector<LONG>& changed) {
  auto& v = device.values;
  switch (paramId) {
    case 2: {
      const LONG size = value.GetInt32();
      // The size must be reachable from the list: doubling from 64, 300 is refused because the
      // nearest listed size is 512.
      if (size < device.bufferSizes.minimum || BufferSizeAtOrAbove(device.bufferSizes, size) != size) return -1;
      if (v[2].GetInt32() == size) return 1;
      v[2] = Int32(size);
      v[-244] = Latencies(size);
      changed = {2, -244};
      return 0;
    }
    case 4: {
      const double rate = value.GetDouble();
      const auto found = std::find(device.rates.begin(), device.rates.end(), rate);
      if (found == device.rates.end()) return -1;
      // With a locked rate, only the rate at the locked index is accepted.
      if (device.lockedRate && *device.lockedRate != static_cast<ULONG>(found - device.rates.begin())) return -1;
      if (v[4].GetDouble() == rate) return 1;
      v[4].Set(rate);
      v[5] = RateList(device.rates, device.lockedRate, rate);
      changed = {4, 5};
      return 0;
    }
    case 6: {
      const LONG source = value.GetInt32();
      // The index must point into the clock source list held in parameter 7.
      if (source < 0 || static_cast<ULONG>(source) >= v[7].GetArrayCount()) return -1;
      if (v[6].GetInt32() == source) return 1;
      v[6] = Int32(source);
      changed = {6};
      return 0;
    }
    case -240:
    case -241:
    case -242: {
      ULONG size = 0;
      // -242 must be 24 bytes of external data; its bytes are copied into a block of the
      // simulation's own.
      if (paramId == -242 && (value.GetType() != Qv::IVariant::TypeExternalData || value.GetData(size) == nullptr ||
                              size != 24)) {
        return -1;
      }
      Variant stored;
      if (paramId == -242) {
        stored.SetData(value.GetData(size), size);
      } else {
        stored.Set(value);
      }
      if (v.count(paramId) != 0 && v[paramId].IsEqual(stored)) return 1;
      v[paramId] = stored;
      changed = {paramId};
      return 0;
    }
    default:
      return -1;
  }
}

LONG Simulation::SetValue(const Variant& id, LONG paramId, const Variant& value) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  if (index < 0) return -1;
  Device& device = devices_[index];
  ++device.sets[paramId];
  // The attempt is counted and recorded before any refusal, so tests see refused sets too.
  device.record.emplace_back(paramId, OwnCopy(value));
  if (!device.plugged) return -1;
  if (device.refusedSets > 0) {
    --device.refusedSets;
    return -1;
  }
  std::vector<LONG> changed;
  const LONG answer = Apply(device, paramId, value, changed);
  if (answer == 0) Post(index, changed);
  return answer;
}

LONG Simulation::SetValues(const Variant& id, const Variant& values) {
  std::lock_guard guard(lock_);
  const long index = Find(id);
  if (index < 0 || !devices_[index].plugged || !values.IsArray()) return -1;
  std::vector<LONG> changed;
  LONG answer = 1;
  for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
    Variant record;
    Variant value;
    values.GetArrayElement(i, record);
    record.GetArrayElement(0, value);
    std::vector<LONG> one;
    // A pair of element 0 (value) and element 1 (parameter id), as RecordOf builds them; a missing
    // id gives -1, which Apply refuses.
    const LONG result = Apply(devices_[index], ElementInt32(record, 1, -1), value, one);
    if (result < 0) answer = result;
    // A refusal takes precedence over success: results 1, 0, -1 give -1, and results 1, 0 give 0.
    // Unlike SetValue, this neither counts, records nor consumes refused sets.
    if (result == 0 && answer > 0) answer = 0;
    changed.insert(changed.end(), one.begin(), one.end());
  }
  // All changes are sent as a single batch.
  if (!changed.empty()) Post(index, changed);
  return answer;
}

LONG Simulation::ReleaseAll() {
  std::unique_lock lock(lock_);
  // A thread cannot join itself, so a call from inside a callback does nothing.
  if (thread_.joinable() && std::this_thread::get_id() == thread_.get_id()) return -1;
  for (size_t i = 0; i < devices_.size(); ++i) StopDeliveries(i, lock);
  queue_.clear();
  // The thread ends with its generation; one that a later connection starts has the next.
  ++deliveryGeneration_;
  changed_.notify_all();
  // The thread is joined without the lock because Deliver needs the lock to see the new generation
  // and return.
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (thread.joinable()) thread.join();
  return 0;
}

}  // namespace Linkbay
