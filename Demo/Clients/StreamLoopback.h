// A loop-back run through the driver's audio path: a render client and a capture client on the
// device's stream client registry, fed and drained the way a wave render pin and a wave capture pin
// would be, while the simulated Kestrel plays its outputs back on its inputs. The render client plays
// a known signal; the capture client's frames are compared with it once the signal appears, so the
// run tells the fixed latency of the loop and whether every frame after it came back exactly. Time is
// virtual and stepped one millisecond at a time; the owners' callbacks only note what happened, and
// the next buffers are handed between steps, as the pins' processing would. After a restart of the
// device's streaming the render client starts again at the read point, as a render pin does, and
// the loop's latency is found again once it has settled.
#pragma once

#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

#include <unordered_map>
#include <vector>

class StreamClientRegistry;
class StreamingDevice;
class CaptureStreamClient;
class RenderStreamClient;

class StreamLoopback final : private RenderClientOwner, private CaptureClientOwner {
 public:
  static constexpr ULONG DefaultBufferFrames = 480;
  static constexpr ULONG SettleMs = 100;

  struct Result {
    ULONG ConfigurationId = 0;
    ULONG Rate = 0;
    ULONGLONG FramesRendered = 0;
    ULONGLONG FramesCaptured = 0;
    // Captured frames between a frame played and its return; -1: never seen. After a restart it is
    // taken again, and may be negative: the render client skipped the frames it had queued.
    LONGLONG Latency = -1;
    ULONGLONG FramesCompared = 0;
    ULONGLONG Mismatches = 0;
    ULONG OverflowFrames = 0;
    ULONG OverflowReports = 0;
    ULONG Discontinuities = 0;  // restarts the capture client was told of; each one settles again
    std::vector<ULONG> InputLevels;
    std::vector<ULONG> OutputLevels;
  };

  // Borrows the started device model and its registry. Both clients move `bufferFrames` frames a buffer.
  StreamLoopback(StreamingDevice& model, StreamClientRegistry& registry, ULONG bufferFrames = DefaultBufferFrames);
  // Removes both clients.
  ~StreamLoopback();
  StreamLoopback(const StreamLoopback&) = delete;
  StreamLoopback& operator=(const StreamLoopback&) = delete;

  // Sets both clients up for the current configuration and starts them; the meters are turned on.
  HRESULT Start();
  // Steps virtual time by `ms` milliseconds, serving both clients after each.
  void Run(ULONG ms);
  // What came back, with the levels read (and so cleared) now.
  Result Finish();

  // The signal: 24 bits per sample, never zero.
  static ULONG Sample(ULONGLONG frame, ULONG channel);

 private:
  void OnRenderProgress(RenderStreamClient& client) override;
  void OnFormatChange(RenderStreamClient& client, ULONG configurationId) override;
  void ReportStatus(RenderStreamClient& client, LONG code) override;
  void OnStreamStateChanged(ULONG state) override;
  void OnChunkComplete(CaptureStreamClient& client) override;
  void OnFormatChange(CaptureStreamClient& client, ULONG configurationId) override;
  void AddStatusFlags(CaptureStreamClient& client, ULONG flags) override;

  void ServeRender();
  void ServeCapture();
  void Compare(const UCHAR* frames, ULONG count);
  // The signal frame that `frame` carries on the render channels, or -1.
  LONGLONG FindSignalFrame(const UCHAR* frame) const;
  void PutSample(UCHAR* at, ULONG value) const;
  ULONG GetSample(const UCHAR* at) const;

  StreamingDevice& model_;
  StreamClientRegistry& registry_;
  const ULONG bufferFrames_;
  RenderStreamClient* render_ = nullptr;
  CaptureStreamClient* capture_ = nullptr;
  ULONG renderChannels_ = 0;
  ULONG captureChannels_ = 0;
  ULONG sampleBytes_ = 0;
  ULONG rate_ = 0;
  std::vector<UCHAR> renderBuffers_[2];
  PVOID renderPointer_[1] = {};
  ULONG nextRenderBuffer_ = 0;
  bool renderReady_ = true;
  std::unordered_multimap<ULONG, ULONGLONG> renderedByFirstSample_;  // the frames rendered, found by channel 0
  std::vector<UCHAR> captureBuffer_;
  PVOID capturePointer_[1] = {};
  bool captureDone_ = false;
  ULONGLONG settledAt_ = 0;  // captured frames before which nothing is compared
  bool latencyFound_ = false;
  Result result_;
};
