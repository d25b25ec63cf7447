// A running wave render pin's stream client: its host buffer goes into the render ring at its
// position, one buffer at a time, as soon as the frames written before it have been passed by the
// device (pending frames at most 0); until then the write waits for a later captured period.
#pragma once

#include "Device/Streaming/Clients/StreamClientState.h"

class RenderClientOwner;

class RenderStreamClient : public StreamClientState {
 public:
  // Borrows the owner (may be null).
  explicit RenderStreamClient(RenderClientOwner* owner) : owner_(owner) {}

  // The host buffer for the next write (borrowed until OnRenderProgress): one interleaved buffer when
  // the channel count was given, else one per channel. E_FAIL while a write waits or without frames;
  // frames the ring has no room for are dropped by the write, never written past the device.
  HRESULT SetBuffer(PVOID* pointers, ULONG frames);

  RenderClientOwner* GetOwner() const { return owner_; }
  LONG GetPendingFrames();
  bool HasPendingWrite();
  bool HasDiscontinuity();
  void ClearDiscontinuity();
  // The next write starts again at the device's read point: position unset, nothing pending.
  void ResetPosition();

 private:
  friend class StreamClientRegistry;

  RenderClientOwner* owner_;
  LONG pendingFrames_ = 0;
  RenderStreamClient* next_ = nullptr;
  UCHAR pendingWrite_ = 0;
  UCHAR discontinuity_ = 0;
};
