/*
 * Sizes and fills the per-segment rings that share one write and one read position. Configure and
 * ConfigureSegments allocate the buffers, plus the run table, and zero them. Writers put frames at
 * the write position (copied, converted or mixed), first into the contiguous room and then from
 * frame 0, and then call AdvanceWrite, which moves the shared position and refreshes the mirror
 * copy behind the end. Readers take frames from the read position and call AdvanceRead. A ring
 * must be configured before data moves; with zero frames, most operations answer E_INVALIDARG or
 * do nothing.
 */
#include "Device/Streaming/Audio/ChannelRing.h"
#include "Device/Streaming/Audio/AudioPoolTags.h"
#include "Device/Streaming/Audio/ChannelRouting.h"
#include "Device/Streaming/Audio/PoolAllocator.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Support/PoolObject.h"

#include <cstdint>
#include <cstring>

namespace {

ULONGLONG Smaller(ULONGLONG a, ULONGLONG b) { return a < b ? a : b; }

// Bytes of `frames` frames of `bytesPerFrame`; false when they would not fit 64 bits.
bool Bytes(ULONGLONG frames, ULONG bytesPerFrame, SIZE_T& bytes) {
  return !__builtin_mul_overflow(frames, bytesPerFrame, &bytes);
}

}  // namespace

// A granularity of 1 keeps Configure's rounding from dividing by zero. A frame size of 1 in every
// slot matches the state MakeEmpty leaves.
ChannelRing::ChannelRing(PoolAllocator* allocator, ULONG granularity)
    : allocator_(allocator), granularity_(granularity == 0 ? 1 : granularity) {
  for (ULONG& bytes : bytesPerFrame_) bytes = 1;
}

// The run table and the buffers are freed separately, since Release leaves the run table alone.
ChannelRing::~ChannelRing() {
  FreeRuns();
  Release();
}

HRESULT ChannelRing::Configure(ULONGLONG frames, ULONGLONG count, const ULONG* bytesPerFrame, ULONGLONG mirrorRequest) {
  if (count == 0) count = 1;
  // Returns before anything is touched, so the ring keeps its old configuration.
  if (count > ChannelRingMaxBuffers) return E_FAIL;
  // One frame always stays free, so a ring of one frame could hold nothing; it is emptied instead.
  if (frames <= 1) {
    MakeEmpty();
    return 0;
  }
  // copies counts the frame itself plus its mirror repeats, so mirror_ ends up copies - 1. For
  // example, a request of 4 on 256 frames gives 3 mirror frames, and a request larger than the
  // ring is cut to the ring's length.
  const ULONGLONG copies = mirrorRequest == 0 ? 1 : Smaller(mirrorRequest, frames);
  ULONG sizes[ChannelRingMaxBuffers] = {};
  ULONGLONG needed[ChannelRingMaxBuffers] = {};
  for (ULONG i = 0; i < count; ++i) {
    sizes[i] = bytesPerFrame[i] == 0 ? 1 : bytesPerFrame[i];
    SIZE_T bytes = 0;
    // The byte count is frames plus mirror frames times the frame size, rounded up to the
    // granularity. For example, 256 frames, 3 mirror frames, 8 bytes and granularity 64 give 259 *
    // 8 = 2072, plus 63 gives 2135, and 2135 / 64 * 64 gives 2112.
    if (!Bytes(frames + copies - 1, sizes[i], bytes) || __builtin_add_overflow(bytes, granularity_ - 1, &bytes)) {
      MakeEmpty();
      return E_OUTOFMEMORY;
    }
    needed[i] = bytes / granularity_ * granularity_;
  }
  // Buffers past the new count are freed now, whether or not the rest are reallocated.
  for (ULONG i = static_cast<ULONG>(count); i < ChannelRingMaxBuffers; ++i) {
    if (buffers_[i] != nullptr) allocator_->Free(buffers_[i]);
    buffers_[i] = nullptr;
    records_[i] = nullptr;
    allocated_[i] = 0;
  }
  bool reallocate = false;
  // A buffer that is large enough is kept, so shrinking a ring reuses its allocation. If any one
  // buffer is missing or too small, all of them are freed and allocated again.
  for (ULONG i = 0; i < count; ++i) reallocate = reallocate || buffers_[i] == nullptr || allocated_[i] < needed[i];
  if (reallocate) {
    FreeBuffers();
    for (ULONG i = 0; i < count; ++i) {
      buffers_[i] = static_cast<UCHAR*>(allocator_->Allocate(needed[i], &records_[i]));
      if (buffers_[i] == nullptr) {
        // MakeEmpty also frees the buffers already allocated earlier in this loop.
        MakeEmpty();
        return E_OUTOFMEMORY;
      }
      allocated_[i] = needed[i];
    }
  }
  frames_ = frames;
  count_ = count;
  mirror_ = copies - 1;
  for (ULONG i = 0; i < ChannelRingMaxBuffers; ++i) bytesPerFrame_[i] = i < count ? sizes[i] : 1;
  // The whole allocation is zeroed, including the mirror and the rounding slack, so the new ring
  // reads as silence.
  for (ULONG i = 0; i < count; ++i) memset(buffers_[i], 0, allocated_[i]);
  // Positions from a longer ring would point past this one's end.
  if (write_ >= frames_ || read_ >= frames_) write_ = read_ = 0;
  return 0;
}

