// The scenario runner: actions at their time and in their order, per-second counts, failures noted,
// the device's actions reaching the driver, and a bounded run on the real clock.
#include "Demo/Scenarios/Scenario.h"

#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scenario::Action;
using Scenario::ActionKind;
using Scenario::Clocking;
using Scenario::Runner;
namespace Clock = Platform::Clock;

// Shared fixture for the runner tests; it adds nothing to the kernel test base, which supplies the
// virtual clock these tests read through Clock::Now.
class ScenarioTest : public Platform::Kernel::Testing::KernelTest {};

TEST_F(ScenarioTest, ActionsRunAtTheirMillisecondInTheOrderAdded) {
  Runner runner(Clocking::Virtual);
  std::vector<std::string> ran;
  // Each action's callback copies `subject` by value, because the parameter is gone by the time
  // Run calls it, and stamps the virtual time it ran at: the action added for 500 ms records
  // "a@500".
  const auto at = [&](ULONG ms, ActionKind kind, std::string subject) {
    runner.Add({ms, kind, subject, [&ran, subject] {
                  ran.push_back(subject + "@" + std::to_string(Clock::Now() / Clock::TicksPerMillisecond));
                  return true;
                }});
  };
  // Added out of time order on purpose: Run must order by millisecond, and for equal milliseconds
  // ("a" and "b" at 500) keep the order of Add.
  at(1500, ActionKind::StopClient, "c");
  at(500, ActionKind::StartClient, "a");
  at(0, ActionKind::StartClient, "first");
  at(500, ActionKind::PowerDown, "b");
  // Run takes a duration, so this covers 0 to 1000 ms; "c" at 1500 is not yet due and runs only in
  // the second Run, which ends at 2000 ms.
  ASSERT_TRUE(runner.Run(1000));
  EXPECT_EQ(ran, (std::vector<std::string>{"first@0", "a@500", "b@500"}));
  ASSERT_TRUE(runner.Run(1000));
  EXPECT_EQ(ran.back(), "c@1500");
  ASSERT_EQ(runner.Seconds().size(), 2u);
  // Each second's events name the action kind and subject: StartClient reads "start", StopClient
  // "stop", PowerDown "power D3".
  EXPECT_EQ(runner.Seconds()[0].Events, (std::vector<std::string>{"start first", "start a", "power D3 b"}));
  EXPECT_EQ(runner.Seconds()[1].Events, (std::vector<std::string>{"stop c"}));
  EXPECT_EQ(runner.ElapsedMs(), 2000u);
  EXPECT_EQ(runner.FailedActions(), 0u);
}

// Each Second holds how far each counter moved within it, not the counter's value. The expected
// counts hold only if the pump runs once per virtual millisecond, so `ms` tracks elapsed time.
TEST_F(ScenarioTest, EachSecondCountsWhatItsCountersMovedInIt) {
  Runner runner(Clocking::Virtual);
  ULONGLONG ms = 0;
  runner.AddPump([&ms] { ++ms; });
  // Switches every 5 ms, wave frames every 10 ms from the second second on, MIDI only in the third.
  runner.Count({[&ms] { return ms / 5; }, [&ms] { return ms > 1000 ? (ms - 1000) / 10 : 0; },
                [&ms] { return ms > 2000 ? ULONGLONG{7} : 0; }});
  ASSERT_TRUE(runner.Run(3000));
  struct Expected {
    ULONGLONG switches, wave, midi;
  };
  // Worked from the counters. Switches (ms/5) gain 1000/5 = 200 each second. Wave ((ms-1000)/10)
  // reads 0 at 1000 and 100 at 2000, so 0 then 100. MIDI jumps from 0 to 7 after 2000, so only the
  // third second sees 7.
  const Expected expected[] = {{200, 0, 0}, {200, 100, 0}, {200, 100, 7}};
  ASSERT_EQ(runner.Seconds().size(), 3u);
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Scenario::Second& second = runner.Seconds()[i];
    EXPECT_EQ(second.Index, i);
    EXPECT_EQ(second.Switches, expected[i].switches);
    EXPECT_EQ(second.WaveFrames, expected[i].wave);
    EXPECT_EQ(second.MidiMessages, expected[i].midi);
  }
  // The timeline prints one fixed-width row per second: index, switches, wave frames, MIDI. On
  // failure the whole text is shown.
  EXPECT_NE(runner.Timeline().find("       2       200          100              7"), std::string::npos)
      << runner.Timeline();
}

