// The load scenario's clients on one Kestrel (the ASIO host through KestrelAsio, a wave recorder and
// a wave player, a MIDI program on the MIDI filter and a control client on the spy port) through
// what the power manager, Plug and Play and a rate change bring. The kernel runs on its own threads
// in virtual time, stepped a millisecond at a time with every thread idle between steps.
//
// What each client sees:
// - Power down to D3 and up to D0: the device stops and its streaming resumes by itself. The host
//   is asked nothing, gets no switch while the device sleeps and every switch after, in step; the
//   recorder and the player have no frame while it sleeps and go on after it, none failed, the
//   recording the device's ramp in stretches; MIDI goes on both ways.
// - Plug and Play Stop and Start with every filter open: the factories are disabled and kept, and
//   the same ones come back enabled. The host gets one reset request and no switch after it (its
//   driver closed the device); the wave and MIDI clients resume after the start as after a power
//   cycle; a recorder opened afterwards on the factory that came back records.
// - A rate change while a wave client runs: the host's setSampleRate is refused at its first
//   question and the host is told nothing; a control client's rate is refused too, and the device
//   keeps its rate once every client has stopped. Nothing is lost on the way. With only the host running the change goes through and everyone agrees on the new rate.
// Afterwards no pool block, no handle and no thread is left.
#include "Demo/Scenarios/LoadClients.h"

#include "Demo/Clients/WaveClients.h"
#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/AudioFilterFactory.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Platform::Kernel::ExecutionMode;
using Platform::Kernel::StartExecution;
using Platform::Kernel::StopExecution;
using Progress = Load::Clients::Progress;
using Scenario::ActionKind;

constexpr char16_t CaptureReference[] = u"MULTICHANNELI";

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

class PowerAndRateTest : public AsioTesting::AsioMachineTest {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    AsioMachineTest::SetUp();
  }

  void TearDown() override {
    if (threaded_) {
      StopExecution();
      StartExecution(ExecutionMode::Pumped);
    }
    AsioMachineTest::TearDown();
    ExpectNoPoolBlockHeld();
    EXPECT_EQ(ThreadCount(), threadsBefore_) << "threads left";
  }

  IASIO* Open() {
    BringUp(1);
    IASIO* driver = Create();
    EXPECT_NE(driver, nullptr);
    if (driver != nullptr) {
      EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    }
    return driver;
  }

  PKSDEVICE Device() const { return machine_->devices[0]; }
  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(Device()->Context); }
  Platform::Usb::SimulatedDevice& Kestrel() const {
    return *machine_->controller.DeviceOf(Device()->PhysicalDeviceObject);
  }
  Scenario::DeviceOnBus Bus() const {
    return {"Kestrel 0", &machine_->controller, Device()->PhysicalDeviceObject, &machine_->pnp, Device()};
  }

  // The kernel on its own threads; the clock stays as the test set it.
  void RunThreaded() {
    StopExecution();
    StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  // The device's rate and, where it differs from it, one other of its list.
  ULONG OtherRate() const {
    const ULONG rate = Context().GetConfigurationSampleRate();
    return rate == 48000 ? 44100 : 48000;
  }

  // A recorder opened on the capture filter as things stand, recording half a second in frames of
  // 10 ms: the rate its format took, whether it started, its frames and those that failed.
  struct Recorded {
    ULONG rate = 0;
    bool started = false;
    size_t frames = 0;
    size_t failed = 0;
  };
  static Recorded RecordNow() {
    Recorded recorded;
    WaveClients::WaveRecorder recorder;
    if (recorder.Open(CaptureReference, 2, 16) != ERROR_SUCCESS) return recorded;
    recorded.rate = recorder.Format().Format.nSamplesPerSec;
    const ULONG frameBytes = recorder.Format().Format.nAvgBytesPerSec / 100;
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    runner.Add({0, ActionKind::StartClient, "recorder", [&] { return recorder.Start(frameBytes, 4) == ERROR_SUCCESS; }});
    runner.AddPump([&] { recorder.Pump(false); });
    recorded.started = runner.Run(500) && runner.FailedActions() == 0;
    // Only what completed while it ran: the close cancels the frames still queued.
    for (const auto& frame : recorder.Frames()) {
      ++recorded.frames;
      recorded.failed += frame.Error != ERROR_SUCCESS;
    }
    runner.Add({runner.ElapsedMs(), ActionKind::StopClient, "recorder", [&] {
                  recorder.Close();
                  return true;
                }});
    runner.Run(1);
    return recorded;
  }

  bool threaded_ = false;
  size_t threadsBefore_ = 0;
};