HRESULT ChannelRing::ConfigureSegments(ULONGLONG frames, ULONGLONG count, const StreamSegment* segments,
                                       ULONGLONG mirrorRequest) {
  // An old run table is dropped on every path, before any check.
  FreeRuns();
  if (count > ChannelRingMaxBuffers) {
    Release();
    return E_INVALIDARG;
  }
  if (count == 0) {
    Release();
    return 0;
  }
  ULONG bytesPerFrame[ChannelRingMaxBuffers] = {};
  for (ULONG i = 0; i < count; ++i) {
    SIZE_T bytes = 0;
    // One frame's byte count must fit the ULONG frame sizes that Configure takes.
    if (!SegmentFrameBytes(segments[i], 1, bytes) || bytes > 0xFFFFFFFFULL) {
      Release();
      return E_INVALIDARG;
    }
    bytesPerFrame[i] = static_cast<ULONG>(bytes);
  }
  // count is at least 1 here, so Configure's rule that 0 counts as 1 never applies.
  const HRESULT status = Configure(frames, count, bytesPerFrame, mirrorRequest);
  if (status < 0) {
    Release();
    return status;
  }
  // The segments are stored only after Configure succeeds, so GetSegmentList describes them while
  // the run table is built.
  memcpy(segments_, segments, count * sizeof(StreamSegment));
  segmentCount_ = count;
  const ULONG runs = GetSegmentList().CountRuns();
  if (runs == 0) return 0;
  // Allocated non-paged, with the tag that FreeRuns frees it by.
  runs_ = static_cast<ChannelRun*>(AllocateZeroed(NonPagedPool, runs * sizeof(ChannelRun), RoutingTag));
  if (runs_ == nullptr) {
    Release();
    return E_OUTOFMEMORY;
  }
  runCount_ = runs;
  SegmentPosition at{0, 0};
  ULONG length = 0;
  // Fills one entry per run. It stops at the counted number of runs even if NextRun would find
  // more, and stops early if NextRun finds fewer.
  for (ULONG r = 0; r < runs && GetSegmentList().NextRun(at, length); ++r, at.Channel += length) {
    RunOfSegment(segments_[at.Segment], at.Segment, at.Channel, length, runs_[r]);
  }
  return 0;
}

// Leaves the run table in place; FreeRuns frees it.
void ChannelRing::Release() {
  MakeEmpty();
  segmentCount_ = 0;
}

void ChannelRing::FreeRuns() {
  if (runs_ != nullptr) ExFreePoolWithTag(runs_, RoutingTag);
  runs_ = nullptr;
  runCount_ = 0;
}

void ChannelRing::FreeBuffers() {
  for (ULONG i = 0; i < ChannelRingMaxBuffers; ++i) {
    if (buffers_[i] != nullptr) allocator_->Free(buffers_[i]);
    buffers_[i] = nullptr;
    records_[i] = nullptr;
    allocated_[i] = 0;
  }
}

