/*
 * Builds the simulated machine a host runs on and takes it apart again: the kernel driver is
 * loaded once, each plugged device gets a simulated device on the bus and a PnP device, and its
 * control-filter path is found by comparing the enabled interfaces before and after the plug.
 * Entries are kept per device in plugging order, so Unplug and Replug name a device by its index.
 * Install calls copy built binaries to the host's view of their paths and write registry values.
 * Once RecordDevicePaths succeeds, the library handle is kept so Unplug reports to it and Replug
 * waits for it.
 */
#include "Device/ASIO/Common/Testing/SimulatedMachine.h"

#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Platform/Asio/Install.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/ConfigManager.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Files/Registry.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace AsioTesting {

namespace {

// Keeps the enabled interfaces whose reference string equals the control filter's formatted GUID,
// in the order the Ks layer lists them; an empty list when none is enabled.
std::vector<std::string> ControlFilterInterfaces() {
  const std::u16string reference = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
  std::vector<std::string> paths;
  for (const Platform::Ks::EnabledInterface& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.ReferenceString == reference) paths.push_back(Platform::ToUtf8(item.Path));
  }
  return paths;
}

// A Kestrel whose loop carries its converters' delay, the product table's extra frames on both
// sides (the table's negative figures at the highest rates cannot be simulated and are left out).
std::shared_ptr<Platform::Usb::SimulatedDevice> NewKestrel(Platform::Usb::DeviceVariant variant) {
  // Each rate's delay is the table's extra input plus extra output frames; for example 10 and 6
  // give a 16-frame delay. A rate whose sum is zero or negative gets no entry and so no delay.
  auto device = std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(variant));
  std::map<ULONG, ULONG> converterDelays;
  for (const LatencyTriple& triple : KestrelProduct::Latencies) {
    const LONG frames = triple.ExtraInputFrames + triple.ExtraOutputFrames;
    if (frames > 0) converterDelays[triple.Rate] = static_cast<ULONG>(frames);
  }
  device->SetConverterDelays(std::move(converterDelays));
  return device;
}

// The control filter that was not among `before`.
bool NewControlFilter(const std::vector<std::string>& before, std::string& path) {
  // Takes the first listed interface missing from `before`; when several are new, later ones are
  // ignored, and on false `path` is left untouched.
  for (const std::string& candidate : ControlFilterInterfaces()) {
    if (std::find(before.begin(), before.end(), candidate) != before.end()) continue;
    path = candidate;
    return true;
  }
  return false;
}

}  // namespace

// KS devices go before the driver is unloaded, and the bus objects last; a null entry, left by a
// Replug that did not start, is skipped.
SimulatedMachine::~SimulatedMachine() {
  for (PKSDEVICE device : devices) {
    if (device != nullptr) pnp.RemoveDevice(device);
  }
  if (driverLoaded_) pnp.UnloadDriver();
  for (PDEVICE_OBJECT device : physical_) {
    controller.Unplug(device);
    controller.Remove(device);
  }
}

bool SimulatedMachine::PlugKestrel(Platform::Usb::DeviceVariant variant) {
  if (!driverLoaded_) {
    // The driver is loaded with the first plug only; later plugs reuse it.
    if (!NT_SUCCESS(pnp.LoadDriver(DriverEntry, u"KestrelUsb"))) return false;
    driverLoaded_ = true;
  }
  // The snapshot must come before the plug, or the new control filter could not be told apart from
  // those already there.
  const std::vector<std::string> before = ControlFilterInterfaces();
  PDEVICE_OBJECT physical = controller.Plug(NewKestrel(variant));
  physical_.push_back(physical);
  variants_.push_back(variant);
  PKSDEVICE device = nullptr;
  if (!NT_SUCCESS(pnp.PlugIn(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, physical}, &device)))
    return false;
  devices.push_back(device);
  std::string path;
  // The device stays plugged when no new control filter appears; only the result reports it.
  if (!NewControlFilter(before, path)) return false;
  paths_.push_back(path);
  return true;
}

// All entries stay in place so Replug can bring the same index back. The library hears of it only
// after RecordDevicePaths succeeded.
void SimulatedMachine::Unplug(size_t index) {
  controller.Unplug(physical_.at(index));
  pnp.SurpriseRemove(devices.at(index));
  if (library_ != nullptr) Linkbay::RecordDeviceGone(library_, static_cast<ULONG>(index));
}

