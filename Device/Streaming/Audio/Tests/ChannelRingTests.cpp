/*
 * Tests ChannelRing, a set of per-segment frame buffers that share one write position and one read
 * position. Each buffer is followed by mirror frames that repeat its first frames, so a block that
 * crosses the end can be read in one piece. The fixture configures the ring either from byte sizes
 * or from stream segments. It then moves data with straight writes, converted writes, matrix-mixed
 * writes, reads and silence fills, and checks the bytes directly through GetBuffer against seeded
 * noise or known samples. Most tests first place the positions by advancing an empty ring:
 * AdvanceWrite sets its first argument as the position and then adds its second as frames.
 */
#include "Device/Streaming/Audio/AudioPoolTags.h"
#include "Device/Streaming/Audio/ChannelRing.h"
#include "Device/Streaming/Audio/PoolAllocator.h"
#include "Device/Streaming/Audio/RoutingMatrix.h"
#include "Device/Streaming/Audio/Tests/RoutingTestSupport.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Pool tag for the ring's buffers only, so pool usage under it counts the buffers; the run table
// is counted under RoutingTag instead.
constexpr ULONG kRingTag = PoolTag("XiMw");

class ChannelRingTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  // The run table and the buffers go back to the pool before the base class teardown runs.
  void TearDown() override {
    ring_.FreeRuns();
    ring_.Release();
    KernelTest::TearDown();
  }

  // A ring of 16-bit stereo and 24-bit mono segments.
  void ConfigureStereoAndMono(ULONGLONG frames, ULONGLONG mirror) {
    // 16-bit stereo gives buffer 0 four bytes a frame and 24-bit mono gives buffer 1 three; later
    // tests count byte offsets with these sizes.
    segments_ = {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2), Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 1)};
    ASSERT_EQ(ring_.ConfigureSegments(frames, segments_.size(), segments_.data(), mirror), 0);
  }

  // Frames k below the mirror length repeat at frames + k; the positions lie inside the ring.
  void ExpectInvariants() {
    const ULONGLONG frames = ring_.GetFrames();
    // A ring with no frames has no buffers and no positions to check.
    if (frames == 0) return;
    EXPECT_LT(ring_.GetWritePosition(), frames);
    EXPECT_LT(ring_.GetReadPosition(), frames);
    // One frame always stays empty, because write equal to read means empty; the fill is therefore
    // at most frames - 1.
    EXPECT_LE(ring_.GetFillFrames(), frames - 1);
    for (ULONG b = 0; b < ring_.GetBufferCount(); ++b) {
      const ULONG size = ring_.GetBytesPerFrame(b);
      const UCHAR* buffer = ring_.GetBuffer(b);
      // The bytes just past the last frame must equal the first GetMirrorFrames frames.
      EXPECT_EQ(memcmp(buffer, buffer + frames * size, ring_.GetMirrorFrames() * size), 0) << "mirror of buffer " << b;
    }
  }

  // Frame `frame` of a buffer, as bytes.
  Bytes FrameOf(ULONG buffer, ULONGLONG frame) {
    const ULONG size = ring_.GetBytesPerFrame(buffer);
    // Frames at or past GetFrames address the mirror, which the tests read as frames 8 to 10 of an
    // 8-frame ring.
    const UCHAR* at = ring_.GetBuffer(buffer) + frame * size;
    return Bytes(at, at + size);
  }

  PoolAllocator allocator_{NonPagedPool, kRingTag};
  ChannelRing ring_{&allocator_, 1};
  std::vector<StreamSegment> segments_;
};

Bytes Noise(size_t bytes, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes buffer(bytes);
  for (auto& byte : buffer) byte = static_cast<uint8_t>(random());
  return buffer;
}

TEST_F(ChannelRingTest, ARingOfEightFramesHoldsSeven) {
  const ULONG sizes[] = {4};
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 0), 0);
  EXPECT_EQ(ring_.GetFreeFrames(ChannelRingAnyPosition), 7u);
  // Advancing 8 frames would bring write back to read, which reads as empty, so the call is
  // refused with E_INVALIDARG.
  EXPECT_EQ(ring_.AdvanceWrite(0, 8, false), E_INVALIDARG);
  EXPECT_EQ(ring_.GetWritePosition(), 0u);
  EXPECT_EQ(ring_.AdvanceWrite(0, 7, false), 7);
  EXPECT_EQ(ring_.GetFillFrames(), 7u);
  EXPECT_EQ(ring_.GetFreeFrames(ChannelRingAnyPosition), 0u);
  // After 7 frames the ring is full, so one more frame is refused.
  EXPECT_EQ(ring_.AdvanceWrite(7, 1, false), E_INVALIDARG);
  EXPECT_EQ(ring_.GetWritePosition(), 7u) << "a refused advance restores the write position";
}