void ChannelRing::MakeEmpty() {
  FreeBuffers();
  for (ULONG& bytes : bytesPerFrame_) bytes = 1;
  count_ = 0;
  frames_ = 0;
  mirror_ = 0;
  write_ = 0;
  read_ = 0;
}

// When the write position has wrapped behind the read position, the fill counts through the end.
// For example, with 8 frames, read 6 and write 2, the fill is 2 + 8 - 6 = 4.
ULONGLONG ChannelRing::GetFillFrames() const { return write_ >= read_ ? write_ - read_ : write_ + frames_ - read_; }

ULONGLONG ChannelRing::GetFreeFrames(ULONGLONG position) const {
  if (frames_ == 0) return 0;
  if (position >= frames_) return frames_ - GetFillFrames() - 1;
  // The room from the position up to one frame before the read position. For example, with 8
  // frames, read 2 and position 5, the room is 8 - 3 - 1 = 4 (frames 5, 6, 7 and 0).
  return position >= read_ ? frames_ - (position - read_) - 1 : read_ - position - 1;
}

void ChannelRing::GetWritableSpan(ULONGLONG& contiguous, ULONGLONG& wrapped) const {
  contiguous = 0;
  wrapped = 0;
  if (frames_ == 0) return;
  // With the read position at 0, the last slot is the one kept free, so the room stops one frame
  // short of the end and nothing wraps.
  if (read_ == 0) {
    contiguous = frames_ - write_ - 1;
  } else if (write_ >= read_) {
    contiguous = frames_ - write_;
    // The two parts add up to GetFreeFrames. For example, with 8 frames, read 3 and write 5, the
    // room is 3 contiguous plus 2 wrapped, which is 5 = 8 - 2 - 1.
    wrapped = read_ - 1;
  } else {
    contiguous = read_ - write_ - 1;
  }
}

void ChannelRing::GetReadableSpan(bool exact, bool whole, ULONGLONG& contiguous, ULONGLONG& wrapped) const {
  contiguous = 0;
  wrapped = 0;
  if (frames_ == 0) return;
  // With whole, the readable span ends one frame before the read position, however far the writer
  // has got.
  const ULONGLONG end = whole ? (read_ + frames_ - 1) % frames_ : write_;
  if (end == read_) return;
  if (end > read_) {
    contiguous = end - read_;
    return;
  }
  contiguous = frames_ - read_;
  wrapped = end;
  if (exact) return;
  // The first mirror_ frames are repeated behind the end, so part of the wrapped piece can be read
  // as one piece. For example, with 8 frames, mirror 3, read 6 and write 2, the span is 2 + 2,
  // which becomes 4 + 0.
  const ULONGLONG borrowed = Smaller(wrapped, mirror_);
  contiguous += borrowed;
  wrapped -= borrowed;
}

HRESULT ChannelRing::GetBufferPointers(ULONG buffer, ULONGLONG position, BufferPointers& pointers) const {
  if (buffer >= count_ || position >= frames_) return E_INVALIDARG;
  const ULONG size = bytesPerFrame_[buffer];
  // BytesToEnd stops at the ring's last frame and does not include the mirror.
  pointers = {FrameAt(buffer, position), (frames_ - position) * size, buffers_[buffer], position * size};
  return 0;
}

HRESULT ChannelRing::GetReadPointers(ULONG buffer, ULONGLONG position, bool exact, bool whole,
                                     ReadPointers& pointers) const {
  if (buffer >= count_ || position >= frames_) return E_INVALIDARG;
  ULONGLONG contiguous = 0;
  ULONGLONG wrapped = 0;
  GetReadableSpan(exact, whole, contiguous, wrapped);
  const ULONG size = bytesPerFrame_[buffer];
  // Unless exact, the frames 0..mirror_-1 were already counted in the contiguous piece, so the
  // wrapped piece starts after them.
  UCHAR* wrappedStart = wrapped == 0 ? nullptr : FrameAt(buffer, exact ? 0 : mirror_);
  pointers = {FrameAt(buffer, position), contiguous * size, wrappedStart, wrapped * size};
  return 0;
}

