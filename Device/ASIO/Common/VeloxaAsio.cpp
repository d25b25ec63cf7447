/*
 * Implements the driver object's setup, teardown, device discovery and reopening, input monitoring
 * and the IASIO queries that read or set the devices. Construction finds the devices through the
 * library's search and each one's registry path, and opens the usable ones. It then sets one
 * sample rate on all of them, sums their channels into host channel maps and starts a notification
 * thread on an event registered with each device. That thread wakes once: unless closing has
 * begun, it asks an initialised host to reset, stops a running stream and closes every device. The
 * library's callback reopens a returning device and asks the host to reset.
 */
#include "Device/ASIO/Common/VeloxaAsio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "Device/ASIO/Common/Discovery.h"
#include "Device/ASIO/Common/DriverKey.h"
#include "Device/ASIO/Common/Monitoring.h"
#include "Device/ASIO/Common/WireWidth.h"
#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Modules/Processes.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Windows/Windows.h"

namespace KestrelAsio {

namespace {

// Objects alive and LockServer balance; DllCanUnloadNow reads both through the accessors below.
std::atomic<LONG> liveObjects{0};
std::atomic<LONG> serverLocks{0};

// The device-control library's parameter of a device's presence.
constexpr LONG DevicePresentParameter = -2;

// How long closing waits for the notification thread.
constexpr DWORD NotificationStopWaitMs = 1000;
// Rate snapshots tried before a device whose configuration keeps changing counts as not answering.
constexpr int RateSnapshotTries = 16;
// The clock sources construction caches.
constexpr LONG ConstructionClockSources = 5;
// The error text a host can take: the errorMessage field of its ASIODriverInfo, which its sysRef
// follows.
constexpr size_t HostErrorTextSize = 124;

}  // namespace

LONG LiveObjects() { return liveObjects; }
void LockServer(bool lock) { serverLocks += lock ? 1 : -1; }
LONG ServerLocks() { return serverLocks; }

INonDelegatingUnknown* VeloxaASIO::CreateInstance(IUnknown* outer) {
  // A failed allocation gives null rather than throwing; the caller reports it.
  auto* created = new (std::nothrow) VeloxaASIO(outer);
  if (created == nullptr) return nullptr;
  // The base count starts at zero, so this makes the one reference handed back.
  created->NonDelegatingAddRef();
  return created;
}

VeloxaASIO::VeloxaASIO(IUnknown* outer) : CUnknown(outer) {
  ++liveObjects;
  // Every one of the MaxDevices slots gets a device object, whether or not a device is found for
  // it, so later loops may dereference any slot.
  for (auto& device : devices_) device = std::make_unique<AsioDevice>(LibraryPath().c_str());
  opened_ = OpenDevices();
  // With nothing opened, there is no event and no thread, and init later fails with the error
  // text.
  if (opened_ == 0) return;
  // Cleared before the thread starts: NotificationThread returns without closing anything when
  // this is nonzero.
  closing_ = 0;
  notificationEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (notificationEvent_ != nullptr)
    notificationThread_ = CreateThread(nullptr, 0, &NotificationThread, this, 0, &notificationThreadId_);
  // Also reached when the event could not be made, since the thread handle then stays null.
  if (notificationThread_ == nullptr) {
    opened_ = 0;
    CloseDevices();
    return;
  }
  // Found slots that did not open still get the event, written into an 8-byte buffer by
  // WriteWireHandle.
  for (ULONG i = 0; i < deviceCount_; ++i) {
    BYTE event[8];
    WriteWireHandle(event, notificationEvent_);
    devices_[i]->Set(DevicePropertySetId, DevicePropertyRegisterNotification, event, sizeof(event));
  }
  // Only the first open slot's version is checked; the break ends the loop whatever the result. A
  // failed read or a zero first word undoes the whole opening.
  for (ULONG i = 0; i < MaxDevices; ++i) {
    if (devices_[i]->open == 0) continue;
    DeviceVersionRecord version{};
    if (!devices_[i]->Get(DevicePropertySetId, DevicePropertyVersion, &version, sizeof(version)) ||
        version.Words[0] == 0) {
      opened_ = 0;
      CloseDevices();
    }
    break;
  }
}

VeloxaASIO::~VeloxaASIO() {
  // The library calls OnDeviceNotification with this object until each device is disconnected.
  for (auto& device : devices_) {
    // Disconnected before anything is closed, so no library callback reaches a half-destroyed
    // object.
    if (device->connected) device->library.DisconnectDevice(&device->deviceId);
    device->connected = false;
  }
  // A host that lets go without disposeBuffers leaves neither the thread nor the buffers behind.
  {
    std::unique_lock lock(bufferLock_);
    // The switch thread is joined before the object goes, also one stopped from its own callback.
    while (switchThread_ != nullptr && switchThreadId_ != GetCurrentThreadId()) StopLocked(lock);
    FreeBuffers();
  }
  // Monitoring is turned off and the stream stopped on the current device before its handle is
  // closed.
  if (opened_ != 0) {
    if (monitorSwitch_) SetMonitorSwitch(false);
    if (monitoring_) SetInputMonitoring(false);
    streaming_ = false;
    if (Current().HasHandle()) Current().Set(AsioPropertySetId, AsioPropertyStop);
    CloseDevices();
  }
  // Shut down after the devices close and before the slots are destroyed.
  deferredCalls_.Shutdown();
  for (auto& device : devices_) device.reset();
  // Decremented last, once nothing of the object remains in use.
  --liveObjects;
}

HRESULT VeloxaASIO::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Only ClassId gives IASIO; everything else goes to the base, which answers IID_IUnknown alone.
  if (iid == ClassId) {
    *object = static_cast<IASIO*>(this);
    // Counted through the interface handed out: by the outer object when aggregated.
    AddRef();
    return S_OK;
  }
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

void VeloxaASIO::SetErrorText(const char* text) {
  // At most 127 characters are kept, and the last byte is always the terminator, so longer text is
  // cut.
  std::strncpy(errorText_, text, ErrorTextSize - 1);
  errorText_[ErrorTextSize - 1] = '\0';
}

void VeloxaASIO::Connect(AsioDevice& device) {
  // A negative result leaves connected false, and the destructor then skips the disconnect.
  device.connected = device.library.ConnectDevice(&device.deviceId, &OnDeviceNotification, this) >= 0;
}

// The order matters: the rate is read before it is written to each device, the buffer sizes before
// the totals, and the channel maps only once the totals and descriptors are final.
LONG VeloxaASIO::OpenDevices() {
  if (!deferredCalls_.Create() || !OpenFoundDevices()) return 0;
  ASIOSampleRate rate = 0;
  // The current device's rate is written to every open slot as a whole number, so 44100.0 becomes
  // 44100. One refusal closes that slot and fails the whole opening.
  getSampleRate(&rate);
  sampleRate_ = rate;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    ULONG integerRate = static_cast<ULONG>(sampleRate_);
    if (!slot->HasHandle() ||
        !slot->Set(DevicePropertySetId, DevicePropertySampleRate, &integerRate, sizeof(integerRate))) {
      slot->open = 0;
      return 0;
    }
  }
  preferredBufferSize_ = 0;
  // The preferred size is the largest any open device reports: devices giving 128 and 256 give
  // 256.
  for (auto& slot : devices_) {
    ULONG size = 0;
    if (slot->open != 0 && slot->Get(DevicePropertySetId, DevicePropertyBufferSize, &size, sizeof(size)) &&
        static_cast<LONG>(size) > preferredBufferSize_) {
      preferredBufferSize_ = static_cast<LONG>(size);
    }
  }
  totalInputs_ = 0;
  totalOutputs_ = 0;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    // Besides releasing switch events (none are held yet), this makes the handle the owner of the
    // filter's ASIO client, whose own buffer size DevicePropertySet id 5 then sets and answers.
    slot->Set(AsioPropertySetId, AsioPropertyReleaseSwitchEvents);
    totalInputs_ += static_cast<LONG>(slot->descriptor.InputCount);
    totalOutputs_ += static_cast<LONG>(slot->descriptor.OutputCount);
  }
  BuildChannelMaps();
  // Called for its side effects: it caches the list in clockSources_ and the selected index in
  // selectedClock_, which setClockSource checks against.
  ASIOClockSource clocks[ConstructionClockSources];
  LONG count = ConstructionClockSources;
  getClockSources(clocks, &count);
  // Set to true first, so the calls below send the off state. SetInputMonitoring skips a value it
  // already holds.
  monitorSwitch_ = true;
  SetMonitorSwitch(false);
  monitoring_ = true;
  SetInputMonitoring(false);
  return 1;
}

