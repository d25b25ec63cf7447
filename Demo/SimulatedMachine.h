// The machine an ASIO host runs on, simulated: Kestrels on the simulated USB bus with KestrelUsb
// started on each, the device-control library installed where the installer puts it, and each
// device's control-filter path left as "LastPath", as the device-control service leaves it.
#pragma once

#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/HostController.h"
#include "Platform/Win32/Resources.h"

#include <memory>
#include <string>
#include <vector>

namespace Demo {

// Where the installer puts the device-control library, and the driver key that names it.
inline constexpr const char16_t* LinkbayFolder = u"C:\\Program Files\\Orvanta\\Kestrel";
inline constexpr const char16_t* LinkbayPath = u"C:\\Program Files\\Orvanta\\Kestrel\\Linkbay.dll";
inline constexpr const char* AsioDriverKey =
    "Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

class SimulatedMachine {
 public:
  SimulatedMachine() = default;
  // Removes every device and unloads KestrelUsb.
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // Plugs one more Kestrel and starts KestrelUsb on it (loading the driver first); false when it
  // does not start or publishes no control filter.
  bool PlugKestrel();
  // The control-filter path of each plugged device, in plugging order.
  const std::vector<std::string>& ControlFilterPaths() const { return paths_; }
  // The simulated device of the Kestrel plugged `index`-th; null past the last.
  std::shared_ptr<Platform::Usb::SimulatedDevice> Kestrel(size_t index) const;

  // Copies the built library into the Windows root and writes "SoftwarePath" and
  // "DeviceInterfaceLib" in the native view. False when either fails.
  static bool InstallLibrary(const char* builtLibrary);
  // "LastPath" of the library's devices from the control-filter paths (device i: path i); how many
  // were written, or -1 when the library does not answer.
  LONG RecordDevicePaths(HMODULE library) const;

  Platform::Usb::HostController controller;
  Platform::Ks::PnpManager pnp;
  std::vector<PKSDEVICE> devices;

 private:
  std::vector<PDEVICE_OBJECT> physical_;
  std::vector<std::string> paths_;
  bool driverLoaded_ = false;
};

}  // namespace Demo
