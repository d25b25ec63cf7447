// The USB descriptor parser as the device model asks it: which audio and MIDI functions the device
// has, the audio and MIDI streamer configurations built from its descriptors, the setters through
// which the device model writes its product tables over them, and the few direct questions of the
// bring-up (interface numbers, class version, bit resolution, feedback endpoint, parser record).
// Operations of the parser's interface are listed in its slot order; the direct operations follow.
#pragma once

#include "Device/Streaming/PoolObject.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

class AudioStreamerConfiguration;
class MidiStreamerConfiguration;
struct PinLayout;
struct StreamSegment;

// Reads string descriptor `index` of the device: the descriptor with its 2-byte header, followed by
// a zero unit, in non-paged pool that the caller frees; null on failure.
using StringDescriptorReader = PUCHAR (*)(PVOID context, UCHAR index);

// The interfaces and alternate settings of one audio configuration's render and capture streams.
struct ParserRecord {
  LONG RenderInterface;  // -1 when there is no render stream
  UCHAR RenderAlternateSetting;
  LONG CaptureInterface;  // -1 when there is no capture stream
  UCHAR CaptureAlternateSetting;
};

// The `kind` of GetUacVersion and CountConfigurations.
inline constexpr ULONG ParserKindMidi = 0;
inline constexpr ULONG ParserKindAudio = 1;

class USBDescParser : public PoolObject {
 public:
  virtual ~USBDescParser() = default;

  // ---- interface operations, slot order ----
  // 0: both descriptors are attached.
  virtual bool IsValid() = 0;
  // 2: the product string, UTF-16, owned by the parser; empty when the device names none.
  virtual PCWSTR GetProductName() = 0;
  // 4
  virtual bool HasAudio() = 0;
  // 5: the current audio configuration, owned by the parser; null when there is none.
  virtual AudioStreamerConfiguration* GetAudioConfiguration() = 0;
  // 7: 32 when the index is past the rate count.
  virtual ULONG GetBufferGranularity(ULONG rateIndex) = 0;
  // 8, 9
  virtual ULONG GetRateCount() = 0;
  virtual ULONG GetRateAt(ULONG index) = 0;
  // 10-24: the setters write into the current audio configuration.
  virtual NTSTATUS SetRates(ULONG count, const ULONG* rates) = 0;
  virtual NTSTATUS SetMaxFramesPerRate(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetBufferGranularity(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetBufferGranularity2(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetCapturePins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                  const GUID* const* nameGuids) = 0;
  virtual NTSTATUS SetRenderPins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                 const GUID* const* nameGuids) = 0;
  virtual NTSTATUS SetCaptureChannelNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetCaptureChannelGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetRenderChannelNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetRenderChannelGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetDefault512Word(ULONG value) = 0;
  virtual NTSTATUS SetDefault2048Word(ULONG value) = 0;
  virtual NTSTATUS SetDefaultFFFFWord(ULONG value) = 0;
  virtual NTSTATUS SetCaptureFormats(ULONG count, const StreamSegment* segments) = 0;
  virtual NTSTATUS SetRenderFormats(ULONG count, const StreamSegment* segments) = 0;
  // 25
  virtual bool HasMidi() = 0;
  // 26: the current MIDI configuration, owned by the parser; null when there is none.
  virtual MidiStreamerConfiguration* GetMidiConfiguration() = 0;
  // 27-33: the setters write into the current MIDI configuration.
  virtual NTSTATUS SetMidiRenderPortNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetMidiCapturePortNames(ULONG count, const PCWSTR* names, ULONG spyCount,
                                           const PCWSTR* spyNames) = 0;
  virtual NTSTATUS SetMidiRenderPortGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetMidiCapturePortGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetMidiRenderPortLimits(ULONG count, const ULONG* bytesPerSecond) = 0;
  virtual NTSTATUS HideMidiRenderPorts(ULONG count, const ULONG* ports) = 0;
  virtual NTSTATUS HideMidiCapturePorts(ULONG count, const ULONG* ports) = 0;

  // ---- direct operations ----
  // Takes the descriptors (borrowed: the USB layer owns them) and the string reader. Cached
  // configurations survive when the descriptors describe the same device.
  virtual void Attach(const UCHAR* deviceDescriptor, const UCHAR* configurationDescriptor,
                      StringDescriptorReader reader, PVOID readerContext, bool spyPorts) = 0;
  // STATUS_UNSUCCESSFUL when `index` is not below the audio configuration count.
  virtual NTSTATUS SelectAudioConfiguration(ULONG index) = 0;
  // The index the audio operations above act on.
  virtual ULONG GetCurrentAudioConfiguration() = 0;
  virtual ULONG CountConfigurations(ULONG kind) = 0;
  // 0 without a device descriptor.
  virtual ULONG GetVendorId() = 0;
  virtual ULONG GetProductId() = 0;
  virtual ULONG GetAudioControlInterfaceNumber(ULONG audioConfiguration) = 0;
  // The class version (1, 2, 3) of the first audio control interface with streaming interfaces of
  // `kind`; 0 when none.
  virtual ULONG GetUacVersion(ULONG kind) = 0;
  virtual ULONG GetBitResolution(ULONG audioConfiguration) = 0;
  virtual bool HasFeedbackEndpoint(ULONG audioConfiguration) = 0;
  // A record of the caller's own: two devices never share one.
  virtual ParserRecord GetParserRecord(ULONG audioConfiguration, ULONG rate) = 0;
};
