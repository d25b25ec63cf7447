/*
 * Runs a scenario's timeline of actions on virtual or real time. Add keeps the actions sorted by
 * time, and next_ marks the first one still to run. Run either steps virtual time a millisecond at
 * a time (step, pumps, due actions, closing seconds) or polls the real clock in a sleep loop.
 * RunDue performs each due action and logs its name and outcome as an event of the second it began
 * in. CloseSecond turns the counters' running totals into per-second deltas, and the device
 * builders wrap a bus, Plug and Play or simulated-machine call in an Action.
 */
#include "Demo/Scenarios/Scenario.h"

#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace Scenario {

// Any value outside the enum yields "?".
const char* ActionName(ActionKind kind) {
  switch (kind) {
    case ActionKind::StartClient: return "start";
    case ActionKind::StopClient: return "stop";
    case ActionKind::Unplug: return "unplug";
    case ActionKind::Replug: return "replug";
    case ActionKind::PowerDown: return "power D3";
    case ActionKind::PowerUp: return "power D0";
    case ActionKind::RateChange: return "rate change";
    case ActionKind::PnpStop: return "PnP Stop";
    case ActionKind::PnpStart: return "PnP Start";
  }
  return "?";
}

// Searching from next_ keeps already-run actions untouched; upper_bound places the new action
// after every equal time. For example, with pending times 100, 200, 200, a new 200 goes after
// both.
void Runner::Add(Action action) {
  // Only actions still to come can be placed; they keep their order among equals.
  const auto at = std::upper_bound(actions_.begin() + static_cast<std::ptrdiff_t>(next_), actions_.end(), action.AtMs,
                                   [](ULONG ms, const Action& other) { return ms < other.AtMs; });
  actions_.insert(at, std::move(action));
}

// Integer division truncates, so 1.9 ms of ticks reads as 1.
ULONGLONG Runner::RealMs() const {
  return static_cast<ULONGLONG>(Platform::Clock::Now() - startTicks_) / Platform::Clock::TicksPerMillisecond;
}

// startTicks_ stays negative until the first real-clock Run, so NowMs reports elapsedMs_ until
// then.
ULONG Runner::NowMs() const {
  if (clocking_ == Clocking::Virtual || startTicks_ < 0) return elapsedMs_;
  return static_cast<ULONG>(RealMs());
}

namespace {

// Shared with the action's thread. done is written there and read only after the thread has
// signalled its end.
struct ActionCall {
  const Action* action;
  bool done;
};

DWORD RunAction(LPVOID parameter) {
  auto* call = static_cast<ActionCall*>(parameter);
  call->done = call->action->Run();
  return 0;
}

}  // namespace

// The millisecond counts even when the threads never idled; stuck_ then halts RunDue and both Run
// loops.
void Runner::Step() {
  Platform::Kernel::AdvanceTimeMs(1);
  if (!Platform::Clock::WaitForIdleThreads()) stuck_ = true;
  ++elapsedMs_;
}

// An action without a Run function counts as failed. On the real clock the action simply runs on
// the caller's thread.
bool Runner::Perform(const Action& action) {
  if (!action.Run) return false;
  if (clocking_ == Clocking::Real) return action.Run();
  // An action may wait for the device (a pin's RUN starts streaming, a stop waits for transfers in
  // flight), which on virtual time moves only as the clock does: it runs on a watched thread of its
  // own, and time moves on a millisecond at a time while it waits. One that needs no time takes none.
  ActionCall call{&action, false};
  // Failing to create the thread counts as a failed action.
  HANDLE thread = CreateThread(nullptr, 0, &RunAction, &call, 0, nullptr);
  if (thread == nullptr) return false;
  for (;;) {
    if (!Platform::Clock::WaitForIdleThreads()) {
      stuck_ = true;
      return false;
    }
    if (WaitForSingleObject(thread, 0) == WAIT_OBJECT_0) break;
    Step();
    // Seconds that end during a long wait are still closed, though without pumps.
    CloseSeconds(elapsedMs_);
  }
  CloseHandle(thread);
  return call.done;
}

void Runner::RunDue(ULONGLONG now) {
  while (next_ < actions_.size() && actions_[next_].AtMs <= now && !stuck_) {
    // The action may add others; take it out by value first.
    Action action = actions_[next_++];
    // seconds_.size() is the index of the second still open, taken before the action can outlast
    // it.
    const size_t second = seconds_.size();
    const bool done = Perform(action);
    std::string text = std::string(ActionName(action.Kind)) + " " + action.Subject;
    if (!done) {
      text += ": failed";
      ++failed_;
    }
    // An event of the second the action began in, though its wait may have outlasted it.
    std::vector<std::string>& events = second < seconds_.size() ? seconds_[second].Events : pending_;
    events.push_back(std::move(text));
  }
}

void Runner::Pump() {
  for (const auto& pump : pumps_) pump();
}

// With one second closed and nowMs 2500, the loop closes second 1 (2000 <= 2500) and stops at
// 3000.
void Runner::CloseSeconds(ULONGLONG nowMs) {
  while ((seconds_.size() + 1) * 1000 <= nowMs) CloseSecond();
}

