// What the MIDI port manager asks of the engine that owns it: whether it takes a new MIDI
// configuration, and to run MIDI when clients become active or render output waits. The engine
// (one folder up) implements it.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct MidiConfigurationBlock;

class MidiPortOwner {
 public:
  // A failure refuses the configuration.
  virtual NTSTATUS SetMidiConfiguration(const MidiConfigurationBlock& configuration) = 0;
  // Starts MIDI when it is stopped; otherwise `value` says whether it is to run on (1) or may stop
  // once no client is active (0).
  virtual void RequestMidi(LONG value) = 0;

 protected:
  ~MidiPortOwner() = default;
};
