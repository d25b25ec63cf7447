/*
 * Brings KestrelAsio up on the simulated machine and takes it down again. BringUp runs each step
 * in order (plug the Kestrel, install and load the device-control library, reset its simulation,
 * record the device path, install the driver, set up COM, make the driver) and stops at the first
 * failure, returning its text. The destructor undoes these in reverse. CreateDriver and DropDriver
 * are what a host does to make the driver and to let go of it.
 */
#include "Demo/Scenarios/LoadMachine.h"

#include "Platform/Com/Com.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Usb/Simulation/HostController.h"
#include "Platform/Win32/Modules/Modules.h"

namespace Load {

AsioMachine::~AsioMachine() {
  // The driver is released before CoUninitialize, because it is a COM object made while COM was
  // set up.
  if (driver_ != nullptr) driver_->Release();
  if (com_) {
    CoFreeUnusedLibraries();
    CoUninitialize();
  }
  if (library_ != nullptr) {
    const auto releaseAll = reinterpret_cast<Linkbay::ReleaseAllFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library_, "QDCI_ReleaseAll")));
    // The export may be absent, in which case only the library is unloaded.
    if (releaseAll != nullptr) releaseAll();
    FreeLibrary(library_);
  }
  machine_.reset();
}

std::string AsioMachine::BringUp(const char* asioLibrary, const char* linkbayLibrary) {
  if (!machine_->PlugKestrel()) return "the Kestrel does not start";
  if (!AsioTesting::SimulatedMachine::InstallLibrary(linkbayLibrary)) return "the device-control library is not installed";
  library_ = LoadLibraryW(AsioTesting::LinkbayPath);
  if (library_ == nullptr) return "the device-control library does not load";
  const auto reset = reinterpret_cast<Linkbay::ResetFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library_, "LinkbaySimulation_Reset")));
  if (reset == nullptr) return "the device-control library is not the stand-in";
  reset(1, false);
  // Any count other than 1 fails.
  if (machine_->RecordDevicePaths(library_) != 1) return "no \"LastPath\" recorded";
  if (!AsioTesting::SimulatedMachine::InstallAsioDriver(asioLibrary, false)) return "KestrelAsio is not installed";
  // Records whether the destructor must call CoUninitialize.
  com_ = CoInitialize(nullptr) == S_OK;
  driver_ = CreateDriver();
  return driver_ != nullptr ? std::string() : "KestrelAsio is not made by COM or does not initialise";
}

IASIO* AsioMachine::TakeDriver() {
  // After this call the destructor no longer releases the driver, so its one reference belongs to
  // the caller.
  IASIO* driver = driver_;
  driver_ = nullptr;
  return driver;
}

IASIO* CreateDriver() {
  // A host's thread has COM set up; the call's own entry keeps it so for threads that have not.
  const bool com = SUCCEEDED(CoInitialize(nullptr));
  void* object = nullptr;
  const HRESULT made =
      CoCreateInstance(AsioTesting::AsioDriverClassId, nullptr, CLSCTX_INPROC_SERVER, AsioTesting::AsioDriverClassId, &object);
  if (com) CoUninitialize();
  if (made != S_OK) return nullptr;
  auto* driver = static_cast<IASIO*>(object);
  // On a failed init the reference from CoCreateInstance is released, so the caller gets null and
  // owns nothing.
  if (driver->init(nullptr) == ASIOTrue) return driver;
  driver->Release();
  return nullptr;
}

void DropDriver(IASIO* driver) {
  if (driver == nullptr) return;
  // The driver is stopped before its buffers are given back, and both happen before the last
  // release.
  driver->stop();
  driver->disposeBuffers();
  driver->Release();
}

Platform::Usb::SimulatedDevice& AsioMachine::Kestrel() const {
  return *machine_->controller.DeviceOf(Device()->PhysicalDeviceObject);
}

}  // namespace Load
