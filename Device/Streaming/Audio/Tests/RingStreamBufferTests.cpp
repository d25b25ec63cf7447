/*
 * Tests RingStreamBuffer against a fake buffer engine and a recording listener. Capture periods
 * drive deliveries to the listener once a start threshold has passed. Render packets are handed to
 * the USB layer from ring segments, chosen by packet key and channel pair offset, or copied
 * through the pending copy ring. Client writes into the ring are checked for configuration id,
 * position and room. Meter levels, rate switching and the monitoring matrix are also covered. Each
 * test starts from the configuration and Reset done in SetUp, and uses the Capture and RingFrame
 * helpers.
 */
#include "Device/Streaming/Audio/RingStreamBuffer.h"

#include "Device/Streaming/Audio/Testing/StreamBufferDoubles.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

using namespace StreamBufferDoubles;

constexpr ULONG TestTag = PoolTag("PcNw");
constexpr ULONG RenderChannels = 4;
constexpr ULONG CaptureChannels = 6;
constexpr ULONG BytesPerSample = 3;
// Four 24-bit channels make 12 bytes per render frame.
constexpr ULONG RenderFrameBytes = RenderChannels * BytesPerSample;
// At the 48 kHz rate used in SetUp, 48 frames are one millisecond.
constexpr ULONG Packet = 48;

class RingStreamBufferTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Allocated from nonpaged pool under TestTag and freed in TearDown.
    buffer = new (NonPagedPoolNx, TestTag) RingStreamBuffer(&engine);
    buffer->SetListener(&listener);
    ASSERT_EQ(buffer->SetConfiguration(configuration.block, Rate48000), 0);
    // The first argument is false here, so after this Reset the first delivery carries no
    // discontinuity mark; the restart test below passes true.
    buffer->Reset(false, Packet + 2);
    // The call records are cleared so that each test sees only the calls it makes itself.
    listener.calls.clear();
    engine.calls.clear();
  }

  void TearDown() override {
    delete buffer;
    KernelTest::TearDown();
  }

  // One captured period of `frames` frames whose capture samples are all `value`.
  // Without meters or matrix nothing reads the capture data, so a huge period needs no buffer.
  LONG Capture(ULONG frames, UCHAR value = 0) {
    // Periods of 0x10000 frames or more back only Packet frames, which are passed as the held
    // count.
    const ULONG held = frames < 0x10000 ? frames : Packet;
    capture.assign(static_cast<size_t>(held) * CaptureChannels * BytesPerSample, value);
    table[0] = capture.data();
    table[1] = nullptr;
    return buffer->WriteCaptureData(0, table, frames, 0, held, 0);
  }

  // Periods until the start threshold has passed, so the next one is delivered.
  void PassStartThreshold() {
    while (!buffer->IsDelivering()) Capture(Packet);
  }

  // The address of a frame in segment 0, at frame × 12 bytes from its start.
  const UCHAR* RingFrame(ULONGLONG frame) const { return buffer->Ring().GetBuffer(0) + frame * RenderFrameBytes; }

  // Configuration id 7 is the one that writes and rate requests must name; id 6 is used as a stale
  // id.
  TestConfiguration configuration{7, RenderChannels, CaptureChannels};
  FakeBufferEngine engine;
  RecordingListener listener;
  RingStreamBuffer* buffer = nullptr;
  std::vector<UCHAR> capture;
  PVOID table[2] = {};
};

TEST_F(RingStreamBufferTest, TheFirstFifteenMillisecondsAfterAStartDeliverNothing) {
  // Fourteen periods of 48 frames, each returning 1 with no delivery.
  for (ULONG k = 0; k < 14; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Capture(Packet), 1);
  }
  EXPECT_TRUE(listener.deliveries.empty());
  // The fifteenth period reaches 15 × 48 = 720 frames, and its return value is the listener's
  // answer.
  EXPECT_EQ(Capture(Packet), listener.answer) << "15 ms of 48 kHz have arrived";
  ASSERT_EQ(listener.deliveries.size(), 1u);
  EXPECT_EQ(listener.deliveries[0].Id, 7u);
  EXPECT_EQ(listener.deliveries[0].Frames, Packet);
  // The second pointer of a delivery is the render part.
  EXPECT_NE(listener.deliveries[0].Pointers[1], nullptr) << "the render part holds a ring address";
}

