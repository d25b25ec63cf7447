/*
 * Plays a known signal through a render client and checks that the capture client receives the
 * same frames back. Start reads the stream configuration and registers both clients. Run steps
 * virtual time one millisecond at a time and serves both sides, while the registry calls
 * OnRenderProgress, OnChunkComplete and AddStatusFlags. Finish then gathers the counts and levels.
 * Every rendered frame is indexed by its channel-0 sample, so the first settled captured frame can
 * be located to measure the latency. Every later frame is checked against the rendered frame that
 * many frames earlier.
 */
#include "Demo/Clients/StreamLoopback.h"

#include "Device/Streaming/Audio/StreamBufferListener.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Platform/Kernel/Scheduler.h"

#include <cstring>

StreamLoopback::StreamLoopback(StreamingDevice& model, StreamClientRegistry& registry, ULONG bufferFrames)
    : model_(model), registry_(registry), bufferFrames_(bufferFrames) {}

// Removes whichever clients Start managed to create.
StreamLoopback::~StreamLoopback() {
  if (render_ != nullptr) registry_.RemoveRenderClient(render_);
  if (capture_ != nullptr) registry_.RemoveCaptureClient(capture_);
}

ULONG StreamLoopback::Sample(ULONGLONG frame, ULONG channel) {
  // Each frame and channel gets a fixed 24-bit value: for frame 0, channel 0 it is (1 ×
  // 0x9E3779B1) >> 8 = 0x9E3779. Zero is mapped to 1, so no signal frame looks like the silence
  // that unrendered capture channels carry.
  const ULONG value = static_cast<ULONG>(((frame + 1) * 0x9E3779B1ULL + channel * 0x85EBCA77ULL) >> 8) & 0xFFFFFF;
  return value == 0 ? 1 : value;
}

// A 24-bit value in the client's sample width: left-justified, little-endian.
void StreamLoopback::PutSample(UCHAR* at, ULONG value) const {
  // For example, 0x123456 in 4 bytes becomes 0x12345600, stored as 00 56 34 12; in 2 bytes its low
  // byte is dropped, giving 0x1234.
  const ULONG justified = sampleBytes_ >= 3 ? value << (8 * (sampleBytes_ - 3)) : value >> 8;
  for (ULONG b = 0; b < sampleBytes_; ++b) at[b] = static_cast<UCHAR>(justified >> (8 * b));
}

ULONG StreamLoopback::GetSample(const UCHAR* at) const {
  ULONG value = 0;
  for (ULONG b = 0; b < sampleBytes_; ++b) value |= static_cast<ULONG>(at[b]) << (8 * b);
  // Reverses PutSample: a 4-byte 0x12345600 reads back as 0x123456, while 2-byte samples come back
  // with a zero low byte.
  return sampleBytes_ >= 3 ? value >> (8 * (sampleBytes_ - 3)) : value << 8;
}

HRESULT StreamLoopback::Start() {
  StreamConfigurationBlock block{};
  registry_.GetStreamConfiguration(&block);
  // Both directions must be configured; the first render segment's format sets the sample width
  // used for both.
  if (block.RenderSegments == nullptr || block.CaptureSegments == nullptr) return E_FAIL;
  renderChannels_ = static_cast<ULONG>(block.RenderChannelCount);
  captureChannels_ = static_cast<ULONG>(block.CaptureChannelCount);
  sampleBytes_ = BytesPerSample(block.RenderSegments[0].Format);
  result_.ConfigurationId = block.ConfigurationID;
  rate_ = model_.GetSampleRate();
  render_ = registry_.CreateRenderClient(this);
  capture_ = registry_.CreateCaptureClient(this);
  if (render_ == nullptr || capture_ == nullptr) return E_OUTOFMEMORY;
  // There are two render buffers, each holding bufferFrames_ interleaved frames of every render
  // channel; capture uses one interleaved buffer.
  for (auto& buffer : renderBuffers_) {
    buffer.assign(static_cast<size_t>(bufferFrames_) * renderChannels_ * sampleBytes_, 0);
  }
  captureBuffer_.assign(static_cast<size_t>(bufferFrames_) * captureChannels_ * sampleBytes_, 0);
  capturePointer_[0] = captureBuffer_.data();
  HRESULT status = render_->Configure(block, bufferFrames_, sampleBytes_, renderChannels_, 0);
  // Each step runs only if the previous one succeeded, and the first failure is returned; created
  // clients are left for the destructor to remove.
  if (status >= 0) status = capture_->SetFormat(block, bufferFrames_, sampleBytes_, captureChannels_, 0, 0, 0);
  if (status >= 0) status = capture_->SubmitBuffers(capturePointer_, bufferFrames_);
  if (status >= 0) status = registry_.SetClientRunning(capture_, true);
  if (status < 0) return status;
  // count is in-out, so it is reset before each call; the levels read here are not kept.
  ULONG levels[StreamingDevice::MaxLevels];
  ULONG count = StreamingDevice::MaxLevels;
  model_.GetInputLevels(levels, &count);
  count = StreamingDevice::MaxLevels;
  model_.GetOutputLevels(levels, &count);
  // Hands over the first render buffer before any time passes.
  ServeRender();
  return S_OK;
}

