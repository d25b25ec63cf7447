// The MIDI OUT jack descriptor of USB MIDI 1.0 is as long as its input pins make it: bNrInputPins
// at byte 5, a source id and pin for each from byte 6, then iJack. Its name index therefore sits
// at byte 8 only for a jack with one input pin.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG MidiOutJackBytes = 7;  // then 2 bytes per input pin

// True when the `length` bytes of OUT jack `d` hold every input pin and iJack.
constexpr bool HoldsWholeMidiOutJack(const UCHAR* d, ULONG length) {
  return length > 5 && length >= MidiOutJackBytes + 2u * d[5];
}

// iJack of an OUT jack that HoldsWholeMidiOutJack.
constexpr UCHAR MidiOutJackStringIndex(const UCHAR* d) { return d[6 + 2 * d[5]]; }