TEST_F(ChannelRingTest, BuffersHoldTheFramesAndTheMirror) {
  const struct {
    ULONGLONG frames;
    ULONGLONG mirrorRequest;
    ULONG granularity;
    ULONGLONG mirror;
    SIZE_T bytes;  // per buffer of 6 bytes per frame
  } cases[] = {
      {8, 4, 1, 3, 11 * 6}, {8, 0, 1, 0, 8 * 6}, {8, 1, 1, 0, 8 * 6}, {8, 100, 1, 7, 15 * 6}, {8, 4, 64, 3, 128},
  };
  // Worked row: 8 frames with a request of 4 give 3 mirror frames, so each buffer holds 11 frames
  // of 6 bytes, 66 bytes; granularity 64 rounds 66 up to 128. A request of 0 or 1 gives no mirror,
  // and a request of 100 is capped at 7, one below the ring length.
  for (const auto& c : cases) {
    SCOPED_TRACE("frames " + std::to_string(c.frames) + ", mirror request " + std::to_string(c.mirrorRequest) +
                 ", granularity " + std::to_string(c.granularity));
    ChannelRing ring(&allocator_, c.granularity);
    const ULONG sizes[] = {6, 6};
    ASSERT_EQ(ring.Configure(c.frames, 2, sizes, c.mirrorRequest), 0);
    EXPECT_EQ(ring.GetMirrorFrames(), c.mirror);
    // There are two buffers of equal size, hence twice the per-buffer bytes under the ring tag.
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(kRingTag).bytes, 2 * c.bytes);
  }
}

TEST_F(ChannelRingTest, WritingTheHeadUpdatesItsMirror) {
  const ULONG sizes[] = {2};
  // A request of 4 gives 3 mirror frames, frames 8 to 10 of the buffer.
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 4), 0);
  const Bytes frames = Noise(6, 1);
  const void* client[] = {frames.data()};
  ASSERT_EQ(ring_.WriteFramesStraight(client, 0, 3), 0);
  for (ULONG k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Client frame k, written at ring frame k, must also appear at frame 8 + k.
    EXPECT_EQ(FrameOf(0, 8 + k), Bytes(frames.begin() + 2 * k, frames.begin() + 2 * k + 2));
  }
  ExpectInvariants();
}

TEST_F(ChannelRingTest, SpansAcrossTheEnd) {
  const ULONG sizes[] = {1};
  const struct {
    ULONGLONG read;
    ULONGLONG write;
    ULONGLONG mirrorRequest;
    ULONGLONG writable[2];
    ULONGLONG exact[2];
    ULONGLONG mirrored[2];
    ULONGLONG whole[2];
  } cases[] = {
      {6, 2, 4, {3, 0}, {2, 2}, {4, 0}, {2, 5}}, {6, 2, 2, {3, 0}, {2, 2}, {3, 1}, {2, 5}},
      {0, 0, 4, {7, 0}, {0, 0}, {0, 0}, {7, 0}}, {0, 5, 4, {2, 0}, {5, 0}, {5, 0}, {7, 0}},
      {3, 5, 4, {3, 2}, {2, 0}, {2, 0}, {5, 2}}, {3, 3, 1, {5, 2}, {0, 0}, {0, 0}, {5, 2}},
      {5, 4, 4, {0, 0}, {3, 4}, {6, 1}, {3, 4}},
  };
  // Each row uses an 8-frame, 1-byte ring. First row: read 6, write 2 and mirror 3 hold frames 6,
  // 7, 0, 1. Writable space is frames 2 to 4, 3 frames in one piece. The exact readable span
  // splits into 2 and 2. Through the mirror, frames 8 and 9 repeat 0 and 1, so all 4 frames are
  // contiguous. The whole span counts 7 frames from 6: 2 before the end and 5 after it.
  for (const auto& c : cases) {
    SCOPED_TRACE("read " + std::to_string(c.read) + ", write " + std::to_string(c.write) + ", mirror request " +
                 std::to_string(c.mirrorRequest));
    ASSERT_EQ(ring_.Configure(8, 1, sizes, c.mirrorRequest), 0);
    ring_.Clear();
    // Positions are set on an empty ring: write moves to `read` with no frames, read follows it,
    // then write jumps to `write`, leaving (write - read) mod 8 frames filled.
    ASSERT_GE(ring_.AdvanceWrite(c.read, 0, false), 0);
    ASSERT_GE(ring_.AdvanceRead(c.read, false, true), 0);
    ASSERT_GE(ring_.AdvanceWrite(c.write, 0, false), 0);
    ULONGLONG contiguous = 0;
    ULONGLONG wrapped = 0;
    ring_.GetWritableSpan(contiguous, wrapped);
    EXPECT_EQ(contiguous, c.writable[0]);
    EXPECT_EQ(wrapped, c.writable[1]);
    // The two writable parts always add up to the free count.
    EXPECT_EQ(contiguous + wrapped, ring_.GetFreeFrames(ChannelRingAnyPosition));
    // First flag true stops at the ring end without the mirror; second flag true spans the ring
    // length less one from read, whatever the fill.
    ring_.GetReadableSpan(true, false, contiguous, wrapped);
    EXPECT_EQ(contiguous, c.exact[0]);
    EXPECT_EQ(wrapped, c.exact[1]);
    // Last row: read 5 with a full ring and 3 mirror frames reads frames 5 to 10 in one piece, 6
    // frames, and frame 3 is the 1 wrapped frame.
    ring_.GetReadableSpan(false, false, contiguous, wrapped);
    EXPECT_EQ(contiguous, c.mirrored[0]);
    EXPECT_EQ(wrapped, c.mirrored[1]);
    ring_.GetReadableSpan(true, true, contiguous, wrapped);
    EXPECT_EQ(contiguous, c.whole[0]);
    EXPECT_EQ(wrapped, c.whole[1]);
  }
}

