/*
 * Drives the wave capture pin as a client would, over a simulated device playing a ramp, and
 * checks the bytes, headers, positions and states it yields. Capture keeps a set of read requests
 * queued, steps simulated time one millisecond at a time, takes requests from the front of the
 * queue as they complete and queues them again, then reads the audio position and stops the pin.
 * ExpectRamp32 checks that the collected 32-bit samples follow the ramp with no frame lost or
 * repeated. Other tests reach the pin's context through the fixture to check its scratch buffer,
 * timer, client and state after failed acquires, restarts, stops and closes.
 */
#include "Device/Streaming/KernelStreaming/Tests/WavePinFixture.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Clients/StreamClientState.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/WorkItem.h"
#include "Platform/Ks/KsStreaming.h"

#include <cstring>
#include <deque>
#include <memory>

namespace {

using namespace WavePinFixture;

// A header carries both flags when the pin was given a client clock, and neither without one.
constexpr ULONG TimeAndDurationValid = KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;

// Bytes are the used parts of each completed frame, joined in completion order; headers are copies
// taken at completion.
struct Captured {
  std::vector<unsigned char> bytes;
  std::vector<KSSTREAM_HEADER> headers;
  KSAUDIO_POSITION position;  // just before the pin stopped
};

// Reads KSPROPERTY_AUDIO_POSITION through IOCTL_KS_PROPERTY; if the call fails the expectation
// records it and an all-zero position is returned.
KSAUDIO_POSITION PositionOf(HANDLE pin) {
  KSAUDIO_POSITION position{};
  KSPROPERTY request{KSPROPSETID_Audio, KSPROPERTY_AUDIO_POSITION, KSPROPERTY_TYPE_GET};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(pin, IOCTL_KS_PROPERTY, &request, sizeof(request), &position, sizeof(position),
                              &returned, nullptr));
  return position;
}

class WaveCapturePinTest : public WavePinTest {
 protected:
  void SetUp() override {
    WavePinTest::SetUp();
    // The ramp gives every sample a predictable value, so a missing or repeated frame shows up as
    // a wrong step.
    Kestrel().SetSignal(Platform::Usb::TestSignal::Ramp);
  }