// Of the control-filter requests traced, those a rate change makes: whether a rate can be used now,
// the ASIO client's stop and start, and the device's rate set.
std::vector<std::string> RateRequests(const std::vector<std::string>& trace) {
  std::vector<std::string> requests;
  for (const std::string& request : trace) {
    if (request == "A18 SET" || request == "A11 SET" || request == "D4 SET" || request == "A10 SET") {
      requests.push_back(request);
    }
  }
  return requests;
}

// A control client setting the device's rate, as the control panel does (the device property set's
// id 4); the Win32 error of the request.
DWORD SetDeviceRate(ULONG rate) {
  HANDLE control = DriverOnKestrel::OpenControlFilter();
  if (control == INVALID_HANDLE_VALUE) return GetLastError();
  KSPROPERTY property{DevicePropertySetId, DevicePropertySampleRate, KSPROPERTY_TYPE_SET};
  DWORD bytes = 0;
  const DWORD error = DeviceIoControl(control, IOCTL_KS_PROPERTY, &property, sizeof(property), &rate, sizeof(rate),
                                      &bytes, nullptr)
                          ? static_cast<DWORD>(ERROR_SUCCESS)
                          : GetLastError();
  CloseHandle(control);
  return error;
}

// Power-down stops the device model and keeps the engine's streaming flags; power-up opens it again
// and streaming resumes without any client doing anything. No control filter is told (only a stop or
// a removal signals the notification events), so the host keeps its driver and is asked nothing.
TEST_F(PowerAndRateTest, PowerDownAndUpWithEveryClientOpenResumesEveryClient) {
  constexpr ULONG Seconds = 4;
  constexpr ULONG DownAtMs = 1500;
  constexpr ULONG UpAtMs = 2000;
  IASIO* driver = Open();
  ASSERT_NE(driver, nullptr);
  {
    Load::Clients clients(driver, *machine_);
    ASSERT_EQ(clients.Open(Seconds), "");
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    clients.Schedule(runner, 0, Seconds * 1000);
    runner.Add(Scenario::PowerDown(DownAtMs, Bus()));
    runner.Add(Scenario::PowerUp(UpAtMs, Bus()));

    ASSERT_TRUE(runner.Run(DownAtMs - 10));
    const Progress awake = clients.Now();
    ASSERT_TRUE(runner.Run(30));
    const Progress down = clients.Now();
    ASSERT_TRUE(runner.Run(UpAtMs - runner.ElapsedMs() - 10));
    const Progress asleep = clients.Now();
    ASSERT_TRUE(runner.Run(Seconds * 1000 - runner.ElapsedMs() - 10));
    const Progress up = clients.Now();
    ASSERT_TRUE(runner.Run(20));
    EXPECT_EQ(runner.FailedActions(), 0u) << runner.Timeline();
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text() + runner.Timeline());

    // While the device sleeps nothing moves.
    EXPECT_GT(awake.Switches, 200u);
    EXPECT_EQ(asleep.Switches, down.Switches) << "no switch while the device sleeps";
    EXPECT_EQ(asleep.CaptureFrames, down.CaptureFrames) << "nothing recorded while the device sleeps";
    EXPECT_EQ(asleep.MidiAtDevice, down.MidiAtDevice) << "no MIDI at the sleeping device";

    // The host: switches again after power-up, asked nothing.
    EXPECT_GT(up.Switches, asleep.Switches + 200) << "the host streams again";
    EXPECT_EQ(outcome.SwitchesOutOfStep, 0u);
    EXPECT_EQ(Load::Clients::HostRequests(), std::vector<LONG>{}) << "a power cycle asks nothing of the host";
    // The recorder and the player: frames again, none failed.
    EXPECT_GT(up.CaptureFrames, asleep.CaptureFrames + 100) << "the recorder records again";
    EXPECT_GT(up.RenderFrames, asleep.RenderFrames + 100) << "the player plays again";
    EXPECT_EQ(up.CaptureFailed, 0u);
    EXPECT_EQ(up.RenderFailed, 0u);
    // Every sample the device's ramp: up to the sleep; the device's first packets after it, which
    // finish the frame the recorder held; and from the restart its stream's discontinuity brings.
    EXPECT_EQ(outcome.CaptureRampStretches, 3u);
    // The host's inputs break where the recording does, and run on unbroken from each break.
    EXPECT_EQ(outcome.HostInputBreaks, 2u);
    // The player: every frame at the device as played or as the host wrote it, with one gap across
    // the sleep of no more frames than the sleep lasted.
    EXPECT_TRUE(outcome.RenderExact) << "first wrong frame " << outcome.RenderFirstWrongFrame;
    EXPECT_EQ(outcome.RenderGaps, 1u);
    EXPECT_LE(outcome.RenderGapFrames, static_cast<ULONGLONG>(UpAtMs - DownAtMs) * outcome.Rate / 1000);
    // MIDI: the program's notes reach the device again, and the device's reach the program.
    EXPECT_GT(up.MidiAtDevice, asleep.MidiAtDevice + 100) << "MIDI reaches the device again";
    EXPECT_GT(up.MidiCaptured, asleep.MidiCaptured + 100) << "the device's MIDI is captured again";
    EXPECT_EQ(outcome.MidiFailedRequests, 0u);
    EXPECT_TRUE(outcome.MidiCaptureExact);
    // What the program sent while the device slept went out once it woke: every message once and
    // in order, at the device and on the spy port.
    EXPECT_EQ(outcome.MidiAtDevice, outcome.MidiSent);
    EXPECT_TRUE(outcome.MidiRenderExact);
    EXPECT_TRUE(outcome.MidiSpyExact);
  }
}

