// The Kestrel pulled out while every kind of client runs on it, and plugged back in: an ASIO host
// through KestrelAsio (8 inputs, 4 outputs, 256 frames), a wave recorder and a wave player, a MIDI
// filter client (render and capture pins) and a control client on the spy port of render port 0.
// The kernel runs on its own threads in virtual time, stepped a millisecond at a time with every
// thread idle between steps, so the driver's user-mode threads run in lock-step with the device.
//
// What each client sees, in every scenario:
// - ASIO host: one reset request; its later requests reach no filter (the slots are closed) and
//   the driver reports no channels. After the replug it creates the driver again and is served
//   every buffer switch.
// - Wave recorder and player: each frame held at the unplug completes with
//   ERROR_DEVICE_NOT_CONNECTED, none is left pending; after the replug both open the new filters,
//   and every frame completes without error.
// - MIDI filter client: each frame held at the unplug (the capture reads, a SysEx half sent)
//   completes with ERROR_DEVICE_NOT_CONNECTED; after the replug it opens the new filter and the
//   device receives what it plays.
// - Control client: its spy port is open through the unplug; after the replug it opens the new
//   control filter and its spy port. With a read pending on the spy port at the unplug, the
//   notification event tells it the device went; closing the port completes the read without data,
//   closing the filter cancels it.
// Afterwards no handle is left beyond what the started machine holds, and once the machine is gone
// no pool block and no thread.
#include "Demo/Clients/MidiPhrase.h"
#include "Demo/Clients/WaveClients.h"
#include "Demo/Scenarios/LoadMachine.h"
#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsStreaming.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using AsioTesting::AsioMachineTest;
using Platform::Kernel::ExecutionMode;
namespace Clock = Platform::Clock;
using Bytes = std::vector<UCHAR>;

constexpr char16_t CaptureReference[] = u"MULTICHANNELI";
constexpr char16_t RenderReference[] = u"MULTICHANNELO";
constexpr ULONG MidiRenderPinId = 0;
constexpr ULONG MidiCapturePinId = 4;
constexpr ULONG MidiFrameBytes = 2048;
constexpr DWORD NotConnected = ERROR_DEVICE_NOT_CONNECTED;

// ---- the ASIO host ----

struct HostRecord {
  std::mutex lock;
  size_t switches = 0;
  int resets = 0;
  // Runs once on the switch thread, inside the switch that brings the count to `actionAt`.
  std::function<void()> action;
  size_t actionAt = 0;
};
HostRecord* host = nullptr;

void BufferSwitch(LONG, ASIOBool) {
  std::function<void()> action;
  {
    std::lock_guard guard(host->lock);
    ++host->switches;
    if (host->action && host->switches == host->actionAt) action = std::move(host->action);
  }
  if (action) action();
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool direct) {
  BufferSwitch(index, direct);
  return time;
}

void SampleRateDidChange(ASIOSampleRate) {}

LONG AsioMessage(LONG selector, LONG value, void*, double*) {
  if (selector == kAsioSelectorSupported) return value == kAsioResetRequest ? 1 : 0;
  if (selector != kAsioResetRequest) return 0;
  std::lock_guard guard(host->lock);
  ++host->resets;
  return 1;
}

ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

// ---- the wave clients, with what they still hold ----

class Recorder : public WaveClients::WaveRecorder {
 public:
  using WaveStream::Queued;
};

class Player : public WaveClients::WavePlayer {
 public:
  using WaveStream::Queued;
};

// ---- the MIDI filter client ----

class MidiClient {
 public:
  struct Done {
    bool Render;
    DWORD Error;
    Bytes Data;  // a capture frame's message bytes
  };

  ~MidiClient() { Close(); }

