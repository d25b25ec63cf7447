// The buffer between the USB side and the stream clients: one ring of frames per segment of a
// segment list, all the same length with one shared write and read position, so every segment
// advances together. One frame always stays free to tell full from empty. Behind its end each
// buffer repeats its first `mirror` frames, so a reader can take a block that wraps as one piece;
// every write keeps that copy current.
//
// The ring does no locking: its owner (the device stream buffer, a capture client) holds its spin
// lock around every call. Only Configure and ConfigureSegments allocate, and only while configuring.
// Silence is zero bytes in every format (AM824 quadlets included).
#pragma once

#include "Device/Streaming/Audio/SegmentList.h"
#include "Device/Streaming/Configuration/StreamSegment.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

class PoolAllocator;
class RoutingMatrix;

inline constexpr ULONG ChannelRingMaxBuffers = 32;
// GetFreeFrames' position for "the whole free room".
inline constexpr ULONGLONG ChannelRingAnyPosition = ~0ULL;

class ChannelRing {
 public:
  // Where one buffer's bytes lie around a position.
  struct BufferPointers {
    UCHAR* AtPosition;
    SIZE_T BytesToEnd;  // from the position to the end of the ring's frames
    UCHAR* Start;
    SIZE_T BytesFromStart;  // from the start to the position
  };
  // A readable block of one buffer in at most two pieces.
  struct ReadPointers {
    UCHAR* Contiguous;
    SIZE_T ContiguousBytes;
    UCHAR* Wrapped;  // null without a wrapped part
    SIZE_T WrappedBytes;
  };

  // Borrows the allocator, which must outlive the ring. A granularity of 0 counts as 1.
  ChannelRing(PoolAllocator* allocator, ULONG granularity);
  ChannelRing(const ChannelRing&) = delete;
  ChannelRing& operator=(const ChannelRing&) = delete;
  ~ChannelRing();

  // Sizes `count` buffers (0 counts as 1) of `frames` frames plus up to `mirrorRequest` - 1 mirror
  // frames. Frames 0 or 1 free everything. 0; E_FAIL, nothing changed, for more than 32 buffers;
  // E_OUTOFMEMORY, the ring empty, when a buffer cannot be had. Every buffer is zeroed; positions
  // stay unless they lie outside the new length, which empties the ring.
  HRESULT Configure(ULONGLONG frames, ULONGLONG count, const ULONG* bytesPerFrame, ULONGLONG mirrorRequest);
  // The owners' form: one buffer per segment, sized from the segments, and the run table. 0;
  // E_INVALIDARG for more than 32 segments or a frame wider than 32 bits; E_OUTOFMEMORY. On failure
  // the ring is empty.
  HRESULT ConfigureSegments(ULONGLONG frames, ULONGLONG count, const StreamSegment* segments, ULONGLONG mirrorRequest);
  // Frees every buffer and empties the ring (positions 0).
  void Release();
  void FreeRuns();

  ULONGLONG GetBufferCount() const { return count_; }
  ULONGLONG GetFrames() const { return frames_; }
  ULONGLONG GetMirrorFrames() const { return mirror_; }
  ULONGLONG GetWritePosition() const { return write_; }
  ULONGLONG GetReadPosition() const { return read_; }
  ULONG GetBytesPerFrame(ULONG buffer) const { return buffer < ChannelRingMaxBuffers ? bytesPerFrame_[buffer] : 0; }
  UCHAR* GetBuffer(ULONG buffer) const { return buffer < count_ ? buffers_[buffer] : nullptr; }
  SegmentList GetSegmentList() const { return {segmentCount_, segments_}; }
  const ChannelRun* GetRuns() const { return runs_; }
  ULONG GetRunCount() const { return runCount_; }

  ULONGLONG GetFillFrames() const;
  // From a position inside the ring: the room up to one frame before the read position; from
  // ChannelRingAnyPosition (any position past the end): all the free room.
  ULONGLONG GetFreeFrames(ULONGLONG position) const;
  void GetWritableSpan(ULONGLONG& contiguous, ULONGLONG& wrapped) const;
  // From the read position to the write position, or with `whole` to one frame before the read
  // position. Unless `exact`, the contiguous part reaches into the mirror.
  void GetReadableSpan(bool exact, bool whole, ULONGLONG& contiguous, ULONGLONG& wrapped) const;
  // E_INVALIDARG for a buffer or position outside the ring.
  HRESULT GetBufferPointers(ULONG buffer, ULONGLONG position, BufferPointers& pointers) const;
  // The readable span of GetReadableSpan in bytes, its first piece at `position` (normally the read
  // position). E_INVALIDARG for a buffer or position outside the ring.
  HRESULT GetReadPointers(ULONG buffer, ULONGLONG position, bool exact, bool whole, ReadPointers& pointers) const;
  // The frame (modulo the length), buffer and byte within the frame of a pointer into a buffer or
  // its mirror; E_FAIL with `buffer` equal to the count when no buffer holds it.
  HRESULT LocatePointer(const void* pointer, ULONGLONG& frame, ULONG& buffer, ULONG& byte) const;