TEST_F(ChannelRingTest, FreeFramesFromAPosition) {
  const ULONG sizes[] = {1};
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 0), 0);
  ASSERT_EQ(ring_.AdvanceWrite(3, 0, false), 3);
  ASSERT_EQ(ring_.AdvanceRead(3, false, true), 3);
  const struct {
    ULONGLONG position;
    ULONGLONG free;
  } cases[] = {{3, 7}, {5, 5}, {7, 3}, {0, 2}, {2, 0}, {8, 7}, {ChannelRingAnyPosition, 7}};
  // Read and write both sit at 3, so free frames count from the given position up to frame 2, the
  // one before read. From 5 that is (2 - 5 + 8) mod 8 = 5. Position 8 lies outside the ring and
  // answers the same 7 as ChannelRingAnyPosition.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(ring_.GetFreeFrames(c.position), c.free);
  }
}

TEST_F(ChannelRingTest, ConfigureRefusesMoreThan32BuffersAndKeepsTheRing) {
  const std::vector<ULONG> sizes(33, 4);
  ASSERT_EQ(ring_.Configure(8, 2, sizes.data(), 2), 0);
  ASSERT_EQ(ring_.AdvanceWrite(0, 5, false), 5);
  // 33 buffers are refused with E_FAIL, and the 8-frame, 2-buffer ring keeps its write position 5;
  // 32 buffers are accepted.
  EXPECT_EQ(ring_.Configure(16, 33, sizes.data(), 2), E_FAIL);
  EXPECT_EQ(ring_.GetFrames(), 8u);
  EXPECT_EQ(ring_.GetBufferCount(), 2u);
  EXPECT_EQ(ring_.GetWritePosition(), 5u);
  EXPECT_EQ(ring_.Configure(8, 32, sizes.data(), 2), 0);
  EXPECT_EQ(ring_.GetBufferCount(), 32u);
}

TEST_F(ChannelRingTest, ConfigureWithFramesBelowTwoEmptiesTheRing) {
  const ULONG sizes[] = {4, 4};
  for (ULONGLONG frames : {0ULL, 1ULL}) {
    SCOPED_TRACE(frames);
    ASSERT_EQ(ring_.Configure(8, 2, sizes, 2), 0);
    // Fewer than two frames leave no ring at all: no buffers, no pool blocks and no free frames,
    // and advances are refused even when forced.
    ASSERT_EQ(ring_.Configure(frames, 2, sizes, 2), 0);
    EXPECT_EQ(ring_.GetBufferCount(), 0u);
    EXPECT_EQ(ring_.GetFrames(), 0u);
    // A ring with no buffers reports 1 byte per frame.
    EXPECT_EQ(ring_.GetBytesPerFrame(0), 1u);
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(kRingTag).blocks, 0u);
    EXPECT_EQ(ring_.GetFreeFrames(ChannelRingAnyPosition), 0u);
    EXPECT_EQ(ring_.AdvanceWrite(0, 1, true), E_INVALIDARG);
    EXPECT_EQ(ring_.AdvanceRead(1, true, true), E_INVALIDARG);
  }
}

// A ring made shorter must not keep positions past its new end: a write there would land outside
// the buffers.
TEST_F(ChannelRingTest, ReconfiguringShorterBringsThePositionsInside) {
  const ULONG sizes[] = {4};
  ASSERT_EQ(ring_.Configure(16, 1, sizes, 2), 0);
  ASSERT_EQ(ring_.AdvanceWrite(12, 2, true), 14);
  ASSERT_EQ(ring_.AdvanceRead(13, false, true), 13);
  // Write 14 and read 13 both lie past the new 8-frame end, and both return to 0.
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 2), 0);
  EXPECT_EQ(ring_.GetWritePosition(), 0u);
  EXPECT_EQ(ring_.GetReadPosition(), 0u);
  const Bytes frames = Noise(3 * 4, 2);
  const void* client[] = {frames.data()};
  // A write at position 0 now lands inside the 8-frame buffers.
  EXPECT_EQ(ring_.WriteFramesStraight(client, 0, 3), 0);
  ExpectInvariants();

  // Reconfiguring at the same length keeps write at 3.
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 2), 0);
  EXPECT_EQ(ring_.GetWritePosition(), 3u) << "positions inside the ring are kept";
}

