// One wave filter factory per audio endpoint, made at run time. From the endpoint's record the
// factory builds the whole kernel-streaming description of a capture or render filter (filter and
// pin descriptors, data ranges, nodes, connections, categories), registers it with
// KsCreateFilterFactory under a reference string formed from the endpoint's name, and writes the
// interface values ("CLSID", "FriendlyName") that make the audio stack pick the filter up. The
// factory lives in the kernel-streaming factory's bag; the device context enables, disables and
// reuses it as endpoints come and go.
//
// The pins' intersect handlers decide the one format a client gets for a range it offers.
#pragma once

#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

inline constexpr ULONG AudioEndpointNameUnits = 28;  // 27 characters and the terminator

struct AudioEndpointRecord {
  ULONG SystemVersion;                  // NTDDI value of the running system
  WCHAR Name[AudioEndpointNameUnits];   // the group's name and I (capture) or O (render)
  ULONG FirstChannel;                   // among the device's channels of the direction
  ULONG ChannelCount;                   // 0: no factory
  ULONG Kind;                           // 0 line, 1 S/PDIF; 2 and 3 are mapped too
  UCHAR Multichannel;                   // the name GUID is the table's "Multichannel"
  UCHAR Capture;
  UCHAR DigitalRender;                  // a render endpoint of kind 1
  const GUID* PinNameGuid;              // an entry of the pin-name table
  ULONG MinimumRate;                    // Hz
  ULONG MaximumRate;                    // Hz
  UCHAR Enabled;                        // initial state of the factory's interfaces
};

// What the wave filters' own code provides to their descriptors: the filter's dispatch and
// automation, the two wave pins' dispatch, their position property, and the component id. All are
// borrowed and must outlive every factory.
struct WaveFilterTables {
  const KSFILTER_DISPATCH* FilterDispatch;
  const KSAUTOMATION_TABLE* FilterAutomation;
  const KSPIN_DISPATCH* CapturePinDispatch;
  const KSPIN_DISPATCH* RenderPinDispatch;
  const KSAUTOMATION_TABLE* PinAutomation;
  const KSCOMPONENTID* ComponentId;
};

// What an intersection asks of the device: whether it is busy (an ASIO client runs, an audio
// filter streams, or the clock selection is under way), the device's rate, the configuration's
// current rate, and whether a rate is supported.
class AudioRateSource {
 public:
  virtual bool IsDeviceBusy() = 0;
  virtual ULONG GetDeviceSampleRate() = 0;
  virtual ULONG GetConfigurationSampleRate() = 0;
  virtual bool IsSampleRateSupported(ULONG rate) = 0;

 protected:
  ~AudioRateSource() = default;
};

// The format a client gets for `callerRange` against one of the pin's ranges (`descriptorRange`,
// a KSDATARANGE_AUDIO). The size protocol comes first for every answer: buffer size 0 answers the
// size with STATUS_BUFFER_OVERFLOW, a smaller buffer STATUS_BUFFER_TOO_SMALL, and nothing is
// written. A PCM caller range shorter than a KSDATARANGE_AUDIO: STATUS_INVALID_PARAMETER. Without
// a rate source, or when rates, channels or bits do not meet: STATUS_NO_MATCH.
NTSTATUS IntersectAudioRange(AudioRateSource* device, const KSDATARANGE* callerRange,
                             const KSDATARANGE_AUDIO& descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize);

// The reference string of an endpoint name: at most 27 characters, a to z upper-cased, U+00A0 as
// "_", only A to Z, 0 to 9 and "_" kept.
void FormReferenceString(PCWSTR name, WCHAR (&reference)[AudioEndpointNameUnits]);

// The values that make the audio stack pick a filter factory's interfaces up: "CLSID" and
// "FriendlyName" (`name`, at most 27 characters). Best effort.
void WriteFilterInterfaceValues(PKSFILTERFACTORY factory, PCWSTR name);

class KsDeviceContext;

class AudioFilterFactory : public PoolObject {
 public:
  static constexpr ULONG FactoryTag = PoolTag("PcNw");
  static constexpr ULONG DescriptorTag = PoolTag("AFCx");
  static constexpr ULONG RangeTag = PoolTag("PcNw");
  static constexpr ULONG RangeGroupCount = 3;
  // Reference GUID of every audio factory's descriptor: how the device context finds them.
  static constexpr GUID ReferenceGuid = Platform::GuidLiteral("456DC893-44B5-4220-9C43-87697C5A097C");

  // A registered factory for `record`, in its kernel-streaming factory's bag; null when the record
  // has no channels, memory is short, or registering failed (the half-made factory is destroyed).
  static AudioFilterFactory* Create(KsDeviceContext& context, const AudioEndpointRecord& record);

  explicit AudioFilterFactory(const AudioEndpointRecord& record);
  // Frees the range groups, the pin descriptors and the filter descriptor.
  virtual ~AudioFilterFactory();
  AudioFilterFactory(const AudioFilterFactory&) = delete;
  AudioFilterFactory& operator=(const AudioFilterFactory&) = delete;

  // Builds the descriptors, creates the kernel-streaming factory and sets its state; S_OK or E_FAIL
  // (also for a second call). The interface values are best effort.
  HRESULT Register(KsDeviceContext& context, const AudioEndpointRecord& record);

  void SetChannelCount(ULONG count);
  void SetRateRange(ULONG minimum, ULONG maximum);
  void SetFirstChannel(ULONG channel) { record_.FirstChannel = channel; }
  // Same name, kind, multichannel, capture and digital render flags and pin-name GUID.
  bool Matches(const AudioEndpointRecord& record) const;

  static NTSTATUS IntersectCapture(PVOID context, PIRP irp, KSP_PIN* pin, PKSDATARANGE callerDataRange,
                                   PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data, PULONG dataSize);
  static NTSTATUS IntersectRender(PVOID context, PIRP irp, KSP_PIN* pin, PKSDATARANGE callerDataRange,
                                  PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data, PULONG dataSize);

  PKSFILTERFACTORY KsFactory() const { return factory_; }
  bool IsEnabled() const { return enabled_ != 0; }
  void SetEnabled(bool enabled) { enabled_ = enabled ? 1 : 0; }
  const AudioEndpointRecord& Record() const { return record_; }
  const KSFILTER_DESCRIPTOR* Descriptor() const { return descriptor_; }
  // 1 or 4 capture, 2 render, 5 render with a second (digital) pin.
  ULONG FilterType() const;

 private:
  struct RangeGroup {
    ULONG Count;
    KSDATARANGE_AUDIO* Ranges;
    PKSDATARANGE* Pointers;
  };

  static void FreeFromBag(PVOID factory);
  NTSTATUS BuildDescriptors(const WaveFilterTables& tables);
  bool BuildRangeGroup(ULONG group, const GUID* const* subFormats, ULONG subFormatCount, ULONG maximumBits);
  void FillPin(KSPIN_DESCRIPTOR_EX* pin, const WaveFilterTables& tables, bool streaming, bool capture, ULONG group);
  bool IsCaptureType() const;
  const GUID* BridgeCategory() const;
  const GUID* BridgeName() const;
  // Deletes the kernel-streaming factory again when registering it did not finish.
  void DropKsFactory(KsDeviceContext& context);

  PKSFILTERFACTORY factory_ = nullptr;
  ULONG enabled_ = 0;
  AudioEndpointRecord record_;
  KSFILTER_DESCRIPTOR* descriptor_ = nullptr;
  KSPIN_DESCRIPTOR_EX* pins_ = nullptr;
  ULONG pinCount_ = 0;
  RangeGroup groups_[RangeGroupCount] = {};
};
