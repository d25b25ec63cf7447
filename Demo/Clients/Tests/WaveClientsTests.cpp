// The wave clients on the whole driver over the simulated Kestrel: a recorder taking the device's
// ramp into a WAV file, a player whose file the device receives bit for bit, both at once on real
// threads, and both through an unplug.
#include "Demo/Clients/WaveClients.h"

#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

using namespace WaveClients;

// These are the references that Open uses to pick the capture device and the render device.
constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
constexpr char16_t RenderReference[] = u"MULTICHANNELO";
// The samples in each frame that the render endpoint receives; the player test lays out the
// expected samples four to a frame by this count.
constexpr ULONG DeviceChannels = 4;

// Builds the format fields from channels and bits. For example, 2 channels of 16 bits at 48000 Hz
// give a block align of 4 and 192000 bytes a second. cbSize is 22 only for the extensible tag, and
// a 32-bit container declares 24 valid bits.
WaveData Pcm(USHORT tag, USHORT channels, USHORT bits, ULONG rate, std::vector<unsigned char> bytes) {
  WaveData data;
  data.Format.Format = {tag, channels, rate, rate * channels * (bits / 8u), static_cast<USHORT>(channels * (bits / 8u)),
                        bits, static_cast<USHORT>(tag == WAVE_FORMAT_EXTENSIBLE ? 22 : 0)};
  data.Format.Samples.wValidBitsPerSample = bits == 32 ? 24 : bits;
  data.Format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  data.Bytes = std::move(bytes);
  return data;
}

// Reads a little-endian 16-bit value at the given byte offset.
USHORT ReadShort(const std::vector<unsigned char>& bytes, size_t offset) {
  return static_cast<USHORT>(bytes[offset] | bytes[offset + 1] << 8);
}

// The plain PCM header wherever it says all, so that readers that know no other take the file; a
// file reads back with the frames and their layout as written.
TEST(WaveFileTest, FilesCarryThePlainPcmHeaderWhereItSufficesAndReadBack) {
  struct Case {
    USHORT tag, channels, bits;
    USHORT writtenTag;
    ULONG formatBytes;
  };
  // The format chunk is 16 bytes for plain PCM and 40 for the extensible header. Extensible input
  // with one or two channels of 16 bits is written as plain PCM, while four channels, or 24 bits
  // in 32, keep the extensible header.
  const Case cases[] = {
      {WAVE_FORMAT_PCM, 2, 16, WAVE_FORMAT_PCM, 16},
      {WAVE_FORMAT_EXTENSIBLE, 2, 16, WAVE_FORMAT_PCM, 16},
      {WAVE_FORMAT_EXTENSIBLE, 1, 16, WAVE_FORMAT_PCM, 16},
      {WAVE_FORMAT_EXTENSIBLE, 4, 16, WAVE_FORMAT_EXTENSIBLE, 40},
      {WAVE_FORMAT_EXTENSIBLE, 2, 32, WAVE_FORMAT_EXTENSIBLE, 40},  // 24 bits in 32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << ", " << c.channels << " x " << c.bits);
    // Each case writes three frames whose every byte is 7.
    const WaveData data = Pcm(c.tag, c.channels, c.bits, 48000, std::vector<unsigned char>(c.channels * c.bits / 8u * 3, 7));
    const std::vector<unsigned char> file = FormWaveFile(data);
    ASSERT_GE(file.size(), 22u);
    // Bytes 16 to 19 hold the format chunk's length and bytes 20 and 21 its format tag, following
    // the 12-byte RIFF header and the chunk's own id.
    EXPECT_EQ(file[16] | file[17] << 8 | file[18] << 16 | file[19] << 24, static_cast<int>(c.formatBytes));
    EXPECT_EQ(ReadShort(file, 20), c.writtenTag);
    WaveData read;
    ASSERT_TRUE(ParseWaveFile(file.data(), file.size(), &read));
    EXPECT_EQ(read.Bytes, data.Bytes);
    EXPECT_EQ(read.Format.Format.wFormatTag, c.writtenTag);
    EXPECT_EQ(read.Format.Format.nChannels, c.channels);
    EXPECT_EQ(read.Format.Format.nSamplesPerSec, 48000u);
    EXPECT_EQ(read.Format.Format.wBitsPerSample, c.bits);
    EXPECT_EQ(read.Format.Format.nBlockAlign, data.Format.Format.nBlockAlign);
  }
}

