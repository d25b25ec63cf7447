// Values the framework reads through LRegistryKey (the installed version, the device-control
// library's folder and file), written by other programs: the first byte of the input picks the
// value's type, the rest are its bytes. GetValue takes any of them without reading past the data:
// a REG_SZ is its UTF-16 units up to the first zero in the framework's narrow form, a REG_DWORD a number, anything else goes to
// the variant's reader of the byte form.
#include "Device/QvFramework/System/RegistryKey.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Files/Registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr const char16_t* KeyPath = u"Software\\Orvanta\\Panel";
constexpr DWORD Types[] = {REG_SZ, REG_DWORD, REG_BINARY, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD, REG_NONE};

void Store(DWORD type, const uint8_t* data, size_t size) {
  HKEY key = nullptr;
  FUZZ_CHECK(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                             &key, nullptr) == ERROR_SUCCESS,
             "the key cannot be made");
  FUZZ_CHECK(RegSetValueExW(key, u"Value", 0, type, data, static_cast<DWORD>(size)) == ERROR_SUCCESS,
             "a value of %zu bytes cannot be stored", size);
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 16) return 0;
  const DWORD type = Types[data[0] % std::size(Types)];
  Store(type, data + 1, size - 1);
  const Qv::RCPtr<Qv::LRegistryKey> key = Qv::LRegistryKey::Create(Qv::LRegistryKey::LocalMachine, KeyPath, false);
  Qv::VariantEx value;
  FUZZ_CHECK(key->GetValue(u"Value", value) == 0, "a stored value of type %u cannot be read", type);
  if (type != REG_SZ) return 0;
  std::u16string units((size - 1) / sizeof(char16_t), u'\0');
  if (!units.empty()) std::memcpy(units.data(), data + 1, units.size() * sizeof(char16_t));
  units.resize(std::find(units.begin(), units.end(), u'\0') - units.begin());
  const std::string expected = Qv::LRegistryKey::String(units.c_str()).ToNarrow().GetCString();
  const char* read = value.GetString();
  FUZZ_CHECK(read != nullptr && read == expected, "REG_SZ read as %s, not %s", read, expected.c_str());
  return 0;
}
