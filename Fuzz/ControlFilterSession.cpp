// A client session on the control filter: each input opens the control filter of the started
// simulated Kestrel, sends a run of property requests of any of its four sets (device, ASIO,
// extension, MIDI) so state carries from one request to the next (buffers mapped, switch events
// set, streaming started, ports opened, notifications registered), lets virtual time run between
// them, and closes the handle. Closing must let go of everything: afterwards every pool tag holds
// what it held before the input, no caller page stays locked and no event stays referenced.
//
// Input: records of 16 bytes.
//   0  bits 0-1 the set (device, ASIO, extension, MIDI); bit 2 a 32-bit caller; bits 3-4 the flags
//      (GET, SET, BASICSUPPORT, or byte 6 as they stand); bit 5 a handle is written into the data;
//      bit 6 a pointer is written into the data (and into a MIDI read request); bit 7 virtual time
//      runs 4 x (byte 1 >> 5) + 1 ms after the request.
//   1  the id (low 5 bits: ids past each set's table as well)
//   2  the request's length: 3 x b below 8 (shorter than a KSPROPERTY), else 24 + 8 x (b % 16)
//   3  the data's length: 4 x (b % 128), or a record size of the sets for b >= 248
//   4  the handle (bits 0-2: switch event 0 or 1, a closed handle, the filter's own handle, null,
//      -1, a small number, the notification event) and its data offset (bits 3-7, x 4 bytes)
//   5  the pointer (bits 0-1: into the host's pages at the pattern's offset, into a released
//      page, null, a kernel-looking address) and its data offset (bits 2-7, x 8 bytes)
//   6  the flags when bits 3-4 of byte 0 are 3
//   7-15  the pattern that fills the rest of the request and the data, repeated
// Requests that would wait for good (the ASIO notification, a MIDI read on an open capture port
// with nothing in it) are answered by their neighbours instead: this caller waits on the pump.
#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Midi/MidiEventPools.h"
#include "Fuzz/ClientMidiPorts.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t RecordBytes = 16;
constexpr size_t MaxRecords = 24;
constexpr ULONG HostBytes = 16384;
constexpr ULONG PageBytes = 4096;

const GUID* const Sets[] = {&DevicePropertySetId, &AsioPropertySetId, &ExtensionPropertySetId, &MidiPropertySetId};

void SetValue(HANDLE filter, const GUID& set, ULONG id, void* data, ULONG size) {
  KSPROPERTY request{set, id, KSPROPERTY_TYPE_SET};
  DWORD bytes = 0;
  DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), data, size, &bytes, nullptr);
}

