// The proposed data format of a wave filter, as an application sends it: KestrelUsb started on the
// simulated Kestrel, its render and capture filters open, and the format bytes sent through the
// user-mode side exactly as long as the input gives them. A proposal is a question: it must answer
// success or a refusal, write nothing back, and read nothing beyond the caller's buffer.
//
// Input: a byte whose bit 0 picks the filter and bits 1-3 the pin id (so bridge pins and ids beyond
// the filter's pins occur), then the data buffer.
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Usb/Simulation/HostController.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

HANDLE OpenFilter(const GUID& category) {
  for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.Category == category) {
      return CreateFileW(item.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
  }
  return INVALID_HANDLE_VALUE;
}

// The driver and the device live for the whole run; each input only asks.
struct StartedDriver {
  StartedDriver() {
    Fuzz::StartPumpedKernel();
    Platform::Registry::RegistryStore::Instance().Reset();
    PDEVICE_OBJECT physical = controller.Plug(
        std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel)));
    FUZZ_CHECK(NT_SUCCESS(pnp.LoadDriver(DriverEntry, u"KestrelUsb")), "the driver did not load");
    NTSTATUS status = STATUS_SUCCESS;
    PKSDEVICE device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, physical}, &status);
    FUZZ_CHECK(device != nullptr && NT_SUCCESS(pnp.StartDevice(device)), "the device did not start: 0x%08X",
               static_cast<unsigned>(status));
    filters[0] = OpenFilter(KSCATEGORY_RENDER);
    filters[1] = OpenFilter(KSCATEGORY_CAPTURE);
    FUZZ_CHECK(filters[0] != INVALID_HANDLE_VALUE && filters[1] != INVALID_HANDLE_VALUE, "the wave filters did not open");
  }

  Platform::Usb::HostController controller;
  Platform::Ks::PnpManager pnp;
  HANDLE filters[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: the run ends with the device still plugged in, as it began.
  static StartedDriver& driver = *new StartedDriver;
  if (size < 1) return 0;
  HANDLE filter = driver.filters[data[0] & 1];
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET},
                  static_cast<ULONG>((data[0] >> 1) & 7), 0};
  // Exactly the caller's length, so a read beyond it is caught.
  std::vector<unsigned char> format(data + 1, data + size);
  const std::vector<unsigned char> sent = format;
  DWORD returned = 0;
  const BOOL taken = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request),
                                     format.empty() ? nullptr : format.data(), static_cast<DWORD>(format.size()),
                                     &returned, nullptr);
  const DWORD error = taken ? ERROR_SUCCESS : GetLastError();
  FUZZ_CHECK(taken || error == ERROR_NO_MATCH || error == ERROR_INSUFFICIENT_BUFFER || error == ERROR_MORE_DATA,
             "a proposal answered error %u", static_cast<unsigned>(error));
  // A size query (no room) is answered with the size the request needs; nothing is ever written back.
  FUZZ_CHECK(format == sent, "a proposal wrote into the caller's format");
  FUZZ_CHECK(returned == 0 || error == ERROR_MORE_DATA, "a proposal reported %u bytes written",
             static_cast<unsigned>(returned));
  return 0;
}
