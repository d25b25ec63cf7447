// The device model: one object per device, created by the device context and reached from every
// filter, pin and property handler. It owns the descriptor parser, the MIDI port-name writer and the
// 750-ms sync-state poll, and reaches the streaming engine through GetEngine, which the product
// class implements. Most operations forward to the engine, its stream buffer or the parser; the
// ones that decide are the bring-up (ApplyConfiguration), the sync-state poll, the nearest-rate
// search, latencies, clock-source answers, pin names and the media-category names.
//
// The operations are virtual and kept in the order of the maker's operation table (slot numbers in
// the comments). Slots that the table keeps without a meaning have fixed answers and are named by
// their number.
//
// Threads: PnP dispatch and property handlers call at PASSIVE_LEVEL; pin processing and DPCs at up
// to DISPATCH_LEVEL. ApplyStreamConfiguration and SetMidiConfiguration are serialised by the model's
// spin lock; the sync poll runs at passive level in its timer's work item, one pass at a time.
#pragma once

#include "Device/Streaming/Configuration/ClockRecords.h"
#include "Device/Streaming/Engine/StreamingEngineOwner.h"
#include "Device/Streaming/Model/MidiPortNameWriter.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Device/Streaming/Usb/StreamingSetup.h"
#include "Device/Streaming/Usb/USBDescParser.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/DevicePnp.h"

class AudioStreamerConfiguration;
class DeviceEventSink;
class DeviceStreamBuffer;
class DeviceOwner;
class MidiPortManager;
class MidiStreamerConfiguration;
class IStreamingEngine;
struct LatencyTriple;
struct MatrixBlock;
struct MidiConfigurationBlock;
struct StreamConfigurationBlock;

// GetSyncState's answers.
inline constexpr LONG SYNC_STATE_NO_LOCK = 0;
inline constexpr LONG SYNC_STATE_LOCKED = 1;
inline constexpr LONG SYNC_STATE_LOCKED_OTHER_RATE = 2;

class StreamingDevice : public PoolObject, public StreamingEngineOwner {
 public:
  static constexpr ULONG MaxMidiRenderPorts = 16;
  static constexpr ULONG SyncPollPeriodMs = 750;
  static constexpr ULONG StatusBlockBytes = 1024;
  static constexpr ULONG MaxLevels = 64;