  // Moves the write position to `position` + `frames` (modulo the length) and refreshes the mirror.
  // Unless forced, E_INVALIDARG (nothing moved) when fewer frames are free from `position`.
  LONGLONG AdvanceWrite(ULONGLONG position, ULONGLONG frames, bool force);
  // Moves the read position by `frames`, first silencing them when asked. Unless forced,
  // E_INVALIDARG when fewer frames are filled.
  LONGLONG AdvanceRead(ULONGLONG frames, bool fillSilence, bool force);
  // Both positions 0 and every frame silent.
  void Clear();
  // Silences `frames` frames (at most the length) from `position` in every buffer, mirror included.
  void FillSilence(ULONGLONG position, ULONGLONG frames);

  // Copies `frames` whole frames from client buffers laid out as the ring's segments (a null
  // client buffer leaves its ring buffer alone), starting at the client frame offset. 0, or
  // E_INVALIDARG when the frames do not fit the free room.
  LONG WriteFramesStraight(const void* const* clientBuffers, ULONGLONG clientFrameOffset, ULONG frames);
  // Routes `channels` audio channels of the client list from `clientFirst` into the ring's channels
  // from `ringFirst`, overwriting or mixing, and advances the write position. Equal lists routed
  // whole in overwrite mode move straight. 0 or a negative result; E_INVALIDARG, nothing written,
  // when the frames do not fit the free room.
  LONG WriteFrames(ULONG frames, ULONG mix, ULONGLONG ringFirst, const SegmentList& clientList,
                   const void* const* clientBuffers, ULONGLONG clientFirst, ULONG channels,
                   ULONGLONG clientFrameOffset);
  // Mixes `channels` client channels from `clientFirst` into every ring channel through the matrix:
  // routed client channel k takes row firstRow + k, ring channel c (counted through the run table)
  // column c. Adds into what the ring holds. The write position after advancing, or E_INVALIDARG,
  // nothing written, when the frames do not fit the free room.
  LONGLONG MixFrames(ULONG frames, ULONGLONG clientFrameOffset, const SegmentList& clientList,
                     const void* const* clientBuffers, ULONGLONG clientFirst, ULONG channels,
                     const RoutingMatrix& matrix, ULONGLONG firstRow);
  // Copies `frames` whole frames from the read position into client buffers laid out as the ring's
  // segments and advances the read position. With `whole` the ring is read as far as it can hold,
  // however much is filled. The new read position, or E_INVALIDARG.
  LONGLONG ReadFrames(void* const* clientBuffers, ULONGLONG clientFrameOffset, ULONG frames, bool whole,
                      bool fillSilence);

 private:
  void FreeBuffers();
  void MakeEmpty();
  // Copies the frames of [start, start + frames) (modulo the length) below the mirror length to the
  // mirror.
  void RefreshMirror(ULONGLONG start, ULONGLONG frames);
  bool Fits(ULONGLONG frames) const;
  UCHAR* FrameAt(ULONG buffer, ULONGLONG frame) const { return buffers_[buffer] + frame * bytesPerFrame_[buffer]; }

  ULONGLONG count_ = 0;
  UCHAR* buffers_[ChannelRingMaxBuffers] = {};
  PVOID records_[ChannelRingMaxBuffers] = {};
  ULONG bytesPerFrame_[ChannelRingMaxBuffers] = {};
  ULONGLONG frames_ = 0;
  ULONGLONG allocated_[ChannelRingMaxBuffers] = {};
  ULONGLONG mirror_ = 0;
  PoolAllocator* allocator_;
  ULONG granularity_;
  ULONGLONG write_ = 0;
  ULONGLONG read_ = 0;
  ULONGLONG segmentCount_ = 0;
  StreamSegment segments_[ChannelRingMaxBuffers] = {};
  ChannelRun* runs_ = nullptr;
  ULONG runCount_ = 0;
};
