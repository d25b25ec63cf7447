// The machine an ASIO host runs on, simulated: Kestrels on the simulated USB bus with KestrelUsb
// started on each, the device-control library installed where the installer puts it, and each
// device's control-filter path left as "LastPath", as the device-control service leaves it.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Win32/Modules/Resources.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace AsioTesting {

// Where the installer puts the device-control library, and the driver key that names it.
inline constexpr const char16_t* LinkbayFolder = u"C:\\Program Files\\Orvanta\\Kestrel";
inline constexpr const char16_t* LinkbayPath = u"C:\\Program Files\\Orvanta\\Kestrel\\Linkbay.dll";
inline constexpr const char* AsioDriverKey =
    "Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";
// KestrelAsio's class id and where its installer puts it.
inline constexpr CLSID AsioDriverClassId = Platform::GuidLiteral("56741447-a527-415f-bdb6-8538c7e05d71");
inline constexpr const char16_t* AsioDriverPath = u"C:\\Program Files\\Orvanta\\KestrelAsio.dll";

class SimulatedMachine {
 public:
  SimulatedMachine() = default;
  // Removes every device and unloads KestrelUsb.
  ~SimulatedMachine();
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  // Plugs one more Kestrel (of `variant`) and starts KestrelUsb on it (loading the driver first);
  // false when it does not start or publishes no control filter.
  bool PlugKestrel(Platform::Usb::DeviceVariant variant = Platform::Usb::DeviceVariant::Kestrel);
  // The control-filter path of each plugged device, in plugging order.
  const std::vector<std::string>& ControlFilterPaths() const { return paths_; }
  // The simulated device of the Kestrel plugged `index`-th; null past the last.
  std::shared_ptr<Platform::Usb::SimulatedDevice> Kestrel(size_t index) const;

  // Copies the built library into the Windows root and writes "SoftwarePath" and
  // "DeviceInterfaceLib" in the native view. False when either fails.
  static bool InstallLibrary(const char* builtLibrary);
  // Copies the built KestrelAsio (the 32-bit build with `wide32`) into the Windows root and writes
  // its COM and ASIO registration as its installer does. False when either fails.
  static bool InstallAsioDriver(const char* builtDriver, bool wide32);
  // "LastPath" of the library's devices from the control-filter paths (device i: path i), and the
  // library set to record it itself for a device that returns; how many were written, or -1 when
  // the library does not answer or cannot hear arrivals. Unplug then tells `library`, and Replug
  // waits for it (borrowed: it must stay loaded until the machine goes or a later call names
  // another).
  LONG RecordDevicePaths(HMODULE library);

  // Device `index` is pulled out: the bus loses it, KestrelUsb gets its surprise removal and the
  // library (once recorded) reports it gone.
  void Unplug(size_t index);
  // Device `index`, unplugged, is plugged back in as the variant it was: the same Kestrel comes up
  // as a new device instance with new filter paths (ControlFilterPaths and `devices` follow). The
  // library (once recorded) hears its control filter arrive, writes its "LastPath" and reports it
  // present again before this returns; it takes back its first device that is gone, so devices
  // unplugged together come back in the order of their numbers. False when it does not start (its
  // entry in `devices` is then null), publishes no control filter, or the library did not record
  // its path.
  bool Replug(size_t index);

  Platform::Usb::HostController controller;
  Platform::Ks::PnpManager pnp;
  std::vector<PKSDEVICE> devices;

 private:
  std::vector<PDEVICE_OBJECT> physical_;
  std::vector<Platform::Usb::DeviceVariant> variants_;  // of each device, for its replugging
  std::vector<std::string> paths_;
  std::vector<std::string> lastPathKeys_;
  HMODULE library_ = nullptr;
  bool driverLoaded_ = false;
};

}  // namespace AsioTesting