HRESULT ChannelRing::LocatePointer(const void* pointer, ULONGLONG& frame, ULONG& buffer, ULONG& byte) const {
  const auto address = reinterpret_cast<uintptr_t>(pointer);
  for (buffer = 0; buffer < count_; ++buffer) {
    const auto start = reinterpret_cast<uintptr_t>(buffers_[buffer]);
    const ULONG size = bytesPerFrame_[buffer];
    // The range includes the mirror frames. Taking the frame modulo the length maps a mirror frame
    // back to the frame it repeats; for example, with 8 frames of 4 bytes, offset 34 is frame 0,
    // byte 2.
    if (address < start || address - start >= (frames_ + mirror_) * size) continue;
    const ULONGLONG offset = address - start;
    frame = offset / size % frames_;
    byte = static_cast<ULONG>(offset % size);
    return 0;
  }
  return E_FAIL;
}

LONGLONG ChannelRing::AdvanceWrite(ULONGLONG position, ULONGLONG frames, bool force) {
  if (frames_ == 0) return E_INVALIDARG;
  const ULONGLONG old = write_;
  // The write position is moved for a moment so that GetFreeFrames measures the room from the new
  // position. It is put back if the check fails.
  write_ = position % frames_;
  if (!force && GetFreeFrames(ChannelRingAnyPosition) < frames) {
    write_ = old;
    return E_INVALIDARG;
  }
  const ULONGLONG start = write_;
  // For example, with 8 frames, start 6 and 5 frames, the write position becomes (6 + 5) % 8 = 3.
  write_ = (start + frames % frames_) % frames_;
  // Refreshes the mirror over the frames written since start, so readers that reach into the
  // mirror see them.
  RefreshMirror(start, frames);
  return static_cast<LONGLONG>(write_);
}

LONGLONG ChannelRing::AdvanceRead(ULONGLONG frames, bool fillSilence, bool force) {
  // An advance of zero frames on an empty ring succeeds.
  if (frames_ == 0) return frames == 0 ? 0 : E_INVALIDARG;
  if (!force && GetFillFrames() < frames) return E_INVALIDARG;
  // The frames are silenced before the read position passes them, mirror included.
  if (fillSilence) FillSilence(read_, frames);
  // However far a forced advance goes, the position stays inside the ring.
  read_ = (read_ + frames % frames_) % frames_;
  return static_cast<LONGLONG>(read_);
}

void ChannelRing::Clear() {
  write_ = 0;
  read_ = 0;
  // Zeroes the whole allocation, mirror included, not just the frames.
  for (ULONG i = 0; i < count_; ++i) memset(buffers_[i], 0, allocated_[i]);
}

void ChannelRing::FillSilence(ULONGLONG position, ULONGLONG frames) {
  if (position >= frames_) return;
  frames = Smaller(frames, frames_);
  // For example, with 8 frames, position 6 and 4 frames, frames 6 and 7 are silenced here, and
  // frames 0 and 1 at the start of the buffer below.
  const ULONGLONG first = Smaller(frames, frames_ - position);
  for (ULONG i = 0; i < count_; ++i) {
    memset(FrameAt(i, position), 0, first * bytesPerFrame_[i]);
    memset(buffers_[i], 0, (frames - first) * bytesPerFrame_[i]);
  }
  RefreshMirror(position, frames);
}

void ChannelRing::RefreshMirror(ULONGLONG start, ULONGLONG frames) {
  if (mirror_ == 0 || frames == 0) return;
  auto copy = [this](ULONGLONG from, ULONGLONG to) {
    if (from >= to) return;
    for (ULONG i = 0; i < count_; ++i) {
      memcpy(FrameAt(i, frames_ + from), FrameAt(i, from), (to - from) * bytesPerFrame_[i]);
    }
  };
  // A span covering the whole ring touches every frame that has a mirror copy.
  if (frames >= frames_) {
    copy(0, mirror_);
    return;
  }
  // The first call copies the part of the span that lies below the mirror length. The second
  // copies the part that wraps past the end, counted from frame 0. For example, with 8 frames,
  // mirror 3, start 6 and 4 frames, only frames 0 and 1 are copied.
  if (start < mirror_) copy(start, Smaller(mirror_, start + frames));
  if (start + frames > frames_) copy(0, Smaller(mirror_, start + frames - frames_));
}