bool VeloxaASIO::OpenFoundDevices() {
  std::lock_guard lock(deviceLock_);
  // Every slot starts closed, so that slots past the new device count stay closed.
  for (auto& device : devices_) device->open = 0;
  deviceCount_ = FindDevices();
  bool usable = false;
  for (ULONG i = 0; i < deviceCount_; ++i) {
    AsioDevice& device = *devices_[i];
    device.open = 1;
    if (!device.OpenPath()) {
      device.open = 0;
      // Still heard, so that its return opens it.
      Connect(device);
      continue;
    }
    device.descriptor = {};
    const bool read = device.Get(DevicePropertySetId, DevicePropertyDescriptor, &device.descriptor,
                                 sizeof(device.descriptor));
    if (read && IsUsableDescriptor(device.descriptor)) {
      // Slot 0 when it opened usable, otherwise the last usable slot. With slot 0 failing and
      // slots 1 and 2 usable, this gives 1, then 2.
      currentDevice_ = devices_[0]->open != 0 ? 0 : i;
      usable = true;
      Connect(device);
      continue;
    }
    // Only a descriptor that was read and then rejected can set this, and it stays set once set.
    tooManyChannels_ = tooManyChannels_ || (read && (device.descriptor.InputCount > MaxDeviceChannels ||
                                                     device.descriptor.OutputCount > MaxDeviceChannels));
    device.Close();
    device.open = 0;
  }
  return usable;
}

