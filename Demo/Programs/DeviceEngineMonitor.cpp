// The Panel's device-control client without any window: the least framework application, the
// root-module engine initialised as the Panel does it, and idle passes every 33 ms as the message
// loop would run them. It prints the connection state, the maker and product, the twelve device
// parameters by name, the latencies, and each change as it arrives at idle.
//
//   DeviceEngineMonitor [--discovery] [--seconds S] [--set-rate HZ] [--set-buffer N] [--set-clock I]
//                       [--clock-loss-at MS] [--clock-found-at MS] [--unplug-at MS] [--replug-at MS]
//
// The --*-at options act on the simulated device's side through the library stand-in's controls,
// at that many milliseconds after start.
#include "Demo/Machine/InstalledLinkbay.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Qv::VariantFast;
using State = LRootModuleEngine::DeviceConnectionState;

// The sleep between idle passes in RunIdle, giving roughly 30 passes a second.
constexpr DWORD IdlePeriodMs = 33;
// Indexed by a parameter's offset from the engine's first root parameter ID. PrintDevice, NameOf
// and Describe all use the same offsets 0 to 11, so the order here must match theirs.
constexpr const char* ParamNames[] = {"version",      "firmware",      "buffer size",   "buffer sizes",
                                      "sample rate",  "sample rates",  "clock source",  "clock sources",
                                      "clock status", "streaming",     "audio status",  "hardware configuration"};

const char* StateName(State state) {
  switch (state) {
    case LRootModuleEngine::Disconnected:
      return "Disconnected";
    case LRootModuleEngine::ReconnectPending:
      return "ReconnectPending";
    case LRootModuleEngine::ConnectionLost:
      return "ConnectionLost";
    case LRootModuleEngine::Connected:
      return "Connected";
  }
  return "?";
}

// A clock-source type read as four characters from the most significant byte.
std::string ClockName(ULONG type) {
  if (type == 0) return "internal";
  std::string name;
  // Takes the bytes from the most significant down and shows any byte outside printable ASCII as
  // '?'. For example, 0x41424300 gives "ABC?", while 0 alone means the internal clock.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((type >> shift) & 0xFF);
    name += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return name;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Elements(const VariantFast& list, ULONG from, std::string (*show)(const VariantFast&)) {
  std::string text;
  for (ULONG i = from; i < list.GetArrayCount(); ++i) text += (i > from ? ", " : "") + show(list.GetAt(i));
  return text;
}

std::string Plain(const VariantFast& value) { return value.IsEmpty() ? "(none)" : value.GetText().GetCString(); }

// Turns a value into text by its offset as in ParamNames, or by the negative IDs used for presence
// and latencies. Unknown IDs, and empty values where checked, go through Plain.
std::string Describe(LONG id, const VariantFast& value) {
  switch (id) {
    case 0:
    case 1: {
      char text[16];
      // The hex text is formatted before the empty check, but it is returned only when a value is
      // present.
      std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value.GetUInt32()));
      return value.IsEmpty() ? "(none)" : text;
    }
    case 2:
    case 6:
    case 11:
      return value.IsEmpty() ? "(none)" : std::to_string(value.GetInt32());
    case 3: {
      // The value is a three-element range of minimum, maximum and step, where a step of -1 means
      // doubling. For example, {32, 1024, -1} prints "from 32 to 1024, doubling".
      const LONG step = value.GetAt(2).GetInt32();
      return "from " + std::to_string(value.GetAt(0).GetInt32()) + " to " + std::to_string(value.GetAt(1).GetInt32()) +
             (step == -1 ? ", doubling" : ", step " + std::to_string(step));
    }
    case 4:
      return Number(value.GetDouble()) + " Hz";
    case 5: {
      // Elements 0 and 1 hold indices, and the rates start at element 2. Element 1 is used when it
      // names a rate, otherwise element 0. So {0, 1, 44100, 48000} gives "44100, 48000 (selected
      // 48000)", while {0, 5, 44100, 48000} falls back to 44100.
      const ULONG rates = value.GetArrayCount() > 2 ? value.GetArrayCount() - 2 : 0;
      const ULONG second = value.GetAt(1).GetUInt32();
      const ULONG selected = second < rates ? second : value.GetAt(0).GetUInt32();
      return Elements(value, 2, [](const VariantFast& rate) { return Number(rate.GetDouble()); }) + " (selected " +
             (selected < rates ? Number(value.GetAt(2 + selected).GetDouble()) : std::string("none")) + ")";
    }
    case 7:
      return Elements(value, 0, [](const VariantFast& entry) { return ClockName(entry.GetAt(0).GetUInt32()); });
    case 8:
      switch (value.GetInt32()) {
        case 0:
          return "external clock absent";
        case 1:
          return "locked";
        case 2:
          return "clock rate does not match";
        default:
          return Plain(value);
      }
    case 9:
    case 10:
      return value.GetBool() ? "yes" : "no";
    case -2:
      return value.GetBool() ? "device present" : "device absent";
    case -244: {
      ULONG size = 0;
      const auto* bytes = static_cast<const BYTE*>(value.GetData(size));
      // Needs a data value of at least 8 bytes, read as two LONGs, input then output. memcpy
      // avoids reading LONGs directly from the byte buffer. A blob holding 64 and 128 prints
      // "input 64 samples, output 128 samples".
      if (value.GetType() != Qv::IVariant::TypeData || size < 8) return Plain(value);
      LONG latency[2] = {};
      std::memcpy(latency, bytes, sizeof latency);
      return "input " + std::to_string(latency[0]) + " samples, output " + std::to_string(latency[1]) + " samples";
    }
    default:
      return Plain(value);
  }
}