TEST(WaveFileTest, FilesThatDoNotHoldWhatTheyNameAreRefused) {
  // 24 bits in 32: the extensible header.
  const std::vector<unsigned char> good = FormWaveFile(Pcm(WAVE_FORMAT_EXTENSIBLE, 2, 32, 48000, {1, 2, 3, 4, 5, 6, 7, 8}));
  struct Case {
    const char* name;
    size_t offset;  // of the little-endian word changed, or the length cut to
    ULONG value;
    bool cut;
  };
  // In the good file, the data chunk's length field lies 12 bytes before the end, offset 16 holds
  // the format chunk's length, and offset 32 holds block align followed by bits per sample. Each
  // case below changes or cuts one of these.
  const Case cases[] = {
      {"cut inside the data", good.size() - 1, 0, true},
      {"cut inside the format", 30, 0, true},
      {"a data chunk longer than the file", good.size() - 12, 100, false},
      {"a format chunk shorter than the extensible format", 16, 18, false},
      {"block align other than channels x container", 32, 0x00100008, false},  // block 8, 16 bits
      {"3-byte containers", 32, 0x00180006, false},
      {"not WAVE", 8, 0x45564157 + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> file = good;
    if (c.cut) {
      // A cut case shortens the file to the given offset; the others overwrite a four-byte
      // little-endian word at that offset.
      file.resize(c.offset);
    } else {
      for (int i = 0; i < 4; ++i) file[c.offset + i] = static_cast<unsigned char>(c.value >> (8 * i));
    }
    WaveData read;
    // The output is seeded with one byte, so a parser that writes anything before refusing the
    // file is caught.
    read.Bytes = {9};
    EXPECT_FALSE(ParseWaveFile(file.data(), file.size(), &read));
    EXPECT_EQ(read.Bytes, std::vector<unsigned char>{9}) << "nothing written on refusal";
  }
}

class WaveClientsTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    // The device sends a ramp, so the recorder test can check every captured frame against the one
    // before it.
    Kestrel().SetSignal(Platform::Usb::TestSignal::Ramp);
    rate = static_cast<KsDeviceContext*>(driver.device->Context)->GetConfigurationSampleRate();
  }

  void TearDown() override {
    // The clients are closed before the driver stops, so their pins go before the device does.
    recorder.Close();
    player.Close();
    driver.Stop();
    Platform::Kernel::RunPending();
    KernelTest::TearDown();
  }

  Platform::Usb::SimulatedDevice& Kestrel() const { return *driver.controller.DeviceOf(driver.physical); }

  // Steps virtual time one millisecond at a time and lets both fixture clients pump after each
  // step, without blocking.
  void Run(ULONG ms) {
    for (ULONG t = 0; t < ms; ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      recorder.Pump(false);
      player.Pump(false);
    }
  }

  DriverOnKestrel driver;
  ULONG rate = 0;
  WaveRecorder recorder;
  WavePlayer player;
};

// Reads the index-th 4-byte sample, in native byte order.
ULONG Sample32(const std::vector<unsigned char>& bytes, size_t index) {
  ULONG value = 0;
  std::memcpy(&value, &bytes[index * 4], 4);
  return value;
}

