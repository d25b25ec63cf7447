// Device property requests from user mode as the control filter answers them: the driver runs over
// the simulated Kestrel, its control filter is opened once by its interface, and each input is one
// IOCTL_KS_PROPERTY through DeviceIoControl, from a 64-bit or a 32-bit caller. KS's checks and the
// handlers both see exactly the caller's lengths, so a read or write beyond them is caught.
//
// Input: a byte b (bit 0: 32-bit caller; the data buffer is 4 x (b >> 1) bytes, a status block
// when b >> 1 is 126 and a matrix block when it is 127), then the request; the set GUID is always
// the device property set's.
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Ks/KsUser.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Driver {
  Driver() {
    Fuzz::StartPumpedKernel();
    FUZZ_CHECK(kestrel.Start() == STATUS_SUCCESS, "the Kestrel does not start");
    filter = DriverOnKestrel::OpenControlFilter();
    FUZZ_CHECK(filter != nullptr && filter != INVALID_HANDLE_VALUE, "the control filter does not open");
  }

  DriverOnKestrel kestrel;
  HANDLE filter = nullptr;
};

// Releases what a registration may have taken, so inputs do not depend on each other.
void ReleaseNotification(HANDLE filter) {
  KSPROPERTY request{DevicePropertySetId, DevicePropertyReleaseNotification, KSPROPERTY_TYPE_SET};
  ULONG value = 0;
  DWORD bytes = 0;
  DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value), &bytes, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver* driver = new Driver;
  if (size < 1) return 0;
  const ULONG half = data[0] >> 1;
  const ULONG outputSize = half == 127 ? DeviceMatrixBlockBytes : half == 126 ? DeviceStatusBlockBytes : 4u * half;
  std::vector<unsigned char> input(data + 1, data + size);
  if (input.size() >= sizeof(GUID)) std::memcpy(input.data(), &DevicePropertySetId, sizeof(GUID));
  // The tail of the input, repeated, is the data a SET carries.
  std::vector<unsigned char> output(outputSize, 0);
  for (size_t i = 0; i < output.size() && !input.empty(); ++i) output[i] = input[input.size() - 1 - i % input.size()];
  Platform::Ks::SetThreadIs32Bit((data[0] & 1) != 0);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(driver->filter, IOCTL_KS_PROPERTY, input.empty() ? nullptr : input.data(),
                                  static_cast<DWORD>(input.size()), output.empty() ? nullptr : output.data(),
                                  outputSize, &returned, nullptr);
  FUZZ_CHECK(!ok || returned <= outputSize, "success reports %u bytes in a buffer of %u", static_cast<unsigned>(returned),
             outputSize);
  Platform::Ks::SetThreadIs32Bit(false);
  ReleaseNotification(driver->filter);
  Platform::Kernel::RunPending();
  return 0;
}
