/*
 * Gives locked access to a render client's state, while the registry does the writing. SetBuffer
 * refuses a new buffer while a write waits. ResetPosition holds the busy mark so no write runs
 * while the position and pending frames are being reset.
 */
#include "Device/Streaming/Clients/RenderStreamClient.h"

#include "Device/Streaming/Support/LockHolds.h"

HRESULT RenderStreamClient::SetBuffer(PVOID* pointers, ULONG frames) {
  QueuedSpinLockHold hold(stateLock_);
  if (pendingWrite_ || pointers == nullptr) return E_FAIL;
  if (frames == 0) return E_FAIL;
  buffer_ = pointers;
  bufferFrames_ = frames;
  return S_OK;
}

LONG RenderStreamClient::GetPendingFrames() {
  QueuedSpinLockHold hold(stateLock_);
  return pendingFrames_;
}

bool RenderStreamClient::HasPendingWrite() {
  QueuedSpinLockHold hold(stateLock_);
  return pendingWrite_ != 0;
}

bool RenderStreamClient::HasDiscontinuity() {
  QueuedSpinLockHold hold(stateLock_);
  return discontinuity_ != 0;
}

void RenderStreamClient::ClearDiscontinuity() {
  QueuedSpinLockHold hold(stateLock_);
  discontinuity_ = 0;
}

void RenderStreamClient::ResetPosition() {
  AcquireBusy();
  {
    QueuedSpinLockHold hold(stateLock_);
    position_ = -1;
    pendingFrames_ = 0;
  }
  ClearBusy();
}
