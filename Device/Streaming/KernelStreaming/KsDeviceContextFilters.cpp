// The device context's filter factories, filter lists and device events.
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/KernelStreaming/AudioFilter.h"
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"
#include "Device/Streaming/KernelStreaming/FilterBase.h"
#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/Model/PinNameTable.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/KsMedia.h"

namespace {

// Systems from Windows 8 down to 2000; the first one the running system is at least.
constexpr ULONG NtddiVersions[] = {0x06020000, 0x06010000, 0x06000100, 0x06000000, 0x05020000, 0x05010000};
// Returned when RtlIsNtDdiVersionAvailable accepts none of NtddiVersions.
constexpr LONG OldestNtddiVersion = 0x05000000;
// The rate range of every endpoint when the model reports an empty rate list.
constexpr ULONG DefaultRate = 44100;

// Entries 42 down to 1 of the pin-name table; 0 (the invalid entry) when none has the GUID.
ULONG PinNameIndex(const GUID* guid) {
  // A null GUID maps to the invalid entry, just as an unknown one does.
  if (guid == nullptr) return PIN_NAME_INVALID;
  // The downward search stops at 1, so entry 0 is never matched and serves only as the not-found
  // result. If two entries share a GUID, the higher index wins.
  for (ULONG index = PinNameCount - 1; index >= 1; --index) {
    if (PinNameTable[index].Guid == *guid) return index;
  }
  return PIN_NAME_INVALID;
}

}  // namespace

// The parts every context starts with; SetFilterParts replaces them.
const KsDeviceContext::FilterParts KsDeviceContext::DriverFilterParts = {&AudioFilter::Tables,
                                                                       MidiFilterFactory::CreateForGroup};

// ---- lists ----

bool KsDeviceContext::PushNode(FilterNode** head, KSPIN_LOCK& lock, PKSFILTER filter, ControlFilterClient* client) {
  // A null filter is never listed, so every node's Filter is valid in the list walks.
  if (filter == nullptr) return false;
  // Allocated before the lock is taken, so the spin lock covers only the link. Nodes are pushed at
  // the head, so the newest filter is walked first.
  auto* node = static_cast<FilterNode*>(AllocateZeroed(NonPagedPoolNx, sizeof(FilterNode), ListTag));
  if (node == nullptr) return false;
  QueuedSpinLockHold hold(lock);
  *node = FilterNode{*head, filter, client, false};
  *head = node;
  return true;
}

// No lock is taken; the destructor calls this when the filters have closed.
void KsDeviceContext::FreeNodes(FilterNode* head) {
  while (head != nullptr) {
    FilterNode* next = head->Next;
    ExFreePoolWithTag(head, ListTag);
    head = next;
  }
}

void KsDeviceContext::RemoveNode(FilterNode** head, KSPIN_LOCK& lock, PKSFILTER filter) {
  // Unlinks the first node of the filter under the lock and frees it after the lock is dropped. A
  // filter that was never listed is ignored.
  FilterNode* found = nullptr;
  {
    QueuedSpinLockHold hold(lock);
    for (FilterNode** link = head; *link != nullptr; link = &(*link)->Next) {
      if ((*link)->Filter != filter) continue;
      found = *link;
      *link = found->Next;
      break;
    }
  }
  if (found != nullptr) ExFreePoolWithTag(found, ListTag);
}

void KsDeviceContext::RegisterAudioFilter(PKSFILTER filter) { PushNode(&audioFilters_, audioListLock_, filter, nullptr); }

void KsDeviceContext::RegisterMidiFilter(PKSFILTER filter) { PushNode(&midiFilters_, midiListLock_, filter, nullptr); }

bool KsDeviceContext::RegisterControlFilter(PKSFILTER filter, ControlFilterClient* client) {
  return PushNode(&controlFilters_, controlListLock_, filter, client);
}

// Walks of the audio and MIDI lists hold their spin lock throughout, so these nodes can be
// unlinked at once.
void KsDeviceContext::UnregisterAudioFilter(PKSFILTER filter) { RemoveNode(&audioFilters_, audioListLock_, filter); }

void KsDeviceContext::UnregisterMidiFilter(PKSFILTER filter) { RemoveNode(&midiFilters_, midiListLock_, filter); }

