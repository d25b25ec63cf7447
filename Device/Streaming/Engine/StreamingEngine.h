// The streaming engine: the controller between the device model and the USB layer. It opens and
// closes the USB side, writes sample rates through the device's clock controls, starts and stops
// isochronous streaming with a settle delay after each rate change, passes captured packets and
// render requests between the USB layer and the stream buffer, keeps the callback delay of each USB
// port in the registry, asks the device's clock whether it is locked, runs MIDI input and the 1-ms
// MIDI output pacing with per-port byte budgets, and keeps the MIDI thru routes.
//
// Threads: the device model calls at PASSIVE_LEVEL, except RequestStreaming, RequestMidi and
// SetSampleRate, which also come at DISPATCH_LEVEL and then queue a work item (remove lock held,
// run only while the device is started). SetStreamConfiguration and SetMidiConfiguration may come
// at DISPATCH_LEVEL too (the stream buffer and the MIDI port manager pass them on under the device
// model's lock): the stop they ask for is then queued, and the tables they replace are swapped
// under the locks of the paths that read them. Everything that changes streaming or MIDI state
// runs at passive level under the engine mutex. The stream callbacks run at DISPATCH_LEVEL in USB
// completions, the pacing pass in its timer's DPC.
//
// Lock order: the capture lock (held while a captured packet is gathered and delivered) before the
// stream buffer's locks.
#pragma once

#include "Device/Streaming/Audio/StreamBufferEngine.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Engine/StreamingEngineOwner.h"
#include "Device/Streaming/Midi/MidiPortOwner.h"
#include "Device/Streaming/Midi/MidiRouteTable.h"
#include "Device/Streaming/Midi/UsbMidiInput.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Device/Streaming/Usb/IsochronousRing.h"
#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbMidiTransport.h"
#include "Device/Streaming/Usb/UsbStreamingTransport.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

class DeviceStreamBuffer;
class DeviceOwner;
class MidiPortManager;
struct DeviceWorkRecord;

// Reasons of Stop.
inline constexpr ULONG STOP_REASON_START_FAILED = 0;
inline constexpr ULONG STOP_REASON_PNP_STOP = 5;
inline constexpr ULONG STOP_REASON_DEVICE_GONE = 6;
inline constexpr ULONG STOP_REASON_POWER_DOWN = 8;

// What a streaming request asks for, and what RequestStreamingState answers.
enum class StreamRequest : ULONG { Stop = 0, Start = 1, Restart = 2 };
inline constexpr LONG STREAM_REQUEST_DONE = 0;
inline constexpr LONG STREAM_REQUEST_NOTHING_TO_DO = 1;
inline constexpr LONG STREAM_REQUEST_PENDING = 2;
inline constexpr LONG STREAM_REQUEST_TOO_EARLY = 3;
inline constexpr LONG STREAM_REQUEST_QUEUED = 4;
inline constexpr LONG STREAM_REQUEST_REFUSED = -1;

// StartAudio's answer when it wrote the rate and left the start to a work item after the settle
// delay.
inline constexpr NTSTATUS STATUS_START_DEFERRED = 0x60000001;

enum class MidiState : LONG { Stopping = 0, Stopped = 1, Starting = 2, Running = 3 };

// The parts of the streaming path that are built on their own: borrowed; the engine refuses what
// needs a part it does not have.
struct StreamingEngineParts {
  DeviceStreamBuffer* StreamBuffer = nullptr;
  MidiPortManager* MidiPorts = nullptr;
  // Both halves of the transport; null: the engine's own USB-MIDI transport on its USB layer and,
  // unless `Isochronous` says otherwise, its own ring.
  UsbStreamingTransport* Transport = nullptr;
  // The audio streams; null: the engine's own isochronous ring on its USB layer.
  IsochronousTransport* Isochronous = nullptr;
};

// The engine as the device model reaches it (the device model's tests stand a double in): opening
// and configuring the USB side, the sample rate, the callback delay, the clock query, latencies, the
// rate list, MIDI thru routes, firmware version and extension blocks, the stream buffer and MIDI port
// manager, and what the device model reads of the engine's USB layer.
class IStreamingEngine {
 public:
  static constexpr ULONG RateListTag = PoolTag("Trpt");