ULONG VeloxaASIO::FindDevices() {
  QDCI::VariantBase result;
  // Slot 0's library instance runs the search for every slot.
  if (devices_[0]->library.FindDevices(nullptr, 0, &result) < 0) return 0;
  ULONG taken = 0;
  for (const QDCI::VariantBase& id : DeviceIdsOf(result)) {
    if (taken == MaxDevices) break;
    // Zeroed first, so a failed GetDeviceInfo leaves zeros rather than stack contents.
    BYTE info[Linkbay::DeviceInfoSize] = {};
    devices_[0]->library.GetDeviceInfo(&id, info, false);
    const std::string key = std::string(DriverKeyPath) + "\\" +
                            Linkbay::InstanceKeyPath(info, info + Linkbay::DeviceInfoInstanceIdOffset);
    std::string path;
    // Only a path that names a control filter is ever opened: "LastPath" is written by other programs.
    if (!ReadRegistryText(key.c_str(), KEY_WOW64_32KEY, Linkbay::LastPathValue, path) || !IsControlFilterPath(path))
      continue;
    // Slots fill in order of accepted devices: a skipped device leaves no gap, so a slot index
    // need not match the search order.
    AsioDevice& slot = *devices_[taken++];
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.deviceId = id;
  }
  return taken;
}

void VeloxaASIO::CloseDevices() {
  std::unique_lock lock(deviceLock_);
  // Set before the event below, so the woken notification thread returns instead of closing again.
  closing_ = 1;
  for (ULONG i = 0; i < deviceCount_; ++i) {
    if (devices_[i]->HasHandle()) devices_[i]->Set(DevicePropertySetId, DevicePropertyReleaseNotification);
  }
  // The notification thread runs this itself when a device goes: it does not wait for itself, and
  // the destructor waits for it later. That wait runs without the device lock, which the thread
  // may be about to take for its own close.
  if (notificationThread_ != nullptr && notificationThreadId_ != GetCurrentThreadId()) {
    if (notificationEvent_ != nullptr) SetEvent(notificationEvent_);
    const HANDLE thread = notificationThread_;
    // Cleared under the lock, so a second closer neither waits on nor closes the same handle.
    notificationThread_ = nullptr;
    lock.unlock();
    WaitForSingleObject(thread, NotificationStopWaitMs);
    CloseHandle(thread);
    lock.lock();
  }
  // Closed only after the thread was waited for, or by the thread itself when this runs on it.
  if (notificationEvent_ != nullptr) CloseHandle(notificationEvent_);
  notificationEvent_ = nullptr;
  for (auto& device : devices_) {
    device->open = 0;
    device->Close();
  }
  totalInputs_ = 0;
  totalOutputs_ = 0;
  // From here on the notification thread no longer asks the host to reset.
  initialised_ = false;
}

