// MIDI through the driver's MIDI filter, as an application would use it: a render pin in the
// standard MIDI format takes a chord and a SysEx, which the simulated Kestrel receives as USB-MIDI
// packets; then a capture pin reads a phrase the device sends, each message with its time delta.
// Time is virtual and stepped a millisecond at a time; the requests are overlapped, as a MIDI
// application's are.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Ks/Ks.h"

#include <string>
#include <vector>

namespace Platform::Usb {
class SimulatedDevice;
}

struct MidiPhraseResult {
  struct Message {
    ULONG DeltaMs;  // from the capture pin's RUN
    std::vector<UCHAR> Bytes;
  };
  DWORD Error = 0;                    // the first Win32 error of the run; 0 when it went through
  std::vector<UCHAR> SentBytes;       // what the render pin was given, in order
  std::vector<UCHAR> DevicePackets;   // what the device received on its MIDI OUT endpoint
  std::vector<UCHAR> PhrasePackets;   // what the device sent
  std::vector<Message> Phrase;        // what the capture pin delivered
};

// The path a program opens the MIDI filter of the started driver's `device` by; empty when none.
std::u16string MidiFilterPath(PKSDEVICE device);

// Runs both halves on the started driver's `device` whose bus device is `simulated`.
MidiPhraseResult RunMidiPhrase(PKSDEVICE device, Platform::Usb::SimulatedDevice& simulated);