struct Driver {
  Driver() {
    Fuzz::StartPumpedKernel();
    FUZZ_CHECK(kestrel.Start() == STATUS_SUCCESS, "the Kestrel does not start");
    Fuzz::UseClientMidiPorts(kestrel, configuration);
    host = static_cast<unsigned char*>(VirtualAlloc(nullptr, HostBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    released = static_cast<unsigned char*>(VirtualAlloc(nullptr, PageBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    FUZZ_CHECK(host != nullptr && released != nullptr, "no host pages");
    FUZZ_CHECK(VirtualFree(released, 0, MEM_RELEASE), "the page is not released");
    for (HANDLE& event : events) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    FUZZ_CHECK(events[0] != nullptr && events[1] != nullptr && events[2] != nullptr && closed != nullptr, "no events");
    CloseHandle(closed);
    // The engine keeps its buffers and the transfers it has ready once it first ran: the baseline
    // is taken after a run.
    const HANDLE control = DriverOnKestrel::OpenControlFilter();
    for (ULONG on : {1u, 0u}) {
      SetValue(control, DevicePropertySetId, DevicePropertyHardwareSwitch, &on, sizeof(on));
      Platform::Kernel::AdvanceTimeMs(50);
    }
    CloseHandle(control);
    baseline = HeldPool();
  }

  // The pool as PoolTable gives it, less the spare records the render queues keep for their next
  // messages (in RenderQueueTag blocks, as are other records): those stay until the port manager
  // goes, and a session may leave more of them than the one before.
  std::string HeldPool() {
    KestrelDevice* model = static_cast<KsDeviceContext*>(kestrel.device->Context)->DeviceModel();
    MidiEventPools* pools = model->MidiClients()->Manager().EventPools();
    const ULONG events = pools != nullptr ? pools->Events.SpareCount() : 0;
    const ULONG pieces = pools != nullptr ? pools->Pieces.SpareCount() : 0;
    return Fuzz::PoolTable(RenderQueueTag, events + pieces, events * sizeof(MidiEvent) + pieces * sizeof(SysExPiece));
  }

  MidiStreamerConfiguration configuration;
  DriverOnKestrel kestrel;
  unsigned char* host = nullptr;
  unsigned char* released = nullptr;
  HANDLE events[3] = {};
  HANDLE closed = nullptr;
  std::string baseline;
};

ULONG DataSize(uint8_t b) {
  constexpr ULONG Records[] = {sizeof(AsioBufferTable),     sizeof(AsioBufferTable32), sizeof(AsioClockSourceList),
                               DeviceStatusBlockBytes,      DeviceMatrixBlockBytes,    sizeof(DeviceDescriptor),
                               sizeof(AsioChannelInformation), sizeof(MidiWriteRecord)};
  return b >= 248 ? Records[b - 248] : 4u * (b % 128);
}

ULONG GetMask(HANDLE filter, ULONG id) {
  KSPROPERTY request{MidiPropertySetId, id, KSPROPERTY_TYPE_GET};
  ULONG mask = 0;
  DWORD bytes = 0;
  if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &mask, sizeof(mask), &bytes, nullptr)) {
    return 0;
  }
  return mask;
}

// A MIDI read waits until its port has data; only a read that cannot wait goes through.
bool ReadWouldWait(HANDLE filter, const std::vector<unsigned char>& request) {
  if (request.size() < offsetof(MidiReadRequest, Port) + sizeof(ULONG)) return false;
  ULONG port = 0;
  std::memcpy(&port, request.data() + offsetof(MidiReadRequest, Port), sizeof(port));
  if (port >= MidiClientPorts) return false;
  const ULONG waiting = GetMask(filter, MidiPropertyOpenCaptureMask) & ~GetMask(filter, MidiPropertyCaptureDataMask);
  return (waiting & (1u << port)) != 0;
}

void Write(std::vector<unsigned char>& bytes, size_t offset, const void* value, size_t size) {
  if (offset + size <= bytes.size()) std::memcpy(bytes.data() + offset, value, size);
}

HANDLE HandleOf(const Driver& driver, HANDLE filter, uint8_t b, const uint8_t* pattern) {
  switch (b & 7) {
    case 0: return driver.events[0];
    case 1: return driver.events[1];
    case 2: return driver.closed;
    case 3: return filter;
    case 4: return nullptr;
    case 5: return INVALID_HANDLE_VALUE;
    case 6: return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(pattern[0]) * 4);
    default: return driver.events[2];
  }
}

ULONGLONG PointerOf(const Driver& driver, uint8_t b, const uint8_t* pattern) {
  ULONG offset = 0;
  std::memcpy(&offset, pattern, sizeof(offset));
  switch (b & 3) {
    case 0: return reinterpret_cast<ULONG_PTR>(driver.host + offset % HostBytes);
    case 1: return reinterpret_cast<ULONG_PTR>(driver.released + offset % PageBytes);
    case 2: return 0;
    default: return 0xFFFFF80000000000ull + offset;
  }
}

void Send(const Driver& driver, HANDLE filter, const uint8_t* record) {
  const uint8_t b = record[0];
  const GUID& set = *Sets[b & 3];
  const bool is32Bit = (b & 4) != 0;
  const ULONG flagKinds[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT, record[6]};
  const ULONG flags = flagKinds[(b >> 3) & 3];
  ULONG id = record[1] & 31;
  if (set == AsioPropertySetId && id == AsioPropertyPendNotification) id = AsioPropertyCompleteNotification;
  const uint8_t* pattern = record + 7;
  constexpr size_t PatternBytes = RecordBytes - 7;

  const ULONG requestSize = record[2] < 8 ? 3u * record[2] : 24u + 8u * (record[2] % 16);
  std::vector<unsigned char> request(requestSize);
  for (size_t i = 0; i < request.size(); ++i) request[i] = pattern[i % PatternBytes];
  const KSPROPERTY property{set, id, flags};
  Write(request, 0, &property, sizeof(property));
  std::vector<unsigned char> data(DataSize(record[3]));
  for (size_t i = 0; i < data.size(); ++i) data[i] = pattern[(i + 3) % PatternBytes];

  if ((b & 32) != 0) {
    const HANDLE handle = HandleOf(driver, filter, record[4], pattern);
    const size_t offset = 4u * (record[4] >> 3);
    if (is32Bit) {
      const ULONG narrow = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(handle));
      Write(data, offset, &narrow, sizeof(narrow));
    } else {
      Write(data, offset, &handle, sizeof(handle));
    }
  }
  if ((b & 64) != 0) {
    const ULONGLONG pointer = PointerOf(driver, record[5], pattern);
    const size_t offset = 8u * (record[5] >> 2);
    if (is32Bit) {
      const ULONG narrow = static_cast<ULONG>(pointer);
      Write(data, offset / 2, &narrow, sizeof(narrow));
      Write(request, offsetof(MidiReadRequest, Buffer), &narrow, sizeof(narrow));
    } else {
      Write(data, offset, &pointer, sizeof(pointer));
      Write(request, offsetof(MidiReadRequest, Buffer), &pointer, sizeof(pointer));
    }
  }
  if (set == MidiPropertySetId && id == MidiPropertyRead && ReadWouldWait(filter, request)) return;

