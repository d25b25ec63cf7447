/*
 * Builds, for one audio endpoint record, the kernel-streaming description of a wave capture or
 * render filter, registers it as a filter factory, and answers format intersections for its
 * streaming pins. Create constructs the object and calls Register. Register runs BuildDescriptors
 * (range groups first, then pin descriptors through FillPin, then the filter descriptor), creates
 * the KS factory under a reference string from FormReferenceString, writes the interface values
 * and sets the interface state. Last, it puts the object into the KS factory's bag, so the object
 * lives as long as that factory. The descriptor, pins and ranges stay owned by the object and are
 * freed in its destructor; SetChannelCount and SetRateRange edit the ranges in place after
 * registration. Both intersect handlers end in IntersectAudioRange, with the filter's device
 * context as the rate source.
 */
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Platform/Kernel/ObjectAttributes.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Registry/RegistryTypes.h"

#include <algorithm>
#include <cstring>

namespace {

// ---- the constant parts of every descriptor ----

const GUID captureCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const GUID renderCategories[] = {KSCATEGORY_AUDIO, KSCATEGORY_RENDER};

// Nodes carry no automation and no name.
const KSNODE_DESCRIPTOR captureNodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
const KSNODE_DESCRIPTOR renderNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr}};
// The digital render filter has two nodes: the DAC as node 0 and the S/PDIF interface as node 1,
// which the digital connections below refer to by index.
const KSNODE_DESCRIPTOR digitalRenderNodes[] = {{nullptr, &KSNODETYPE_DAC, nullptr},
                                                {nullptr, &KSNODETYPE_SPDIF_INTERFACE, nullptr}};

// {from node, from pin, to node, to pin}; KSFILTER_NODE is the filter itself.
const KSTOPOLOGY_CONNECTION captureConnections[] = {{KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 0}};
// Render data runs from filter pin 0 (the streaming pin) through node 0 into filter pin 1 (the
// bridge); capture runs the other way, from bridge pin 1 through the ADC out to streaming pin 0.
// These pin numbers must match the pin order BuildDescriptors lays out.
const KSTOPOLOGY_CONNECTION renderConnections[] = {{KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 1}};
// Pin 0 (PCM) feeds the DAC and pin 1 (digital) feeds the S/PDIF node; both nodes end in bridge
// pin 2, the last of the three pins.
const KSTOPOLOGY_CONNECTION digitalRenderConnections[] = {
    {KSFILTER_NODE, 0, 0, 1}, {0, 0, KSFILTER_NODE, 2}, {KSFILTER_NODE, 1, 1, 1}, {1, 0, KSFILTER_NODE, 2}};

// Streaming pins expose both interface entries; the bridge pin sets its count to 1 and so exposes
// only the first.
const KSPIN_INTERFACE streamingInterfaces[] = {{KSINTERFACESETID_Standard, 0, 0}, {KSINTERFACESETID_Standard, 1, 0}};
const KSPIN_MEDIUM standardMediums[] = {{KSMEDIUMSETID_Standard, 0, 0}};

// The single range of every bridge pin: analog audio with no format specifier.
const KSDATARANGE bridgeRange = {sizeof(KSDATARANGE),      0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                 KSDATAFORMAT_SUBTYPE_ANALOG, KSDATAFORMAT_SPECIFIER_NONE};
// The descriptor field wants a non-const pointer, hence the cast; the range itself is never
// written through it.
const PKSDATARANGE bridgeRanges[] = {const_cast<PKSDATARANGE>(&bridgeRange)};

// Names of the bridge pins on systems before Vista: line in and speakers.
constexpr GUID LegacyCaptureBridgeName = Platform::GuidLiteral("185FEDF9-9905-11D1-95A9-00C04FB925D3");
constexpr GUID LegacyRenderBridgeName = Platform::GuidLiteral("185FEDF7-9905-11D1-95A9-00C04FB925D3");
// Compared with the record's SystemVersion to choose the bridge pin's category and name.
constexpr ULONG VistaVersion = 0x06000000;

