/*
 * Implements the Reg* calls over the process's RegistryStore. A predefined HKEY maps to a fixed
 * store path and is opened again on each call with full access. Any other HKEY is an integer from
 * a KeyHandleTable that records the KeyRef and the access mask asked for at open. The A and W
 * entry points share templates on the character type: names and string data are converted between
 * UTF-8 and the UTF-16 that the store keeps. The 32-bit view is applied by rewriting the path at
 * open or create time.
 */
#include "Platform/Win32/Files/Registry.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Utf.h"
#include "Platform/Base/WideString.h"
#include "Platform/Registry/KeyHandleTable.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/MachineHive.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

using Platform::EqualIgnoringCase;
using Platform::Registry::CreateMode;
using Platform::Registry::KeyHandleTable;
using Platform::Registry::KeyRef;
using Platform::Registry::RegistryStore;
using Platform::Registry::Result;
using Platform::Registry::Value;

namespace {

// SoftwarePath is compared without regard to case, and HKEY_CLASSES_ROOT is SoftwarePath with
// "\Classes" appended.
constexpr std::u16string_view SoftwarePath = u"\\Registry\\Machine\\Software";
constexpr std::u16string_view Wow64Node = u"Wow6432Node";
constexpr std::u16string_view ClassesNode = u"Classes";

// The process's registry, holding the machine hive from the first call on.
RegistryStore& Store() {
  // Each call that reads or writes keys gets the store through here, so the hive is loaded before
  // the first such access.
  Platform::Win32::ReadMachineHiveOnce();
  return RegistryStore::Instance();
}

KeyHandleTable& Handles() {
  // A function-local static, so the table is built on first use.
  static KeyHandleTable table(0x1004);
  return table;
}

std::optional<std::u16string> PredefinedPath(HKEY key) {
  // HKEY_CLASSES_ROOT and HKLM\Software\Classes therefore name the same key.
  if (key == HKEY_CLASSES_ROOT) return std::u16string(SoftwarePath) + u"\\" + std::u16string(ClassesNode);
  if (key == HKEY_CURRENT_USER) return std::u16string(Platform::Registry::CurrentUserPath);
  if (key == HKEY_LOCAL_MACHINE) return std::u16string(Platform::Registry::MachinePath);
  if (key == HKEY_USERS) return std::u16string(Platform::Registry::UsersPath);
  return std::nullopt;
}

LSTATUS ErrorOf(Result result) {
  switch (result) {
    case Result::Success: return ERROR_SUCCESS;
    case Result::NotFound: return ERROR_FILE_NOT_FOUND;
    case Result::InvalidName: return ERROR_BAD_PATHNAME;
    case Result::KeyDeleted: return ERROR_KEY_DELETED;
  }
  // A Result outside these cases ends in Platform::Fail instead of returning an error code.
  Platform::Fail(__FILE__, __LINE__, "unknown registry result %d", static_cast<int>(result));
}

// What a caller's HKEY stands for on this call: the key, the access mask it carries, and whether
// it is a predefined root.
struct Target {
  KeyRef key;
  ACCESS_MASK access = 0;
  bool predefined = false;
};

LSTATUS Resolve(HKEY key, Target* target) {
  // A predefined root has no table entry, so it gets KEY_ALL_ACCESS, and the Open can still fail
  // and be mapped by ErrorOf.
  if (auto path = PredefinedPath(key)) {
    target->access = KEY_ALL_ACCESS;
    target->predefined = true;
    return ErrorOf(Store().Open(nullptr, *path, &target->key));
  }
  // Any other HKEY value is the table's integer id, and one the table does not hold gives
  // ERROR_INVALID_HANDLE.
  auto open = Handles().Find(reinterpret_cast<uintptr_t>(key));
  if (!open) return ERROR_INVALID_HANDLE;
  target->key = open->key;
  target->access = open->access;
  return ERROR_SUCCESS;
}

LSTATUS ResolveWith(HKEY key, ACCESS_MASK needed, Target* target) {
  if (LSTATUS error = Resolve(key, target); error != ERROR_SUCCESS) return error;
  // Every needed bit must be present. A handle opened with only KEY_QUERY_VALUE and passed to
  // RegSetValueEx, which needs KEY_SET_VALUE, gets ERROR_ACCESS_DENIED.
  return (target->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Which view a caller asked for: true for the 32-bit one; none when it asked for both.
std::optional<bool> Wants32BitView(REGSAM desired) {
  bool view32 = (desired & KEY_WOW64_32KEY) != 0;
  bool view64 = (desired & KEY_WOW64_64KEY) != 0;
  if (view32 && view64) return std::nullopt;
  if (view32 || view64) return view32;
  // With neither flag set, the process's own bitness picks the view.
  return Platform::Win32::ProcessIs32Bit();
}

// The key a caller of the 32-bit view reaches for `path`: HKLM\Software and what lies below it
// moves under Software\Wow6432Node, except that subtree itself and the shared Classes subtree.
std::u16string InView(std::u16string path, bool view32) {
  // With view32, "\Registry\Machine\Software\Vendor\App" becomes
  // "\Registry\Machine\Software\Wow6432Node\Vendor\App". Software itself becomes
  // "...\Software\Wow6432Node".
  if (!view32 || path.size() < SoftwarePath.size()) return path;
  std::u16string_view text(path);
  if (!EqualIgnoringCase(text.substr(0, SoftwarePath.size()), SoftwarePath)) return path;
  std::u16string_view rest = text.substr(SoftwarePath.size());
  // This keeps "...\SoftwareX" from counting as a key below Software.
  if (!rest.empty() && rest.front() != u'\\') return path;
  // When no later separator exists, find gives npos, and npos - 1 as a count reaches to the end of
  // the string.
  std::u16string_view first = rest.empty() ? rest : rest.substr(1, rest.find(u'\\', 1) - 1);
  if (EqualIgnoringCase(first, Wow64Node) || EqualIgnoringCase(first, ClassesNode)) return path;
  // The caller's letter case of the Software prefix is kept, because the prefix is taken from the
  // path and not from the constant.
  return std::u16string(text.substr(0, SoftwarePath.size())) + u"\\" + std::u16string(Wow64Node) +
         std::u16string(rest);
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

template <typename Char>
std::u16string WideName(const Char* text) {
  // A null name is passed on as the empty name.
  if (text == nullptr) return {};
  if constexpr (std::is_same_v<Char, WCHAR>) {
    return std::u16string(text);
  } else {
    return Platform::ToUtf16(text);
  }
}

template <typename Char>
std::basic_string<Char> CallerName(const std::u16string& name) {
  if constexpr (std::is_same_v<Char, WCHAR>) {
    return name;
  } else {
    return Platform::ToUtf8(name);
  }
}

// A value's data as the caller sees it: narrow callers get string values converted to UTF-8.
template <typename Char>
std::vector<BYTE> CallerData(const Value& value) {
  if constexpr (std::is_same_v<Char, WCHAR>) {
    return value.data;
  } else {
    if (!IsText(value.type)) return value.data;
    // The stored byte count is halved into UTF-16 units.
    std::u16string units(value.data.size() / sizeof(WCHAR), u'\0');
    // A text stored without a byte has no data to copy (and no data pointer).
    if (!units.empty()) std::memcpy(units.data(), value.data.data(), units.size() * sizeof(WCHAR));
    // A narrow caller gets the UTF-8 bytes of the stored units, so the size it sees can differ
    // from the stored size. The wide text "ab" stored in 4 bytes comes back as 2.
    std::string text = Platform::ToUtf8(units);
    return {text.begin(), text.end()};
  }
}

template <typename Char>
std::vector<BYTE> StoredData(DWORD type, const BYTE* data, DWORD size) {
  // Empty data never touches `data`, which SetValue allows to be null when the size is 0.
  if (size == 0) return {};
  if constexpr (std::is_same_v<Char, WCHAR>) {
    return {data, data + size};
  } else {
    if (!IsText(type)) return {data, data + size};
    // Narrow text is stored as UTF-16, so a later W query sees wide text: "abc" in 3 bytes is
    // stored as 6.
    std::u16string units = Platform::ToUtf16({reinterpret_cast<const char*>(data), size});
    const auto* bytes = reinterpret_cast<const BYTE*>(units.data());
    return {bytes, bytes + units.size() * sizeof(WCHAR)};
  }
}

// Data out with size probing: no buffer reports the size, a short buffer ERROR_MORE_DATA and the size.
LSTATUS CopyData(const std::vector<BYTE>& bytes, LPBYTE data, LPDWORD dataSize) {
  // Callers reject a data buffer without a size, so a null size here means the caller wants only
  // the type.
  if (dataSize == nullptr) return ERROR_SUCCESS;
  auto size = static_cast<DWORD>(bytes.size());
  // For a 10-byte value: with 8 bytes of room the result is ERROR_MORE_DATA, *dataSize becomes 10
  // and the buffer is untouched; with a null buffer the result is ERROR_SUCCESS and 10.
  bool fits = data != nullptr && *dataSize >= size;
  // A size of 0 skips memcpy, since an empty vector may have no data pointer.
  if (fits && size != 0) std::memcpy(data, bytes.data(), size);
  bool probing = data == nullptr;
  *dataSize = size;
  return fits || probing ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

// Name out: `*length` is the room in characters with the terminator and receives the length without it.
template <typename Char>
LSTATUS CopyName(const std::basic_string<Char>& name, Char* buffer, LPDWORD length) {
  // Room for the terminator is required: "Run" needs *length of at least 4. With 3 the result is
  // ERROR_MORE_DATA and *length stays 3.
  if (*length <= name.size()) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = Char{};
  *length = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Keys keep no class, so the class a caller asks for is always empty.
template <typename Char>
LSTATUS CopyEmptyClass(Char* keyClass, LPDWORD classLength) {
  // With no class buffer, only a zero length is reported.
  if (keyClass == nullptr) {
    if (classLength) *classLength = 0;
    return ERROR_SUCCESS;
  }
  if (classLength == nullptr) return ERROR_INVALID_PARAMETER;
  return CopyName(std::basic_string<Char>(), keyClass, classLength);
}

// Open and create share everything but the creation; only non-volatile keys and no open options.
template <typename Char>
LSTATUS OpenOrCreate(const char* caller, HKEY key, const Char* subKey, DWORD options, REGSAM desired, PHKEY result,
                     bool create, LPDWORD disposition) {
  // Options must be exactly REG_OPTION_NON_VOLATILE for a create and 0 for an open. Anything else
  // fails loudly.
  PLATFORM_CHECK(options == (create ? REG_OPTION_NON_VOLATILE : 0), "%s: options 0x%X not provided", caller, options);
  PLATFORM_CHECK(result != nullptr, "%s: null result pointer", caller);
  *result = nullptr;
  auto view32 = Wants32BitView(desired);
  // Asking for both views at once is an invalid parameter.
  if (!view32) return ERROR_INVALID_PARAMETER;
  Target base;
  if (LSTATUS error = Resolve(key, &base); error != ERROR_SUCCESS) return error;
  std::u16string sub = WideName(subKey);
  // An empty subkey under a predefined root hands back the root itself and adds no table entry, so
  // closing it does nothing. Under an opened handle it adds a second handle to the same key, with
  // the new mask.
  if (sub.empty() && base.predefined) {
    *result = key;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  // Only create checks the base handle's access, and predefined roots skip the check. An open of a
  // subkey needs no rights on its base.
  if (create && !base.predefined && (base.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  auto& store = Store();
  std::u16string path;
  if (Result found = store.PathOf(base.key, &path); found != Result::Success) return ErrorOf(found);
  // The view is applied only to a joined path, so an empty subkey under an opened handle stays on
  // that handle's key.
  if (!sub.empty()) path = InView(path + u"\\" + sub, *view32);
  KeyRef opened;
  bool created = false;
  Result outcome = create ? store.Create(nullptr, path, CreateMode::WholePath, &opened, &created)
                          : store.Open(nullptr, path, &opened);
  if (outcome != Result::Success) return ErrorOf(outcome);
  *result = reinterpret_cast<HKEY>(Handles().Add({opened, desired}));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS QueryValue(HKEY key, const Char* valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  // A non-null reserved pointer and a data buffer without a size are both refused before any
  // lookup.
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_QUERY_VALUE, &target); error != ERROR_SUCCESS) return error;
  Value value;
  Result found = Store().QueryValue(target.key, WideName(valueName), &value);
  if (found != Result::Success) return ErrorOf(found);
  if (type) *type = value.type;
  // The type is written even when the data copy then ends in ERROR_MORE_DATA.
  return CopyData(CallerData<Char>(value), data, dataSize);
}

template <typename Char>
LSTATUS SetValue(HKEY key, const Char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  // Null data with a non-zero size fails loudly, while null data with size 0 stores an empty
  // value.
  PLATFORM_CHECK(data != nullptr || dataSize == 0, "RegSetValueEx: %u bytes without data", dataSize);
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_SET_VALUE, &target); error != ERROR_SUCCESS) return error;
  return ErrorOf(Store().SetValue(target.key, WideName(valueName), type, StoredData<Char>(type, data, dataSize)));
}

template <typename Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameLength, LPDWORD reserved, Char* keyClass,
                LPDWORD classLength, PFILETIME lastWriteTime) {
  PLATFORM_CHECK(name != nullptr && nameLength != nullptr, "RegEnumKeyEx: null name or length");
  PLATFORM_CHECK(lastWriteTime == nullptr, "RegEnumKeyEx: the stand-in keeps no last-write times");
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_ENUMERATE_SUB_KEYS, &target); error != ERROR_SUCCESS) return error;
  std::vector<std::u16string> names;
  // The names are listed again on each call and indexed in that list, so indices line up across
  // calls only while the key's subkeys do not change.
  if (Result listed = Store().SubKeyNames(target.key, &names); listed != Result::Success) {
    return ErrorOf(listed);
  }
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  // The class is written before the name, so a failing class returns before the name is touched.
  if (LSTATUS error = CopyEmptyClass(keyClass, classLength); error != ERROR_SUCCESS) return error;
  return CopyName(CallerName<Char>(names[index]), name, nameLength);
}

template <typename Char>
LSTATUS EnumValue(HKEY key, DWORD index, Char* valueName, LPDWORD valueNameLength, LPDWORD reserved, LPDWORD type,
                  LPBYTE data, LPDWORD dataSize) {
  PLATFORM_CHECK(valueName != nullptr && valueNameLength != nullptr, "RegEnumValue: null name or length");
  if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_QUERY_VALUE, &target); error != ERROR_SUCCESS) return error;
  std::vector<Value> values;
  if (Result listed = Store().Values(target.key, &values); listed != Result::Success) {
    return ErrorOf(listed);
  }
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& value = values[index];
  // A name buffer that is too short returns ERROR_MORE_DATA before the type or the data is
  // written.
  if (LSTATUS error = CopyName(CallerName<Char>(value.name), valueName, valueNameLength); error != ERROR_SUCCESS) {
    return error;
  }
  if (type) *type = value.type;
  return CopyData(CallerData<Char>(value), data, dataSize);
}

template <typename Char>
LSTATUS QueryInfoKey(HKEY key, Char* keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                     LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                     LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  PLATFORM_CHECK(securityDescriptorSize == nullptr && lastWriteTime == nullptr,
                 "RegQueryInfoKey: the stand-in keeps no security descriptors or last-write times");
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_QUERY_VALUE, &target); error != ERROR_SUCCESS) return error;
  auto& store = Store();
  std::vector<std::u16string> names;
  std::vector<Value> valueList;
  if (Result listed = store.SubKeyNames(target.key, &names); listed != Result::Success) return ErrorOf(listed);
  if (Result listed = store.Values(target.key, &valueList); listed != Result::Success) return ErrorOf(listed);
  if (LSTATUS error = CopyEmptyClass(keyClass, classLength); error != ERROR_SUCCESS) return error;
  DWORD longestKey = 0;
  // Lengths are in the caller's characters without the terminator: "Über" counts 4 for W calls and
  // 5 UTF-8 bytes for A calls.
  for (const auto& name : names) longestKey = std::max(longestKey, static_cast<DWORD>(CallerName<Char>(name).size()));
  DWORD longestName = 0;
  DWORD longestData = 0;
  for (const auto& value : valueList) {
    longestName = std::max(longestName, static_cast<DWORD>(CallerName<Char>(value.name).size()));
    // The data size is the one the caller would receive, so text is measured after conversion for
    // narrow callers.
    longestData = std::max(longestData, static_cast<DWORD>(CallerData<Char>(value).size()));
  }
  if (subKeys) *subKeys = static_cast<DWORD>(names.size());
  if (maxSubKeyLength) *maxSubKeyLength = longestKey;
  // Keys keep no class, so the longest class is always 0.
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(valueList.size());
  if (maxValueNameLength) *maxValueNameLength = longestName;
  if (maxValueLength) *maxValueLength = longestData;
  return ERROR_SUCCESS;
}