// A Plug and Play Stop with the filters open disables the factories and keeps them; the Start
// enables the same factories under the same interfaces. The stop signals the notification events,
// so the host is asked once for a reset and KestrelAsio closes its device.
TEST_F(PowerAndRateTest, StopAndStartWithFiltersOpenReEnableTheSameFactories) {
  constexpr ULONG Seconds = 3;
  constexpr ULONG StopAtMs = 1000;
  constexpr ULONG StartAtMs = 1500;
  IASIO* driver = Open();
  ASSERT_NE(driver, nullptr);
  const Factories before = FactoriesOf(Device());
  ASSERT_FALSE(before.interfaces.empty());
  {
    Load::Clients clients(driver, *machine_);
    ASSERT_EQ(clients.Open(Seconds), "");
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    clients.Schedule(runner, 0, Seconds * 1000);
    bool disabled = false;
    Scenario::Action stop = Scenario::PnpStop(StopAtMs, Bus());
    runner.Add({StopAtMs, ActionKind::PnpStop, stop.Subject, [&disabled, run = stop.Run] {
                  const bool done = run();
                  disabled = Platform::Ks::ListEnabledInterfaces().empty();
                  return done;
                }});
    runner.Add(Scenario::PnpStart(StartAtMs, Bus()));

    ASSERT_TRUE(runner.Run(StopAtMs - 10));
    const Progress running = clients.Now();
    ASSERT_TRUE(runner.Run(StartAtMs - runner.ElapsedMs() + 10));
    const Progress stopped = clients.Now();
    EXPECT_TRUE(disabled) << "a stopped device offers no filter";
    EXPECT_EQ(FactoriesOf(Device()), before) << "the same factories, enabled again";
    ASSERT_TRUE(runner.Run(Seconds * 1000 - runner.ElapsedMs() - 10));
    const Progress after = clients.Now();
    ASSERT_TRUE(runner.Run(20));
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text() + runner.Timeline());

    // The host: one reset request, and no switch once its driver closed the device.
    EXPECT_GT(running.Switches, 100u);
    EXPECT_EQ(after.Switches, stopped.Switches) << "the host's driver closed its device";
    EXPECT_EQ(Load::Clients::HostRequests(), std::vector<LONG>{kAsioResetRequest});
    // The wave clients kept their pins: the stop keeps the engine's streaming flag, so the start
    // resumes them; none of their frames failed.
    EXPECT_GT(after.CaptureFrames, stopped.CaptureFrames + 100) << "the recorder records again";
    EXPECT_GT(after.RenderFrames, stopped.RenderFrames + 100) << "the player plays again";
    EXPECT_EQ(after.CaptureFailed, 0u);
    EXPECT_EQ(after.RenderFailed, 0u);
    // Every sample the device's ramp, in stretches as across a power cycle.
    EXPECT_EQ(outcome.CaptureRampStretches, 3u);
    // MIDI goes on both ways after the start.
    EXPECT_GT(after.MidiAtDevice, stopped.MidiAtDevice + 100);
    EXPECT_GT(after.MidiCaptured, stopped.MidiCaptured + 100);
    EXPECT_EQ(outcome.MidiFailedRequests, 0u);
    EXPECT_TRUE(outcome.MidiCaptureExact);
    EXPECT_EQ(outcome.MidiAtDevice, outcome.MidiSent);
    EXPECT_TRUE(outcome.MidiRenderExact);
    EXPECT_TRUE(outcome.MidiSpyExact);
  }
  KsAcquireDevice(Device());
  for (PVOID child = KsGetFirstChild(Device()); child != nullptr; child = KsGetNextSibling(child)) {
    if (AudioFilterFactory* audio = KsDeviceContext::AudioFactoryOf(static_cast<PKSFILTERFACTORY>(child))) {
      EXPECT_TRUE(audio->IsEnabled());
    }
  }
  KsReleaseDevice(Device());

  // A new recorder opens the factory that came back and records.
  const Recorded again = RecordNow();
  EXPECT_TRUE(again.started);
  EXPECT_GT(again.frames, 20u);
  EXPECT_EQ(again.failed, 0u);
}

