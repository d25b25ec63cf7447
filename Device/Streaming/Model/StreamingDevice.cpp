/*
 * Implements the common device model over a streaming engine, its stream buffer, its MIDI port
 * manager and a descriptor parser that the model owns. ApplyConfiguration brings the device up
 * once, in order: the parser is attached to the engine's descriptors, the product tables are
 * pushed into it, and the engine is configured with the resulting stream and MIDI configurations.
 * After that the engine is opened, the clock is set and the sync poll starts. Stop undoes this in
 * reverse, cancelling the port-name writer before the parser releases its descriptors. lock_ keeps
 * configuration ids consistent while a configuration is handed to the stream buffer or the port
 * manager. Most queries fall back to fixed product answers when the parser or engine is missing.
 */
#include "Device/Streaming/Model/StreamingDevice.h"

#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Audio/MatrixBlock.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Configuration/StreamConfigurationCounts.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Model/DeviceEventSink.h"
#include "Device/Streaming/Model/PinNameTable.h"
#include "Device/Streaming/Model/PinNames.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Device/Streaming/Support/DeviceOwner.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/Time.h"

#include <cstring>
#include <iterator>

namespace {

// Tag of the rate list and of the scratch blocks used for pins; every such block is freed with the
// same tag.
constexpr ULONG ListTag = PoolTag("Hard");
// All bits set, passed to the engine's SelectConfigurationIndex.
constexpr ULONG AllConfigurations = 0xFFFFFFFF;
// The single rate handed to the parser when a UAC 2 device yields no rate list.
constexpr ULONG DefaultRate = 44100;
// Directions wider than this get no generated pin names: no routing matrix or channel mask of the
// driver covers more channels.
constexpr ULONG MaxNamedChannels = 64;
// The configuration-id step that marks a configuration whose rate the stream buffer refused.
constexpr ULONG RefusedConfigurationStep = 0x7FFFFFFF;

// The USB layer's string read through the engine, as the descriptor parser calls it.
PUCHAR ReadStringDescriptor(PVOID context, UCHAR index, PULONG returnedBytes) {
  // The context is the engine that ParseDescriptors passed to Attach.
  return static_cast<IStreamingEngine*>(context)->GetStringDescriptor(index, returnedBytes);
}

// Index of the rate nearest to `rate` in an ascending list: the first at or below the first, the
// last at or above the last, an exact match, else the nearer neighbour (the lower on a tie).
ULONG NearestRateIndex(const ULONG* rates, ULONG count, ULONG rate) {
  // An empty list also answers 0, so callers must check the index against the count before using
  // it.
  if (count == 0 || rate <= rates[0]) return 0;
  if (rate >= rates[count - 1]) return count - 1;
  for (ULONG i = 1; i < count; ++i) {
    if (rates[i] == rate) return i;
    // Example with rates {44100,48000} and rate 46050: both distances are 1950, so the lower index
    // 0 wins. For rate 47000, 2900 > 1000 gives index 1.
    if (rates[i] > rate) return rate - rates[i - 1] <= rates[i] - rate ? i - 1 : i;
  }
  return count - 1;
}

// Runs every step of a table and keeps the first failure.
NTSTATUS FirstFailure(NTSTATUS soFar, NTSTATUS next) { return NT_SUCCESS(soFar) ? next : soFar; }

}  // namespace

// The model owns parser_ and the port-name writer borrows it, which is why the destructor cancels
// the writer before deleting the parser.
StreamingDevice::StreamingDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser)
    : parser_(parser),
      device_(device),
      syncPollTimer_(device, SyncPollPeriodMs, OnSyncPollTick, this),
      portNameWriter_(device, registryPath, parser) {
  KeInitializeSpinLock(&lock_);
}

StreamingDevice::~StreamingDevice() {
  // Both timers are stopped before the rate list and the parser are freed, so no tick reads freed
  // state.
  syncPollTimer_.Cancel();
  portNameWriter_.Cancel();
  FreeRateList();
  delete parser_;
}

DeviceStreamBuffer* StreamingDevice::StreamBuffer() {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->GetStreamBuffer() : nullptr;
}

MidiPortManager* StreamingDevice::MidiPorts() {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->GetMidiPortManager() : nullptr;
}

bool StreamingDevice::AcquireRemoveLock() { return device_.AcquireRemoveLock(); }

void StreamingDevice::ReleaseRemoveLock() { device_.ReleaseRemoveLock(); }

// ---- bring-up and teardown ----

void StreamingDevice::SetOwner(DeviceEventSink* owner) { owner_ = owner; }

NTSTATUS StreamingDevice::Start(PCM_RESOURCE_LIST) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::ApplyConfiguration() {
  // Runs once per start: started_ is set only after the whole sequence succeeds, and Stop clears
  // it.
  if (started_) return STATUS_SUCCESS;
  NTSTATUS status = STATUS_SUCCESS;
  // Written first and unconditionally; its failures are not reported.
  WriteMediaCategoryNames();
  // A failing step breaks out to the common tail below, which still configures the engine's audio
  // side.
  do {
    NTSTATUS step = SelectLastConfiguration();
    if (!NT_SUCCESS(step)) {
      status = step;
      break;
    }
    // ClearFrontEndIndex only moves an index from 1 to 0. Otherwise the index is left as it was
    // and the call fails, but its status is not checked.
    ClearFrontEndIndex(0);
    ParseDescriptors();
    ApplyFrontEndTables(static_cast<ULONG>(audioIndex_));
    if (parser_ != nullptr && parser_->HasMidi()) {
      // The MIDI index is cleared before the product names are applied, since
      // ApplyProductNameTables accepts only index 0.
      ClearMidiIndex(0);
      ApplyProductNameTables(static_cast<ULONG>(midiIndex_));
      ULONG renderPorts = 0;
      ULONG capturePorts = 0;
      // The port counts reach the manager before its configuration, so its render queues are built
      // for the fixed counts.
      GetFixedMidiPortCounts(&renderPorts, &capturePorts);
      if (MidiPortManager* ports = MidiPorts()) ports->SetPortCounts(renderPorts, capturePorts);
      if (MidiStreamerConfiguration* midi = parser_->GetMidiConfiguration()) {
        // This also starts the port-name writer, through SetMidiConfiguration.
        step = SetMidiConfiguration(midi);
        if (!NT_SUCCESS(step)) {
          status = step;
          break;
        }
      }
    }
    if (parser_ != nullptr && parser_->HasAudio()) {
      ClearAudioIndex(0);
      // The channel tables go in before the pin names are built, because BuildPinNames reads the
      // configuration those tables shape.
      ApplyChannelTables(static_cast<ULONG>(audioIndex_));
      if (AudioStreamerConfiguration* audio = parser_->GetAudioConfiguration()) BuildPinNames(audio);
    }
  } while (false);

  // Runs even after a break above. The result of ApplyStreamConfiguration then replaces status
  // whenever the parser has audio.
  OpenAudio();
  if (parser_ != nullptr && parser_->HasAudio()) {
    // Rate index -1 is handed to the stream buffer along with the configuration.
    status = ApplyStreamConfiguration(parser_->GetAudioConfiguration(), -1);
  }
  if (!NT_SUCCESS(status)) return status;

  // The threshold is set before OpenEngine, so the first delivery already waits for it.
  if (DeviceStreamBuffer* buffer = StreamBuffer()) buffer->SetStartThreshold(KestrelProduct::StartThresholdMs);
  NTSTATUS step = OpenEngine();
  // Each engine step runs only if the previous one succeeded, and the first failure is returned
  // without setting started_.
  if (NT_SUCCESS(step)) step = InitializeClock();
  if (NT_SUCCESS(step)) step = Slot63();
  if (!NT_SUCCESS(step)) return step;
  if (owner_ != nullptr) owner_->RaiseExtensionEvent();
  started_ = 1;
  // The poll keeps the sync state fresh while the device runs; Stop cancels it.
  syncPollTimer_.Start(0);
  return status;
}

