// The per-device context of KestrelUsb. Kernel streaming delivers every Plug and Play and power
// request of the device to one of the Dispatch routines below, which forward here. The context
// owns the device model, keeps a small PnP state machine (a current and a saved state), the device's
// remove lock and the power transitions, and is the owner that timers and work items refer to:
// every deferred piece of work takes the remove lock and acts only while the state is Started, so
// removal waits for all of it.
//
// The context lives in the KS device's object bag and is destroyed when KS deletes the device.
//
// It also makes the audio and MIDI filter factories from the streamer configurations, re-enables
// or updates them when the configuration changes, keeps the lists of open control, audio and MIDI
// filters, and raises the device events on the control filters and the pin-format event on the
// audio filters (KsDeviceContextFilters.cpp).
//
// The control-filter list is walked at any level, and walks nest: a walk's callout may start
// another (a rate change reaches every client, which may raise the device event). No lock is held
// across a callout: a walk counts itself in under the list's spin lock and reads each next link
// under it; unregistering marks the node and, at passive level, waits until no walk is under way
// before the node is freed, so a node stays valid for every walk that may hold it.
//
// Removal order: Remove stops the device model first, whatever it reports (its timers hold the
// remove lock while armed, even after a bring-up that failed half-way), flushes queued DPCs, then
// releases the lock and waits for every other holder (work items, timers, USB requests).
#pragma once

#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/Model/DeviceEventSink.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Support/DeviceOwner.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/RemoveLock.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Kernel/WorkItem.h"
#include "Platform/Ks/DevicePnp.h"
#include "Platform/Ks/Ks.h"

#include <atomic>

class StreamClientRegistry;
struct StreamConfigurationBlock;
struct MidiConfigurationBlock;

// What a control filter's context tells the device context.
class ControlFilterClient {
 public:
  // The filter's ASIO client runs.
  virtual bool IsAsioClientRunning() = 0;
  // Sets the client's notification event, if it registered one (any level).
  virtual void SignalNotification() = 0;

 protected:
  ~ControlFilterClient() = default;
};