TEST_F(RingStreamBufferTest, ARestartMarksTheFirstDeliveryAsDiscontinuous) {
  PassStartThreshold();
  // A restart reset, followed by a new pass of the threshold.
  buffer->Reset(true, Packet + 2);
  PassStartThreshold();
  ASSERT_EQ(listener.deliveries.size(), 2u);
  EXPECT_EQ(listener.deliveries[0].Flags, 0u);
  EXPECT_EQ(listener.deliveries[1].Flags, DeliveryFlagDiscontinuity);
  Capture(Packet);
  EXPECT_EQ(listener.deliveries[2].Flags, 0u) << "only the first delivery carries the mark";
}

TEST_F(RingStreamBufferTest, WithoutRunningClientsTheEngineIsToldToStopUnlessTheSwitchKeepsItRunning) {
  listener.running = false;
  PassStartThreshold();
  // With no running clients the period returns -1.
  EXPECT_EQ(Capture(Packet), -1);
  buffer->SetHardwareSwitch(TRUE);
  // With the hardware switch on, the period instead returns its 48 frames.
  EXPECT_EQ(Capture(Packet), 48) << "the frames of one millisecond";
}

// Where each render transfer is served from, in frames from the first one; -1: a null buffer.
TEST_F(RingStreamBufferTest, RenderPacketKeysFollowEachOtherAndFillAGapInOrder) {
  struct Case {
    const char* name;
    ULONG key;
    ULONG frames;
    ULONG previousKey;
    ULONG previousSamples;
    LONG position;
  };
  // Each key is served after the previous key's larger sample count. Key 101 follows 100's 50
  // frames, not 48. A late gap key takes the slot reserved for it at 50 + 48 = 98. An older key
  // that is not the gap key gets null.
  const Case cases[] = {
      {"first key after a reset", 100, 48, 99, 48, 0},
      {"the same key again", 100, 50, 99, 48, 0},
      {"the next key follows the larger count", 101, 48, 100, 50, 50},
      // Key 102 has not asked yet: it goes after 101, and 103 after 102's 45 frames.
      {"a key after a gap", 103, 44, 102, 45, 50 + 48 + 45},
      {"the gap key arrives late", 102, 45, 101, 48, 50 + 48},
      {"an older key that is not the gap key", 101, 48, 100, 50, -1},
      {"the key after the gap", 104, 48, 103, 44, 50 + 48 + 45 + 44},
  };
  PVOID first = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PVOID sent = nullptr;
    buffer->ProvideRenderData(c.key, c.frames, 0, &sent, 0, c.previousKey, c.previousSamples);
    // Positions are measured from the ring address that the first key received.
    if (first == nullptr) first = sent;
    if (c.position < 0) {
      EXPECT_EQ(sent, nullptr);
      continue;
    }
    ASSERT_NE(sent, nullptr);
    // The byte distance divided by 12 bytes per frame gives the position in frames.
    EXPECT_EQ((static_cast<UCHAR*>(sent) - static_cast<UCHAR*>(first)) / static_cast<LONG>(RenderFrameBytes),
              c.position);
  }
}

TEST_F(RingStreamBufferTest, ARenderSegmentPastTheRingGetsNoBuffer) {
  // A non-null start value shows that the call really clears the pointer.
  PVOID sent = reinterpret_cast<PVOID>(0x1000);
  // Pair offset 1 starts no render segment in the SetUp configuration.
  buffer->ProvideRenderData(100, 48, 1, &sent, 0, 99, 48);
  EXPECT_EQ(sent, nullptr);
}