void StreamingDevice::Stop(ULONG reason) {
  // The port-name writer reads the parser, which is not locked against the release below: its
  // retries end, and a pass already running is waited for, before anything is released.
  portNameWriter_.Cancel();
  // The engine stops before the parser releases its descriptors, matching the note above that the
  // USB layer frees them.
  if (IStreamingEngine* engine = GetEngine()) engine->Stop(reason);
  // The engine's USB layer has freed the descriptors the parser walks; its built records stay.
  if (parser_ != nullptr) parser_->ReleaseDescriptors();
  // The poll stops after the engine, and started_ is cleared last so the next ApplyConfiguration
  // runs the full sequence.
  syncPollTimer_.Cancel();
  started_ = 0;
}

bool StreamingDevice::IsStarted() { return started_ != 0; }

// Answers STATUS_UNSUCCESSFUL without an engine, which ends ApplyConfiguration's setup steps
// early.
NTSTATUS StreamingDevice::SelectLastConfiguration() {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->SelectConfigurationIndex(AllConfigurations) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::ParseDescriptors() {
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr || parser_ == nullptr) return STATUS_UNSUCCESSFUL;
  const USB_DEVICE_DESCRIPTOR* deviceDescriptor = engine->GetDeviceDescriptor();
  const USB_CONFIGURATION_DESCRIPTOR* configuration = engine->GetConfigurationDescriptor();
  if (deviceDescriptor == nullptr || configuration == nullptr) return STATUS_UNSUCCESSFUL;
  // The USB layer hands out whole configurations only, so wTotalLength is what its buffer holds.
  const NTSTATUS status = parser_->Attach(deviceDescriptor, configuration, configuration->wTotalLength,
                                          ReadStringDescriptor, engine, true);
  if (!NT_SUCCESS(status)) return status;
  // Audio configuration 0 becomes the parser's current one, which later calls read through
  // GetCurrentAudioConfiguration.
  return parser_->SelectAudioConfiguration(0);
}

ULONG StreamingDevice::AudioControlInterfaceNumber() {
  // Interface 0 is used when there is no audio.
  if (parser_ == nullptr || !parser_->HasAudio()) return 0;
  return parser_->GetAudioControlInterfaceNumber(parser_->GetCurrentAudioConfiguration());
}

NTSTATUS StreamingDevice::OpenAudio() {
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr) return STATUS_UNSUCCESSFUL;
  // The engine is configured before the parser's rates are touched, and its status is what
  // OpenAudio answers.
  const NTSTATUS status = engine->Configure(AudioControlInterfaceNumber(), static_cast<ULONG>(audioIndex_));
  if (!NT_SUCCESS(status) || parser_ == nullptr || !parser_->HasAudio()) return status;
  // Only UAC 2 and later ask the device for its rates. The list is freed with the engine's tag
  // once the parser has been called.
  if (parser_->GetUacVersion(ParserKindAudio) > 1) {
    ULONG* rates = nullptr;
    ULONG count = 0;
    engine->BuildDeviceRateList(&rates, &count);
    if (rates == nullptr || count == 0) {
      const ULONG single = DefaultRate;
      parser_->SetRates(1, &single);
    } else {
      parser_->SetRates(count, rates);
    }
    if (rates != nullptr) ExFreePoolWithTag(rates, IStreamingEngine::RateListTag);
  }
  // The product's rate tables are applied after the device's list, and BuildRateList then copies
  // whatever the parser holds.
  ApplyRateTables(static_cast<ULONG>(audioIndex_));
  BuildRateList();
  return status;
}

NTSTATUS StreamingDevice::OpenEngine() {
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr) return STATUS_UNSUCCESSFUL;
  // Uses the product type, the settle delay in milliseconds and the audio control interface
  // number.
  return engine->Open(GetProductType(), KestrelProduct::SettleDelayMs, AudioControlInterfaceNumber());
}