TEST_F(ChannelRingTest, ConfigureFailuresLeaveAnEmptyRing) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2, 0b01),
                                            Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3)};
  std::vector<StreamSegment> tooMany(33, Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2));
  const std::vector<StreamSegment> tooWide{Segment(SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 0x40000000)};
  const struct {
    const char* rule;
    const std::vector<StreamSegment>* segments;
    ULONGLONG frames;
    ULONG failTag;
    HRESULT result;
  } cases[] = {
      {"33 segments", &tooMany, 8, 0, E_INVALIDARG},
      {"a frame wider than 32 bits", &tooWide, 8, 0, E_INVALIDARG},
      {"no buffer", &segments, 8, kRingTag, E_OUTOFMEMORY},
      {"no run table", &segments, 8, RoutingTag, E_OUTOFMEMORY},
      {"a size past 64 bits", &segments, 0x4000000000000000ULL, 0, E_OUTOFMEMORY},
      {"a size past the pool", &segments, 0x0000100000000000ULL, 0, E_OUTOFMEMORY},
  };
  // Each case starts from a working stereo-and-mono ring, so the empty state after a refused
  // ConfigureSegments shows that the old ring was dropped; Configure's refusal of 33 buffers, by
  // contrast, kept it. For sizes, a 32-bit sample times 0x40000000 channels is 2^32 bytes a frame.
  // A 4-byte frame times 0x4000000000000000 frames is 2^64 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ConfigureStereoAndMono(8, 2);
    // The case's tag fails a pool allocation, hitting either a buffer or the run table; the later
    // call with 0, 0 turns this off so the next case configures normally.
    if (c.failTag != 0) Platform::Kernel::FailPoolAllocations(c.failTag, 1);
    EXPECT_EQ(ring_.ConfigureSegments(c.frames, c.segments->size(), c.segments->data(), 2), c.result);
    Platform::Kernel::FailPoolAllocations(0, 0);
    EXPECT_EQ(ring_.GetBufferCount(), 0u);
    EXPECT_EQ(ring_.GetFrames(), 0u);
    EXPECT_EQ(ring_.GetRunCount(), 0u);
    EXPECT_EQ(ring_.GetSegmentList().Count, 0u);
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(kRingTag).blocks, 0u);
    EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 0u);
  }
}

TEST_F(ChannelRingTest, ConfigureSegmentsBuildsTheRunTable) {
  const std::vector<StreamSegment> segments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 0b00000100),
                                            Segment(SAMPLE_FORMAT_AM824, 2, 0b11),
                                            Segment(SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3)};
  // Segment 0 has 8 16-bit channels with channel 2 masked, segment 1 has 2 AM824 channels that are
  // both masked, and segment 2 has 3 24-bit channels.
  ASSERT_EQ(ring_.ConfigureSegments(16, segments.size(), segments.data(), 4), 0);
  EXPECT_EQ(ring_.GetBufferCount(), 3u);
  // Masked channels keep their bytes: 8 × 2 = 16, 2 × 4 = 8 and 3 × 3 = 9.
  EXPECT_EQ(ring_.GetBytesPerFrame(0), 16u);
  EXPECT_EQ(ring_.GetBytesPerFrame(1), 8u);
  EXPECT_EQ(ring_.GetBytesPerFrame(2), 9u);
  // Runs hold format, segment channel count, first channel and count, then the buffer index. The
  // mask on channel 2 splits segment 0 into channels 0-1 and 3-7. The fully masked AM824 segment
  // gives no run, so the 24-bit run names buffer 2.
  const ChannelRun expected[] = {{SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 0, 2, 0},
                                 {SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 8, 3, 5, 0},
                                 {SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, 3, 0, 3, 2}};
  ASSERT_EQ(ring_.GetRunCount(), 3u);
  for (ULONG r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(memcmp(&ring_.GetRuns()[r], &expected[r], sizeof(ChannelRun)), 0);
  }
  // The run table is a single block under RoutingTag.
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 1u);
  ASSERT_EQ(ring_.ConfigureSegments(0, 0, nullptr, 0), 0) << "the owners' release";
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(RoutingTag).blocks, 0u);
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(kRingTag).blocks, 0u);
}