template <typename Char>
LSTATUS DeleteValue(HKEY key, const Char* valueName) {
  Target target;
  if (LSTATUS error = ResolveWith(key, KEY_SET_VALUE, &target); error != ERROR_SUCCESS) return error;
  return ErrorOf(Store().DeleteValue(target.key, WideName(valueName)));
}

}  // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return OpenOrCreate("RegOpenKeyExW", key, subKey, options, desired, result, false, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return OpenOrCreate("RegOpenKeyExA", key, subKey, options, desired, result, false, nullptr);
}

// The class and the security attributes are not kept.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate("RegCreateKeyExW", key, subKey, options, desired, result, true, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate("RegCreateKeyExA", key, subKey, options, desired, result, true, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
  return QueryValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
  return QueryValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  return SetValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  return SetValue(key, valueName, reserved, type, data, dataSize);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime) {
  return EnumKey(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved, LPSTR keyClass,
                      LPDWORD classLength, PFILETIME lastWriteTime) {
  return EnumKey(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return EnumValue(key, index, valueName, valueNameLength, reserved, type, data, dataSize);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  return EnumValue(key, index, valueName, valueNameLength, reserved, type, data, dataSize);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  return QueryInfoKey(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                      maxValueNameLength, maxValueLength, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
  return QueryInfoKey(key, keyClass, classLength, reserved, subKeys, maxSubKeyLength, maxClassLength, values,
                      maxValueNameLength, maxValueLength, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValue(key, valueName); }

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return DeleteValue(key, valueName); }

LSTATUS RegCloseKey(HKEY key) {
  // Closing a predefined root always succeeds and leaves the table alone.
  if (PredefinedPath(key)) return ERROR_SUCCESS;
  // A handle the table does not hold gives ERROR_INVALID_HANDLE.
  return Handles().Remove(reinterpret_cast<uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
