// The ASIO host: brings up the simulated machine (Kestrels with KestrelUsb, the device-control
// library and the control-filter paths it leaves), installs KestrelAsio as its installer does, lists
// the ASIO drivers and opens each as hosts do, showing what it reports.
//
//   AsioHost [--32] [--devices N]
//
// --32 plays a 32-bit host with the 32-bit driver build; --devices plugs N Kestrels (default 1).
#include "Demo/AsioHostView.h"
#include "Demo/SimulatedMachine.h"
#include "Platform/Base/Utf.h"
#include "Platform/Com/Com.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Modules.h"
#include "Platform/Win32/Paths.h"
#include "Platform/Win32/ProcessBitness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  bool wide32 = false;
  unsigned long devices = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--32") == 0) {
      wide32 = true;
    } else if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc) {
      devices = std::strtoul(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: AsioHost [--32] [--devices N]\n");
      return 2;
    }
  }
  if (devices > 8) devices = 8;
  Platform::Win32::SetProcessIs32Bit(wide32);
  Platform::Kernel::StartExecution(Platform::Kernel::ExecutionMode::Threaded);
  int result = 0;
  {
    Demo::SimulatedMachine machine;
    for (unsigned long i = 0; i < devices; ++i) {
      if (!machine.PlugKestrel()) std::fprintf(stderr, "Kestrel %lu does not start\n", i);
    }
    HMODULE library = nullptr;
    if (Demo::SimulatedMachine::InstallLibrary(LINKBAY_LIBRARY)) library = LoadLibraryW(Demo::LinkbayPath);
    if (library == nullptr ||
        !Demo::SimulatedMachine::InstallAsioDriver(wide32 ? KESTREL_ASIO32_LIBRARY : KESTREL_ASIO_LIBRARY, wide32)) {
      std::fprintf(stderr, "cannot install the library or the driver into the Windows root\n");
      return 1;
    }
    const auto reset = reinterpret_cast<Linkbay::ResetFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "LinkbaySimulation_Reset")));
    if (reset != nullptr) reset(static_cast<ULONG>(devices), false);
    machine.RecordDevicePaths(library);
    std::printf("%s host, %lu Kestrel(s)\n", wide32 ? "32-bit" : "64-bit", devices);
    CoInitialize(nullptr);
    const std::vector<Demo::AsioDriverEntry> drivers = Demo::ListAsioDrivers();
    if (drivers.empty()) {
      std::printf("no ASIO driver installed\n");
      result = 1;
    }
    for (const Demo::AsioDriverEntry& driver : drivers) {
      std::printf("ASIO driver \"%s\" %s\n%s", driver.description.c_str(),
                  Platform::FormatGuid(driver.classId, true).c_str(), Demo::ViewAsioDriver(driver.classId).c_str());
    }
    CoUninitialize();
    const auto releaseAll = reinterpret_cast<Linkbay::ReleaseAllFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library, "QDCI_ReleaseAll")));
    if (releaseAll != nullptr) releaseAll();
    FreeLibrary(library);
  }
  Platform::Kernel::StopExecution();
  return result;
}
