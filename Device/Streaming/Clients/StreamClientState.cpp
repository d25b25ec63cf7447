/*
 * Keeps one stream client's configuration, run flag and ring position behind a queued spin lock,
 * with a separate interlocked busy flag for writers. The getters and Configure take only the lock.
 * SetPosition takes the busy flag first and the lock inside it, so a position change waits for
 * whichever writer holds the flag.
 */
#include "Device/Streaming/Clients/StreamClientState.h"

#include "Device/Streaming/Support/LockHolds.h"

StreamClientState::StreamClientState() { KeInitializeSpinLock(&stateLock_); }

SampleFormat StreamClientState::IntegerFormat(ULONG bytesPerSample) {
  if (bytesPerSample < 2 || bytesPerSample > 4) return SAMPLE_FORMAT_INVALID;
  // Widths 2, 3 and 4 give the consecutive values 0x80000001, 0x80000002 and 0x80000003.
  return static_cast<SampleFormat>(0x80000000u + bytesPerSample - 1);
}

HRESULT StreamClientState::Configure(const StreamConfigurationBlock& block, ULONG frames, ULONG bytesPerSample,
                                     ULONG channelCount, ULONG firstChannel) {
  // The width is checked before the lock is taken, so a bad width returns E_INVALIDARG even while
  // the client runs.
  if (IntegerFormat(bytesPerSample) == SAMPLE_FORMAT_INVALID) return E_INVALIDARG;
  QueuedSpinLockHold hold(stateLock_);
  if (running_) return E_FAIL;
  formatId_ = static_cast<LONG>(block.ConfigurationID);
  if (frames > block.MaxBufferFrames) return E_FAIL;
  bufferFrames_ = frames;
  format_ = IntegerFormat(bytesPerSample);
  // Recording whether a count was named lets GivenChannels answer 0, the per-channel layout, when
  // the block's count was used.
  channelCountGiven_ = channelCount != 0 ? 1 : 0;
  channelCount_ = channelCount != 0 ? channelCount : block.RenderChannelCount;
  firstChannel_ = static_cast<LONG>(firstChannel);
  return S_OK;
}

bool StreamClientState::IsRunning() {
  QueuedSpinLockHold hold(stateLock_);
  return running_ != 0;
}

ULONG StreamClientState::GetBufferFrames() {
  QueuedSpinLockHold hold(stateLock_);
  return bufferFrames_;
}

LONG StreamClientState::GetFormatId() {
  QueuedSpinLockHold hold(stateLock_);
  return formatId_;
}

LONG StreamClientState::GetPosition() {
  QueuedSpinLockHold hold(stateLock_);
  return position_;
}

void StreamClientState::SetPosition(LONG position) {
  AcquireBusy();
  {
    QueuedSpinLockHold hold(stateLock_);
    position_ = position;
  }
  ClearBusy();
}

void StreamClientState::AcquireBusy() {
  while (!TryAcquireBusy()) {
  }
}

bool StreamClientState::TryAcquireBusy() { return InterlockedCompareExchange(&busy_, 1, 0) == 0; }

void StreamClientState::ClearBusy() { InterlockedExchange(&busy_, 0); }
