// The audio (wave) filter: its Create and Close, which give the filter a FilterBase and enter it in
// the device context's audio filter list, its automation (the component id and the pin-format
// change event) and the proposed data format, the fixed component id, and the tables every audio
// filter factory's descriptors carry, with the wave pins' dispatch and position property.
#pragma once

#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"
#include "Platform/Ks/KsFilter.h"

class KsDeviceContext;

namespace AudioFilter {

NTSTATUS DispatchCreate(PKSFILTER filter, PIRP irp);
NTSTATUS DispatchClose(PKSFILTER filter, PIRP irp);

// What a filter's Create and Close do, with the device context's list the filter is entered in
// (`enter`) and removed from (`leave`): every filter of the driver opens and closes this way.
NTSTATUS OpenListed(PKSFILTER filter, void (KsDeviceContext::*enter)(PKSFILTER));
NTSTATUS CloseListed(PKSFILTER filter, void (KsDeviceContext::*leave)(PKSFILTER));
// KSPROPERTY_GENERAL_COMPONENTID: the fixed component id; STATUS_INVALID_DEVICE_REQUEST for a
// filter without context.
NTSTATUS GetComponentId(PIRP irp, PKSIDENTIFIER request, PVOID data);
// KSPROPERTY_PIN_PROPOSEDATAFORMAT (set): whether pin `PinId` of the filter would take the format in
// `data` (its length is the request's data length). STATUS_NO_MATCH for a format it refuses or one
// that does not hold what it names, and for a PCM format proposed to a pin that does not stream;
// STATUS_INVALID_DEVICE_REQUEST for a filter without context.
NTSTATUS ProposeDataFormat(PIRP irp, PKSIDENTIFIER request, PVOID data);

extern const KSCOMPONENTID ComponentId;
extern const KSAUTOMATION_TABLE Automation;
// The tables the driver's audio filter factories use.
extern const WaveFilterTables Tables;

}  // namespace AudioFilter