// Host channels are numbered by slot, then by device channel, up to MaxHostChannels. Slot 0 with 2
// inputs and slot 1 with 4 give host inputs 0-1 as slot 0's channels 0-1 and host inputs 2-5 as
// slot 1's channels 0-3. Later entries are not cleared.
void VeloxaASIO::BuildChannelMaps() {
  ULONG inputs = 0;
  ULONG outputs = 0;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    for (ULONG c = 0; c < slot->descriptor.InputCount && inputs < MaxHostChannels; ++c)
      inputMap_[inputs++] = {slot.get(), c};
    for (ULONG c = 0; c < slot->descriptor.OutputCount && outputs < MaxHostChannels; ++c)
      outputMap_[outputs++] = {slot.get(), c};
  }
}

void VeloxaASIO::SendParameter(LONG id, bool on) {
  QDCI::VariantBase value;
  value.Set(on);
  const QDCI::ParamRecord record{id, {}};
  // Sent to every found slot by its device id, whether open or not.
  for (ULONG i = 0; i < deviceCount_; ++i) devices_[i]->library.SetParamValue(&devices_[i]->deviceId, &record, &value);
}

void VeloxaASIO::SetInputMonitoring(bool on) {
  // Unlike SetMonitorSwitch, an unchanged value sends nothing.
  if (on == monitoring_) return;
  SendParameter(InputMonitorParameter, on);
  monitoring_ = on;
}

void VeloxaASIO::SetMonitorSwitch(bool on) {
  SendParameter(MonitorSwitchParameter, on);
  monitorSwitch_ = on;
}

ASIOError VeloxaASIO::SetInputMonitor(const ASIOInputMonitor* monitor) {
  // Capped at MaxHostChannels, the size of the input map the gains are looked up in.
  const LONG inputs = std::min<LONG>(totalInputs_, static_cast<LONG>(MaxHostChannels));
  if (monitor == nullptr || monitor->input < -1 || monitor->input >= inputs) return ASE_InvalidParameter;
  SetInputMonitoring(true);
  // The switch is sent only when it is off, while monitoring is always ensured on first.
  if (!monitorSwitch_) SetMonitorSwitch(true);
  const MonitorGains gains = MonitorGainsOf(*monitor);
  if (monitor->input >= 0) {
    SetInputMonitorGain(gains.leftDb, gains.rightDb, monitor->input);
    return ASE_SUCCESS;
  }
  // -1 applies the same gains to each host input in turn.
  for (LONG channel = 0; channel < inputs; ++channel) SetInputMonitorGain(gains.leftDb, gains.rightDb, channel);
  return ASE_SUCCESS;
}

void VeloxaASIO::SetInputMonitorGain(double leftDb, double rightDb, LONG channel) {
  const ChannelMapEntry& entry = inputMap_[channel];
  // An input with no device in the map is left alone.
  if (entry.device == nullptr) return;
  MonitorGainBlock block{leftDb, rightDb, entry.index, 0};
  QDCI::VariantBase value;
  value.SetExternalData(&block, sizeof(block));
  const QDCI::ParamRecord record{MonitorGainParameter, {}};
  entry.device->library.SetParamValue(&entry.device->deviceId, &record, &value);
}

DWORD VeloxaASIO::NotificationThread(LPVOID parameter) {
  auto* driver = static_cast<VeloxaASIO*>(parameter);
  // A single wait: one signal ends the thread, whether it came from a device or from CloseDevices.
  WaitForSingleObject(driver->notificationEvent_, INFINITE);
  if (driver->closing_ != 0) return 0;
  if (driver->initialised_) {
    // The host hears of the loss before the stream is stopped.
    driver->SendDeviceMessage(kAsioResetRequest);
    if (driver->streaming_) driver->stop();
  }
  // Runs on this thread, so CloseDevices skips waiting for it.
  driver->CloseDevices();
  return 0;
}

void VeloxaASIO::OnDeviceNotification(void* context, const QDCI::VariantBase* deviceId,
                                      const QDCI::VariantBase* values, void*) {
  auto* driver = static_cast<VeloxaASIO*>(context);
  if (driver == nullptr || deviceId == nullptr || values == nullptr) return;
  const ULONG count = values->GetArrayCount();
  for (ULONG i = 0; i < count; ++i) {
    QDCI::VariantBase value;
    QDCI::VariantBase extra;
    LONG id = 0;
    if (ReadParamEntry(*values, i, value, id, extra) != EntryRead) continue;
    // Only the presence parameter with a true value counts, and the first such entry ends the
    // scan.
    if (id != DevicePresentParameter || !value.GetBool()) continue;
    driver->ReopenDevice(*deviceId);
    return;
  }
}

