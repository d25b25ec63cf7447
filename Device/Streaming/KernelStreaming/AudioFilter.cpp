/*
 * Implements the audio filter's dispatch and automation. Create and Close attach the filter, count
 * it and enter it in, or remove it from, the device context's audio filter list. GetComponentId
 * answers with the fixed component id. ProposeDataFormat copies a proposal into locals, bounded by
 * its own FormatSize and the request's data length. It then routes the proposal by subformat,
 * either to a PCM check for streaming pins or to a digital check for the digital input pin; the
 * digital check also refuses while any ASIO client runs or any audio filter streams. The static
 * tables wire these handlers into the automation and filter dispatch the factories use.
 */
#include "Device/Streaming/KernelStreaming/AudioFilter.h"

#include "Device/Streaming/KernelStreaming/FilterBase.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/WaveCapturePin.h"
#include "Device/Streaming/KernelStreaming/WaveRenderPin.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>

namespace {

constexpr GUID KSPROPSETID_General = Platform::GuidLiteral("1464EDA5-6A8F-11D1-9AA7-00A0C9223196");
constexpr ULONG KSPROPERTY_GENERAL_COMPONENTID = 0;

// The maker's registered multimedia manufacturer id stands in as a GUID of the product's own.
constexpr GUID ManufacturerGuid = Platform::GuidLiteral("9A3C51E0-5B7D-4E21-8C3F-6D2E7A1B4C58");
constexpr GUID ProductGuid = Platform::GuidLiteral("56741447-A527-415F-BDB6-8538C7E05D71");

// A proposed format this short carries no wave format and is taken as it is.
constexpr ULONG WaveProposalBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX);
// An extensible proposal must be at least this long before its extension is trusted; its cbSize
// must also equal ExtensibleExtraBytes.
constexpr ULONG ExtensibleProposalBytes = sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE);
constexpr USHORT ExtensibleExtraBytes = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
// From this system version on any rate the device supports may be proposed, not only the current one.
constexpr LONG AnyRateNtddiVersion = 0x06020000;
// Only this pin, and only when its data flows in, takes IEC 61937 formats.
constexpr ULONG DigitalPinId = 1;

// The item is GET only, with a KSPROPERTY request minimum and a KSCOMPONENTID data minimum.
const KSPROPERTY_ITEM generalItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, AudioFilter::GetComponentId, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID), nullptr,
     nullptr, 0, nullptr, nullptr, 0},
};
// Handled as a SET; the data minimum of a KSDATAFORMAT followed by a WAVEFORMATEX lets the handler
// copy the format header without reading past the buffer.
const KSPROPERTY_ITEM pinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN), WaveProposalBytes, AudioFilter::ProposeDataFormat,
     nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET propertySets[] = {{&KSPROPSETID_General, 1, generalItems, 0, nullptr},
                                       {&KSPROPSETID_Pin, 1, pinItems, 0, nullptr}};
