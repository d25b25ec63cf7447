/*
 * Implements the stream buffer behind one configuration lock, taken inside the delivery lock when
 * both are needed. SetConfiguration stores the block and rate, builds the render ring, sizes the
 * matrix and meters, and then resets every position. Each captured period (WriteCaptureData)
 * advances the read position, hands the listener the capture pointers plus ring addresses for
 * render, mixes monitored input into the ring and silences the period just played.
 * ProvideRenderData places each USB render packet in the ring by its start-frame key, either
 * handing out the ring address or copying into the USB buffer and recording the copy.
 * WriteRenderData then writes client frames and redoes any recorded copy they overlap.
 */
#include "Device/Streaming/Audio/RingStreamBuffer.h"

#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/StreamBufferEngine.h"
#include "Device/Streaming/Audio/StreamBufferListener.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/Irql.h"

namespace {

// Segments cuts every segment list read from the block to this many entries.
constexpr ULONG MaxPacketSegments = 32;
// Used as the callback delay when no engine is set.
constexpr ULONG DefaultCallbackDelay = 3;
// BuildRing never sizes the lead for more than this many packets.
constexpr ULONG MaxRingDelay = 10;

ULONGLONG Segments(ULONGLONG count, const StreamSegment* segments) {
  // A count with no array gives an empty list, so later loops never index a null pointer.
  if (segments == nullptr) return 0;
  return count < MaxPacketSegments ? count : MaxPacketSegments;
}

SegmentList CaptureList(const StreamConfigurationBlock& block) {
  return {Segments(block.CaptureSegmentCount, block.CaptureSegments), block.CaptureSegments};
}

SegmentList RenderList(const StreamConfigurationBlock& block) {
  return {Segments(block.RenderSegmentCount, block.RenderSegments), block.RenderSegments};
}

// Raises the peaks of every audio channel of `list` (one peak per audio channel, in order) from
// `frames` frames of its buffers, each at `frameOffset` frames in.
void MeasureList(const SegmentList& list, const void* const* buffers, ULONGLONG frameOffset, ULONG frames,
                 PeakArray& peaks) {
  // Walks the list's channel runs in order; `index` is the first peak slot of the current run.
  SegmentPosition at{0, 0};
  ULONG length = 0;
  ULONGLONG index = 0;
  while (list.NextRun(at, length)) {
    ChannelRun run{};
    SIZE_T skip = 0;
    const StreamSegment& segment = list.Segments[at.Segment];
    // A run that would pass the end of the peaks, has no buffer or cannot be resolved is skipped.
    // `index` still advances past it, so later channels keep their own slots.
    if (index + length <= peaks.GetCount() && buffers[at.Segment] != nullptr &&
        RunOfSegment(segment, at.Segment, at.Channel, length, run) && SegmentFrameBytes(segment, frameOffset, skip)) {
      MeasurePeaks(frames, run, static_cast<const UCHAR*>(buffers[at.Segment]) + skip, peaks.GetPeaks() + index);
    }
    index += length;
    at.Channel += length;
  }
}

// A true modulo into [0, frames): for example, position -5 with 100 frames gives (-5 + 100) % 100
// = 95. With zero frames the answer is 0.
LONG Wrap(LONGLONG position, ULONGLONG frames) {
  if (frames == 0) return 0;
  const auto n = static_cast<LONGLONG>(frames);
  return static_cast<LONG>(((position % n) + n) % n);
}

}  // namespace

// The locks must be initialised before any method can take them. The block starts with no
// configuration id and default buffer bounds until SetConfiguration replaces it.
RingStreamBuffer::RingStreamBuffer(StreamBufferEngine* engine) : engine_(engine) {
  KeInitializeSpinLock(&configurationLock_);
  KeInitializeSpinLock(&deliveryLock_);
  KeInitializeSpinLock(&inputLevelsLock_);
  KeInitializeSpinLock(&outputLevelsLock_);
  KeInitializeSpinLock(&switchLock_);
  block_.ConfigurationID = EMPTY_CONFIGURATION_ID;
  block_.FormatWord = 0xFFFF;
  block_.MaxBufferFrames = 2048;
  block_.MinBufferFrames = 512;
}

RingStreamBuffer::~RingStreamBuffer() = default;

void RingStreamBuffer::SetListener(StreamBufferListener* listener) {
  // The delivery lock makes a listener change wait for a captured period in progress, because
  // WriteCaptureData reads listener_ while holding it.
  QueuedSpinLockHold delivery(deliveryLock_);
  listener_ = listener;
}

// ---- configuration and rate ----

void RingStreamBuffer::GetStreamConfiguration(StreamConfigurationBlock* block) {
  QueuedSpinLockHold hold(configurationLock_);
  *block = block_;
}

ULONG RingStreamBuffer::GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) {
  QueuedSpinLockHold hold(configurationLock_);
  *configurationId = block_.ConfigurationID;
  *rateIndex = static_cast<ULONG>(rateIndex_);
  return rate_;
}

