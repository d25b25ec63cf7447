// USB-MIDI event packets: 4 bytes, byte 0 the cable number (high nibble) and the Code Index Number
// (low nibble), bytes 1 to 3 the MIDI bytes, as USB MIDI 1.0 defines them.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr ULONG UsbMidiPacketBytes = 4;

inline constexpr UCHAR UsbMidiCable(UCHAR header) { return static_cast<UCHAR>(header >> 4); }
inline constexpr UCHAR UsbMidiCodeIndex(UCHAR header) { return static_cast<UCHAR>(header & 0x0F); }

// The MIDI bytes a packet of this Code Index Number carries (0 for the reserved numbers 0 and 1).
inline constexpr ULONG UsbMidiBytesOfCodeIndex(UCHAR codeIndex) {
  switch (codeIndex & 0x0F) {
    case 0x0:
    case 0x1:
      return 0;
    case 0x5:
    case 0xF:
      return 1;
    case 0x2:
    case 0x6:
    case 0xC:
    case 0xD:
      return 2;
    default:
      return 3;
  }
}