// With a wave client running the device supports no rate but its own, so the host's setSampleRate
// is refused at its first question (-995) and tells the host nothing. A control client's rate is
// refused as well, and the device does not take it later when the last client has stopped.
TEST_F(PowerAndRateTest, RateChangeWhileAWaveClientRunsIsRefusedAndNotTakenLater) {
  constexpr ULONG Seconds = 3;
  IASIO* driver = Open();
  ASSERT_NE(driver, nullptr);
  const ULONG first = Context().GetConfigurationSampleRate();
  const ULONG other = OtherRate();
  {
    Load::Clients clients(driver, *machine_);
    ASSERT_EQ(clients.Open(Seconds), "");
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    clients.Schedule(runner, 0, Seconds * 1000);
    ASIOError hostAnswer = ASE_OK;
    std::vector<std::string> hostRequests;
    ULONG requestedBeforeHost = 0;
    ULONG requestedAfterHost = 0;
    DWORD controlAnswer = ERROR_SUCCESS;
    ULONG requestedAfterControl = 0;
    runner.Add({1000, ActionKind::RateChange, "host", [&] {
                  TakeTrace();
                  requestedBeforeHost = Context().RequestedAsioRate();
                  hostAnswer = driver->setSampleRate(other);
                  hostRequests = RateRequests(TakeTrace());
                  requestedAfterHost = Context().RequestedAsioRate();
                  return true;
                }});
    runner.Add({1500, ActionKind::RateChange, "control client", [&] {
                  controlAnswer = SetDeviceRate(other);
                  requestedAfterControl = Context().RequestedAsioRate();
                  return true;
                }});

    ASSERT_TRUE(runner.Run(2000));
    const Progress refused = clients.Now();
    // The host's driver asked whether the rate can be used now and, refused, went no further: it
    // stopped nothing, set no rate and left none requested.
    EXPECT_EQ(hostAnswer, ASE_NoClock);
    EXPECT_EQ(hostRequests, std::vector<std::string>{"A18 SET"});
    EXPECT_EQ(requestedAfterHost, requestedBeforeHost) << "no rate requested for later";
    EXPECT_NE(requestedAfterHost, other);
    // The control client's rate is refused too, and not kept for later.
    EXPECT_NE(controlAnswer, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(requestedAfterControl, requestedBeforeHost);
    EXPECT_EQ(Context().GetConfigurationSampleRate(), first) << "no switch while the clients run";
    EXPECT_EQ(Kestrel().SampleRate(), first);
    ASSERT_TRUE(runner.Run(Seconds * 1000 - runner.ElapsedMs() - 10));
    const Progress running = clients.Now();
    EXPECT_GT(running.Switches, refused.Switches + 100) << "the host streams on at its rate";
    EXPECT_GT(running.CaptureFrames, refused.CaptureFrames + 50);
    EXPECT_EQ(Context().GetConfigurationSampleRate(), first);

    // The last client stops: the device stays at its rate.
    ASSERT_TRUE(runner.Run(200));
    EXPECT_EQ(runner.FailedActions(), 0u) << runner.Timeline();
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text() + runner.Timeline());
    EXPECT_EQ(Context().GetConfigurationSampleRate(), first);
    EXPECT_EQ(Kestrel().SampleRate(), first);
    EXPECT_EQ(Load::Clients::HostRates(), std::vector<double>{}) << "the host was told of no change";
    EXPECT_EQ(outcome.SwitchesOutOfStep, 0u);
    EXPECT_EQ(outcome.CaptureFailed, 0u);
    EXPECT_TRUE(outcome.CaptureExact);
    EXPECT_EQ(outcome.RenderFailed, 0u);
    EXPECT_TRUE(outcome.RenderExact);
    EXPECT_TRUE(outcome.MidiRenderExact);
    EXPECT_TRUE(outcome.MidiCaptureExact);
    ASIOSampleRate hostRate = 0;
    EXPECT_EQ(driver->getSampleRate(&hostRate), ASE_OK);
    EXPECT_EQ(hostRate, static_cast<double>(first)) << "the host reads the device's rate";
  }
}