ULONG RingStreamBuffer::FramesPerPacket(ULONG rateIndex) const {
  // An unknown index or a block without rates gives 0 frames.
  if (block_.Rates == nullptr || rateIndex >= block_.RateCount) return 0;
  if (block_.MaxFramesPerPacket != nullptr && block_.MaxFramesPerPacket[rateIndex] > 0) {
    return static_cast<ULONG>(block_.MaxFramesPerPacket[rateIndex]);
  }
  // Without a per-rate maximum, one millisecond of frames plus two is used: 48000 gives 50 and
  // 44100 gives 46.
  return block_.Rates[rateIndex] / 1000 + 2;
}

// Counts the unmasked channels of the leading capture segments that fit within
// NumHardwareCaptureChannels, stopping at the first segment that would pass it. With 8 hardware
// channels and segments of 2, 2 and 6, only the first two are counted.
ULONG RingStreamBuffer::UsedCaptureChannels() const {
  const SegmentList capture = CaptureList(block_);
  ULONGLONG covered = 0;
  ULONGLONG used = 0;
  for (ULONGLONG s = 0; s < capture.Count; ++s) {
    const StreamSegment& segment = capture.Segments[s];
    if (covered + segment.ChannelCount > block_.NumHardwareCaptureChannels) break;
    covered += segment.ChannelCount;
    used += segment.ChannelCount > segment.MaskedChannelCount ? segment.ChannelCount - segment.MaskedChannelCount : 0;
  }
  return static_cast<ULONG>(used);
}

// The engine's table holds at least one capture entry, then the render entries.
ULONG RingStreamBuffer::RenderPointerBase() const {
  const ULONGLONG capture = CaptureList(block_).Count;
  // With no capture segments, render pointers still start at entry 1.
  return capture == 0 ? 1 : static_cast<ULONG>(capture);
}

// Sizes the ring for the last rate entry. The ring holds `periods` packets of lead plus the larger
// of three minimum buffers and two maximum buffers. Example: delay 3 gives 6 periods; at 48000
// with no maximum table that is 6 × 50 = 300 frames. With buffers of 512 and 2048, the ring is 300
// + max(1536, 4096) = 4396 frames.
LONG RingStreamBuffer::BuildRing(ULONG delay) {
  const SegmentList render = RenderList(block_);
  // No render segments or no rates leaves no ring. This is not an error, and every packet path
  // then skips ring work.
  if (render.Count == 0 || block_.RateCount == 0 || block_.Rates == nullptr) {
    ring_.Release();
    return 0;
  }
  const ULONG highest = block_.RateCount - 1;
  // Delay plus three packets, capped: delay 3 gives 6, and delay 8 gives 10 rather than 11.
  const ULONG periods = delay + 3 < MaxRingDelay ? delay + 3 : MaxRingDelay;
  const ULONGLONG lead = static_cast<ULONGLONG>(FramesPerPacket(highest)) * periods;
  // Past the lead, an ASIO client writes one host buffer ahead of the read point, so the largest
  // buffer must fit twice at the highest rate; three minimum buffers when they are more.
  const ULONGLONG buffers = 3ULL * block_.MinBufferFrames;
  const ULONGLONG largest = 2ULL * block_.MaxBufferFrames;
  const ULONGLONG frames = lead + (buffers > largest ? buffers : largest);
  // The reserve comes from the engine for the highest rate; one more than it is passed to the
  // ring.
  const ULONGLONG reserve = engine_ != nullptr ? engine_->GetRingReserve(block_.Rates[highest]) : 0;
  if (ring_.ConfigureSegments(frames, render.Count, render.Segments, reserve + 1) < 0) {
    return STREAM_BUFFER_RING_NOT_BUILT;
  }
  return 0;
}

// The caller holds the configuration lock. This empties the ring, forgets the render packet keys
// and any pending copies, and restarts the frame counts and the nominal-size remainder.
void RingStreamBuffer::ResetPositions() {
  ring_.Clear();
  tracking_ = RenderTracking{};
  pendingCopies_.Clear();
  framesReceived_ = 0;
  framesExpected_ = 0;
  nominalRemainder_ = 0;
  // -1 marks these points as unset, so the next delivered period seeds them from the ring.
  monitorPoint_ = -1;
  packetPoint_ = -1;
  playedPosition_ = 0;
  readPoint_ = 0;
}