void KsDeviceContext::UnregisterControlFilter(PKSFILTER filter) {
  // The wait on controlWalksDone_ below needs passive level.
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "UnregisterControlFilter");
  {
    QueuedSpinLockHold hold(controlListLock_);
    for (FilterNode* node = controlFilters_; node != nullptr; node = node->Next) {
      // Every node of the filter is marked, so walks that reach it from now on pass it over.
      if (node->Filter == filter) node->Removed = true;
    }
  }
  // A walk may be calling out to this filter right now: its node, and the filter, stay until every
  // walk under way has ended.
  for (;;) {
    {
      QueuedSpinLockHold hold(controlListLock_);
      if (controlWalks_ == 0) break;
    }
    KeWaitForSingleObject(&controlWalksDone_, Executive, KernelMode, FALSE, nullptr);
  }
  // With no walk under way nobody holds the node. A walk starting now skips it as Removed, since
  // NextControlNode reads it under the same lock.
  RemoveNode(&controlFilters_, controlListLock_, filter);
}

void KsDeviceContext::BeginControlWalk() {
  QueuedSpinLockHold hold(controlListLock_);
  // Only the first walk clears the event; nested walks just count. A walk whose callout starts
  // another takes the count from 0 to 1 to 2, and the event is set again only when both have
  // ended.
  if (controlWalks_++ == 0) KeClearEvent(&controlWalksDone_);
}

void KsDeviceContext::EndControlWalk() {
  QueuedSpinLockHold hold(controlListLock_);
  if (--controlWalks_ == 0) KeSetEvent(&controlWalksDone_, IO_NO_INCREMENT, FALSE);
}

KsDeviceContext::FilterNode* KsDeviceContext::NextControlNode(FilterNode* node) {
  QueuedSpinLockHold hold(controlListLock_);
  // Each step reads the next link under the lock. A node handed to a walk stays linked until that
  // walk ends, because UnregisterControlFilter waits for every walk first.
  FilterNode* next = node == nullptr ? controlFilters_ : node->Next;
  while (next != nullptr && next->Removed) next = next->Next;
  return next;
}

// ---- queries ----

bool KsDeviceContext::IsAnyAsioClientRunning() {
  bool running = false;
  ForEachControlFilter([&running](PKSFILTER, ControlFilterClient* client) {
    // The walk visits every node, but once running is true the || stops further
    // IsAsioClientRunning calls.
    running = running || (client != nullptr && client->IsAsioClientRunning());
  });
  return running;
}

void KsDeviceContext::SignalNotifications() {
  // Runs at any level, since Stop and SurpriseRemoval call it.
  ForEachControlFilter([](PKSFILTER, ControlFilterClient* client) {
    if (client != nullptr) client->SignalNotification();
  });
}

bool KsDeviceContext::IsAnyAudioFilterStreaming() {
  // The spin lock is held for the whole walk, so HasActivePin, and isActive below, run with it
  // held and must not block.
  QueuedSpinLockHold hold(audioListLock_);
  for (FilterNode* node = audioFilters_; node != nullptr; node = node->Next) {
    // A filter whose context is not set counts as not streaming.
    auto* base = static_cast<FilterBase*>(node->Filter->Context);
    if (base != nullptr && base->HasActivePin()) return true;
  }
  return false;
}

bool KsDeviceContext::IsAnyMidiFilterActive(bool (*isActive)(PVOID filterContext, ULONG_PTR value), ULONG_PTR value) {
  QueuedSpinLockHold hold(midiListLock_);
  for (FilterNode* node = midiFilters_; node != nullptr; node = node->Next) {
    if (node->Filter->Context != nullptr && isActive(node->Filter->Context, value)) return true;
  }
  return false;
}

// A wave capture pin's own timer processes it again.
void KsDeviceContext::ProcessPinsAgain() {
  // Each list is walked under its own lock, one after the other and never both at once.
  // AttemptProcessingLater gets false for audio filters and true for MIDI filters.
  const struct {
    KSPIN_LOCK& lock;
    FilterNode* const& list;
    bool capturePins;
  } lists[] = {{audioListLock_, audioFilters_, false}, {midiListLock_, midiFilters_, true}};
  for (const auto& filters : lists) {
    QueuedSpinLockHold hold(filters.lock);
    for (FilterNode* node = filters.list; node != nullptr; node = node->Next) {
      if (node->Filter->Context == nullptr) continue;
      static_cast<FilterBase*>(node->Filter->Context)->AttemptProcessingLater(filters.capturePins);
    }
  }
}