// With only the host running, setSampleRate goes through: the host is told, streams on at the new
// rate, and KestrelAsio, the device and a wave client opened afterwards agree on it.
TEST_F(PowerAndRateTest, RateChangeWithOnlyTheHostRunningGoesThroughAndEveryoneAgrees) {
  IASIO* driver = Open();
  ASSERT_NE(driver, nullptr);
  const ULONG other = OtherRate();
  {
    Load::Clients clients(driver, *machine_);
    ASSERT_EQ(clients.Open(1), "");
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    ASIOError started = ASE_HWMalfunction;
    ASIOError answer = ASE_HWMalfunction;
    ASIOError stopped = ASE_HWMalfunction;
    runner.Add({0, ActionKind::StartClient, "host", [&] { return (started = driver->start()) == ASE_OK; }});
    std::vector<std::string> requests;
    runner.Add({500, ActionKind::RateChange, "host", [&] {
                  TakeTrace();
                  answer = driver->setSampleRate(other);
                  requests = RateRequests(TakeTrace());
                  return answer == ASE_OK;
                }});
    ASSERT_TRUE(runner.Run(500));
    const Progress before = clients.Now();
    ASSERT_TRUE(runner.Run(500));
    const Progress after = clients.Now();
    EXPECT_EQ(started, ASE_OK);
    EXPECT_EQ(answer, ASE_OK);
    // Can the rate be used now, stop, set it, start again.
    EXPECT_EQ(requests, (std::vector<std::string>{"A18 SET", "A11 SET", "D4 SET", "A10 SET"}));
    EXPECT_GT(before.Switches, 50u);
    EXPECT_GT(after.Switches, before.Switches + 50) << "the host streams at the new rate";
    EXPECT_EQ(Load::Clients::HostRates(), std::vector<double>{static_cast<double>(other)});
    runner.Add({runner.ElapsedMs(), ActionKind::StopClient, "host", [&] { return (stopped = driver->stop()) == ASE_OK; }});
    ASSERT_TRUE(runner.Run(10));
    EXPECT_EQ(stopped, ASE_OK);
    EXPECT_EQ(runner.FailedActions(), 0u) << runner.Timeline();

    ASIOSampleRate hostRate = 0;
    ASSERT_EQ(driver->getSampleRate(&hostRate), ASE_OK);
    EXPECT_EQ(hostRate, static_cast<double>(other));
    EXPECT_EQ(Context().GetConfigurationSampleRate(), other);
    EXPECT_EQ(Kestrel().SampleRate(), other);
    StreamConfigurationBlock block{};
    Context().StreamClients()->GetStreamConfiguration(&block);
    LONG inputs = 0;
    LONG outputs = 0;
    ASSERT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(static_cast<ULONGLONG>(inputs), block.NumHardwareCaptureChannels);
    EXPECT_EQ(static_cast<ULONGLONG>(outputs), block.NumHardwareRenderChannels);

    // A recorder opened now takes the new rate and records at it.
    const Recorded fresh = RecordNow();
    EXPECT_EQ(fresh.rate, other) << "a new client takes the device's rate";
    EXPECT_TRUE(fresh.started);
    EXPECT_GT(fresh.frames, 20u);
    EXPECT_EQ(fresh.failed, 0u);
    // The host's inputs: the device's ramp starts again at the new rate and runs unbroken from there.
    const Load::Outcome outcome = clients.Finish();
    EXPECT_EQ(outcome.HostInputBreaks, 1u) << outcome.Text();
    EXPECT_GT(outcome.HostInputFrames, static_cast<ULONGLONG>(other) / 4) << outcome.Text();
  }
}

}  // namespace
