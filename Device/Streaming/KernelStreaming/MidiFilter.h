// The MIDI filter: its Create and Close, which give the filter a FilterBase and enter it in the
// device context's MIDI filter list, the synthesizer clock of the filter and the synthesizer
// properties of its nodes. The property answers are plain functions so they can be checked on their
// own. The pins are MidiCapturePin and MidiRenderPin.
#pragma once

#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"

namespace MidiFilter {

NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
NTSTATUS DispatchClose(PKSFILTER filter, PIRP irp);

// The caps of synthesizer node `nodeId`: node 0 is the output ("MIDI Out "), any other the input.
void DescribeSynth(ULONG nodeId, SYNTHCAPS* caps);
// The port parameters granted for `asked`: only the channel-group bit of the mask is kept and the
// group count is always 1; STATUS_NOT_ALL_ASSIGNED when the caller asked for another count.
NTSTATUS GrantPortParameters(const SYNTH_PORTPARAMS& asked, SYNTH_PORTPARAMS* granted);

// The property handlers; STATUS_INVALID_DEVICE_REQUEST for a filter without context.
NTSTATUS GetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS SetMasterClock(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetSynthCaps(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetPortParameters(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS ChannelGroups(PIRP irp, PKSIDENTIFIER request, PVOID data);
NTSTATUS GetLatencyClock(PIRP irp, PKSIDENTIFIER request, PVOID data);

// The latency clock runs this far (100-ns units) ahead of the master clock.
inline constexpr LONGLONG LatencyAhead = 40'000;

extern const KSFILTER_DISPATCH Dispatch;
extern const KSAUTOMATION_TABLE Automation;
extern const KSAUTOMATION_TABLE SynthNodeAutomation;

}  // namespace MidiFilter
