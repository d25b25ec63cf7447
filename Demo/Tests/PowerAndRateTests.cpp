// The package as a user's machine runs it, through what its power and Plug and Play managers and a
// host's rate change bring: an ASIO host (8 inputs, 4 outputs, 256 frames) through KestrelAsio, a
// wave recorder and a wave player on the audio filters, all on one simulated Kestrel. The kernel
// runs on its own threads in virtual time, stepped a millisecond at a time until every thread is
// idle again, so the driver's user-mode threads (the buffer-switch and notification threads) keep
// step with the device on any machine.
#include "Demo/MidiPhrase.h"
#include "Demo/WaveClients.h"
#include "Device/ASIO/Common/Tests/AsioMachineTest.h"
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Device/Streaming/KernelStreaming/Tests/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/DevicePnp.h"
#include "Platform/Usb/SimulatedDevice.h"
#include "Platform/Win32/Testing/VirtualTimeDriver.h"
#include "Platform/Win32/VirtualMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

using AsioTesting::AsioMachineTest;
using Platform::Kernel::ExecutionMode;
using Platform::Kernel::StartExecution;
using Platform::Kernel::StopExecution;
using namespace WaveClients;
namespace Clock = Platform::Clock;

constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
constexpr char16_t RenderReference[] = u"MULTICHANNELO";
constexpr LONG HostInputs = 8;
constexpr LONG HostOutputs = 4;
constexpr LONG HostFrames = 256;

// What the host saw; the driver calls it from its own threads.
struct HostRecord {
  std::mutex lock;
  size_t switches = 0;
  std::vector<double> rates;
  std::vector<LONG> messages;
};
HostRecord* host = nullptr;

void BufferSwitch(LONG, ASIOBool) {
  std::lock_guard guard(host->lock);
  ++host->switches;
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool direct) {
  BufferSwitch(index, direct);
  return time;
}

void SampleRateDidChange(ASIOSampleRate rate) {
  std::lock_guard guard(host->lock);
  host->rates.push_back(rate);
}

LONG AsioMessage(LONG selector, LONG, void*, double*) {
  std::lock_guard guard(host->lock);
  host->messages.push_back(selector);
  return 0;
}

ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

// The process's threads, as the system lists them.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// How many of the frames completed with `error`.
size_t CountErrors(const std::vector<WaveStream::Frame>& frames, DWORD error) {
  return static_cast<size_t>(
      std::count_if(frames.begin(), frames.end(), [error](const WaveStream::Frame& frame) { return frame.Error == error; }));
}

using Bytes = std::vector<UCHAR>;

// The MIDI clients: an application on the MIDI filter (its render pin and its capture pin running,
// in the standard MIDI format) and a control client reading the spy port of render port 0 through
// the control filter's MIDI property set.
class MidiClients {
 public:
  ~MidiClients() { Close(); }

