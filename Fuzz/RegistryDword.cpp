// The driver's numbers in the registry (the callback delay of each configuration), which any program
// may rewrite: the first byte of the input picks the value's type, the rest are its bytes, stored
// with ZwSetValueKey and read back with ReadRegistryDword. Only a REG_DWORD of four bytes gives its
// number; anything else the fallback; the answer's pool block is freed.
#include "Device/Streaming/Support/LittleEndian.h"
#include "Device/Streaming/Support/RegistryDword.h"
#include "Fuzz/KernelChecks.h"
#include "Platform/Kernel/ObjectAttributes.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr WCHAR KeyPath[] = u"\\Registry\\Machine\\Software\\Orvanta\\KestrelUsb\\0102030401020304DECAFBAD";
constexpr WCHAR ValueName[] = u"CallbackDelay.00.0.20.0.1.0.0.0.0.0";
constexpr ULONG Types[] = {REG_DWORD, REG_DWORD, REG_BINARY, REG_SZ, REG_QWORD, REG_NONE};
constexpr ULONG Fallback = 3;
constexpr ULONG AnswerTag = PoolTag("Rply");

// Opens the engine's key; ZwCreateKey makes one level, so the keys above it are made first.
HANDLE CreateKeyPath() {
  const std::u16string path(KeyPath);
  const size_t firstLevel = std::u16string_view(u"\\Registry\\Machine\\").size();
  for (size_t end = path.find(u'\\', firstLevel);; end = path.find(u'\\', end + 1)) {
    const std::u16string level = path.substr(0, end);
    UNICODE_STRING keyName;
    RtlInitUnicodeString(&keyName, level.c_str());
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    HANDLE key = nullptr;
    FUZZ_CHECK(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr) ==
                   STATUS_SUCCESS,
               "the key %s cannot be made", Platform::ToUtf8(level).c_str());
    if (end == std::u16string::npos) return key;
    ZwClose(key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::StartPumpedKernel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4 * MaxRegistryAnswerBytes) return 0;
  const ULONG type = Types[data[0] % std::size(Types)];
  std::vector<UCHAR> bytes(data + 1, data + size);
  const HANDLE key = CreateKeyPath();
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, ValueName);
  FUZZ_CHECK(ZwSetValueKey(key, &valueName, 0, type, bytes.data(), static_cast<ULONG>(bytes.size())) == STATUS_SUCCESS,
             "a value of %zu bytes cannot be stored", bytes.size());
  const ULONG read = ReadRegistryDword(key, &valueName, Fallback, AnswerTag);
  ZwClose(key);
  const bool isDword = type == REG_DWORD && bytes.size() == sizeof(ULONG);
  const ULONG expected = isDword ? ReadLittleEndian32(bytes.data()) : Fallback;
  FUZZ_CHECK(read == expected, "a value of type %u and %zu bytes read as %u, not %u", type, bytes.size(), read,
             expected);
  Fuzz::ExpectNothingLeft();
  return 0;
}