// The USB layer names each render pipe by its first channel / 2: with pipes of four channels the
// second pipe's pair offset is 2, and an offset that starts no segment gets no buffer.
TEST_F(RingStreamBufferTest, EachRenderPipeIsServedFromTheSegmentAtItsChannelPairOffset) {
  struct Case {
    const char* name;
    ULONG pipeChannels;
    ULONG pairOffset;
    LONG segment;  // -1: no buffer
  };
  const Case cases[] = {
      {"first of two-channel pipes", 2, 0, 0},   {"second of two-channel pipes", 2, 1, 1},
      {"fourth of two-channel pipes", 2, 3, 3},  {"past two-channel pipes", 2, 4, -1},
      {"first of four-channel pipes", 4, 0, 0},  {"second of four-channel pipes", 4, 2, 1},
      {"inside a four-channel pipe", 4, 1, -1},  {"past four-channel pipes", 4, 4, -1},
  };
  constexpr ULONG Channels = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Id 8, eight channels, and 8 / pipeChannels pipes: four pipes of 2 channels or two pipes of
    // 4. A segment starts at each multiple of pipeChannels / 2, so with 4-channel pipes offset 2
    // is segment 1, offset 1 lies inside a pipe, and offset 4 lies past both pipes.
    TestConfiguration pipes{8, Channels, CaptureChannels, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, Channels / c.pipeChannels};
    ASSERT_EQ(buffer->SetConfiguration(pipes.block, Rate48000), 0);
    buffer->Reset(false, Packet + 2);
    // A non-null start value, so a null result is visible.
    PVOID sent = reinterpret_cast<PVOID>(0x1000);
    buffer->ProvideRenderData(100, Packet, c.pairOffset, &sent, 0, 99, Packet);
    if (c.segment < 0) {
      EXPECT_EQ(sent, nullptr);
      continue;
    }
    // The pointer is the start of that segment in the ring.
    EXPECT_EQ(sent, buffer->Ring().GetBuffer(static_cast<ULONG>(c.segment)));
  }
}

TEST_F(RingStreamBufferTest, AFullPendingCopyRingMakesTheUsbLayerSendFromTheRing) {
  std::vector<std::vector<UCHAR>> own(PendingCopyRingSize, std::vector<UCHAR>(Packet * RenderFrameBytes));
  for (ULONG k = 0; k < PendingCopyRingSize; ++k) {
    SCOPED_TRACE(k);
    PVOID sent = own[k].data();
    // The fifth argument is 1 here, and each key follows the previous key's 48 frames.
    buffer->ProvideRenderData(200 + k, Packet, 0, &sent, 1, 199 + k, Packet);
    if (k + 1 < PendingCopyRingSize) {
      EXPECT_EQ(sent, own[k].data()) << "copied into the USB layer's buffer";
    } else {
      // The last key finds no free record, so it gets the ring frame at k × 48 modulo the ring
      // size.
      EXPECT_EQ(sent, RingFrame(k * Packet % buffer->GetRingFrames())) << "no record left: the ring itself";
    }
  }
  EXPECT_EQ(buffer->GetPendingCopyCount(), PendingCopyRingSize - 1);
  // Completing any pending copy by its segment and destination frees one record.
  buffer->CompleteRenderData(0, own[5].data());
  EXPECT_EQ(buffer->GetPendingCopyCount(), PendingCopyRingSize - 2);
}

TEST_F(RingStreamBufferTest, AWriteAfterAPacketWasCopiedStillReachesTheCopy) {
  std::vector<UCHAR> own(Packet * RenderFrameBytes, 0xEE);
  PVOID sent = own.data();
  // The first packet after a reset is served from the ring's first frame, still silent.
  buffer->ProvideRenderData(300, Packet, 0, &sent, 1, 299, Packet);
  ASSERT_EQ(sent, own.data());
  // The ring is still silent, so the copy holds zeros.
  EXPECT_EQ(own, std::vector<UCHAR>(own.size(), 0));
  std::vector<UCHAR> samples(Packet * RenderFrameBytes, 0x5A);
  const void* source[1] = {samples.data()};
  LONG position = 0;
  // Id 7 writes 48 frames at position 0, over the frames already copied into own.
  EXPECT_EQ(buffer->WriteRenderData(7, &position, source, Packet, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, RenderChannels, 0),
            0);
  EXPECT_EQ(own, samples) << "the copy was made again from the written frames";
}

TEST_F(RingStreamBufferTest, AWriteWithAStaleConfigurationIdIsDeferredAndChangesNothing) {
  std::vector<UCHAR> samples(Packet * RenderFrameBytes, 0x11);
  const void* source[1] = {samples.data()};
  LONG position = 100;
  EXPECT_EQ(buffer->WriteRenderData(6, &position, source, Packet, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, RenderChannels, 0),
            E_PENDING);
  EXPECT_EQ(position, 100);
  EXPECT_EQ(RingFrame(100)[0], 0);
}

