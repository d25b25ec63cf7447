/*
 * Reads and drives the first device's control filter through IOCTL_KS_PROPERTY requests in the
 * device property set. Get and Read send a GET, with an item index appended only when one is
 * given, and Set sends a SET carrying one value. ViewOpenFilter only reads: descriptor, version,
 * rates, clock, flags, status, levels and matrix. ViewSession enables the device event, registers
 * a notification event, switches to the next rate, runs the caller's unplug step, then releases
 * the notification. WithControlFilter finds and opens the filter, hands the handle to one of these
 * views and closes it afterwards.
 */
#include "Demo/Views/ControlFilterView.h"

#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// A KSPROPERTY followed by an item index; the whole struct is sent only for indexed properties,
// otherwise just its KSPROPERTY prefix.
struct IndexedRequest {
  KSPROPERTY Property;
  ULONG Index;
  ULONG Reserved;
};

// GET of one id into `size` bytes; empty when refused.
std::vector<unsigned char> Get(HANDLE filter, ULONG id, ULONG size, LONG index = -1) {
  // With index -1 only sizeof(KSPROPERTY) bytes go out and the index field is ignored. The answer
  // buffer is zeroed and the returned byte count is not checked, so a shorter answer leaves
  // trailing zeros.
  IndexedRequest request{{DevicePropertySetId, id, KSPROPERTY_TYPE_GET}, index < 0 ? 0u : static_cast<ULONG>(index), 0};
  std::vector<unsigned char> data(size, 0);
  DWORD bytes = 0;
  if (!DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, index < 0 ? sizeof(KSPROPERTY) : sizeof(request),
                       data.data(), size, &bytes, nullptr)) {
    return {};
  }
  return data;
}

// Copies exactly sizeof(Record) bytes; false only when the filter refuses.
template <typename Record>
bool Read(HANDLE filter, ULONG id, Record* record, LONG index = -1) {
  std::vector<unsigned char> data = Get(filter, id, sizeof(Record), index);
  if (data.empty()) return false;
  std::memcpy(record, data.data(), sizeof(Record));
  return true;
}

// All three arguments are passed as unsigned long, so formats must use %lu; output longer than 159
// characters is truncated.
std::string Format(const char* format, unsigned long a, unsigned long b = 0, unsigned long c = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c);
  return line;
}

// Each code is four characters, most significant byte first: 0x41424344 shows "ABCD". A zero byte
// ends the code early, e.g. 0x41420000 shows "AB", and other non-printable bytes become '.'. At
// most DeviceDescriptorGroupCodes codes are shown.
std::string Codes(const ULONG* codes, ULONG count) {
  std::string text;
  for (ULONG i = 0; i < count && i < DeviceDescriptorGroupCodes; ++i) {
    char code[5] = {static_cast<char>(codes[i] >> 24), static_cast<char>(codes[i] >> 16),
                    static_cast<char>(codes[i] >> 8), static_cast<char>(codes[i]), 0};
    for (char& c : code) {
      if (c != 0 && (c < 0x20 || c > 0x7E)) c = '.';
    }
    text += std::string(" ") + code;
  }
  return text;
}

std::string ViewDescriptor(HANDLE filter) {
  std::string text;
  DeviceDescriptor descriptor{};
  if (Read(filter, DevicePropertyDescriptor, &descriptor)) {
    text += Format("descriptor: %lu inputs, %lu outputs, product 0x%04lX", descriptor.InputCount, descriptor.OutputCount,
                   descriptor.ProductId);
    // Name need not be null-terminated; strnlen keeps the copy inside the array.
    text += ", name \"" + std::string(descriptor.Name, strnlen(descriptor.Name, sizeof descriptor.Name)) + "\"\n";
    text += "  input groups:" + Codes(descriptor.InputGroupCodes, descriptor.InputCount) + "\n";
    text += "  output groups:" + Codes(descriptor.OutputGroupCodes, descriptor.OutputCount) + "\n";
  }
  return text;
}

std::string ViewRateState(HANDLE filter) {
  SampleRateState state{};
  if (!Read(filter, DevicePropertySampleRateState, &state)) return "rate state: refused\n";
  return Format("rate state: configuration %lu, %lu rates, current index %lu", state.ConfigurationID, state.RateCount,
                state.CurrentIndex) +
         ", locked index " + std::to_string(state.LockedIndex) + "\n";
}