NTSTATUS StreamingDevice::InitializeClock() {
  IStreamingEngine* engine = GetEngine();
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (engine == nullptr || buffer == nullptr) return STATUS_UNSUCCESSFUL;
  StreamConfigurationBlock block;
  buffer->GetStreamConfiguration(&block);
  // A configuration with no channels in either direction needs no clock, so the call succeeds at
  // once.
  if (block.CaptureChannelCount == 0 && block.RenderChannelCount == 0) return STATUS_SUCCESS;
  ULONG configurationId = 0;
  ULONG rateIndex = 0;
  buffer->GetCurrentRate(&configurationId, &rateIndex);
  // SelectClockSource succeeds only when its index equals selectedClockSource_. With -1 stored the
  // probe with 0 fails, so the rate is programmed with source 0 stored.
  selectedClockSource_ = -1;
  if (NT_SUCCESS(SelectClockSource(0))) return STATUS_SUCCESS;
  selectedClockSource_ = 0;
  // A rate the engine refuses leaves source 0 selected. Every path past the null checks answers
  // STATUS_SUCCESS.
  if (!NT_SUCCESS(engine->SetSampleRate(configurationId, rateIndex))) return STATUS_SUCCESS;
  selectedClockSource_ = -1;
  if (!NT_SUCCESS(SelectClockSource(0))) selectedClockSource_ = 0;
  return STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::Slot63() { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::ClearIndex(LONG* field, ULONG value) {
  // Only the transition 1 to 0 with value 0 succeeds. An index already 0, or a nonzero value,
  // fails and leaves the field unchanged.
  if (value != 0 || *field != 1) return STATUS_UNSUCCESSFUL;
  *field = 0;
  return STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::ClearFrontEndIndex(ULONG value) { return ClearIndex(&frontEndIndex_, value); }

NTSTATUS StreamingDevice::ClearAudioIndex(ULONG value) { return ClearIndex(&audioIndex_, value); }

NTSTATUS StreamingDevice::ClearMidiIndex(ULONG value) { return ClearIndex(&midiIndex_, value); }

void StreamingDevice::WriteMediaCategoryNames() {
  ULONG noDisplay = 0;
  // Entry 0 is the invalid entry and is not written.
  for (ULONG i = 1; i < PinNameCount; ++i) {
    const PinNameEntry& entry = PinNameTable[i];
    const GUID& g = entry.Guid;
    WCHAR path[64];
    // The GUID is formatted in its usual braced text form as a key name below MediaCategories,
    // relative to the control key that RTL_REGISTRY_CONTROL selects.
    FormatWideStringBounded(path, sizeof(path), u"\\MediaCategories\\{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                            g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                            g.Data4[5], g.Data4[6], g.Data4[7]);
    const auto nameBytes = static_cast<ULONG>((std::char_traits<WCHAR>::length(entry.Name) + 1) * sizeof(WCHAR));
    // Name takes the terminating zero in its byte count. Display is written as four zero bytes.
    // Both results are ignored.
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Name", REG_SZ, const_cast<PWSTR>(entry.Name), nameBytes);
    RtlWriteRegistryValue(RTL_REGISTRY_CONTROL, path, u"Display", REG_BINARY, &noDisplay, sizeof(noDisplay));
  }
}

NTSTATUS StreamingDevice::SelectAudioConfigurationIndex(ULONG count, ULONG value) {
  // Exactly one value is accepted.
  if (count != 1) return STATUS_INVALID_PARAMETER;
  if (parser_ == nullptr) return STATUS_UNSUCCESSFUL;
  return parser_->SelectAudioConfiguration(value);
}

// ---- what the device is ----

NTSTATUS StreamingDevice::GetFunctionPresence(BOOLEAN* audioPresent, BOOLEAN* midiPresent) {
  if (audioPresent == nullptr || midiPresent == nullptr) return STATUS_INVALID_PARAMETER;
  // A valid parser answers from the descriptors. Otherwise the engine is asked, and the outputs
  // are left untouched if there is no engine.
  if (parser_ != nullptr && parser_->IsValid()) {
    *audioPresent = parser_->HasAudio();
    *midiPresent = parser_->HasMidi();
    return STATUS_SUCCESS;
  }
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr) return STATUS_UNSUCCESSFUL;
  return engine->QueryStreamingFunctions(audioPresent, midiPresent);
}

void StreamingDevice::GetFixedChannelCounts(ULONG* renderCount, ULONG* captureCount) {
  *renderCount = KestrelProduct::FixedRenderChannels;
  *captureCount = KestrelProduct::FixedCaptureChannels;
}

void StreamingDevice::GetFixedMidiPortCounts(ULONG* renderCount, ULONG* captureCount) {
  *renderCount = KestrelProduct::FixedMidiRenderPorts;
  *captureCount = KestrelProduct::FixedMidiCapturePorts;
}

ULONG StreamingDevice::GetVendorId() {
  // Without a valid parser the built-in ids are used, and they also form the port-name writer's
  // product key.
  if (parser_ != nullptr && parser_->IsValid()) return parser_->GetVendorId();
  return KestrelProduct::BuiltInVendorId;
}

ULONG StreamingDevice::GetProductId() {
  if (parser_ != nullptr && parser_->IsValid()) return parser_->GetProductId();
  return KestrelProduct::BuiltInProductId;
}

PCWSTR StreamingDevice::GetDeviceName() {
  if (parser_ != nullptr && parser_->IsValid()) return parser_->GetProductName();
  return KestrelProduct::NameWide;
}

PCSTR StreamingDevice::GetProductName() {
  // The parser reads its strings on first use; asking here has it read them early.
  if (parser_ != nullptr) parser_->GetProductName();
  return KestrelProduct::Name;
}

ULONG StreamingDevice::GetProductType() { return KestrelProduct::ProductType; }

ULONG StreamingDevice::GetDescriptorValue512() { return KestrelProduct::DescriptorValue512; }

ULONG StreamingDevice::GetDescriptorValue96() { return KestrelProduct::DescriptorValue96; }

ULONG StreamingDevice::GetDescriptorValue16() { return KestrelProduct::DescriptorValue16; }

NTSTATUS StreamingDevice::GetFirmwareVersion(ULONG* a, ULONG* b, ULONG* c, ULONG* d) {
  if (a == nullptr || b == nullptr || c == nullptr || d == nullptr) return STATUS_INVALID_PARAMETER;
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr) return STATUS_UNSUCCESSFUL;
  // TRUE is passed through to the engine unchanged.
  return engine->GetFirmwareVersion(TRUE, a, b, c, d);
}

BOOLEAN StreamingDevice::GetDeviceFlag() { return deviceFlag_; }

BOOLEAN StreamingDevice::GetEngineFlag() {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->GetUsbFlag() : FALSE;
}

// These two always refuse.
NTSTATUS StreamingDevice::Slot36() { return STATUS_UNSUCCESSFUL; }

NTSTATUS StreamingDevice::SetExclusiveUse(ULONG) { return STATUS_UNSUCCESSFUL; }

// ---- configurations and streaming setups ----

NTSTATUS StreamingDevice::GetAudioConfiguration(StreamConfigurationBlock* block) {
  if (block == nullptr) return STATUS_INVALID_PARAMETER;
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return STATUS_UNSUCCESSFUL;
  // A copy of the stream buffer's current configuration, not the parser's.
  buffer->GetStreamConfiguration(block);
  return STATUS_SUCCESS;
}

HRESULT StreamingDevice::GetMidiConfiguration(MidiConfigurationBlock* configuration) {
  MidiPortManager* ports = MidiPorts();
  if (configuration == nullptr || ports == nullptr) return E_FAIL;
  // E_FAIL without a port manager. Otherwise the manager's own answer, which is E_FAIL while it
  // holds no configuration.
  return ports->GetConfiguration(configuration);
}

NTSTATUS StreamingDevice::ApplyStreamConfiguration(AudioStreamerConfiguration* record, LONG rateIndex) {
  if (record == nullptr) return STATUS_INVALID_PARAMETER;
  DeviceStreamBuffer* stream = StreamBuffer();
  if (stream == nullptr) return STATUS_UNSUCCESSFUL;
  // rateCount_ comes from BuildRateList, so a record listing more rates than that list is refused
  // before the lock is taken.
  if (record->Block().RateCount > rateCount_) return E_INVALIDARG;
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&lock_, &lock);
  // A configuration that is already current answers 1 and changes nothing, so no filter factories
  // are rebuilt.
  if (record->Block().ConfigurationID == currentConfigurationId_) {
    KeReleaseInStackQueuedSpinLock(&lock);
    return 1;
  }
  StreamConfigurationBlock copy;
  record->CopyBlock(&copy);
  // The previous id is kept and the new one taken before the buffer is set, all under lock_.
  previousConfigurationId_ = currentConfigurationId_;
  currentConfigurationId_ = copy.ConfigurationID;
  DeviceStreamBuffer& buffer = *stream;
  // first is the stream buffer's answer: non-negative when the configuration took, or
  // STREAM_BUFFER_RING_NOT_BUILT when the rate was refused.
  const LONG first = buffer.SetConfiguration(copy, rateIndex);
  if (first == STREAM_BUFFER_RING_NOT_BUILT) {
    // The rate was refused: hand over the rates alone, under an id no client has seen.
    copy.ConfigurationID += RefusedConfigurationStep;
    currentConfigurationId_ = copy.ConfigurationID;
    copy.NumHardwareRenderChannels = copy.RenderChannelCount = copy.RenderPinCount = copy.RenderSegmentCount = 0;
    copy.NumHardwareCaptureChannels = copy.CaptureChannelCount = copy.CapturePinCount = copy.CaptureSegmentCount = 0;
    buffer.SetConfiguration(copy, -1);
  }
  KeReleaseInStackQueuedSpinLock(&lock);
  // The owner is called after the lock is released, and only when the buffer accepted the
  // configuration.
  if (first >= 0 && owner_ != nullptr) owner_->RebuildAudioFilterFactories();
  return first;
}

NTSTATUS StreamingDevice::SetMidiConfiguration(MidiStreamerConfiguration* record) {
  if (record == nullptr) return STATUS_INVALID_PARAMETER;
  MidiPortManager* ports = MidiPorts();
  if (ports == nullptr) return STATUS_UNSUCCESSFUL;
  KLOCK_QUEUE_HANDLE lock;
  KeAcquireInStackQueuedSpinLock(&lock_, &lock);
  MidiConfigurationBlock copy;
  record->CopyBlock(&copy);
  // The id is recorded before the manager is handed the copy, so it changes even when the manager
  // answers E_FAIL.
  midiConfigurationId_ = copy.ConfigurationID;
  const HRESULT result = ports->SetConfiguration(copy);
  // This only arms the writer's timer. The registry writes happen in its tick, not under this
  // lock.
  portNameWriter_.SetDeviceIds(GetVendorId(), GetProductId());
  KeReleaseInStackQueuedSpinLock(&lock);
  return result;
}

ParserRecord StreamingDevice::GetParserRecord(ULONG audioConfiguration) {
  // Without a parser the record is {-1, 0, -1, 0}.
  if (parser_ == nullptr) return ParserRecord{-1, 0, -1, 0};
  return parser_->GetParserRecord(audioConfiguration, 0);
}

const StreamingSetup* StreamingDevice::GetStreamingSetup(ULONG audioConfiguration) {
  // The returned pointer is to a member, so each call overwrites what the previous caller
  // received.
  streamingSetup_ = StreamingSetup{};
  AudioStreamerConfiguration* audio = parser_ != nullptr ? parser_->GetAudioConfiguration() : nullptr;
  // With no audio configuration the vendor interface record is answered instead.
  if (audio == nullptr) return GetVendorInterfaceRecord();
  // Every streaming interface, not only the first of each direction the parser record names: a
  // direction spread over several interfaces streams only the channels of those selected.
  StreamInterfaceSetting interfaces[StreamingSetupInterfaces * 2];
  const ULONG count = parser_->GetStreamInterfaces(audioConfiguration, interfaces, std::size(interfaces));
  for (ULONG i = 0; i < count; ++i) {
    const StreamInterfaceSetting& stream = interfaces[i];
    // Alternate setting 0 is skipped, and interface numbers past the table are dropped.
    if (stream.AlternateSetting != 0 && stream.InterfaceNumber < StreamingSetupInterfaces) {
      streamingSetup_.AlternateSettings[stream.InterfaceNumber] = stream.AlternateSetting;
    }
  }
  const ULONG current = parser_->GetCurrentAudioConfiguration();
  streamingSetup_.BitResolution = parser_->GetBitResolution(current);
  if (parser_->HasFeedbackEndpoint(current)) {
    // Explicit feedback is marked only for a configuration that uses no capture channels.
    streamingSetup_.ExplicitFeedback = UsedCaptureChannels(audio->Block()) == 0 ? 1 : 0;
  }
  return &streamingSetup_;
}

NTSTATUS StreamingDevice::Slot55() { return STATUS_SUCCESS; }

const StreamingSetup* StreamingDevice::GetVendorInterfaceRecord() { return &vendorInterfaceRecord_; }

// ---- clock sources and sync state ----

NTSTATUS StreamingDevice::GetClockSelection(ClockSelectionRecord* selection) {
  if (selection == nullptr) return STATUS_INVALID_PARAMETER;
  *selection = ClockSelectionRecord{0, 1, 0};
  return STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::GetClockSourceId(ULONG index, GUID* id) {
  if (id == nullptr) return STATUS_INVALID_PARAMETER;
  if (parser_ == nullptr || !parser_->HasAudio()) return STATUS_NOT_IMPLEMENTED;
  // Only index 0 exists, and its id is the all-zero GUID.
  if (index != 0) return STATUS_UNSUCCESSFUL;
  *id = GUID{};
  return STATUS_SUCCESS;
}

// Source 0 counts as not selected, so GetSyncState then reports locked without polling.
bool StreamingDevice::IsClockSourceSelected() { return selectedClockSource_ != 0; }

NTSTATUS StreamingDevice::GetClockSources(ClockSourceList* list) {
  if (list == nullptr) return STATUS_INVALID_PARAMETER;
  std::memset(list, 0, sizeof(*list));
  list->Count = 1;
  ClockSourceEntry& entry = list->Entries[0];
  // One entry, "Internal", marked current only when source 0 is stored. memset leaves the rest of
  // the list zero.
  entry.IsCurrentSource = selectedClockSource_ == 0 ? 1 : 0;
  static constexpr char internalName[] = "Internal";
  std::memcpy(entry.Name, internalName, sizeof(internalName));
  return STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::SelectClockSource(ULONG index) {
  return static_cast<LONGLONG>(index) == selectedClockSource_ ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

LONG StreamingDevice::GetSyncState() {
  // Without a selected source the state is forced to locked and no event is raised.
  if (!IsClockSourceSelected()) {
    syncState_ = SYNC_STATE_LOCKED;
    return syncState_;
  }
  // Only one poll runs at a time. A caller that finds one running gets the cached state at once.
  if (InterlockedCompareExchange(&syncPollBusy_, 1, 0) != 0) return syncState_;
  IStreamingEngine* engine = GetEngine();
  DeviceStreamBuffer* stream = StreamBuffer();
  if (engine == nullptr || stream == nullptr) {
    InterlockedExchange(&syncPollBusy_, 0);
    return syncState_;
  }
  DeviceStreamBuffer& buffer = *stream;
  ULONG configurationId = 0;
  ULONG rateIndex = 0;
  const ULONG currentRate = buffer.GetCurrentRate(&configurationId, &rateIndex);
  const bool streaming = engine->IsStreaming();
  BOOLEAN locked = FALSE;
  ULONG measured = 0;
  // When the engine cannot report an external clock, the clock counts as locked. Its rate is then
  // the measured one while streaming, or the current one otherwise.
  if (!NT_SUCCESS(engine->GetExternalClock(&locked, &measured))) {
    locked = TRUE;
    measured = streaming ? engine->GetMeasuredRate() : currentRate;
  }
  StreamConfigurationBlock block;
  buffer.GetStreamConfiguration(&block);
  ULONG snappedId = 0;
  const ULONG snappedIndex = SnapToRate(measured, &snappedId);
  // The measured rate snaps to the nearest listed rate. For example, with rates
  // {44100,48000,88200}, 47990 snaps to 48000. An index past the list keeps the measured value.
  const ULONG snapped = block.Rates != nullptr && snappedIndex < block.RateCount ? block.Rates[snappedIndex] : measured;
  // A locked clock at the snapped current rate is LOCKED; locked at any other rate is
  // LOCKED_OTHER_RATE.
  const LONG state = !locked ? SYNC_STATE_NO_LOCK : snapped == currentRate ? SYNC_STATE_LOCKED : SYNC_STATE_LOCKED_OTHER_RATE;
  // When streaming has just ended, the last detected rate is forgotten, so the next locked poll
  // counts as a new rate and raises an event.
  if (wasStreaming_ && !streaming) lastDetectedRate_ = 0;
  const bool newRate = locked && snapped != lastDetectedRate_;
  // A change of state or of detected rate raises the full event. Otherwise a changed measurement
  // raises only the rate event.
  if (state != syncState_ || newRate) {
    syncState_ = state;
    ClockSelectionRecord selection;
    GetClockSelection(&selection);
    if (owner_ != nullptr) owner_->RaiseDeviceEvent(selection, state, snapped);
    // Follow the external clock while nothing streams.
    if (newRate && !streaming && snapped != currentRate) {
      buffer.SetRateIndex(&snappedId, snappedIndex);
    }
  } else if (measured != lastMeasuredRate_ && owner_ != nullptr) {
    owner_->RaiseDeviceEvent();
  }
  // All three are stored on every pass, and the busy flag is released last.
  lastMeasuredRate_ = measured;
  lastDetectedRate_ = snapped;
  wasStreaming_ = streaming ? 1 : 0;
  InterlockedExchange(&syncPollBusy_, 0);
  return state;
}

LONG StreamingDevice::GetSyncStateCached() { return syncState_; }

void StreamingDevice::OnSyncPollTick(PVOID context) { static_cast<StreamingDevice*>(context)->OnSyncPollTimer(); }

void StreamingDevice::OnSyncPollTimer() {
  // Ticks skip the poll entirely while no source is selected.
  if (IsClockSourceSelected()) GetSyncState();
}

// ---- rates, latencies and timing ----

ULONG StreamingDevice::GetSampleRate() {
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return 0;
  ULONG id = 0;
  ULONG index = 0;
  // Answers the current rate in Hz, or 0 without a stream buffer.
  return buffer->GetCurrentRate(&id, &index);
}

NTSTATUS StreamingDevice::GetCurrentRateIndex(ULONG* rateIndex, ULONG* configurationId) {
  if (rateIndex == nullptr || configurationId == nullptr) return STATUS_INVALID_PARAMETER;
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return STATUS_UNSUCCESSFUL;
  buffer->GetCurrentRate(configurationId, rateIndex);
  return STATUS_SUCCESS;
}

bool StreamingDevice::IsSampleRateSupported(ULONG rate) {
  DeviceStreamBuffer* stream = StreamBuffer();
  if (stream == nullptr) return false;
  DeviceStreamBuffer& buffer = *stream;
  // While clients run or a clock source is selected, only the current rate counts as supported.
  if (buffer.HasRunningClients() || IsClockSourceSelected()) {
    ULONG id = 0;
    ULONG index = 0;
    return rate == buffer.GetCurrentRate(&id, &index);
  }
  StreamConfigurationBlock block;
  buffer.GetStreamConfiguration(&block);
  for (ULONG i = 0; block.Rates != nullptr && i < block.RateCount; ++i) {
    if (block.Rates[i] == rate) return true;
  }
  return false;
}

ULONG StreamingDevice::SnapToRate(ULONG rate, ULONG* configurationId) {
  StreamConfigurationBlock block;
  if (!NT_SUCCESS(GetAudioConfiguration(&block))) {
    if (configurationId != nullptr) *configurationId = EMPTY_CONFIGURATION_ID;
    return 0;
  }
  // The configuration id goes out even when there is no rate list and 0 is answered.
  if (configurationId != nullptr) *configurationId = block.ConfigurationID;
  if (block.Rates == nullptr) return 0;
  return NearestRateIndex(block.Rates, block.RateCount, rate);
}

void StreamingDevice::GetRateList(ULONG* count, const ULONG** rates) {
  *count = rateCount_;
  *rates = rates_;
}

void StreamingDevice::FreeRateList() {
  if (rates_ != nullptr) ExFreePoolWithTag(rates_, ListTag);
  rates_ = nullptr;
  rateCount_ = 0;
}

NTSTATUS StreamingDevice::BuildRateList() {
  FreeRateList();
  if (parser_ == nullptr) return STATUS_SUCCESS;
  // With a single configuration, or UAC 2 and later, the rates come from the audio configuration.
  // Otherwise they come from the parser's own rate table.
  const bool fromConfiguration =
      parser_->CountConfigurations(ParserKindAudio) == 1 || parser_->GetUacVersion(ParserKindAudio) > 1;
  const StreamConfigurationBlock* block = nullptr;
  ULONG count = 0;
  if (fromConfiguration) {
    AudioStreamerConfiguration* audio = parser_->GetAudioConfiguration();
    if (audio != nullptr && audio->Block().Rates != nullptr) {
      block = &audio->Block();
      count = block->RateCount;
    }
  } else {
    count = parser_->GetRateCount();
  }
  // No rates leaves rates_ null and rateCount_ 0, which ApplyStreamConfiguration then compares
  // against.
  if (count == 0) return STATUS_SUCCESS;
  auto* rates = static_cast<ULONG*>(
      ExAllocatePoolWithTag(NonPagedPoolNx, static_cast<SIZE_T>(count) * sizeof(ULONG), ListTag));
  // On allocation failure the list stays empty, because FreeRateList has already run.
  if (rates == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  for (ULONG i = 0; i < count; ++i) rates[i] = block != nullptr ? block->Rates[i] : parser_->GetRateAt(i);
  rates_ = rates;
  rateCount_ = count;
  return STATUS_SUCCESS;
}

ULONG StreamingDevice::GetBufferSizeGranularity(ULONG rateIndex) {
  return parser_ != nullptr ? parser_->GetBufferGranularity(rateIndex) : 0;
}

HRESULT StreamingDevice::GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* input, ULONG* output) {
  if (input == nullptr || output == nullptr) return E_INVALIDARG;
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr || parser_ == nullptr || !parser_->HasAudio()) {
    *input = *output = bufferFrames + (rate & 0x7FFFFFFF) / 500;
    return E_FAIL;
  }
  ULONG usbInput = 0;
  ULONG usbOutput = 0;
  engine->GetUsbLatencies(rate, &usbInput, &usbOutput);
  // The default extra is two milliseconds of frames (rate/500). A matching rate in the product's
  // Latencies table replaces it.
  LONG extraInput = static_cast<LONG>(rate / 500);
  LONG extraOutput = extraInput;
  for (const LatencyTriple& triple : KestrelProduct::Latencies) {
    if (triple.Rate != rate) continue;
    extraInput = triple.ExtraInputFrames;
    extraOutput = triple.ExtraOutputFrames;
    break;
  }
  *input = static_cast<ULONG>(extraInput) + usbInput + bufferFrames;
  *output = static_cast<ULONG>(extraOutput) + usbOutput + bufferFrames;
  return S_OK;
}

ULONG StreamingDevice::GetCallbackDelay() {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->GetCallbackDelay() : 0;
}

NTSTATUS StreamingDevice::SetCallbackDelay(ULONG ms) {
  IStreamingEngine* engine = GetEngine();
  if (engine == nullptr) return STATUS_UNSUCCESSFUL;
  engine->SetCallbackDelay(ms);
  return STATUS_SUCCESS;
}

ULONGLONG StreamingDevice::GetInterruptTime() { return KeQueryInterruptTime(); }

// ---- device blocks: extension, status, matrix, levels and switches ----

NTSTATUS StreamingDevice::GetExtensionBlock(PVOID request, PVOID data) {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->GetExtensionBlock(request, data) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::SetExtensionBlock(PVOID request, PVOID data) {
  IStreamingEngine* engine = GetEngine();
  return engine != nullptr ? engine->SetExtensionBlock(request, data) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::GetStatusBlock(PVOID block) {
  if (block == nullptr) return STATUS_INVALID_PARAMETER;
  // StatusBlockBytes of zeros: the model has no status to report.
  std::memset(block, 0, StatusBlockBytes);
  return STATUS_SUCCESS;
}

namespace {

// The rows and cells a matrix request names come from user mode: they must lie inside the block.
bool MatrixRequestFits(const MatrixBlock& block) {
  // The sums are taken in 64 bits so a huge first row or column cannot wrap past the check. For
  // example, FirstRow 0xFFFFFFFF with RowCount 2 is refused.
  return static_cast<ULONGLONG>(block.FirstRow) + block.RowCount <= MatrixBlockRows &&
         static_cast<ULONGLONG>(block.FirstColumn) + block.CellCount <= MatrixBlockColumns;
}

}  // namespace

template <typename Block, typename RowCall>
NTSTATUS StreamingDevice::ForEachMatrixRow(Block* block, RowCall rowCall) {
  if (block == nullptr || !MatrixRequestFits(*block)) return STATUS_INVALID_PARAMETER;
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return STATUS_UNSUCCESSFUL;
  NTSTATUS status = STATUS_SUCCESS;
  // A failing row marks the result unsuccessful but does not stop the rows after it.
  for (ULONG row = block->FirstRow; row < block->FirstRow + block->RowCount; ++row) {
    // Each row's cells start at FirstColumn inside the caller's block, so reads and writes land in
    // place.
    if (FAILED(rowCall(*buffer, row, &block->Cells[row][block->FirstColumn]))) status = STATUS_UNSUCCESSFUL;
  }
  return status;
}

NTSTATUS StreamingDevice::GetMatrixBlock(MatrixBlock* block) {
  return ForEachMatrixRow(block, [block](DeviceStreamBuffer& buffer, ULONG row, ULONGLONG* cells) {
    return buffer.GetMatrixRow(row, block->FirstColumn, block->CellCount, cells);
  });
}

NTSTATUS StreamingDevice::SetMatrixBlock(const MatrixBlock* block) {
  return ForEachMatrixRow(block, [block](DeviceStreamBuffer& buffer, ULONG row, const ULONGLONG* cells) {
    return buffer.SetMatrixRow(row, block->FirstColumn, block->CellCount, cells);
  });
}

NTSTATUS StreamingDevice::GetLevels(HRESULT (DeviceStreamBuffer::*getter)(ULONG*, ULONG*), ULONG* levels,
                                    ULONG* count) {
  if (levels == nullptr || count == nullptr) return STATUS_INVALID_PARAMETER;
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return STATUS_UNSUCCESSFUL;
  // count is capped at MaxLevels before the buffer writes that many levels.
  if (*count > MaxLevels) *count = MaxLevels;
  return FAILED((buffer->*getter)(levels, count)) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::GetInputLevels(ULONG* levels, ULONG* count) {
  return GetLevels(&DeviceStreamBuffer::GetInputLevels, levels, count);
}

NTSTATUS StreamingDevice::GetOutputLevels(ULONG* levels, ULONG* count) {
  return GetLevels(&DeviceStreamBuffer::GetOutputLevels, levels, count);
}

BOOLEAN StreamingDevice::GetHardwareSwitch() {
  DeviceStreamBuffer* buffer = StreamBuffer();
  // FALSE without a stream buffer.
  return buffer != nullptr ? buffer->GetHardwareSwitch() : FALSE;
}

NTSTATUS StreamingDevice::SetHardwareSwitch(BOOLEAN on) {
  DeviceStreamBuffer* buffer = StreamBuffer();
  if (buffer == nullptr) return STATUS_UNSUCCESSFUL;
  return FAILED(buffer->SetHardwareSwitch(on)) ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

HRESULT StreamingDevice::Slot40() { return E_FAIL; }

HRESULT StreamingDevice::Slot41(ULONG* value) {
  if (value != nullptr) *value = 0;
  return E_NOTIMPL;
}

// ---- MIDI ports ----

namespace {

// The thru route of render port `port`: from render port port - (capture ports - render ports), which
// exists only when the port is at least that difference, to capture port `port`. False when there is
// no route.
bool ThruRoute(const MidiConfigurationBlock& configuration, ULONG port, ULONG* renderPort) {
  const LONGLONG difference =
      static_cast<LONGLONG>(configuration.NumCapturePorts) - static_cast<LONGLONG>(configuration.NumRenderPorts);
  // Example: with two capture ports and one render port the difference is 1. Port 0 has no route,
  // and port 1 routes from render port 0.
  if (static_cast<LONGLONG>(port) < difference) return false;
  const LONGLONG render = static_cast<LONGLONG>(port) - difference;
  // A negative difference can push the render port past 32 bits, and such a port has no route.
  if (render > 0xFFFFFFFFLL) return false;
  *renderPort = static_cast<ULONG>(render);
  return true;
}

}  // namespace

void StreamingDevice::SetThruRoute(ULONG port, bool enable) {
  MidiConfigurationBlock configuration;
  ULONG renderPort = 0;
  IStreamingEngine* engine = GetEngine();
  // Nothing is routed unless the engine exists, the manager holds a configuration and a route
  // exists.
  if (engine != nullptr && SUCCEEDED(GetMidiConfiguration(&configuration)) &&
      ThruRoute(configuration, port, &renderPort)) {
    engine->SetMidiRoute(renderPort, port, enable);
  }
}

NTSTATUS StreamingDevice::OpenMidiRenderPort(ULONG port) {
  // Ports outside the count table, or a device without MIDI, succeed without being counted.
  if (parser_ == nullptr || !parser_->HasMidi() || port >= MaxMidiRenderPorts) return STATUS_SUCCESS;
  // Opens are counted, and only the first one of a port enables its thru route.
  if (++midiRenderPortUses_[port] == 1) SetThruRoute(port, true);
  return STATUS_SUCCESS;
}

NTSTATUS StreamingDevice::CloseMidiRenderPort(ULONG port) {
  if (parser_ == nullptr || port >= MaxMidiRenderPorts) return STATUS_SUCCESS;
  // A close without an open would leave the count below zero and the next open without its route.
  if (midiRenderPortUses_[port] == 0) return STATUS_SUCCESS;
  // After a Stop the parser has let go of its descriptors and reports no MIDI, but the count still
  // drops: a count left behind would keep the next Start's first open from setting its route.
  if (--midiRenderPortUses_[port] == 0 && parser_->HasMidi()) SetThruRoute(port, false);
  return STATUS_SUCCESS;
}

void StreamingDevice::Slot52() {}

// ---- parser setters ----

template <typename Item>
NTSTATUS StreamingDevice::ForwardList(NTSTATUS (IUSBDescParser::*setter)(ULONG, const Item*), ULONG count,
                                      const Item* items) {
  // count and items are passed through untouched. Null checks are left to the parser.
  return parser_ != nullptr ? (parser_->*setter)(count, items) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::ForwardFirstWord(NTSTATUS (IUSBDescParser::*setter)(ULONG), const ULONG* values,
                                           ULONG count) {
  // Only the first value is forwarded; an empty list is refused.
  if (values == nullptr || count == 0) return STATUS_INVALID_PARAMETER;
  return parser_ != nullptr ? (parser_->*setter)(values[0]) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::Slot75(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot76(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot77(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::SetRates(ULONG, const ULONG* rates, ULONG count) {
  return ForwardList(&IUSBDescParser::SetRates, count, rates);
}

NTSTATUS StreamingDevice::SetMaxFramesPerRate(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetMaxFramesPerRate, count, values);
}

NTSTATUS StreamingDevice::SetBufferGranularity(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetBufferGranularity, count, values);
}

NTSTATUS StreamingDevice::SetBufferGranularity2(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetBufferGranularity2, count, values);
}

// Accepted but not handed to the parser: latencies come from the product table in GetLatencies.
NTSTATUS StreamingDevice::SetLatencies(ULONG, const LatencyTriple*, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot83(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::SetCaptureChannelNames(ULONG, const PCWSTR* names, ULONG count) {
  return ForwardList(&IUSBDescParser::SetCaptureChannelNames, count, names);
}

NTSTATUS StreamingDevice::SetCaptureChannelGroups(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetCaptureChannelGroups, count, values);
}

NTSTATUS StreamingDevice::SetRenderChannelNames(ULONG, const PCWSTR* names, ULONG count) {
  return ForwardList(&IUSBDescParser::SetRenderChannelNames, count, names);
}

NTSTATUS StreamingDevice::SetRenderChannelGroups(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetRenderChannelGroups, count, values);
}

NTSTATUS StreamingDevice::SetCapturePins(ULONG, const ULONG* nameIds, ULONG count) {
  return SetPins(true, nameIds, count);
}

NTSTATUS StreamingDevice::Slot89(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::SetRenderPins(ULONG, const ULONG* nameIds, ULONG count) {
  return SetPins(false, nameIds, count);
}

NTSTATUS StreamingDevice::Slot91(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot92(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot93(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::SetRenderFormats(ULONG, const StreamSegment* segments, ULONG count) {
  return ForwardList(&IUSBDescParser::SetRenderFormats, count, segments);
}

NTSTATUS StreamingDevice::SetCaptureFormats(ULONG, const StreamSegment* segments, ULONG count) {
  return ForwardList(&IUSBDescParser::SetCaptureFormats, count, segments);
}

NTSTATUS StreamingDevice::SetDefault2048Word(ULONG, const ULONG* values, ULONG count) {
  return ForwardFirstWord(&IUSBDescParser::SetDefault2048Word, values, count);
}

NTSTATUS StreamingDevice::SetDefault512Word(ULONG, const ULONG* values, ULONG count) {
  return ForwardFirstWord(&IUSBDescParser::SetDefault512Word, values, count);
}

NTSTATUS StreamingDevice::Slot98(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::Slot99(ULONG, PCVOID, ULONG) { return STATUS_SUCCESS; }

NTSTATUS StreamingDevice::SetDefaultFFFFWord(ULONG, const ULONG* values, ULONG count) {
  return ForwardFirstWord(&IUSBDescParser::SetDefaultFFFFWord, values, count);
}

NTSTATUS StreamingDevice::SetMidiRenderPortNames(ULONG, const PCWSTR* names, ULONG count) {
  return ForwardList(&IUSBDescParser::SetMidiRenderPortNames, count, names);
}

NTSTATUS StreamingDevice::SetMidiCapturePortNames(ULONG, const PCWSTR* names, ULONG count) {
  // The two trailing arguments are passed as zero and null.
  return parser_ != nullptr ? parser_->SetMidiCapturePortNames(count, names, 0, nullptr) : STATUS_UNSUCCESSFUL;
}

NTSTATUS StreamingDevice::SetMidiRenderPortGroups(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetMidiRenderPortGroups, count, values);
}

NTSTATUS StreamingDevice::SetMidiCapturePortGroups(ULONG, const LONG* values, ULONG count) {
  return ForwardList(&IUSBDescParser::SetMidiCapturePortGroups, count, values);
}

NTSTATUS StreamingDevice::HideMidiRenderPorts(ULONG, const ULONG* ports, ULONG count) {
  return ForwardList(&IUSBDescParser::HideMidiRenderPorts, count, ports);
}

NTSTATUS StreamingDevice::HideMidiCapturePorts(ULONG, const ULONG* ports, ULONG count) {
  return ForwardList(&IUSBDescParser::HideMidiCapturePorts, count, ports);
}

NTSTATUS StreamingDevice::SetMidiRenderPortLimits(ULONG, const ULONG* bytesPerSecond, ULONG count) {
  return ForwardList(&IUSBDescParser::SetMidiRenderPortLimits, count, bytesPerSecond);
}

// ---- product tables ----

NTSTATUS StreamingDevice::ApplyFrontEndTables(ULONG index) { return index == 0 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL; }

NTSTATUS StreamingDevice::ApplyRateTables(ULONG index) {
  if (index != 0) return STATUS_UNSUCCESSFUL;
  using namespace KestrelProduct;
  // FirstFailure lets every table be applied even after one fails, keeping the first failure. Each
  // table has RateCount entries.
  NTSTATUS status = SetRates(index, Rates, RateCount);
  status = FirstFailure(status, SetMaxFramesPerRate(index, MaxFramesPerPacket, RateCount));
  status = FirstFailure(status, SetBufferGranularity(index, BufferGranularity, RateCount));
  // The same granularity table fills both parser slots.
  status = FirstFailure(status, SetBufferGranularity2(index, BufferGranularity, RateCount));
  return FirstFailure(status, SetLatencies(index, Latencies, RateCount));
}

NTSTATUS StreamingDevice::ApplyChannelTables(ULONG index) {
  if (index != 0) return STATUS_UNSUCCESSFUL;
  using namespace KestrelProduct;
  // Kept as locals so their addresses can go out as one-value lists.
  const ULONG maxFrames = MaxBufferFrames;
  const ULONG minFrames = MinBufferFrames;
  NTSTATUS status = SetCaptureChannelNames(index, CaptureChannelNames, CaptureChannels);
  status = FirstFailure(status, SetRenderChannelNames(index, RenderChannelNames, RenderChannels));
  status = FirstFailure(status, SetDefault2048Word(index, &maxFrames, 1));
  return FirstFailure(status, SetDefault512Word(index, &minFrames, 1));
}

NTSTATUS StreamingDevice::ApplyProductNameTables(ULONG index) {
  if (index != 0) return STATUS_UNSUCCESSFUL;
  const PCWSTR names[1] = {KestrelProduct::NameWide};
  // The product name is used as the one render port name and the one capture port name.
  NTSTATUS status = SetMidiRenderPortNames(index, names, 1);
  return FirstFailure(status, SetMidiCapturePortNames(index, names, 1));
}

// ---- pin names ----

namespace {

// The channels a direction streams. The product's channel names outnumber a smaller device's channels
// (a stereo device is still given "In 1".."In 8"); its pins, and the filters made from them, cover
// only the channels the device has.
ULONGLONG StreamedChannels(const StreamConfigurationBlock& block, bool capture) {
  // The hardware channel counts, not the counts of the product's name tables.
  return capture ? block.NumHardwareCaptureChannels : block.NumHardwareRenderChannels;
}

}  // namespace

NTSTATUS StreamingDevice::SetPins(bool capture, const ULONG* nameIds, ULONG count) {
  if (parser_ == nullptr) return STATUS_UNSUCCESSFUL;
  if (nameIds == nullptr || count == 0) return STATUS_INVALID_PARAMETER;
  for (ULONG i = 0; i < count; ++i) {
    // Every id must index PinNameTable before anything is allocated.
    if (nameIds[i] >= PinNameCount) return STATUS_INVALID_PARAMETER;
  }
  AudioStreamerConfiguration* audio = parser_->GetAudioConfiguration();
  if (audio == nullptr) return STATUS_UNSUCCESSFUL;
  const ULONGLONG channels = StreamedChannels(audio->Block(), capture);
  // A direction wider than MaxNamedChannels is refused, which also keeps the narrowing below
  // exact.
  if (channels > MaxNamedChannels) return STATUS_INVALID_PARAMETER;
  // One block: the pin layouts, then the pins' name ids, names and GUID pointers.
  const SIZE_T bytes = count * (sizeof(PinLayout) + sizeof(ULONG) + sizeof(PCWSTR) + sizeof(const GUID*));
  auto* memory = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, ListTag));
  if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The block holds, in order, the name pointers, the GUID pointers, the layouts and the name ids,
  // each with count entries, because SplitPins writes at most count pins.
  auto* names = reinterpret_cast<PCWSTR*>(memory);
  auto* guids = reinterpret_cast<const GUID**>(names + count);
  auto* layout = reinterpret_cast<PinLayout*>(guids + count);
  auto* pinNameIds = reinterpret_cast<ULONG*>(layout + count);
  // The names and GUIDs are filled only for the pins SplitPins produced, and only that many are
  // passed to the parser.
  const ULONG pins = SplitPins(nameIds, count, static_cast<ULONG>(channels), layout, pinNameIds);
  for (ULONG i = 0; i < pins; ++i) {
    names[i] = PinNameTable[pinNameIds[i]].Name;
    guids[i] = &PinNameTable[pinNameIds[i]].Guid;
  }
  const NTSTATUS status = capture ? parser_->SetCapturePins(pins, layout, names, guids)
                                  : parser_->SetRenderPins(pins, layout, names, guids);
  // The block is freed as soon as the parser call returns.
  ExFreePoolWithTag(memory, ListTag);
  return status;
}

// The configurations the descriptors give carry channel names but no pins; every direction that
// streams channels and has no pins gets generated ones, render first.
NTSTATUS StreamingDevice::BuildPinNames(AudioStreamerConfiguration* configuration) {
  NTSTATUS status = STATUS_SUCCESS;
  for (bool capture : {false, true}) {
    const StreamConfigurationBlock& block = configuration->Block();
    const ULONGLONG channels = StreamedChannels(block, capture);
    const ULONGLONG pins = capture ? block.CapturePinCount : block.RenderPinCount;
    // A direction with no channels, with pins of its own, or wider than MaxNamedChannels is left
    // as it is.
    if (channels == 0 || pins != 0 || channels > MaxNamedChannels) continue;
    const auto width = static_cast<ULONG>(channels);
    // PinNameIdCapacity covers BuildPinNameIds' worst case. For example, 5 channels need 1 + 3 = 4
    // ids: Multichannel, two pairs and a mono id.
    const SIZE_T bytes = PinNameIdCapacity(width) * sizeof(ULONG);
    auto* ids = static_cast<ULONG*>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, ListTag));
    // An allocation failure returns at once, even if the render pins were already set.
    if (ids == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const ULONG count =
        BuildPinNameIds(capture ? block.CaptureGroupCodes : block.RenderGroupCodes, width, capture, ids);
    const ULONG index = static_cast<ULONG>(audioIndex_);
    // The generated ids go through the same checks and split as ids from a client, under the
    // current audio index.
    status = FirstFailure(status, capture ? SetCapturePins(index, ids, count) : SetRenderPins(index, ids, count));
    ExFreePoolWithTag(ids, ListTag);
  }
  return status;
}