TEST_F(ChannelRingTest, SilenceFillsTheRangeAndItsMirror) {
  const struct {
    const char* rule;
    ULONGLONG position;
    ULONGLONG frames;
    std::vector<ULONGLONG> silent;
  } cases[] = {
      {"inside", 3, 2, {3, 4}},
      {"the mirrored head", 1, 3, {1, 2, 3, 9, 10}},
      {"across the end", 6, 4, {6, 7, 0, 1, 8, 9}},
      {"from the head around the whole ring", 1, 8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"more than the ring is limited to it", 6, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a position past the end fills nothing", 8, 3, {}},
  };
  const ULONG sizes[] = {2, 3};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // A request of 4 gives frames 8 to 10 as copies of frames 0 to 2.
    ASSERT_EQ(ring_.Configure(8, 2, sizes, 4), 0);
    ring_.Clear();
    const Bytes first = Noise(8 * 2, 3);
    const Bytes second = Noise(8 * 3, 4);
    const void* client[] = {first.data(), second.data()};
    // Seven frames fill the ring. Reading them frees room, and frame 7 then completes the buffer,
    // so every ring frame f holds client frame f mod 8.
    ASSERT_EQ(ring_.WriteFramesStraight(client, 0, 7), 0);
    ASSERT_EQ(ring_.AdvanceRead(7, false, false), 7);
    ASSERT_EQ(ring_.WriteFramesStraight(client, 7, 1), 0);  // frame 7, then the ring wraps
    // Any range that touches frames 0 to 2 must also clear their mirror copies; ExpectInvariants
    // confirms the mirror afterwards.
    ring_.FillSilence(c.position, c.frames);
    for (ULONG b = 0; b < 2; ++b) {
      for (ULONGLONG frame = 0; frame < 11; ++frame) {
        SCOPED_TRACE("buffer " + std::to_string(b) + ", frame " + std::to_string(frame));
        const bool silent = std::find(c.silent.begin(), c.silent.end(), frame) != c.silent.end();
        const Bytes& data = b == 0 ? first : second;
        const ULONG size = sizes[b];
        // Mirror frames 8 to 10 expect the bytes of frames 0 to 2, hence frame % 8.
        const Bytes written(data.begin() + (frame % 8) * size, data.begin() + (frame % 8 + 1) * size);
        EXPECT_EQ(FrameOf(b, frame), silent ? Bytes(size, 0) : written);
      }
    }
    ExpectInvariants();
  }
}

TEST_F(ChannelRingTest, ReadingWithFillSilenceLeavesSilence) {
  ConfigureStereoAndMono(8, 2);
  const Bytes stereo = Noise(5 * 4, 5);
  const Bytes mono = Noise(5 * 3, 6);
  const void* client[] = {stereo.data(), mono.data()};
  ASSERT_EQ(ring_.WriteFramesStraight(client, 0, 5), 0);
  Bytes outStereo(3 * 4);
  Bytes outMono(3 * 3);
  void* out[] = {outStereo.data(), outMono.data()};
  // The last flag set zeroes the frames read in the ring; the answer 3 is the new read position.
  ASSERT_EQ(ring_.ReadFrames(out, 0, 3, false, true), 3);
  EXPECT_EQ(outStereo, Bytes(stereo.begin(), stereo.begin() + 12));
  EXPECT_EQ(outMono, Bytes(mono.begin(), mono.begin() + 9));
  for (ULONGLONG frame = 0; frame < 3; ++frame) EXPECT_EQ(FrameOf(0, frame), Bytes(4, 0));
  EXPECT_EQ(FrameOf(1, 3), Bytes(mono.begin() + 9, mono.begin() + 12)) << "frames not read stay";
  ExpectInvariants();
}

TEST_F(ChannelRingTest, ReadFramesWithWholeSucceedsWithLessFilled) {
  ConfigureStereoAndMono(8, 2);
  const Bytes stereo = Noise(2 * 4, 7);
  const Bytes mono = Noise(2 * 3, 8);
  const void* client[] = {stereo.data(), mono.data()};
  ASSERT_EQ(ring_.WriteFramesStraight(client, 0, 2), 0);
  Bytes outStereo(6 * 4, 0xAA);
  void* out[] = {outStereo.data(), nullptr};
  // Six frames from a ring that holds two are refused unless the whole flag is set.
  EXPECT_EQ(ring_.ReadFrames(out, 0, 6, false, false), E_INVALIDARG);
  EXPECT_EQ(ring_.ReadFrames(out, 0, 8, true, false), E_INVALIDARG) << "never the whole length";
  // With the whole flag, frames past write are read as they lie, zero in a fresh ring; read moves
  // to 6 while write stays at 2.
  EXPECT_EQ(ring_.ReadFrames(out, 0, 6, true, false), 6);
  EXPECT_EQ(Bytes(outStereo.begin(), outStereo.begin() + 8), stereo);
  EXPECT_EQ(Bytes(outStereo.begin() + 8, outStereo.end()), Bytes(16, 0)) << "the rest of a zeroed ring";
  EXPECT_EQ(ring_.GetWritePosition(), 2u);
  EXPECT_EQ(ring_.ReadFrames(out, 0, 0, false, false), 6) << "0 frames answer the read position";
}

// Float segments have no converter: frames that reach the ring moved straight.
TEST_F(ChannelRingTest, WriteFramesInMixingModeNeverTakesTheStraightPath) {
  segments_ = {Segment(SAMPLE_FORMAT_FLOAT, 2)};
  ASSERT_EQ(ring_.ConfigureSegments(8, 1, segments_.data(), 2), 0);
  const Bytes frames = Noise(3 * 8, 9);
  const void* client[] = {frames.data()};
  // With the mix flag 1 and float segments, no byte changes, yet the write position still moves 3
  // frames.
  ASSERT_EQ(ring_.WriteFrames(3, 1, 0, ring_.GetSegmentList(), client, 0, 2, 0), 0);
  EXPECT_EQ(ring_.GetWritePosition(), 3u);
  for (ULONGLONG frame = 0; frame < 3; ++frame) EXPECT_EQ(FrameOf(0, frame), Bytes(8, 0));
  // With the mix flag 0, client frames 0 to 2 are copied to ring frames 3 to 5, so ring frame 4
  // holds client frame 1.
  ASSERT_EQ(ring_.WriteFrames(3, 0, 0, ring_.GetSegmentList(), client, 0, 2, 0), 0);
  EXPECT_EQ(FrameOf(0, 4), Bytes(frames.begin() + 8, frames.begin() + 16));
  ExpectInvariants();
}