LONG RingStreamBuffer::SetConfiguration(const StreamConfigurationBlock& block, LONG rateIndex) {
  // A configuration is never replaced while the engine streams, and a block without rates is
  // refused before anything changes.
  if (engine_ != nullptr && engine_->IsStreaming()) return E_FAIL;
  if (block.RateCount == 0 || block.Rates == nullptr) return E_FAIL;
  const ULONG delay = engine_ != nullptr ? engine_->GetCallbackDelay() : DefaultCallbackDelay;
  LONG result = 0;
  ULONG previousRate = 0;
  ULONG rate = 0;
  {
    QueuedSpinLockHold hold(configurationLock_);
    previousRate = rate_;
    block_ = block;
    ULONG index = 0;
    // With a negative index, the previous rate is kept when the new block lists it; the last
    // matching entry wins. Otherwise index 0 is used, as it is for an index past the list.
    if (rateIndex < 0) {
      for (ULONG i = 0; i < block_.RateCount; ++i) {
        if (block_.Rates[i] == previousRate) index = i;
      }
    } else if (static_cast<ULONG>(rateIndex) < block_.RateCount) {
      index = static_cast<ULONG>(rateIndex);
    }
    rateIndex_ = index;
    rate_ = rate = block_.Rates[index];
    // A ring failure is kept in `result`, but a later allocation failure replaces it with
    // E_OUTOFMEMORY.
    result = BuildRing(delay);
    const ULONGLONG renderRows = block_.RenderChannelCount;
    const ULONGLONG captureRows = UsedCaptureChannels();
    const ULONGLONG columns = ring_.GetSegmentList().GetAudioChannelCount();
    // Rows are the render channels, then the used capture channels; columns are the ring's audio
    // channels.
    if (!matrix_.Resize(renderRows + captureRows, columns)) {
      result = E_OUTOFMEMORY;
    } else {
      // Render rows are filled with FillDiagonal at unity gain and capture rows with silence, so
      // no input is mixed in until a row is set.
      matrix_.FillBlock(0, renderRows, 0, columns, RoutingMatrix::FillDiagonal, SAMPLE_GAIN_UNITY);
      matrix_.FillBlock(renderRows, captureRows, 0, columns, RoutingMatrix::FillAll, SAMPLE_GAIN_SILENCE);
    }
    // Output meters get one slot per unmasked render channel; input meters get one per capture and
    // per render channel.
    ULONGLONG outputs = 0;
    const SegmentList render = RenderList(block_);
    for (ULONGLONG s = 0; s < render.Count; ++s) {
      const StreamSegment& segment = render.Segments[s];
      outputs += segment.ChannelCount > segment.MaskedChannelCount ? segment.ChannelCount - segment.MaskedChannelCount : 0;
    }
    {
      QueuedSpinLockHold levels(inputLevelsLock_);
      if (!inputLevels_.Allocate(block_.CaptureChannelCount + block_.RenderChannelCount)) result = E_OUTOFMEMORY;
    }
    {
      QueuedSpinLockHold levels(outputLevelsLock_);
      if (!outputLevels_.Allocate(outputs)) result = E_OUTOFMEMORY;
    }
  }
  // The listener is read once and called with no lock held.
  if (StreamBufferListener* listener = listener_) listener->ApplyStreamConfiguration(block);
  {
    QueuedSpinLockHold hold(configurationLock_);
    // Positions are reset after the listener has applied the block, so a stale ring state never
    // outlives the new configuration.
    ResetPositions();
  }
  if (engine_ != nullptr) engine_->SetStreamConfiguration(block);
  // Listeners hear about a rate change only when the rate value differs, not merely the index.
  if (rate != previousRate && listener_ != nullptr) listener_->OnRateChanged(block.ConfigurationID, rate);
  return result;
}

ULONG RingStreamBuffer::SetRateIndex(ULONG* configurationId, ULONG rateIndex) {
  // `*configurationId` always comes back as the current id, and the return value is always the
  // rate in force afterwards.
  const ULONG wanted = *configurationId;
  // Only at passive level does the engine write the rate before it answers: a queued switch would
  // move the clients to a rate the device may still refuse.
  const bool passive = KeGetCurrentIrql() == PASSIVE_LEVEL;
  {
    QueuedSpinLockHold hold(configurationLock_);
    const bool switchable = wanted == block_.ConfigurationID && rateIndex < block_.RateCount &&
                            rateIndex != rateIndex_ && block_.Rates != nullptr;
    *configurationId = block_.ConfigurationID;
    // No switch is made for a stale id, an unknown or unchanged index, a block without rates, a
    // missing engine or a caller above passive level; the current rate is returned.
    if (!switchable || engine_ == nullptr || !passive) return rate_;
  }
  // Pause, switch the device with no lock held, resume; the index follows only a switch that worked.
  bool keepRunning = false;
  {
    QueuedSpinLockHold hold(switchLock_);
    // While the hardware switch is on, running_ is cleared for the switch so WriteCaptureData does
    // not report the switch as keeping streams alive. The device is stopped only when no client is
    // running.
    keepRunning = hardwareSwitch_ != 0;
    if (keepRunning) running_ = 0;
  }
  const bool clientsRun = listener_ != nullptr && listener_->HasRunningClients();
  if (keepRunning && !clientsRun) engine_->RequestStreaming(false);
  const NTSTATUS status = engine_->SetSampleRate(wanted, rateIndex);
  bool switched = false;
  ULONG rate = 0;
  {
    QueuedSpinLockHold hold(configurationLock_);
    // The id is checked again because the configuration lock was dropped while the device
    // switched.
    if (NT_SUCCESS(status) && wanted == block_.ConfigurationID && rateIndex < block_.RateCount) {
      rateIndex_ = rateIndex;
      rate_ = block_.Rates[rateIndex];
      switched = true;
    }
    rate = rate_;
  }
  // Streaming is resumed after a switch that failed as well, since the pause did not depend on its
  // outcome.
  if (keepRunning) {
    {
      QueuedSpinLockHold hold(switchLock_);
      running_ = 1;
    }
    engine_->RequestStreaming(true);
  }
  if (switched && listener_ != nullptr) listener_->OnRateChanged(wanted, rate);
  return rate;
}