TEST_F(RingStreamBufferTest, AWriteLongerThanTheFreeRoomWritesTheRoomAndReportsTheRest) {
  const auto frames = static_cast<ULONG>(buffer->GetRingFrames());
  // The read position is frame 0 after SetUp, so from frames - 80 only 79 frames are free.
  const ULONG start = frames - 80;
  const ULONG room = frames - start - 1;  // up to one frame before the read position (frame 0)
  ASSERT_GE(room, TestMinBufferFrames);
  std::vector<UCHAR> samples(100 * RenderFrameBytes, 0x33);
  const void* source[1] = {samples.data()};
  LONG position = static_cast<LONG>(start);
  EXPECT_EQ(buffer->WriteRenderData(7, &position, source, 100, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, RenderChannels, 0),
            STREAM_WRITE_NO_ROOM);
  // The position moves by all 100 frames, to (frames - 80 + 100) mod frames = 20, even though only
  // 79 were written.
  EXPECT_EQ(position, static_cast<LONG>((start + 100) % frames)) << "the client keeps its place in time";
  EXPECT_EQ(RingFrame(start)[0], 0x33);
  EXPECT_EQ(RingFrame(start + room - 1)[RenderFrameBytes - 1], 0x33) << "the free room was written";
  EXPECT_EQ(RingFrame(frames - 1)[0], 0) << "the frame before the read position stays free";
  EXPECT_EQ(RingFrame(0)[0], 0) << "unplayed audio at the read position is not overwritten";
}

TEST_F(RingStreamBufferTest, WritesFromOutsideTheRingAreRefusedAndTouchNothing) {
  std::vector<UCHAR> samples(Packet * RenderFrameBytes, 0x44);
  const void* source[1] = {samples.data()};
  const auto frames = static_cast<LONG>(buffer->GetRingFrames());
  struct Case {
    const char* name;
    LONG position;
    const void* const* pointers;
    ULONG channels;
    ULONG firstChannel;
    LONG result;
  };
  // -1 means no position has been set yet. A first channel of 3 with 2 channels reaches channel 5
  // of a 4-channel ring. 33 channels is more than a ring holds. A null table has no buffers.
  const Case cases[] = {
      {"unset position", -1, source, RenderChannels, 0, E_PENDING},
      {"position at the ring's end", frames, source, RenderChannels, 0, E_INVALIDARG},
      {"position far past the ring", 0x7FFFFFFF, source, RenderChannels, 0, E_INVALIDARG},
      {"channels past the ring", 0, source, 2, 3, E_INVALIDARG},
      {"more channels than a ring holds", 0, source, 33, 0, E_INVALIDARG},
      {"no buffers", 0, nullptr, RenderChannels, 0, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LONG position = c.position;
    EXPECT_EQ(buffer->WriteRenderData(7, &position, c.pointers, Packet, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, c.channels,
                                      c.firstChannel),
              c.result);
    EXPECT_EQ(position, c.position);
  }
  // None of the refused writes may reach the ring, which stays all zero.
  for (LONG f = 0; f < frames; ++f) ASSERT_EQ(RingFrame(f)[0], 0) << f;
}

TEST_F(RingStreamBufferTest, InputLevelsAreCopiedUpToTheChannelsAndCleared) {
  ULONG levels[64] = {};
  ULONG count = 64;
  ASSERT_EQ(buffer->GetInputLevels(levels, &count), S_OK);  // turns the meters on
  // Six capture channels and four render channels give 10 levels.
  EXPECT_EQ(count, CaptureChannels + RenderChannels);
  PassStartThreshold();
  // A period of samples of 0x40 raises every capture channel's level.
  Capture(Packet, 0x40);
  count = 64;
  ASSERT_EQ(buffer->GetInputLevels(levels, &count), S_OK);
  ASSERT_EQ(count, CaptureChannels + RenderChannels);
  for (ULONG c = 0; c < CaptureChannels; ++c) EXPECT_NE(levels[c], 0u) << c;
  count = 64;
  // A read clears the levels, so the next read returns zeros.
  ASSERT_EQ(buffer->GetInputLevels(levels, &count), S_OK);
  for (ULONG c = 0; c < count; ++c) EXPECT_EQ(levels[c], 0u) << "cleared by the read: " << c;
  count = 2;
  // The count is capped at the caller's room of 2.
  ASSERT_EQ(buffer->GetInputLevels(levels, &count), S_OK);
  EXPECT_EQ(count, 2u) << "no more than the caller has room for";
}

TEST_F(RingStreamBufferTest, ARateIndexIsCommittedOnlyWhenTheDeviceTookTheRate) {
  struct Case {
    const char* name;
    NTSTATUS device;
    ULONG rate;
    std::vector<std::string> listener;
  };
  const Case cases[] = {
      {"device refuses", STATUS_UNSUCCESSFUL, 48000, {}},
      {"device takes it", STATUS_SUCCESS, 96000, {"OnRateChanged(7, 96000)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.rateStatus = c.device;
    engine.calls.clear();
    listener.calls.clear();
    ULONG id = 7;
    // Index 2 is passed to the engine; the rate becomes 96000 only if the engine returns success,
    // otherwise 48000 is kept.
    EXPECT_EQ(buffer->SetRateIndex(&id, 2), c.rate);
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"SetSampleRate(7, 2)"}));
    // The listener hears of the rate only after the device has taken it.
    EXPECT_EQ(listener.calls, c.listener);
    ULONG index = 0;
    // The current rate agrees with what SetRateIndex returned.
    EXPECT_EQ(buffer->GetCurrentRate(&id, &index), c.rate);
  }
}

