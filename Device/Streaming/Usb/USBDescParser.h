// The USB descriptor parser: answers what the device model asks about the device's descriptors
// (audio control functions and their class version, the audio and MIDI streaming interfaces that
// belong to each, stream directions, channels, sample formats, rates, feedback endpoints, MIDI
// jacks and the device's strings) and builds and caches the audio and MIDI streamer
// configurations made from them.
//
// It keeps no copy of the descriptors: it holds the device descriptor and one whole configuration
// descriptor (both owned by the USB layer) and walks them on every question. The descriptors come
// from the device, so every walk stops at a descriptor shorter than 2 bytes or one that runs past
// the configuration, and every field is read only after its descriptor's length has been checked.
//
// Not locked: the device model calls it from passive-level work items and property handlers, one
// at a time.
#pragma once

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Usb/Descriptors.h"

// Reads string descriptor `index` (language 0x0409). Answers a buffer that the caller frees with
// ExFreePool, holding the descriptor as the device sent it (2-byte header first), and in
// `returnedBytes` how many bytes the device returned; null when the string cannot be read.
using StringDescriptorReader = PUCHAR (*)(PVOID context, UCHAR index, PULONG returnedBytes);

// Where the audio configuration of an index streams: the render and capture interface numbers
// (-1: none) and their alternate settings.
struct ParserRecord {
  LONG RenderInterface;
  UCHAR RenderAlternateSetting;
  LONG CaptureInterface;
  UCHAR CaptureAlternateSetting;
};
static_assert(sizeof(ParserRecord) == 16, "two {interface, alternate setting} pairs of 8 bytes");

// A streaming interface of an audio configuration and the alternate setting it streams at.
struct StreamInterfaceSetting {
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
};

// The `kind` of GetUacVersion and CountConfigurations.
inline constexpr ULONG ParserKindMidi = 0;
inline constexpr ULONG ParserKindAudio = 1;
// Stream directions.
inline constexpr ULONG DirectionRender = 0;
inline constexpr ULONG DirectionCapture = 1;

// The operations the device model reaches the parser through, in slot order. The audio forwarders
// act on the current audio configuration and the MIDI forwarders on the current MIDI
// configuration, building the record first when it is not cached. A forwarder whose record cannot
// be had answers STATUS_INVALID_PARAMETER (STATUS_UNSUCCESSFUL in slots 22 to 24); otherwise it
// answers what the record's own operation answers.
class IUSBDescParser {
 public:
  // Both descriptor pointers are set.
  virtual bool IsValid() = 0;
  // The device's strings; never null (an empty string when the device has none). Each is read once
  // and kept until the parser goes (a refused Attach drops them with the rest).
  virtual PCWSTR GetManufacturerName() = 0;
  virtual PCWSTR GetProductName() = 0;
  virtual PCWSTR GetSerialNumber() = 0;

