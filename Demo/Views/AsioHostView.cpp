/*
 * Builds the text of a demo view from ASIO drivers and a device-control library. ListAsioDrivers
 * reads the drivers registered under HKEY_LOCAL_MACHINE\SOFTWARE\ASIO and yields the class ids
 * that ViewAsioDriver takes. ViewAsioDriver creates one driver in process, has ViewOpenDriver
 * query it line by line, then releases it. ViewPanelDevice works separately: it reads the first
 * device of a library module the caller has already loaded.
 */
#include "Demo/Views/AsioHostView.h"

#include "Platform/Asio/Asio.h"
#include "Platform/Com/Com.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Files/Registry.h"

#include <cstdio>
#include <cstring>

namespace Demo {

namespace {

// Every argument is a long, so the format may hold only %ld-style conversions, up to four; unused
// trailing arguments are ignored, and output longer than 159 characters is cut by snprintf.
std::string Format(const char* format, long a = 0, long b = 0, long c = 0, long d = 0) {
  char line[160];
  std::snprintf(line, sizeof line, format, a, b, c, d);
  return line;
}

// A driver's text buffer, cut at its terminator or its end.
std::string Text(const char* buffer, size_t size) { return std::string(buffer, strnlen(buffer, size)); }

// init is called first and its answer reported, but the queries still run when it fails, so the
// report then shows what an uninitialised driver answers.
std::string ViewOpenDriver(IASIO* driver) {
  const bool initialised = driver->init(nullptr) == ASIOTrue;
  std::string text = std::string("init: ") + (initialised ? "true" : "false") + "\n";
  char name[32] = {};
  driver->getDriverName(name);
  text += "name: " + Text(name, sizeof name) + "\n";
  text += Format("version: %ld\n", driver->getDriverVersion());
  char error[128] = {};
  driver->getErrorMessage(error);
  text += "error text: \"" + Text(error, sizeof error) + "\"\n";
  LONG inputs = 0;
  LONG outputs = 0;
  driver->getChannels(&inputs, &outputs);
  text += Format("channels: %ld inputs, %ld outputs\n", inputs, outputs);
  // A driver leaves the sizes as they are when its device does not tell them.
  LONG sizes[4] = {-1, -1, -1, -1};
  // Each size starts at -1, so untouched values can be told apart from real ones below.
  const ASIOError sizesAnswer = driver->getBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]);
  if (sizesAnswer != ASE_OK) {
    text += Format("buffer sizes: error %ld\n", sizesAnswer);
  } else if (sizes[0] == -1 && sizes[1] == -1) {
    text += "buffer sizes: not reported\n";
  } else {
    text += Format("buffer sizes: minimum %ld, maximum %ld, preferred %ld, granularity %ld\n", sizes[0], sizes[1],
                   sizes[2], sizes[3]);
  }
  ASIOSampleRate rate = 0;
  const ASIOError rateAnswer = driver->getSampleRate(&rate);
  text += rateAnswer != ASE_OK ? Format("sample rate: error %ld\n", rateAnswer)
                               : Format("sample rate: %ld Hz\n", static_cast<long>(rate));
  text += "rates accepted:";
  bool any = false;
  // Each common rate is probed with canSampleRate; if none is accepted, the line ends in " none".
  for (double candidate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
    if (driver->canSampleRate(candidate) != ASE_OK) continue;
    text += Format(" %ld", static_cast<long>(candidate));
    any = true;
  }
  text += any ? "\n" : " none\n";
  ASIOClockSource clocks[12] = {};
  // The count goes in as the array's capacity; the loop is also bounded by 12 in case the driver
  // reports more entries than the array holds.
  LONG count = 12;
  driver->getClockSources(clocks, &count);
  for (LONG i = 0; i < count && i < 12; ++i) {
    text += Format("clock source %ld: ", clocks[i].index) + Text(clocks[i].name, sizeof clocks[i].name) +
            (clocks[i].isCurrentSource == ASIOTrue ? " (current)\n" : "\n");
  }
  return text;
}

}  // namespace