  DWORD Open(PKSDEVICE device) {
    filter_ = CreateFileW(MidiFilterPath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (filter_ == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = OpenRunning(RenderPinId, &render_);
    if (error == ERROR_SUCCESS) error = OpenRunning(CapturePinId, &capture_);
    if (error != ERROR_SUCCESS) return error;
    control_ = DriverOnKestrel::OpenControlFilter();
    if (control_ == INVALID_HANDLE_VALUE) return GetLastError();
    ULONG port = 0;
    return Request(MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET, &plain_, sizeof(plain_), &port, sizeof(port));
  }

  void Close() {
    if (control_ != INVALID_HANDLE_VALUE) {
      ULONG port = 0;
      Request(MidiPropertyCloseCapturePort, KSPROPERTY_TYPE_SET, &plain_, sizeof(plain_), &port, sizeof(port));
    }
    for (HANDLE* handle : {&render_, &capture_, &filter_, &control_}) {
      if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
      *handle = INVALID_HANDLE_VALUE;
    }
    if (buffer_ != nullptr) VirtualFree(buffer_, 0, MEM_RELEASE);
    buffer_ = nullptr;
  }

  // Queues one message on the render pin; `step` moves time until it completes.
  template <class Step>
  DWORD Play(const Bytes& message, Step step) {
    Platform::Ks::StreamFrames frames(1, FrameBytes);
    const KSMUSICFORMAT header{0, static_cast<ULONG>(message.size())};
    std::memcpy(frames.Data(0), &header, sizeof(header));
    std::memcpy(frames.Data(0) + sizeof(header), message.data(), message.size());
    frames.Header(0).DataUsed = static_cast<ULONG>(sizeof(header) + message.size());
    OVERLAPPED overlapped{};
    if (!Platform::Ks::WriteStream(render_, frames, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      return GetLastError();
    }
    return Finish(render_, overlapped, step);
  }

  // A read on the capture pin while the device sends `packet`; the message the pin delivered.
  template <class Step>
  DWORD Receive(Platform::Usb::SimulatedDevice& device, const std::array<UCHAR, 4>& packet, Bytes* message, Step step) {
    Platform::Ks::StreamFrames frames(1, FrameBytes);
    OVERLAPPED overlapped{};
    if (!Platform::Ks::ReadStream(capture_, frames, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      return GetLastError();
    }
    device.SendMidi(packet);
    const DWORD error = Finish(capture_, overlapped, step);
    if (error != ERROR_SUCCESS) return error;
    KSMUSICFORMAT header{};
    if (frames.Header(0).DataUsed < sizeof(header)) return ERROR_INVALID_PARAMETER;
    std::memcpy(&header, frames.Data(0), sizeof(header));
    message->assign(frames.Data(0) + sizeof(header), frames.Data(0) + sizeof(header) + header.ByteCount);
    return ERROR_SUCCESS;
  }

  // Every message waiting on the spy port, in order.
  std::vector<Bytes> ReadSpy() {
    if (buffer_ == nullptr) {
      buffer_ = static_cast<UCHAR*>(VirtualAlloc(nullptr, SpyBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    std::vector<Bytes> messages;
    for (;;) {
      // A read with nothing waiting would pend until data comes: the data mask says first.
      ULONG waiting = 0;
      if (Request(MidiPropertyCaptureDataMask, KSPROPERTY_TYPE_GET, &plain_, sizeof(plain_), &waiting,
                  sizeof(waiting)) != ERROR_SUCCESS ||
          (waiting & 1) == 0) {
        return messages;
      }
      MidiReadRequest read{};
      read.Buffer = reinterpret_cast<ULONG_PTR>(buffer_);
      read.Length = SpyBytes;
      MidiReadResult result{};
      if (Request(MidiPropertyRead, KSPROPERTY_TYPE_GET, &read, sizeof(read), &result, sizeof(result)) !=
          ERROR_SUCCESS) {
        return messages;
      }
      messages.emplace_back(buffer_, buffer_ + std::min<ULONG>(result.ByteCount, SpyBytes));
    }
  }

 private:
  static constexpr ULONG RenderPinId = 0;
  static constexpr ULONG CapturePinId = 4;
  static constexpr ULONG FrameBytes = 256;
  static constexpr ULONG SpyBytes = 4096;
  static constexpr ULONG MostSteps = 1000;

  DWORD OpenRunning(ULONG pinId, HANDLE* pin) {
    const KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                              KSDATAFORMAT_SPECIFIER_NONE};
    const DWORD error = Platform::Ks::CreatePin(filter_, pinId, &format, pin);
    return error == ERROR_SUCCESS ? Platform::Ks::SetPinState(*pin, KSSTATE_RUN) : error;
  }

  template <class Step>
  static DWORD Finish(HANDLE pin, OVERLAPPED& overlapped, Step step) {
    for (ULONG ms = 0; ms < MostSteps && overlapped.Internal == STATUS_PENDING; ++ms) step();
    DWORD bytes = 0;
    return GetOverlappedResult(pin, &overlapped, &bytes, FALSE) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
  }

  template <class Record>
  DWORD Request(ULONG id, ULONG flags, Record* request, DWORD requestSize, void* data, DWORD dataSize) {
    KSPROPERTY property{MidiPropertySetId, id, flags};
    std::memcpy(request, &property, sizeof(property));
    DWORD bytes = 0;
    return DeviceIoControl(control_, IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, &bytes, nullptr)
               ? static_cast<DWORD>(ERROR_SUCCESS)
               : GetLastError();
  }

  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE render_ = INVALID_HANDLE_VALUE;
  HANDLE capture_ = INVALID_HANDLE_VALUE;
  HANDLE control_ = INVALID_HANDLE_VALUE;
  KSPROPERTY plain_{};
  UCHAR* buffer_ = nullptr;
};

class PowerAndRateTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    AsioMachineTest::SetUp();
    host = &record_;
  }

  void TearDown() override {
    Platform::Win32::Testing::RunWhileAdvancing(
        [this] {
          midi_.Close();
          recorder_.Close();
          player_.Close();
          if (driver_ == nullptr) return;
          driver_->stop();
          driver_->disposeBuffers();
          driver_->Release();
        },
        Clock::TicksPerMillisecond);
    driver_ = nullptr;
    if (threaded_) {
      // Work the device model still has under way ends only as time moves on.
      Platform::Win32::Testing::RunWhileAdvancing([] { StopExecution(); }, Clock::TicksPerMillisecond);
      StartExecution(ExecutionMode::Pumped);
    }
    AsioMachineTest::TearDown();
    host = nullptr;
    EXPECT_EQ(ThreadCount(), threadsBefore_) << "threads left";
  }

  // The machine with one Kestrel, the host's driver made and initialised with its buffers; then the
  // kernel on its own threads.
  void BringUpHost() {
    BringUp(1);
    driver_ = Create();
    ASSERT_NE(driver_, nullptr);
    ASSERT_EQ(driver_->init(nullptr), ASIOTrue);
    std::vector<ASIOBufferInfo> infos;
    for (LONG c = 0; c < HostInputs; ++c) infos.push_back({ASIOTrue, c, {}});
    for (LONG c = 0; c < HostOutputs; ++c) infos.push_back({ASIOFalse, c, {}});
    ASSERT_EQ(driver_->createBuffers(infos.data(), HostInputs + HostOutputs, HostFrames, &Callbacks), ASE_OK);
    StopExecution();
    StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  PKSDEVICE Device() const { return machine_->devices.front(); }
  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(Device()->Context); }
  Platform::Usb::SimulatedDevice& Kestrel() const {
    return *machine_->controller.DeviceOf(Device()->PhysicalDeviceObject);
  }

  // The recorder (2 channels of 16 bits, frames of 10 ms) and the player (the same format, a long
  // run of frames of 10 ms), both running.
  void StartWaveClients() {
    ASSERT_EQ(recorder_.Open(CaptureReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(player_.Open(RenderReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
    const WAVEFORMATEX& wave = recorder_.Format().Format;
    frameBytes_ = wave.nSamplesPerSec / 100 * wave.nBlockAlign;
    std::vector<unsigned char> music(static_cast<size_t>(frameBytes_) * 100 * 30);
    for (size_t i = 0; i < music.size(); ++i) music[i] = static_cast<unsigned char>(i * 7 + 1);
    DWORD recording = ERROR_GEN_FAILURE;
    DWORD playing = ERROR_GEN_FAILURE;
    WhileAdvancing([&] {
      recording = recorder_.Start(frameBytes_, 4);
      playing = player_.Start(music, frameBytes_, 3);
    });
    ASSERT_EQ(recording, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(playing, static_cast<DWORD>(ERROR_SUCCESS));
      Step(100);
    ASSERT_GT(recorder_.Frames().size(), 0u) << "the recorder records";
  }

  // Starting MIDI input waits for the device a while.
  void OpenMidiClients() {
    DWORD error = ERROR_GEN_FAILURE;
    WhileAdvancing([&] { error = midi_.Open(Device()); });
    ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  }

  void StartHost() {
    // The start may wait for the device, which moves only as time does.
    ASIOError answer = ASE_HWMalfunction;
    WhileAdvancing([&] { answer = driver_->start(); });
    ASSERT_EQ(answer, ASE_OK);
    // The first switch comes once the device streams, after the rate settles and the start
    // threshold fills.
    for (ULONG ms = 0; ms < 1000 && Switches() == 0; ++ms) Step(1);
    ASSERT_GT(Switches(), 0u) << "the host streams";
    Step(100);
  }

  // A pin state change of a wave client, which may wait for the device.
  DWORD SetState(WaveStream& client, KSSTATE state) {
    DWORD error = ERROR_GEN_FAILURE;
    WhileAdvancing([&] { error = client.SetState(state); });
    return error;
  }

  void Close(WaveStream& client) {
    WhileAdvancing([&] { client.Close(); });
  }

  void Step(ULONG milliseconds) {
    for (ULONG ms = 0; ms < milliseconds; ++ms) {
      Platform::Kernel::AdvanceTimeMs(1);
      ASSERT_TRUE(Clock::WaitForIdleThreads()) << "a thread never went back to its wait";
      recorder_.Pump(false);
      player_.Pump(false);
    }
  }

  // A call that waits for the device (transfers in flight end only as time moves on).
  template <class Call>
  void WhileAdvancing(Call call) {
    Platform::Win32::Testing::RunWhileAdvancing(call, Clock::TicksPerMillisecond);
    ASSERT_TRUE(Clock::WaitForIdleThreads());
  }

  size_t Switches() {
    std::lock_guard guard(record_.lock);
    return record_.switches;
  }

  // What the driver asked of the host (resets, resyncs, new sizes or latencies); its questions
  // about what the host supports are left out.
  std::vector<LONG> Requests() {
    std::lock_guard guard(record_.lock);
    std::vector<LONG> requests;
    for (LONG selector : record_.messages) {
      if (selector >= kAsioResetRequest && selector <= kAsioLatenciesChanged) requests.push_back(selector);
    }
    return requests;
  }

  struct Counts {
    size_t switches;
    size_t recorded;
    size_t played;
  };
  Counts Now() { return {Switches(), recorder_.Frames().size(), player_.Frames().size()}; }

  HostRecord record_;
  IASIO* driver_ = nullptr;
  WaveRecorder recorder_;
  WavePlayer player_;
  MidiClients midi_;
  ULONG frameBytes_ = 0;
  bool threaded_ = false;
  size_t threadsBefore_ = 0;
};

// Power-down stops the device model but keeps the engine's streaming flag, so power-up starts
// streaming again: the host's switches go on, the recorder's frames fill again and the player's
// frames are played, without any client doing anything.
TEST_F(PowerAndRateTest, PowerDownAndUpWithEveryClientOpenResumesStreaming) {
  BringUpHost();
  StartHost();
  StartWaveClients();
  OpenMidiClients();
  Step(500);
  auto step = [this] { Step(1); };
  std::vector<Bytes> captured(2);
  ASSERT_EQ(midi_.Play({0x90, 0x3C, 0x64}, step), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(midi_.Receive(Kestrel(), {0x09, 0x91, 0x3E, 0x50}, &captured[0], step), static_cast<DWORD>(ERROR_SUCCESS));
  const Counts before = Now();
  ASSERT_GT(before.switches, 10u);
  ASSERT_GT(before.recorded, 10u);
  ASSERT_GT(before.played, 10u);

  NTSTATUS status = STATUS_UNSUCCESSFUL;
  WhileAdvancing([&] { status = machine_->pnp.SetDevicePower(Device(), PowerDeviceD3); });
  ASSERT_EQ(status, STATUS_SUCCESS);
  Step(5);
  const Counts down = Now();
  Step(300);
  const Counts asleep = Now();
  EXPECT_EQ(asleep.switches, down.switches) << "no switch while the device sleeps";
  EXPECT_EQ(asleep.recorded, down.recorded) << "nothing recorded while the device sleeps";

  WhileAdvancing([&] { status = machine_->pnp.SetDevicePower(Device(), PowerDeviceD0); });
  ASSERT_EQ(status, STATUS_SUCCESS);
  Step(500);
  ASSERT_EQ(midi_.Play({0x90, 0x40, 0x64}, step), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(midi_.Receive(Kestrel(), {0x09, 0x91, 0x40, 0x50}, &captured[1], step), static_cast<DWORD>(ERROR_SUCCESS));
  Step(50);
  const Counts after = Now();
  EXPECT_GT(after.switches, asleep.switches + 10) << "the host streams again";
  EXPECT_GT(after.recorded, asleep.recorded + 10) << "the recorder records again";
  EXPECT_GT(after.played, asleep.played + 10) << "the player plays again";
  EXPECT_EQ(CountErrors(recorder_.Frames(), ERROR_SUCCESS), recorder_.Frames().size());
  EXPECT_EQ(CountErrors(player_.Frames(), ERROR_SUCCESS), player_.Frames().size());
  // Each MIDI message once and in order, on the device, on the spy port and from the capture pin.
  EXPECT_EQ(Kestrel().ReceivedMidi(), (Bytes{0x09, 0x90, 0x3C, 0x64, 0x09, 0x90, 0x40, 0x64}));
  EXPECT_EQ(midi_.ReadSpy(), (std::vector<Bytes>{{0x90, 0x3C, 0x64}, {0x90, 0x40, 0x64}}));
  EXPECT_EQ(captured, (std::vector<Bytes>{{0x91, 0x3E, 0x50}, {0x91, 0x40, 0x50}}));
  EXPECT_EQ(Requests(), std::vector<LONG>{}) << "a power cycle asks nothing of the host";
}

// The device's child factories and the interfaces enabled, in order.
struct Factories {
  std::vector<PVOID> children;
  std::vector<std::u16string> interfaces;
  bool operator==(const Factories&) const = default;
};

Factories FactoriesOf(PKSDEVICE device) {
  Factories factories;
  KsAcquireDevice(device);
  for (PVOID child = KsGetFirstChild(device); child != nullptr; child = KsGetNextSibling(child)) {
    factories.children.push_back(child);
  }
  KsReleaseDevice(device);
  for (const auto& item : Platform::Ks::ListEnabledInterfaces()) factories.interfaces.push_back(item.Path);
  return factories;
}

// A Plug and Play stop with the filters open disables the factories and keeps them (a filter is
// open); the start enables the same factories again, under the same interfaces, and a client opens
// them and records again.
TEST_F(PowerAndRateTest, StopAndStartWithFiltersOpenReEnableTheSameFactories) {
  BringUpHost();
  StartHost();
  StartWaveClients();
  OpenMidiClients();
  Step(300);
  const Factories before = FactoriesOf(Device());
  ASSERT_FALSE(before.interfaces.empty());
  const Counts running = Now();

  NTSTATUS status = STATUS_UNSUCCESSFUL;
  WhileAdvancing([&] { status = machine_->pnp.StopDevice(Device()); });
  ASSERT_EQ(status, STATUS_SUCCESS);
  EXPECT_TRUE(Platform::Ks::ListEnabledInterfaces().empty()) << "a stopped device offers no filter";
  Step(200);
  const Counts stopped = Now();

  WhileAdvancing([&] { status = machine_->pnp.StartDevice(Device()); });
  ASSERT_EQ(status, STATUS_SUCCESS);
  Step(5);
  EXPECT_EQ(FactoriesOf(Device()), before) << "the same factories, enabled again";
  KsAcquireDevice(Device());
  for (PVOID child = KsGetFirstChild(Device()); child != nullptr; child = KsGetNextSibling(child)) {
    if (AudioFilterFactory* audio = KsDeviceContext::AudioFactoryOf(static_cast<PKSFILTERFACTORY>(child))) {
      EXPECT_TRUE(audio->IsEnabled());
    }
  }
  KsReleaseDevice(Device());

  // What the clients that stayed open saw: the stop ends the host's streaming and asks it for a
  // reset, and its switches do not come back by themselves; every frame the wave pins completed,
  // before the stop and after the start, completed without error.
  Step(200);
  EXPECT_GT(stopped.switches, 10u);
  EXPECT_EQ(Switches(), stopped.switches);
  EXPECT_EQ(Requests(), std::vector<LONG>{kAsioResetRequest});
  EXPECT_GE(stopped.recorded, running.recorded);
  EXPECT_EQ(CountErrors(recorder_.Frames(), ERROR_SUCCESS), recorder_.Frames().size());
  EXPECT_EQ(CountErrors(player_.Frames(), ERROR_SUCCESS), player_.Frames().size());

  // They close; a new recorder opens the same filter and records.
  Close(recorder_);
  Close(player_);
  WaveRecorder again;
  ASSERT_EQ(again.Open(CaptureReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
  DWORD error = ERROR_GEN_FAILURE;
  WhileAdvancing([&] { error = again.Start(frameBytes_, 4); });
  ASSERT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  for (ULONG ms = 0; ms < 300; ++ms) {
    Step(1);
    again.Pump(false);
  }
  EXPECT_GT(again.Frames().size(), 10u);
  EXPECT_EQ(CountErrors(again.Frames(), ERROR_SUCCESS), again.Frames().size());
  Close(again);
}

// A rate change while a wave client runs: the device supports no other rate while a client runs,
// so the host's setSampleRate is refused at its first question (can this rate be used now),
// answers -995 and tells the host of no change; nothing is asked of the device, which keeps its
// rate when every client has stopped. With only the host running the change goes through: the host
// is told, streams at the new rate, and the host, the device and a new client agree on it.
TEST_F(PowerAndRateTest, RateChangeIsRefusedWhileAWaveClientRunsAndGoesThroughWithOnlyTheHost) {
  BringUpHost();
  StartHost();
  StartWaveClients();
  Step(300);
  const ULONG first = Context().GetConfigurationSampleRate();
  const ULONG other = first == 96000 ? 48000 : 96000;
  auto kestrel = machine_->controller.DeviceOf(Device()->PhysicalDeviceObject);
  ASSERT_NE(kestrel, nullptr);

  ASIOError answer = ASE_OK;
  WhileAdvancing([&] { answer = driver_->setSampleRate(other); });
  EXPECT_EQ(answer, ASE_NoClock);
  const size_t switches = Switches();
  Step(200);
  EXPECT_GT(Switches(), switches + 10) << "the host streams on at its rate";
  EXPECT_EQ(Context().GetConfigurationSampleRate(), first) << "no switch while the clients run";
  ASSERT_EQ(SetState(recorder_, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetState(player_, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  WhileAdvancing([&] { answer = driver_->stop(); });
  ASSERT_EQ(answer, ASE_OK);
  Step(100);
  EXPECT_EQ(Context().GetConfigurationSampleRate(), first) << "no rate was asked of the device";
  {
    std::lock_guard guard(record_.lock);
    EXPECT_EQ(record_.rates, std::vector<double>{}) << "the host was told of no change";
  }

  // Only the host runs: the change goes through.
  StartHost();
  Step(300);
  WhileAdvancing([&] { answer = driver_->setSampleRate(other); });
  EXPECT_EQ(answer, ASE_OK);
  const size_t before = Switches();
  Step(300);
  EXPECT_GT(Switches(), before + 10) << "the host streams at the new rate";
  {
    std::lock_guard guard(record_.lock);
    EXPECT_EQ(record_.rates, std::vector<double>{static_cast<double>(other)});
  }
  ASIOSampleRate hostRate = 0;
  ASSERT_EQ(driver_->getSampleRate(&hostRate), ASE_OK);
  EXPECT_EQ(hostRate, static_cast<double>(other));
  EXPECT_EQ(Context().GetConfigurationSampleRate(), other);
  EXPECT_EQ(kestrel->SampleRate(), other);
  Close(recorder_);
  WaveRecorder fresh;
  ASSERT_EQ(fresh.Open(CaptureReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(fresh.Format().Format.nSamplesPerSec, other) << "a new client takes the device's rate";
  Close(fresh);
}

}  // namespace