// Shared by every streaming pin: two frames of 64 to 8192 bytes in nonpaged kernel memory, given
// as preferences only.
const KSALLOCATOR_FRAMING_EX framing = {
    1,                    // one item
    0,                    // pin flags
    {1, 1, 0},            // compression 1/1, no margin
    0,                    // pin weight
    {{KSMEMORY_TYPE_KERNEL_NONPAGED,
      GUID{},             // no bus type
      0,                  // memory flags
      0,                  // bus flags
      KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY | KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY |
          KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER,
      2,                  // frames
      0,                  // byte alignment
      0,                  // memory type weight
      {0, 0xFFFFFFFF, 1},  // physical range
      {{64, 8192, 1}, 0, 0}}},  // frame sizes, weights
};

// Capture pins add the flag that keeps KS from starting processing on its own; render pins leave
// it out.
constexpr ULONG CaptureStreamingFlags =
    KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING;
constexpr ULONG RenderStreamingFlags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;

const GUID* const pcmSubFormats[] = {&KSDATAFORMAT_SUBTYPE_PCM};
// Two subformats, matching the count of 2 that BuildDescriptors passes for range group 2.
const GUID* const digitalSubFormats[] = {&KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL,
                                         &KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO};

constexpr char16_t InterfaceClassId[] = u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
constexpr ACCESS_MASK InterfaceKeyAccess = 0x20006;

// Worked sizes: KSDATAFORMAT is 64 bytes and WAVEFORMATEXTENSIBLE 40, so PCM needs 104;
// DirectSound puts two ULONGs (8 bytes) before the wave format, so 112. The static_assert makes
// any layout change fail the build.
constexpr ULONG PcmAnswerSize = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
constexpr ULONG DsoundAnswerSize = sizeof(KSDATAFORMAT) + 2 * sizeof(ULONG) + sizeof(WAVEFORMATEXTENSIBLE);
static_assert(PcmAnswerSize == 104 && DsoundAnswerSize == 112);

// The required size is written before any check, so a zero-size query learns it. Example: a
// 100-byte buffer for a 104-byte answer gives STATUS_BUFFER_TOO_SMALL with *dataSize = 104.
NTSTATUS CheckAnswerRoom(ULONG size, ULONG bufferSize, PULONG dataSize) {
  *dataSize = size;
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < size) return STATUS_BUFFER_TOO_SMALL;
  return STATUS_SUCCESS;
}

// A null filter, or a filter without a KS device, gives null; IntersectAudioRange then answers
// STATUS_NO_MATCH once the size checks have passed.
KsDeviceContext* ContextOfFilter(PVOID filter) {
  if (filter == nullptr) return nullptr;
  PKSDEVICE device = KsGetDevice(filter);
  return device != nullptr ? static_cast<KsDeviceContext*>(device->Context) : nullptr;
}

}  // namespace

// ---- intersection ----