// The format-change event carries only KSEVENTDATA and has no handlers of its own.
const KSEVENT_ITEM pinCapsItems[] = {{KSEVENT_PINCAPS_FORMATCHANGE, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET eventSets[] = {{&KSEVENTSETID_PinCapsChange, 1, pinCapsItems}};

// Only Create and Close are handled; the other filter dispatch slots are null.
const KSFILTER_DISPATCH dispatch = {AudioFilter::DispatchCreate, AudioFilter::DispatchClose, nullptr, nullptr};

// The context may be null, and each caller checks for it before use.
KsDeviceContext* ContextOf(PKSFILTER filter) { return static_cast<KsDeviceContext*>(KsGetDevice(filter)->Context); }

// The pin descriptor of a streaming pin of the filter; null for a bridge pin or an id beyond its pins.
const KSPIN_DESCRIPTOR_EX* StreamingPin(PKSFILTER filter, ULONG pinId) {
  const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
  // An id past the descriptor's pins yields null instead of a read outside the array.
  if (pinId >= descriptor->PinDescriptorsCount) return nullptr;
  const KSPIN_DESCRIPTOR_EX& pin = descriptor->PinDescriptors[pinId];
  return pin.PinDescriptor.Communication == KSPIN_COMMUNICATION_SINK ? &pin : nullptr;
}

ULONG MaximumChannels(const KSPIN_DESCRIPTOR_EX& pin) {
  if (pin.PinDescriptor.DataRangesCount == 0) return 0;
  const KSDATARANGE* range = pin.PinDescriptor.DataRanges[0];
  // A first range too small to be an audio range gives 0. No proposal matches 0, because
  // BlockAlignFits has already refused zero channels.
  if (range->FormatSize < sizeof(KSDATARANGE_AUDIO)) return 0;
  return reinterpret_cast<const KSDATARANGE_AUDIO*>(range)->MaximumChannels;
}

// Block align is channels x whole sample bytes and the byte rate block align x rate, so whoever
// reads frames by block align stays inside them.
bool BlockAlignFits(const WAVEFORMATEX& wave) {
  // Bits are rounded up to whole bytes, so 24 and 20 bits both give 3. With 2 channels of 16 bits,
  // nBlockAlign must be 4 and, at 48000 Hz, nAvgBytesPerSec 192000; the byte-rate product is taken
  // in 64 bits so it cannot wrap.
  const ULONG sampleBytes = (wave.wBitsPerSample + 7u) / 8u;
  return wave.nChannels != 0 && wave.nBlockAlign == wave.nChannels * sampleBytes &&
         static_cast<ULONGLONG>(wave.nBlockAlign) * wave.nSamplesPerSec == wave.nAvgBytesPerSec;
}

NTSTATUS ProposePcm(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT& format, const WAVEFORMATEX& wave) {
  const KSPIN_DESCRIPTOR_EX* pin = StreamingPin(filter, pinId);
  if (pin == nullptr) return STATUS_NO_MATCH;
  if (format.FormatSize < WaveProposalBytes) return STATUS_SUCCESS;
  // Without a device context the rate goes unchecked, but the format checks below still apply.
  if (KsDeviceContext* context = ContextOf(filter)) {
    const bool rateTaken = context->GetNtddiVersion() >= AnyRateNtddiVersion
                               ? context->IsSampleRateSupported(wave.nSamplesPerSec)
                               : wave.nSamplesPerSec == context->GetConfigurationSampleRate();
    if (!rateTaken) return STATUS_NO_MATCH;
  }
  // Only 16-bit or 32-bit samples with a consistent block align and byte rate go on to the tag
  // checks.
  if ((wave.wBitsPerSample != 16 && wave.wBitsPerSample != 32) || !BlockAlignFits(wave)) return STATUS_NO_MATCH;
  // Plain PCM with no extra bytes is taken only in stereo.
  if (wave.wFormatTag == WAVE_FORMAT_PCM && wave.cbSize == 0) return wave.nChannels == 2 ? STATUS_SUCCESS : STATUS_NO_MATCH;
  // An extensible proposal is taken in stereo or with the first range's maximum channel count; on
  // an 8-channel pin, 2 or 8 pass and 6 fails.
  if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize == ExtensibleExtraBytes &&
      format.FormatSize >= ExtensibleProposalBytes) {
    return wave.nChannels == 2 || wave.nChannels == MaximumChannels(*pin) ? STATUS_SUCCESS : STATUS_NO_MATCH;
  }
  return STATUS_NO_MATCH;
}

NTSTATUS ProposeDigital(PKSFILTER filter, ULONG pinId, const KSDATAFORMAT& format, const WAVEFORMATEX& wave) {
  const KSFILTER_DESCRIPTOR* descriptor = filter->Descriptor;
  // An in-range id that is not the digital pin, or a digital pin whose data does not flow in, is
  // refused.
  if (pinId < descriptor->PinDescriptorsCount &&
      (pinId != DigitalPinId || descriptor->PinDescriptors[pinId].PinDescriptor.DataFlow != KSPIN_DATAFLOW_IN)) {
    return STATUS_NO_MATCH;
  }
  KsDeviceContext* context = ContextOf(filter);
  // Digital formats are refused while any ASIO client runs or any audio filter streams on the
  // device.
  if (context != nullptr && (context->IsAnyAsioClientRunning() || context->IsAnyAudioFilterStreaming())) {
    return STATUS_NO_MATCH;
  }
  if (format.FormatSize < WaveProposalBytes) return STATUS_SUCCESS;
  // Only 16-bit stereo framing with a consistent block align passes.
  return wave.wBitsPerSample == 16 && wave.nChannels == 2 && BlockAlignFits(wave) ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

}  // namespace

namespace AudioFilter {

// The component and name GUIDs are zero; the last two values are the version and the revision.
const KSCOMPONENTID ComponentId = {ManufacturerGuid, ProductGuid, GUID{}, GUID{}, 0x00070000, 3507};

// Two property sets and one event set; the automation table has no methods.
const KSAUTOMATION_TABLE Automation = {2, sizeof(KSPROPERTY_ITEM), propertySets, 0, 0, nullptr,
                                       1, sizeof(KSEVENT_ITEM),    eventSets};

const WaveFilterTables Tables = {&dispatch,           &Automation,       &WaveCapturePin::Dispatch,
                                 &WaveRenderPin::Dispatch, &WavePin::Automation, &ComponentId};

NTSTATUS OpenListed(PKSFILTER filter, void (KsDeviceContext::*enter)(PKSFILTER)) {
  // If the attach fails, nothing is counted or listed.
  NTSTATUS status = FilterBase::Attach(filter);
  if (!NT_SUCCESS(status)) return status;
  KsDeviceContext* context = ContextOf(filter);
  // A missing device context fails Create after the attach, with the filter neither counted nor
  // listed.
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The filter is counted before it is listed, the reverse of CloseListed, which unlists it and
  // then uncounts it.
  context->NoteFilterOpened();
  (context->*enter)(filter);
  return STATUS_SUCCESS;
}

NTSTATUS CloseListed(PKSFILTER filter, void (KsDeviceContext::*leave)(PKSFILTER)) {
  KsDeviceContext* context = ContextOf(filter);
  // Create without a context returned before counting, so there is nothing to undo here.
  if (context == nullptr) return STATUS_SUCCESS;
  (context->*leave)(filter);
  context->NoteFilterClosed();
  return STATUS_SUCCESS;
}

NTSTATUS DispatchCreate(PKSFILTER filter, PIRP) { return OpenListed(filter, &KsDeviceContext::RegisterAudioFilter); }

NTSTATUS DispatchClose(PKSFILTER filter, PIRP) { return CloseListed(filter, &KsDeviceContext::UnregisterAudioFilter); }

NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  // The request is refused unless the filter has its own context.
  if (filter == nullptr || filter->Context == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  std::memcpy(data, &ComponentId, sizeof(ComponentId));
  // Information reports the bytes written: the whole component id.
  irp->IoStatus.Information = sizeof(ComponentId);
  return STATUS_SUCCESS;
}

NTSTATUS ProposeDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (filter == nullptr || filter->Context == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  const ULONG dataBytes = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
  KSP_PIN pin;
  // The KSP_PIN request minimum ensures PinId is present to copy.
  std::memcpy(&pin, request, sizeof(pin));
  KSDATAFORMAT format;
  std::memcpy(&format, data, sizeof(format));
  // The format is read only as far as both its own size and the caller's buffer reach.
  if (format.FormatSize > dataBytes) return STATUS_NO_MATCH;
  if (format.MajorFormat != KSDATAFORMAT_TYPE_AUDIO || format.Specifier != KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
    return STATUS_NO_MATCH;
  }
  // Zero-filled, so a header-only proposal passes an empty wave format; both checks accept such a
  // proposal before they read it.
  WAVEFORMATEX wave{};
  if (format.FormatSize >= WaveProposalBytes) {
    std::memcpy(&wave, static_cast<const unsigned char*>(data) + sizeof(KSDATAFORMAT), sizeof(wave));
  }
  // PCM goes to the streaming-pin check, the two IEC 61937 subtypes go to the digital check, and
  // any other subformat is refused.
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) return ProposePcm(filter, pin.PinId, format, wave);
  if (format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL ||
      format.SubFormat == KSDATAFORMAT_SUBTYPE_IEC61937_WMA_PRO) {
    return ProposeDigital(filter, pin.PinId, format, wave);
  }
  return STATUS_NO_MATCH;
}

}  // namespace AudioFilter
