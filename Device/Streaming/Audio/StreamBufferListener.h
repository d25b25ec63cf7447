// What the device stream buffer tells its listener, the stream client registry: a new
// configuration, every captured period (with pointers into the render ring for the same period), a
// rate change and a change of streaming state. The registry lives one folder up and registers itself
// at construction, so the interface lives here.
#pragma once

#include "Platform/Base/Types.h"

struct StreamConfigurationBlock;

// States of OnStreamStateChanged: 0 stopped, 1 stopped because the device went away, 2 (re)started.
inline constexpr ULONG STREAM_STATE_STOPPED = 0;
inline constexpr ULONG STREAM_STATE_GONE = 1;
inline constexpr ULONG STREAM_STATE_STARTED = 2;

// OnCaptureData's flag on the first delivery after a restart: the stream has a gap.
inline constexpr ULONG DeliveryFlagDiscontinuity = 0x100;

class StreamBufferListener {
 public:
  // A new block (by its ConfigurationID); called after the stream buffer's locks are released.
  virtual void ApplyStreamConfiguration(const StreamConfigurationBlock& block) = 0;
  // One captured period at DISPATCH_LEVEL under the stream buffer's delivery lock. `pointers` holds
  // the capture segments' packet data, then one ring address per render segment. `readPoint` is the
  // ring position a render client without a position starts at. Answers the frames the clients
  // still want (at least 1), or -1 when none runs.
  virtual LONG OnCaptureData(ULONG configurationId, PVOID* pointers, ULONG frames, LONG readPoint, ULONG flags) = 0;
  virtual void OnRateChanged(ULONG configurationId, ULONG rate) = 0;
  virtual bool HasRunningClients() = 0;
  virtual void OnStreamStateChanged(ULONG state) = 0;

 protected:
  ~StreamBufferListener() = default;
};