// An action returning false is recorded as "<kind> <subject>: failed" and counted in
// FailedActions. A Note lands among its second's events after the actions that ran before it.
TEST_F(ScenarioTest, AFailedActionAndANoteAreEventsOfTheirSecond) {
  Runner runner(Clocking::Virtual);
  runner.Add({1200, ActionKind::RateChange, "host", [] { return false; }});
  runner.Add({1300, ActionKind::StartClient, "recorder", [] { return true; }});
  runner.AddPump([&runner] {
    // Compares the exact tick of 1400 ms, so the note is taken once, on that millisecond's pump,
    // after the actions at 1200 and 1300.
    if (Clock::Now() == 1400 * Clock::TicksPerMillisecond) runner.Note("reset request");
  });
  ASSERT_TRUE(runner.Run(2000));
  EXPECT_EQ(runner.FailedActions(), 1u);
  EXPECT_TRUE(runner.Seconds()[0].Events.empty());
  EXPECT_EQ(runner.Seconds()[1].Events,
            (std::vector<std::string>{"rate change host: failed", "start recorder", "reset request"}));
}

// The action starts at 990 ms and blocks until about 1020 ms; its event stays in second 0, and
// second 1 stays empty.
TEST_F(ScenarioTest, AnActionThatOutlastsItsSecondIsAnEventOfTheSecondItBeganIn) {
  Runner runner(Clocking::Virtual);
  runner.Add({990, ActionKind::PnpStop, "device", [] {
                // Waits 30 ms of virtual time, past the end of the second.
                HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
                // The manual-reset event is never set, so the wait always ends in WAIT_TIMEOUT
                // after 30 ms of virtual time; that answer makes the action succeed.
                const bool timedOut = WaitForSingleObject(never, 30) == WAIT_TIMEOUT;
                CloseHandle(never);
                return timedOut;
              }});
  ASSERT_TRUE(runner.Run(2000));
  ASSERT_EQ(runner.Seconds().size(), 2u);
  EXPECT_EQ(runner.Seconds()[0].Events, (std::vector<std::string>{"PnP Stop device"}));
  EXPECT_TRUE(runner.Seconds()[1].Events.empty());
  EXPECT_EQ(runner.FailedActions(), 0u);
}

class ScenarioDeviceTest : public ScenarioTest {
 protected:
  // The registry store is emptied before the driver starts, so no value left by an earlier test
  // reaches it.
  void SetUp() override {
    ScenarioTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
  }
  void TearDown() override {
    // The driver is stopped first, and the kernel work it queued is drained, before the base
    // fixture tears down.
    driver.Stop();
    Platform::Kernel::RunPending();
    ScenarioTest::TearDown();
  }
  DriverOnKestrel driver;
};

TEST_F(ScenarioDeviceTest, DeviceActionsReachTheDriverAtTheirTime) {
  const Scenario::DeviceOnBus kestrel{"Kestrel", &driver.controller, driver.physical, &driver.pnp, driver.device};
  Runner runner(Clocking::Virtual);
  runner.Add(Scenario::PowerDown(100, kestrel));
  runner.Add(Scenario::PowerUp(200, kestrel));
  runner.Add(Scenario::PnpStop(300, kestrel));
  runner.Add(Scenario::PnpStart(400, kestrel));
  runner.Add(Scenario::Unplug(500, kestrel));
  // The context is read after each step, including after the unplug at 500 ms; the test expects
  // its state to read DeviceGone then.
  const auto& context = *static_cast<KsDeviceContext*>(driver.device->Context);
  const struct {
    ULONG untilMs;
    PnpState state;
  } steps[] = {{150, PnpState::PoweredDown}, {250, PnpState::Started}, {350, PnpState::Stopped},
               {450, PnpState::Started},     {550, PnpState::DeviceGone}};
  ULONG now = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.untilMs);
    // Run wants a duration, so each step runs from the last check to 50 ms past its action. For
    // example, 250 - 150 = 100 ms runs PowerUp at 200.
    ASSERT_TRUE(runner.Run(step.untilMs - now));
    now = step.untilMs;
    EXPECT_EQ(context.CurrentState(), step.state);
  }
  EXPECT_EQ(runner.FailedActions(), 0u);
}