// A missing counter gives 0. A total below the last one (a counter that started over) gives 0 and
// becomes the new baseline.
void Runner::CloseSecond() {
  Second second;
  second.Index = static_cast<ULONG>(seconds_.size());
  const std::function<ULONGLONG()>* sources[3] = {&counters_.Switches, &counters_.WaveFrames, &counters_.MidiMessages};
  ULONGLONG* fields[3] = {&second.Switches, &second.WaveFrames, &second.MidiMessages};
  for (int i = 0; i < 3; ++i) {
    const ULONGLONG total = *sources[i] ? (*sources[i])() : 0;
    *fields[i] = total >= last_[i] ? total - last_[i] : 0;
    last_[i] = total;
  }
  second.Events = std::move(pending_);
  // Leaves pending_ empty and usable after the move.
  pending_.clear();
  seconds_.push_back(std::move(second));
}

bool Runner::Run(ULONG ms) {
  const ULONG end = elapsedMs_ + ms;
  if (clocking_ == Clocking::Virtual) {
    // Actions due at the current time run before the first step.
    RunDue(elapsedMs_);
    while (elapsedMs_ < end && !stuck_) {
      Step();
      Pump();
      RunDue(elapsedMs_);
      CloseSeconds(elapsedMs_);
    }
    return !stuck_;
  }
  // Backdated by the milliseconds already run, so real time continues the timeline; this is set
  // only once.
  if (startTicks_ < 0) startTicks_ = Platform::Clock::Now() - static_cast<LONGLONG>(elapsedMs_) * Platform::Clock::TicksPerMillisecond;
  for (;;) {
    // Clamped to end so that actions after end wait for a later Run.
    const ULONGLONG now = std::min<ULONGLONG>(RealMs(), end);
    RunDue(now);
    Pump();
    CloseSeconds(now);
    if (now >= end) break;
    // The clients' requests complete on the driver's threads; leave them the processor meanwhile.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Whatever was due by the end has run, however late the machine got there.
  elapsedMs_ = end;
  return true;
}

std::string Runner::Timeline() const {
  std::string text = "  second  switches  wave frames  MIDI messages  events\n";
  for (const Second& second : seconds_) {
    char line[96];
    std::snprintf(line, sizeof line, "  %6u  %8llu  %11llu  %13llu ", second.Index, static_cast<unsigned long long>(second.Switches),
                  static_cast<unsigned long long>(second.WaveFrames),
                  static_cast<unsigned long long>(second.MidiMessages));
    text += line;
    // Events follow the counts, joined by commas.
    for (size_t i = 0; i < second.Events.size(); ++i) text += (i == 0 ? " " : ", ") + second.Events[i];
    text += "\n";
  }
  return text;
}

namespace {

Action DeviceAction(ULONG atMs, ActionKind kind, const DeviceOnBus& device, std::function<bool(const DeviceOnBus&)> run) {
  // The device is captured by value, so the action does not depend on the caller's DeviceOnBus
  // living on.
  return {atMs, kind, device.Name, [device, run = std::move(run)] { return run(device); }};
}

}  // namespace

Action Unplug(ULONG atMs, const DeviceOnBus& device) {
  // The bus loses the device before the manager surprise-removes it; the action always reports
  // success.
  return DeviceAction(atMs, ActionKind::Unplug, device, [](const DeviceOnBus& d) {
    d.Controller->Unplug(d.Physical);
    d.Pnp->SurpriseRemove(d.Device);
    return true;
  });
}

Action PowerDown(ULONG atMs, const DeviceOnBus& device) {
  return DeviceAction(atMs, ActionKind::PowerDown, device,
                      [](const DeviceOnBus& d) { return NT_SUCCESS(d.Pnp->SetDevicePower(d.Device, PowerDeviceD3)); });
}

Action PowerUp(ULONG atMs, const DeviceOnBus& device) {
  return DeviceAction(atMs, ActionKind::PowerUp, device,
                      [](const DeviceOnBus& d) { return NT_SUCCESS(d.Pnp->SetDevicePower(d.Device, PowerDeviceD0)); });
}

Action PnpStop(ULONG atMs, const DeviceOnBus& device) {
  return DeviceAction(atMs, ActionKind::PnpStop, device,
                      [](const DeviceOnBus& d) { return NT_SUCCESS(d.Pnp->StopDevice(d.Device)); });
}

Action PnpStart(ULONG atMs, const DeviceOnBus& device) {
  return DeviceAction(atMs, ActionKind::PnpStart, device,
                      [](const DeviceOnBus& d) { return NT_SUCCESS(d.Pnp->StartDevice(d.Device)); });
}

namespace {

std::string DeviceName(size_t index) { return "Kestrel " + std::to_string(index); }

}  // namespace

Action Unplug(ULONG atMs, AsioTesting::SimulatedMachine& machine, size_t index) {
  // The machine is captured by reference and must outlive every action built here.
  return {atMs, ActionKind::Unplug, DeviceName(index), [&machine, index] {
            machine.Unplug(index);
            return true;
          }};
}

Action Replug(ULONG atMs, AsioTesting::SimulatedMachine& machine, size_t index) {
  // Succeeds only when the machine's Replug does.
  return {atMs, ActionKind::Replug, DeviceName(index), [&machine, index] { return machine.Replug(index); }};
}

}  // namespace Scenario
