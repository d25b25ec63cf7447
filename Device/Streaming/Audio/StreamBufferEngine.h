// What the device stream buffer asks of the streaming engine that embeds it: whether it streams,
// the ring's reserve and the callback delay, the new configuration, the device's sample rate, and
// starting or stopping the streams. The engine (three folders up) implements it.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct StreamConfigurationBlock;

class StreamBufferEngine {
 public:
  virtual bool IsStreaming() = 0;
  // Frames kept behind the ring's end so one packet at `rate` can always be read whole.
  virtual ULONG GetRingReserve(ULONG rate) = 0;
  virtual ULONG GetCallbackDelay() = 0;
  virtual void SetStreamConfiguration(const StreamConfigurationBlock& block) = 0;
  // Writes the rate to the device: at PASSIVE_LEVEL it is done when this returns.
  virtual NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) = 0;
  virtual LONG RequestStreaming(bool on) = 0;

 protected:
  ~StreamBufferEngine() = default;
};