class KsDeviceContext final : public PoolObject,
                              public DeviceOwner,
                              public DeviceEventSink,
                              public AudioRateSource,
                              public StreamListener {
 public:
  // Builds the device model of a context (KestrelDevice::Create in the driver); `model` stays null
  // when it cannot be had. The model is non-paged pool with tag "PcNw"; the context destroys it.
  using CreateDeviceModelRoutine = NTSTATUS (*)(DeviceOwner& context, PCWSTR registryPath,
                                                KestrelDevice** model);

  static constexpr ULONG ContextTag = PoolTag("PcNw");
  static constexpr ULONG DeviceTag = PoolTag("MaDe");
  static constexpr ULONG ShortHardwareIdUnits = 22;
  static constexpr ULONG ListTag = PoolTag("PcNw");

  // Makes the MIDI filter factory of one port group: kind 0 capture only, 1 render only, 2 both;
  // a port is -1 where the kind has none.
  using CreateMidiFilterFactoryRoutine = NTSTATUS (*)(KsDeviceContext& context, ULONG kind, LONG renderPort,
                                                      LONG capturePort);
  // What the filter factories are made with: the wave filters' tables (borrowed) and the MIDI
  // factory maker (null: no MIDI factories).
  struct FilterParts {
    const WaveFilterTables* WaveTables;
    CreateMidiFilterFactoryRoutine CreateMidiFactory;
  };
  // The driver's parts.
  static const FilterParts DriverFilterParts;

  // Add: allocates the context, puts it into the device's object bag, makes it the device's Context
  // and initialises it. STATUS_INSUFFICIENT_RESOURCES without memory; the bag's failure is returned
  // after the context has been destroyed again.
  static NTSTATUS Create(PKSDEVICE device, CreateDeviceModelRoutine createModel);

  // Borrows the KS device; `createModel` may be null (no device model). The filter parts are the
  // driver's until SetFilterParts.
  KsDeviceContext(PKSDEVICE device, CreateDeviceModelRoutine createModel);
  // Frees the hardware ids, leaves the stream clients' registry and destroys the device model.
  ~KsDeviceContext();
  KsDeviceContext(const KsDeviceContext&) = delete;
  KsDeviceContext& operator=(const KsDeviceContext&) = delete;

  // Idle event, states and remove lock as a newly added device has them; the hardware id; the
  // device model, given the driver's registry path copy; the context becomes the device listener of
  // the model's stream clients' registry.
  void Initialize();

  NTSTATUS Start(PCM_RESOURCE_LIST translatedResources);
  NTSTATUS Stop();
  NTSTATUS SurpriseRemoval();
  NTSTATUS Remove();
  // Always STATUS_SUCCESS; a transition that cannot be queued is dropped.
  NTSTATUS SetPower(DEVICE_POWER_STATE newState, DEVICE_POWER_STATE oldState);
  void StopDeviceModel(ULONG reason);

  // The KSDEVICE_DISPATCH entries.
  static NTSTATUS DispatchAdd(PKSDEVICE device);
  static NTSTATUS DispatchStart(PKSDEVICE device, PIRP irp, PCM_RESOURCE_LIST translatedResourceList,
                                PCM_RESOURCE_LIST untranslatedResourceList);
  static NTSTATUS DispatchPostStart(PKSDEVICE device);
  static NTSTATUS DispatchQueryStop(PKSDEVICE device, PIRP irp);
  static void DispatchCancelStop(PKSDEVICE device, PIRP irp);
  static void DispatchStop(PKSDEVICE device, PIRP irp);
  static NTSTATUS DispatchQueryRemove(PKSDEVICE device, PIRP irp);
  static void DispatchCancelRemove(PKSDEVICE device, PIRP irp);
  static void DispatchRemove(PKSDEVICE device, PIRP irp);
  static NTSTATUS DispatchQueryCapabilities(PKSDEVICE device, PIRP irp, PDEVICE_CAPABILITIES capabilities);
  static void DispatchSurpriseRemoval(PKSDEVICE device, PIRP irp);
  // Every power state is accepted.
  static NTSTATUS DispatchQueryPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE deviceTo,
                                     DEVICE_POWER_STATE deviceFrom, SYSTEM_POWER_STATE systemTo,
                                     SYSTEM_POWER_STATE systemFrom, POWER_ACTION action);
  static void DispatchSetPower(PKSDEVICE device, PIRP irp, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from);

  KestrelDevice* DeviceModel() const { return model_; }
  // The model's stream clients' registry; null without a model or a registry.
  StreamClientRegistry* StreamClients() const;
  // The device's hardware-id list and the first 21 characters of its first id; null when unknown.
  PCWSTR HardwareId() const { return hardwareId_; }
  PCWSTR ShortHardwareId() const { return shortHardwareId_; }
  LONG PendingPowerWorkItems() const { return pendingPowerWork_; }

  // Filter Create and Close; the idle event is set while no filter is open.
  void NoteFilterOpened();
  void NoteFilterClosed();
  bool IsIdle();

  // ---- filter factories and device events ----

  void SetFilterParts(const FilterParts& parts) { parts_ = parts; }
  const WaveFilterTables& WaveTables() const { return *parts_.WaveTables; }

  // The open filters. A node that cannot be had leaves the filter unlisted (it gets no events).
  void RegisterAudioFilter(PKSFILTER filter);
  void RegisterMidiFilter(PKSFILTER filter);
  // Answers whether the filter was listed. `client` is borrowed until UnregisterControlFilter.
  bool RegisterControlFilter(PKSFILTER filter, ControlFilterClient* client);
  void UnregisterAudioFilter(PKSFILTER filter);
  void UnregisterMidiFilter(PKSFILTER filter);
  // PASSIVE_LEVEL: waits until no walk of the list is under way.
  void UnregisterControlFilter(PKSFILTER filter);
  // Calls `visit(filter, client)` for every listed control filter, at any level; walks may nest.
  template <typename Visit>
  void ForEachControlFilter(Visit visit);

  bool IsAnyAsioClientRunning();
  // Sets every control filter's notification event: how clients learn that the device is gone.
  void SignalNotifications();
  // Some audio filter has an active pin.
  bool IsAnyAudioFilterStreaming();
  // Some MIDI filter's context answers `isActive(filterContext, value)`.
  bool IsAnyMidiFilterActive(bool (*isActive)(PVOID filterContext, ULONG_PTR value), ULONG_PTR value);
  // The render pins of every open audio filter and every pin of every open MIDI filter are
  // processed again (later, at DISPATCH_LEVEL).
  // KS calls Process again only for a frame arriving in an empty queue: a pin that answered
  // "pending" while the device could not take its frames waits for this once the device can.
  void ProcessPinsAgain();
  bool IsFactoryBuildBusy() const { return factoryBuildBusy_ != 0; }
  bool IsDeviceActive();
  LONG GetNtddiVersion();

  void GenerateEvents(const GUID& set, ULONG id);
  void RaiseDeviceEvent() override;
  void RaiseExtensionEvent() override;
  // Above passive level it moves to a work item that holds the remove lock.
  void RaisePinFormatChange(PKSFILTER exceptFilter);
  void OnAsioStateChange();
  // A pin started or stopped; the registry's running count tells whether it was the first or last.
  void OnPinStateChange(bool starting, PKSPIN pin);
  void SetRateChangeHold(bool hold) { rateChangeHold_ = hold ? 1 : 0; }
  bool IsRateChangeHeld() const { return rateChangeHold_ != 0; }
  // The rate an ASIO client of this device set (0: none), applied again when streaming stops.
  void SetRequestedAsioRate(ULONG rate) { requestedAsioRate_.store(rate); }
  ULONG RequestedAsioRate() const { return requestedAsioRate_.load(); }
  // The host buffer size in frames of this device's ASIO clients without one of their own (0 until
  // a client sets it).
  void SetDefaultAsioBufferSize(ULONG frames) { defaultAsioBufferSize_.store(frames); }
  ULONG DefaultAsioBufferSize() const { return defaultAsioBufferSize_.load(); }

  // Above passive level it moves to a work item that holds the remove lock.
  void CreateAudioFilterFactories();
  void CreateOrEnableAudioFactory(const AudioEndpointRecord& record);
  NTSTATUS CreateMidiFilterFactories();
  // One factory per port group with a group id of 0 or more: kind 2 for a render port whose group
  // a capture port shares (the first such), kind 1 for a render port alone, kind 0 for a capture
  // port no render port shares. Hidden ports (negative ids) get none.
  static void PlanMidiFilterFactories(const MidiConfigurationBlock& block, KsDeviceContext& context,
                                      CreateMidiFilterFactoryRoutine create);
  void DisableAudioFilterFactories();
  // Stop: every factory disabled, and deleted while no filter is open.
  void DisableFilterFactories();
  // A factory KS made for a static filter descriptor of the device.
  bool IsStaticFactory(PKSFILTERFACTORY factory);
  // The audio filter factory among the device's children, or null (device mutex held).
  static AudioFilterFactory* AudioFactoryOf(PKSFILTERFACTORY factory);

  // ---- device events from the model ----
  void RaiseDeviceEvent(const ClockSelectionRecord& selection, LONG syncState, ULONG rate) override;
  void RebuildAudioFilterFactories() override;

  // ---- what an intersection asks ----
  bool IsDeviceBusy() override;
  ULONG GetDeviceSampleRate() override;
  ULONG GetConfigurationSampleRate() override;
  bool IsSampleRateSupported(ULONG rate) override;

  // ---- the stream clients' registry ----
  // STREAM_STATE_*: the device event; when streaming stopped without force, the requested ASIO rate
  // is switched to through the registry, which switches only while no client runs.
  void OnStreamStateChanged(ULONG state) override;
  void OnRateChanged(ULONG configurationId, ULONG rate) override;

 private:
  void RaisePinFormatChangeExcept(PKSFILTERFACTORY exceptFactory);

  struct FilterNode {
    FilterNode* Next;
    PKSFILTER Filter;
    ControlFilterClient* Client;
    bool Removed;
  };

  struct PowerWorkRecord;

  static KsDeviceContext* FromDevice(PKSDEVICE device);
  static void FreeFromBag(PVOID context);
  static IO_WORKITEM_ROUTINE PowerWorkRoutine;
  void ReadHardwareId();
  void RunPowerTransition(bool powerDown);

  CreateDeviceModelRoutine createModel_;
  KEVENT idleEvent_{};
  volatile LONG openFilterCount_ = 0;
  PWSTR hardwareId_ = nullptr;
  PWSTR shortHardwareId_ = nullptr;
  KestrelDevice* model_ = nullptr;
  volatile LONG pendingPowerWork_ = 0;
  KMUTEX powerMutex_{};

  bool PushNode(FilterNode** head, KSPIN_LOCK& lock, PKSFILTER filter, ControlFilterClient* client);
  static void FreeNodes(FilterNode* head);
  void RemoveNode(FilterNode** head, KSPIN_LOCK& lock, PKSFILTER filter);
  // The audio endpoint of one pin of the configuration; `kind` carries over between endpoints.
  void DescribeEndpoint(const StreamConfigurationBlock& block, bool capture, ULONG pin, ULONG minimumRate,
                        ULONG maximumRate, ULONG* kind);
  void BeginControlWalk();
  void EndControlWalk();
  FilterNode* NextControlNode(FilterNode* node);

  FilterParts parts_;
  volatile LONG factoryBuildBusy_ = 0;
  LONG ntddiVersion_ = -1;
  UCHAR rateChangeHold_ = 0;
  std::atomic<ULONG> requestedAsioRate_{0};
  std::atomic<ULONG> defaultAsioBufferSize_{0};
  FilterNode* audioFilters_ = nullptr;
  FilterNode* midiFilters_ = nullptr;
  FilterNode* controlFilters_ = nullptr;
  KSPIN_LOCK audioListLock_ = 0;
  KSPIN_LOCK midiListLock_ = 0;
  KSPIN_LOCK controlListLock_ = 0;
  ULONG controlWalks_ = 0;      // under controlListLock_
  KEVENT controlWalksDone_{};   // signalled while controlWalks_ is 0
};

template <typename Visit>
void KsDeviceContext::ForEachControlFilter(Visit visit) {
  BeginControlWalk();
  for (FilterNode* node = NextControlNode(nullptr); node != nullptr; node = NextControlNode(node)) {
    visit(node->Filter, node->Client);
  }
  EndControlWalk();
}
