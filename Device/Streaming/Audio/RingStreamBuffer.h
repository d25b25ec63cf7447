// The device stream buffer: where the USB side and the host side meet for audio. It holds the
// current stream configuration and rate, the render ring that clients write playback into and the
// USB layer sends from, the routing matrix (direct monitoring), the level meters and the hardware
// streaming switch, and lines each USB packet up with a position in the ring. Captured audio is not
// stored: each captured period goes to the listener (the stream client registry) with the ring
// addresses of the same period, and the render clients write their next frames while it runs.
//
// Ring positions: the read position moves by the nominal packet size with every captured period
// (the device consumed one period); render clients start at the read point, which is the read
// position corrected by the frames actually received, plus the lead of the callback delay and one
// packet. Every period played (the render packet the USB layer sent in the frames of the captured
// period, counted also before the first delivery) is silenced behind the device, so a ring nobody
// writes plays silence. The ring holds the lead at the highest rate and two of the largest buffers.
//
// Render packet keys: the USB layer asks for each render transfer by its start frame and names the
// start frame and samples of the slot before it. Consecutive keys follow each other in the ring. When
// a key arrives before the one before it (a gap), the missing key is placed right after the tracked
// packet and the new one right after the missing one, so both are served where a steady stream
// would have put them.
//
// Locks (in-stack queued spin locks): the delivery lock (held for a whole captured period) before the
// configuration lock (the block, rate, ring, matrix and positions); the levels locks and the switch
// lock alone or inside the configuration lock. Listener calls other than OnCaptureData are made with
// no lock held. Threads: packet paths at DISPATCH_LEVEL in USB completions; client writes at up to
// DISPATCH_LEVEL; SetRateIndex switches the device only at PASSIVE_LEVEL.
#pragma once

#include "Device/Streaming/Audio/ChannelRing.h"
#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Audio/PeakArray.h"
#include "Device/Streaming/Audio/PendingCopyRing.h"
#include "Device/Streaming/Audio/PoolAllocator.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"

class StreamBufferEngine;
class StreamBufferListener;

// RequestDeviceStreaming's types.
inline constexpr ULONG STREAM_REQUEST_TYPE_STOP = 0;
inline constexpr ULONG STREAM_REQUEST_TYPE_START = 1;
inline constexpr ULONG STREAM_REQUEST_TYPE_START_AGAIN = 2;

// WriteRenderData's answers besides 0 and the HRESULTs.
inline constexpr LONG STREAM_WRITE_LOW_ROOM = -1;  // written, but less than the minimum buffer stays free
inline constexpr LONG STREAM_WRITE_NO_ROOM = -2;   // nothing or not all of it fitted

class RingStreamBuffer : public DeviceStreamBuffer, public PoolObject {
 public:
  static constexpr ULONG RingTag = PoolTag("XiMw");
  static constexpr ULONG DefaultStartThresholdMs = 15;

  // Borrows the engine (may be set later; without one nothing streams and no rate is switched).
  explicit RingStreamBuffer(StreamBufferEngine* engine = nullptr);
  ~RingStreamBuffer() override;
  RingStreamBuffer(const RingStreamBuffer&) = delete;
  RingStreamBuffer& operator=(const RingStreamBuffer&) = delete;

  void SetEngine(StreamBufferEngine* engine) { engine_ = engine; }
  // The registry registers itself (borrowed) and unregisters with null before it goes.
  void SetListener(StreamBufferListener* listener);