bool RingStreamBuffer::HasRingRoom(ULONG rateIndex, ULONG delay) {
  QueuedSpinLockHold hold(configurationLock_);
  // Example: 50 frames per packet with delay 4 needs 200 + 3 × 512 = 1736 frames.
  const ULONGLONG needed = static_cast<ULONGLONG>(FramesPerPacket(rateIndex)) * delay + 3ULL * block_.MinBufferFrames;
  return ring_.GetFrames() >= needed;
}

LONG RingStreamBuffer::RebuildRing(ULONG delay) {
  QueuedSpinLockHold hold(configurationLock_);
  const LONG result = BuildRing(delay);
  // Rebuilding always clears positions, also when the ring could not be built.
  ResetPositions();
  return result;
}

// ---- matrix, levels, switch ----

HRESULT RingStreamBuffer::GetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, ULONGLONG* cells) {
  QueuedSpinLockHold hold(configurationLock_);
  // The end is computed in 64 bits so a large firstColumn plus cellCount cannot wrap past the
  // check.
  const ULONGLONG end = static_cast<ULONGLONG>(firstColumn) + cellCount;
  if (row >= matrix_.GetRowCount() || end > matrix_.GetColumnCount() || cells == nullptr) return E_INVALIDARG;
  for (ULONG c = 0; c < cellCount; ++c) cells[c] = matrix_.Row(row)[firstColumn + c];
  return S_OK;
}

HRESULT RingStreamBuffer::SetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, const ULONGLONG* cells) {
  // A refused write turns the matrix path on too, as the control panel expects.
  matrixOn_ = 1;
  QueuedSpinLockHold hold(configurationLock_);
  const ULONGLONG end = static_cast<ULONGLONG>(firstColumn) + cellCount;
  if (row >= matrix_.GetRowCount() || end > matrix_.GetColumnCount() || cells == nullptr) return E_INVALIDARG;
  return matrix_.SetRow(row, cells, firstColumn, cellCount) < 0 ? E_INVALIDARG : S_OK;
}

// Turns the meters on, then copies up to *count peaks and zeroes each one read, so every read
// gives the peak since the last one. *count comes back as the number copied. The levels lock is
// taken inside the configuration lock.
HRESULT RingStreamBuffer::CopyLevels(PeakArray& peaks, KSPIN_LOCK& lock, ULONG* levels, ULONG* count) {
  if (levels == nullptr || count == nullptr) return E_INVALIDARG;
  metersOn_ = 1;
  QueuedSpinLockHold hold(configurationLock_);
  QueuedSpinLockHold levelsHold(lock);
  const ULONGLONG available = peaks.GetCount();
  const ULONG n = *count < available ? *count : static_cast<ULONG>(available);
  for (ULONG i = 0; i < n; ++i) {
    levels[i] = peaks.GetPeaks()[i];
    peaks.GetPeaks()[i] = 0;
  }
  *count = n;
  return S_OK;
}

HRESULT RingStreamBuffer::GetInputLevels(ULONG* levels, ULONG* count) {
  return CopyLevels(inputLevels_, inputLevelsLock_, levels, count);
}

HRESULT RingStreamBuffer::GetOutputLevels(ULONG* levels, ULONG* count) {
  return CopyLevels(outputLevels_, outputLevelsLock_, levels, count);
}

BOOLEAN RingStreamBuffer::GetHardwareSwitch() {
  QueuedSpinLockHold hold(switchLock_);
  return hardwareSwitch_ ? TRUE : FALSE;
}

HRESULT RingStreamBuffer::SetHardwareSwitch(BOOLEAN on) {
  const UCHAR value = on ? 1 : 0;
  bool changed = false;
  {
    QueuedSpinLockHold hold(switchLock_);
    // Nothing changes while switchHold_ is set or when the value is already in force. running_
    // follows the switch.
    if (value != hardwareSwitch_ && !switchHold_) {
      hardwareSwitch_ = value;
      running_ = value;
      changed = true;
    }
  }
  if (!changed || engine_ == nullptr) return S_OK;
  if (value) {
    engine_->RequestStreaming(true);
  } else if (!HasRunningClients()) {
    engine_->RequestStreaming(false);
  }
  return S_OK;
}