TEST_F(RingStreamBufferTest, ARateSwitchIsNotAskedWithAStaleIdOrAbovePassiveLevel) {
  ULONG id = 6;
  // With stale id 6 nothing is asked: the current rate comes back and the id is rewritten to 7.
  EXPECT_EQ(buffer->SetRateIndex(&id, 2), 48000u);
  EXPECT_EQ(id, 7u) << "the current id comes back";
  // At DPC level even the current id is turned away without an engine call.
  KIRQL old = KeRaiseIrqlToDpcLevel();
  id = 7;
  EXPECT_EQ(buffer->SetRateIndex(&id, 2), 48000u);
  KeLowerIrql(old);
  EXPECT_TRUE(engine.calls.empty()) << "a switch queued from a spin lock could move clients to a refused rate";
}

// A render client writes its buffer at the read point, an ASIO client one host buffer after it:
// at the highest rate the largest buffer fits both ways, however short the minimum buffer.
TEST_F(RingStreamBufferTest, TheLargestBufferFitsAheadOfTheReadPointAtTheHighestRate) {
  // The last entry of TestRates is the highest rate.
  const ULONG highest = std::size(TestRates) - 1;
  ASSERT_EQ(buffer->SetConfiguration(configuration.block, highest), 0);
  const ULONG perMs = TestRates[highest] / 1000;
  // perMs is one millisecond of frames at that rate, so each Capture below is one period.
  buffer->Reset(false, perMs + 2);
  while (!buffer->IsDelivering()) Capture(perMs);
  const ULONG largest = configuration.block.MaxBufferFrames;
  std::vector<UCHAR> samples(static_cast<size_t>(largest) * RenderFrameBytes, 0x21);
  const void* source[1] = {samples.data()};
  struct Case {
    const char* name;
    ULONG ahead;
  };
  const Case cases[] = {{"render client", 0}, {"ASIO client", largest}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The write position is the last delivery's read point, plus `ahead` frames for the ASIO case.
    LONG position = buffer->AdvancePosition(listener.deliveries.back().ReadPoint, c.ahead);
    const LONG result =
        buffer->WriteRenderData(7, &position, source, largest, SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN, RenderChannels, 0);
    // The whole buffer must be accepted, possibly with a low-room warning but never with no room.
    EXPECT_TRUE(result == 0 || result == STREAM_WRITE_LOW_ROOM) << "result " << result << " in a ring of "
                                                                << buffer->GetRingFrames() << " frames";
  }
}