std::string NameOf(LONG id) {
  // Offsets 0 to 11 take their ParamNames entry. Other unknown IDs get a generic label, so 15
  // gives "parameter 15".
  if (id >= 0 && id < 12) return ParamNames[id];
  if (id == -2) return "presence";
  if (id == -244) return "latencies";
  return "parameter " + std::to_string(id);
}

// Prints the engine's notifications as the UI thread receives them.
class Printer : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&,
                           const Qv::ConstNotificationRCPtr& notification) override {
    // Connection-state and remote-list notifications print at once, even before printChanges is
    // set. Each returns early, printing nothing when its parameter is not the expected holder
    // type.
    const WCHAR* name = notification->GetInternedName();
    if (name == Qv::LNotification::InternName(Qv::NID_DEVICE_CONNECTION_STATE_CHANGE)) {
      const auto* state = notification->GetParameterAs<LRootModuleEngine::StateHolder>();
      if (state != nullptr) std::printf("%6lu ms  connection: %s\n", Elapsed(), StateName(state->GetValue()));
      return;
    }
    if (name == Qv::LNotification::InternName(Qv::NID_REMOTE_DEVICE_LIST_CHANGE)) {
      const auto* count = notification->GetParameterAs<LRootModuleEngine::CountHolder>();
      if (count != nullptr) std::printf("%6lu ms  remote devices: %u\n", Elapsed(), count->GetValue());
      return;
    }
    // Other notifications print only once main has set printChanges after its first device dump.
    if (!printChanges) return;
    // A change arrives either as one (descriptor, value) pair or as a batch. A batch is read
    // record by record until GetRecord returns non-zero, and each record's ID is element 0 of its
    // descriptor.
    if (const auto* pair = notification->GetParameterAs<LRootModuleEngine::ValuePair>()) {
      Print(pair->first.paramId, pair->second);
    } else if (const auto* batch = notification->GetParameterAs<LRootModuleEngine::ValueBatch>()) {
      Qv::ParamDescriptorValue record;
      for (ULONG i = 0; batch->GetRecord(i, record) == 0; ++i) Print(record.descriptor.GetAt(0).GetInt32(), record.value);
    }
  }

  // Unsigned DWORD subtraction keeps the difference right across the tick counter's wrap.
  static unsigned long Elapsed() { return static_cast<unsigned long>(GetTickCount() - start); }
  static inline DWORD start = 0;
  bool printChanges = false;

 private:
  static void Print(LONG id, const VariantFast& value) {
    std::printf("%6lu ms  change: %s = %s\n", Elapsed(), NameOf(id).c_str(), Describe(id, value).c_str());
  }
};