void RingStreamBuffer::RequestDeviceStreaming(ULONG type) {
  if (engine_ == nullptr) return;
  // Every type other than a stop requests streaming.
  if (type != STREAM_REQUEST_TYPE_STOP) {
    engine_->RequestStreaming(true);
    return;
  }
  bool running = false;
  {
    QueuedSpinLockHold hold(switchLock_);
    running = running_ != 0;
  }
  // A stop is passed on only while the switch is not keeping the device running.
  if (!running) engine_->RequestStreaming(false);
}

void RingStreamBuffer::SetStartThreshold(ULONG ms) {
  QueuedSpinLockHold hold(configurationLock_);
  startThresholdMs_ = ms;
}

bool RingStreamBuffer::HasRunningClients() {
  StreamBufferListener* listener = listener_;
  return listener != nullptr && listener->HasRunningClients();
}

// ---- start and stop ----

void RingStreamBuffer::Reset(bool restart, ULONG) {
  {
    // Lock order: delivery, then configuration.
    QueuedSpinLockHold delivery(deliveryLock_);
    QueuedSpinLockHold hold(configurationLock_);
    ResetPositions();
    // A restart after delivery had begun flags a discontinuity on the next first delivery.
    // Clearing delivering_ makes the start threshold apply again.
    if (restart && delivering_) discontinuity_ = 1;
    delivering_ = 0;
  }
  // The listener is notified with no lock held.
  if (listener_ != nullptr) listener_->OnStreamStateChanged(STREAM_STATE_STARTED);
}

void RingStreamBuffer::Stop(bool force) {
  {
    QueuedSpinLockHold delivery(deliveryLock_);
    QueuedSpinLockHold hold(configurationLock_);
    // Both locks are held, so a captured period in progress never sees half-reset positions.
    ResetPositions();
  }
  if (listener_ != nullptr) listener_->OnStreamStateChanged(force ? STREAM_STATE_GONE : STREAM_STATE_STOPPED);
}

// ---- the packet paths ----

// The nominal size of the next packet: the rate's frames per millisecond, carrying the fraction of
// rates such as 44100 on to the packets after.
ULONG RingStreamBuffer::NextNominalFrames() {
  // Example at 44100: the first packet gives 44100 / 1000 = 44 with 100 carried. The ninth gives
  // 44900 → 44 with 900 carried, and the tenth 45000 → 45 with 0 carried, so ten packets make
  // exactly 441 frames.
  const ULONG total = nominalRemainder_ + rate_;
  nominalRemainder_ = total % 1000;
  return total / 1000;
}

