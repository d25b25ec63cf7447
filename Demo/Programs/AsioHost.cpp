// The ASIO host: brings up the simulated machine (Kestrels with KestrelUsb, the device-control
// library and the control-filter paths it leaves), installs KestrelAsio as its installer does, lists
// the Panel's view of the first device and the ASIO drivers, opening each as hosts do and showing
// what it reports; with --stream it then streams on each as a host does, in virtual time, and shows
// what it counted.
//
//   AsioHost [--32] [--devices N] [--stream SECONDS [--size FRAMES] [--rate HZ] [--output-ready]
//            [--time-info]]
//
// --32 plays a 32-bit host with the 32-bit driver build; --devices plugs N Kestrels (default 1).
// --stream sends a known signal out of 4 outputs for SECONDS of simulated time, with the first
// Kestrel looping it back, and checks what comes back on 8 inputs, the switches, positions, time
// stamps and messages; --size and --rate set the buffer (256) and the rate (48000),
// --output-ready has the host report each half done, --time-info asks for time info.
#include "Demo/Programs/AsioHostCommand.h"
#include "Demo/Views/AsioHostView.h"
#include "Device/ASIO/Common/Testing/AsioStream.h"
#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Com/Com.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Opens the driver as hosts do and streams on it; false when the stream did not run.
bool Stream(const CLSID& classId, Platform::Usb::SimulatedDevice* device, const AsioTesting::AsioStreamOptions& options) {
  void* object = nullptr;
  if (CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &object) != S_OK || object == nullptr) {
    std::printf("  the driver cannot be created\n");
    return false;
  }
  auto* driver = static_cast<IASIO*>(object);
  bool streamed = false;
  if (driver->init(nullptr) != ASIOTrue) {
    std::printf("  init fails\n");
  } else {
    const AsioTesting::AsioStreamResult result = AsioTesting::StreamAsio(driver, device, options);
    std::printf("%s", AsioTesting::DescribeStream(options, result).c_str());
    streamed = AsioTesting::Streamed(result);
  }
  driver->Release();
  return streamed;
}

}  // namespace

int main(int argc, char** argv) {
  Demo::AsioHostCommand command;
  std::string error;
  if (!Demo::ParseAsioHostCommand(std::vector<std::string>(argv + 1, argv + argc), command, error)) {
    std::fprintf(stderr,
                 "%s\nusage: AsioHost [--32] [--devices N] [--stream SECONDS [--size FRAMES] [--rate HZ] "
                 "[--output-ready] [--time-info]]\n",
                 error.c_str());
    return 2;
  }
  const bool wide32 = command.wide32;
  const unsigned long devices = command.devices;
  const bool stream = command.stream;
  const AsioTesting::AsioStreamOptions& options = command.options;
  Platform::Win32::SetProcessIs32Bit(wide32);
  // A stream runs in virtual time, stepped a millisecond at a time; the machine comes up with the
  // kernel pumped, as in the driver's tests.
  if (stream) Platform::Clock::UseVirtualTime(0);
  Platform::Kernel::StartExecution(stream ? Platform::Kernel::ExecutionMode::Pumped
                                          : Platform::Kernel::ExecutionMode::Threaded);
  int result = 0;
  {
    AsioTesting::SimulatedMachine machine;
    for (unsigned long i = 0; i < devices; ++i) {
      if (!machine.PlugKestrel()) std::fprintf(stderr, "Kestrel %lu does not start\n", i);
    }
    HMODULE library = nullptr;
    if (AsioTesting::SimulatedMachine::InstallLibrary(LINKBAY_LIBRARY)) library = LoadLibraryW(AsioTesting::LinkbayPath);
    if (library == nullptr ||
        !AsioTesting::SimulatedMachine::InstallAsioDriver(wide32 ? KESTREL_ASIO32_LIBRARY : KESTREL_ASIO_LIBRARY, wide32)) {
      std::fprintf(stderr, "cannot install the library or the driver into the Windows root\n");
      return 1;
    }
    const auto reset = reinterpret_cast<Linkbay::ResetFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "LinkbaySimulation_Reset")));
    if (reset != nullptr) reset(static_cast<ULONG>(devices), false);
    machine.RecordDevicePaths(library);
    std::printf("%s host, %lu Kestrel(s)\n%s", wide32 ? "32-bit" : "64-bit", devices,
                Demo::ViewPanelDevice(library).c_str());
    CoInitialize(nullptr);
    const std::vector<Demo::AsioDriverEntry> drivers = Demo::ListAsioDrivers();
    if (drivers.empty()) {
      std::printf("no ASIO driver installed\n");
      result = 1;
    }
    for (const Demo::AsioDriverEntry& driver : drivers) {
      std::printf("ASIO driver \"%s\" %s\n%s", driver.description.c_str(),
                  Platform::FormatGuid(driver.classId, true).c_str(), Demo::ViewAsioDriver(driver.classId).c_str());
      if (stream && !Stream(driver.classId, machine.Kestrel(0).get(), options)) result = 1;
    }
    CoUninitialize();
    const auto releaseAll = reinterpret_cast<Linkbay::ReleaseAllFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "QDCI_ReleaseAll")));
    if (releaseAll != nullptr) releaseAll();
    FreeLibrary(library);
  }
  Platform::Kernel::StopExecution();
  if (stream) Platform::Clock::UseRealTime();
  return result;
}
