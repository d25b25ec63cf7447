/*
 * Fills a host's capture buffers from captured periods for one client. SetFormat fixes the segment
 * layout and sizes the FIFO. SubmitBuffers hands over a buffer and drains the FIFO into it first.
 * ReceiveCapture converts each period into that buffer, parks the rest in the FIFO, and counts
 * whatever the FIFO cannot take as overflow. Owner callbacks run only after both locks are
 * released. The ASIO subclass also writes the host's output through its render writer, outside the
 * state lock while it holds the busy mark.
 */
#include "Device/Streaming/Clients/CaptureStreamClient.h"

#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Device/Streaming/Support/LockHolds.h"

namespace {

// The result fits a ULONG whenever one argument is a ULONG, as in every call below.
ULONG Smaller(ULONGLONG a, ULONGLONG b) { return static_cast<ULONG>(a < b ? a : b); }

}  // namespace

CaptureStreamClient::CaptureStreamClient(CaptureClientOwner* owner) : owner_(owner) {
  KeInitializeSpinLock(&clientLock_);
}

HRESULT CaptureStreamClient::SetFormat(const StreamConfigurationBlock& block, ULONG frames, ULONG bytesPerSample,
                                       ULONG channelCount, ULONG firstChannel, ULONG renderChannelCount,
                                       ULONG option) {
  // The FIFO is sized from the host buffer: a size from user mode past the maximum would ask for
  // any amount of non-paged pool.
  if (frames > block.MaxBufferFrames) return E_FAIL;
  if (IntegerFormat(bytesPerSample) == SAMPLE_FORMAT_INVALID) return E_INVALIDARG;
  QueuedSpinLockHold hold(stateLock_);
  if (running_) return E_FAIL;
  formatId_ = static_cast<LONG>(block.ConfigurationID);
  maxBufferFrames_ = block.MaxBufferFrames;
  format_ = IntegerFormat(bytesPerSample);
  bufferFrames_ = frames;
  // Given count: one interleaved segment carrying every channel. Count 0: one mono segment per
  // block capture channel, capped at ChannelRingMaxBuffers.
  channelCountGiven_ = channelCount != 0 ? 1 : 0;
  channelCount_ = channelCount != 0 ? channelCount : block.CaptureChannelCount;
  firstChannel_ = static_cast<LONG>(firstChannel);
  // Without a segment pointer the count is 0, so ReceiveCapture finds no channel and answers 1.
  captureSegmentCount_ = block.CaptureSegments == nullptr ? 0 : block.CaptureSegmentCount;
  if (captureSegmentCount_ > ChannelRingMaxBuffers) captureSegmentCount_ = ChannelRingMaxBuffers;
  captureSegments_ = block.CaptureSegments;
  renderChannelCountGiven_ = renderChannelCount != 0 ? 1 : 0;
  renderChannelCount_ = renderChannelCount != 0 ? renderChannelCount : block.RenderChannelCount;
  option_ = option;
  if (channelCountGiven_) {
    layout_[0] = {format_, 0, channelCount_, 0, 0, 0};
    layoutCount_ = 1;
  } else {
    layoutCount_ = channelCount_ < ChannelRingMaxBuffers ? channelCount_ : ChannelRingMaxBuffers;
    for (ULONGLONG c = 0; c < layoutCount_; ++c) layout_[c] = {format_, 0, 1, 0, 0, 0};
  }
  // The old buffer is dropped, so the next SubmitBuffers is accepted even if the previous one was
  // half filled.
  filledFrames_ = 0;
  overflowFrames_ = 0;
  buffer_ = nullptr;
  // For example, 256 frames gives a 388-frame FIFO, and 512 frames gives 512.
  const ULONGLONG fifoFrames = frames > MinFifoFrames ? frames : MinFifoFrames;
  // With no segments there is nothing to store, so the FIFO is freed rather than configured with
  // zero buffers.
  if (layoutCount_ == 0) {
    fifo_.Release();
    return S_OK;
  }
  return fifo_.ConfigureSegments(fifoFrames, layoutCount_, layout_, 0) < 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT CaptureStreamClient::SubmitBuffers(PVOID* pointers, ULONG frames) {
  bool completed = false;
  {
    QueuedSpinLockHold client(clientLock_);
    QueuedSpinLockHold hold(stateLock_);
    if (formatId_ < 0 || pointers == nullptr || frames > maxBufferFrames_) return E_FAIL;
    // A buffer that is already full, or no buffer at all, may be replaced; a partly filled one may
    // not.
    if (buffer_ != nullptr && filledFrames_ < bufferFrames_) return E_FAIL;
    // Frames 0 keeps the previous buffer length.
    if (frames != 0) bufferFrames_ = frames;
    buffer_ = pointers;
    filledFrames_ = 0;
    // Older frames waiting in the FIFO go in before any new period, and once they are read the
    // overflow count restarts.
    const ULONG held = Smaller(fifo_.GetFillFrames(), bufferFrames_);
    if (held != 0 && fifo_.ReadFrames(buffer_, 0, held, false, false) >= 0) {
      filledFrames_ = held;
      overflowFrames_ = 0;
    }
    // The buffer can be complete straight from the FIFO; the owner is told only after the locks
    // are released.
    completed = bufferFrames_ != 0 && filledFrames_ == bufferFrames_;
  }
  if (completed && owner_ != nullptr) owner_->OnChunkComplete(*this);
  return S_OK;
}

LONG CaptureStreamClient::ReceiveCapture(ULONG frames, PVOID* pointers, ULONG configurationId, bool* completed) {
  *completed = false;
  bool overflowed = false;
  {
    QueuedSpinLockHold client(clientLock_);
    QueuedSpinLockHold hold(stateLock_);
    // The check also rejects an unformatted client, whose formatId_ is negative.
    if (static_cast<ULONG>(formatId_) != configurationId || formatId_ < 0) return E_FAIL;
    const SegmentList capture = CaptureSegments();
    SegmentPosition at{};
    // The 1 answer happens only when a channel count is set and the packet's capture segments do
    // not contain firstChannel_.
    if (channelCount_ != 0 && !capture.Locate(static_cast<ULONG>(firstChannel_), at)) return 1;
    if (pointers == nullptr) return E_FAIL;
    if (frames == 0) return 0;
    if (!running_) return E_FAIL;
    const auto channels = static_cast<ULONG>(channelCount_);
    const auto first = static_cast<ULONGLONG>(firstChannel_);
    ULONG toBuffer = 0;
    if (buffer_ != nullptr && filledFrames_ < bufferFrames_) {
      toBuffer = Smaller(frames, bufferFrames_ - filledFrames_);
      // Writes into the host buffer at offset filledFrames_, so successive periods append.
      ConvertSegments(toBuffer, channels, 0, capture, pointers, first, 0, Layout(), buffer_, 0, filledFrames_, nullptr);
      filledFrames_ += toBuffer;
      *completed = filledFrames_ == bufferFrames_;
    }
    // Example: 128 frames arrive and the buffer needs 100, so 100 are converted and 28 go to the
    // FIFO starting at source offset 100. If the FIFO has room for 20, then 8 are added to the
    // overflow.
    const ULONG rest = frames - toBuffer;
    const ULONG stored = Smaller(rest, fifo_.GetFreeFrames(ChannelRingAnyPosition));
    if (stored != 0) fifo_.WriteFrames(stored, 0, 0, capture, pointers, first, channels, toBuffer);
    overflowFrames_ += rest - stored;
    overflowed = rest != stored;
  }
  if (overflowed && owner_ != nullptr) owner_->AddStatusFlags(*this, CLIENT_STATUS_OVERFLOW);
  // Overflowed frames are still counted as received.
  return static_cast<LONG>(frames);
}

ULONG CaptureStreamClient::BufferedFrames() {
  QueuedSpinLockHold hold(stateLock_);
  // Includes the overflow so the registry asks for fewer new frames while the backlog is large.
  return static_cast<ULONG>(fifo_.GetFillFrames()) + overflowFrames_;
}

ULONG CaptureStreamClient::MissingFrames() {
  QueuedSpinLockHold hold(stateLock_);
  return buffer_ != nullptr && filledFrames_ < bufferFrames_ ? bufferFrames_ - filledFrames_ : 0;
}

ULONG CaptureStreamClient::GetOverflowFrames() {
  QueuedSpinLockHold hold(stateLock_);
  return overflowFrames_;
}

// The busy mark keeps a concurrent WriteRenderData, which only tries for it, from running while
// the state changes.
void CaptureStreamClient::SetRunning(bool on) {
  AcquireBusy();
  {
    QueuedSpinLockHold hold(stateLock_);
    running_ = on ? 1 : 0;
    if (!on) {
      // An unset position makes the registry place an ASIO client at the read point again on its
      // next start.
      position_ = -1;
      if (fifo_.GetFrames() != 0) fifo_.Clear();
      overflowFrames_ = 0;
    }
  }
  ClearBusy();
}

// ---- ASIO ----

AsioStreamClient::AsioStreamClient(CaptureClientOwner* owner, StreamRenderWriter* writer)
    : CaptureStreamClient(owner), writer_(writer) {
  // Makes the registry use an ASIO client's period to set its position to the read point whenever
  // that position is unset, instead of delivering capture.
  startPositionPending_ = 1;
}

LONG AsioStreamClient::WriteRenderData(PVOID* pointers) {
  // Only one write runs at a time; a second caller fails rather than waiting.
  if (writer_ == nullptr || !TryAcquireBusy()) return E_FAIL;
  LONG position = -1;
  ULONG frames = 0;
  SampleFormat format = SAMPLE_FORMAT_INVALID;
  ULONG channels = 0;
  ULONG first = 0;
  {
    QueuedSpinLockHold hold(stateLock_);
    if (!running_) {
      ClearBusy();
      return E_FAIL;
    }
    position = position_;
    frames = bufferFrames_;
    format = format_;
    // Channels 0 is passed when no render channel count was given.
    channels = renderChannelCountGiven_ ? static_cast<ULONG>(renderChannelCount_) : 0;
    first = static_cast<ULONG>(firstChannel_);
  }
  // The write runs outside the lock; the position it advances is stored back afterwards.
  const LONG result = writer_->WriteRender(&position, pointers, frames, format, channels, first);
  {
    QueuedSpinLockHold hold(stateLock_);
    position_ = position;
  }
  ClearBusy();
  if (result < 0 && owner_ != nullptr) owner_->AddStatusFlags(*this, CLIENT_STATUS_RENDER_FAILED);
  return result;
}