  Platform::Ks::SetThreadIs32Bit(is32Bit);
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(filter, IOCTL_KS_PROPERTY, request.empty() ? nullptr : request.data(),
                                  static_cast<DWORD>(request.size()), data.empty() ? nullptr : data.data(),
                                  static_cast<DWORD>(data.size()), &returned, nullptr);
  Platform::Ks::SetThreadIs32Bit(false);
  FUZZ_CHECK(!ok || returned <= data.size(), "success reports %u bytes in a buffer of %zu",
             static_cast<unsigned>(returned), data.size());
  if ((b & 128) != 0) Platform::Kernel::AdvanceTimeMs(4u * (record[1] >> 5) + 1);
}

// Brings the device back to where the session found it. The hardware switch is the device's own
// state and keeps the engine running after the session: it is switched off. Complete messages a
// closed writer left stay queued while no MIDI client is active and go out once one is: a writer
// sends an active sensing byte and keeps its port open until they are out.
bool Restore(Driver& driver) {
  const HANDLE control = DriverOnKestrel::OpenControlFilter();
  ULONG off = 0;
  SetValue(control, DevicePropertySetId, DevicePropertyHardwareSwitch, &off, sizeof(off));
  CloseHandle(control);
  constexpr int Rounds = 40;
  for (int round = 0; round < Rounds; ++round) {
    Platform::Kernel::AdvanceTimeMs(20);
    if (driver.HeldPool() == driver.baseline) return true;
    const HANDLE filter = DriverOnKestrel::OpenControlFilter();
    ULONG port = 0;
    SetValue(filter, MidiPropertySetId, MidiPropertyOpenRenderPort, &port, sizeof(port));
    driver.host[HostBytes - 1] = 0xFE;
    MidiWriteRecord record{0, 0, reinterpret_cast<ULONG_PTR>(driver.host + HostBytes - 1), 1, 0};
    SetValue(filter, MidiPropertySetId, MidiPropertyWrite, &record, sizeof(record));
    Platform::Kernel::AdvanceTimeMs(100);
    CloseHandle(filter);
  }
  return driver.HeldPool() == driver.baseline;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Driver* driver = new Driver;
  const HANDLE filter = DriverOnKestrel::OpenControlFilter();
  FUZZ_CHECK(filter != INVALID_HANDLE_VALUE, "the control filter does not open");
  for (size_t at = 0; at + RecordBytes <= size && at < MaxRecords * RecordBytes; at += RecordBytes) {
    Send(*driver, filter, data + at);
  }
  CloseHandle(filter);
  Restore(*driver);
  Platform::Kernel::RunPending();
  FUZZ_CHECK(Platform::Kernel::LockedMdlCount() == 0, "%zu caller pages left locked",
             Platform::Kernel::LockedMdlCount());
  FUZZ_CHECK(Platform::Kernel::ReferencedObjectCount() == 0, "%zu event references left",
             Platform::Kernel::ReferencedObjectCount());
  FUZZ_CHECK(Platform::Kernel::WritesAfterUnmap() == 0, "%zu bytes written into released host pages",
             Platform::Kernel::WritesAfterUnmap());
  Platform::Kernel::ForgetUnmappedViews();
  const std::string held = driver->HeldPool();
  FUZZ_CHECK(held == driver->baseline, "the pool after the session:%s\nbefore it:%s", held.c_str(),
             driver->baseline.c_str());
  return 0;
}
