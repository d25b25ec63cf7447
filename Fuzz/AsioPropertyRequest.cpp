// ASIO property requests from user mode as the control filter answers them: the driver runs over
// the simulated Kestrel, its control filter is opened once by its interface, and each input is one
// IOCTL_KS_PROPERTY through DeviceIoControl, from a 64-bit or a 32-bit caller. Buffer tables,
// switch-event handles and the order of requests are the input's; a table may name real pages of
// the caller, at any offset, so mapping meets the caller's own memory as well as anything else.
// After each input the client lets go of everything, and nothing may stay locked or referenced.
//
// Input: a flags byte (bit 0: 32-bit caller; bit 1: a 64-bit caller's table pointers are moved
// into a page pair of its own), a size byte (the data buffer is 4 x (b % 128) bytes, or 260, 520 or
// 580 for 253, 254 and 255), then the request; the set GUID is always the ASIO property set's, and
// id 13 (which stays pending until completed) is answered by KS's own refusal of a GET of id 14.
#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t HostBytes = 8192;

struct Driver {
  Driver() {
    Fuzz::StartPumpedKernel();
    FUZZ_CHECK(kestrel.Start() == STATUS_SUCCESS, "the Kestrel does not start");
    filter = DriverOnKestrel::OpenControlFilter();
    FUZZ_CHECK(filter != nullptr && filter != INVALID_HANDLE_VALUE, "the control filter does not open");
    host = static_cast<unsigned char*>(VirtualAlloc(nullptr, HostBytes, MEM_COMMIT, PAGE_READWRITE));
    FUZZ_CHECK(host != nullptr, "no host pages");
  }

  DriverOnKestrel kestrel;
  HANDLE filter = nullptr;
  unsigned char* host = nullptr;
};

void Send(HANDLE filter, ULONG id) {
  KSPROPERTY request{AsioPropertySetId, id, KSPROPERTY_TYPE_SET};
  ULONG value = 1;
  DWORD bytes = 0;
  DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value), &bytes, nullptr);
}

ULONG DataSize(uint8_t selector) {
  if (selector == 255) return sizeof(AsioClockSourceList);
  if (selector == 254) return sizeof(AsioBufferTable);
  if (selector == 253) return sizeof(AsioBufferTable32);
  return 4u * (selector % 128);
}

// Every non-null pointer of a 64-bit table moves into the host pages, at the offset it names.
void PointIntoHost(std::vector<unsigned char>& data, unsigned char* host) {
  for (size_t slot = 0; slot + sizeof(void*) <= offsetof(AsioBufferTable, BytesPerHalf) && slot + 8 <= data.size();
       slot += sizeof(void*)) {
    ULONGLONG value = 0;
    std::memcpy(&value, &data[slot], sizeof(value));
    if (value == 0) continue;
    const ULONGLONG moved = reinterpret_cast<ULONG_PTR>(host + value % HostBytes);
    std::memcpy(&data[slot], &moved, sizeof(moved));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver* driver = new Driver;
  if (size < 2) return 0;
  const bool is32Bit = (data[0] & 1) != 0;
  const ULONG outputSize = DataSize(data[1]);
  std::vector<unsigned char> input(data + 2, data + size);
  if (input.size() >= sizeof(GUID)) std::memcpy(input.data(), &AsioPropertySetId, sizeof(GUID));
  if (input.size() >= sizeof(KSPROPERTY)) {
    KSPROPERTY property;
    std::memcpy(&property, input.data(), sizeof(property));
    if (property.Id == AsioPropertyPendNotification) property.Id = AsioPropertyCompleteNotification;
    std::memcpy(input.data(), &property, sizeof(property));
  }
  // The tail of the input, repeated, is the data a SET carries.
  std::vector<unsigned char> output(outputSize, 0);
  for (size_t i = 0; i < output.size() && !input.empty(); ++i) output[i] = input[input.size() - 1 - i % input.size()];
  if (!is32Bit && (data[0] & 2) != 0) PointIntoHost(output, driver->host);
  Platform::Ks::SetThreadIs32Bit(is32Bit);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(driver->filter, IOCTL_KS_PROPERTY, input.empty() ? nullptr : input.data(),
                                  static_cast<DWORD>(input.size()), output.empty() ? nullptr : output.data(),
                                  outputSize, &returned, nullptr);
  FUZZ_CHECK(!ok || returned <= outputSize, "success reports %u bytes in a buffer of %u", static_cast<unsigned>(returned),
             outputSize);
  Platform::Ks::SetThreadIs32Bit(false);
  for (ULONG id : {AsioPropertyStop, AsioPropertyReleaseSwitchEvents, AsioPropertyReleaseInputBuffers,
                   AsioPropertyReleaseOutputBuffers}) {
    Send(driver->filter, id);
  }
  Platform::Kernel::RunPending();
  FUZZ_CHECK(Platform::Kernel::LockedMdlCount() == 0, "%zu host halves still locked", Platform::Kernel::LockedMdlCount());
  FUZZ_CHECK(Platform::Kernel::ReferencedObjectCount() == 0, "event references left");
  FUZZ_CHECK(Platform::Kernel::WritesAfterUnmap() == 0, "%zu bytes written into released halves",
             Platform::Kernel::WritesAfterUnmap());
  // The stand-in keeps every released system range to catch late writes; the check above has
  // looked at them.
  Platform::Kernel::ForgetUnmappedViews();
  return 0;
}
