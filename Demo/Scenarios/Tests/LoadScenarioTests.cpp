// The load scenario: the ASIO host, the wave recorder and player, the MIDI program and the control
// client on the spy port, all at once on one Kestrel. On virtual time in lock-step every switch
// comes and every byte arrives as sent; on real threads only what holds however slow the machine
// is. Either way nothing is held once every handle is closed.
#include "Demo/Scenarios/LoadClients.h"

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Testing/Soak.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>

namespace {

using Platform::Kernel::ExecutionMode;
using Platform::Kernel::StartExecution;
using Platform::Kernel::StopExecution;
namespace Clock = Platform::Clock;

class LoadScenarioTest : public AsioTesting::AsioMachineTest {
 protected:
  void SetUp() override {
    threadsBefore_ = ThreadCount();
    AsioMachineTest::SetUp();
  }

  void TearDown() override {
    // The clients close their handles and release the driver while the kernel still runs threaded.
    clients_.reset();
    if (threaded_) {
      StopExecution();
      StartExecution(ExecutionMode::Pumped);
    }
    AsioMachineTest::TearDown();
    ExpectNoPoolBlockHeld();
    EXPECT_EQ(ThreadCount(), threadsBefore_) << "threads left";
  }

  // KestrelAsio made and initialised, and every client of the load opened on it with `seconds` of
  // the player's pattern.
  void OpenClients(ULONG seconds) {
    BringUp(1);
    IASIO* driver = Create();
    ASSERT_NE(driver, nullptr);
    clients_ = std::make_unique<Load::Clients>(driver, *machine_);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    ASSERT_EQ(clients_->Open(seconds), "");
  }

  // The kernel on its own threads; the clock stays as the test set it.
  void RunThreaded() {
    StopExecution();
    StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  std::unique_ptr<Load::Clients> clients_;
  bool threaded_ = false;
  size_t threadsBefore_ = 0;
};

// Thirty simulated seconds (the soak's; the suite runs five) take about 40 s under the sanitizers on
// a busy machine: nearly all of it goes to handing the processor between the kernel's, the driver's
// and the test's threads every simulated millisecond (futex wake-ups and context switches), little
// to the driver's own work.
TEST_F(LoadScenarioTest, SimulatedSecondsOnThreadsMissNoSwitchAndLoseNothing) {
  const ULONG Seconds = Platform::Testing::SuiteOrSoak(5u, 30u);
  ASSERT_NO_FATAL_FAILURE(OpenClients(Seconds));
  Load::Clients& clients = *clients_;
  {
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    clients.Schedule(runner, 0, Seconds * 1000);
    ASSERT_TRUE(runner.Run(Seconds * 1000));
    EXPECT_EQ(runner.FailedActions(), 0u) << runner.Timeline();
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text());

    // The host: one switch per 256 frames, none skipped or repeated, and its inputs the device's
    // ramp bit for bit.
    EXPECT_EQ(outcome.SwitchesOutOfStep, 0u);
    EXPECT_GE(outcome.Switches, (Seconds - 1ull) * outcome.Rate / Load::AsioFrames);
    EXPECT_TRUE(outcome.HostInputExact);
    EXPECT_GE(outcome.HostInputFrames, (Seconds - 1ull) * outcome.Rate);
    // The recorder: the device's ramp, whole.
    EXPECT_TRUE(outcome.CaptureExact);
    EXPECT_EQ(outcome.CaptureFailed, 0u);
    EXPECT_GE(outcome.CapturedSampleFrames, (Seconds - 1ull) * outcome.Rate);
    // The player: each frame at the device as played or as the host wrote it later, bit for bit, the
    // host's own outputs its marks; over the whole run.
    EXPECT_TRUE(outcome.RenderExact) << "first wrong frame " << outcome.RenderFirstWrongFrame;
    EXPECT_EQ(outcome.RenderGaps, 0u);
    EXPECT_EQ(outcome.RenderFailed, 0u);
    EXPECT_EQ(outcome.RenderedSampleFrames + outcome.RenderOverwrittenFrames, outcome.RenderSpanFrames);
    EXPECT_GE(outcome.RenderSpanFrames, (Seconds - 1ull) * outcome.Rate);
    EXPECT_GT(outcome.RenderedSampleFrames, outcome.RenderSpanFrames / 4);
    // MIDI: every message once, in order, each way.
    EXPECT_EQ(outcome.MidiFailedRequests, 0u);
    EXPECT_GE(outcome.MidiSent, Seconds * 100ull - 20 - 1);
    EXPECT_TRUE(outcome.MidiRenderExact);
    EXPECT_TRUE(outcome.MidiSpyExact);
    EXPECT_TRUE(outcome.MidiCaptureExact);
    EXPECT_EQ(outcome.MidiAtDevice, outcome.MidiSent);
    EXPECT_EQ(outcome.MidiSpied, outcome.MidiSent);
    EXPECT_EQ(outcome.MidiCaptured, outcome.MidiFromDevice);
    // Each full second counts the same switches, give or take the one that straddles it.
    ASSERT_EQ(runner.Seconds().size(), Seconds);
    for (ULONG s = 1; s + 1 < Seconds; ++s) {
      SCOPED_TRACE(s);
      EXPECT_NEAR(static_cast<double>(runner.Seconds()[s].Switches), outcome.Rate / double(Load::AsioFrames), 1.0);
      EXPECT_GT(runner.Seconds()[s].WaveFrames, 0u);
      EXPECT_GT(runner.Seconds()[s].MidiMessages, 0u);
    }
  }
}

// The Kestrel pulled out mid-stream and plugged back in: on the reset request every client lets go,
// and once the device is back as a new instance every client opens it again and moves; what the
// clients sent and received after the replug arrives whole, as without one.
TEST_F(LoadScenarioTest, AfterAReplugEveryClientReopensTheNewInstanceAndLosesNothing) {
  constexpr ULONG Seconds = 4;
  constexpr ULONG UnplugMs = 1500;
  constexpr ULONG ReplugMs = 2000;
  ASSERT_NO_FATAL_FAILURE(OpenClients(Seconds));
  Load::Clients& clients = *clients_;
  const std::string pathBefore = machine_->ControlFilterPaths().at(0);
  {
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Virtual);
    clients.Schedule(runner, 0, Seconds * 1000);
    clients.ScheduleReplug(runner, UnplugMs, ReplugMs);
    ASSERT_TRUE(runner.Run(Seconds * 1000));
    const std::string timeline = runner.Timeline();
    SCOPED_TRACE(timeline);
    EXPECT_EQ(runner.FailedActions(), 0u);
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text());
    EXPECT_NE(machine_->ControlFilterPaths().at(0), pathBefore) << "the device came back as a new instance";