// The host hears of the return only once the device lock is let go: its answer, on any thread, may
// close the devices, which takes that lock.
void VeloxaASIO::ReopenDevice(const QDCI::VariantBase& deviceId) {
  if (ReopenSlot(deviceId)) SendDeviceMessage(kAsioResetRequest);
}

bool VeloxaASIO::ReopenSlot(const QDCI::VariantBase& deviceId) {
  std::lock_guard lock(deviceLock_);
  for (ULONG i = 0; i < deviceCount_; ++i) {
    AsioDevice& device = *devices_[i];
    // Only a closed slot of the same device id is reopened; an open one is left alone.
    if (device.open != 0 || !device.deviceId.IsEqual(deviceId)) continue;
    if (device.OpenPath()) {
      device.open = 1;
      device.descriptor = {};
      if (device.Get(DevicePropertySetId, DevicePropertyDescriptor, &device.descriptor, sizeof(device.descriptor)) &&
          IsUsableDescriptor(device.descriptor)) {
        totalInputs_ += static_cast<LONG>(device.descriptor.InputCount);
        totalOutputs_ += static_cast<LONG>(device.descriptor.OutputCount);
      } else {
        device.Close();
        device.open = 0;
      }
    }
    // True once the slot is found, even if opening or reading it failed, so the host is still
    // asked to reset.
    return true;
  }
  return false;
}

ASIOBool VeloxaASIO::init(void*) {
  // Set first, so each failing return leaves a reason for getErrorMessage; success clears it
  // below.
  SetErrorText(NoHardwareText);
  if (opened_ == 0) {
    if (tooManyChannels_) SetErrorText(TooManyChannelsText);
    return ASIOFalse;
  }
  // Each init resets the size to the largest preferred size found at construction.
  bufferSize_ = preferredBufferSize_;
  streaming_ = false;
  timeInfoMode_ = false;
  SetErrorText("");
  initialised_ = true;
  return ASIOTrue;
}

void VeloxaASIO::getDriverName(char* name) {
  if (name == nullptr) return;
  const std::string driverName = DriverName();
  // The whole name is copied with its terminator into the host's buffer.
  std::memcpy(name, driverName.c_str(), driverName.size() + 1);
}

LONG VeloxaASIO::getDriverVersion() {
  DeviceVersionRecord version{};
  if (!Current().Get(DevicePropertySetId, DevicePropertyVersion, &version, sizeof(version))) return 0;
  // The fourth word of the record; 0 when the current device does not answer.
  return static_cast<LONG>(version.Words[3]);
}

void VeloxaASIO::getErrorMessage(char* text) {
  if (text == nullptr) return;
  // Cut to 123 characters plus the terminator, to fit the host's 124-byte field, even though
  // errorText_ holds up to 127.
  const size_t length = strnlen(errorText_, HostErrorTextSize - 1);
  std::memcpy(text, errorText_, length);
  text[length] = '\0';
}

ASIOError VeloxaASIO::getChannels(LONG* numInputChannels, LONG* numOutputChannels) {
  if (numInputChannels != nullptr) *numInputChannels = totalInputs_;
  if (numOutputChannels != nullptr) *numOutputChannels = totalOutputs_;
  return ASE_OK;
}

ASIOError VeloxaASIO::getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) {
  if (!Current().HasHandle()) return ASE_HWMalfunction;
  ULONG sizes[4] = {};
  // A failed read still returns ASE_OK and leaves the host's values untouched.
  if (!Current().Get(AsioPropertySetId, AsioPropertyBufferSizeLimits, sizes, sizeof(sizes))) return ASE_OK;
  LONG* const outputs[4] = {minSize, maxSize, preferredSize, granularity};
  for (int i = 0; i < 4; ++i) {
    if (outputs[i] != nullptr) *outputs[i] = static_cast<LONG>(sizes[i]);
  }
  return ASE_OK;
}

ASIOError VeloxaASIO::canSampleRate(ASIOSampleRate sampleRate) {
  // Rates outside 0 to 2^32 become 0, and fractions are cut off, so 44100.7 asks for 44100.
  ULONG rate = sampleRate > 0 && sampleRate < 4294967296.0 ? static_cast<ULONG>(sampleRate) : 0;
  bool any = false;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    any = true;
    if (!slot->Set(AsioPropertySetId, AsioPropertyCanSampleRate, &rate, sizeof(rate))) return ASE_NoClock;
  }
  // With no open device, no rate can be confirmed.
  return any ? ASE_OK : ASE_NoClock;
}