bool KsDeviceContext::IsDeviceBusy() {
  // Busy when an ASIO client runs, an audio pin is active or the model has a clock source
  // selected; the first true answer ends the checks.
  if (IsAnyAsioClientRunning() || IsAnyAudioFilterStreaming()) return true;
  return model_ != nullptr && model_->IsClockSourceSelected();
}

bool KsDeviceContext::IsDeviceActive() { return model_ != nullptr && model_->IsStarted(); }

LONG KsDeviceContext::GetNtddiVersion() {
  // -1 means not yet looked up; the answer is cached for later calls.
  if (ntddiVersion_ != -1) return ntddiVersion_;
  LONG version = OldestNtddiVersion;
  // Candidates are tried in the table's order, and the first one available is kept.
  for (ULONG candidate : NtddiVersions) {
    if (RtlIsNtDdiVersionAvailable(candidate)) {
      version = static_cast<LONG>(candidate);
      break;
    }
  }
  ntddiVersion_ = version;
  return version;
}

ULONG KsDeviceContext::GetDeviceSampleRate() { return model_ != nullptr ? model_->GetSampleRate() : 0; }

// The configuration's current rate; 0 when the configuration cannot be read as one.
ULONG KsDeviceContext::GetConfigurationSampleRate() {
  if (model_ == nullptr) return 0;
  StreamConfigurationBlock block{};
  ULONG index = 0;
  if (!ReadCurrentRateIndex(*model_, &block, &index)) return 0;
  // An index outside the list, or a missing list, also gives 0; for example, index 3 with a
  // RateCount of 3.
  return index < block.RateCount && block.Rates != nullptr ? block.Rates[index] : 0;
}

bool KsDeviceContext::IsSampleRateSupported(ULONG rate) { return model_ != nullptr && model_->IsSampleRateSupported(rate); }

// ---- events ----

void KsDeviceContext::GenerateEvents(const GUID& set, ULONG id) {
  // Each listed control filter gets the event of the given set and id; filters being unregistered
  // are skipped.
  ForEachControlFilter([&set, id](PKSFILTER filter, ControlFilterClient*) {
    KsGenerateEvents(filter, &set, id, 0, nullptr, nullptr, nullptr);
  });
}

void KsDeviceContext::RaiseDeviceEvent() { GenerateEvents(DevicePropertySetId, 0); }

void KsDeviceContext::RaiseExtensionEvent() { GenerateEvents(ExtensionPropertySetId, 0); }

// The selection, sync state and rate are dropped; control filters get the same event as from the
// plain overload.
void KsDeviceContext::RaiseDeviceEvent(const ClockSelectionRecord&, LONG, ULONG) { RaiseDeviceEvent(); }

void KsDeviceContext::RebuildAudioFilterFactories() { CreateAudioFilterFactories(); }

void KsDeviceContext::RaisePinFormatChange(PKSFILTER exceptFilter) {
  // The parent factory is looked up now, while the filter is still open.
  RaisePinFormatChangeExcept(exceptFilter != nullptr ? KsFilterGetParentFilterFactory(exceptFilter) : nullptr);
}

// The work item carries the excepted factory, not the filter: the filter may be closed by the time
// it runs, while factories last until the device is removed, which the remove lock holds off.
void KsDeviceContext::RaisePinFormatChangeExcept(PKSFILTERFACTORY exceptFactory) {
  // Above passive level the same routine runs again from the work item, with the factory carried
  // in the first argument word. QueueDeviceWork's result is not checked, so an event that cannot
  // be queued is lost.
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    DeviceWorkArguments arguments;
    arguments.Words[0] = reinterpret_cast<ULONG_PTR>(exceptFactory);
    QueueDeviceWork(*this, DeviceTag, [](DeviceWorkRecord& record) {
      static_cast<KsDeviceContext*>(record.Owner)
          ->RaisePinFormatChangeExcept(reinterpret_cast<PKSFILTERFACTORY>(record.Arguments[0]));
    }, this, arguments);
    return;
  }
  QueuedSpinLockHold hold(audioListLock_);
  for (FilterNode* node = audioFilters_; node != nullptr; node = node->Next) {
    // Every audio filter of another factory gets the event; a null exceptFactory reaches them all.
    if (exceptFactory != nullptr && KsFilterGetParentFilterFactory(node->Filter) == exceptFactory) continue;
    KsGenerateEvents(node->Filter, &KSEVENTSETID_PinCapsChange, KSEVENT_PINCAPS_FORMATCHANGE, 0, nullptr, nullptr,
                     nullptr);
  }
}