NTSTATUS IntersectAudioRange(AudioRateSource* device, const KSDATARANGE* callerRange,
                             const KSDATARANGE_AUDIO& descriptorRange, ULONG bufferSize, PVOID data, PULONG dataSize) {
  // A caller range with no specifier gets its own 64-byte KSDATAFORMAT header echoed back, with no
  // audio matching.
  if (callerRange->Specifier == KSDATAFORMAT_SPECIFIER_NONE) {
    NTSTATUS room = CheckAnswerRoom(sizeof(KSDATAFORMAT), bufferSize, dataSize);
    if (!NT_SUCCESS(room)) return room;
    std::memcpy(data, callerRange, sizeof(KSDATAFORMAT));
    return STATUS_SUCCESS;
  }
  // Only PCM audio is negotiated here; a caller range with any other subformat, such as the IEC
  // 61937 ones of the digital group, gets STATUS_INVALID_PARAMETER.
  if (callerRange->MajorFormat != KSDATAFORMAT_TYPE_AUDIO || callerRange->SubFormat != KSDATAFORMAT_SUBTYPE_PCM) {
    return STATUS_INVALID_PARAMETER;
  }
  // The audio fields lie beyond the plain range: a caller that sent less has no audio range.
  if (callerRange->FormatSize < sizeof(KSDATARANGE_AUDIO)) return STATUS_INVALID_PARAMETER;
  const auto& caller = *reinterpret_cast<const KSDATARANGE_AUDIO*>(callerRange);
  const bool dsound = caller.DataRange.Specifier == KSDATAFORMAT_SPECIFIER_DSOUND;
  // The size checks come before the device check, so a sizing query gets its answer even when the
  // rate source is null.
  NTSTATUS room = CheckAnswerRoom(dsound ? DsoundAnswerSize : PcmAnswerSize, bufferSize, dataSize);
  if (!NT_SUCCESS(room)) return room;
  if (device == nullptr) return STATUS_NO_MATCH;

  // The overlap of the two rate ranges; if they do not overlap, lowest ends up above highest.
  const ULONG lowest = std::max(caller.MinimumSampleFrequency, descriptorRange.MinimumSampleFrequency);
  const ULONG highest = std::min(caller.MaximumSampleFrequency, descriptorRange.MaximumSampleFrequency);
  ULONG rate = 0;
  // While busy the device's rate is fixed and must lie inside the caller's range. Example: busy at
  // 48000 Hz with a caller range of 44100 to 96000 answers 48000.
  if (device->IsDeviceBusy()) {
    rate = device->GetDeviceSampleRate();
    if (rate < caller.MinimumSampleFrequency || rate > caller.MaximumSampleFrequency) return STATUS_NO_MATCH;
  } else {
    // When the device is idle, the configuration's rate is clamped into the overlap; std::max
    // keeps clamp's upper bound at or above its lower one when the ranges do not overlap. Example:
    // a configuration at 96000 with an overlap of 44100 to 48000 gives 48000, which must then be
    // supported.
    rate = std::clamp(device->GetConfigurationSampleRate(), lowest, std::max(lowest, highest));
    if (!device->IsSampleRateSupported(rate)) return STATUS_NO_MATCH;
  }
  // This test runs after the rate has been chosen, so an empty overlap gives no match on both the
  // busy and the idle path.
  if (lowest > highest) return STATUS_NO_MATCH;

  // Stereo with a front left and right mask is chosen only when the smaller of the two channel
  // maxima is exactly 2. Otherwise the descriptor's maximum is used with mask 0; for example, a
  // caller maximum of 8 against a descriptor maximum of 10 answers 10 channels.
  const ULONG fewestChannels = std::min(caller.MaximumChannels, descriptorRange.MaximumChannels);
  const USHORT channels = static_cast<USHORT>(fewestChannels == 2 ? 2 : descriptorRange.MaximumChannels);
  const ULONG mask = fewestChannels == 2 ? SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT : 0;
  // The container is 32 bits when both maxima exceed 16, else 16, and it must fit both bit ranges.
  // Example: caller 16 to 24 against descriptor 16 to 32 picks 32, which the caller's maximum of
  // 24 rejects.
  const ULONG container = std::min(caller.MaximumBitsPerSample, descriptorRange.MaximumBitsPerSample) > 16 ? 32 : 16;
  auto holds = [container](ULONG minimum, ULONG maximum) { return minimum <= container && container <= maximum; };
  if (!holds(caller.MinimumBitsPerSample, caller.MaximumBitsPerSample) ||
      !holds(descriptorRange.MinimumBitsPerSample, descriptorRange.MaximumBitsPerSample)) {
    return STATUS_NO_MATCH;
  }

  auto* bytes = static_cast<unsigned char*>(data);
  // FormatSize is the whole answer (104 or 112), taken from the size CheckAnswerRoom stored.
  KSDATAFORMAT format{*dataSize, 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM, caller.DataRange.Specifier};
  std::memcpy(bytes, &format, sizeof(format));
  ULONG offset = sizeof(format);
  // The DirectSound layout puts two zeroed ULONGs, flags and control, between the header and the
  // wave format.
  if (dsound) {
    const ULONG flagsAndControl[2] = {0, 0};
    std::memcpy(bytes + offset, flagsAndControl, sizeof(flagsAndControl));
    offset += sizeof(flagsAndControl);
  }
  WAVEFORMATEXTENSIBLE wave{};
  // Example: a 32-bit container with 2 channels gives an 8-byte block and 384000 bytes per second
  // at 48000 Hz; cbSize 22 is the extensible part of WAVEFORMATEXTENSIBLE, and a 32-bit container
  // carries 24 valid bits.
  const USHORT blockAlign = static_cast<USHORT>(container * channels / 8);
  wave.Format = WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, channels, rate, blockAlign * rate, blockAlign,
                             static_cast<USHORT>(container), 22};
  wave.Samples.wValidBitsPerSample = static_cast<USHORT>(container == 32 ? 24 : 16);
  wave.dwChannelMask = mask;
  wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  std::memcpy(bytes + offset, &wave, sizeof(wave));
  return STATUS_SUCCESS;
}