  // Takes ownership of `parser` (a pool object; null when it could not be had).
  // `registryPath` is the driver's service path, copied by the port-name writer.
  StreamingDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser);
  // Stops both timers and frees the parser and the rate list.
  virtual ~StreamingDevice();
  StreamingDevice(const StreamingDevice&) = delete;
  StreamingDevice& operator=(const StreamingDevice&) = delete;

  virtual void SetOwner(DeviceEventSink* owner);                                         // 0
  virtual NTSTATUS Start(PCM_RESOURCE_LIST translatedResources);                          // 1
  virtual NTSTATUS ApplyConfiguration();                                                 // 2
  virtual void Stop(ULONG reason);                                                       // 3
  virtual bool IsStarted();                                                              // 4
  virtual NTSTATUS GetFunctionPresence(BOOLEAN* audioPresent, BOOLEAN* midiPresent);     // 5
  virtual void GetFixedChannelCounts(ULONG* renderCount, ULONG* captureCount);           // 6
  virtual void GetFixedMidiPortCounts(ULONG* renderCount, ULONG* captureCount);          // 7
  virtual NTSTATUS GetAudioConfiguration(StreamConfigurationBlock* block);               // 8
  virtual HRESULT GetMidiConfiguration(MidiConfigurationBlock* configuration);            // 9
  virtual ULONGLONG GetInterruptTime();                                                  // 10
  virtual ULONG GetVendorId();                                                           // 11
  virtual ULONG GetProductId();                                                          // 12
  virtual PCWSTR GetDeviceName();                                                        // 13
  virtual PCSTR GetProductName();                                                        // 14
  virtual ULONG GetDescriptorValue512();                                                 // 15
  virtual ULONG GetDescriptorValue96();                                                  // 16
  virtual HRESULT GetLatencies(ULONG rate, ULONG bufferFrames, ULONG* input, ULONG* output);  // 17
  virtual ULONG GetCallbackDelay();                                                      // 18
  virtual NTSTATUS SetCallbackDelay(ULONG ms);                                           // 19
  virtual NTSTATUS GetClockSelection(ClockSelectionRecord* selection) override;          // 20
  virtual NTSTATUS GetClockSourceId(ULONG index, GUID* id);                              // 21
  virtual bool IsClockSourceSelected() override;                                         // 22
  virtual NTSTATUS GetClockSources(ClockSourceList* list);                               // 23
  virtual NTSTATUS SelectClockSource(ULONG index);                                       // 24
  virtual LONG GetSyncState();                                                           // 25
  virtual LONG GetSyncStateCached();                                                     // 26
  virtual ULONG GetSampleRate();                                                         // 27
  virtual NTSTATUS GetCurrentRateIndex(ULONG* rateIndex, ULONG* configurationId);        // 28
  virtual bool IsSampleRateSupported(ULONG rate);                                        // 29
  virtual ULONG SnapToRate(ULONG rate, ULONG* configurationId) override;                 // 30
  virtual ULONG GetBufferSizeGranularity(ULONG rateIndex);                               // 31
  virtual ULONG GetDescriptorValue16();                                                  // 32
  virtual NTSTATUS GetFirmwareVersion(ULONG* a, ULONG* b, ULONG* c, ULONG* d);           // 33
  virtual NTSTATUS GetExtensionBlock(PVOID request, PVOID data);                         // 34
  virtual NTSTATUS SetExtensionBlock(PVOID request, PVOID data);                         // 35
  virtual NTSTATUS Slot36();                                                             // 36
  virtual NTSTATUS SetExclusiveUse(ULONG acquire);                                       // 37
  virtual BOOLEAN GetDeviceFlag();                                                       // 38
  virtual BOOLEAN GetEngineFlag();                                                       // 39
  virtual HRESULT Slot40();                                                              // 40
  virtual HRESULT Slot41(ULONG* value);                                                  // 41
  virtual NTSTATUS GetStatusBlock(PVOID block);                                          // 42
  virtual NTSTATUS GetMatrixBlock(MatrixBlock* block);                                   // 43
  virtual NTSTATUS SetMatrixBlock(const MatrixBlock* block);                             // 44
  virtual NTSTATUS GetInputLevels(ULONG* levels, ULONG* count);                          // 45
  virtual NTSTATUS GetOutputLevels(ULONG* levels, ULONG* count);                         // 46
  virtual BOOLEAN GetHardwareSwitch();                                                   // 47
  virtual NTSTATUS SetHardwareSwitch(BOOLEAN on);                                        // 48
  virtual void GetRateList(ULONG* count, const ULONG** rates);                           // 49
  virtual NTSTATUS OpenMidiRenderPort(ULONG port);                                       // 50
  virtual NTSTATUS CloseMidiRenderPort(ULONG port);                                      // 51
  virtual void Slot52();                                                                 // 52
  virtual ParserRecord GetParserRecord(ULONG audioConfiguration);                        // 53
  virtual const StreamingSetup* GetStreamingSetup(ULONG audioConfiguration) override;    // 54
  virtual NTSTATUS Slot55();                                                             // 55
  virtual const StreamingSetup* GetVendorInterfaceRecord();                              // 56
  virtual NTSTATUS SelectLastConfiguration();                                            // 57
  virtual NTSTATUS ParseDescriptors();                                                   // 58
  virtual NTSTATUS OpenAudio();                                                          // 59
  virtual NTSTATUS BuildRateList();                                                      // 60
  virtual NTSTATUS OpenEngine();                                                         // 61
  virtual NTSTATUS InitializeClock();                                                    // 62
  virtual NTSTATUS Slot63();                                                             // 63
  virtual NTSTATUS ClearFrontEndIndex(ULONG value);                                      // 64
  virtual NTSTATUS ClearAudioIndex(ULONG value);                                         // 65
  virtual NTSTATUS ClearMidiIndex(ULONG value);                                          // 66
  virtual ULONG GetProductType();                                                        // 67
  virtual NTSTATUS ApplyStreamConfiguration(AudioStreamerConfiguration* record, LONG rateIndex);  // 68
  virtual NTSTATUS SetMidiConfiguration(MidiStreamerConfiguration* record);               // 69
  virtual IStreamingEngine* GetEngine() = 0;                                              // 70
  virtual const IStreamingEngine* GetEngine() const = 0;                                  // 71
  virtual void OnSyncPollTimer();                                                        // 72
  virtual void WriteMediaCategoryNames();                                                // 73
  virtual NTSTATUS SelectAudioConfigurationIndex(ULONG count, ULONG value);              // 74
  virtual NTSTATUS Slot75(ULONG index, PCVOID data, ULONG count);                        // 75
  virtual NTSTATUS Slot76(ULONG index, PCVOID data, ULONG count);                        // 76
  virtual NTSTATUS Slot77(ULONG index, PCVOID data, ULONG count);                        // 77
  virtual NTSTATUS SetRates(ULONG index, const ULONG* rates, ULONG count);               // 78
  virtual NTSTATUS SetMaxFramesPerRate(ULONG index, const LONG* values, ULONG count);    // 79
  virtual NTSTATUS SetBufferGranularity(ULONG index, const LONG* values, ULONG count);   // 80
  virtual NTSTATUS SetBufferGranularity2(ULONG index, const LONG* values, ULONG count);  // 81
  // The triples serve GetLatencies straight from the product table; this slot keeps nothing.
  virtual NTSTATUS SetLatencies(ULONG index, const LatencyTriple* triples, ULONG count);  // 82
  virtual NTSTATUS Slot83(ULONG index, PCVOID data, ULONG count);                        // 83
  virtual NTSTATUS SetCaptureChannelNames(ULONG index, const PCWSTR* names, ULONG count);  // 84
  virtual NTSTATUS SetCaptureChannelGroups(ULONG index, const LONG* values, ULONG count);  // 85
  virtual NTSTATUS SetRenderChannelNames(ULONG index, const PCWSTR* names, ULONG count);   // 86
  virtual NTSTATUS SetRenderChannelGroups(ULONG index, const LONG* values, ULONG count);   // 87
  // `nameIds` index the pin-name table; the channels are split into one pin per id.
  virtual NTSTATUS SetCapturePins(ULONG index, const ULONG* nameIds, ULONG count);       // 88
  virtual NTSTATUS Slot89(ULONG index, PCVOID data, ULONG count);                        // 89
  virtual NTSTATUS SetRenderPins(ULONG index, const ULONG* nameIds, ULONG count);        // 90
  virtual NTSTATUS Slot91(ULONG index, PCVOID data, ULONG count);                        // 91
  virtual NTSTATUS Slot92(ULONG index, PCVOID data, ULONG count);                        // 92
  virtual NTSTATUS Slot93(ULONG index, PCVOID data, ULONG count);                        // 93
  virtual NTSTATUS SetRenderFormats(ULONG index, const StreamSegment* segments, ULONG count);   // 94
  virtual NTSTATUS SetCaptureFormats(ULONG index, const StreamSegment* segments, ULONG count);  // 95
  // 96, 97 and 100 pass the first word of `values`.
  virtual NTSTATUS SetDefault2048Word(ULONG index, const ULONG* values, ULONG count);    // 96
  virtual NTSTATUS SetDefault512Word(ULONG index, const ULONG* values, ULONG count);     // 97
  virtual NTSTATUS Slot98(ULONG index, PCVOID data, ULONG count);                        // 98
  virtual NTSTATUS Slot99(ULONG index, PCVOID data, ULONG count);                        // 99
  virtual NTSTATUS SetDefaultFFFFWord(ULONG index, const ULONG* values, ULONG count);    // 100
  virtual NTSTATUS SetMidiRenderPortNames(ULONG index, const PCWSTR* names, ULONG count);   // 101
  virtual NTSTATUS SetMidiCapturePortNames(ULONG index, const PCWSTR* names, ULONG count);  // 102
  virtual NTSTATUS SetMidiRenderPortGroups(ULONG index, const LONG* values, ULONG count);   // 103
  virtual NTSTATUS SetMidiCapturePortGroups(ULONG index, const LONG* values, ULONG count);  // 104
  virtual NTSTATUS HideMidiRenderPorts(ULONG index, const ULONG* ports, ULONG count);       // 105
  virtual NTSTATUS HideMidiCapturePorts(ULONG index, const ULONG* ports, ULONG count);      // 106
  virtual NTSTATUS SetMidiRenderPortLimits(ULONG index, const ULONG* bytesPerSecond, ULONG count);  // 107
  virtual NTSTATUS ApplyFrontEndTables(ULONG index);                                     // 108
  virtual NTSTATUS ApplyRateTables(ULONG index);                                         // 109
  virtual NTSTATUS ApplyChannelTables(ULONG index);                                      // 110
  virtual NTSTATUS ApplyProductNameTables(ULONG index);                                  // 111

  // The remove-lock forwarders of the owner link.
  bool AcquireRemoveLock();
  void ReleaseRemoveLock();

  // What tests and the demo read.
  ULONG CurrentConfigurationId() const { return currentConfigurationId_; }
  ULONG PreviousConfigurationId() const { return previousConfigurationId_; }
  ULONG MidiConfigurationId() const { return midiConfigurationId_; }
  LONG MidiRenderPortUses(ULONG port) const { return port < MaxMidiRenderPorts ? midiRenderPortUses_[port] : 0; }
  LONGLONG SelectedClockSource() const { return selectedClockSource_; }
  const DpcTimer& SyncPollTimer() const { return syncPollTimer_; }
  const MidiPortNameWriter& PortNameWriter() const { return portNameWriter_; }

 private:
  static void OnSyncPollTick(PVOID context);
  // The engine's stream buffer and MIDI port manager; null without the engine or the part.
  DeviceStreamBuffer* StreamBuffer();
  MidiPortManager* MidiPorts();
  NTSTATUS ClearIndex(LONG* field, ULONG value);
  // The parser setters' forwarders: STATUS_UNSUCCESSFUL without a parser.
  template <typename Item>
  NTSTATUS ForwardList(NTSTATUS (IUSBDescParser::*setter)(ULONG, const Item*), ULONG count, const Item* items);
  // Passes the first of `values`; STATUS_INVALID_PARAMETER when there is none.
  NTSTATUS ForwardFirstWord(NTSTATUS (IUSBDescParser::*setter)(ULONG), const ULONG* values, ULONG count);
  // Runs `rowCall` on each row a user-mode matrix request names, after checking it fits.
  template <typename Block, typename RowCall>
  NTSTATUS ForEachMatrixRow(Block* block, RowCall rowCall);
  NTSTATUS GetLevels(HRESULT (DeviceStreamBuffer::*getter)(ULONG*, ULONG*), ULONG* levels, ULONG* count);
  // Adds or removes render port `port`'s thru route, when the MIDI configuration gives it one.
  void SetThruRoute(ULONG port, bool enable);
  NTSTATUS SetPins(bool capture, const ULONG* nameIds, ULONG count);
  NTSTATUS BuildPinNames(AudioStreamerConfiguration* configuration);
  ULONG AudioControlInterfaceNumber();
  void FreeRateList();

  USBDescParser* parser_;
  LONG frontEndIndex_ = 0;
  LONG audioIndex_ = 1;
  LONG midiIndex_ = 1;
  DeviceOwner& device_;
  // Configuration ids are unsigned: moving a refused id on by 0x7FFFFFFF wraps instead of overflowing.
  ULONG currentConfigurationId_ = 0xFFFFFFFF;
  ULONG previousConfigurationId_ = 0xFFFFFFFF;
  ULONG midiConfigurationId_ = 0xFFFFFFFF;
  UCHAR started_ = 0;
  LONGLONG selectedClockSource_ = 0;  // -1 while a selection is in progress
  UCHAR deviceFlag_ = 0;
  volatile LONG syncPollBusy_ = 0;
  LONG syncState_ = SYNC_STATE_NO_LOCK;
  ULONG lastDetectedRate_ = 0;
  ULONG lastMeasuredRate_ = 0;
  UCHAR wasStreaming_ = 0;
  KSPIN_LOCK lock_ = 0;
  DpcTimer syncPollTimer_;
  DeviceEventSink* owner_ = nullptr;
  ULONG rateCount_ = 0;
  ULONG* rates_ = nullptr;
  LONG midiRenderPortUses_[MaxMidiRenderPorts] = {};
  StreamingSetup vendorInterfaceRecord_ = {};
  // Kept per device so two devices never share a setup the USB layer is reading.
  StreamingSetup streamingSetup_ = {};
  MidiPortNameWriter portNameWriter_;
};