void KsDeviceContext::OnAsioStateChange() {
  ULONG count = 0;
  const ULONG* rates = nullptr;
  if (model_ != nullptr) model_->GetRateList(&count, &rates);
  // Only a device with more than one rate can change formats, so a single-rate or empty list
  // raises nothing.
  if (count > 1) RaisePinFormatChange(nullptr);
}

void KsDeviceContext::OnPinStateChange(bool starting, PKSPIN pin) {
  ULONG count = 0;
  const ULONG* rates = nullptr;
  if (model_ != nullptr) model_->GetRateList(&count, &rates);
  StreamClientRegistry* clients = StreamClients();
  if (count < 2 || clients == nullptr) return;
  // Raised only on the first start (running count 1) or the last stop (count 0), and never to
  // filters of the pin's own factory. With two clients running, for example, stopping one leaves
  // the count at 1 and nothing is raised.
  if (clients->GetRunningCount() != (starting ? 1 : 0)) return;
  RaisePinFormatChange(KsPinGetParentFilter(pin));
}

void KsDeviceContext::OnStreamStateChanged(ULONG state) {
  RaiseDeviceEvent();
  StreamClientRegistry* clients = StreamClients();
  // Every state raises the device event. Only a stop without a rate-change hold, and with a
  // registry, goes on to restore the ASIO rate.
  if (state != STREAM_STATE_STOPPED || rateChangeHold_ != 0 || clients == nullptr) return;
  const ULONG rate = RequestedAsioRate();
  if (rate == 0) return;
  StreamConfigurationBlock block{};
  clients->GetStreamConfiguration(&block);
  // The first configuration rate equal to the requested one is selected by its index; a rate
  // missing from the list changes nothing. With rates {44100, 48000} and 48000 requested, index 1
  // is selected.
  for (ULONG index = 0; index < block.RateCount; ++index) {
    if (block.Rates[index] != rate) continue;
    ULONG configurationId = block.ConfigurationID;
    clients->SelectSampleRate(&configurationId, index);
    return;
  }
}

void KsDeviceContext::OnRateChanged(ULONG, ULONG) {}

// ---- factories ----

AudioFilterFactory* KsDeviceContext::AudioFactoryOf(PKSFILTERFACTORY factory) {
  const GUID* reference = factory->FilterDescriptor->ReferenceGuid;
  // Only factories whose descriptor carries the audio factory's reference GUID hold an
  // AudioFilterFactory as context; all others give null.
  if (reference == nullptr || *reference != AudioFilterFactory::ReferenceGuid) return nullptr;
  return static_cast<AudioFilterFactory*>(factory->Context);
}

bool KsDeviceContext::IsStaticFactory(PKSFILTERFACTORY factory) {
  const KSDEVICE_DESCRIPTOR* descriptor = Device()->Descriptor;
  if (descriptor == nullptr) return false;
  // Compares descriptor pointers, not their contents.
  for (ULONG i = 0; i < descriptor->FilterDescriptorsCount; ++i) {
    if (descriptor->FilterDescriptors[i] == factory->FilterDescriptor) return true;
  }
  return false;
}

void KsDeviceContext::DisableAudioFilterFactories() {
  KsAcquireDevice(Device());
  for (PVOID child = KsGetFirstChild(Device()); child != nullptr; child = KsGetNextSibling(child)) {
    auto* factory = static_cast<PKSFILTERFACTORY>(child);
    AudioFilterFactory* audio = AudioFactoryOf(factory);
    if (audio == nullptr) continue;
    // The factory is marked disabled only when KS turns off its device classes; after a failure it
    // stays marked enabled.
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, FALSE))) audio->SetEnabled(false);
  }
  KsReleaseDevice(Device());
}

void KsDeviceContext::DisableFilterFactories() {
  KsAcquireDevice(Device());
  // The KS device header starts the functional device object's extension, and freeing create items
  // needs it.
  KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(FunctionalDeviceObject()->DeviceExtension);
  PVOID child = KsGetFirstChild(Device());
  while (child != nullptr) {
    // The next sibling is read before this factory's create items may be freed.
    PVOID next = KsGetNextSibling(child);
    auto* factory = static_cast<PKSFILTERFACTORY>(child);
    // The static control filter's factory is KS's: it lives as long as the device.
    if (IsStaticFactory(factory)) {
      child = next;
      continue;
    }
    KsFilterFactorySetDeviceClassesState(factory, FALSE);
    if (AudioFilterFactory* audio = AudioFactoryOf(factory)) audio->SetEnabled(false);
    if (MidiFilterFactory* midi = MidiFilterFactory::FromKsFactory(factory)) midi->SetEnabled(false);
    // Create items are freed only while no filter is open; otherwise the factory is only disabled.
    if (openFilterCount_ == 0) KsFreeObjectCreateItemsByContext(header, factory);
    child = next;
  }
  KsReleaseDevice(Device());
}