// KS passes the filter as the context. The descriptor range is read as KSDATARANGE_AUDIO because
// every streaming range comes from BuildRangeGroup; bridge pins have no intersect handler.
NTSTATUS AudioFilterFactory::IntersectCapture(PVOID context, PIRP, KSP_PIN*, PKSDATARANGE callerDataRange,
                                              PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data,
                                              PULONG dataSize) {
  return IntersectAudioRange(ContextOfFilter(context), callerDataRange,
                             *reinterpret_cast<const KSDATARANGE_AUDIO*>(descriptorDataRange), bufferSize, data, dataSize);
}

// Render uses exactly the capture logic; the separate entry only fills a different slot in
// FillPin.
NTSTATUS AudioFilterFactory::IntersectRender(PVOID context, PIRP irp, KSP_PIN* pin, PKSDATARANGE callerDataRange,
                                             PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data,
                                             PULONG dataSize) {
  return IntersectCapture(context, irp, pin, callerDataRange, descriptorDataRange, bufferSize, data, dataSize);
}

void FormReferenceString(PCWSTR name, WCHAR (&reference)[AudioEndpointNameUnits]) {
  ULONG length = 0;
  for (ULONG i = 0; i < AudioEndpointNameUnits - 1 && name[i] != 0; ++i) {
    WCHAR unit = name[i];
    if (unit >= u'a' && unit <= u'z') unit = static_cast<WCHAR>(unit - u'a' + u'A');
    if (unit == 0x00A0) unit = u'_';
    const bool kept = (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') || unit == u'_';
    if (kept) reference[length++] = unit;
  }
  reference[length] = 0;
}

// ---- the factory ----

AudioFilterFactory* AudioFilterFactory::Create(KsDeviceContext& context, const AudioEndpointRecord& record) {
  // A record without channels gets no factory at all.
  if (record.ChannelCount == 0) return nullptr;
  auto* factory = new (NonPagedPoolNx, FactoryTag) AudioFilterFactory(record);
  if (factory == nullptr) return nullptr;
  // Only a factory that reached its bag has an owner: any other would be lost.
  if (FAILED(factory->Register(context, record))) {
    // The destructor frees whatever BuildDescriptors had allocated, because any member it did not
    // reach is still null; the failing paths of Register that follow KS factory creation have
    // already dropped that factory.
    delete factory;
    return nullptr;
  }
  return factory;
}

AudioFilterFactory::AudioFilterFactory(const AudioEndpointRecord& record) : record_(record) {}

// Range arrays go back with RangeTag and descriptor pieces with DescriptorTag; the null checks let
// a half-built object be destroyed.
AudioFilterFactory::~AudioFilterFactory() {
  for (RangeGroup& group : groups_) {
    if (group.Ranges != nullptr) ExFreePoolWithTag(group.Ranges, RangeTag);
    if (group.Pointers != nullptr) ExFreePoolWithTag(group.Pointers, RangeTag);
  }
  if (pins_ != nullptr) ExFreePoolWithTag(pins_, DescriptorTag);
  if (descriptor_ != nullptr) ExFreePoolWithTag(descriptor_, DescriptorTag);
}

// The bag runs this when the KS factory's bag is freed, deleting the object through its virtual
// destructor.
void AudioFilterFactory::FreeFromBag(PVOID factory) { delete static_cast<AudioFilterFactory*>(factory); }

// Kinds 0 and 3 map to 1 (capture) or 2 (render), kind 1 maps to 4 or 5, and any other kind maps
// to 1.
ULONG AudioFilterFactory::FilterType() const {
  const bool capture = record_.Capture != 0;
  switch (record_.Kind) {
    case 0:
    case 3:
      return capture ? 1 : 2;
    case 1:
      return capture ? 4 : 5;
    default:
      return 1;
  }
}

HRESULT AudioFilterFactory::Register(KsDeviceContext& context, const AudioEndpointRecord& record) {
  // A non-null descriptor marks an earlier call, which makes any second call fail.
  if (descriptor_ != nullptr) return E_FAIL;
  record_ = record;
  // The descriptors must exist before KsCreateFilterFactory, which is handed descriptor_, and they
  // must stay allocated for as long as the KS factory does.
  if (!NT_SUCCESS(BuildDescriptors(context.WaveTables()))) return E_FAIL;
  WCHAR reference[AudioEndpointNameUnits];
  FormReferenceString(record_.Name, reference);
  NTSTATUS status = KsCreateFilterFactory(context.FunctionalDeviceObject(), descriptor_, reference, nullptr,
                                          KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory_);
  if (!NT_SUCCESS(status)) return E_FAIL;
  // The result is not checked; the interface values are best effort.
  WriteFilterInterfaceValues(factory_, record_.Name);
  if (!NT_SUCCESS(KsFilterFactorySetDeviceClassesState(factory_, record_.Enabled))) {
    DropKsFactory(context);
    return E_FAIL;
  }
  enabled_ = record_.Enabled != 0 ? 1 : 0;
  PKSDEVICE device = context.Device();
  // The bag insertion and the Context assignment happen together under the device mutex, and
  // Context is set only when the bag has taken the object.
  KsAcquireDevice(device);
  status = KsAddItemToObjectBag(factory_->Bag, this, FreeFromBag);
  if (NT_SUCCESS(status)) factory_->Context = this;
  KsReleaseDevice(device);
  if (!NT_SUCCESS(status)) {
    DropKsFactory(context);
    return E_FAIL;
  }
  return S_OK;
}

void AudioFilterFactory::DropKsFactory(KsDeviceContext& context) {
  // The device header sits at the start of the device extension; freeing the create items whose
  // context is the factory deletes the KS factory, and factory_ is cleared so it is not used
  // again.
  KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(context.FunctionalDeviceObject()->DeviceExtension);
  KsFreeObjectCreateItemsByContext(header, factory_);
  factory_ = nullptr;
}

void WriteFilterInterfaceValues(PKSFILTERFACTORY factory, PCWSTR name) {
  HANDLE key = nullptr;
  // If the interface key cannot be opened, nothing is written; the results of the individual value
  // writes are not checked.
  if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), InterfaceKeyAccess, &key))) {
    return;
  }
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, u"CLSID");
  // sizeof on the char16_t array includes the terminator, as REG_SZ data requires.
  ZwSetValueKey(key, &valueName, 0, REG_SZ, const_cast<char16_t*>(InterfaceClassId), sizeof(InterfaceClassId));
  WCHAR friendly[AudioEndpointNameUnits] = {};
  for (ULONG i = 0; i < AudioEndpointNameUnits - 1 && name[i] != 0; ++i) friendly[i] = name[i];
  ULONG length = 0;
  while (friendly[length] != 0) ++length;
  RtlInitUnicodeString(&valueName, u"FriendlyName");
  ZwSetValueKey(key, &valueName, 0, REG_SZ, friendly, (length + 1) * sizeof(WCHAR));
  ZwClose(key);
}

