// Texts of KestrelAsio's driver key, written by installers and other programs: the first byte of
// the input picks the value's type, the rest are its bytes, stored as "DriverName" and read with
// ReadRegistryText, then taken as the host's driver name, a drive path and a "LastPath". A text is
// read only from a terminated REG_SZ shorter than PathCapacity, and is what precedes its first
// zero; the name fits the host's buffer with its suffix and never ends inside a UTF-8 sequence; a
// path taken for a control filter is an interface path.
#include "Device/ASIO/Common/Discovery.h"
#include "Device/ASIO/Common/DriverKey.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace KestrelAsio;

// The value types an installer could leave; a REG_SZ most often.
constexpr DWORD Types[] = {REG_SZ, REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_NONE};

void Store(DWORD type, const uint8_t* data, size_t size) {
  HKEY key = nullptr;
  FUZZ_CHECK(RegCreateKeyExA(HKEY_LOCAL_MACHINE, DriverKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) == ERROR_SUCCESS,
             "the driver key cannot be made");
  FUZZ_CHECK(RegSetValueExA(key, "DriverName", 0, type, data, static_cast<DWORD>(size)) == ERROR_SUCCESS,
             "a value of %zu bytes cannot be stored", size);
  RegCloseKey(key);
}

void ExpectDriverName(const std::string& text) {
  const std::string name = DriverNameFrom(text);
  FUZZ_CHECK(name.size() < NameCapacity, "driver name of %zu bytes for a buffer of %zu", name.size(), NameCapacity);
  const size_t kept = name.size() - NameSuffix.size();
  FUZZ_CHECK(name.substr(kept) == NameSuffix && text.compare(0, kept, name, 0, kept) == 0,
             "driver name %s is not a cut of %s with the suffix", name.c_str(), text.c_str());
  FUZZ_CHECK(kept == text.size() || (static_cast<unsigned char>(text[kept]) & 0xC0) != 0x80,
             "driver name %s ends inside a UTF-8 sequence", name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4 * PathCapacity) return 0;
  const DWORD type = Types[data[0] % std::size(Types)];
  const uint8_t* bytes = data + 1;
  const size_t length = size - 1;
  Store(type, bytes, length);
  std::string text;
  if (!ReadRegistryText(DriverKeyPath, KEY_WOW64_32KEY, "DriverName", text)) return 0;
  // The registry keeps texts in UTF-16: a narrow reader gets them back converted to UTF-8.
  const std::string stored = Platform::ToUtf8(Platform::ToUtf16({reinterpret_cast<const char*>(bytes), length}));
  FUZZ_CHECK(type == REG_SZ && !stored.empty() && stored.size() < PathCapacity && stored.back() == '\0',
             "a value of type %u and %zu bytes was read as a text", type, length);
  FUZZ_CHECK(text == stored.substr(0, stored.find('\0')), "the text read is not the value up to its first zero");
  ExpectDriverName(text);
  FUZZ_CHECK(!IsAbsoluteDrivePath(text) || (text.size() >= 4 && text[1] == ':'), "%s taken as a drive path",
             text.c_str());
  FUZZ_CHECK(!IsControlFilterPath(text) || (text.compare(0, 4, "\\\\?\\") == 0 && text.size() < PathCapacity),
             "%s taken for a control filter's path", text.c_str());
  return 0;
}