// The machine's device is followed across replugs: each unplug takes the device there is, and each
// replug brings it back started, as a new instance with a new control filter.
TEST_F(ScenarioTest, ReplugBringsTheMachinesDeviceBackAsANewInstanceEachTime) {
  Platform::Registry::RegistryStore::Instance().Reset();
  AsioTesting::SimulatedMachine machine;
  ASSERT_TRUE(machine.PlugKestrel());
  Runner runner(Clocking::Virtual);
  for (ULONG cycle = 0; cycle < 2; ++cycle) {
    // Cycle 0 unplugs at 100 and replugs at 300; cycle 1 at 500 and 700.
    runner.Add(Scenario::Unplug(100 + cycle * 400, machine, 0));
    runner.Add(Scenario::Replug(300 + cycle * 400, machine, 0));
  }
  std::vector<std::string> paths{machine.ControlFilterPaths().at(0)};
  ULONG now = 0;
  for (ULONG cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    // Stops between unplug and replug: 0 to 200 ms, then 400 to 600 ms. The device still listed at
    // index 0 is the gone one until the replug.
    ASSERT_TRUE(runner.Run(200 + cycle * 400 - now));
    const auto& gone = *static_cast<KsDeviceContext*>(machine.devices.at(0)->Context);
    EXPECT_EQ(gone.CurrentState(), PnpState::DeviceGone);
    ASSERT_TRUE(runner.Run(200));
    now = 400 + cycle * 400;
    ASSERT_NE(machine.devices.at(0), nullptr);
    const auto& back = *static_cast<KsDeviceContext*>(machine.devices.at(0)->Context);
    EXPECT_EQ(back.CurrentState(), PnpState::Started);
    // The new control filter path differs from every earlier one, including the one before the
    // first unplug.
    for (const std::string& before : paths) EXPECT_NE(machine.ControlFilterPaths().at(0), before);
    paths.push_back(machine.ControlFilterPaths().at(0));
  }
  EXPECT_EQ(runner.FailedActions(), 0u);
  // Only 800 ms have run, so no second has closed.
  ASSERT_EQ(runner.Seconds().size(), 0u);
}

// A device comes back as the variant it was plugged as.
TEST_F(ScenarioTest, ReplugBringsBackTheVariantThatWasPlugged) {
  for (Platform::Usb::DeviceVariant variant :
       {Platform::Usb::DeviceVariant::FourChannelPipes, Platform::Usb::DeviceVariant::Kestrel}) {
    const Platform::Usb::DeviceDefinition expected = Platform::Usb::MakeDevice(variant);
    SCOPED_TRACE(expected.name);
    // Each variant gets an empty registry and a machine of its own.
    Platform::Registry::RegistryStore::Instance().Reset();
    AsioTesting::SimulatedMachine machine;
    ASSERT_TRUE(machine.PlugKestrel(variant));
    machine.Unplug(0);
    ASSERT_TRUE(machine.Replug(0));
    EXPECT_EQ(machine.Kestrel(0)->Definition().configurations, expected.configurations);
  }
}

// On the real clock only what holds however slow the machine is: every action due by the end has
// run, in order, and the seconds passed are closed.
TEST(ScenarioRealClockTest, EveryActionDueByTheEndRunsInOrder) {
  // Timing on the real clock varies, so only lower bounds and order are checked.
  Clock::UseRealTime();
  Runner runner(Clocking::Real);
  std::vector<int> ran;
  for (int i = 0; i < 3; ++i) {
    runner.Add({static_cast<ULONG>(i * 150), ActionKind::StartClient, std::to_string(i), [&ran, i] {
                  ran.push_back(i);
                  return true;
                }});
  }
  runner.Add({1500, ActionKind::StopClient, "later", [&ran] {
                ran.push_back(9);
                return true;
              }});
  ULONG pumped = 0;
  runner.AddPump([&pumped] { ++pumped; });
  // The action at 300 ms is due at the end of this 300 ms run and must have run; the one at 1500
  // must not. No whole second has passed yet.
  ASSERT_TRUE(runner.Run(300));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(runner.Seconds().empty());
  // This runs 300 + 1300 = 1600 ms in all: the action at 1500 runs, and exactly one second closes.
  ASSERT_TRUE(runner.Run(1300));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(runner.Seconds().size(), 1u);
  EXPECT_EQ(runner.ElapsedMs(), 1600u);
  EXPECT_GE(pumped, 2u);
}

}  // namespace