  HANDLE Pin(const WaveConnection& connection) {
    HANDLE pin = INVALID_HANDLE_VALUE;
    // If no capture interface matches, OpenFilter returns INVALID_HANDLE_VALUE, CreatePin fails,
    // this expectation records it and the invalid handle is returned.
    EXPECT_EQ(CreatePin(OpenFilter(CaptureReference), connection, &pin), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  // In frames; the tests below multiply it by 32, the bytes in one block of 8 channels of 4 bytes.
  ULONG MinChunk() const { return Context().StreamClients()->GetMinBufferFrames(); }

  // Keeps `sizes.size()` requests queued, request i with one frame of sizes[i] bytes, re-queued as
  // they complete, for `ms` milliseconds; what the frames carried, in order.
  Captured Capture(HANDLE pin, const std::vector<ULONG>& sizes, ULONG ms) {
    Captured captured;
    std::deque<std::unique_ptr<FrameRequest>> queue;
    for (ULONG size : sizes) {
      queue.push_back(std::make_unique<FrameRequest>(1, size));
      EXPECT_EQ(queue.back()->Read(pin), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    for (ULONG t = 0; t < ms; ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      // Only the front request is polled, so completions are taken in queue order; every request
      // that has completed by this millisecond is drained before time moves on.
      while (!queue.empty() && queue.front()->Poll(pin) != static_cast<DWORD>(ERROR_IO_INCOMPLETE)) {
        std::unique_ptr<FrameRequest> done = std::move(queue.front());
        queue.pop_front();
        KSSTREAM_HEADER& header = done->frames.Header(0);
        captured.headers.push_back(header);
        captured.bytes.insert(captured.bytes.end(), done->frames.Data(0), done->frames.Data(0) + header.DataUsed);
        // Clearing what the last completion wrote keeps stale length, flags or time from passing
        // for values the pin writes on the next one.
        header.DataUsed = 0;
        header.OptionsFlags = 0;
        header.PresentationTime = {};
        EXPECT_EQ(done->Read(pin), static_cast<DWORD>(ERROR_IO_PENDING));
        queue.push_back(std::move(done));
      }
    }
    // Read before the stop, which completes the held requests and would change what the position
    // reflects.
    captured.position = PositionOf(pin);
    // The requests' frames must outlive the pin's hold on them.
    EXPECT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    // After the stop no request may still be pending, since the queue and its frames are freed on
    // return.
    for (const auto& request : queue) EXPECT_NE(request->Poll(pin), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
    return captured;
  }
};

// Samples are 4 bytes each, channels interleaved: frame 2, channel 3 of 8 starts at byte (2 * 8 +
// 3) * 4 = 76.
ULONG Sample32(const std::vector<unsigned char>& bytes, size_t frame, ULONG channels, ULONG channel) {
  ULONG value = 0;
  std::memcpy(&value, &bytes[(frame * channels + channel) * 4], 4);
  return value;
}

// The device's ramp as 24 bits in 32: channel c of frame n is (16 n + c) << 8. Frames before the
// first sample of the ramp are silence; from there on no frame may be missing or repeated.
void ExpectRamp32(const std::vector<unsigned char>& bytes, ULONG channels, size_t leastFrames) {
  // A trailing partial frame is ignored.
  const size_t frames = bytes.size() / (channels * 4);
  size_t first = 0;
  while (first < frames && Sample32(bytes, first, channels, 1) == 0) ++first;
  // Counts only the frames from the ramp's start on, not the leading silence.
  ASSERT_GE(frames - first, leastFrames) << "of " << frames << " frames, " << first << " silent";
  for (size_t f = first; f < frames; ++f) {
    const ULONG base = Sample32(bytes, f, channels, 0);
    for (ULONG c = 0; c < channels; ++c) {
      ASSERT_EQ(Sample32(bytes, f, channels, c), base + (c << 8)) << "frame " << f << " channel " << c;
    }
    if (f > first) {
      // Consecutive frames must step by 16 << 8 = 4096; the unsigned subtraction keeps that step
      // across a wrap of the 32-bit value.
      ASSERT_EQ(base - Sample32(bytes, f - 1, channels, 0), 16u << 8) << "frame " << f;
    }
  }
}

TEST_F(WaveCapturePinTest, FramesCarryTheRampWithoutGapOrRepeat) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // 10 ms of 8-channel, 4-byte frames: at 48000 Hz, 480 frames of 32 bytes, 15360 bytes.
  const ULONG tenMs = rate / 100 * 32;
  const Captured captured = Capture(pin, {tenMs, tenMs, tenMs, tenMs}, 2000);
  for (const KSSTREAM_HEADER& header : captured.headers) ASSERT_EQ(header.DataUsed, tenMs);
  // At least 1.9 of the 2 seconds must carry the ramp, leaving room for the leading silence.
  ExpectRamp32(captured.bytes, 8, rate * 19 / 10);
  const KSAUDIO_POSITION& position = captured.position;
  EXPECT_EQ(position.PlayOffset, captured.bytes.size()) << "the play offset is the bytes completed";
  // Four 10 ms requests were still queued when the position was read.
  EXPECT_EQ(position.WriteOffset, position.PlayOffset + 4 * tenMs) << "the frames still queued are handed on";
}

TEST_F(WaveCapturePinTest, StereoSixteenBitFramesCarryTheRampsTopBits) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // 2 channels of 2 bytes make 4 bytes a frame.
  const ULONG tenMs = rate / 100 * 4;
  const Captured captured = Capture(pin, {tenMs, tenMs, tenMs}, 1000);
  const size_t frames = captured.bytes.size() / 4;
  ASSERT_GE(frames, rate / 2);
  // (16 n + c) >> 8 for 16 bits: each value holds for exactly 16 frames once the ramp runs.
  std::vector<USHORT> left(frames);
  for (size_t f = 0; f < frames; ++f) {
    USHORT l = 0;
    USHORT r = 0;
    std::memcpy(&l, &captured.bytes[f * 4], 2);
    std::memcpy(&r, &captured.bytes[f * 4 + 2], 2);
    // Both channels must match: the channels differ by 1 in the ramp, below the bits kept here.
    ASSERT_EQ(l, r) << f;
    left[f] = l;
  }
  // The first run may have started before capture did, so its length is not checked; run marks
  // where the first full run begins.
  size_t f = 1;
  while (f < frames && left[f] == left[f - 1]) ++f;
  size_t run = f;
  for (++f; f < frames; ++f) {
    if (left[f] == left[f - 1]) continue;
    // The cast keeps a wrap from 0xFFFF to 0 a step of 1.
    ASSERT_EQ(static_cast<USHORT>(left[f] - left[f - 1]), 1) << f;
    ASSERT_EQ(f - run, 16u) << "frames of value " << left[f - 1];
    run = f;
  }
}

TEST_F(WaveCapturePinTest, FramesSmallerThanTheMinimumChunkFillThroughTheScratchBuffer) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // Precondition: a 96-byte request, three 32-byte blocks, is smaller than one minimum chunk, so
  // it cannot be filled straight from a chunk.
  ASSERT_GT(MinChunk() * 32, 96u);
  // 64 requests of 3 frames each.
  const Captured captured = Capture(pin, std::vector<ULONG>(64, 96), 500);
  ASSERT_FALSE(captured.headers.empty());
  for (const KSSTREAM_HEADER& header : captured.headers) ASSERT_EQ(header.DataUsed, 96u) << "completed only when full";
  ExpectRamp32(captured.bytes, 8, rate * 4 / 10);
}

TEST_F(WaveCapturePinTest, FramesOfAnySizeAreFilledInWholeBlocks) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // With 7 bytes over, the large request tests the rounding down to whole blocks.
  const ULONG large = rate / 10 * 32 + 7;  // 100 ms and a part of a block
  // Expected fills: 100 gives 96, 1000 gives 992, 33 gives 32, 4000 gives all 4000 (125 blocks)
  // and 20 gives nothing.
  const Captured captured = Capture(pin, {100, 1000, large, 33, 4000, 20}, 1000);
  ASSERT_FALSE(captured.headers.empty());
  bool sawLarge = false;
  for (const KSSTREAM_HEADER& header : captured.headers) {
    if (header.FrameExtent < 32) {
      EXPECT_EQ(header.DataUsed, 0u) << "a frame shorter than a block comes back empty";
      continue;
    }
    // DataUsed is FrameExtent rounded down to a multiple of 32: 1000 - 1000 % 32 = 992.
    EXPECT_EQ(header.DataUsed, header.FrameExtent - header.FrameExtent % 32) << header.FrameExtent;
    sawLarge = sawLarge || header.FrameExtent == large;
  }
  // Proves the large request completed within the second, so its rounding was checked too.
  EXPECT_TRUE(sawLarge);
  ExpectRamp32(captured.bytes, 8, rate * 8 / 10);
}

TEST_F(WaveCapturePinTest, FramesCarryTheClientsClockWhenItGaveOne) {
  // Each pass makes and closes its own pin, so the clock of the second pass does not reach the
  // first.
  for (bool withClock : {false, true}) {
    SCOPED_TRACE(withClock ? "with a clock" : "without a clock");
    HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
    // The clock runs 7 ticks ahead of the simulated time, which the test moves only in whole
    // milliseconds; the remainder of 7 checked below marks a time taken from this clock.
    if (withClock) Platform::Ks::SetPinClock(Platform::Ks::PinOfHandle(pin), [] { return Platform::Clock::Now() + 7; });
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    const Captured captured = Capture(pin, {rate / 100 * 4, rate / 100 * 4}, 200);
    ASSERT_FALSE(captured.headers.empty());
    for (const KSSTREAM_HEADER& header : captured.headers) {
      EXPECT_EQ(header.OptionsFlags & TimeAndDurationValid, withClock ? TimeAndDurationValid : 0u);
      // Without a clock the time stays 0; with one it must be non-zero.
      EXPECT_EQ(header.PresentationTime.Time == 0, !withClock);
      if (withClock) {
        EXPECT_EQ(header.PresentationTime.Time % Platform::Clock::TicksPerMillisecond, 7);
      }
      // Both cases report a 1/1 time scale and a duration of 0, even when the duration flag is
      // set.
      EXPECT_EQ(header.PresentationTime.Numerator, 1u);
      EXPECT_EQ(header.PresentationTime.Denominator, 1u);
      EXPECT_EQ(header.Duration, 0);
    }
    ClosePin(pin);
  }
}

TEST_F(WaveCapturePinTest, ScratchBufferHoldsOneMinimumChunkOfTheFormatsFrames) {
  // A configuration whose minimum chunk is 48 frames: a device may ask for up to 64.
  StreamConfigurationBlock block{};
  // The block points into the configuration the registry uses, so writing through
  // BufferGranularity changes what MinChunk reads, as the next assertion confirms.
  Context().StreamClients()->GetStreamConfiguration(&block);
  ASSERT_NE(block.BufferGranularity, nullptr);
  for (ULONG r = 0; r < block.RateCount; ++r) block.BufferGranularity[r] = 48;
  ASSERT_EQ(MinChunk(), 48u);
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24));
  // ACQUIRE alone is enough for the pin to size its scratch buffer.
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_ACQUIRE), static_cast<DWORD>(ERROR_SUCCESS));
  // 48 frames of 32 bytes give 1536 bytes.
  EXPECT_EQ(ContextOf<WaveCapturePin>(pin).ScratchBytes(), MinChunk() * 32);
  EXPECT_GT(MinChunk() * 32, 512u) << "more than a buffer sized from the product's constants";
}