// Frames received pass 2^31 (3.1 hours at 192 kHz): the read point still moves by what arrived.
TEST_F(RingStreamBufferTest, TheReadPointMovesByTheFramesReceivedAcross2To31) {
  // 0x7FFFFF00 + 0x200 = 0x80000100, which crosses 2^31. Only Packet frames of each period are
  // backed.
  const ULONG nearWrap = 0x7FFFFF00;
  Capture(nearWrap);
  ASSERT_TRUE(buffer->IsDelivering());
  const LONG before = listener.deliveries.back().ReadPoint;
  const ULONG across = 0x200;
  Capture(across);
  const auto ring = static_cast<LONG>(buffer->GetRingFrames());
  // Applying the modulo twice folds a negative difference into 0..ring - 1.
  const LONG moved = ((listener.deliveries.back().ReadPoint - before) % ring + ring) % ring;
  EXPECT_EQ(moved, static_cast<LONG>(across));
}

// Direct monitoring: with the matrix on, a captured channel reaches the render packets the USB
// layer sends, at the gain of its matrix cell, while no client writes.
TEST_F(RingStreamBufferTest, WithTheMatrixOnTheCapturedSignalIsSentWithItsGain) {
  constexpr ULONG MonitoredInput = 2;
  constexpr ULONG Output = 1;
  ULONGLONG cells[RenderChannels] = {};
  // Output 1 gets half of unity gain and the other outputs get none.
  cells[Output] = SAMPLE_GAIN_UNITY / 2;
  // Capture inputs are matrix rows that follow the render rows, so input 2 is row 6.
  ASSERT_EQ(buffer->SetMatrixRow(RenderChannels + MonitoredInput, 0, RenderChannels, cells), S_OK);
  std::vector<UCHAR> packet(Packet * RenderFrameBytes);
  ULONG monitored = 0;
  for (ULONG key = 0; key < 40; ++key) {
    // The packet of this period goes out before the period's capture completes, as on the bus.
    PVOID sent = nullptr;
    // For key 0 the unsigned key - 1 wraps to 0xFFFFFFFF.
    buffer->ProvideRenderData(key, Packet, 0, &sent, 0, key - 1, Packet);
    ASSERT_NE(sent, nullptr);
    std::memcpy(packet.data(), sent, packet.size());
    Capture(Packet, 0x40);
    // Packets sent before the monitored signal arrives are silent at the output and are skipped.
    if (packet[Output * BytesPerSample] == 0) continue;
    ++monitored;
    for (ULONG f = 0; f < Packet; ++f) {
      for (ULONG c = 0; c < RenderChannels; ++c) {
        const UCHAR* sample = &packet[f * RenderFrameBytes + c * BytesPerSample];
        // The three bytes are read as a little-endian 24-bit value. Input 0x404040 at half gain
        // gives 0x202020.
        const ULONG value = sample[0] | sample[1] << 8 | sample[2] << 16;
        ASSERT_EQ(value, c == Output ? 0x202020u : 0u) << "key " << key << ", frame " << f << ", channel " << c;
      }
    }
  }
  // At least 20 of the 40 packets must carry the monitored input.
  EXPECT_GE(monitored, 20u) << "packets carrying the monitored input";
}

TEST_F(RingStreamBufferTest, MatrixRowsOutsideTheMatrixAreRefused) {
  ULONGLONG cells[4] = {};
  const ULONG rows = RenderChannels + CaptureChannels;
  EXPECT_EQ(buffer->GetMatrixRow(0, 0, 4, cells), S_OK);
  // Row 0 has unity gain in column 0 and zero in column 1.
  EXPECT_EQ(cells[0], SAMPLE_GAIN_UNITY);
  EXPECT_EQ(cells[1], 0u);
  // Row `rows` is one past the last of the 10 rows.
  EXPECT_EQ(buffer->GetMatrixRow(rows, 0, 1, cells), E_INVALIDARG);
  // Columns 3..4 reach past the 4 render columns.
  EXPECT_EQ(buffer->SetMatrixRow(0, 3, 2, cells), E_INVALIDARG);
  // A starting column near the ULONG maximum is refused as well.
  EXPECT_EQ(buffer->SetMatrixRow(0, 0xFFFFFFFF, 2, cells), E_INVALIDARG);
}

}  // namespace
