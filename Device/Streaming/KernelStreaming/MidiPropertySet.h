// The MIDI property set of the control filter, served by the filter's MIDI client, and the
// extension property set, which hands a class request to the device model. Each item states its
// minimum request and data length, so KS refuses short buffers before any handler runs; every
// pointer, index and length inside the records comes from the caller and is checked here or by
// the MIDI client.
#pragma once

#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

extern const KSPROPERTY_ITEM MidiPropertyItems[MidiPropertyItemCount];

inline constexpr ULONG ExtensionPropertyItemCount = 1;
extern const KSPROPERTY_ITEM ExtensionPropertyItems[ExtensionPropertyItemCount];
