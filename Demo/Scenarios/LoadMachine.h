// KestrelAsio on the simulated machine outside a test, and what a host does to make and drop it.
#pragma once

#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Platform/Asio/Asio.h"

#include <memory>
#include <string>

namespace Platform::Usb {
class SimulatedDevice;
}

namespace Load {

// KestrelAsio on the simulated machine outside a test: one Kestrel with KestrelUsb, the
// device-control library and the driver installed into the Windows root, the driver made by COM and
// initialised. The kernel's execution mode and the clock are the caller's.
class AsioMachine {
 public:
  AsioMachine() = default;
  ~AsioMachine();
  AsioMachine(const AsioMachine&) = delete;
  AsioMachine& operator=(const AsioMachine&) = delete;

  // Empty on success, else what failed.
  std::string BringUp(const char* asioLibrary, const char* linkbayLibrary);
  // The driver made by BringUp; its reference passes to the caller.
  IASIO* TakeDriver();
  PKSDEVICE Device() const { return machine_->devices.front(); }
  Platform::Usb::SimulatedDevice& Kestrel() const;
  AsioTesting::SimulatedMachine& Machine() { return *machine_; }

 private:
  std::unique_ptr<AsioTesting::SimulatedMachine> machine_ = std::make_unique<AsioTesting::SimulatedMachine>();
  HMODULE library_ = nullptr;
  IASIO* driver_ = nullptr;
  bool com_ = false;
};

// KestrelAsio made by COM and initialised, as a host makes it; null when either fails. Any thread.
IASIO* CreateDriver();
// What a host does on a reset request: stops, gives its buffers back and releases `driver`.
void DropDriver(IASIO* driver);

}  // namespace Load