  // ---- DeviceStreamBuffer ----
  void GetStreamConfiguration(StreamConfigurationBlock* block) override;
  ULONG GetCurrentRate(ULONG* configurationId, ULONG* rateIndex) override;
  LONG SetConfiguration(const StreamConfigurationBlock& block, LONG rateIndex) override;
  // Only at PASSIVE_LEVEL: the device is switched with no lock held and the index is committed only
  // when the device took the rate (and the configuration is still the same). Above passive level,
  // or for a stale id, nothing changes.
  ULONG SetRateIndex(ULONG* configurationId, ULONG rateIndex) override;
  HRESULT GetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, ULONGLONG* cells) override;
  HRESULT SetMatrixRow(ULONG row, ULONG firstColumn, ULONG cellCount, const ULONGLONG* cells) override;
  HRESULT GetInputLevels(ULONG* levels, ULONG* count) override;
  HRESULT GetOutputLevels(ULONG* levels, ULONG* count) override;
  BOOLEAN GetHardwareSwitch() override;
  HRESULT SetHardwareSwitch(BOOLEAN on) override;
  void SetStartThreshold(ULONG ms) override;
  bool HasRunningClients() override;
  void Reset(bool restart, ULONG framesPerPacket) override;
  void Stop(bool force) override;
  bool HasRingRoom(ULONG rateIndex, ULONG delay) override;
  LONG RebuildRing(ULONG delay) override;
  LONG WriteCaptureData(ULONG startFrame, PVOID* channelPointers, ULONG frames, ULONG flags, ULONG periodLength,
                        ULONG lead) override;
  void ProvideRenderData(ULONG startFrame, ULONG frames, ULONG segment, PVOID* buffer, ULONG copy,
                         ULONG previousStartFrame, ULONG previousSamples) override;
  void CompleteRenderData(ULONG segment, PVOID buffer) override;

  // ---- what the client registry calls ----

  // Writes `frames` frames of a render client at `*position` of configuration `configurationId`
  // and moves `*position` on by `frames` (also when they did not fit). The source is one interleaved
  // buffer of `channelCount` channels in `format`, or with `channelCount` 0 one mono buffer per render
  // channel, routed to the ring's channels from `firstChannel`. E_PENDING for a stale id or an unset
  // position (nothing moves); E_INVALIDARG for a position outside the ring or channels past it;
  // STREAM_WRITE_NO_ROOM when less than the minimum buffer is free, or when only the free room was
  // written; STREAM_WRITE_LOW_ROOM when less than the minimum buffer stays free; else the
  // converter's result.
  LONG WriteRenderData(ULONG configurationId, LONG* position, const void* const* pointers, ULONG frames,
                       SampleFormat format, ULONG channelCount, ULONG firstChannel);
  // `position` + `frames` modulo the ring (unchanged while the ring is empty).
  LONG AdvancePosition(LONG position, ULONG frames);
  // STREAM_REQUEST_TYPE_*: a stop is asked of the engine unless the hardware switch keeps running.
  void RequestDeviceStreaming(ULONG type);

  // ---- what tests read ----
  ULONGLONG GetRingFrames();
  LONG GetReadPoint();
  bool IsDelivering() const { return delivering_ != 0; }
  ULONG GetPendingCopyCount();
  // The render ring itself, read without the lock: for tests that hold the only reference.
  const ChannelRing& Ring() const { return ring_; }

 private:
  struct RenderTracking {
    LONG StartFrame = -1;
    ULONG Frames = 0;
    ULONGLONG Position = 0;
    LONG GapStartFrame = -1;
    ULONGLONG GapPosition = 0;
  };

  // Under the configuration lock.
  LONG BuildRing(ULONG delay);
  ULONG FramesPerPacket(ULONG rateIndex) const;
  ULONG UsedCaptureChannels() const;
  ULONG RenderPointerBase() const;
  void ResetPositions();
  ULONG NextNominalFrames();
  void MeasureRing(ULONGLONG position, ULONG frames);
  void RefreshLateCopies(ULONGLONG position, ULONG frames);
  // The ring buffer of the render segment that starts at channel 2 x `pairOffset`; false for none.
  bool FindRenderSegment(ULONG pairOffset, ULONG& segment) const;
  bool LocateRenderPacket(ULONG startFrame, ULONG frames, ULONG previousStartFrame, ULONG previousSamples,
                          ULONGLONG& position);
  HRESULT CopyLevels(PeakArray& peaks, KSPIN_LOCK& lock, ULONG* levels, ULONG* count);
  void SetRunning(bool on);

  KSPIN_LOCK configurationLock_ = 0;
  KSPIN_LOCK deliveryLock_ = 0;
  StreamBufferListener* listener_ = nullptr;
  StreamConfigurationBlock block_{};
  ULONGLONG rateIndex_ = 0;
  ULONG rate_ = 0;
  PoolAllocator allocator_{NonPagedPoolNx, RingTag};
  ChannelRing ring_{&allocator_, 0};
  StreamBufferEngine* engine_;
  LONG monitorPoint_ = -1;
  LONG packetPoint_ = -1;
  LONG playedPosition_ = 0;
  LONG readPoint_ = 0;
  RenderTracking tracking_{};
  LONGLONG framesReceived_ = 0;
  LONGLONG framesExpected_ = 0;
  ULONG nominalRemainder_ = 0;  // thousandths of a frame the nominal packets still owe
  ULONG startThresholdMs_ = DefaultStartThresholdMs;
  PendingCopyRing pendingCopies_;
  UCHAR discontinuity_ = 0;
  volatile UCHAR delivering_ = 0;
  RoutingMatrix matrix_;
  PeakArray inputLevels_;
  PeakArray outputLevels_;
  KSPIN_LOCK inputLevelsLock_ = 0;
  KSPIN_LOCK outputLevelsLock_ = 0;
  KSPIN_LOCK switchLock_ = 0;
  UCHAR hardwareSwitch_ = 0;
  UCHAR running_ = 0;  // keeps the device streaming without clients while the switch is on
  UCHAR switchHold_ = 0;
  volatile UCHAR metersOn_ = 0;
  volatile UCHAR matrixOn_ = 0;
};
