// How a direction's channels become named pins when the configuration brings no pins of its own:
// one pin-name id per stereo pair (by the pair's group code), a leading "Multichannel" id for three
// channels or more, and a mono id for an odd last channel; then the channels are split into pins by
// those ids. Ids index PinNameTable.
#pragma once

#include "Platform/Base/Types.h"

struct PinLayout;

// Room BuildPinNameIds needs for `channels` channels.
constexpr ULONG PinNameIdCapacity(ULONG channels) { return 1 + (channels + 1) / 2; }

// `groupCodes` has one four-character code per channel (null: all "line"). A pair whose code is
// neither S/PDIF nor line is named like a line pair. Answers the number of ids written.
ULONG BuildPinNameIds(const LONG* groupCodes, ULONG channels, bool capture, ULONG* ids);

// One pin for all channels when there is one id or the first is "Multichannel"; otherwise one stereo
// pin per id (mono for an odd last channel), as far as the channels go. Writes at most `idCount`
// pins (layout and name id of each) and answers how many.
ULONG SplitPins(const ULONG* ids, ULONG idCount, ULONG channels, PinLayout* layout, ULONG* pinNameIds);