  virtual bool HasAudio() = 0;
  // Borrowed; the parser owns the record until a re-attach finds the descriptors changed.
  virtual AudioStreamerConfiguration* GetAudioConfiguration() = 0;
  // The largest first-table buffer granularity over all audio configurations.
  virtual ULONG GetMaxBufferGranularity() = 0;
  // Second-table granularity of the current record at a rate index; 32 past the rate count.
  virtual ULONG GetBufferGranularity(ULONG rateIndex) = 0;
  virtual ULONG GetRateCount() = 0;
  virtual ULONG GetRateAt(ULONG index) = 0;
  virtual NTSTATUS SetRates(ULONG count, const ULONG* rates) = 0;
  virtual NTSTATUS SetMaxFramesPerRate(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetBufferGranularity(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetBufferGranularity2(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetCapturePins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                  const GUID* const* nameGuids) = 0;
  virtual NTSTATUS SetRenderPins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                                 const GUID* const* nameGuids) = 0;
  // Refused when count is below the descriptors' capture channels; with more names than
  // channels all names are kept and the channels in use stay at the descriptors' count.
  virtual NTSTATUS SetCaptureChannelNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetCaptureChannelGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetRenderChannelNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetRenderChannelGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetDefault512Word(ULONG value) = 0;
  virtual NTSTATUS SetDefault2048Word(ULONG value) = 0;
  virtual NTSTATUS SetDefaultFFFFWord(ULONG value) = 0;
  virtual NTSTATUS SetCaptureFormats(ULONG count, const StreamSegment* segments) = 0;
  virtual NTSTATUS SetRenderFormats(ULONG count, const StreamSegment* segments) = 0;

  virtual bool HasMidi() = 0;
  // Borrowed, as the audio record.
  virtual MidiStreamerConfiguration* GetMidiConfiguration() = 0;
  // Refused when count exceeds the render ports of the descriptors.
  virtual NTSTATUS SetMidiRenderPortNames(ULONG count, const PCWSTR* names) = 0;
  virtual NTSTATUS SetMidiCapturePortNames(ULONG count, const PCWSTR* names, ULONG spyCount,
                                           const PCWSTR* spyNames) = 0;
  // These three answer how many values the record took.
  virtual NTSTATUS SetMidiRenderPortGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetMidiCapturePortGroups(ULONG count, const LONG* values) = 0;
  virtual NTSTATUS SetMidiRenderPortLimits(ULONG count, const ULONG* bytesPerSecond) = 0;
  virtual NTSTATUS HideMidiRenderPorts(ULONG count, const ULONG* ports) = 0;
  virtual NTSTATUS HideMidiCapturePorts(ULONG count, const ULONG* ports) = 0;
  // Writes the built records to the debug output; changes nothing.
  virtual void DumpConfigurations() = 0;

 protected:
  ~IUSBDescParser() = default;
};

// The device model creates its parser with `new (NonPagedPoolNx, tag)` and owns it.
class USBDescParser : public IUSBDescParser, public PoolObject {
 public:
  static constexpr ULONG MaxAudioConfigurations = 8;
  // Ports per direction, as many as the USB layer keeps jack names for.
  static constexpr ULONG MaxMidiPorts = 32;
  static constexpr ULONG BuiltInChannelNames = 32;
  // A version 1 format type descriptor holds at most (255 - 8) / 3 rates.
  static constexpr ULONG MaxDiscreteRates = 82;
  // Streams of one direction that get a segment each: the streaming setup selects interfaces 0 to 7.
  static constexpr ULONG MaxStreamSegments = 8;

  USBDescParser();
  virtual ~USBDescParser();
  USBDescParser(const USBDescParser&) = delete;
  USBDescParser& operator=(const USBDescParser&) = delete;