// Rate entries are asked for by index 0 to RateCount - 1; refused entries are skipped without a
// line.
std::string ViewRates(HANDLE filter) {
  std::string text;
  ULONG value = 0;
  if (Read(filter, DevicePropertySampleRate, &value)) text += Format("rate: %lu Hz\n", value);
  text += ViewRateState(filter);
  SampleRateState state{};
  if (!Read(filter, DevicePropertySampleRateState, &state)) return text;
  for (ULONG i = 0; i < state.RateCount; ++i) {
    SampleRateEntry entry{};
    if (Read(filter, DevicePropertySampleRateEntry, &entry, static_cast<LONG>(i))) {
      text += Format("  rate %lu: %lu Hz (configuration %lu)\n", entry.Index, entry.Rate, entry.ConfigurationID);
    }
  }
  return text;
}

std::string ViewOpenFilter(HANDLE filter) {
  std::string text = ViewDescriptor(filter);
  DeviceVersionRecord version{};
  if (Read(filter, DevicePropertyVersion, &version)) {
    text += "version:";
    for (ULONG word : version.Words) text += " " + std::to_string(word);
    text += "\n";
  }
  text += ViewRates(filter);
  ULONG value = 0;
  ClockSelectionRecord clock{};
  if (Read(filter, DevicePropertyClockSelection, &clock)) {
    text += Format("clock selection: %lu %lu %lu\n", clock.State, clock.SourceCount, clock.SourceIndex);
  }
  // Clock sources are asked for by index until the first refusal, which is the only thing that
  // ends the loop.
  for (LONG i = 0;; ++i) {
    GUID id{};
    if (!Read(filter, DevicePropertyClockSourceId, &id, i)) break;
    text += "clock source " + std::to_string(i) + ": " + Platform::FormatGuid(id, true) + "\n";
  }
  // Each property here is read as one ULONG into the shared value; it is printed only when the
  // read succeeds, so a stale value never appears.
  const struct {
    ULONG id;
    const char* name;
  } values[] = {{DevicePropertyStreaming, "streaming"},     {DevicePropertySyncState, "sync state"},
                {DevicePropertyDeviceFlag, "device flag (17)"}, {DevicePropertyEngineFlag, "engine flag (18)"},
                {DevicePropertyModelValue, "value (20)"},     {DevicePropertyHardwareSwitch, "hardware switch"}};
  for (const auto& item : values) {
    text += std::string(item.name) + ": " + (Read(filter, item.id, &value) ? std::to_string(value) : "refused") + "\n";
  }
  // Only the number of non-zero bytes in the status block is shown.
  std::vector<unsigned char> status = Get(filter, DevicePropertyStatusBlock, DeviceStatusBlockBytes);
  size_t nonZero = 0;
  for (unsigned char byte : status) nonZero += byte != 0;
  text += status.empty() ? "status block: refused\n" : "status block: " + std::to_string(nonZero) + " bytes set\n";
  for (ULONG id : {DevicePropertyInputLevels, DevicePropertyOutputLevels}) {
    std::vector<unsigned char> levels = Get(filter, id, DeviceLevelCount * sizeof(ULONG));
    text += id == DevicePropertyInputLevels ? "input levels:" : "output levels:";
    if (levels.empty()) text += " refused";
    // Only the first eight of the DeviceLevelCount levels are printed.
    for (ULONG i = 0; i < 8 && !levels.empty(); ++i) {
      ULONG level = 0;
      std::memcpy(&level, levels.data() + i * sizeof(ULONG), sizeof(level));
      text += " " + std::to_string(level);
    }
    text += "\n";
  }
  // The rows and cells asked for follow the property.
  std::vector<unsigned char> matrix(DeviceMatrixBlockBytes, 0);
  // Rows 0-3 and columns 0-3, matching the label printed below.
  DeviceMatrixRequest request{DevicePropertySetId, DevicePropertyMatrix, KSPROPERTY_TYPE_GET, 0, 4, 0, 4};
  DWORD bytes = 0;
  const BOOL ok = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), matrix.data(),
                                  DeviceMatrixBlockBytes, &bytes, nullptr);
  text += "matrix rows 0-3, columns 0-3:";
  if (!ok) text += " refused";
  for (ULONG r = 0; r < 4 && ok; ++r) {
    for (ULONG c = 0; c < 4; ++c) {
      ULONGLONG cell = 0;
      // The answer starts with 16 bytes, then rows of 512 bytes with 8 bytes per cell, so cell (1,
      // 2) sits at 16 + 512 + 16 = 544.
      std::memcpy(&cell, matrix.data() + 16 + r * 512 + c * 8, sizeof(cell));
      // The cell is read as 32.32 fixed point: the high word is the whole part and the low word
      // scaled to hundredths, so 0x0000000180000000 prints "1.50".
      text += " " + std::to_string(cell >> 32) + "." + std::to_string((cell & 0xFFFFFFFFull) * 100 >> 32);
    }
    if (r < 3) text += " |";
  }
  return text + "\n";
}