TEST_F(ChannelRingTest, WriteFramesConvertsRunsAcrossTheWrap) {
  // Ring: 32-bit stereo; client: 16-bit mono then 16-bit mono with the route starting at ring channel 0.
  segments_ = {Segment(SAMPLE_FORMAT_32BIT_LITTLE_ENDIAN, 2)};
  ASSERT_EQ(ring_.ConfigureSegments(8, 1, segments_.data(), 2), 0);
  // Read and write both at 6, so the four frames land at 6, 7, 0 and 1.
  ASSERT_EQ(ring_.AdvanceWrite(6, 0, false), 6);
  ASSERT_EQ(ring_.AdvanceRead(6, false, true), 6);
  const std::vector<StreamSegment> clientSegments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 1),
                                                  Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 1)};
  const std::vector<int16_t> left{0, 1, 2, 3, 4};  // frame 0 is skipped by the client offset
  const std::vector<int16_t> right{0, -1, -2, -3, -4};
  const void* client[] = {left.data(), right.data()};
  // Client frame offset 1 starts at sample 1. Each 16-bit sample s becomes s × 65536 in the 32-bit
  // ring, with left in channel 0 and right in channel 1.
  ASSERT_EQ(ring_.WriteFrames(4, 0, 0, ListOf(clientSegments), client, 0, 2, 1), 0);
  EXPECT_EQ(ring_.GetWritePosition(), 2u);
  const ULONGLONG frames[] = {6, 7, 0, 1};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    int32_t samples[2];
    memcpy(samples, FrameOf(0, frames[k]).data(), 8);
    EXPECT_EQ(samples[0], (k + 1) * 65536);
    EXPECT_EQ(samples[1], -(k + 1) * 65536);
  }
  ExpectInvariants();
  // The fill is 4 of 7, so only 3 frames are free; 6 are refused and write stays at 2.
  EXPECT_EQ(ring_.WriteFrames(6, 0, 0, ListOf(clientSegments), client, 0, 2, 0), E_INVALIDARG)
      << "more than the free room";
  EXPECT_EQ(ring_.GetWritePosition(), 2u);
}

TEST_F(ChannelRingTest, MixFramesAddsThroughTheMatrixAcrossTheWrap) {
  // Ring: 16-bit, channels 0 and 2 of three (channel 1 masked): ring columns 0 and 1.
  segments_ = {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0b010)};
  ASSERT_EQ(ring_.ConfigureSegments(4, 1, segments_.data(), 2), 0);
  // The ring is empty at 3, so two frames land at 3 and 0, and the answer 1 is the new write
  // position.
  ASSERT_EQ(ring_.AdvanceWrite(3, 0, false), 3);
  ASSERT_EQ(ring_.AdvanceRead(3, false, true), 3);
  RoutingMatrix matrix;
  // Rows are client channels and columns are ring columns; after Resize the diagonal is unity, and
  // row 1's added half gain joins it.
  ASSERT_TRUE(matrix.Resize(3, 2));
  ASSERT_TRUE(matrix.Set(1, 0, SAMPLE_GAIN_UNITY / 2));  // client channel 1: identity into 1, half into 0
  const std::vector<StreamSegment> clientSegments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  const std::vector<int16_t> client{100, 10, 200, 20};
  const void* buffers[] = {client.data()};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_EQ(ring_.MixFrames(2, 0, ListOf(clientSegments), buffers, 0, 2, matrix, 0), 1);
    if (pass == 0) {
      // Moving write back to 3 empties the ring without clearing it, so the second pass adds onto
      // the first.
      ASSERT_EQ(ring_.AdvanceWrite(3, 0, false), 3);  // mix the same frames again
    }
  }
  const ULONGLONG frames[] = {3, 0};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    int16_t samples[3];
    memcpy(samples, FrameOf(0, frames[k]).data(), 6);
    const int16_t first = k == 0 ? 100 : 200;
    const int16_t second = k == 0 ? 10 : 20;
    // Each pass adds first + second / 2 to column 0: frame 3 gets 100 + 5 twice, 210.
    EXPECT_EQ(samples[0], 2 * (first + second / 2));
    EXPECT_EQ(samples[1], 0) << "masked channel";
    EXPECT_EQ(samples[2], 2 * second);
  }
  ExpectInvariants();
  matrix.Free();
}