void StreamLoopback::Run(ULONG ms) {
  // Time moves first in each millisecond, so callbacks from that step have arrived before the
  // render and capture sides are served.
  for (ULONG step = 0; step < ms; ++step) {
    Platform::Kernel::AdvanceTimeMs(1);
    ServeRender();
    ServeCapture();
  }
}

// A render pin hands its next buffer once the last one went into the ring (or was taken at once).
void StreamLoopback::ServeRender() {
  // After a discontinuity, the render client is stopped and the next buffer is written even if a
  // deferred write was pending.
  if (render_->HasDiscontinuity()) {
    render_->ClearDiscontinuity();
    registry_.StopRenderClient(render_);
    renderReady_ = true;
  }
  if (!renderReady_) return;
  // The buffers alternate, so the one handed over last is not rewritten by the next call.
  std::vector<UCHAR>& buffer = renderBuffers_[nextRenderBuffer_];
  nextRenderBuffer_ ^= 1;
  for (ULONG f = 0; f < bufferFrames_; ++f) {
    // Several frames can share a channel-0 value, so FindSignalFrame checks every channel. The map
    // grows by one entry per rendered frame.
    renderedByFirstSample_.emplace(Sample(result_.FramesRendered + f, 0), result_.FramesRendered + f);
    for (ULONG c = 0; c < renderChannels_; ++c) {
      PutSample(&buffer[(static_cast<size_t>(f) * renderChannels_ + c) * sampleBytes_],
                Sample(result_.FramesRendered + f, c));
    }
  }
  renderPointer_[0] = buffer.data();
  // A rejected buffer leaves FramesRendered unchanged, so the same frames are tried again on the
  // next step.
  if (render_->SetBuffer(renderPointer_, bufferFrames_) < 0) return;
  const LONG written = registry_.WriteRenderClient(render_);
  result_.FramesRendered += bufferFrames_;
  // A deferred write is reported with OnRenderProgress once it reaches the ring.
  renderReady_ = written != E_PENDING;
}

void StreamLoopback::ServeCapture() {
  // Loops in case the submission sets the flag again.
  while (captureDone_) {
    captureDone_ = false;
    capture_->SubmitBuffers(capturePointer_, bufferFrames_);
  }
}

