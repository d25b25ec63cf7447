#include "Device/Streaming/KernelStreaming/AudioFilter.h"

#include "Device/Streaming/KernelStreaming/FilterBase.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>

namespace {

constexpr GUID KSPROPSETID_General = Platform::GuidLiteral("1464EDA5-6A8F-11D1-9AA7-00A0C9223196");
constexpr ULONG KSPROPERTY_GENERAL_COMPONENTID = 0;

// The maker's registered multimedia manufacturer id stands in as a GUID of the product's own.
constexpr GUID ManufacturerGuid = Platform::GuidLiteral("9A3C51E0-5B7D-4E21-8C3F-6D2E7A1B4C58");
constexpr GUID ProductGuid = Platform::GuidLiteral("56741447-A527-415F-BDB6-8538C7E05D71");

const KSPROPERTY_ITEM generalItems[] = {
    {KSPROPERTY_GENERAL_COMPONENTID, AudioFilter::GetComponentId, sizeof(KSPROPERTY), sizeof(KSCOMPONENTID), nullptr,
     nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET propertySets[] = {{&KSPROPSETID_General, 1, generalItems, 0, nullptr}};
const KSEVENT_ITEM pinCapsItems[] = {{KSEVENT_PINCAPS_FORMATCHANGE, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET eventSets[] = {{&KSEVENTSETID_PinCapsChange, 1, pinCapsItems}};

const KSFILTER_DISPATCH dispatch = {AudioFilter::DispatchCreate, AudioFilter::DispatchClose, nullptr, nullptr};

KsDeviceContext* ContextOf(PKSFILTER filter) { return static_cast<KsDeviceContext*>(KsGetDevice(filter)->Context); }

}  // namespace

namespace AudioFilter {

const KSCOMPONENTID ComponentId = {ManufacturerGuid, ProductGuid, GUID{}, GUID{}, 0x00070000, 3507};

const KSAUTOMATION_TABLE Automation = {1, sizeof(KSPROPERTY_ITEM), propertySets, 0, 0, nullptr,
                                       1, sizeof(KSEVENT_ITEM),    eventSets};

const WaveFilterTables Tables = {&dispatch, &Automation, nullptr, nullptr, nullptr, &ComponentId};

NTSTATUS OpenListed(PKSFILTER filter, void (KsDeviceContext::*enter)(PKSFILTER)) {
  NTSTATUS status = FilterBase::Attach(filter);
  if (!NT_SUCCESS(status)) return status;
  KsDeviceContext* context = ContextOf(filter);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  context->NoteFilterOpened();
  (context->*enter)(filter);
  return STATUS_SUCCESS;
}

NTSTATUS CloseListed(PKSFILTER filter, void (KsDeviceContext::*leave)(PKSFILTER)) {
  KsDeviceContext* context = ContextOf(filter);
  if (context == nullptr) return STATUS_SUCCESS;
  (context->*leave)(filter);
  context->NoteFilterClosed();
  return STATUS_SUCCESS;
}

NTSTATUS DispatchCreate(PKSFILTER filter, PIRP) { return OpenListed(filter, &KsDeviceContext::RegisterAudioFilter); }

NTSTATUS DispatchClose(PKSFILTER filter, PIRP) { return CloseListed(filter, &KsDeviceContext::UnregisterAudioFilter); }

NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  if (filter == nullptr || filter->Context == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
  std::memcpy(data, &ComponentId, sizeof(ComponentId));
  irp->IoStatus.Information = sizeof(ComponentId);
  return STATUS_SUCCESS;
}

}  // namespace AudioFilter
