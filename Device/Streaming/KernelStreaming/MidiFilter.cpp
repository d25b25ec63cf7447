/*
 * Answers the kernel-streaming property requests of a MIDI filter and of its synthesizer nodes,
 * and opens and closes the filter through AudioFilter's listed open and close. The filter's
 * automation table carries one set, the synthesizer clock, while each synthesizer node carries the
 * caps, port parameters, channel-group and latency-clock items. Every handler first checks that
 * the IRP's filter has a context. It then copies its answer into the output buffer and sets the
 * IRP's Information to the bytes written. Both clocks come from PerformanceCounter100ns, with the
 * latency clock LatencyAhead later.
 */
#include "Device/Streaming/KernelStreaming/MidiFilter.h"

#include "Device/Streaming/KernelStreaming/AudioFilter.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Support/KernelTime.h"

#include <cstring>

namespace {

constexpr GUID MidiOutSynth = Platform::GuidLiteral("D3F0CE1C-FFFC-11D1-81B0-0060083316C1");
constexpr GUID MidiInSynth = Platform::GuidLiteral("D3F0CE1D-FFFC-11D1-81B0-0060083316C1");

// The smallest request buffer the master clock item accepts.
constexpr ULONG ClockRequestSize = 32;
// Node properties start with a KSP_NODE, whose node id GetSynthCaps reads; the port parameters
// item expects the asked SYNTH_PORTPARAMS right after it.
constexpr ULONG NodeRequestSize = sizeof(KSP_NODE);

const KSPROPERTY_ITEM clockItems[] = {
    {KSPROPERTY_SYNTH_MASTERCLOCK, MidiFilter::GetMasterClock, ClockRequestSize, sizeof(LONGLONG),
     MidiFilter::SetMasterClock, nullptr, 0, nullptr, nullptr, 0},
};
// The item counts in the sets (1 here, 4 in synthSets) must match the lengths of their item
// arrays.
const KSPROPERTY_SET filterSets[] = {{&KSPROPSETID_SynthClock, 1, clockItems, 0, nullptr}};

const KSPROPERTY_ITEM synthItems[] = {
    {KSPROPERTY_SYNTH_CAPS, MidiFilter::GetSynthCaps, NodeRequestSize, sizeof(SYNTHCAPS), nullptr, nullptr, 0, nullptr,
     nullptr, 0},
    {KSPROPERTY_SYNTH_PORTPARAMETERS, MidiFilter::GetPortParameters, NodeRequestSize + sizeof(SYNTH_PORTPARAMS),
     sizeof(SYNTH_PORTPARAMS), nullptr, nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_CHANNELGROUPS, MidiFilter::ChannelGroups, NodeRequestSize, sizeof(ULONG),
     MidiFilter::ChannelGroups, nullptr, 0, nullptr, nullptr, 0},
    {KSPROPERTY_SYNTH_LATENCYCLOCK, MidiFilter::GetLatencyClock, NodeRequestSize, sizeof(LONGLONG), nullptr, nullptr, 0,
     nullptr, nullptr, 0},
};
const KSPROPERTY_SET synthSets[] = {{&KSPROPSETID_Synth, 4, synthItems, 0, nullptr}};

// An IRP with no filter, or a filter whose Create left no context, makes every handler answer
// STATUS_INVALID_DEVICE_REQUEST.
bool HasFilterContext(PIRP irp) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  return filter != nullptr && filter->Context != nullptr;
}

// The clock items declare sizeof(LONGLONG) as their data size, which is the 8 bytes copied here.
NTSTATUS AnswerTime(PIRP irp, PVOID data, LONGLONG time) {
  std::memcpy(data, &time, sizeof(time));
  irp->IoStatus.Information = sizeof(time);
  return STATUS_SUCCESS;
}

}  // namespace