  // Takes the descriptors (borrowed: the USB layer owns them and keeps them while attached) and
  // the string reader. `configurationBytes` is the size of the configuration buffer; walks never
  // pass it nor wTotalLength. Keeps the cached records, and with them their ids, when the
  // descriptors describe the same configurations as before. Refuses with STATUS_DEVICE_DATA_ERROR
  // heads that are not a device and a configuration descriptor, a descriptor whose length runs past
  // wTotalLength, and a buffer shorter than wTotalLength (STATUS_INVALID_PARAMETER for missing
  // pointers); it is then detached. Bytes after the last whole descriptor (a length below 2, fewer
  // than 2 bytes left) end the walk and are not used.
  //
  // The operations the device model calls directly are virtual too, so that its tests can stand a
  // double in for the parser.
  virtual NTSTATUS Attach(const USB_DEVICE_DESCRIPTOR* deviceDescriptor,
                          const USB_CONFIGURATION_DESCRIPTOR* configuration, ULONG configurationBytes,
                          StringDescriptorReader stringReader, PVOID readerContext, bool spyPorts);
  // The USB layer is about to free the descriptors (the device stops): lets go of every view into
  // them (the descriptor pointers, the counts and offsets walked from them, the string reader) and
  // keeps the built records, their ids and the strings read so far, so that the next Attach can
  // find the device unchanged. Until then the parser answers as before its first Attach.
  virtual void ReleaseDescriptors();
  // STATUS_UNSUCCESSFUL when index is not below the audio configuration count.
  virtual NTSTATUS SelectAudioConfiguration(ULONG index);
  // The index the audio forwarders act on.
  virtual ULONG GetCurrentAudioConfiguration();
  // Audio configurations (at most 8) or MIDI configurations (0 or 1), by kind.
  virtual ULONG CountConfigurations(ULONG kind);
  // idVendor and idProduct; 0 without a device descriptor.
  virtual ULONG GetVendorId();
  virtual ULONG GetProductId();
  // bInterfaceNumber of the audio configuration's audio control interface; 0 when none.
  virtual ULONG GetAudioControlInterfaceNumber(ULONG configurationIndex);
  // Class version of the first audio control interface with streaming interfaces of the kind.
  virtual ULONG GetUacVersion(ULONG kind);
  // bBitResolution of the configuration's render stream (else capture stream) at alternate setting
  // 1, when its format is valid; 0 otherwise.
  virtual ULONG GetBitResolution(ULONG configurationIndex);
  virtual bool HasFeedbackEndpoint(ULONG configurationIndex);
  // With a rate other than 0, the first configuration that lists it is taken instead.
  virtual ParserRecord GetParserRecord(ULONG configurationIndex, ULONG rate);
  // Every audio streaming interface of the configuration that has its alternate setting (index + 1),
  // both directions, in association order: the first `room` of them; answers how many were written.
  // A device streaming a direction over several interfaces needs all of them selected, where the
  // parser record names the first of each direction only.
  virtual ULONG GetStreamInterfaces(ULONG configurationIndex, StreamInterfaceSetting* interfaces, ULONG room);
  // The same for one direction (DirectionRender or DirectionCapture; AnyDirection for both).
  static constexpr ULONG AnyDirection = ~0u;
  ULONG GetStreamInterfacesOf(ULONG configurationIndex, ULONG direction, StreamInterfaceSetting* interfaces,
                              ULONG room);

  // IUSBDescParser.
  bool IsValid() override;
  PCWSTR GetManufacturerName() override;
  PCWSTR GetProductName() override;
  PCWSTR GetSerialNumber() override;
  bool HasAudio() override;
  AudioStreamerConfiguration* GetAudioConfiguration() override;
  ULONG GetMaxBufferGranularity() override;
  ULONG GetBufferGranularity(ULONG rateIndex) override;
  ULONG GetRateCount() override;
  ULONG GetRateAt(ULONG index) override;
  NTSTATUS SetRates(ULONG count, const ULONG* rates) override;
  NTSTATUS SetMaxFramesPerRate(ULONG count, const LONG* values) override;
  NTSTATUS SetBufferGranularity(ULONG count, const LONG* values) override;
  NTSTATUS SetBufferGranularity2(ULONG count, const LONG* values) override;
  NTSTATUS SetCapturePins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                          const GUID* const* nameGuids) override;
  NTSTATUS SetRenderPins(ULONG count, const PinLayout* layout, const PCWSTR* names,
                         const GUID* const* nameGuids) override;
  NTSTATUS SetCaptureChannelNames(ULONG count, const PCWSTR* names) override;
  NTSTATUS SetCaptureChannelGroups(ULONG count, const LONG* values) override;
  NTSTATUS SetRenderChannelNames(ULONG count, const PCWSTR* names) override;
  NTSTATUS SetRenderChannelGroups(ULONG count, const LONG* values) override;
  NTSTATUS SetDefault512Word(ULONG value) override;
  NTSTATUS SetDefault2048Word(ULONG value) override;
  NTSTATUS SetDefaultFFFFWord(ULONG value) override;
  NTSTATUS SetCaptureFormats(ULONG count, const StreamSegment* segments) override;
  NTSTATUS SetRenderFormats(ULONG count, const StreamSegment* segments) override;
  bool HasMidi() override;
  MidiStreamerConfiguration* GetMidiConfiguration() override;
  NTSTATUS SetMidiRenderPortNames(ULONG count, const PCWSTR* names) override;
  NTSTATUS SetMidiCapturePortNames(ULONG count, const PCWSTR* names, ULONG spyCount,
                                   const PCWSTR* spyNames) override;
  NTSTATUS SetMidiRenderPortGroups(ULONG count, const LONG* values) override;
  NTSTATUS SetMidiCapturePortGroups(ULONG count, const LONG* values) override;
  NTSTATUS SetMidiRenderPortLimits(ULONG count, const ULONG* bytesPerSecond) override;
  NTSTATUS HideMidiRenderPorts(ULONG count, const ULONG* ports) override;
  NTSTATUS HideMidiCapturePorts(ULONG count, const ULONG* ports) override;
  void DumpConfigurations() override;