// A refused ACQUIRE leaves the pin stopped, as KS sees it, with no client in the registry; the next
// ACQUIRE starts afresh and the pin records.
TEST_F(WaveCapturePinTest, AFailedAcquireDropsTheClientAndLeavesThePinStopped) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  // Pool blocks under the client tag before the acquire; a failed acquire must leave this count as
  // it was.
  const SIZE_T clientsBefore = Platform::Kernel::PoolUsageOf(StreamClientTag).blocks;
  // Fails the next single allocation under the fifo tag, making the acquire fail; the next call
  // sets the count back to 0 so later allocations succeed.
  Platform::Kernel::FailPoolAllocations(CaptureStreamClient::FifoTag, 1);
  EXPECT_NE(Platform::Ks::SetPinState(pin, KSSTATE_ACQUIRE), static_cast<DWORD>(ERROR_SUCCESS));
  Platform::Kernel::FailPoolAllocations(CaptureStreamClient::FifoTag, 0);
  // Starting from RUN proves GetPinState wrote the STOP that is checked.
  KSSTATE state = KSSTATE_RUN;
  ASSERT_EQ(Platform::Ks::GetPinState(pin, &state), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(state, KSSTATE_STOP);
  EXPECT_EQ(ContextOf<WaveCapturePin>(pin).State(), KSSTATE_STOP);
  EXPECT_FALSE(ContextOf<WaveCapturePin>(pin).HasClient());
  EXPECT_EQ(Platform::Kernel::PoolUsageOf(StreamClientTag).blocks, clientsBefore) << "the client left the registry";

  // Going from STOP to RUN passes through ACQUIRE again, this time with allocations succeeding.
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  const Captured captured = Capture(pin, {rate / 100 * 4, rate / 100 * 4}, 100);
  EXPECT_FALSE(captured.bytes.empty());
  ClosePin(pin);
}