LONG RingStreamBuffer::WriteCaptureData(ULONG, PVOID* channelPointers, ULONG frames, ULONG flags, ULONG periodLength,
                                        ULONG lead) {
  if (channelPointers == nullptr) return -1;
  // The delivery lock is held for the whole period, including the listener call, so Reset, Stop
  // and SetListener wait for it.
  QueuedSpinLockHold delivery(deliveryLock_);
  ULONG configurationId = 0;
  LONG readPoint = 0;
  ULONG rate = 0;
  bool deliver = true;
  {
    QueuedSpinLockHold hold(configurationLock_);
    const ULONGLONG ringFrames = ring_.GetFrames();
    const ULONG nominal = NextNominalFrames();
    // The read position before this period's advance, used to seed packetPoint_.
    const LONG noted = static_cast<LONG>(ring_.GetReadPosition());
    if (ringFrames != 0) ring_.AdvanceRead(nominal, false, true);
    framesExpected_ += nominal;
    framesReceived_ += frames;
    if (ringFrames != 0) {
      // Example: read position 1000, 480 frames received against 482 expected, lead 150 and 50
      // frames per packet give 1000 − 2 + 150 + 50 = 1198, wrapped to the ring.
      readPoint_ = Wrap(static_cast<LONGLONG>(ring_.GetReadPosition()) + framesReceived_ - framesExpected_ + lead +
                            FramesPerPacket(static_cast<ULONG>(rateIndex_)),
                        ringFrames);
    }
    if (!delivering_) {
      // Delivery starts once enough frames have arrived, computed in 64 bits: 15 ms at 48000 needs
      // 720 frames. Until then `deliver` stays false for every period.
      deliver = framesReceived_ >= static_cast<LONGLONG>(startThresholdMs_) * rate_ / 1000;
      if (deliver) {
        delivering_ = 1;
        if (discontinuity_) {
          discontinuity_ = 0;
          flags |= DeliveryFlagDiscontinuity;
        }
      }
    }
    if (deliver && ringFrames != 0) {
      // The render entries of channelPointers, from RenderPointerBase on, get each ring buffer's
      // address at packetPoint_; a buffer that cannot be resolved gets null. The point then moves
      // on by this period's frames.
      if (packetPoint_ < 0) packetPoint_ = noted;
      const ULONG base = RenderPointerBase();
      for (ULONG r = 0; r < ring_.GetBufferCount(); ++r) {
        ChannelRing::BufferPointers at{};
        channelPointers[base + r] =
            ring_.GetBufferPointers(r, static_cast<ULONGLONG>(packetPoint_), at) < 0 ? nullptr : at.AtPosition;
      }
      packetPoint_ = Wrap(static_cast<LONGLONG>(packetPoint_) + frames, ringFrames);
    }
    const SegmentList capture = CaptureList(block_);
    if (deliver && metersOn_) {
      QueuedSpinLockHold levels(inputLevelsLock_);
      // Input levels are measured from the capture buffers at frame 0 of this period.
      MeasureList(capture, channelPointers, 0, frames, inputLevels_);
    }
    if (deliver && matrixOn_ && ringFrames != 0) {
      // Monitored input is mixed into the ring at monitorPoint_, seeded from the read point.
      // Capture rows start at RenderChannelCount. The point moves on by the period also when the
      // write position is refused.
      if (monitorPoint_ < 0) monitorPoint_ = readPoint_;
      if (ring_.AdvanceWrite(static_cast<ULONGLONG>(monitorPoint_), 0, false) >= 0) {
        ring_.MixFrames(frames, 0, capture, channelPointers, 0, UsedCaptureChannels(), matrix_,
                        block_.RenderChannelCount);
      }
      monitorPoint_ = Wrap(static_cast<LONGLONG>(monitorPoint_) + frames, ringFrames);
    }
    // Copies are taken under the lock so the listener call below runs with only the delivery lock
    // held.
    configurationId = block_.ConfigurationID;
    readPoint = readPoint_;
    rate = rate_;
  }

  // 1 means not yet delivering. -1 means delivered with no listener or nothing running. Running
  // clients get OnCaptureData's answer, and the switch alone gives one millisecond of frames.
  LONG result = 1;
  if (deliver) {
    result = -1;
    StreamBufferListener* listener = listener_;
    bool running = false;
    {
      QueuedSpinLockHold hold(switchLock_);
      running = running_ != 0;
    }
    if (listener != nullptr && listener->HasRunningClients()) {
      result = listener->OnCaptureData(configurationId, channelPointers, frames, readPoint, flags);
    } else if (listener != nullptr && running) {
      result = static_cast<LONG>(rate / 1000);
    }
  }

  // The period played is the render packet the USB layer sent in the same frames as this capture,
  // also while nothing is delivered yet: the played position moves exactly as the render packets
  // were served from the ring, so the silence behind it never reaches frames still to be sent.
  QueuedSpinLockHold hold(configurationLock_);
  // The ring size is read again under the reacquired lock.
  const ULONGLONG ringFrames = ring_.GetFrames();
  if (ringFrames != 0) {
    // At most one ring's worth of frames is silenced per period.
    const auto played = static_cast<ULONG>(periodLength < ringFrames ? periodLength : ringFrames);
    // Output levels are measured from the played frames before they are silenced.
    if (deliver && metersOn_) MeasureRing(static_cast<ULONGLONG>(playedPosition_) % ringFrames, played);
    ring_.FillSilence(static_cast<ULONGLONG>(playedPosition_) % ringFrames, played);
    playedPosition_ = Wrap(static_cast<LONGLONG>(playedPosition_) + played, ringFrames);
  }
  return result;
}

// Splits the range at the ring's end: with a 4396-frame ring, position 4380 and 48 frames measure
// 16 frames there and 32 from frame 0. The caller holds the configuration lock, and the output
// levels lock is taken inside it.
void RingStreamBuffer::MeasureRing(ULONGLONG position, ULONG frames) {
  const ULONGLONG ringFrames = ring_.GetFrames();
  const ULONGLONG first = frames < ringFrames - position ? frames : ringFrames - position;
  const void* buffers[ChannelRingMaxBuffers] = {};
  for (ULONG r = 0; r < ring_.GetBufferCount(); ++r) buffers[r] = ring_.GetBuffer(r);
  QueuedSpinLockHold levels(outputLevelsLock_);
  MeasureList(ring_.GetSegmentList(), buffers, position, static_cast<ULONG>(first), outputLevels_);
  MeasureList(ring_.GetSegmentList(), buffers, 0, static_cast<ULONG>(frames - first), outputLevels_);
}