  // The walks the operations above are made of. Descriptor indexes count descriptors from the
  // configuration descriptor (index 0); -1 stands for none.

  // Descriptors in the configuration, the configuration descriptor included; counted once.
  ULONG GetDescriptorCount();
  const UCHAR* GetDescriptor(ULONG index);
  // The first descriptor at or after `start` with this type and class-specific subtype.
  LONG FindDescriptor(ULONG start, UCHAR type, UCHAR subtype);
  LONG FindInterfaceDescriptor(UCHAR number, UCHAR alternateSetting);
  const USB_INTERFACE_DESCRIPTOR* GetInterface(UCHAR number, UCHAR alternateSetting);
  // The nearest interface descriptor at or before index.
  LONG ContainingInterface(ULONG index);
  ULONG CountInterfaceDescriptors();
  // bInterfaceClass | bInterfaceSubClass << 8; 0xFFFF for a missing descriptor.
  static USHORT ClassWord(const USB_INTERFACE_DESCRIPTOR* interface);

  ULONG CountAcInterfaces();
  ULONG AcHeaderIndex(ULONG ordinal);
  // 0 without an audio control header.
  ULONG AcVersion(ULONG ordinal);
  const USB_INTERFACE_ASSOCIATION_DESCRIPTOR* FindInterfaceAssociation(ULONG ordinal);
  ULONG AssociatedInterfaceCount(ULONG ordinal);
  // 255 when there is no such interface.
  UCHAR AssociatedInterfaceNumber(ULONG ordinal, ULONG i);
  ULONG CountAsInterfaces(ULONG ordinal);
  ULONG CountMsInterfaces(ULONG ordinal);
  LONG AsReference(ULONG ordinal, ULONG k, UCHAR alternateSetting);
  LONG MsInterfaceIndex(ULONG ordinal, ULONG k);
  ULONG CountDirection(ULONG ordinal, ULONG direction, UCHAR alternateSetting);
  LONG FindDirection(ULONG ordinal, ULONG direction, UCHAR alternateSetting);
  // 1 (capture: device to host) or 0 (render) for the stream the descriptor belongs to.
  ULONG GetHostStreamDirection(ULONG index);

  LONG ConfigurationAcOrdinal(ULONG kind, ULONG index);

  static SampleFormat GetSampleFormat(ULONG uacVersion, const UCHAR* asGeneral, const UCHAR* formatType);
  ULONG StreamChannels(ULONG asReference, ULONG uacVersion);
  ULONG DirectionChannels(ULONG ordinal, ULONG direction, UCHAR alternateSetting);
  // The sample format of the first stream of a direction; 0 when there is none.
  SampleFormat DirectionSampleFormat(ULONG ordinal, ULONG direction, UCHAR alternateSetting);
  // Version 1 discrete rates of the first render stream, else the first capture stream, at an
  // alternate setting; only rates MinimumSampleRate..MaximumSampleRate count.
  ULONG DiscreteRateCount(ULONG ordinal, UCHAR alternateSetting);
  ULONG GetDiscreteRate(ULONG ordinal, UCHAR alternateSetting, ULONG k);
  // All of them at once; `rates` has room for MaxDiscreteRates.
  ULONG DiscreteRates(ULONG ordinal, UCHAR alternateSetting, PULONG rates);
  bool SupportsRate(ULONG configurationIndex, ULONG rate);
  LONG FindFeedbackEndpoint(ULONG ordinal, UCHAR alternateSetting);