ASIOError VeloxaASIO::getSampleRate(ASIOSampleRate* sampleRate) {
  AsioDevice& device = Current();
  if (!device.HasHandle()) return ASE_HWMalfunction;
  for (int tries = 0; tries < RateSnapshotTries; ++tries) {
    SampleRateState state{};
    SampleRateEntry entry{};
    ULONG index = 0;
    if (!device.Get(DevicePropertySetId, DevicePropertySampleRateState, &state, sizeof(state))) return ASE_NoClock;
    index = state.CurrentIndex;
    if (!device.Get(DevicePropertySetId, DevicePropertySampleRateEntry, &entry, sizeof(entry), &index))
      return ASE_NoClock;
    // A configuration ID that differs between the two reads means the configuration changed in
    // between, so both are read again, up to RateSnapshotTries times.
    if (entry.ConfigurationID != state.ConfigurationID) continue;
    if (sampleRate != nullptr) *sampleRate = static_cast<ASIOSampleRate>(entry.Rate);
    return ASE_OK;
  }
  return ASE_NoClock;
}

ASIOError VeloxaASIO::getClockSources(ASIOClockSource* clocks, LONG* numSources) {
  if (numSources == nullptr) return ASE_InvalidParameter;
  AsioClockSourceList list{};
  if (!Current().Get(AsioPropertySetId, AsioPropertyClockSources, &list, sizeof(list))) {
    // Without a list, the host gets one placeholder source pointing it to the control panel, and a
    // count of 1 even when clocks is null.
    if (clocks != nullptr && *numSources > 0) {
      clocks[0] = {0, -1, -1, ASIOTrue, {}};
      std::strncpy(clocks[0].name, "See Control Panel", sizeof(clocks[0].name) - 1);
    }
    *numSources = 1;
    return ASE_OK;
  }
  const LONG count = ClockSourceCount(list);
  list.Count = static_cast<ULONG>(count);
  clockSources_ = list;
  const LONG wanted = *numSources;
  *numSources = count;
  if (count <= 0) return ASE_OK;
  for (LONG i = 0; i < count && i < wanted && clocks != nullptr; ++i) {
    const AsioClockSource& entry = list.Entries[i];
    clocks[i] = {entry.Index, entry.AssociatedChannel, entry.AssociatedGroup, entry.IsCurrent, {}};
    // The brace initialiser zeroed the name, so copying one byte short keeps its last byte a
    // terminator.
    std::memcpy(clocks[i].name, entry.Name, sizeof(clocks[i].name) - 1);
  }
  for (LONG i = 0; i < count; ++i) {
    // When several sources are marked current, the last one wins.
    if (list.Entries[i].IsCurrent != ASIOFalse) selectedClock_ = i;
  }
  return ASE_OK;
}

ASIOError VeloxaASIO::getLatencies(LONG* inputLatency, LONG* outputLatency) {
  if (!Current().HasHandle()) return ASE_HWMalfunction;
  AsioLatencies latencies{};
  // A failed read returns ASE_OK with the host's values untouched.
  if (!Current().Get(AsioPropertySetId, AsioPropertyLatencies, &latencies, sizeof(latencies))) return ASE_OK;
  if (inputLatency != nullptr) *inputLatency = static_cast<LONG>(latencies.Input);
  if (outputLatency != nullptr) *outputLatency = static_cast<LONG>(latencies.Output);
  return ASE_OK;
}

ASIOError VeloxaASIO::setSampleRate(ASIOSampleRate sampleRate) {
  // Every open device must accept the rate before any is changed.
  if (canSampleRate(sampleRate) != ASE_OK) return ASE_NoClock;
  if (!Current().HasHandle()) return ASE_HWMalfunction;
  // Stopped on the current device while the rates change, and started again only if the host is
  // streaming.
  Current().Set(AsioPropertySetId, AsioPropertyStop);
  ULONG rate = static_cast<ULONG>(sampleRate);
  ASIOError result = ASE_OK;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    if (!slot->HasHandle() || !slot->Set(DevicePropertySetId, DevicePropertySampleRate, &rate, sizeof(rate))) {
      result = ASE_NoClock;
      break;
    }
  }
  if (streaming_) Current().Set(AsioPropertySetId, AsioPropertyStart);
  // The stored rate, the pending change flag and the host's callback follow even when a device
  // refused the rate.
  sampleRate_ = sampleRate;
  pendingTimeChanges_ |= kSampleRateChanged;
  // Loaded once, so the check and the call use the same pointer while disposeBuffers may clear it.
  ASIOCallbacks* const callbacks = callbacks_;
  if (callbacks != nullptr && callbacks->sampleRateDidChange != nullptr) callbacks->sampleRateDidChange(sampleRate);
  return result;
}