// Places a render packet by its start-frame key. The first key after a reset takes the tracked
// position, and a repeated key is served at the same place. A key behind the tracked one is served
// only when it is the recorded gap key; any other is refused. Keys are compared by unsigned
// difference, so a key of 2 after 0xFFFFFFFE counts as 4 ahead.
bool RingStreamBuffer::LocateRenderPacket(ULONG startFrame, ULONG frames, ULONG previousStartFrame,
                                      ULONG previousSamples, ULONGLONG& position) {
  const ULONGLONG ringFrames = ring_.GetFrames();
  const auto key = static_cast<LONG>(startFrame);
  RenderTracking& t = tracking_;
  if (t.Frames == 0) {
    t.StartFrame = key;
    t.Frames = frames;
    // Keeps the tracked position inside the current ring.
    t.Position %= ringFrames;
    position = t.Position;
    return true;
  }
  const auto ahead = static_cast<LONG>(startFrame - static_cast<ULONG>(t.StartFrame));
  if (ahead == 0) {
    // A repeat keeps the longer length, so the next packet starts after all of it.
    if (frames > t.Frames) t.Frames = frames;
    position = t.Position;
    return true;
  }
  if (ahead < 0) {
    if (key != t.GapStartFrame) return false;
    position = t.GapPosition;
    return true;
  }
  // Example: key 100 tracked at 200 with 48 frames. Key 102 naming key 101 of 48 samples records
  // 101 at 248 and places 102 at 296.
  if (static_cast<LONG>(previousStartFrame) == t.StartFrame) {
    t.Position = (t.Position + t.Frames) % ringFrames;
  } else {
    // The slot before this one has not asked yet: it follows the tracked packet, and this one follows
    // it by its samples, so both land where an unbroken stream would have them.
    t.GapStartFrame = static_cast<LONG>(previousStartFrame);
    t.GapPosition = (t.Position + t.Frames) % ringFrames;
    t.Position = (t.GapPosition + previousSamples) % ringFrames;
  }
  t.StartFrame = key;
  t.Frames = frames;
  position = t.Position;
  return true;
}

void RingStreamBuffer::ProvideRenderData(ULONG startFrame, ULONG frames, ULONG segment, PVOID* buffer, ULONG copy,
                                     ULONG previousStartFrame, ULONG previousSamples) {
  // Whatever happens after this check, *buffer ends as the USB buffer holding a copy, a ring
  // address or null for nothing to send.
  if (buffer == nullptr) return;
  QueuedSpinLockHold hold(configurationLock_);
  PVOID own = *buffer;
  *buffer = nullptr;
  // An empty packet or no ring sends nothing.
  if (frames == 0 || ring_.GetFrames() == 0) return;
  ULONGLONG position = 0;
  if (!LocateRenderPacket(startFrame, frames, previousStartFrame, previousSamples, position)) return;
  ULONG ringBuffer = 0;
  ChannelRing::BufferPointers at{};
  if (!FindRenderSegment(segment, ringBuffer) || ring_.GetBufferPointers(ringBuffer, position, at) < 0) return;
  const SIZE_T bytesPerFrame = ring_.GetBytesPerFrame(ringBuffer);
  const SIZE_T length = static_cast<SIZE_T>(frames) * bytesPerFrame;
  // A packet longer than the mirror behind the ring's end covers would be read past the buffer.
  if (length > at.BytesToEnd + ring_.GetMirrorFrames() * bytesPerFrame) return;
  // The pieces split at the ring's end, and the second starts at the buffer's start.
  const SIZE_T first = length < at.BytesToEnd ? length : at.BytesToEnd;
  const PendingCopyRing::Piece firstPiece{at.AtPosition, first};
  const PendingCopyRing::Piece secondPiece{length > first ? at.Start : nullptr, length - first};
  // A copy is made only when the USB layer passed its own buffer and asked for one. A full pending
  // ring falls back to sending from the ring address.
  if (own != nullptr && copy != 0 &&
      pendingCopies_.Add(ringBuffer, firstPiece, secondPiece, static_cast<UCHAR*>(own))) {
    *buffer = own;
    return;
  }
  *buffer = at.AtPosition;
}

void RingStreamBuffer::CompleteRenderData(ULONG segment, PVOID buffer) {
  QueuedSpinLockHold hold(configurationLock_);
  ULONG ringBuffer = 0;
  // An unknown segment or copy is ignored.
  if (FindRenderSegment(segment, ringBuffer)) pendingCopies_.Complete(ringBuffer, buffer);
}

// The USB layer names a render pipe by its first channel / 2; the ring keeps a buffer per render
// segment, so a pipe of more than two channels is not found at its pair offset's index.
bool RingStreamBuffer::FindRenderSegment(ULONG pairOffset, ULONG& segment) const {
  // Looks up the segment starting at channel 2 × pairOffset, and accepts it only when the ring has
  // a buffer for it.
  return RenderList(block_).SegmentStartingAt(2ULL * pairOffset, segment) && segment < ring_.GetBufferCount();
}

// ---- client writes ----

LONG RingStreamBuffer::AdvancePosition(LONG position, ULONG frames) {
  QueuedSpinLockHold hold(configurationLock_);
  const ULONGLONG ringFrames = ring_.GetFrames();
  // With no ring, the position is returned unchanged.
  if (ringFrames == 0) return position;
  return Wrap(static_cast<LONGLONG>(position) + frames, ringFrames);
}

