// What stream clients report to their owners (wave capture pins and ASIO clients for capture, wave
// render pins for render), what the registry tells the device (its stream listener, the device
// context), and the render interface through which an ASIO client writes its output. The owners live
// in the kernel-streaming folder, so the interfaces live here.
//
// Owner calls come at up to DISPATCH_LEVEL, some under the registry's list lock: an owner may
// submit buffers or reformat its client from them, but not create or remove clients.
#pragma once

#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Platform/Base/Types.h"

class CaptureStreamClient;
class RenderStreamClient;

// Status flags of AddStatusFlags.
inline constexpr ULONG CLIENT_STATUS_RENDER_FAILED = 1;
inline constexpr ULONG CLIENT_STATUS_OVERFLOW = 2;

// ReportStatus codes.
inline constexpr LONG CLIENT_REPORT_NO_ROOM = 1;

class CaptureClientOwner {
 public:
  // The client's buffer is full; it takes no more frames until the next SubmitBuffers.
  virtual void OnChunkComplete(CaptureStreamClient& client) = 0;
  // A configuration `configurationId` replaced the client's: its position is unset until reformatted.
  virtual void OnFormatChange(CaptureStreamClient& client, ULONG configurationId) = 0;
  virtual void AddStatusFlags(CaptureStreamClient& client, ULONG flags) = 0;

 protected:
  ~CaptureClientOwner() = default;
};

class RenderClientOwner {
 public:
  // The client's buffer went into the ring; the owner may hand the next one.
  virtual void OnRenderProgress(RenderStreamClient& client) = 0;
  virtual void OnFormatChange(RenderStreamClient& client, ULONG configurationId) = 0;
  virtual void ReportStatus(RenderStreamClient& client, LONG code) = 0;
  // STREAM_STATE_* of the stream buffer.
  virtual void OnStreamStateChanged(ULONG state) = 0;

 protected:
  ~RenderClientOwner() = default;
};

// The device context's side: rate changes and streaming state, raised as device events.
class StreamListener {
 public:
  virtual void OnRateChanged(ULONG configurationId, ULONG rate) = 0;
  virtual void OnStreamStateChanged(ULONG state) = 0;

 protected:
  ~StreamListener() = default;
};

// Writes render frames with the registry's configuration id (the ASIO client's output path).
class StreamRenderWriter {
 public:
  // See RingStreamBuffer::WriteRenderData.
  virtual LONG WriteRender(LONG* position, const void* const* pointers, ULONG frames, SampleFormat format,
                           ULONG channelCount, ULONG firstChannel) = 0;

 protected:
  ~StreamRenderWriter() = default;
};
