// MIDI and extension property requests from user mode as the control filter answers them: the
// driver runs over the simulated Kestrel with a MIDI configuration whose render port and first
// capture port are hidden (so the client can use them), its control filter is opened once, and
// each input is one IOCTL_KS_PROPERTY through DeviceIoControl, from a 64-bit or a 32-bit caller.
// KS's checks and the handlers see exactly the caller's lengths; buffer addresses in the records
// are the caller's word, so nothing but the caller's own pages may be read, written or left locked.
//
// Input: a byte b (bit 0: 32-bit caller; bit 1: the extension set, else the MIDI set; bit 2: the
// record's buffer address is moved into the caller's page, keeping its low 12 bits; bit 3: render
// port 0 is opened first; bits 4-6: the data buffer's size, one of 0, 4, 8, 16, 24, 128, 132 and
// 200 bytes), then the request, whose set GUID is replaced. A read never pends: no capture port is
// open when it comes.
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Fuzz/ClientMidiPorts.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr ULONG PageBytes = 4096;

struct Driver {
  Driver() {
    Fuzz::StartPumpedKernel();
    FUZZ_CHECK(kestrel.Start() == STATUS_SUCCESS, "the Kestrel does not start");
    Fuzz::UseClientMidiPorts(kestrel, configuration);
    filter = DriverOnKestrel::OpenControlFilter();
    FUZZ_CHECK(filter != INVALID_HANDLE_VALUE, "the control filter does not open");
    page = static_cast<UCHAR*>(VirtualAlloc(nullptr, PageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    FUZZ_CHECK(page != nullptr, "no caller page");
  }

  MidiStreamerConfiguration configuration;
  DriverOnKestrel kestrel;
  HANDLE filter = INVALID_HANDLE_VALUE;
  UCHAR* page = nullptr;
};

void Midi(HANDLE filter, ULONG id, ULONG value) {
  KSPROPERTY request{MidiPropertySetId, id, KSPROPERTY_TYPE_SET};
  DWORD bytes = 0;
  DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value), &bytes, nullptr);
}

// Points the 8-byte address slot at `offset` into the caller's page, keeping the slot's low 12 bits.
void MoveIntoPage(std::vector<unsigned char>& bytes, size_t offset, const UCHAR* page) {
  if (bytes.size() < offset + sizeof(ULONGLONG)) return;
  ULONGLONG address = 0;
  std::memcpy(&address, bytes.data() + offset, sizeof(address));
  address = reinterpret_cast<ULONG_PTR>(page) + (address & (PageBytes - 1));
  std::memcpy(bytes.data() + offset, &address, sizeof(address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver* driver = new Driver;
  if (size < 1) return 0;
  constexpr ULONG Sizes[] = {0, 4, 8, 16, 24, 128, 132, 200};
  const UCHAR b = data[0];
  const bool extension = (b & 2) != 0;
  const ULONG outputSize = Sizes[(b >> 4) & 7];
  std::vector<unsigned char> input(data + 1, data + size);
  const GUID& set = extension ? ExtensionPropertySetId : MidiPropertySetId;
  if (input.size() >= sizeof(GUID)) std::memcpy(input.data(), &set, sizeof(GUID));
  // The tail of the input, repeated, is the data a SET carries.
  std::vector<unsigned char> output(outputSize, 0);
  for (size_t i = 0; i < output.size() && !input.empty(); ++i) output[i] = input[input.size() - 1 - i % input.size()];
  if ((b & 4) != 0) {
    MoveIntoPage(input, offsetof(MidiReadRequest, Buffer), driver->page);
    MoveIntoPage(output, offsetof(MidiWriteRecord, Buffer), driver->page);
  }
  if ((b & 8) != 0) Midi(driver->filter, MidiPropertyOpenRenderPort, 0);
  // Opening a capture port would let a later read wait for data that never comes.
  KSPROPERTY property{};
  if (input.size() >= sizeof(property)) std::memcpy(&property, input.data(), sizeof(property));
  if (!extension && property.Id == MidiPropertyOpenCapturePort) return 0;
  Platform::Ks::SetThreadIs32Bit((b & 1) != 0);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(driver->filter, IOCTL_KS_PROPERTY, input.empty() ? nullptr : input.data(),
                                  static_cast<DWORD>(input.size()), output.empty() ? nullptr : output.data(),
                                  outputSize, &returned, nullptr);
  FUZZ_CHECK(!ok || returned <= outputSize, "success reports %u bytes in a buffer of %u", static_cast<unsigned>(returned),
             outputSize);
  Platform::Ks::SetThreadIs32Bit(false);
  Midi(driver->filter, MidiPropertyCloseAllPorts, 0);
  Midi(driver->filter, MidiPropertyReleaseEvent, 0);
  Platform::Kernel::AdvanceTimeMs(5);
  FUZZ_CHECK(Platform::Kernel::LockedMdlCount() == 0, "%zu caller buffers left locked",
             Platform::Kernel::LockedMdlCount());
  return 0;
}