void RingStreamBuffer::RefreshLateCopies(ULONGLONG position, ULONG frames) {
  // The ring has to be split only when a copy is pending and something was written.
  if (pendingCopies_.GetCount() == 0 || frames == 0) return;
  const ULONGLONG ringFrames = ring_.GetFrames();
  // The written range splits at the ring's end into the bytes of each buffer. The second piece is
  // empty unless the write wrapped.
  const ULONGLONG first = frames < ringFrames - position ? frames : ringFrames - position;
  for (ULONG r = static_cast<ULONG>(ring_.GetBufferCount()); r-- > 0;) {
    const SIZE_T bytesPerFrame = ring_.GetBytesPerFrame(r);
    UCHAR* start = ring_.GetBuffer(r);
    const PendingCopyRing::Piece written[2] = {
        {start + position * bytesPerFrame, static_cast<SIZE_T>(first) * bytesPerFrame},
        {start, static_cast<SIZE_T>(frames - first) * bytesPerFrame}};
    pendingCopies_.RefreshOverlapping(r, written);
  }
}

LONG RingStreamBuffer::WriteRenderData(ULONG configurationId, LONG* position, const void* const* pointers, ULONG frames,
                                   SampleFormat format, ULONG channelCount, ULONG firstChannel) {
  if (position == nullptr) return E_INVALIDARG;
  QueuedSpinLockHold hold(configurationLock_);
  // A stale id or an unset position returns before anything moves.
  if (*position < 0 || configurationId != block_.ConfigurationID) return E_PENDING;
  const ULONGLONG ringFrames = ring_.GetFrames();
  const auto at = static_cast<ULONGLONG>(*position);
  if (at >= ringFrames || ring_.AdvanceWrite(at, 0, false) < 0) return E_INVALIDARG;
  // Free frames from `at` on; no more than these are written.
  const ULONGLONG room = ring_.GetFreeFrames(at);
  const ULONGLONG ringChannels = ring_.GetSegmentList().GetChannelCount();
  // Without channelCount, one mono source per render channel is assumed, capped at the ring's
  // buffer limit.
  const ULONGLONG renderChannels = block_.RenderChannelCount < ChannelRingMaxBuffers ? block_.RenderChannelCount
                                                                                      : ChannelRingMaxBuffers;
  const ULONGLONG channels = channelCount != 0 ? channelCount : renderChannels;
  if (pointers == nullptr || channelCount > ChannelRingMaxBuffers || channels == 0 ||
      static_cast<ULONGLONG>(firstChannel) + channels > ringChannels) {
    return E_INVALIDARG;
  }
  const LONG advanced = Wrap(static_cast<LONGLONG>(at) + frames, ringFrames);
  // With less than the minimum buffer free, nothing is written, but the position still moves so
  // the client keeps time.
  if (room < block_.MinBufferFrames) {
    *position = advanced;
    return STREAM_WRITE_NO_ROOM;
  }
  // Frames past the free room would overwrite audio the device has not played yet.
  const auto fitting = static_cast<ULONG>(frames < room ? frames : room);
  StreamSegment client[ChannelRingMaxBuffers] = {};
  // One interleaved segment of channelCount channels, or one single-channel segment per mono
  // source.
  const ULONGLONG segments = channelCount != 0 ? 1 : channels;
  for (ULONGLONG s = 0; s < segments; ++s) client[s] = {format, 0, channelCount != 0 ? channelCount : 1, 0, 0, 0};
  const SegmentList clientList{segments, client};
  LONG result = 0;
  // With the matrix on, client frames are mixed through matrix_; otherwise they are written to the
  // ring's channels from firstChannel.
  if (matrixOn_) {
    const LONGLONG mixed = ring_.MixFrames(fitting, 0, clientList, pointers, 0, static_cast<ULONG>(channels), matrix_,
                                           firstChannel);
    result = mixed < 0 ? static_cast<LONG>(mixed) : 0;
  } else {
    result = ring_.WriteFrames(fitting, 0, firstChannel, clientList, pointers, 0, static_cast<ULONG>(channels), 0);
  }
  // Copies are refreshed even when the conversion failed, since part of the range may have
  // changed.
  RefreshLateCopies(at, fitting);
  *position = advanced;
  if (result < 0) return result;
  if (fitting < frames) return STREAM_WRITE_NO_ROOM;
  // Here every frame fitted, so room ≥ frames: room 1000, 600 frames and a 512 minimum leave 400
  // and give STREAM_WRITE_LOW_ROOM.
  return room - frames < block_.MinBufferFrames ? STREAM_WRITE_LOW_ROOM : result;
}

// ---- what tests read ----

ULONGLONG RingStreamBuffer::GetRingFrames() {
  // Test readers take the configuration lock like every other reader.
  QueuedSpinLockHold hold(configurationLock_);
  return ring_.GetFrames();
}

LONG RingStreamBuffer::GetReadPoint() {
  QueuedSpinLockHold hold(configurationLock_);
  return readPoint_;
}

ULONG RingStreamBuffer::GetPendingCopyCount() {
  QueuedSpinLockHold hold(configurationLock_);
  return pendingCopies_.GetCount();
}