bool SimulatedMachine::Replug(size_t index) {
  const std::vector<std::string> before = ControlFilterInterfaces();
  PDEVICE_OBJECT gone = physical_.at(index);
  // The new simulated device is of the variant recorded at plugging, so a replug never changes the
  // hardware type.
  PDEVICE_OBJECT physical = controller.Plug(NewKestrel(variants_.at(index)));
  physical_[index] = physical;
  PKSDEVICE device = nullptr;
  const NTSTATUS status = pnp.PlugBackIn(devices.at(index), physical, &device);
  // The old bus object is removed only after the plug-back call has run with the new one.
  controller.Remove(gone);
  devices[index] = device;
  // The new path is written straight into this device's entry, so ControlFilterPaths follows the
  // replug.
  if (!NT_SUCCESS(status) || !NewControlFilter(before, paths_.at(index))) return false;
  // Without a library, or without a LastPath key for this index, there is nothing to wait for.
  if (library_ == nullptr || index >= lastPathKeys_.size()) return true;
  // The library hears the control filter arrive, records its path and reports the device back.
  Platform::Ks::WaitForInterfaceNotifications();
  std::string recorded;
  // True only when the library's recorded LastPath equals the new control-filter path.
  return Linkbay::ReadLastPath(lastPathKeys_[index], recorded) && recorded == paths_[index];
}

std::shared_ptr<Platform::Usb::SimulatedDevice> SimulatedMachine::Kestrel(size_t index) const {
  return index < physical_.size() ? controller.DeviceOf(physical_[index]) : nullptr;
}

bool SimulatedMachine::InstallLibrary(const char* builtLibrary) {
  std::string host;
  std::error_code error;
  if (!Platform::Win32::ToHostPath(LinkbayPath, host)) return false;
  // Each call given an error_code clears it on success, so `error` ends up holding the copy's
  // result.
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
  std::filesystem::copy_file(builtLibrary, host, std::filesystem::copy_options::overwrite_existing, error);
  HKEY key = nullptr;
  if (error || RegCreateKeyExA(HKEY_LOCAL_MACHINE, AsioDriverKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::string folder = Platform::ToUtf8(LinkbayFolder);
  const std::string file = "Linkbay.dll";
  bool written = true;
  // The size passed includes the terminating null; after one failure the `&&` skips the remaining
  // writes, and the key is closed either way.
  for (const auto& [name, text] : {std::pair{"SoftwarePath", folder}, std::pair{"DeviceInterfaceLib", file}}) {
    written = written && RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }
  RegCloseKey(key);
  return written;
}

bool SimulatedMachine::InstallAsioDriver(const char* builtDriver, bool wide32) {
  std::string host;
  std::error_code error;
  if (!Platform::Win32::ToHostPath(AsioDriverPath, host)) return false;
  std::filesystem::create_directories(std::filesystem::path(host).parent_path(), error);
  std::filesystem::copy_file(builtDriver, host, std::filesystem::copy_options::overwrite_existing, error);
  // `wide32` decides which of the two path fields receives the driver path, the other left empty;
  // the extra DriverName value goes to the 32-bit registry view.
  return !error && Platform::Asio::InstallAsioDriver({AsioDriverClassId,
                                                      u"Kestrel ASIO",
                                                      wide32 ? u"" : AsioDriverPath,
                                                      wide32 ? AsioDriverPath : u"",
                                                      Platform::ToUtf16(AsioDriverKey),
                                                      {{KEY_WOW64_32KEY, u"DriverName", u"Kestrel"}}}) == ERROR_SUCCESS;
}

LONG SimulatedMachine::RecordDevicePaths(HMODULE library) {
  // Cleared first, so a failed call leaves Unplug and Replug without a library to notify.
  library_ = nullptr;
  Linkbay::LastPathKeys(library, AsioDriverKey, lastPathKeys_);
  const LONG written = Linkbay::RecordDevicePaths(library, AsioDriverKey, paths_);
  const std::u16string reference = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
  // -1 when the paths could not be written or arrivals cannot be registered; the library is kept
  // only on success.
  if (written < 0 || !Linkbay::RecordArrivals(library, KSCATEGORY_TOPOLOGY, reference, AsioDriverKey)) return -1;
  library_ = library;
  return written;
}

}  // namespace AsioTesting