// Rows come from the control filter; counting on from a first row near the top of 64 bits must not
// wrap back into the matrix.
TEST_F(ChannelRingTest, MixFramesRowsPastTheMatrixNeverWrapIntoIt) {
  segments_ = {Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 2)};
  ASSERT_EQ(ring_.ConfigureSegments(4, 1, segments_.data(), 1), 0);
  RoutingMatrix matrix;
  ASSERT_TRUE(matrix.Resize(2, 2));
  // Two client runs (channel 1 masked), so the row count moves on between them.
  const std::vector<StreamSegment> clientSegments{Segment(SAMPLE_FORMAT_16BIT_LITTLE_ENDIAN, 3, 0b010)};
  const std::vector<int16_t> client{100, 0, 10};
  const void* buffers[] = {client.data()};
  // The first row is ~0. The run for client channel 2 would count on to row 1 if the index
  // wrapped, so the ring frame must stay silent.
  ASSERT_EQ(ring_.MixFrames(1, 0, ListOf(clientSegments), buffers, 0, 2, matrix, ~0ULL), 1);
  EXPECT_EQ(FrameOf(0, 0), Bytes(4, 0));
  matrix.Free();
}

TEST_F(ChannelRingTest, LocatePointerFindsFrameBufferAndByte) {
  // A request of 3 gives 2 mirror frames, so valid bytes run through frame 9 of each buffer.
  ConfigureStereoAndMono(8, 3);
  const struct {
    ULONG buffer;
    SIZE_T offset;
    ULONGLONG frame;
    ULONG byte;
  } cases[] = {{0, 0, 0, 0}, {0, 3 * 4 + 2, 3, 2}, {1, 5 * 3 + 1, 5, 1}, {1, 9 * 3 + 2, 1, 2}, {0, 9 * 4 + 3, 1, 3}};
  // Offsets in the mirror map back to their ring frame: byte 29 of the 3-byte buffer is frame 9,
  // reported as frame 1, byte 2.
  for (const auto& c : cases) {
    SCOPED_TRACE("buffer " + std::to_string(c.buffer) + ", byte " + std::to_string(c.offset));
    ULONGLONG frame = 99;
    ULONG buffer = 99;
    ULONG byte = 99;
    ASSERT_EQ(ring_.LocatePointer(ring_.GetBuffer(c.buffer) + c.offset, frame, buffer, byte), 0);
    EXPECT_EQ(frame, c.frame);
    EXPECT_EQ(buffer, c.buffer);
    EXPECT_EQ(byte, c.byte);
  }
  ULONGLONG frame = 0;
  ULONG buffer = 0;
  ULONG byte = 0;
  // Byte 40 of buffer 0 is frame 10, past the mirror. No buffer matches, and buffer reads 2, the
  // buffer count.
  EXPECT_EQ(ring_.LocatePointer(ring_.GetBuffer(0) + 10 * 4, frame, buffer, byte), E_FAIL);
  EXPECT_EQ(buffer, 2u);
  const int local = 0;
  // An address outside every buffer also fails.
  EXPECT_EQ(ring_.LocatePointer(&local, frame, buffer, byte), E_FAIL);
}

TEST_F(ChannelRingTest, PointersAroundAPosition) {
  ConfigureStereoAndMono(8, 3);
  // A forced advance of 4 from 6 wraps to 2; with read at 6, the ring holds frames 6, 7, 0 and 1.
  ASSERT_EQ(ring_.AdvanceWrite(6, 4, true), 2);
  ASSERT_EQ(ring_.AdvanceRead(6, false, true), 6);
  ChannelRing::BufferPointers at{};
  // Buffer 1 has 3 bytes a frame, so position 6 is byte 18, with 2 frames (6 bytes) before the
  // ring end, not counting the mirror.
  ASSERT_EQ(ring_.GetBufferPointers(1, 6, at), 0);
  EXPECT_EQ(at.AtPosition, ring_.GetBuffer(1) + 18);
  EXPECT_EQ(at.BytesToEnd, 6u);
  EXPECT_EQ(at.Start, ring_.GetBuffer(1));
  EXPECT_EQ(at.BytesFromStart, 18u);
  // Buffer 2 does not exist, and position 8 is past the end.
  EXPECT_EQ(ring_.GetBufferPointers(2, 0, at), E_INVALIDARG);
  EXPECT_EQ(ring_.GetBufferPointers(0, 8, at), E_INVALIDARG);

  ChannelRing::ReadPointers read{};
  // From 6 with the exact flag, the fill splits into frames 6-7 at byte 24 and frames 0-1 at the
  // start, 8 bytes each.
  ASSERT_EQ(ring_.GetReadPointers(0, 6, true, false, read), 0);
  EXPECT_EQ(read.Contiguous, ring_.GetBuffer(0) + 24);
  EXPECT_EQ(read.ContiguousBytes, 8u);
  EXPECT_EQ(read.Wrapped, ring_.GetBuffer(0));
  EXPECT_EQ(read.WrappedBytes, 8u);
  ASSERT_EQ(ring_.GetReadPointers(0, 6, false, false, read), 0);
  EXPECT_EQ(read.ContiguousBytes, 16u) << "the wrapped part is read from the mirror";
  EXPECT_EQ(read.Wrapped, nullptr);
  // With the whole flag, 7 frames are read from 6: four in one piece, then frames 2 to 4 from byte
  // 8.
  ASSERT_EQ(ring_.GetReadPointers(0, 6, false, true, read), 0);
  EXPECT_EQ(read.ContiguousBytes, 4 * 4u) << "two frames to the end and the two mirror frames";
  EXPECT_EQ(read.Wrapped, ring_.GetBuffer(0) + 2 * 4);
  EXPECT_EQ(read.WrappedBytes, 3 * 4u);
}