  ULONG CountMsEndpoints(ULONG msIndex, ULONG direction);
  ULONG CountMidiPorts(ULONG ordinal, ULONG direction);
  // A new string (tag "UDTC") that the caller frees; null only when memory runs out.
  PWSTR MidiPortJackName(ULONG ordinal, ULONG direction, ULONG port);

  // The text of a string descriptor as a new string (tag "UDTC"); null when it cannot be read.
  PWSTR ReadString(UCHAR index);
  // As ReadString, but an empty string when it cannot be read; null only when memory runs out.
  PWSTR ReadStringOrEmpty(UCHAR index);
  // A new string (tag "UDTC"); null only when memory runs out.
  PWSTR ChannelName(ULONG ordinal, ULONG direction, UCHAR alternateSetting, ULONG k);

  // Configuration building.
  AudioStreamerConfiguration* BuildAudioConfiguration(ULONG index);
  MidiStreamerConfiguration* BuildMidiConfiguration(ULONG index);
  // A new string (tag "UDTC") naming a MIDI port after the device; null only when memory runs out.
  PWSTR PortName(ULONG ordinal, ULONG direction, ULONG k);

 private:
  static constexpr ULONG MaxAssociatedInterfaces = 255;

  // A descriptor by its index and its byte offset in the configuration.
  struct DescriptorRef {
    ULONG Index;
    ULONG Offset;
  };

  // An audio control interface with what belongs to it, resolved once per question.
  struct AcFunction {
    ULONG Ordinal;
    DescriptorRef Interface;
    DescriptorRef Header;
    bool HasHeader;
    ULONG Version;  // 0 without a header
    const USB_INTERFACE_ASSOCIATION_DESCRIPTOR* Association;
    ULONG AssociatedCount;
    UCHAR Associated[MaxAssociatedInterfaces];  // interface numbers; 255 where none
  };

  // One walk over the MIDI ports of a direction: counts them and finds the jack of one.
  struct MsPortWalk {
    ULONG Direction;
    ULONG Wanted;  // the port whose jack is looked for
    ULONG Ports;   // ports seen so far, over all interfaces walked
    ULONG Endpoints;
    const UCHAR* Jack;
  };

  void Detach();
  void ForgetCounts();
  void FreeStrings();
  void DropAudioConfigurations();
  void DropMidiConfiguration();
  bool SameAudioConfiguration();
  bool SameMidiConfiguration();

  const UCHAR* At(const DescriptorRef& ref) const;
  bool First(DescriptorRef* ref);
  bool Next(DescriptorRef* ref);
  bool RefAt(ULONG index, DescriptorRef* ref);
  bool AlternateZero(UCHAR number, DescriptorRef* ref);
  bool FindInterfaceRef(UCHAR number, UCHAR alternateSetting, DescriptorRef* ref);