TEST_F(WaveClientsTest, RecorderTakesTwoSecondsOfTheRampIntoAWaveFile) {
  struct Case {
    ULONG channels;
    ULONG bits;
  };
  for (const Case& c : {Case{8, 32}, Case{2, 16}}) {
    SCOPED_TRACE(c.channels);
    WaveRecorder run;
    ASSERT_EQ(run.Open(CaptureReference, c.channels, c.bits), static_cast<DWORD>(ERROR_SUCCESS));
    const WAVEFORMATEX& wave = run.Format().Format;
    ASSERT_EQ(wave.nChannels, c.channels);
    ASSERT_EQ(wave.wBitsPerSample, c.bits);
    // The buffers hold 10 ms each, with four queued; for example, at 48 kHz with eight 32-bit
    // channels each buffer is 480 * 32 = 15360 bytes.
    ASSERT_EQ(run.Start(rate / 100 * wave.nBlockAlign, 4), static_cast<DWORD>(ERROR_SUCCESS));
    for (ULONG t = 0; t < 2000; ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      run.Pump(false);
    }
    ASSERT_EQ(run.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    const std::string path = (std::filesystem::temp_directory_path() / ("kestrel-record-" + std::to_string(c.channels) + ".wav")).string();
    ASSERT_TRUE(WriteWaveFile(path, run.Recording()));
    WaveData read;
    ASSERT_TRUE(ReadWaveFile(path, &read));
    std::filesystem::remove(path);
    EXPECT_EQ(read.Bytes, run.Recording().Bytes);
    const size_t frames = read.Bytes.size() / wave.nBlockAlign;
    // At least 1.9 of the 2 seconds must be recorded, allowing for the stream start.
    EXPECT_GE(frames, rate * 19 / 10);
    // The ramp check indexes eight 4-byte samples a frame, so it runs only for the 8-channel,
    // 32-bit case.
    if (c.bits != 32) continue;
    size_t first = 0;
    while (first < frames && Sample32(read.Bytes, first * 8 + 1) == 0) ++first;
    for (size_t f = first + 1; f < frames; ++f) {
      // From frame to frame, channel 0 rises by 16 << 8, and channel 7 sits 7 << 8 above channel 0
      // within the same frame.
      ASSERT_EQ(Sample32(read.Bytes, f * 8) - Sample32(read.Bytes, (f - 1) * 8), 16u << 8) << "frame " << f;
      ASSERT_EQ(Sample32(read.Bytes, f * 8 + 7), Sample32(read.Bytes, f * 8) + (7u << 8)) << "frame " << f;
    }
    run.Close();
  }
}

TEST_F(WaveClientsTest, PlayerPlaysAWaveFileThatTheDeviceReceivesBitForBit) {
  struct Case {
    ULONG channels;
    ULONG bits;
  };
  for (const Case& c : {Case{2, 16}, Case{4, 32}}) {
    SCOPED_TRACE(c.channels);
    WavePlayer run;
    ASSERT_EQ(run.Open(RenderReference, c.channels, c.bits), static_cast<DWORD>(ERROR_SUCCESS));
    const WAVEFORMATEX& wave = run.Format().Format;
    ASSERT_EQ(wave.nChannels, c.channels);
    const ULONG frames = rate;  // a second
    std::vector<unsigned char> bytes(static_cast<size_t>(frames) * wave.nBlockAlign);
    std::vector<ULONG> expected(static_cast<size_t>(frames) * DeviceChannels);
    for (ULONG f = 0; f < frames; ++f) {
      for (ULONG ch = 0; ch < c.channels; ++ch) {
        // For frame 0, channel 0, this is 1 * 0x101 shifted up 8, which is 0x00010100. A 16-bit
        // file carries only the top half, so the device gets the low 16 bits as zero. With two
        // channels, device channels 2 and 3 are expected to stay zero.
        const ULONG value = (((f * 8 + ch + 1) * 0x101) & 0xFFFFFF) << 8;  // top 16 bits never 0
        if (c.bits == 16) {
          const USHORT top = static_cast<USHORT>(value >> 16);
          std::memcpy(&bytes[(f * c.channels + ch) * 2], &top, 2);
          expected[f * DeviceChannels + ch] = value & 0xFFFF0000u;
        } else {
          std::memcpy(&bytes[(f * c.channels + ch) * 4], &value, 4);
          expected[f * DeviceChannels + ch] = value;
        }
      }
    }
    const std::string path = (std::filesystem::temp_directory_path() / "kestrel-play.wav").string();
    // The file is written and read back from disk, so the player plays what a reader of that file
    // gets.
    ASSERT_TRUE(WriteWaveFile(path, WaveData{run.Format(), bytes}));
    WaveData file;
    ASSERT_TRUE(ReadWaveFile(path, &file));
    std::filesystem::remove(path);
    // Audio the device received before this case is cleared, so the search below starts at this
    // run's data.
    Kestrel().ResetReceivedAudio();
    ASSERT_EQ(run.Start(file.Bytes, rate / 100 * wave.nBlockAlign, 3), static_cast<DWORD>(ERROR_SUCCESS));
    for (ULONG t = 0; t < 1500 && !run.Done(); ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      run.Pump(false);
    }
    ASSERT_TRUE(run.Done());
    // After the last buffer completes, 50 ms more lets its frames reach the device before the pin
    // stops.
    Platform::Kernel::AdvanceTimeMs(50);
    ASSERT_EQ(run.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    run.Close();
    const Platform::Usb::OutStreamRecord record = Kestrel().ReceivedAudio(Platform::Usb::KestrelRenderEndpoint);
    std::vector<ULONG> device(record.data.size() / 4);
    std::memcpy(device.data(), record.data.data(), device.size() * 4);
    size_t start = 0;
    while (start < device.size() && device[start] != expected[0]) start += DeviceChannels;
    ASSERT_LE(start + expected.size(), device.size()) << "the whole file reached the device";
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(device[start + i], expected[i]) << "sample " << i;
  }
}

TEST_F(WaveClientsTest, UnplugCompletesHeldFramesAsNotConnectedAndLeavesNothing) {
  ASSERT_EQ(recorder.Open(CaptureReference, 8, 32), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(player.Open(RenderReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
  // The recorder queues three 100 ms buffers of 32-byte frames. The player has 4 seconds of 4-byte
  // frames, far more than the 300 ms run, so both are still streaming at the unplug.
  ASSERT_EQ(recorder.Start(rate / 10 * 32, 3), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(player.Start(std::vector<unsigned char>(rate * 4 * 4), rate / 10 * 4, 3), static_cast<DWORD>(ERROR_SUCCESS));
  Run(250);
  // The host controller loses the device first, and PnP hears of the surprise removal after it.
  driver.controller.Unplug(driver.physical);
  driver.pnp.SurpriseRemove(driver.device);
  Run(50);
  recorder.SetState(KSSTATE_STOP);
  player.SetState(KSSTATE_STOP);
  // Pumping once more after the stops collects what the unplug and the stops completed.
  recorder.Pump(false);
  player.Pump(false);
  auto gone = [](const std::vector<WaveStream::Frame>& frames) {
    for (const auto& frame : frames) {
      if (frame.Error == static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED)) return true;
    }
    return false;
  };
  EXPECT_TRUE(gone(recorder.Frames()));
  EXPECT_TRUE(gone(player.Frames()));
  KSPIN_DISPATCH const* dispatch = Platform::Ks::PinOfHandle(recorder.Pin())->Descriptor->Dispatch;
  // Calling the recorder pin's Process dispatch directly must report that the device is gone.
  EXPECT_EQ(dispatch->Process(Platform::Ks::PinOfHandle(recorder.Pin())), STATUS_DEVICE_NOT_CONNECTED);
  recorder.Close();
  player.Close();
}

class WaveClientsThreadedTest : public WaveClientsTest {
 protected:
  // Real time and threaded kernel execution replace the virtual clock, so the driver's dispatch
  // and worker threads run on their own.
  void SetUp() override {
    WaveClientsTest::SetUp();
    Platform::Clock::UseRealTime();
    Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Threaded);
  }
  void TearDown() override {
    // The clients are closed while the execution threads still run, before execution stops.
    recorder.Close();
    player.Close();
    Platform::Kernel::StopExecution();
    WaveClientsTest::TearDown();
  }
};

// Both clients on threads of their own against the driver's dispatch and worker threads, for five
// seconds, after which both pins stop: every frame completes without error or is ended by the stop,
// and every captured frame is full. On a loaded machine the simulated device falls behind real time
// and the stream starts again after each gap, so how much is played and captured is not asked.
TEST_F(WaveClientsThreadedTest, BothClientsRunFiveSecondsOnRealThreads) {
  ASSERT_EQ(recorder.Open(CaptureReference, 8, 32), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(player.Open(RenderReference, 4, 32), static_cast<DWORD>(ERROR_SUCCESS));
  constexpr ULONG Queued = 6;
  ASSERT_EQ(recorder.Start(rate / 100 * 32, Queued), static_cast<DWORD>(ERROR_SUCCESS));
  // Five seconds of four 32-bit channels (16 bytes a frame), all ones, written 10 ms at a time
  // with six writes queued.
  ASSERT_EQ(player.Start(std::vector<unsigned char>(static_cast<size_t>(rate) * 5 * 16, 1), rate / 100 * 16, Queued),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::atomic<bool> stopping{false};
  std::thread playing([&] {
    while (!stopping.load() && !player.Done()) player.Pump(true);
  });
  // The recorder is pumped for five seconds of real time on this thread, while the player runs on
  // its own thread.
  const LONGLONG end = Platform::Clock::Now() + 5 * Platform::Clock::TicksPerSecond;
  while (Platform::Clock::Now() < end) recorder.Pump(true);
  // The flag is set before the stop, so once the playing thread's pending Pump returns, its loop
  // ends instead of writing again.
  stopping.store(true);
  // The stop ends the write the playing thread may be waiting for.
  const DWORD playerStopped = player.SetState(KSSTATE_STOP);
  playing.join();
  ASSERT_EQ(playerStopped, static_cast<DWORD>(ERROR_SUCCESS));
  // The frames the recorder took while running; what the stop completes is not taken.
  ASSERT_EQ(recorder.SetState(KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  auto succeeded = [](const std::vector<WaveStream::Frame>& frames) {
    size_t count = 0;
    for (const auto& frame : frames) count += frame.Error == static_cast<DWORD>(ERROR_SUCCESS);
    return count;
  };
  EXPECT_GT(succeeded(player.Frames()), 0u);
  // The stop may end at most the six queued requests of each client, so no more than six frames
  // may fail on either side.
  EXPECT_LE(player.Frames().size() - succeeded(player.Frames()), Queued) << "only the writes the stop ended";
  EXPECT_GT(succeeded(recorder.Frames()), 0u);
  EXPECT_LE(recorder.Frames().size() - succeeded(recorder.Frames()), Queued) << "only the reads the stop ended";
  for (const auto& frame : recorder.Frames()) {
    if (frame.Error == static_cast<DWORD>(ERROR_SUCCESS)) {
      // Every successful captured frame holds a full 10 ms buffer of eight 32-bit channels.
      ASSERT_EQ(frame.Header.DataUsed, rate / 100 * 32);
    }
  }
}

}  // namespace