    // One reset request, and two stretches in which every client moved; the host's switches in
    // step, its inputs and the recording the device's ramp, unbroken, in each.
    EXPECT_EQ(outcome.ResetRequests, 1u);
    ASSERT_EQ(outcome.Stretches.size(), 2u);
    for (size_t i = 0; i < outcome.Stretches.size(); ++i) {
      SCOPED_TRACE("stretch " + std::to_string(i));
      const Load::Stretch& stretch = outcome.Stretches[i];
      EXPECT_GT(stretch.Switches, 0u);
      EXPECT_EQ(stretch.SwitchesOutOfStep, 0u);
      EXPECT_GT(stretch.HostInputFrames, 0u);
      EXPECT_EQ(stretch.HostInputBreaks, 0u);
      EXPECT_EQ(stretch.CaptureRampStretches, 1u);
      EXPECT_GT(stretch.CaptureFrames, 0u);
      EXPECT_GT(stretch.RenderFrames, 0u);
      EXPECT_GT(stretch.MidiSent, 0u);
      EXPECT_GT(stretch.MidiCaptured, 0u);
      EXPECT_GT(stretch.MidiSpied, 0u);
    }
    // After the replug: every switch in step, the ramp whole, the player's frames and every MIDI
    // message as sent.
    const ULONGLONG streamed = Seconds * 1000ull - ReplugMs;
    EXPECT_EQ(outcome.SwitchesOutOfStep, 0u);
    EXPECT_TRUE(outcome.HostInputExact);
    // The replug and the opening take part of the time after it.
    EXPECT_GE(outcome.Switches, streamed / 2 * outcome.Rate / 1000 / Load::AsioFrames);
    EXPECT_TRUE(outcome.CaptureExact);
    EXPECT_EQ(outcome.CaptureFailed, 0u);
    EXPECT_TRUE(outcome.RenderExact) << "first wrong frame " << outcome.RenderFirstWrongFrame;
    EXPECT_EQ(outcome.RenderGaps, 0u);
    EXPECT_EQ(outcome.RenderFailed, 0u);
    EXPECT_EQ(outcome.MidiFailedRequests, 0u);
    EXPECT_TRUE(outcome.MidiRenderExact);
    EXPECT_TRUE(outcome.MidiSpyExact);
    EXPECT_TRUE(outcome.MidiCaptureExact);
    EXPECT_GT(outcome.MidiSent, 0u);

    // The timeline shows the unplug, the reset request and the clients letting go, then the replug
    // and the clients opening again, in that order.
    std::vector<std::string> events;
    for (const Scenario::Second& second : runner.Seconds()) events.insert(events.end(), second.Events.begin(), second.Events.end());
    const std::vector<std::string> expected = {"start every client", "unplug Kestrel 0",   "reset request",
                                               "stop every client",  "replug Kestrel 0",   "start every client",
                                               "stop every client"};
    EXPECT_EQ(events, expected);
  }
}