void KsDeviceContext::CreateAudioFilterFactories() {
  if (KeGetCurrentIrql() > PASSIVE_LEVEL) {
    // The busy flag is set before queuing. It is cleared by the record's second routine, at once
    // if queuing fails, or at the end of the passive-level build.
    InterlockedExchange(&factoryBuildBusy_, 1);
    const bool queued = QueueDeviceWork(
        *this, DeviceTag,
        [](DeviceWorkRecord& record) { static_cast<KsDeviceContext*>(record.Owner)->CreateAudioFilterFactories(); }, this,
        {}, [](DeviceWorkRecord& record) { InterlockedExchange(&static_cast<KsDeviceContext*>(record.Owner)->factoryBuildBusy_, 0); });
    if (!queued) InterlockedExchange(&factoryBuildBusy_, 0);
    return;
  }
  StreamConfigurationBlock block{};
  // Every audio factory is disabled first, even when the configuration cannot be read. Each render
  // pin and then each capture pin then re-enables a matching factory or makes a new one.
  const bool haveConfiguration = model_ != nullptr && NT_SUCCESS(model_->GetAudioConfiguration(&block));
  DisableAudioFilterFactories();
  if (haveConfiguration) {
    ULONG count = 0;
    const ULONG* rates = nullptr;
    model_->GetRateList(&count, &rates);
    // The first rate is taken as the minimum and the last as the maximum. {44100, 48000, 96000}
    // gives 44100 to 96000, and an empty list gives 44100 to 44100.
    const ULONG minimumRate = count != 0 ? rates[0] : DefaultRate;
    const ULONG maximumRate = count != 0 ? rates[count - 1] : DefaultRate;
    // kind starts at 0 and carries over from the render pins into the capture pins.
    ULONG kind = 0;
    for (ULONG pin = 0; pin < block.RenderPinCount; ++pin) {
      DescribeEndpoint(block, false, pin, minimumRate, maximumRate, &kind);
    }
    for (ULONG pin = 0; pin < block.CapturePinCount; ++pin) {
      DescribeEndpoint(block, true, pin, minimumRate, maximumRate, &kind);
    }
  }
  InterlockedExchange(&factoryBuildBusy_, 0);
  RaiseDeviceEvent();
  // A render pin does not stream while the filters are built.
  ProcessPinsAgain();
}

void KsDeviceContext::DescribeEndpoint(const StreamConfigurationBlock& block, bool capture, ULONG pin,
                                       ULONG minimumRate, ULONG maximumRate, ULONG* kind) {
  const PinLayout& layout = capture ? block.CapturePinLayout[pin] : block.RenderPinLayout[pin];
  const GUID* nameGuid = capture ? block.CapturePinNameGuids[pin] : block.RenderPinNameGuids[pin];
  PCWSTR name = capture ? block.CapturePinNames[pin] : block.RenderPinNames[pin];
  const LONG* groupCodes = capture ? block.CaptureGroupCodes : block.RenderGroupCodes;
  const ULONGLONG channels = capture ? block.CaptureChannelCount : block.RenderChannelCount;
  // The group code of the pin's first channel sets the kind. With no codes, or with a first
  // channel beyond the channel count, the previous kind stays.
  if (groupCodes != nullptr && layout.FirstChannel < channels) {
    const LONG code = groupCodes[layout.FirstChannel];
    // Another code leaves the kind of the endpoint before.
    if (code == GROUP_CODE_SPDF || code == GROUP_CODE_SPDO) *kind = 1;
    if (code == GROUP_CODE_LINE) *kind = 0;
  }
  const ULONG nameIndex = PinNameIndex(nameGuid);
  AudioEndpointRecord record{};
  record.SystemVersion = static_cast<ULONG>(GetNtddiVersion());
  // The pin's name with 'I' (capture) or 'O' (render) appended, bounded by the record's buffer; a
  // missing name gives only the letter.
  FormatWideStringBounded(record.Name, sizeof(record.Name), u"%s%c", name != nullptr ? name : u"",
                          capture ? u'I' : u'O');
  record.FirstChannel = layout.FirstChannel;
  record.ChannelCount = layout.ChannelCount;
  record.Kind = *kind;
  // Only a render pin named by the multichannel entry is multichannel, and only a render pin of
  // kind 1 is a digital render.
  record.Multichannel = !capture && nameIndex == PIN_NAME_MULTICHANNEL ? 1 : 0;
  record.Capture = capture ? 1 : 0;
  record.DigitalRender = !capture && *kind == 1 ? 1 : 0;
  // An unknown GUID points at entry 0's GUID, never at null.
  record.PinNameGuid = &PinNameTable[nameIndex].Guid;
  record.MinimumRate = minimumRate;
  record.MaximumRate = maximumRate;
  record.Enabled = 1;
  CreateOrEnableAudioFactory(record);
}

