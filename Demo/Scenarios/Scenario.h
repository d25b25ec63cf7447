// A scenario: a timeline of actions on the simulated machine (clients started and stopped, the
// device unplugged, powered down and up, its rate changed, stopped and started by Plug and Play)
// run on virtual time in lock-step, or on real threads and the real clock. It keeps, per second,
// how many buffer switches, wave frames and MIDI messages the clients saw, and what happened.
//
// Virtual time: each millisecond the kernel's time moves on by one and the runner waits until every
// watched thread (the kernel's in threaded mode, the driver's user-mode threads) is idle again, so
// a slow machine runs the same timeline. Real time: the clients' pumps run in turn and the actions
// run once their time has come; nothing about how much happened in a second holds there.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Ks/Ks.h"

#include <functional>
#include <string>
#include <vector>

namespace AsioTesting {
class SimulatedMachine;
}
namespace Platform::Ks {
class PnpManager;
}
namespace Platform::Usb {
class HostController;
}

namespace Scenario {

enum class Clocking { Virtual, Real };

enum class ActionKind { StartClient, StopClient, Unplug, Replug, PowerDown, PowerUp, RateChange, PnpStop, PnpStart };
const char* ActionName(ActionKind kind);

struct Action {
  ULONG AtMs = 0;  // from the start of the run
  ActionKind Kind = ActionKind::StartClient;
  std::string Subject;         // the client or device it acts on
  std::function<bool()> Run;   // false when it failed
};

// Running totals the runner reads once a second; any may be empty.
struct Counters {
  std::function<ULONGLONG()> Switches;
  std::function<ULONGLONG()> WaveFrames;
  std::function<ULONGLONG()> MidiMessages;
};

// What one second of the run saw.
struct Second {
  ULONG Index = 0;
  ULONGLONG Switches = 0;
  ULONGLONG WaveFrames = 0;
  ULONGLONG MidiMessages = 0;
  std::vector<std::string> Events;  // "unplug Kestrel 0", "rate change host: failed", notes
};

class Runner {
 public:
  explicit Runner(Clocking clocking) : clocking_(clocking) {}

  // Actions at the same time run in the order they were added.
  void Add(Action action);
  // Called every millisecond on virtual time, and as often as the runner gets round on real time.
  void AddPump(std::function<void()> pump) { pumps_.push_back(std::move(pump)); }
  void Count(Counters counters) { counters_ = std::move(counters); }
  // An event of the current second, for what the scenario itself sees (a reset request, an error).
  void Note(std::string text) { pending_.push_back(std::move(text)); }

  // Runs the next `ms` milliseconds of the timeline (later calls go on from there); every action due
  // by the end has run. False when, on virtual time, a thread never went back to its wait. On
  // virtual time an action that waits for the device lets time move on while it waits (its
  // milliseconds count, without pumps), so the run can end past `ms`.
  bool Run(ULONG ms);

  ULONG ElapsedMs() const { return elapsedMs_; }
  // The time of the timeline now: on virtual time the milliseconds run so far, on the real clock
  // those passed since the first run began (ElapsedMs may lag it there until the run ends).
  ULONG NowMs() const;
  ULONG FailedActions() const { return failed_; }
  const std::vector<Second>& Seconds() const { return seconds_; }
  // The seconds as a table: switches, wave frames, MIDI messages and events.
  std::string Timeline() const;

 private:
  // One millisecond of virtual time, the watched threads idle again.
  void Step();
  bool Perform(const Action& action);
  // Runs every action due by `nowMs`.
  void RunDue(ULONGLONG nowMs);
  void Pump();
  // Closes every second that ended by `nowMs`.
  void CloseSeconds(ULONGLONG nowMs);
  void CloseSecond();
  ULONGLONG RealMs() const;

  Clocking clocking_;
  std::vector<Action> actions_;
  size_t next_ = 0;
  std::vector<std::function<void()>> pumps_;
  Counters counters_;
  std::vector<std::string> pending_;
  std::vector<Second> seconds_;
  ULONGLONG last_[3] = {};
  ULONG elapsedMs_ = 0;
  ULONG failed_ = 0;
  LONGLONG startTicks_ = -1;
  bool stuck_ = false;
};

// The device's actions, through the Plug and Play manager and the simulated bus.
struct DeviceOnBus {
  std::string Name;
  Platform::Usb::HostController* Controller = nullptr;
  PDEVICE_OBJECT Physical = nullptr;
  Platform::Ks::PnpManager* Pnp = nullptr;
  PKSDEVICE Device = nullptr;
};
// Pulled from the bus and surprise-removed; the device stays with the manager until it removes it.
Action Unplug(ULONG atMs, const DeviceOnBus& device);
Action PowerDown(ULONG atMs, const DeviceOnBus& device);
Action PowerUp(ULONG atMs, const DeviceOnBus& device);
Action PnpStop(ULONG atMs, const DeviceOnBus& device);
Action PnpStart(ULONG atMs, const DeviceOnBus& device);

// The simulated machine's device `index`, followed across replugs: pulled out (the bus loses it,
// KestrelUsb gets its surprise removal, the device-control library reports it gone), and plugged
// back in as a new device instance with new filter paths.
Action Unplug(ULONG atMs, AsioTesting::SimulatedMachine& machine, size_t index);
Action Replug(ULONG atMs, AsioTesting::SimulatedMachine& machine, size_t index);

}  // namespace Scenario
