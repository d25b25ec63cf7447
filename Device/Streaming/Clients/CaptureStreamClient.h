// A running wave capture pin's stream client, and the ASIO direct-buffer client built on it. Each
// captured period is converted into the current host buffer; what does not fit waits in a FIFO of
// at least 388 frames (as many as the host buffer when it is longer) and fills the next buffer
// first. Frames that find the FIFO full are counted as overflow and reported with status flag 2.
//
// Locks: the client lock, then the state lock (ReceiveCapture, SubmitBuffers); owner calls are made
// with neither held.
#pragma once

#include "Device/Streaming/Audio/ChannelRing.h"
#include "Device/Streaming/Audio/PoolAllocator.h"
#include "Device/Streaming/Clients/StreamClientState.h"

class CaptureClientOwner;
class StreamRenderWriter;

class CaptureStreamClient : public StreamClientState {
 public:
  static constexpr ULONG FifoTag = PoolTag("ASCC");
  static constexpr ULONG MinFifoFrames = 388;

  // Borrows the owner (may be null).
  explicit CaptureStreamClient(CaptureClientOwner* owner);
  ~CaptureStreamClient() override = default;

  // E_FAIL while running or for more frames than the block's maximum buffer; E_INVALIDARG for
  // samples other than 2, 3 or 4 bytes; E_OUTOFMEMORY when the FIFO cannot be had. `channelCount` 0 takes the block's capture channels, one mono buffer each;
  // `renderChannelCount` 0 the block's render ones.
  HRESULT SetFormat(const StreamConfigurationBlock& block, ULONG frames, ULONG bytesPerSample,
                            ULONG channelCount, ULONG firstChannel, ULONG renderChannelCount, ULONG option);
  // The next host buffer (borrowed until OnChunkComplete), filled first from the FIFO. E_FAIL
  // before a format, without pointers, for more frames than the maximum buffer, or while the
  // previous buffer is still being filled.
  HRESULT SubmitBuffers(PVOID* pointers, ULONG frames);
  // One captured period (the packet's capture segment pointers). Answers `frames`; 0 for none;
  // 1 when the client's first channel is not in the packet; E_FAIL for another configuration, no
  // pointers, or a client not running. `*completed` tells that the host buffer is now full.
  LONG ReceiveCapture(ULONG frames, PVOID* pointers, ULONG configurationId, bool* completed);
  // Frames the FIFO holds plus the overflow.
  ULONG BufferedFrames();
  // Frames the current host buffer still needs (0 without one).
  ULONG MissingFrames();
  ULONG GetOverflowFrames();
  CaptureClientOwner* GetOwner() const { return owner_; }

 protected:
  friend class StreamClientRegistry;

  // Slot 0 of the client's operation table: stopping unsets the position and empties the FIFO.
  virtual void SetRunning(bool on);
  SegmentList Layout() const { return {layoutCount_, layout_}; }
  SegmentList CaptureSegments() const { return {captureSegmentCount_, captureSegments_}; }

  PoolAllocator fifoAllocator_{NonPagedPoolNx, FifoTag};
  ChannelRing fifo_{&fifoAllocator_, 0};
  CaptureClientOwner* owner_;
  CaptureStreamClient* next_ = nullptr;
  ULONGLONG captureSegmentCount_ = 0;
  const StreamSegment* captureSegments_ = nullptr;
  StreamSegment layout_[ChannelRingMaxBuffers] = {};
  ULONGLONG layoutCount_ = 0;
  ULONG maxBufferFrames_ = 0;
  ULONG filledFrames_ = 0;
  ULONG overflowFrames_ = 0;
  UCHAR startPositionPending_ = 0;
  ULONGLONG renderChannelCount_ = 0;
  UCHAR renderChannelCountGiven_ = 0;
  ULONG option_ = 0;
  KSPIN_LOCK clientLock_ = 0;
};

class AsioStreamClient : public CaptureStreamClient {
 public:
  // Borrows the owner and the registry's render writer.
  AsioStreamClient(CaptureClientOwner* owner, StreamRenderWriter* writer);

  // One host buffer of output at the client's position, which moves on by the buffer's frames.
  // E_FAIL without a writer, while another write runs, or while not running; a failed write is
  // reported with status flag 1 and answered.
  LONG WriteRenderData(PVOID* pointers);

 private:
  StreamRenderWriter* writer_;
};