  virtual ~IStreamingEngine() = default;

  virtual bool IsStreaming() = 0;
  virtual NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) = 0;
  virtual ULONG GetCallbackDelay() = 0;
  virtual NTSTATUS GetExtensionBlock(PVOID request, PVOID data) = 0;
  virtual NTSTATUS SetExtensionBlock(PVOID request, PVOID data) = 0;
  virtual NTSTATUS GetFirmwareVersion(BOOLEAN decimal, ULONG* a, ULONG* b, ULONG* c, ULONG* d) = 0;
  virtual void SetMidiRoute(ULONG renderPort, ULONG capturePort, bool on) = 0;

  virtual NTSTATUS Open(ULONG productType, ULONG settleDelayMs, ULONG audioControlInterface) = 0;
  virtual NTSTATUS Configure(ULONG audioControlInterface, ULONG audioConfiguration) = 0;
  virtual void Stop(ULONG reason) = 0;
  virtual void SetCallbackDelay(ULONG ms) = 0;
  virtual NTSTATUS GetExternalClock(BOOLEAN* locked, ULONG* rate) = 0;
  virtual void GetUsbLatencies(ULONG rate, ULONG* input, ULONG* output) = 0;
  // The list is the caller's, freed with RateListTag.
  virtual void BuildDeviceRateList(ULONG** rates, ULONG* count) = 0;
  virtual NTSTATUS SelectConfigurationIndex(ULONG index) = 0;
  // Null while the part is not there.
  virtual DeviceStreamBuffer* GetStreamBuffer() = 0;
  virtual MidiPortManager* GetMidiPortManager() = 0;

  virtual NTSTATUS QueryStreamingFunctions(BOOLEAN* audioPresent, BOOLEAN* midiPresent) = 0;
  virtual const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor() = 0;
  virtual const USB_CONFIGURATION_DESCRIPTOR* GetConfigurationDescriptor() = 0;
  virtual PUCHAR GetStringDescriptor(UCHAR index, PULONG returnedBytes) = 0;
  virtual BOOLEAN GetUsbFlag() = 0;
  virtual ULONG GetMeasuredRate() = 0;
};

class StreamingEngine : public IStreamingEngine, public MidiPortOwner, public StreamBufferEngine {
 public:
  static constexpr ULONG ProductTypeKestrel = 3;
  static constexpr ULONG MaxCallbackDelay = 10;
  static constexpr ULONG DefaultCallbackDelay = 3;
  static constexpr ULONG GatherSlotCount = 4;
  // Segments a gather table holds per direction; a configuration with more leaves the rest out.
  static constexpr ULONG MaxGatherSegments = 32;
  // The clock selector's input that the engine selects after each rate change: the internal clock.
  static constexpr UCHAR InternalClockInput = 1;
  // The clock source the clock query asks (entity 0x29 on interface 1), moved on by 256 for each
  // step of the clock selection's source index.
  static constexpr USHORT ClockQueryIndex = 0x2901;
  static constexpr ULONG RegistryPathUnits = 256;
  // The extension request block: a kind word at byte 24 that must be ExtensionKindSetup, and the
  // SetupRecord from byte 28. The data block that goes with it holds ExtensionDataBytes.
  static constexpr ULONG ExtensionRequestBytes = 96;
  static constexpr ULONG ExtensionDataBytes = 128;
  static constexpr ULONG ExtensionKindOffset = 24;
  static constexpr ULONG ExtensionSetupOffset = 28;
  static constexpr ULONG ExtensionKindSetup = 0x1000;
  static constexpr ULONG DeviceRateReplyBytes = 256;
  static constexpr LONG MidiOffset100ns = 20000;  // 2 ms
  static constexpr ULONG MaxMidiOutInFlight = 8;
  static constexpr ULONG PacingDebtLimit = 12;  // bytes a limited port may owe and still send

  // Borrows the device context, the device model (the owner) and the parts, and becomes the MIDI
  // port manager's owner; copies `registryPath`, the driver's service path (cut to fit).
  StreamingEngine(DeviceOwner& device, StreamingEngineOwner& model, PCWSTR registryPath,
                  const StreamingEngineParts& parts = {});
  // The device's removal has waited for every work item and the pacing timer; frees what is held.
  ~StreamingEngine() override;
  StreamingEngine(const StreamingEngine&) = delete;
  StreamingEngine& operator=(const StreamingEngine&) = delete;