// A negative value means the event is not scheduled or the clock is not set. A rate or buffer of
// zero means no write. The run lasts 6 s unless --seconds gives another length.
struct Options {
  bool discovery = false;
  DWORD seconds = 6;
  double rate = 0;
  LONG buffer = 0;
  LONG clock = -1;
  LONG clockLossAt = -1;
  LONG clockFoundAt = -1;
  LONG unplugAt = -1;
  LONG replugAt = -1;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--discovery") {
      options.discovery = true;
      continue;
    }
    // Every option except --discovery takes a value, so a trailing option with none refuses the
    // whole line.
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const double value = std::strtod(argv[++i], &end);
    // The whole word must parse as a number from 0 to 10 million, so the -1 defaults come only
    // from leaving an option out. Fractions are truncated below: --set-buffer 256.9 sets 256, and
    // --seconds 2.5 runs 2 s.
    if (end == argv[i] || *end != '\0' || value < 0 || value > 1e7) return false;
    if (option == "--seconds") {
      options.seconds = static_cast<DWORD>(value);
    } else if (option == "--set-rate") {
      options.rate = value;
    } else if (option == "--set-buffer") {
      options.buffer = static_cast<LONG>(value);
    } else if (option == "--set-clock") {
      options.clock = static_cast<LONG>(value);
    } else if (option == "--clock-loss-at") {
      options.clockLossAt = static_cast<LONG>(value);
    } else if (option == "--clock-found-at") {
      options.clockFoundAt = static_cast<LONG>(value);
    } else if (option == "--unplug-at") {
      options.unplugAt = static_cast<LONG>(value);
    } else if (option == "--replug-at") {
      options.replugAt = static_cast<LONG>(value);
    } else {
      return false;
    }
  }
  return true;
}

// What the simulated device does on its side, and when.
struct DeviceEvent {
  // Milliseconds after start at which to act. A negative value means never, and RunIdle sets the
  // value to -1 once the event is done, so each event fires at most once.
  LONG at;
  const char* what;
  LONG (*act)(HMODULE library);
};