namespace MidiFilter {

const KSFILTER_DISPATCH Dispatch = {DispatchCreate, DispatchClose, nullptr, nullptr};
const KSAUTOMATION_TABLE Automation = {1, sizeof(KSPROPERTY_ITEM), filterSets, 0, 0, nullptr, 0, 0, nullptr};
const KSAUTOMATION_TABLE SynthNodeAutomation = {1, sizeof(KSPROPERTY_ITEM), synthSets, 0, 0, nullptr, 0, 0, nullptr};

NTSTATUS DispatchCreate(PKSFILTER filter, PIRP) {
  return AudioFilter::OpenListed(filter, &KsDeviceContext::RegisterMidiFilter);
}

// Close leaves the same list that Create entered, through the matching unregister call.
NTSTATUS DispatchClose(PKSFILTER filter, PIRP) {
  return AudioFilter::CloseListed(filter, &KsDeviceContext::UnregisterMidiFilter);
}

void DescribeSynth(ULONG nodeId, SYNTHCAPS* caps) {
  // Zeroing first leaves every field not set below at 0 and fills the unused tail of Description
  // with zeros, so the copy loop needs no terminator of its own.
  std::memset(caps, 0, sizeof(*caps));
  const bool out = nodeId == 0;
  caps->Guid = out ? MidiOutSynth : MidiInSynth;
  caps->Flags = SYNTH_PC_EXTERNAL;
  caps->MemorySize = 0;
  caps->MaxChannelGroups = 1;
  caps->MaxVoices = 0xFFFFFFFF;
  caps->MaxAudioChannels = 0xFFFFFFFF;
  caps->EffectFlags = 0;
  const char16_t* description = out ? u"MIDI Out " : u"MIDI In ";
  // The loop stops at the literal's terminator; "MIDI Out " takes 9 units, and the zero after it
  // comes from the memset.
  for (ULONG i = 0; description[i] != 0; ++i) caps->Description[i] = description[i];
}

// Example: asked ValidParams with the channel-group bit and another bit, ChannelGroups 4, gives
// granted ValidParams with only the channel-group bit, ChannelGroups 1 and
// STATUS_NOT_ALL_ASSIGNED; asked without the channel-group bit, ValidParams ends at 0 and the
// answer is success whatever count was asked.
NTSTATUS GrantPortParameters(const SYNTH_PORTPARAMS& asked, SYNTH_PORTPARAMS* granted) {
  *granted = asked;
  granted->ValidParams &= SYNTH_PORTPARAMS_CHANNELGROUPS;
  granted->ChannelGroups = 1;
  if (granted->ValidParams != 0 && asked.ChannelGroups != 1) return STATUS_NOT_ALL_ASSIGNED;
  return STATUS_SUCCESS;
}

NTSTATUS GetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_DEVICE_REQUEST;
  return AnswerTime(irp, data, PerformanceCounter100ns());
}

// A set is accepted and has no effect: the master clock stays the performance counter.
NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER, PVOID) {
  return HasFilterContext(irp) ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_DEVICE_REQUEST;
  KSP_NODE node;
  // The KSP_NODE header of the request names the node the caps describe.
  std::memcpy(&node, request, sizeof(node));
  SYNTHCAPS caps;
  DescribeSynth(node.NodeId, &caps);
  std::memcpy(data, &caps, sizeof(caps));
  irp->IoStatus.Information = sizeof(caps);
  return STATUS_SUCCESS;
}

NTSTATUS GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_DEVICE_REQUEST;
  SYNTH_PORTPARAMS asked;
  // The asked parameters sit just past the KSP_NODE header, which is why the item's minimum
  // request size is NodeRequestSize plus the parameters.
  std::memcpy(&asked, reinterpret_cast<const unsigned char*>(request) + NodeRequestSize, sizeof(asked));
  SYNTH_PORTPARAMS granted;
  const NTSTATUS status = GrantPortParameters(asked, &granted);
  // The granted parameters are written even with STATUS_NOT_ALL_ASSIGNED, so the caller sees what
  // it got.
  std::memcpy(data, &granted, sizeof(granted));
  irp->IoStatus.Information = sizeof(granted);
  return status;
}

// Serves both the get and the set of the item: either way it writes 1 into the data buffer and
// reports success.
NTSTATUS ChannelGroups(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_DEVICE_REQUEST;
  const ULONG groups = 1;
  std::memcpy(data, &groups, sizeof(groups));
  irp->IoStatus.Information = sizeof(groups);
  return STATUS_SUCCESS;
}

NTSTATUS GetLatencyClock(PIRP irp, PKSIDENTIFIER, PVOID data) {
  if (!HasFilterContext(irp)) return STATUS_INVALID_DEVICE_REQUEST;
  // Example: a counter reading of 1,000,000 answers 1,040,000, that is 4 ms ahead.
  return AnswerTime(irp, data, PerformanceCounter100ns() + LatencyAhead);
}

}  // namespace MidiFilter