// A missing export, no device found, or a failure to fetch the first array element all give the
// same "no device" line; the cast through a plain function pointer converts GetProcAddress's
// result to the typed pointer.
std::string ViewPanelDevice(HMODULE library) {
  const auto find = reinterpret_cast<Linkbay::FindDevicesFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "QDCI_FindDevices")));
  const auto get = reinterpret_cast<Linkbay::GetParamValueFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "QDCI_GetParamValue")));
  Linkbay::Variant devices;
  Linkbay::Variant device;
  if (find == nullptr || get == nullptr || find(nullptr, 0, &devices) <= 0 || devices.GetArrayElement(0, device) != 0) {
    return "panel view: no device\n";
  }
  Linkbay::Variant rate;
  Linkbay::Variant sizes;
  const Linkbay::ParamRecord rateRecord{4, {}};
  const Linkbay::ParamRecord sizesRecord{3, {}};
  Linkbay::Variant limits[3];
  if (get(&device, &rateRecord, &rate) != 0 || get(&device, &sizesRecord, &sizes) != 0 ||
      sizes.GetArrayElement(0, limits[0]) != 0 || sizes.GetArrayElement(1, limits[1]) != 0 ||
      sizes.GetArrayElement(2, limits[2]) != 0) {
    return "panel view: not reported\n";
  }
  const LONG step = limits[2].GetInt32();
  std::string text = Format("panel view: sample rate %ld Hz, buffer sizes %ld to %ld", static_cast<long>(rate.GetDouble()),
                            limits[0].GetInt32(), limits[1].GetInt32());
  // A negative granularity is printed as powers of two; otherwise it is printed as a fixed step.
  text += step < 0 ? " in powers of two\n" : Format(" in steps of %ld\n", step);
  // The library serves a device of its own: its rate and buffer setting do not follow the Kestrel the
  // driver streams from, so an ASIO host's figures can differ.
  text += "  (the device-control library's own device: ASIO rates and buffer sizes are the driver's, from the "
          "Kestrel's product tables)\n";
  return text;
}

std::vector<AsioDriverEntry> ListAsioDrivers() {
  std::vector<AsioDriverEntry> drivers;
  HKEY asio = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_ENUMERATE_SUB_KEYS, &asio) != ERROR_SUCCESS)
    return drivers;
  // Enumeration stops at the first RegEnumKeyExA failure, which includes running out of subkeys;
  // length is reset on every pass because the call overwrites it with the name's length.
  for (DWORD index = 0;; ++index) {
    char name[256];
    DWORD length = sizeof name;
    if (RegEnumKeyExA(asio, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY entry = nullptr;
    if (RegOpenKeyExA(asio, name, 0, KEY_QUERY_VALUE, &entry) != ERROR_SUCCESS) continue;
    char classId[64] = {};
    // One byte is held back from the read, so the zeroed buffer keeps a terminator even when the
    // stored value lacks one. Entries that are not REG_SZ or do not parse as a GUID are skipped.
    DWORD size = sizeof classId - 1;
    DWORD type = 0;
    const LSTATUS read = RegQueryValueExA(entry, "CLSID", nullptr, &type, reinterpret_cast<BYTE*>(classId), &size);
    RegCloseKey(entry);
    const auto parsed = read == ERROR_SUCCESS && type == REG_SZ ? Platform::ParseGuid(Text(classId, sizeof classId))
                                                                 : std::nullopt;
    if (parsed) drivers.push_back({name, *parsed});
  }
  RegCloseKey(asio);
  return drivers;
}

std::string ViewAsioDriver(const CLSID& classId) {
  void* object = nullptr;
  // The class id is also passed as the requested interface id, as ASIO drivers expect; the HRESULT
  // is printed as eight unsigned hex digits on failure.
  const HRESULT created = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, classId, &object);
  if (created != S_OK || object == nullptr) {
    return Format("cannot load the driver: 0x%08lX\n", static_cast<long>(static_cast<ULONG>(created)));
  }
  auto* driver = static_cast<IASIO*>(object);
  std::string text = ViewOpenDriver(driver);
  driver->Release();
  // Called after Release so that COM may unload the driver's library once nothing uses it.
  CoFreeUnusedLibraries();
  return text;
}

}  // namespace Demo