// A SET of one u32 or u64 value; the Win32 error, ERROR_SUCCESS when it succeeded.
template <typename Value>
DWORD Set(HANDLE filter, ULONG id, Value value) {
  KSPROPERTY request{DevicePropertySetId, id, KSPROPERTY_TYPE_SET};
  DWORD bytes = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value), &bytes, nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

// Polls with a zero timeout, so it never blocks.
const char* Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? "set" : "not set"; }

// The first device's control filter opened by `view`; a line saying so when there is none.
std::string WithControlFilter(const std::function<std::string(HANDLE)>& view) {
  const std::u16string reference = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
  for (const Platform::Ks::EnabledInterface& item : Platform::Ks::ListEnabledInterfaces()) {
    if (item.ReferenceString != reference) continue;
    HANDLE filter = CreateFileW(item.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (filter == INVALID_HANDLE_VALUE) {
      return "Control filter: cannot be opened: error " + std::to_string(GetLastError()) + "\n";
    }
    std::string text = "Control filter " + Platform::ToUtf8(item.Path) + "\n" + view(filter);
    CloseHandle(filter);
    return text;
  }
  return "Control filter: none\n";
}

// Both events are manual-reset, so a signal stays visible until it is polled below. The device
// event is enabled as event 0 of the device set and signals deviceEvent's handle.
std::string ViewSession(HANDLE filter, const std::function<void()>& unplug) {
  std::string text = ViewDescriptor(filter) + ViewRates(filter);
  HANDLE deviceEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE notification = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  KSEVENT enable{DevicePropertySetId, 0, KSEVENT_TYPE_ENABLE};
  KSEVENTDATA eventData{};
  eventData.NotificationType = KSEVENTF_EVENT_HANDLE;
  eventData.EventHandle.Event = deviceEvent;
  DWORD bytes = 0;
  const bool enabled = DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &enable, sizeof(enable), &eventData,
                                       sizeof(eventData), &bytes, nullptr) != FALSE;
  text += std::string("device event: ") + (enabled ? "enabled" : "refused") + "\n";
  // The notification handle is sent widened to 64 bits, so a 32-bit and a 64-bit caller send the
  // same 8-byte value.
  const DWORD registered =
      Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(notification)});
  text += "notification event (id 7): " +
          (registered == ERROR_SUCCESS ? std::string("registered") : "error " + std::to_string(registered)) + "\n";

  SampleRateState state{};
  SampleRateEntry next{};
  // The index after the current one, wrapping: CurrentIndex 2 of 3 rates gives 0. Thanks to the &&
  // order it runs only after the state has been read and RateCount exceeds 1, so it never divides
  // by zero.
  const auto following = [&state] { return static_cast<LONG>((state.CurrentIndex + 1) % state.RateCount); };
  if (Read(filter, DevicePropertySampleRateState, &state) && state.RateCount > 1 &&
      Read(filter, DevicePropertySampleRateEntry, &next, following())) {
    const DWORD error = Set(filter, DevicePropertySampleRate, next.Rate);
    text += Format("set rate %lu Hz (id 4): ", next.Rate) +
            (error == ERROR_SUCCESS ? "done" : "error " + std::to_string(error)) + "\n";
    text += std::string("device event: ") + Signalled(deviceEvent) + "\n";
    text += ViewRateState(filter);
  }
  // The notification event is polled only after the unplug step runs.
  unplug();
  text += "unplugged\n";
  text += std::string("notification event: ") + Signalled(notification) + "\n";
  // The notification is released before the event handle it was registered with is closed; the
  // result is not checked.
  Set(filter, DevicePropertyReleaseNotification, ULONG{0});
  CloseHandle(notification);
  CloseHandle(deviceEvent);
  return text;
}

}  // namespace

std::string ViewControlFilter() { return WithControlFilter(ViewOpenFilter); }

std::string ShowControlFilterSession(const std::function<void()>& unplug) {
  return WithControlFilter([&unplug](HANDLE filter) { return ViewSession(filter, unplug); });
}