// The loop settles in its first packets: an input packet may find one frame fewer of output queued
// in the device than it carries, which moves the signal by a frame once. The latency is taken after
// SettleMs, and from then on every frame must come back exactly.
void StreamLoopback::Compare(const UCHAR* frames, ULONG count) {
  const size_t frameBytes = static_cast<size_t>(captureChannels_) * sampleBytes_;
  // Zero means the settle point is not yet set; at 48000 Hz, for example, each settle millisecond
  // adds 48 frames.
  if (settledAt_ == 0) settledAt_ = static_cast<ULONGLONG>(rate_) * SettleMs / 1000;
  for (ULONG f = 0; f < count; ++f, ++result_.FramesCaptured) {
    const UCHAR* frame = frames + f * frameBytes;
    if (!latencyFound_) {
      // Frames before the settle point are counted as captured but not compared.
      if (result_.FramesCaptured < settledAt_) continue;
      const LONGLONG played = FindSignalFrame(frame);
      // A frame that matches no rendered frame, such as silence before the signal arrives, is
      // skipped.
      if (played < 0) continue;
      // For example, captured frame 2500 matching rendered frame 2380 gives a latency of 120
      // frames.
      result_.Latency = static_cast<LONGLONG>(result_.FramesCaptured) - played;
      latencyFound_ = true;
    }
    // From here on, each captured frame must equal rendered frame FramesCaptured − Latency. Any
    // wrong channel counts the whole frame once as a mismatch.
    const ULONGLONG n = result_.FramesCaptured - static_cast<ULONGLONG>(result_.Latency);
    bool same = true;
    for (ULONG c = 0; c < captureChannels_; ++c) {
      const ULONG expected = c < renderChannels_ ? Sample(n, c) : 0;
      same = same && GetSample(frame + c * sampleBytes_) == expected;
    }
    ++result_.FramesCompared;
    if (!same) ++result_.Mismatches;
  }
}

LONGLONG StreamLoopback::FindSignalFrame(const UCHAR* frame) const {
  // Candidates share the captured channel-0 value. Each is confirmed on all render channels, and
  // the earliest confirmed frame wins; -1 if none matches.
  const auto [from, to] = renderedByFirstSample_.equal_range(GetSample(frame));
  LONGLONG found = -1;
  for (auto it = from; it != to; ++it) {
    const ULONGLONG n = it->second;
    bool same = true;
    for (ULONG c = 0; c < renderChannels_ && same; ++c) same = GetSample(frame + c * sampleBytes_) == Sample(n, c);
    if (same && (found < 0 || n < static_cast<ULONGLONG>(found))) found = static_cast<LONGLONG>(n);
  }
  return found;
}

StreamLoopback::Result StreamLoopback::Finish() {
  result_.Rate = rate_;
  // Without a capture client, no overflow is read.
  result_.OverflowFrames = capture_ != nullptr ? capture_->GetOverflowFrames() : 0;
  ULONG levels[StreamingDevice::MaxLevels];
  ULONG count = StreamingDevice::MaxLevels;
  // Levels are filled only when the read succeeds, with count rewritten to the number of levels
  // returned.
  if (NT_SUCCESS(model_.GetInputLevels(levels, &count))) result_.InputLevels.assign(levels, levels + count);
  count = StreamingDevice::MaxLevels;
  if (NT_SUCCESS(model_.GetOutputLevels(levels, &count))) result_.OutputLevels.assign(levels, levels + count);
  return result_;
}

// A deferred write has reached the ring, so ServeRender may hand over the next buffer.
void StreamLoopback::OnRenderProgress(RenderStreamClient&) { renderReady_ = true; }

void StreamLoopback::OnFormatChange(RenderStreamClient&, ULONG) {}

void StreamLoopback::ReportStatus(RenderStreamClient&, LONG) {}

void StreamLoopback::OnStreamStateChanged(ULONG) {}

void StreamLoopback::OnChunkComplete(CaptureStreamClient&) {
  // The whole chunk is checked here; resubmitting it is left to ServeCapture.
  Compare(captureBuffer_.data(), bufferFrames_);
  captureDone_ = true;
}

void StreamLoopback::OnFormatChange(CaptureStreamClient&, ULONG) {}

void StreamLoopback::AddStatusFlags(CaptureStreamClient&, ULONG flags) {
  if ((flags & CLIENT_STATUS_OVERFLOW) != 0) ++result_.OverflowReports;
  // Overflows are counted once per report; only a discontinuity restarts the latency search.
  if ((flags & DeliveryFlagDiscontinuity) == 0) return;
  ++result_.Discontinuities;
  // The chunk being filled holds frames from before the restart: it settles with the rest.
  latencyFound_ = false;
  // Settling restarts after the current chunk. With 10000 frames captured and a 480-frame buffer,
  // the point moves to 10480 plus the settle frames. Because the value is nonzero, Compare does
  // not overwrite it.
  settledAt_ = result_.FramesCaptured + bufferFrames_ + static_cast<ULONGLONG>(rate_) * SettleMs / 1000;
}