  bool FindAcFunction(ULONG ordinal, AcFunction* function);
  void FindAcFunctionAt(const DescriptorRef& interface, const DescriptorRef& previous, ULONG ordinal,
                        AcFunction* function);
  ULONG AssociatedCount(const AcFunction& function);
  UCHAR AssociatedNumber(const AcFunction& function, ULONG i);
  UCHAR FallbackAssociatedNumber(const AcFunction& function, ULONG i);
  USHORT AlternateZeroClassWord(UCHAR number);
  ULONG CountAssociated(const AcFunction& function, USHORT classWord);
  UCHAR StreamingInterfaceNumber(const AcFunction& function, USHORT classWord, ULONG k);
  LONG StreamReference(const AcFunction& function, ULONG k, UCHAR alternateSetting);
  ULONG CountStreams(const AcFunction& function, ULONG direction, UCHAR alternateSetting);
  LONG FirstStream(const AcFunction& function, ULONG direction, UCHAR alternateSetting);
  // One segment per stream of the direction, in interface order, at most `room`: each pipe is its own
  // interleaved buffer, found by its first channel. Answers the count.
  ULONG StreamSegments(const AcFunction& function, ULONG direction, UCHAR alternateSetting, StreamSegment* segments,
                       ULONG room);
  // The first render stream, else the first capture stream.
  LONG RenderElseCaptureStream(const AcFunction& function, UCHAR alternateSetting);
  // bInterfaceNumber of the interface a stream reference lies in; -1 for none.
  LONG StreamInterfaceNumber(LONG reference);
  bool SkipInvalidReference(LONG reference, ULONG ordinal, ULONG k, UCHAR alternateSetting, const char* doing);
  const UCHAR* AsGeneralAt(ULONG reference);
  const UCHAR* FormatTypeAfter(ULONG reference);
  const UCHAR* DiscreteRateSource(const AcFunction& function, UCHAR alternateSetting, ULONG* first, ULONG* count);
  void CountConfigurationsOnce();

  bool WalkMsPorts(ULONG msIndex, MsPortWalk* walk);
  const UCHAR* FindJack(const DescriptorRef& header, ULONG areaEnd, ULONG direction, UCHAR id);
  bool WalkMidiPorts(const AcFunction& function, ULONG direction, ULONG port, ULONG* total, const UCHAR** jack);

  ULONG ChannelNamesIndex(const AcFunction& function, ULONG direction, UCHAR alternateSetting);
  PWSTR ChannelNameAt(ULONG firstNameIndex, ULONG k);
  PCWSTR CachedString(PWSTR* slot, UCHAR index);
  AudioStreamerConfiguration* AudioConfigurationAt(ULONG index);
  bool RatesFromRecord();
  ULONG DescriptorChannels(ULONG direction);
  ULONG DescriptorMidiPorts(ULONG direction);
  NTSTATUS SetChannelNames(ULONG direction, ULONG count, const PCWSTR* names);

  const USB_DEVICE_DESCRIPTOR* deviceDescriptor_ = nullptr;
  const USB_CONFIGURATION_DESCRIPTOR* configuration_ = nullptr;
  ULONG configurationLimit_ = 0;  // bytes the walks may use
  ULONG descriptorCount_ = 0;     // 0: not counted yet
  bool descriptorOverrun_ = false;  // the walk met a descriptor running past the end
  ULONG interfaceDescriptorCount_ = 0;
  PWSTR manufacturer_ = nullptr;
  PWSTR product_ = nullptr;
  PWSTR serialNumber_ = nullptr;
  StringDescriptorReader stringReader_ = nullptr;
  PVOID stringReaderContext_ = nullptr;
  bool spyPorts_ = true;
  MidiStreamerConfiguration* midiConfiguration_ = nullptr;
  AudioStreamerConfiguration* audioConfigurations_[MaxAudioConfigurations] = {};
  ULONG audioConfigurationIdBase_ = 1;
  ULONG midiConfigurationIdBase_ = 1;
  ULONG currentAudioConfiguration_ = 0;
  ULONG currentMidiConfiguration_ = 0;

  // Derived once per attach, with the counts: where the alternate setting 0 descriptor of each
  // interface number lies (index 0: none), and which audio control interfaces the audio and
  // MIDI configurations use.
  USHORT alternateZeroIndex_[256] = {};
  USHORT alternateZeroOffset_[256] = {};
  bool configurationsCounted_ = false;
  ULONG audioConfigurationCount_ = 0;
  ULONG audioAcOrdinals_[MaxAudioConfigurations] = {};
  ULONG midiConfigurationCount_ = 0;
  ULONG midiAcOrdinal_ = 0;
};
