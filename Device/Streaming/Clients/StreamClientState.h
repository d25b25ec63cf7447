// The record every stream client starts with: the configuration it was set up with, whether it
// runs, its host buffer (one pointer per channel, or one interleaved buffer), the sample format and
// channels it takes, and its position in the render ring. The state lock guards these fields; the
// busy flag keeps one writer in a client at a time, and SetRunning and position resets wait for it.
#pragma once

#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/Configuration/SampleFormat.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Kernel/Sync.h"

class StreamClientRegistry;

// Client allocations: zero-filled non-paged pool.
inline constexpr ULONG StreamClientTag = PoolTag("PcNw");
inline constexpr ULONG StreamClientSignature = 0xABCD1234;

class StreamClientState : public PoolObject {
 public:
  StreamClientState();
  virtual ~StreamClientState() = default;
  StreamClientState(const StreamClientState&) = delete;
  StreamClientState& operator=(const StreamClientState&) = delete;

  // Render clients: E_INVALIDARG for samples other than 2, 3 or 4 bytes (the host buffer's size
  // follows from them); E_FAIL while running, or for more frames than the block's maximum buffer.
  // `channelCount` 0 takes the block's render channels, one mono buffer each.
  HRESULT Configure(const StreamConfigurationBlock& block, ULONG frames, ULONG bytesPerSample, ULONG channelCount,
                    ULONG firstChannel);

  bool IsRunning();
  ULONG GetBufferFrames();
  LONG GetFormatId();
  LONG GetPosition();
  // Waits for the busy flag, then sets the position.
  void SetPosition(LONG position);
  bool HasValidSignature() const { return signature_ == StreamClientSignature; }

  void AcquireBusy();
  bool TryAcquireBusy();
  void ClearBusy();

 protected:
  friend class StreamClientRegistry;

  // The little-endian integer format of 2, 3 or 4 bytes; SAMPLE_FORMAT_INVALID for any other width.
  static SampleFormat IntegerFormat(ULONG bytesPerSample);
  // The channels handed to the stream buffer: the count when given, 0 for one buffer per channel.
  ULONG GivenChannels() const { return channelCountGiven_ ? static_cast<ULONG>(channelCount_) : 0; }

  LONG formatId_ = -1;
  UCHAR running_ = 0;
  PVOID* buffer_ = nullptr;
  ULONG bufferFrames_ = 0;
  SampleFormat format_ = SAMPLE_FORMAT_INVALID;
  ULONGLONG channelCount_ = 0;
  UCHAR channelCountGiven_ = 0;
  LONG firstChannel_ = 0;
  LONG position_ = -1;
  ULONG signature_ = StreamClientSignature;
  KSPIN_LOCK stateLock_ = 0;
  volatile LONG busy_ = 0;
};