bool AudioFilterFactory::IsCaptureType() const {
  const ULONG type = FilterType();
  return type == 1 || type == 4;
}

// Group 0 holds capture PCM, group 1 render PCM and group 2 the digital formats. An early return
// leaves the allocations made so far to the destructor.
NTSTATUS AudioFilterFactory::BuildDescriptors(const WaveFilterTables& tables) {
  const bool capture = IsCaptureType();
  const bool digital = FilterType() == 5;
  const ULONG maximumPcmBits = 32;
  if (capture && !BuildRangeGroup(0, pcmSubFormats, 1, maximumPcmBits)) return STATUS_INSUFFICIENT_RESOURCES;
  if (!capture && !BuildRangeGroup(1, pcmSubFormats, 1, maximumPcmBits)) return STATUS_INSUFFICIENT_RESOURCES;
  // The digital group's ranges stop at 16 bits.
  if (digital && !BuildRangeGroup(2, digitalSubFormats, 2, 16)) return STATUS_INSUFFICIENT_RESOURCES;

  // Pin order: PCM streaming pin first, the digital streaming pin second when present, the bridge
  // last; the connection tables depend on this order.
  pinCount_ = digital ? 3 : 2;
  pins_ = static_cast<KSPIN_DESCRIPTOR_EX*>(
      AllocateZeroed(NonPagedPoolNx, sizeof(KSPIN_DESCRIPTOR_EX) * pinCount_, DescriptorTag));
  if (pins_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  FillPin(&pins_[0], tables, true, capture, capture ? 0 : 1);
  if (digital) FillPin(&pins_[1], tables, true, false, 2);
  FillPin(&pins_[pinCount_ - 1], tables, false, capture, 0);

  descriptor_ = static_cast<KSFILTER_DESCRIPTOR*>(AllocateZeroed(NonPagedPoolNx, sizeof(KSFILTER_DESCRIPTOR), DescriptorTag));
  if (descriptor_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  descriptor_->Dispatch = tables.FilterDispatch;
  descriptor_->AutomationTable = tables.FilterAutomation;
  descriptor_->Version = KSFILTER_DESCRIPTOR_VERSION;
  descriptor_->Flags = 0;
  descriptor_->ReferenceGuid = &ReferenceGuid;
  descriptor_->PinDescriptorsCount = pinCount_;
  descriptor_->PinDescriptorSize = sizeof(KSPIN_DESCRIPTOR_EX);
  descriptor_->PinDescriptors = pins_;
  descriptor_->CategoriesCount = 2;
  descriptor_->Categories = capture ? captureCategories : renderCategories;
  descriptor_->NodeDescriptorSize = sizeof(KSNODE_DESCRIPTOR);
  descriptor_->NodeDescriptorsCount = digital ? 2 : 1;
  // Capture is tested first, so type 4 takes the capture nodes and connections.
  descriptor_->NodeDescriptors = capture ? captureNodes : digital ? digitalRenderNodes : renderNodes;
  descriptor_->ConnectionsCount = digital ? 4 : 2;
  descriptor_->Connections = capture ? captureConnections : digital ? digitalRenderConnections : renderConnections;
  descriptor_->ComponentId = tables.ComponentId;
  return STATUS_SUCCESS;
}

// Each subformat comes twice: once for the WAVEFORMATEX specifier, once for DirectSound's.
bool AudioFilterFactory::BuildRangeGroup(ULONG group, const GUID* const* subFormats, ULONG subFormatCount,
                                         ULONG maximumBits) {
  // group must be below RangeGroupCount (3).
  RangeGroup& target = groups_[group];
  // Example: the digital group's 2 subformats give 4 ranges: Dolby Digital with the WAVEFORMATEX
  // specifier, Dolby Digital with DirectSound, then WMA Pro with each.
  const ULONG count = subFormatCount * 2;
  target.Ranges = static_cast<KSDATARANGE_AUDIO*>(AllocateZeroed(NonPagedPoolNx, sizeof(KSDATARANGE_AUDIO) * count, RangeTag));
  target.Pointers = static_cast<PKSDATARANGE*>(AllocateZeroed(NonPagedPoolNx, sizeof(PKSDATARANGE) * count, RangeTag));
  // If only one of the two allocations succeeded, Count stays 0 and the destructor frees the one
  // that exists.
  if (target.Ranges == nullptr || target.Pointers == nullptr) return false;
  target.Count = count;
  for (ULONG i = 0; i < count; ++i) {
    KSDATARANGE_AUDIO& range = target.Ranges[i];
    range.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = *subFormats[i / 2];
    range.DataRange.Specifier = i % 2 == 0 ? KSDATAFORMAT_SPECIFIER_WAVEFORMATEX : KSDATAFORMAT_SPECIFIER_DSOUND;
    range.MaximumChannels = record_.ChannelCount;
    range.MinimumBitsPerSample = 16;
    range.MaximumBitsPerSample = maximumBits;
    range.MinimumSampleFrequency = record_.MinimumRate;
    range.MaximumSampleFrequency = record_.MaximumRate;
    // KS reads the ranges through these header pointers; the intersect handlers cast them back to
    // KSDATARANGE_AUDIO.
    target.Pointers[i] = &range.DataRange;
  }
  return true;
}

// pins_ is zero-allocated, so anything not set here stays 0: the bridge pin has no dispatch, no
// intersect handler and no instances.
void AudioFilterFactory::FillPin(KSPIN_DESCRIPTOR_EX* pin, const WaveFilterTables& tables, bool streaming, bool capture,
                                 ULONG group) {
  KSPIN_DESCRIPTOR& core = pin->PinDescriptor;
  core.MediumsCount = 1;
  core.Mediums = standardMediums;
  if (!streaming) {
    // The bridge: the analog side of the endpoint, which no client opens.
    core.InterfacesCount = 1;
    core.Interfaces = streamingInterfaces;
    core.DataRangesCount = 1;
    core.DataRanges = bridgeRanges;
    // The bridge pin's data flow is the opposite of its streaming pin's: a capture bridge takes
    // data in, a capture streaming pin gives it out.
    core.DataFlow = capture ? KSPIN_DATAFLOW_IN : KSPIN_DATAFLOW_OUT;
    core.Communication = KSPIN_COMMUNICATION_NONE;
    core.Category = BridgeCategory();
    core.Name = BridgeName();
    return;
  }
  pin->Dispatch = capture ? tables.CapturePinDispatch : tables.RenderPinDispatch;
  pin->AutomationTable = tables.PinAutomation;
  core.InterfacesCount = 2;
  core.Interfaces = streamingInterfaces;
  core.DataRangesCount = groups_[group].Count;
  core.DataRanges = groups_[group].Pointers;
  core.DataFlow = capture ? KSPIN_DATAFLOW_OUT : KSPIN_DATAFLOW_IN;
  core.Communication = KSPIN_COMMUNICATION_SINK;
  core.Category = &KSCATEGORY_AUDIO;
  pin->Flags = capture ? CaptureStreamingFlags : RenderStreamingFlags;
  // Each streaming pin allows one instance at a time.
  pin->InstancesPossible = 1;
  pin->AllocatorFraming = &framing;
  pin->IntersectHandler = capture ? IntersectCapture : IntersectRender;
}

// The bridge of a capture filter is the capture bridge, whatever the record's flag says.
const GUID* AudioFilterFactory::BridgeCategory() const {
  if (IsCaptureType()) return &KSNODETYPE_LINE_CONNECTOR;
  // Before Vista, or for a multichannel record, a render bridge is always a speaker.
  if (record_.SystemVersion < VistaVersion || record_.Multichannel != 0) return &KSNODETYPE_SPEAKER;
  // Kind 1, or kind 3 on a digital render record, is S/PDIF; kind 2 is a digital audio interface;
  // every other render case is a line connector.
  if (record_.Kind == 1 || (record_.Kind == 3 && record_.DigitalRender != 0)) return &KSNODETYPE_SPDIF_INTERFACE;
  if (record_.Kind == 2) return &KSNODETYPE_DIGITAL_AUDIO_INTERFACE;
  return &KSNODETYPE_LINE_CONNECTOR;
}

const GUID* AudioFilterFactory::BridgeName() const {
  // From Vista on the bridge takes the record's pin-name GUID; earlier systems get the fixed
  // legacy names.
  if (record_.SystemVersion >= VistaVersion) return record_.PinNameGuid;
  return IsCaptureType() ? &LegacyCaptureBridgeName : &LegacyRenderBridgeName;
}

// Groups that were never built have Count 0 and are skipped. The descriptor points at these same
// ranges, so later intersections see the new count.
void AudioFilterFactory::SetChannelCount(ULONG count) {
  record_.ChannelCount = count;
  for (RangeGroup& group : groups_) {
    for (ULONG i = 0; i < group.Count; ++i) group.Ranges[i].MaximumChannels = count;
  }
}

void AudioFilterFactory::SetRateRange(ULONG minimum, ULONG maximum) {
  record_.MinimumRate = minimum;
  record_.MaximumRate = maximum;
  for (RangeGroup& group : groups_) {
    for (ULONG i = 0; i < group.Count; ++i) {
      group.Ranges[i].MinimumSampleFrequency = minimum;
      group.Ranges[i].MaximumSampleFrequency = maximum;
    }
  }
}

// FirstChannel, ChannelCount, the rates, Enabled and SystemVersion are not compared. The name is
// compared over all 28 units, including any left after the terminator.
bool AudioFilterFactory::Matches(const AudioEndpointRecord& record) const {
  // Null GUID pointers are equal only to each other; non-null ones are compared by value.
  auto sameGuid = [](const GUID* a, const GUID* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return *a == *b;
  };
  return std::memcmp(record_.Name, record.Name, sizeof(record.Name)) == 0 && record_.Kind == record.Kind &&
         record_.Multichannel == record.Multichannel && record_.Capture == record.Capture &&
         record_.DigitalRender == record.DigitalRender && sameGuid(record_.PinNameGuid, record.PinNameGuid);
}