ASIOError VeloxaASIO::setClockSource(LONG reference) {
  // Only an index within the list cached by getClockSources is accepted.
  if (reference < 0 || reference >= static_cast<LONG>(clockSources_.Count)) return ASE_NotPresent;
  AsioClockSourceList request{};
  request.Entries[0].Index = reference;
  const bool accepted = Current().Set(AsioPropertySetId, AsioPropertyClockSources, &request, sizeof(request));
  // A refused index 0 still succeeds and is flagged as a change, but selectedClock_ keeps its old
  // value.
  if (!accepted && reference != 0) return ASE_NotPresent;
  pendingTimeChanges_ |= kClockSourceChanged;
  if (accepted) selectedClock_ = reference;
  return ASE_OK;
}

ASIOError VeloxaASIO::getChannelInfo(ASIOChannelInfo* info) {
  if (info == nullptr) return ASE_InvalidParameter;
  const bool input = info->isInput != ASIOFalse;
  const LONG total = input ? totalInputs_ : totalOutputs_;
  if (info->channel < 0 || info->channel >= total || info->channel >= static_cast<LONG>(MaxHostChannels))
    return ASE_InvalidParameter;
  // Every channel is reported as 32-bit LSB. isActive is set when any created buffer belongs to
  // this host channel.
  info->type = ASIOSTInt32LSB;
  info->isActive = ASIOFalse;
  info->channelGroup = 0;
  const LONG* channels = input ? inputBufferChannels_ : outputBufferChannels_;
  const LONG count = input ? inputBufferCount_ : outputBufferCount_;
  for (LONG i = 0; i < count; ++i) {
    if (channels[i] == info->channel) info->isActive = ASIOTrue;
  }
  const ChannelMapEntry& entry = (input ? inputMap_ : outputMap_)[info->channel];
  AsioChannelInformation record{};
  char name[sizeof(info->name)] = {};
  if (entry.device != nullptr &&
      entry.device->Get(AsioPropertySetId, input ? AsioPropertyInputChannel : AsioPropertyOutputChannel, &record,
                        sizeof(record), &entry.index)) {
    // Each element is narrowed to char, stopping at a zero or one byte before the end, so the name
    // stays terminated.
    for (size_t i = 0; i + 1 < sizeof(name) && record.Name[i] != 0; ++i) name[i] = static_cast<char>(record.Name[i]);
    info->channelGroup = static_cast<LONG>(record.GroupOrdinal);
  }
  std::memcpy(info->name, name, sizeof(name));
  return ASE_OK;
}

ASIOError VeloxaASIO::controlPanel() {
  // An open control panel window is shown and brought to the front instead of starting a second
  // program.
  HWND window = FindWindowA(ControlPanelWindowClass, nullptr);
  if (window != nullptr) {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    return ASE_OK;
  }
  const std::string program = ControlPanelPath();
  if (program.empty()) return ASE_OK;
  // The program is named on its own, and quoted in the command line, so a blank in its folder
  // cannot make another program of the path's first part.
  std::string commandLine = "\"" + program + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &started)) {
    // Both handles are closed at once; the driver neither waits for the program nor tracks it.
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  return ASE_OK;
}

ASIOError VeloxaASIO::future(LONG selector, void* opt) {
  switch (selector) {
    case kAsioEnableTimeCodeRead:
    case kAsioDisableTimeCodeRead:
    case kAsioCanInputMonitor:
    case kAsioCanTimeInfo:
    case kAsioCanTimeCode:
      // These selectors are answered as supported without anything being done.
      return ASE_SUCCESS;
    case kAsioSetInputMonitor:
      // opt is passed on as the host's ASIOInputMonitor, and a null one is refused there.
      return SetInputMonitor(static_cast<const ASIOInputMonitor*>(opt));
    default:
      return ASE_NotPresent;
  }
}

}  // namespace KestrelAsio