TEST_F(WaveCapturePinTest, StoppingWithFramesHeldCompletesThem) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // 4 frames of one second of stereo 16-bit audio, 4 bytes a frame: none can fill within the 50 ms
  // run.
  FrameRequest request(4, rate * 4);  // a second each: held for the whole test
  ASSERT_EQ(request.Read(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  Platform::Kernel::AdvanceTimeMs(50);
  ASSERT_EQ(request.Poll(pin), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_TRUE(ContextOf<WaveCapturePin>(pin).IsActive());
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  // The stop must complete the request although its frames never filled.
  EXPECT_NE(request.Poll(pin), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_FALSE(ContextOf<WaveCapturePin>(pin).IsActive());
  EXPECT_EQ(Context().StreamClients()->GetRunningCount(), 0);
  ClosePin(pin);
}

TEST_F(WaveCapturePinTest, WithoutFramesTheTimerRetriesAndAFrameStopsIt) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // With no frames queued the timer keeps running to retry.
  EXPECT_TRUE(ContextOf<WaveCapturePin>(pin).IsTimerRunning());
  FrameRequest request(1, rate / 100 * 4);
  ASSERT_EQ(request.Read(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  // Within 2 ms of a frame arriving the timer has stopped.
  Platform::Kernel::AdvanceTimeMs(2);
  EXPECT_FALSE(ContextOf<WaveCapturePin>(pin).IsTimerRunning());
  Platform::Kernel::AdvanceTimeMs(500);
  // A 10 ms frame must be filled well within 500 ms.
  EXPECT_EQ(request.Poll(pin), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePin(pin);
}

// A restart (the client lost its place in the stream) stops the client; the next processing starts
// it again on the frames already held, though no new frame comes.
TEST_F(WaveCapturePinTest, AfterARestartTheClientRunsAgainOnTheFramesHeld) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 8, rate, 32, 24));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  // Two frames of 100 ms of 8-channel, 4-byte audio.
  FrameRequest request(2, rate / 10 * 32);
  ASSERT_EQ(request.Read(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  Platform::Kernel::AdvanceTimeMs(30);
  WaveCapturePin& context = ContextOf<WaveCapturePin>(pin);
  ASSERT_TRUE(context.IsActive());
  CaptureStreamClient reporter(nullptr);
  context.AddStatusFlags(reporter, WaveCapturePin::RestartFlag);
  // Starts processing on the pin with no new frame arriving, which must start the stopped client
  // again.
  KsPinAttemptProcessing(Platform::Ks::PinOfHandle(pin), FALSE);
  Platform::Kernel::AdvanceTimeMs(500);
  EXPECT_TRUE(context.IsActive());
  ASSERT_EQ(request.Poll(pin), static_cast<DWORD>(ERROR_SUCCESS));
  // Both frames come back whole, 100 ms each.
  for (ULONG i = 0; i < 2; ++i) EXPECT_EQ(request.frames.Header(i).DataUsed, rate / 10 * 32);
  ClosePin(pin);
}

// Shared by the test and the work routine; closed shows the routine ran.
struct CloseWork {
  HANDLE pin;
  bool closed = false;
};

void ClosePinWork(PDEVICE_OBJECT, PVOID context) {
  auto* work = static_cast<CloseWork*>(context);
  CloseHandle(work->pin);
  work->closed = true;
}

// The timer's tick is queued as work behind a work item that closes the pin: the tick must find
// the timer gone, not touch the freed pin.
TEST_F(WaveCapturePinTest, ClosingThePinWithATickQueuedRunsNoWorkOnIt) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(ContextOf<WaveCapturePin>(pin).IsTimerRunning());
  // Taken out of the fixture's list so TearDown does not close the handle a second time.
  std::erase(handles, pin);
  CloseWork work{pin};
  PIO_WORKITEM item = IoAllocateWorkItem(driver.device->FunctionalDeviceObject);
  ASSERT_NE(item, nullptr);
  // Due with the timer's first tick but scheduled after it: the close is queued before the tick's work.
  Platform::Kernel::ScheduleDispatchCallback(Platform::Clock::Now() + Platform::Clock::TicksPerMillisecond,
                                             [item, &work] { IoQueueWorkItem(item, ClosePinWork, DelayedWorkQueue, &work); });
  // This millisecond is due both for the timer's first tick and for the callback, which queues the
  // close ahead of the tick's work.
  Platform::Kernel::AdvanceTimeMs(1);
  // Runs the queued work in order: the close first, then the tick, which must find the timer gone.
  Platform::Kernel::RunPending();
  EXPECT_TRUE(work.closed);
  // Freed only after the work has run.
  IoFreeWorkItem(item);
}

}  // namespace