bool ChannelRing::Fits(ULONGLONG frames) const {
  // The writable span always adds up to the free frames.
  return frames <= GetFreeFrames(ChannelRingAnyPosition);
}

LONG ChannelRing::WriteFramesStraight(const void* const* clientBuffers, ULONGLONG clientFrameOffset, ULONG frames) {
  // Checked before anything is copied, so a write that does not fit leaves the buffers and the
  // position as they were.
  if (!Fits(frames)) return E_INVALIDARG;
  if (frames == 0) return 0;
  SIZE_T skips[ChannelRingMaxBuffers] = {};
  for (ULONG i = 0; i < count_; ++i) {
    // The client offset is turned into bytes with an overflow check.
    if (!Bytes(clientFrameOffset, bytesPerFrame_[i], skips[i])) return E_INVALIDARG;
  }
  ULONGLONG contiguous = 0;
  ULONGLONG wrapped = 0;
  GetWritableSpan(contiguous, wrapped);
  const ULONGLONG first = Smaller(frames, contiguous);
  for (ULONG i = 0; i < count_; ++i) {
    // A null client buffer leaves its ring buffer untouched, but the shared position still
    // advances over it.
    if (clientBuffers[i] == nullptr) continue;
    const UCHAR* in = static_cast<const UCHAR*>(clientBuffers[i]) + skips[i];
    memcpy(FrameAt(i, write_), in, first * bytesPerFrame_[i]);
    memcpy(buffers_[i], in + first * bytesPerFrame_[i], (frames - first) * bytesPerFrame_[i]);
  }
  return AdvanceWrite(write_, frames, false) < 0 ? E_INVALIDARG : 0;
}

LONG ChannelRing::WriteFrames(ULONG frames, ULONG mix, ULONGLONG ringFirst, const SegmentList& clientList,
                              const void* const* clientBuffers, ULONGLONG clientFirst, ULONG channels,
                              ULONGLONG clientFrameOffset) {
  const SegmentList ringList = GetSegmentList();
  // The straight copy needs identical layouts, routed whole from channel 0, with no masked channel
  // and no mixing; every other case goes through ConvertSegments.
  if (clientList.IsSameList(ringList) && ringFirst == 0 && clientFirst == 0 &&
      channels == clientList.GetChannelCount() && !clientList.HasMaskedChannel() && !IsMixing(mix)) {
    return WriteFramesStraight(clientBuffers, clientFrameOffset, frames);
  }
  if (!Fits(frames)) return E_INVALIDARG;
  ULONGLONG contiguous = 0;
  ULONGLONG wrapped = 0;
  GetWritableSpan(contiguous, wrapped);
  const auto first = static_cast<ULONG>(Smaller(frames, contiguous));
  void* ring[ChannelRingMaxBuffers] = {};
  for (ULONG i = 0; i < count_; ++i) ring[i] = buffers_[i];
  LONG result = ConvertSegments(first, channels, mix, clientList, clientBuffers, clientFirst, clientFrameOffset,
                                ringList, ring, ringFirst, write_, nullptr);
  if (result >= 0) {
    // The second call converts the frames that did not fit before the end, writing them at ring
    // frame 0, with the client offset moved on by the frames already done.
    result = ConvertSegments(frames - first, channels, mix, clientList, clientBuffers, clientFirst,
                             clientFrameOffset + first, ringList, ring, ringFirst, 0, nullptr);
  }
  // The position advances whatever the conversion returned, and a conversion error takes
  // precedence over the advance's result.
  const LONGLONG advanced = AdvanceWrite(write_, frames, false);
  if (result < 0) return result;
  return advanced < 0 ? static_cast<LONG>(advanced) : 0;
}