// On real threads and the real clock only what holds on a slow machine: nothing hangs, every client
// moves, and nothing is held at the end (checked as the test is torn down). An overloaded machine
// leaves the simulated device behind real time, and the stream starts again after every gap, so the
// run lasts until every client has moved; the limit only keeps a hang from lasting.
TEST_F(LoadScenarioTest, RealThreadsMoveEveryClientAndLeaveNothing) {
  constexpr ULONG LimitMs = 120'000;
  ASSERT_NO_FATAL_FAILURE(OpenClients(3));
  Load::Clients& clients = *clients_;
  {
    Clock::UseRealTime();
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Real);
    clients.Schedule(runner, 0, LimitMs);
    while (!clients.EveryClientMoved() && runner.ElapsedMs() < LimitMs) ASSERT_TRUE(runner.Run(100));
    EXPECT_TRUE(clients.Stop());
    EXPECT_EQ(runner.FailedActions(), 0u) << runner.Timeline();
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text());
    EXPECT_GT(outcome.Switches, 0u);
    EXPECT_GT(outcome.CaptureFrames, 0u);
    EXPECT_GT(outcome.RenderFrames, 0u);
    EXPECT_GT(outcome.MidiSent, 0u);
  }
}

// Two unplug-and-replug cycles while the load runs on real threads and the real clock, and only what
// holds however slow the machine is. Each stretch lasts a third of the run, or longer until the
// MIDI program and the control client moved in it, but never past a bound; then the device goes and
// comes back, and at the end every client is stopped. Every client is running again after each replug (the host's driver made
// and started, every pin in RUN, the spy port open), and the MIDI program and the control client
// move in every stretch. Whether audio moves is not asserted: a machine too loaded to keep real time
// lets the device fall behind and the stream restart again and again (eight copies of this test on
// two busy cores saw no buffer switch in a whole minute); on virtual time it is, after the replug.
// Nothing is held at the end (checked as the test is torn down: pool tags, handles, threads).
TEST_F(LoadScenarioTest, TwoReplugsOnRealThreadsBringEveryClientBackAndLeaveNothing) {
  const ULONG Seconds = Platform::Testing::SuiteOrSoak(6u, 30u);
  constexpr ULONG Cycles = 2;
  const ULONG StretchMs = Seconds * 1000 / (Cycles + 1);
  constexpr ULONG StretchBoundMs = 60'000;
  constexpr ULONG AwayMs = 500;
  ASSERT_NO_FATAL_FAILURE(OpenClients(Seconds));
  Load::Clients& clients = *clients_;
  {
    Clock::UseRealTime();
    RunThreaded();
    Scenario::Runner runner(Scenario::Clocking::Real);
    clients.ScheduleStart(runner, 0);
    const auto midiMoved = [&clients] {
      const Load::Stretch now = clients.Current();
      return now.MidiSent > 0 && now.MidiCaptured > 0 && now.MidiSpied > 0;
    };
    const auto runStretch = [&] {
      const ULONG from = runner.NowMs();
      while (runner.NowMs() - from < StretchMs || (!midiMoved() && runner.NowMs() - from < StretchBoundMs)) {
        runner.Run(100);
      }
    };
    // Actions go after the timeline's end so far: the next run reaches them, however late the
    // machine got there.
    for (ULONG cycle = 0; cycle < Cycles; ++cycle) {
      runStretch();
      const ULONG unplugMs = runner.ElapsedMs() + 1;
      clients.ScheduleReplug(runner, unplugMs, unplugMs + AwayMs);
      runner.Run(AwayMs + 1);
    }
    runStretch();
    clients.ScheduleStop(runner, runner.ElapsedMs() + 1);
    runner.Run(1);
    const std::string timeline = runner.Timeline();
    SCOPED_TRACE(timeline);
    // Every action went through: each unplug and replug, each letting go, each opening and start.
    EXPECT_EQ(runner.FailedActions(), 0u);
    ULONG replugs = 0;
    for (const Scenario::Second& second : runner.Seconds()) {
      for (const std::string& event : second.Events) replugs += event == "replug Kestrel 0";
    }
    EXPECT_EQ(replugs, Cycles);
    const Load::Outcome outcome = clients.Finish();
    SCOPED_TRACE(outcome.Text());
    ASSERT_EQ(outcome.Stretches.size(), Cycles + 1);
    for (size_t i = 0; i < outcome.Stretches.size(); ++i) {
      SCOPED_TRACE("stretch " + std::to_string(i));
      const Load::Stretch& stretch = outcome.Stretches[i];
      EXPECT_GT(stretch.MidiSent, 0u);
      EXPECT_GT(stretch.MidiCaptured, 0u);
      EXPECT_GT(stretch.MidiSpied, 0u);
    }
  }
}

}  // namespace