TEST_F(ChannelRingTest, ForcedAdvancesKeepThePositionsInside) {
  const ULONG sizes[] = {1};
  ASSERT_EQ(ring_.Configure(8, 1, sizes, 3), 0);
  // Forced positions wrap by the ring length: 5 + 19 = 24 gives 0, and 21 gives 5.
  EXPECT_EQ(ring_.AdvanceWrite(5, 19, true), 0);
  EXPECT_EQ(ring_.AdvanceRead(21, false, true), 5);
  // Taking each term mod 8 before adding keeps the expected value within 64 bits: (7 + 7) mod 8 =
  // 6.
  EXPECT_EQ(ring_.AdvanceWrite(0xFFFFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFFFFFULL, true),
            static_cast<LONGLONG>((0xFFFFFFFFFFFFFFFFULL % 8 + 0xFFFFFFFFFFFFFFFFULL % 8) % 8));
  ExpectInvariants();
}

// Random writes and reads of random sizes, straight and converted, checked against a queue of the
// frames written, with the invariants after every operation.
TEST_F(ChannelRingTest, RandomTrafficKeepsOrderAndInvariants) {
  // 13 frames hold 12, a request of 5 gives 4 mirror frames, and each frame is 7 bytes, 4 stereo
  // then 3 mono.
  ConfigureStereoAndMono(13, 5);
  std::mt19937 random(11);
  std::deque<Bytes> queue;  // each entry: one frame of both buffers, stereo bytes then mono bytes
  // The serial seeds each frame's noise, so queued frames differ and any reordering shows.
  ULONG serial = 0;
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const ULONG action = random() % 4;
    if (action <= 1) {
      // Writes take between 0 and all free frames, so a write is never refused.
      const ULONG frames = random() % (ring_.GetFreeFrames(ChannelRingAnyPosition) + 1);
      Bytes stereo(frames * 4);
      Bytes mono(frames * 3);
      for (ULONG f = 0; f < frames; ++f, ++serial) {
        const Bytes frame = Noise(7, serial);
        std::copy(frame.begin(), frame.begin() + 4, stereo.begin() + f * 4);
        std::copy(frame.begin() + 4, frame.end(), mono.begin() + f * 3);
        queue.push_back(frame);
      }
      const void* client[] = {stereo.data(), mono.data()};
      // Action 1 routes channel by channel: a list equal to the ring's, from channel 0, in two steps.
      const LONG result = action == 0 ? ring_.WriteFramesStraight(client, 0, frames)
                                      : ring_.WriteFrames(frames, 0, 0, ring_.GetSegmentList(), client, 0, 3, 0);
      ASSERT_EQ(result, 0);
    } else if (action == 2) {
      const ULONG frames = random() % (ring_.GetFillFrames() + 1);
      Bytes stereo(frames * 4);
      Bytes mono(frames * 3);
      void* client[] = {stereo.data(), mono.data()};
      // Reads take between 0 and all filled frames, with or without silence fill, and must return
      // frames in the order they were written.
      ASSERT_GE(ring_.ReadFrames(client, 0, frames, false, random() % 2 == 0), 0);
      for (ULONG f = 0; f < frames; ++f) {
        Bytes frame(stereo.begin() + f * 4, stereo.begin() + f * 4 + 4);
        frame.insert(frame.end(), mono.begin() + f * 3, mono.begin() + f * 3 + 3);
        ASSERT_EQ(frame, queue.front());
        queue.pop_front();
      }
    } else {
      // A wrapped block read in one piece through the mirror.
      ULONGLONG contiguous = 0;
      ULONGLONG wrapped = 0;
      // Peeks without moving read: the mirrored span from the read position must match the oldest
      // queued frames in the mono buffer.
      ring_.GetReadableSpan(false, false, contiguous, wrapped);
      const UCHAR* at = ring_.GetBuffer(1) + ring_.GetReadPosition() * 3;
      for (ULONGLONG f = 0; f < contiguous; ++f) {
        ASSERT_EQ(Bytes(at + f * 3, at + f * 3 + 3), Bytes(queue[f].begin() + 4, queue[f].end()));
      }
    }
    EXPECT_EQ(ring_.GetFillFrames(), queue.size());
    ExpectInvariants();
    // Stops at the first failed step so one failed check is not repeated over thousands of steps.
    if (HasFailure()) return;
  }
}

}  // namespace