LONGLONG ChannelRing::MixFrames(ULONG frames, ULONGLONG clientFrameOffset, const SegmentList& clientList,
                                const void* const* clientBuffers, ULONGLONG clientFirst, ULONG channels,
                                const RoutingMatrix& matrix, ULONGLONG firstRow) {
  SegmentPosition at{};
  // When the first client channel cannot be located, nothing is mixed, but the write position
  // still advances by the frames.
  if (!clientList.Locate(clientFirst, at)) return AdvanceWrite(write_, frames, false);
  if (!Fits(frames)) return E_INVALIDARG;
  ULONGLONG contiguous = 0;
  ULONGLONG wrapped = 0;
  GetWritableSpan(contiguous, wrapped);
  const auto first = static_cast<ULONG>(Smaller(frames, contiguous));
  ULONGLONG row = firstRow;
  ULONG length = 0;
  while (channels != 0 && clientList.NextRun(at, length)) {
    // A client run longer than the remaining channel count is cut short.
    const ULONG piece = length < channels ? length : channels;
    const auto* in = static_cast<const UCHAR*>(clientBuffers[at.Segment]);
    ChannelRun clientRun{};
    SIZE_T skip = 0;
    SIZE_T firstBytes = 0;
    const StreamSegment& segment = clientList.Segments[at.Segment];
    if (in != nullptr && RunOfSegment(segment, at.Segment, at.Channel, piece, clientRun) &&
        SegmentFrameBytes(segment, clientFrameOffset, skip) && SegmentFrameBytes(segment, first, firstBytes)) {
      ULONGLONG column = 0;
      for (ULONG r = 0; r < runCount_; ++r) {
        const ChannelRun& ringRun = runs_[r];
        // Each client piece is mixed into every ring run twice: once for the frames up to the end,
        // starting at the write position, and once for the rest, from the buffer's start. column
        // counts ring channels across the runs.
        MixRunThroughMatrix(first, 1, matrix, clientRun, in + skip, row, ringRun, FrameAt(ringRun.Segment, write_),
                            column);
        MixRunThroughMatrix(frames - first, 1, matrix, clientRun, in + skip + firstBytes, row, ringRun,
                            buffers_[ringRun.Segment], column);
        column += ringRun.Channels;
      }
    }
    // Rows count on past the matrix without wrapping back into it.
    row = row > ~0ULL - piece ? ~0ULL : row + piece;
    at.Channel += piece;
    channels -= piece;
  }
  return AdvanceWrite(write_, frames, false);
}

LONGLONG ChannelRing::ReadFrames(void* const* clientBuffers, ULONGLONG clientFrameOffset, ULONG frames, bool whole,
                                 bool fillSilence) {
  // At most frames_ - 1 frames can be read at once, since one frame always stays free.
  if (frames >= frames_) return E_INVALIDARG;
  // With whole, the fill is not checked, and the forced AdvanceRead below may move past the write
  // position.
  if (!whole && GetFillFrames() < frames) return E_INVALIDARG;
  if (frames == 0) return static_cast<LONGLONG>(read_);
  SIZE_T skips[ChannelRingMaxBuffers] = {};
  for (ULONG i = 0; i < count_; ++i) {
    if (!Bytes(clientFrameOffset, bytesPerFrame_[i], skips[i])) return E_INVALIDARG;
  }
  // With whole, or when the writer has wrapped, the first piece runs to the ring's end. Otherwise
  // it stops at the write position.
  const ULONGLONG contiguous = whole || write_ < read_ ? frames_ - read_ : write_ - read_;
  const ULONGLONG first = Smaller(frames, contiguous);
  for (ULONG i = 0; i < count_; ++i) {
    if (clientBuffers[i] == nullptr) continue;
    UCHAR* out = static_cast<UCHAR*>(clientBuffers[i]) + skips[i];
    memcpy(out, FrameAt(i, read_), first * bytesPerFrame_[i]);
    memcpy(out + first * bytesPerFrame_[i], buffers_[i], (frames - first) * bytesPerFrame_[i]);
  }
  return AdvanceRead(frames, fillSilence, whole);
}