template <class Function>
Function Control(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

LONG ClockLoss(HMODULE library) {
  return Control<Linkbay::SetClockLostFunction>(library, "LinkbaySimulation_SetClockLost")(0, true);
}
LONG ClockFound(HMODULE library) {
  return Control<Linkbay::SetClockLostFunction>(library, "LinkbaySimulation_SetClockLost")(0, false);
}
LONG Unplug(HMODULE library) { return Control<Linkbay::PlugFunction>(library, "LinkbaySimulation_Plug")(0, false); }
LONG Replug(HMODULE library) { return Control<Linkbay::PlugFunction>(library, "LinkbaySimulation_Plug")(0, true); }

// Idle passes as the message loop would make them, until `until` ms after start.
void RunIdle(Qv::LFrameworkApp& app, DWORD until, std::vector<DeviceEvent>& events, HMODULE library) {
  // The until bound counts from program start, not from this call. So the second run in main ends
  // --seconds after start, including the first 500 ms.
  while (Printer::Elapsed() < until) {
    for (DeviceEvent& event : events) {
      // Fires each scheduled event whose time has passed, before this pass's idle calls. With no
      // library loaded, it prints -1 and calls nothing.
      if (event.at < 0 || static_cast<unsigned long>(event.at) > Printer::Elapsed()) continue;
      std::printf("%6lu ms  device side: %s (%ld)\n", Printer::Elapsed(), event.what,
                  static_cast<long>(library != nullptr ? event.act(library) : -1));
      event.at = -1;
    }
    // Makes up to IdleCallsPerWake idle calls per pass, passing the call count. It stops early at
    // the first call that returns false.
    for (LONG count = 0; count < Qv::LFrameworkApp::IdleCallsPerWake; ++count) {
      if (!app.OnMessageLoopIdle(count)) break;
    }
    Sleep(IdlePeriodMs);
  }
}

void PrintDevice(LRootModuleEngine& engine) {
  // Reads maker and product under the IDs -9 and -10, and each of the twelve parameters at the
  // first root ID plus its offset. The latencies are printed only when their read returns 0.
  std::printf("connection state: %s\n", StateName(engine.GetConnectionState()));
  VariantFast maker;
  VariantFast product;
  engine.GetParamValue({-9, {}}, maker);
  engine.GetParamValue({-10, {}}, product);
  std::printf("maker: %s, product: %s\n", Plain(maker).c_str(), Plain(product).c_str());
  const LONG first = engine.GetRootFirstParamID();
  for (LONG k = 0; k < 12; ++k) {
    VariantFast value;
    engine.GetParamValue({first + k, {}}, value);
    std::printf("  %-24s %s\n", ParamNames[k], Describe(k, value).c_str());
  }
  VariantFast latencies;
  if (engine.GetParamValue({-244, {}}, latencies) == 0) std::printf("  %-24s %s\n", "latencies", Describe(-244, latencies).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Any bad option prints the usage and exits with 2. A failed install exits with 1.
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: DeviceEngineMonitor [--discovery] [--seconds S] [--set-rate HZ] [--set-buffer N] "
                 "[--set-clock I] [--clock-loss-at MS] [--clock-found-at MS] [--unplug-at MS] [--replug-at MS]\n");
    return 2;
  }
  Platform::Win32::SetProcessIs32Bit(true);
  if (!Demo::InstallLinkbay(LINKBAY_LIBRARY)) return 1;
  // The controls of the simulated device, from the library the engine binds.
  const HMODULE library = LoadLibraryW(u"C:\\Program Files\\Orvanta\\Kestrel\\Linkbay.dll");
  std::vector<DeviceEvent> events{{options.clockLossAt, "clock lost", &ClockLoss},
                                  {options.clockFoundAt, "clock found", &ClockFound},
                                  {options.unplugAt, "unplugged", &Unplug},
                                  {options.replugAt, "plugged in", &Replug}};
  Printer::start = GetTickCount();
  {
    // The application, printer and engine live in this inner block, so they are released before
    // the library is freed at the end.
    const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
    app->RunApplicationStartup();
    const Qv::RCPtr<Printer> printer = new Printer;
    const Qv::NotificationDistributorRCPtr centre(Qv::GetApplicationNotificationCenter());
    // The printer registers on the application's notification centre before the engine is created,
    // so it sees the engine's first connection changes.
    for (const WCHAR* name : {Qv::NID_PARAM_MODULE_STATE_CHANGE, Qv::NID_DEVICE_CONNECTION_STATE_CHANGE,
                              Qv::NID_REMOTE_DEVICE_LIST_CHANGE}) {
      printer->RegisterForNotification(centre, name);
    }
    Qv::RCPtr<LRootModuleEngine> engine = new LRootModuleEngine;
    engine->Initialize(0);
    if (options.discovery) std::printf("discovery: %ld\n", static_cast<long>(engine->EnableDiscovery(true)));
    // Half a second of idle passes lets the engine connect before its state is dumped.
    RunIdle(*app, 500, events, library);
    PrintDevice(*engine);
    printer->printChanges = true;
    // Each requested setting is written at its offset (4 for rate, 2 for buffer, 6 for clock), and
    // the call's result is printed. A rate or buffer of 0, or a clock of -1, skips the write.
    if (options.rate > 0) {
      VariantFast rate;
      rate.Set(options.rate);
      std::printf("%6lu ms  set sample rate %s: %ld\n", Printer::Elapsed(), Number(options.rate).c_str(),
                  static_cast<long>(engine->SetParamValue({4, {}}, rate)));
    }
    if (options.buffer > 0) {
      std::printf("%6lu ms  set buffer size %ld: %ld\n", Printer::Elapsed(), static_cast<long>(options.buffer),
                  static_cast<long>(engine->SetParamValue({2, {}}, VariantFast(static_cast<int>(options.buffer)))));
    }
    if (options.clock >= 0) {
      std::printf("%6lu ms  set clock source %ld: %ld\n", Printer::Elapsed(), static_cast<long>(options.clock),
                  static_cast<long>(engine->SetParamValue({6, {}}, VariantFast(static_cast<int>(options.clock)))));
    }
    // Runs until --seconds after start, firing the scheduled device events on the way.
    RunIdle(*app, options.seconds * 1000, events, library);
    const DWORD teardown = GetTickCount();
    // Drops the engine reference here, with the printer still registered, to time teardown and to
    // let the printer still receive anything sent during it.
    engine = nullptr;
    std::printf("engine released in %lu ms\n", static_cast<unsigned long>(GetTickCount() - teardown));
    printer->UnregisterForAllNotifications();
  }
  if (library != nullptr) FreeLibrary(library);
  return 0;
}