  // ---- the engine's operation table, in slot order ----

  bool IsStreaming() override;                                                         // 0
  virtual bool IsMidiRunning();                                                       // 1
  // A new stream configuration (by ConfigurationID): stops streaming and sizes the gather tables.
  void SetStreamConfiguration(const StreamConfigurationBlock& block) override;        // 2
  // A new MIDI configuration: stops MIDI, sizes the routes and the pacing records.
  // STATUS_INVALID_PARAMETER for more ports than the routes hold, STATUS_INSUFFICIENT_RESOURCES.
  NTSTATUS SetMidiConfiguration(const MidiConfigurationBlock& configuration) override;  // 3
  // Writes rate `rateIndex` of configuration `configurationId` to the device, then selects the
  // clock input. Above passive level it queues itself and answers success.
  NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) override;             // 4
  LONG RequestStreaming(bool on) override;                                            // 5
  // Starts MIDI when it is stopped or stopping; otherwise keeps `value` as the resume flag.
  void RequestMidi(LONG value) override;                                              // 6
  // Which streaming functions the USB layer found; STATUS_UNSUCCESSFUL while not open.
  NTSTATUS QueryStreamingFunctions(BOOLEAN* audioPresent, BOOLEAN* midiPresent) override;  // 7
  // Frames the stream buffer keeps behind its ring so one packet can always be read whole.
  ULONG GetRingReserve(ULONG rate) override;                                          // 8
  ULONG GetCallbackDelay() override;                                                   // 9
  virtual ULONG GetMaxCallbackDelay();                                                // 10
  // From the device descriptor, read on first use; 0 when it cannot be had.
  virtual ULONG GetUsbVendorId();                                                     // 11
  virtual ULONG GetUsbProductId();                                                    // 12
  // The client's request (ExtensionRequestBytes) and data block (ExtensionDataBytes), read from or
  // written to the device: STATUS_INVALID_PARAMETER when either is missing or the request's length
  // passes the data block or it goes to an interface outside the audio function,
  // STATUS_UNSUCCESSFUL for another kind of request.
  NTSTATUS GetExtensionBlock(PVOID request, PVOID data) override;                      // 13
  NTSTATUS SetExtensionBlock(PVOID request, PVOID data) override;                      // 14
  // The four parts of the version from bcdDevice; STATUS_UNSUCCESSFUL without a device descriptor.
  NTSTATUS GetFirmwareVersion(BOOLEAN decimal, ULONG* a, ULONG* b, ULONG* c, ULONG* d) override;  // 15
  virtual NTSTATUS CommandAndCycle(BOOLEAN cycle, ULONG value, ULONG index, ULONG command);  // 16
  void SetMidiRoute(ULONG renderPort, ULONG capturePort, bool on) override;            // 17

  // ---- operations the device model calls directly ----

  NTSTATUS Open(ULONG productType, ULONG settleDelayMs, ULONG audioControlInterface) override;
  NTSTATUS Configure(ULONG audioControlInterface, ULONG audioConfiguration) override;
  void Stop(ULONG reason) override;
  // Ignored while streaming; stores min(ms, 10) and gives the USB layer its delay.
  void SetCallbackDelay(ULONG ms) override;
  // Asks the device's clock source whether it is valid and, when it is, its rate. `*locked` is 0
  // when the validity request fails; its status is answered.
  NTSTATUS GetExternalClock(BOOLEAN* locked, ULONG* rate) override;
  void GetUsbLatencies(ULONG rate, ULONG* input, ULONG* output) override;
  // The rates of the clock source's RANGE answer, at most MaximumRangeRates, in non-paged pool with
  // RateListTag; null and 0 when there are none.
  void BuildDeviceRateList(ULONG** rates, ULONG* count) override;
  // Clamped to the device's last configuration; STATUS_UNSUCCESSFUL when the device descriptor
  // cannot be read.
  NTSTATUS SelectConfigurationIndex(ULONG index) override;
  // Start, stop or restart streaming (see the answers above). `force` stops at once and keeps the
  // streaming flag, so that the next Open resumes. A start without a stream buffer, without rates or
  // without a streaming setup is refused.
  LONG RequestStreamingState(StreamRequest type, bool force);
  // Whether each start hands the device model's streaming setup to the USB layer again. Off unless
  // set: the setup handed over when the USB side is configured stays in use.
  void SetReselectSetup(bool on) { reselectSetup_ = on ? 1 : 0; }
  LONG RequestMidiState(bool start, bool force);

  // ---- the USB layer as the device model reads it ----

  // Read from the device when needed (passive level), owned by the USB layer; null when they
  // cannot be had. The configuration descriptor is the whole one of the configuration index.
  const USB_DEVICE_DESCRIPTOR* GetDeviceDescriptor() override;
  const USB_CONFIGURATION_DESCRIPTOR* GetConfigurationDescriptor() override;
  // The USB layer's string read (see ReadUsbDeviceString); the caller frees the buffer.
  PUCHAR GetStringDescriptor(UCHAR index, PULONG returnedBytes) override;
  // The USB layer's flag that the control filter reports: the device runs at high speed.
  BOOLEAN GetUsbFlag() override;
  ULONG GetMeasuredRate() override;

  // ---- what the device model and tests read ----

  UsbDevice& Usb() { return usb_; }
  // The engine's own USB-MIDI transport (used unless a transport was handed in) and its decoder of
  // received transfers.
  const UsbMidiTransport& UsbMidi() const { return usbMidi_; }
  const UsbMidiInput& MidiInputDecoder() const { return midiInput_; }
  DeviceStreamBuffer* GetStreamBuffer() override { return streamBuffer_; }
  MidiPortManager* GetMidiPortManager() override { return midiPorts_; }
  bool IsOpened() const { return opened_ != 0; }
  bool IsConfigured() const { return configured_ != 0; }
  bool IsStreamingActive() const { return streamingActive_ != 0; }
  MidiState CurrentMidiState() const { return static_cast<MidiState>(midiState_); }
  LONG MidiResume() const { return midiResume_; }
  ULONG ConfigurationIndex() const { return static_cast<ULONG>(configurationIndex_); }
  LONG RenderPrefillCount() const { return renderPrefillCount_; }
  const MidiRouteTable& Routes() const { return routes_; }
  // The pacing allowance of one 1-ms tick of a render port: whole bytes and ten-millionths.
  bool PacingAllowance(ULONG port, ULONG* whole, ULONG* fraction) const;
  // Registry key and value name of the callback delay for audio configuration `index`.
  NTSTATUS CallbackDelayValueName(ULONG index, PWSTR name, SIZE_T nameBytes);
  PCWSTR EngineKeyPath();

 private:
  struct PacingRecord {
    ULONG WholePerTick;
    ULONG FractionPerTick;  // ten-millionths of a byte
    LONG DebtWhole;
    LONG DebtFraction;
  };
  struct GatherSlot {
    ULONG StartFrame;
    ULONG Arrived;
    ULONG Flags;
    PVOID* Pointers;
  };

  // Work items: each holds the remove lock and runs only while the device is started.
  static void OnStreamingWork(DeviceWorkRecord& record);
  static void OnStreamingWorkSkipped(DeviceWorkRecord& record);
  static void OnSampleRateWork(DeviceWorkRecord& record);
  static void OnRequestStreamingWork(DeviceWorkRecord& record);
  static void OnMidiWork(DeviceWorkRecord& record);
  static void OnMidiWorkSkipped(DeviceWorkRecord& record);
  volatile UCHAR& PendingMark(StreamRequest type);
  bool QueueStreamingWork(StreamRequest type);
  LONG StreamingStateLocked(StreamRequest type, bool force);
  NTSTATUS StartAudio(const StreamingSetup& setup, ULONG rate, ULONG rateIndex, ULONG framesPerMs, bool restart);
  void StopAudio(bool force);
  ULONG FramesPerMs(ULONG rateIndex) const;
  bool SettleDelayPassed() const;
  LONGLONG SettleRemaining100ns() const;

  void StartMidi();
  void StopMidi();

  // Callback delay in the registry.
  ULONG ReadCallbackDelay(ULONG index);
  void WriteCallbackDelay(ULONG ms, ULONG index);
  bool BuildEngineKeyPath();

  // Gather tables, under the capture lock.
  bool AllocateGatherTables(ULONG captureSegments, ULONG usedSegments, ULONG renderSegments);
  void FreeGatherTables();
  GatherSlot* FindGatherSlot(ULONG startFrame);

  NTSTATUS ExtensionBlock(PVOID request, PVOID data, ULONG transferFlags);

  // Stream callbacks (DISPATCH_LEVEL).
  static RenderRequestCallback OnRenderRequest;
  static RenderDoneCallback OnRenderDone;
  static CaptureDataCallback OnCaptureData;
  static StreamErrorCallback OnStreamError;
  static LatencyRaiseCallback OnLatencyRaise;
  static MidiInputCallback OnMidiInput;
  static void OnPacingTick(PVOID context);
  void PacingPass();
  void CaptureData(ULONG startFrame, ULONG samples, ULONG pairOffset, PVOID data, ULONG flags, ULONG renderSamples);
  void MidiInput(const UCHAR* data, ULONG bytes);

  DeviceOwner& device_;
  LONGLONG configurationIndex_ = 0;  // USB configuration descriptor in use
  volatile UCHAR opened_ = 0;
  UCHAR configured_ = 0;
  UCHAR forceRate_ = 1;
  DeviceStreamBuffer* streamBuffer_;
  StreamConfigurationBlock configuration_{};
  volatile UCHAR streamingActive_ = 0;
  // Starts that failed in a row (not for a device gone) with no stop since: while there are any, a
  // restart asked starts streaming.
  volatile UCHAR failedStarts_ = 0;
  volatile UCHAR discontinuity_ = 0;
  volatile LONG renderPrefillCount_ = 0;
  // Interrupt time (100 ns) of the last start and of the last rate written to the device.
  LONGLONG streamStartTime_ = 0;
  LONGLONG rateChangeTime_ = 0;
  volatile UCHAR stopPending_ = 0;
  volatile UCHAR startPending_ = 0;
  volatile UCHAR restartPending_ = 0;
  MidiPortManager* midiPorts_;
  MidiConfigurationBlock midiConfiguration_{};
  volatile LONG midiState_ = static_cast<LONG>(MidiState::Stopped);
  volatile LONG midiResume_ = 0;
  LONG midiOutputOffset_ = MidiOffset100ns;
  LONG midiInputOffset_ = MidiOffset100ns;
  StreamingEngineOwner& model_;
  WCHAR servicePath_[RegistryPathUnits] = {};
  WCHAR engineKeyPath_[RegistryPathUnits] = {};
  DirectDpcTimer pacingTimer_;
  KMUTEX engineMutex_{};
  KEVENT pacingIdle_{};
  // Guards the pacing records against a configuration change while a pass runs.
  KSPIN_LOCK pacingLock_ = 0;
  PacingRecord* pacingRecords_ = nullptr;
  ULONG pacingRecordCount_ = 0;
  ULONGLONG lastServedPort_ = 0;
  KMUTEX midiMutex_{};
  ULONG settleDelayMs_ = 0;
  ULONG productType_ = 0;
  UsbDevice usb_;
  IsochronousRing ring_;
  UsbMidiTransport usbMidi_;
  MidiTransport* transport_;
  IsochronousTransport* isochronous_;
  ULONGLONG audioConfiguration_ = 0;
  UCHAR rateSwitched_ = 0;
  UCHAR reselectSetup_ = 0;
  MidiRouteTable routes_;
  UsbMidiInput midiInput_;
  ULONG callbackDelay_ = DefaultCallbackDelay;
  GatherSlot gather_[GatherSlotCount] = {};
  PVOID* directPointers_ = nullptr;  // the table of a packet delivered without gathering
  ULONG gatherSegmentsInUse_ = 0;
  ULONG gatherSegments_ = 0;
  KSPIN_LOCK captureLock_ = 0;
  // Set at each start: the rate index streamed and the lead handed with each captured packet.
  ULONG streamRateIndex_ = 0;
  ULONG captureLead_ = 0;
  // The callback delay's value name: its topology part is asked once per engine, when first needed.
  WCHAR valueName_[64] = {};
};
