#include "Device/Streaming/KernelStreaming/Tests/WavePinFixture.h"

#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/WaveFormat.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsStreaming.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace WavePinFixture;

// What the device's OUT stream carries for a client sample: 24 bits in a 4-byte subslot.
constexpr ULONG DeviceChannels = 4;

class WaveRenderPinTest : public WavePinTest {
 protected:
  HANDLE Pin(const WaveConnection& connection) {
    HANDLE pin = INVALID_HANDLE_VALUE;
    EXPECT_EQ(CreatePin(OpenFilter(RenderReference), connection, &pin), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  // A stereo 16-bit capture pin running at the device's rate, with `frames` read and pending.
  HANDLE StreamCapture(FrameRequest& frames) {
    HANDLE capture = INVALID_HANDLE_VALUE;
    EXPECT_EQ(CreatePin(OpenFilter(CaptureReference), Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16), &capture),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Platform::Ks::SetPinState(capture, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(frames.Read(capture), static_cast<DWORD>(ERROR_IO_PENDING));
    Platform::Kernel::AdvanceTimeMs(5);
    return capture;
  }

  std::vector<ULONG> DeviceFrames() const {
    const Platform::Usb::OutStreamRecord record = Kestrel().ReceivedAudio(Platform::Usb::KestrelRenderEndpoint);
    std::vector<ULONG> samples(record.data.size() / 4);
    std::memcpy(samples.data(), record.data.data(), samples.size() * 4);
    return samples;
  }
};

// Client frame k, channel c: a value whose top 16 bits are never zero, different in every frame
// and channel.
ULONG Pattern(ULONG frame, ULONG channel) { return (((frame * 8 + channel + 1) * 0x101) & 0xFFFFFF) << 8; }

struct Format {
  const char* name;
  WaveConnection connection;
};

void FillFrames(unsigned char* data, ULONG firstFrame, ULONG frames, const WAVEFORMATEX& wave) {
  for (ULONG f = 0; f < frames; ++f) {
    for (ULONG c = 0; c < wave.nChannels; ++c) {
      const ULONG value = Pattern(firstFrame + f, c);
      unsigned char* at = data + f * wave.nBlockAlign + c * (wave.wBitsPerSample / 8);
      if (wave.wBitsPerSample == 16) {
        const USHORT top = static_cast<USHORT>(value >> 16);
        std::memcpy(at, &top, 2);
      } else {
        std::memcpy(at, &value, 4);
      }
    }
  }
}

// The device sample a client sample of frame k, channel c becomes.
ULONG Expected(ULONG frame, ULONG channel, const WAVEFORMATEX& wave) {
  if (channel >= wave.nChannels) return 0;
  const ULONG value = Pattern(frame, channel);
  return wave.wBitsPerSample == 16 ? value & 0xFFFF0000u : value;
}

TEST_F(WaveRenderPinTest, TheDeviceReceivesTheFramesBitForBitOnTheirChannelsAndSilenceElsewhere) {
  const Format formats[] = {
      {"16-bit stereo", Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16)},
      {"4 channels of 24 in 32", Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24)},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.name);
    HANDLE pin = Pin(format.connection);
    const WAVEFORMATEX& wave = format.connection.wave.Format;
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    const ULONG tenMs = rate / 100;
    // Frames of 10 ms, and every fourth one of 100 ms: larger than one write.
    std::deque<std::unique_ptr<FrameRequest>> queue;
    ULONG played = 0;
    ULONG sent = 0;
    auto queueFrame = [&](ULONG frames) {
      auto request = std::make_unique<FrameRequest>(1, frames * wave.nBlockAlign);
      FillFrames(request->frames.Data(0), sent, frames, wave);
      request->frames.Header(0).DataUsed = frames * wave.nBlockAlign;
      sent += frames;
      EXPECT_EQ(request->Write(pin), static_cast<DWORD>(ERROR_IO_PENDING));
      queue.push_back(std::move(request));
    };
    for (ULONG i = 0; i < 3; ++i) queueFrame(tenMs);
    for (ULONG t = 0; t < 1500; ++t) {
      Platform::Kernel::AdvanceTimeMs(1);
      ASSERT_LE(ContextOf<WaveRenderPin>(pin).OutstandingWrites(), 1);
      while (!queue.empty() && queue.front()->Poll(pin) == static_cast<DWORD>(ERROR_SUCCESS)) {
        played += queue.front()->frames.Header(0).DataUsed / wave.nBlockAlign;
        queue.pop_front();
        if (sent < rate) queueFrame(sent / tenMs % 4 == 3 ? 10 * tenMs : tenMs);
      }
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_GE(played, rate);
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePin(pin);
    const std::vector<ULONG> device = DeviceFrames();
    size_t start = 0;
    while (start + DeviceChannels <= device.size() && device[start] != Expected(0, 0, wave)) start += DeviceChannels;
    ASSERT_LT(start, device.size()) << "the first frame never reached the device";
    ASSERT_GE((device.size() - start) / DeviceChannels, played);
    for (ULONG f = 0; f < played; ++f) {
      for (ULONG c = 0; c < DeviceChannels; ++c) {
        ASSERT_EQ(device[start + f * DeviceChannels + c], Expected(f, c, wave)) << "frame " << f << " channel " << c;
      }
    }
    Kestrel().ResetReceivedAudio();
  }
}

TEST_F(WaveRenderPinTest, AFrameLongerThanOneWriteCompletesAfterItsLastByte) {
  const WaveConnection connection = Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24);
  HANDLE pin = Pin(connection);
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamClientRegistry& registry = *Context().StreamClients();
  StreamConfigurationBlock block{};
  registry.GetStreamConfiguration(&block);
  const ULONG frames = block.MinBufferFrames * 5 / 2;
  FrameRequest request(1, frames * 16);
  FillFrames(request.frames.Data(0), 0, frames, connection.wave.Format);
  request.frames.Header(0).DataUsed = frames * 16;
  ASSERT_EQ(request.Write(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  WaveRenderPin& context = ContextOf<WaveRenderPin>(pin);
  ULONG t = 0;
  while (request.Poll(pin) == static_cast<DWORD>(ERROR_IO_INCOMPLETE) && t < 1000) {
    ASSERT_LE(context.OutstandingWrites(), 1);
    ASSERT_LT(context.Position().PlayOffset, frames * 16u) << "complete before its last byte was played";
    Platform::Kernel::AdvanceTimeMs(1);
    ++t;
  }
  EXPECT_FALSE(request.pending) << "still held after " << t << " ms";
  EXPECT_EQ(context.Position().PlayOffset, frames * 16u);
  EXPECT_EQ(context.Position().WriteOffset, frames * 16u);
  ClosePin(pin);
}

// A restarted stream (after a stream error, or a power cycle) resumes with a discontinuity, at which
// the pin stops its client and starts it again. A write still waiting for room then is sent again:
// every frame completes and all that was written is played. Frames of a millisecond arrive every
// millisecond, so processing runs between the delivery that carries the discontinuity and the next.
TEST_F(WaveRenderPinTest, AWriteWaitingAtADiscontinuityIsSentAgainAndEveryFrameCompletes) {
  const WaveConnection connection = Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16);
  HANDLE pin = Pin(connection);
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  WaveRenderPin& context = ContextOf<WaveRenderPin>(pin);
  const ULONG frameBytes = rate / 1000 * 4;
  std::vector<std::unique_ptr<FrameRequest>> requests;
  auto queueFrame = [&] {
    requests.push_back(std::make_unique<FrameRequest>(1, frameBytes));
    requests.back()->frames.Header(0).DataUsed = frameBytes;
    ASSERT_EQ(requests.back()->Write(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  };
  for (ULONG t = 0; t < 200; ++t) {
    queueFrame();
    Platform::Kernel::AdvanceTimeMs(1);
  }
  ASSERT_EQ(context.OutstandingWrites(), 1) << "a write waits for room";
  // What the engine's restart does to the stream buffer.
  Context().DeviceModel()->GetEngine()->GetStreamBuffer()->Reset(true, rate / 1000);
  for (ULONG t = 0; t < 100; ++t) {
    queueFrame();
    Platform::Kernel::AdvanceTimeMs(1);
  }
  for (ULONG t = 0; t < 500 && context.OutstandingWrites() != 0; ++t) Platform::Kernel::AdvanceTimeMs(1);
  for (size_t i = 0; i < requests.size(); ++i) {
    ASSERT_EQ(requests[i]->Poll(pin), static_cast<DWORD>(ERROR_SUCCESS)) << "frame " << i;
  }
  const KSAUDIO_POSITION position = context.Position();
  EXPECT_EQ(position.WriteOffset, requests.size() * frameBytes);
  EXPECT_EQ(position.PlayOffset, position.WriteOffset);
  ClosePin(pin);
}

// While the device is briefly not started, or its filters are built again, the pin leaves the
// player's frames where they are; afterwards it takes them up again by itself, though no frame
// arrives in an empty queue, and every frame of the player completes.
TEST_F(WaveRenderPinTest, APlayerGoesOnAfterTheDeviceWasBrieflyNotStartedOrItsFiltersRebuilt) {
  struct Case {
    const char* name;
    std::function<void()> begin;
    std::function<void()> end;
  };
  Platform::Ks::PnpManager& pnp = driver.pnp;
  PKSDEVICE device = driver.device;
  // A build asked for at DISPATCH_LEVEL waits for its work item, which runs after the transfers
  // due at the same time: asked for at every millisecond ahead, it is under way when they complete.
  auto rebuilds = [this] {
    constexpr LONGLONG Ms = 10'000;
    const LONGLONG now = Platform::Clock::Now();
    for (LONGLONG ms = 20; ms < 45; ++ms) {
      Platform::Kernel::ScheduleDispatchCallback(now + ms * Ms, [this] { Context().CreateAudioFilterFactories(); });
    }
  };
  const Case cases[] = {
      {"QueryStop, CancelStop", [&] { ASSERT_EQ(pnp.QueryStop(device), STATUS_SUCCESS); },
       [&] { pnp.CancelStop(device); }},
      {"QueryRemove, CancelRemove", [&] { ASSERT_EQ(pnp.QueryRemove(device), STATUS_SUCCESS); },
       [&] { pnp.CancelRemove(device); }},
      {"filters rebuilt", rebuilds, [] {}},
  };
  const WaveConnection connection = Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE pin = Pin(connection);
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    const ULONG frameBytes = rate / 100 * 4;
    const ULONG frames = 60;
    std::deque<std::unique_ptr<FrameRequest>> queue;
    ULONG sent = 0;
    ULONG completed = 0;
    auto queueFrame = [&] {
      queue.push_back(std::make_unique<FrameRequest>(1, frameBytes));
      queue.back()->frames.Header(0).DataUsed = frameBytes;
      const DWORD written = queue.back()->Write(pin);
      EXPECT_TRUE(written == ERROR_IO_PENDING || written == ERROR_SUCCESS) << written;
      ++sent;
    };
    auto play = [&](ULONG ms) {
      for (ULONG t = 0; t < ms; ++t) {
        Platform::Kernel::AdvanceTimeMs(1);
        while (!queue.empty() && queue.front()->Poll(pin) != static_cast<DWORD>(ERROR_IO_INCOMPLETE)) {
          queue.pop_front();
          ++completed;
          if (sent < frames) queueFrame();
        }
      }
    };
    for (ULONG i = 0; i < 3; ++i) queueFrame();
    play(100);
    ASSERT_GT(completed, 0u);
    c.begin();
    play(50);
    c.end();
    play(1000);
    EXPECT_EQ(completed, frames) << "of " << sent << " sent";
    ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    ClosePin(pin);
  }
}

TEST_F(WaveRenderPinTest, AFramesTailShorterThanABlockIsSkippedAndTheFrameCompletes) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_EXTENSIBLE, 4, rate, 32, 24));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  const ULONG sizes[] = {16 * 100 + 5, 3, 16 * 100};
  std::vector<std::unique_ptr<FrameRequest>> requests;
  for (ULONG size : sizes) {
    requests.push_back(std::make_unique<FrameRequest>(1, size));
    requests.back()->frames.Header(0).DataUsed = size;
    ASSERT_EQ(requests.back()->Write(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  for (ULONG t = 0; t < 200; ++t) Platform::Kernel::AdvanceTimeMs(1);
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(requests[i]->Poll(pin), static_cast<DWORD>(ERROR_SUCCESS));
  }
  const KSAUDIO_POSITION position = ContextOf<WaveRenderPin>(pin).Position();
  EXPECT_EQ(position.WriteOffset, 16u * 200) << "whole blocks only";
  EXPECT_EQ(position.PlayOffset, 16u * 200) << "no write made of a tail";
  ClosePin(pin);
}

TEST_F(WaveRenderPinTest, RunAtARateTheDeviceCannotSelectFailsWithTheHoldCleared) {
  // The pin is made and paused at another rate while nothing streams; then a capture pin runs at
  // the device's rate, which the device keeps while it does.
  const ULONG other = rate == 96000 ? 48000 : 96000;
  ASSERT_TRUE(Context().IsSampleRateSupported(other));
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, other, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
  FrameRequest frames(2, rate / 100 * 4);
  HANDLE capture = StreamCapture(frames);
  ASSERT_EQ(Context().StreamClients()->GetRunningCount(), 1);
  EXPECT_NE(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(Context().IsRateChangeHeld());
  KSSTATE state = KSSTATE_RUN;
  ASSERT_EQ(Platform::Ks::GetPinState(pin, &state), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(state, KSSTATE_PAUSE);
  ClosePin(pin);
  // At the device's rate a render pin runs, and holds the rate while it does.
  HANDLE same = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  EXPECT_EQ(Platform::Ks::SetPinState(same, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(Context().IsRateChangeHeld());
  ClosePin(capture);
}

TEST_F(WaveRenderPinTest, AFormatSetOnAPinThatIsNotStoppedIsRefused) {
  WaveConnection connection = Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16);
  HANDLE pin = Pin(connection);
  PKSPIN ksPin = Platform::Ks::PinOfHandle(pin);
  const KSDATARANGE* range = ksPin->Descriptor->PinDescriptor.DataRanges[0];
  for (KSSTATE state : {KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN, KSSTATE_STOP}) {
    SCOPED_TRACE(state);
    ASSERT_EQ(Platform::Ks::SetPinState(pin, state), static_cast<DWORD>(ERROR_SUCCESS));
    const NTSTATUS status = ksPin->Descriptor->Dispatch->SetDataFormat(ksPin, &connection.format, nullptr, range, nullptr);
    EXPECT_EQ(status, state == KSSTATE_STOP ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_STATE);
  }
}

TEST_F(WaveRenderPinTest, StoppingWithFramesHeldCompletesThem) {
  HANDLE pin = Pin(Wave(WAVE_FORMAT_PCM, 2, rate, 16, 16));
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  FrameRequest request(2, rate * 4);
  for (ULONG i = 0; i < 2; ++i) request.frames.Header(i).DataUsed = rate * 4;
  ASSERT_EQ(request.Write(pin), static_cast<DWORD>(ERROR_IO_PENDING));
  Platform::Kernel::AdvanceTimeMs(50);
  ASSERT_EQ(request.Poll(pin), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_TRUE(ContextOf<WaveRenderPin>(pin).IsActive());
  ASSERT_EQ(Platform::Ks::SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_NE(request.Poll(pin), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  EXPECT_EQ(Context().StreamClients()->GetRunningCount(), 0);
  EXPECT_FALSE(Context().IsRateChangeHeld());
  ClosePin(pin);
}

// The Kestrel's render channels grouped as S/PDIF, as a configuration of the device model can
// group them: the stream buffer takes the block with "spdf" group codes under a new id and the
// context builds its factories from it, which makes the render filter a digital one (a second
// render pin for the IEC 61937 formats). The device's own block goes back at the end.
class DigitalRenderConfiguration {
 public:
  explicit DigitalRenderConfiguration(KsDeviceContext& context)
      : context_(context), buffer_(*context.DeviceModel()->GetEngine()->GetStreamBuffer()) {
    buffer_.GetStreamConfiguration(&original_);
    StreamConfigurationBlock digital = original_;
    codes_.assign(digital.RenderChannelCount, GROUP_CODE_SPDF);
    digital.RenderGroupCodes = codes_.data();
    digital.ConfigurationID = original_.ConfigurationID + 100;
    EXPECT_GE(buffer_.SetConfiguration(digital, -1), 0);
    context_.RebuildAudioFilterFactories();
  }
  ~DigitalRenderConfiguration() {
    buffer_.SetConfiguration(original_, -1);
    context_.RebuildAudioFilterFactories();
  }
  DigitalRenderConfiguration(const DigitalRenderConfiguration&) = delete;
  DigitalRenderConfiguration& operator=(const DigitalRenderConfiguration&) = delete;

 private:
  KsDeviceContext& context_;
  DeviceStreamBuffer& buffer_;
  StreamConfigurationBlock original_{};
  std::vector<LONG> codes_;
};

// AC-3 over S/PDIF: 16-bit stereo blocks at the device's rate, on the digital filter's second pin.
WaveConnection DigitalConnection(ULONG rate) {
  WaveConnection connection = Wave(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, rate, 16, 16);
  connection.connect.PinId = WaveRenderPin::SecondPinId;
  connection.format.SubFormat = KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL;
  return connection;
}

TEST_F(WaveRenderPinTest, TheSecondRenderPinIsRefusedAcquireWhileAnotherFilterStreams) {
  DigitalRenderConfiguration digital(Context());
  HANDLE filter = OpenFilter(RenderReference);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  ASSERT_EQ(Platform::Ks::FilterOfHandle(filter)->Descriptor->PinDescriptorsCount, 3u)
      << "a digital render filter: render pin, second render pin, bridge";
  // The digital format is taken only while nothing streams, so the pin is made first.
  HANDLE second = INVALID_HANDLE_VALUE;
  ASSERT_EQ(CreatePin(filter, DigitalConnection(rate), &second), static_cast<DWORD>(ERROR_SUCCESS));
  FrameRequest frames(2, rate / 100 * 4);
  HANDLE capture = StreamCapture(frames);
  ASSERT_TRUE(Context().IsAnyAudioFilterStreaming());

  EXPECT_NE(Platform::Ks::SetPinState(second, KSSTATE_ACQUIRE), static_cast<DWORD>(ERROR_SUCCESS));
  KSSTATE state = KSSTATE_RUN;
  ASSERT_EQ(Platform::Ks::GetPinState(second, &state), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(state, KSSTATE_STOP);
  // Nothing of the refused ACQUIRE stays in the registry, which would otherwise keep the pin's
  // address after it is closed.
  EXPECT_FALSE(ContextOf<WaveRenderPin>(second).HasClient());

  // Once the capture filter no longer streams, the same pin acquires.
  ClosePin(capture);
  ASSERT_FALSE(Context().IsAnyAudioFilterStreaming());
  EXPECT_EQ(Platform::Ks::SetPinState(second, KSSTATE_ACQUIRE), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(Platform::Ks::SetPinState(second, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  ClosePin(second);
}

}  // namespace