  DWORD Open(PKSDEVICE device) {
    filter_ = CreateFileW(MidiFilterPath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (filter_ == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = OpenRunning(MidiRenderPinId, &render_);
    return error == ERROR_SUCCESS ? OpenRunning(MidiCapturePinId, &capture_) : error;
  }

  // Queues one frame with `bytes` (played at once) on the render pin.
  bool Write(const Bytes& bytes) {
    auto request = std::make_unique<Request>(true);
    const KSMUSICFORMAT header{0, static_cast<ULONG>(bytes.size())};
    std::memcpy(request->Frames.Data(0), &header, sizeof(header));
    std::memcpy(request->Frames.Data(0) + sizeof(header), bytes.data(), bytes.size());
    request->Frames.Header(0).DataUsed = static_cast<ULONG>(sizeof(header) + bytes.size());
    return Queue(render_, std::move(request));
  }

  bool Read() { return Queue(capture_, std::make_unique<Request>(false)); }

  // Takes every request that completed, in order per pin.
  void Pump() {
    for (auto it = queue_.begin(); it != queue_.end();) {
      Request& request = **it;
      DWORD bytes = 0;
      DWORD error = ERROR_SUCCESS;
      if (!GetOverlappedResult(request.Pin, &request.Overlapped, &bytes, FALSE)) {
        error = GetLastError();
        if (error == static_cast<DWORD>(ERROR_IO_INCOMPLETE)) {
          ++it;
          continue;
        }
      }
      Done done{request.Render, error, {}};
      KSMUSICFORMAT header{};
      if (!request.Render && error == ERROR_SUCCESS && request.Frames.Header(0).DataUsed >= sizeof(header)) {
        std::memcpy(&header, request.Frames.Data(0), sizeof(header));
        const UCHAR* data = request.Frames.Data(0) + sizeof(header);
        done.Data.assign(data, data + header.ByteCount);
      }
      done_.push_back(std::move(done));
      it = queue_.erase(it);
    }
  }

  size_t Queued() const { return queue_.size(); }
  const std::vector<Done>& Completed() const { return done_; }

  // Both pins to STOP, as a program does once its device is gone.
  void Stop() {
    for (HANDLE pin : {render_, capture_}) Platform::Ks::SetPinState(pin, KSSTATE_STOP);
  }

  // Closes pins and filter; the requests they cancel are waited for, so none outlives its record.
  void Close() {
    for (HANDLE* handle : {&render_, &capture_, &filter_}) {
      if (*handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
      *handle = INVALID_HANDLE_VALUE;
    }
    for (const auto& request : queue_) {
      DWORD bytes = 0;
      GetOverlappedResult(request->Pin, &request->Overlapped, &bytes, TRUE);
    }
    Pump();
  }

 private:
  struct Request {
    explicit Request(bool render) : Render(render), Frames(1, MidiFrameBytes) {}
    bool Render;
    HANDLE Pin = INVALID_HANDLE_VALUE;
    Platform::Ks::StreamFrames Frames;
    OVERLAPPED Overlapped{};
  };

  DWORD OpenRunning(ULONG pinId, HANDLE* pin) {
    const KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                              KSDATAFORMAT_SPECIFIER_NONE};
    const DWORD error = Platform::Ks::CreatePin(filter_, pinId, &format, pin);
    return error == ERROR_SUCCESS ? Platform::Ks::SetPinState(*pin, KSSTATE_RUN) : error;
  }

  bool Queue(HANDLE pin, std::unique_ptr<Request> request) {
    request->Pin = pin;
    const bool render = request->Render;
    const bool queued = render ? Platform::Ks::WriteStream(pin, request->Frames, &request->Overlapped)
                               : Platform::Ks::ReadStream(pin, request->Frames, &request->Overlapped);
    if (!queued && GetLastError() != ERROR_IO_PENDING) return false;
    queue_.push_back(std::move(request));
    return true;
  }

  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE render_ = INVALID_HANDLE_VALUE;
  HANDLE capture_ = INVALID_HANDLE_VALUE;
  std::deque<std::unique_ptr<Request>> queue_;
  std::vector<Done> done_;
};

// ---- the control client on the spy port ----

class ControlClient {
 public:
  ~ControlClient() { Close(); }

  // Opens the control filter at `path` and the client capture port 0, the spy port of render port 0.
  DWORD Open(const std::string& path) {
    filter_ = CreateFileW(Platform::ToUtf16(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    if (filter_ == INVALID_HANDLE_VALUE) return GetLastError();
    KSPROPERTY request{MidiPropertySetId, MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET};
    ULONG port = 0;
    DWORD bytes = 0;
    return DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, sizeof(request), &port, sizeof(port), &bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  void Close() {
    if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
    filter_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE filter_ = INVALID_HANDLE_VALUE;
};

// ---- the scenarios ----

enum class Moment { BufferSwitch, InsideSysEx, RenderWrite };

struct UnplugCase {
  const char* name;
  Moment moment;
};

// A SysEx written in two frames: the unplug comes after the first reached the device.
constexpr size_t SysExSplit = 600;
Bytes LongSysEx() {
  Bytes bytes{0xF0, 0x7D};
  for (int i = 0; i < 1500; ++i) bytes.push_back(static_cast<UCHAR>(i & 0x7F));
  bytes.push_back(0xF7);
  return bytes;
}

const Bytes NoteOn{0x90, 0x3C, 0x64};

class UnplugReplugTest : public AsioMachineTest, public ::testing::WithParamInterface<UnplugCase> {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    AsioMachineTest::SetUp();
    host = &record_;
  }

  void TearDown() override {
    recorder_.Close();
    player_.Close();
    midi_.Close();
    control_.Close();
    if (driver_ != nullptr) driver_->Release();
    driver_ = nullptr;
    if (threaded_) {
      Platform::Kernel::StopExecution();
      Platform::Kernel::StartExecution(ExecutionMode::Pumped);
    }
    AsioMachineTest::TearDown();
    host = nullptr;
    EXPECT_EQ(ThreadCount(), threadsBefore_) << "threads left";
  }

  void RunThreaded() {
    Platform::Kernel::StopExecution();
    Platform::Kernel::StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  // Steps virtual time with every thread idle between steps; the clients take what completed.
  void Step(LONGLONG milliseconds) {
    for (LONGLONG ms = 0; ms < milliseconds; ++ms) {
      ASSERT_TRUE(Platform::Kernel::Testing::StepMilliseconds(1)) << "a thread never went back to its wait";
      PumpClients();
    }
  }

  // Runs `call` on a watched thread of its own while time steps on in lock-step, until it returns:
  // the driver answers some calls (a pin's RUN, a start of the device, a stop) only as the device's
  // time passes. Answers whether it returned within `mostMs`.
  template <class Call>
  static bool StepWhile(Call call, LONGLONG mostMs = 5000) {
    return Platform::Kernel::Testing::RunInLockStep(call, mostMs);
  }

  void PumpClients() {
    for (size_t before = SIZE_MAX; before != Completions();) {
      before = Completions();
      recorder_.Pump(false);
      player_.Pump(false);
      midi_.Pump();
    }
  }

  size_t Completions() const {
    return recorder_.Frames().size() + player_.Frames().size() + midi_.Completed().size();
  }

  size_t Switches() {
    std::lock_guard guard(record_.lock);
    return record_.switches;
  }

  // KestrelAsio created and initialised as a host makes it, with 8 inputs and
  // 4 outputs of 256 frames, started.
  void StartHost() {
    ASSERT_TRUE(StepWhile([&] {
      driver_ = Load::CreateDriver();
      ASSERT_NE(driver_, nullptr);
      std::vector<ASIOBufferInfo> infos;
      for (LONG c = 0; c < 8; ++c) infos.push_back({ASIOTrue, c, {}});
      for (LONG c = 0; c < 4; ++c) infos.push_back({ASIOFalse, c, {}});
      ASSERT_EQ(driver_->createBuffers(infos.data(), 12, 256, &Callbacks), ASE_OK);
      ASSERT_EQ(driver_->getSampleRate(&rate_), ASE_OK);
      ASSERT_EQ(driver_->start(), ASE_OK);
    }));
  }

  // What a host does on a reset request: stop, give the buffers back, let the driver go.
  void DropHost() {
    ASSERT_TRUE(StepWhile([&] { Load::DropDriver(driver_); }));
    driver_ = nullptr;
  }

  // The wave, MIDI and control clients on the device's current filters, running.
  void OpenClients() {
    ASSERT_EQ(recorder_.Open(CaptureReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(player_.Open(RenderReference, 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
    const ULONG tenMs = static_cast<ULONG>(rate_) / 100 * 4;
    ASSERT_EQ(recorder_.Start(tenMs, 4), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(player_.Start(Bytes(static_cast<size_t>(rate_) * 4 * 2, 0x11), tenMs, 4),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(midi_.Open(machine_->devices.at(0)), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(midi_.Read());
    ASSERT_TRUE(midi_.Read());
    ASSERT_EQ(control_.Open(machine_->ControlFilterPaths().at(0)), static_cast<DWORD>(ERROR_SUCCESS));
  }

  void CloseClients() {
    recorder_.Close();
    player_.Close();
    midi_.Close();
    control_.Close();
  }

  Platform::Usb::SimulatedDevice& Simulated() {
    return *machine_->controller.DeviceOf(machine_->devices.at(0)->PhysicalDeviceObject);
  }

  HostRecord record_;
  IASIO* driver_ = nullptr;
  ASIOSampleRate rate_ = 0;
  Recorder recorder_;
  Player player_;
  MidiClient midi_;
  ControlClient control_;
  bool threaded_ = false;
  size_t threadsBefore_ = 0;
};

TEST_P(UnplugReplugTest, EveryClientSeesTheDeviceGoAndReopensItWhenItReturns) {
  const Moment moment = GetParam().moment;
  BringUp(1);
  const size_t handlesStarted = Platform::Win32::OpenHandleCount();
  RunThreaded();
  StartHost();
  ASSERT_TRUE(StepWhile([&] { OpenClients(); }));
  Step(100);
  ASSERT_GT(Switches(), 0u) << "the host streams";

  // ---- the unplug at its moment ----
  std::atomic<bool> unplugged{false};
  const auto unplug = [&] {
    machine_->Unplug(0);
    unplugged = true;
  };
  const auto unplugStepping = [&] { ASSERT_TRUE(StepWhile(unplug)); };
  const size_t midiBefore = midi_.Completed().size();
  const Bytes sysEx = LongSysEx();
  bool sysExRestQueued = false;
  switch (moment) {
    case Moment::BufferSwitch: {
      std::lock_guard guard(record_.lock);
      record_.action = unplug;
      record_.actionAt = record_.switches + 2;
      break;
    }
    case Moment::InsideSysEx:
      ASSERT_TRUE(midi_.Write(Bytes(sysEx.begin(), sysEx.begin() + SysExSplit)));
      Step(2);
      unplugStepping();
      sysExRestQueued = midi_.Write(Bytes(sysEx.begin() + SysExSplit, sysEx.end()));
      break;
    case Moment::RenderWrite:
      ASSERT_TRUE(midi_.Write(NoteOn));
      unplugStepping();
      break;
  }
  for (int ms = 0; ms < 100 && !unplugged; ++ms) Step(1);
  ASSERT_TRUE(unplugged) << "the switch that unplugs came";
  const size_t wavePending = recorder_.Queued() + player_.Queued();
  const size_t recorderBefore = recorder_.Frames().size();
  const size_t playerBefore = player_.Frames().size();
  Step(50);
  WaitLibraryIdle();
  Step(1);
  // The pins hold their frames until their programs, told the device is gone, stop them.
  EXPECT_GT(recorder_.Queued() + player_.Queued(), 0u) << "the pins hold their frames until stopped";
  ASSERT_TRUE(StepWhile([&] {
    recorder_.SetState(KSSTATE_STOP);
    player_.SetState(KSSTATE_STOP);
    midi_.Stop();
  }));
  Step(1);

  // The host: one reset request, and nothing it asks reaches a filter any more.
  EXPECT_EQ(record_.resets, 1);
  TakeTrace();
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ(driver_->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(std::make_pair(inputs, outputs), std::make_pair(LONG{0}, LONG{0}));
  LONG inputLatency = 0;
  LONG outputLatency = 0;
  EXPECT_NE(driver_->getLatencies(&inputLatency, &outputLatency), ASE_OK);
  EXPECT_TRUE(TakeTrace().empty()) << "a request reached a filter after the unplug";
  // Wave: nothing is left pending. A frame a pin held at the unplug completed as not connected,
  // those still queued behind it as cancelled by the stop (whether a pin held one at that instant
  // depends on the moment), and a frame the device finished with in the milliseconds the unplug
  // took (a render frame whose bytes went into the ring, a capture frame filled) without error.
  EXPECT_EQ(recorder_.Queued() + player_.Queued(), 0u);
  ASSERT_GE(recorder_.Frames().size() - recorderBefore + player_.Frames().size() - playerBefore, wavePending);
  const auto expectGone = [](const std::vector<WaveClients::WaveStream::Frame>& frames, size_t from) {
    for (size_t i = from; i < frames.size(); ++i) {
      const DWORD error = frames[i].Error;
      EXPECT_TRUE(error == NotConnected || error == static_cast<DWORD>(ERROR_OPERATION_ABORTED) ||
                  error == ERROR_SUCCESS)
          << "frame " << i << ": error " << error;
    }
  };
  expectGone(recorder_.Frames(), recorderBefore);
  expectGone(player_.Frames(), playerBefore);
  // MIDI: the capture reads completed as not connected; a render frame completes once the driver
  // has taken its bytes, so one written just before the unplug may also have gone through.
  EXPECT_EQ(midi_.Queued(), 0u);
  size_t midiReads = 0;
  for (size_t i = midiBefore; i < midi_.Completed().size(); ++i) {
    SCOPED_TRACE("MIDI frame " + std::to_string(i));
    const MidiClient::Done& done = midi_.Completed()[i];
    midiReads += !done.Render;
    if (done.Render) {
      EXPECT_TRUE(done.Error == ERROR_SUCCESS || done.Error == NotConnected) << done.Error;
    } else {
      EXPECT_EQ(done.Error, NotConnected);
    }
  }
  EXPECT_EQ(midiReads, 2u);
  if (moment == Moment::InsideSysEx) {
    // The first part went out; the rest, written after the unplug, never reached the device.
    const Bytes received = Simulated().ReceivedMidi();
    ASSERT_GE(received.size(), 4u);
    EXPECT_EQ(received[1], 0xF0) << "the SysEx began";
    for (UCHAR byte : received) EXPECT_NE(byte, 0xF7) << "the SysEx ended on the device";
    if (sysExRestQueued) {
      EXPECT_EQ(midi_.Completed().back().Error, NotConnected);
    }
  }
  DropHost();
  ASSERT_TRUE(StepWhile([&] { CloseClients(); }));
  Step(10);

  // ---- the replug ----
  bool replugged = false;
  ASSERT_TRUE(StepWhile([&] { replugged = machine_->Replug(0); }));
  ASSERT_TRUE(replugged);
  WaitLibraryIdle();
  Step(10);
  StartHost();
  const size_t recorderBase = recorder_.Frames().size();
  const size_t playerBase = player_.Frames().size();
  const size_t midiBase = midi_.Completed().size();
  ASSERT_TRUE(StepWhile([&] { OpenClients(); }));
  const size_t switchesBefore = Switches();
  ASSERT_TRUE(midi_.Write(NoteOn));
  constexpr LONGLONG StreamMs = 500;
  Step(StreamMs);
  const size_t served = Switches() - switchesBefore;
  // The device starts streaming after its start threshold, so the first switches come later.
  const double expected = StreamMs * rate_ / 1000.0 / 256.0;
  EXPECT_GE(static_cast<double>(served), expected - 10) << "the host streams again";
  EXPECT_LE(static_cast<double>(served), expected + 1);
  EXPECT_EQ(record_.resets, 1);
  EXPECT_GT(recorder_.Frames().size() - recorderBase, 10u);
  for (size_t i = recorderBase; i < recorder_.Frames().size(); ++i) {
    EXPECT_EQ(recorder_.Frames()[i].Error, static_cast<DWORD>(ERROR_SUCCESS)) << "capture frame " << i;
  }
  EXPECT_GT(player_.Frames().size() - playerBase, 10u);
  for (size_t i = playerBase; i < player_.Frames().size(); ++i) {
    EXPECT_EQ(player_.Frames()[i].Error, static_cast<DWORD>(ERROR_SUCCESS)) << "render frame " << i;
  }
  ASSERT_GT(midi_.Completed().size(), midiBase);
  EXPECT_TRUE(midi_.Completed()[midiBase].Render);
  EXPECT_EQ(midi_.Completed()[midiBase].Error, static_cast<DWORD>(ERROR_SUCCESS));
  const Bytes received = Simulated().ReceivedMidi();
  ASSERT_GE(received.size(), 4u);
  EXPECT_EQ(Bytes(received.end() - 3, received.end()), NoteOn) << "the device received the note";
  DropHost();
  ASSERT_TRUE(StepWhile([&] { CloseClients(); }));
  Step(10);
  EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesStarted) << "handles left open";
  // The fixture's tear-down removes the device and unloads the driver: then no pool block may be
  // held under any tag, and no handle or thread may be left.
}

INSTANTIATE_TEST_SUITE_P(Moments, UnplugReplugTest,
                         ::testing::Values(UnplugCase{"DuringABufferSwitch", Moment::BufferSwitch},
                                           UnplugCase{"InsideASysEx", Moment::InsideSysEx},
                                           UnplugCase{"DuringARenderWrite", Moment::RenderWrite}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a control read pending at the unplug ----

// How the control client lets go of its capture port once it saw the notification event.
enum class LetGo { ClosePort, CloseAllPorts, CloseFilter };

struct ControlReadCase {
  const char* name;
  LetGo letGo;
  DWORD error;  // the pended read's answer
};

// A control client with a read pended on the spy port (capture port 0) when the device goes: the
// notification event tells it, and it lets go of the port. Closing the port or every port completes
// the read without data (no result: 0 bytes, success); closing the filter's handle cancels the
// request still waiting in the port's queue before the filter goes.
class ControlReadAtUnplugTest : public AsioMachineTest, public ::testing::WithParamInterface<ControlReadCase> {
 protected:
  void TearDown() override {
    if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
    if (reader_.joinable()) reader_.join();
    if (buffer_ != nullptr) VirtualFree(buffer_, 0, MEM_RELEASE);
    if (notification_ != nullptr) CloseHandle(notification_);
    AsioMachineTest::TearDown();
  }

  DWORD Request(ULONG id, ULONG flags, void* request, DWORD requestSize, void* data, DWORD dataSize, DWORD* bytes,
                const GUID& set = MidiPropertySetId) {
    const KSPROPERTY property{set, id, flags};
    std::memcpy(request, &property, sizeof(property));
    return DeviceIoControl(filter_, IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  DWORD SetPort(ULONG id, ULONG port) {
    KSPROPERTY plain{};
    DWORD bytes = 0;
    return Request(id, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &port, sizeof(port), &bytes);
  }

  // The read of capture port 0 on a thread of its own; it has pended once its buffer is locked.
  void PendRead() {
    reader_ = std::thread([this] {
      MidiReadRequest read{};
      read.Port = 0;
      read.Buffer = reinterpret_cast<ULONG_PTR>(buffer_);
      read.Length = BufferBytes;
      readError_ = Request(MidiPropertyRead, KSPROPERTY_TYPE_GET, &read, sizeof(read), &result_, sizeof(result_),
                           &readBytes_);
      readDone_ = true;
    });
    ASSERT_TRUE(AsioTesting::Eventually([] { return Platform::Kernel::LockedMdlCount() == 1; }))
        << "the read pends with its buffer locked";
    EXPECT_FALSE(readDone_);
  }

  static constexpr ULONG BufferBytes = 4096;
  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE notification_ = nullptr;
  UCHAR* buffer_ = nullptr;
  std::thread reader_;
  std::atomic<bool> readDone_{false};
  DWORD readError_ = ERROR_SUCCESS;
  DWORD readBytes_ = 0;
  MidiReadResult result_{};
};

TEST_P(ControlReadAtUnplugTest, TheNotificationEventComesAndLettingGoOfThePortCompletesTheRead) {
  const ControlReadCase& param = GetParam();
  ASSERT_TRUE(machine_->PlugKestrel());
  const size_t handlesStarted = Platform::Win32::OpenHandleCount();
  filter_ = CreateFileW(Platform::ToUtf16(machine_->ControlFilterPaths().at(0)).c_str(), GENERIC_READ | GENERIC_WRITE,
                        0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(filter_, INVALID_HANDLE_VALUE);
  notification_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  KSPROPERTY plain{};
  ULONGLONG handle = reinterpret_cast<ULONG_PTR>(notification_);
  DWORD bytes = 0;
  ASSERT_EQ(Request(DevicePropertyRegisterNotification, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &handle,
                    sizeof(handle), &bytes, DevicePropertySetId),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetPort(MidiPropertyOpenCapturePort, 0), static_cast<DWORD>(ERROR_SUCCESS));
  buffer_ = static_cast<UCHAR*>(VirtualAlloc(nullptr, BufferBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(buffer_, nullptr);
  PendRead();

  machine_->Unplug(0);
  Platform::Kernel::RunPending();
  ASSERT_EQ(WaitForSingleObject(notification_, 0), WAIT_OBJECT_0) << "the notification event is set";
  EXPECT_FALSE(readDone_) << "the unplug alone completes no read";

  switch (param.letGo) {
    case LetGo::ClosePort:
      EXPECT_EQ(SetPort(MidiPropertyCloseCapturePort, 0), static_cast<DWORD>(ERROR_SUCCESS));
      break;
    case LetGo::CloseAllPorts:
      EXPECT_EQ(SetPort(MidiPropertyCloseAllPorts, 0), static_cast<DWORD>(ERROR_SUCCESS));
      break;
    case LetGo::CloseFilter:
      CloseHandle(filter_);
      filter_ = INVALID_HANDLE_VALUE;
      break;
  }
  Platform::Kernel::RunPending();
  ASSERT_TRUE(AsioTesting::Eventually([this] { return readDone_.load(); })) << "the pended read completed";
  reader_.join();
  EXPECT_EQ(readError_, param.error);
  EXPECT_EQ(readBytes_, 0u) << "no result";
  EXPECT_EQ(result_.ByteCount, 0u);
  EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 0u) << "the read's buffer is let go of";

  if (filter_ != INVALID_HANDLE_VALUE) {
    ULONG unused = 0;
    EXPECT_EQ(Request(DevicePropertyReleaseNotification, KSPROPERTY_TYPE_SET, &plain, sizeof(plain), &unused,
                      sizeof(unused), &bytes, DevicePropertySetId),
              static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(filter_);
    filter_ = INVALID_HANDLE_VALUE;
  }
  CloseHandle(notification_);
  notification_ = nullptr;
  Platform::Kernel::RunPending();
  EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesStarted) << "handles left open";
  // The fixture's tear-down removes the device and unloads the driver: then no pool block may be
  // held under any tag.
}

INSTANTIATE_TEST_SUITE_P(
    LetGo, ControlReadAtUnplugTest,
    ::testing::Values(ControlReadCase{"ClosingThePort", LetGo::ClosePort, ERROR_SUCCESS},
                      ControlReadCase{"ClosingEveryPort", LetGo::CloseAllPorts, ERROR_SUCCESS},
                      ControlReadCase{"ClosingTheFilter", LetGo::CloseFilter, ERROR_OPERATION_ABORTED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