void KsDeviceContext::CreateOrEnableAudioFactory(const AudioEndpointRecord& record) {
  KsAcquireDevice(Device());
  for (PVOID child = KsGetFirstChild(Device()); child != nullptr; child = KsGetNextSibling(child)) {
    auto* factory = static_cast<PKSFILTERFACTORY>(child);
    AudioFilterFactory* audio = AudioFactoryOf(factory);
    // Only a disabled factory that Matches the record is reused. It takes the new channels and
    // rates and is marked enabled only if KS re-enables its device classes.
    if (audio == nullptr || audio->IsEnabled() || !audio->Matches(record)) continue;
    audio->SetFirstChannel(record.FirstChannel);
    audio->SetRateRange(record.MinimumRate, record.MaximumRate);
    audio->SetChannelCount(record.ChannelCount);
    if (NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory, TRUE))) audio->SetEnabled(true);
    KsReleaseDevice(Device());
    return;
  }
  // With no disabled match a new factory is made, still under the device mutex; its status is
  // ignored.
  AudioFilterFactory::Create(*this, record);
  KsReleaseDevice(Device());
}

NTSTATUS KsDeviceContext::CreateMidiFilterFactories() {
  // No model or no MIDI maker means no MIDI factories, and a failed read is treated the same way;
  // success is returned in every case.
  if (model_ == nullptr || parts_.CreateMidiFactory == nullptr) return STATUS_SUCCESS;
  MidiConfigurationBlock block{};
  if (FAILED(model_->GetMidiConfiguration(&block))) return STATUS_SUCCESS;
  PlanMidiFilterFactories(block, *this, parts_.CreateMidiFactory);
  return STATUS_SUCCESS;
}

void KsDeviceContext::PlanMidiFilterFactories(const MidiConfigurationBlock& block, KsDeviceContext& context,
                                              CreateMidiFilterFactoryRoutine create) {
  // The lookups scan the full port lists, so a group shared by several capture ports pairs with
  // the lowest-numbered one, and render ports of one group all pair with that same capture port.
  auto firstCaptureOf = [&block](LONG group) -> LONG {
    for (ULONG capture = 0; capture < block.NumCapturePorts; ++capture) {
      if (block.CapturePortGroupIDs[capture] == group) return static_cast<LONG>(capture);
    }
    return -1;
  };
  auto renderHas = [&block](LONG group) {
    for (ULONG render = 0; render < block.NumRenderPorts; ++render) {
      if (block.RenderPortGroupIDs[render] == group) return true;
    }
    return false;
  };
  for (ULONG render = 0; render < block.NumRenderPorts; ++render) {
    const LONG group = block.RenderPortGroupIDs[render];
    if (group < 0) continue;
    const LONG capture = firstCaptureOf(group);
    // Example: render groups {0, 1, -1} and capture groups {1, 2}. Render 0 gets kind 1 with
    // capture -1, render 1 gets kind 2 with capture 0, and render 2 gets none. Capture 1 gets kind
    // 0 with render -1, while capture 0 gets no factory of its own.
    create(context, capture >= 0 ? 2 : 1, static_cast<LONG>(render), capture);
  }
  for (ULONG capture = 0; capture < block.NumCapturePorts; ++capture) {
    const LONG group = block.CapturePortGroupIDs[capture];
    if (group < 0 || renderHas(group)) continue;
    create(context, 0, -1, static_cast<LONG>(capture));
  }
}
