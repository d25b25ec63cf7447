/*
 * Implements the kernel's Zw* registry calls and RtlWriteRegistryValue over the shared
 * RegistryStore singleton. Each call checks the IRQL, turns the counted-string name into a view
 * and the handle into an OpenKey (store key plus the access asked for at open) through one
 * process-wide handle table, checks the access bit it needs, then forwards to the store and maps
 * its Result to an NTSTATUS. Opening and creating share OpenOrCreate, which adds a handle only on
 * success. Queries format a Value into one of three record layouts through FillRecord.
 * RtlWriteRegistryValue builds a full path and goes through ZwCreateKey, ZwSetValueKey and
 * ZwClose, so it leaves no handle open.
 */
#include "Platform/Kernel/Registry.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Registry/KeyHandleTable.h"
#include "Platform/Registry/RegistryStore.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

using Platform::Registry::CreateMode;
using Platform::Registry::KeyHandleTable;
using Platform::Registry::KeyRef;
using Platform::Registry::OpenKey;
using Platform::Registry::RegistryStore;
using Platform::Registry::Result;
using Platform::Registry::Value;

namespace {

constexpr std::u16string_view ServicesPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services";
constexpr std::u16string_view ControlPath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control";

// Kernel handles look like Windows kernel handles: the top bit set.
KeyHandleTable& Handles() {
  static KeyHandleTable table(static_cast<uintptr_t>(0xFFFFFFFF80001000ull));
  return table;
}

// Every Result the store can give maps to one status; any other value fails loudly instead of
// falling off the end of the function.
NTSTATUS StatusOf(Result result) {
  switch (result) {
    case Result::Success: return STATUS_SUCCESS;
    case Result::NotFound: return STATUS_OBJECT_NAME_NOT_FOUND;
    case Result::InvalidName: return STATUS_OBJECT_NAME_INVALID;
    case Result::KeyDeleted: return STATUS_KEY_DELETED;
  }
  Platform::Fail(__FILE__, __LINE__, "unknown registry result %d", static_cast<int>(result));
}

// Length counts bytes, so 10 bytes give a view of 5 UTF-16 units. An odd Length, or one above
// MaximumLength, fails loudly. An empty string may have a null buffer. The view borrows the
// caller's buffer and is valid only while that string lives.
std::u16string_view NameOf(PCUNICODE_STRING name, const char* caller) {
  PLATFORM_CHECK(name != nullptr, "%s: null name", caller);
  PLATFORM_CHECK(name->Length % 2 == 0 && name->Length <= name->MaximumLength,
                 "%s: malformed counted string (Length %u, MaximumLength %u)", caller, name->Length,
                 name->MaximumLength);
  PLATFORM_CHECK(name->Buffer != nullptr || name->Length == 0, "%s: counted string of %u bytes without buffer",
                 caller, name->Length);
  return {name->Buffer, static_cast<size_t>(name->Length / 2)};
}

// An unknown or already closed handle fails loudly rather than returning a status; the result is a
// copy holding the key and the access recorded for the handle.
OpenKey KeyOf(HANDLE handle, const char* caller) {
  auto key = Handles().Find(reinterpret_cast<uintptr_t>(handle));
  PLATFORM_CHECK(key.has_value(), "%s: %p is not an open key handle", caller, handle);
  return *key;
}

// With RootDirectory the name must be relative, with no leading backslash, and may be empty;
// without it the name must start with a backslash, and base stays a default KeyRef. On any failure
// *keyHandle and *disposition are left untouched.
NTSTATUS OpenOrCreate(const char* caller, PHANDLE keyHandle, ACCESS_MASK desiredAccess,
                      POBJECT_ATTRIBUTES objectAttributes, bool create, PULONG disposition) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, caller);
  PLATFORM_CHECK(keyHandle != nullptr, "%s: null handle pointer", caller);
  PLATFORM_CHECK(objectAttributes != nullptr, "%s: null object attributes", caller);
  PLATFORM_CHECK(objectAttributes->Length == sizeof(OBJECT_ATTRIBUTES),
                 "%s: object attributes not initialised (Length %u)", caller, objectAttributes->Length);
  auto name = NameOf(objectAttributes->ObjectName, caller);
  KeyRef base;
  if (objectAttributes->RootDirectory) {
    base = KeyOf(objectAttributes->RootDirectory, caller).key;
    // The root handle is resolved before the syntax check, so a bad root fails loudly even when
    // the name is also malformed.
    if (!name.empty() && name.front() == u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
  } else if (name.empty() || name.front() != u'\\') {
    return STATUS_OBJECT_PATH_SYNTAX_BAD;
  }
  auto& store = RegistryStore::Instance();
  KeyRef key;
  bool created = false;
  // LastComponent creates only the final key; per the header, a missing key above it answers
  // STATUS_OBJECT_NAME_NOT_FOUND.
  Result result = create ? store.Create(base, name, CreateMode::LastComponent, &key, &created)
                         : store.Open(base, name, &key);
  if (result != Result::Success) return StatusOf(result);
  *keyHandle = reinterpret_cast<HANDLE>(Handles().Add({key, desiredAccess}));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return STATUS_SUCCESS;
}

// A byte range copied to `offset` from the start of the record.
struct Piece {
  ULONGLONG offset;
  const void* bytes;
  ULONGLONG size;
};

// Writes a record of `fixed` header bytes followed by `pieces` with the kernel's size protocol.
NTSTATUS FillRecord(PVOID buffer, ULONG length, PULONG resultLength, const void* header, ULONG fixed,
                    std::initializer_list<Piece> pieces) {
  // The needed length is the furthest end of any piece, so alignment gaps count. Example: full
  // information for a 2-character name and 8 data bytes has a 20-byte fixed part, the name at
  // 20..24, data at 24..32, so 32 is needed.
  ULONGLONG needed = fixed;
  for (const auto& piece : pieces) needed = std::max(needed, piece.offset + piece.size);
  // The sum is done in 64 bits, so offset plus size cannot wrap before this check.
  PLATFORM_CHECK(needed <= 0xFFFFFFFFull, "ZwQueryValueKey: record of %llu bytes",
                 static_cast<unsigned long long>(needed));
  *resultLength = static_cast<ULONG>(needed);
  // Below the fixed part only *resultLength is written; the buffer is not touched.
  if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
  auto* out = static_cast<BYTE*>(buffer);
  std::memcpy(out, header, fixed);
  // The header is already copied here, so an overflowing caller still sees TitleIndex, Type and
  // the lengths.
  if (length < needed) return STATUS_BUFFER_OVERFLOW;
  for (const auto& piece : pieces) {
    // Empty pieces are skipped, so an empty name or data vector never reaches memcpy. Padding
    // bytes between name and data keep whatever the caller's buffer held.
    if (piece.size != 0) std::memcpy(out + piece.offset, piece.bytes, piece.size);
  }
  return STATUS_SUCCESS;
}

NTSTATUS FillValueInformation(const Value& value, KEY_VALUE_INFORMATION_CLASS informationClass, PVOID buffer,
                              ULONG length, PULONG resultLength) {
  // Names are UTF-16, two bytes per unit.
  auto nameBytes = static_cast<ULONG>(value.name.size() * sizeof(WCHAR));
  auto dataBytes = static_cast<ULONG>(value.data.size());
  switch (informationClass) {
    case KeyValueBasicInformation: {
      constexpr ULONG fixed = offsetof(KEY_VALUE_BASIC_INFORMATION, Name);
      // Only the bytes before Name are copied from this header, so the placeholder Name element
      // never reaches the buffer. TitleIndex is always 0.
      KEY_VALUE_BASIC_INFORMATION header{0, value.type, nameBytes, {}};
      return FillRecord(buffer, length, resultLength, &header, fixed, {{fixed, value.name.data(), nameBytes}});
    }
    case KeyValueFullInformation: {
      constexpr ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
      // Rounds up to a multiple of 4: fixed 20 plus a 6-byte name is 26, so the data starts at 28.
      ULONG dataOffset = (fixed + nameBytes + 3) & ~3u;
      KEY_VALUE_FULL_INFORMATION header{0, value.type, dataOffset, dataBytes, nameBytes, {}};
      return FillRecord(buffer, length, resultLength, &header, fixed,
                        {{fixed, value.name.data(), nameBytes}, {dataOffset, value.data.data(), dataBytes}});
    }
    case KeyValuePartialInformation: {
      constexpr ULONG fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
      KEY_VALUE_PARTIAL_INFORMATION header{0, value.type, dataBytes, {}};
      return FillRecord(buffer, length, resultLength, &header, fixed, {{fixed, value.data.data(), dataBytes}});
    }
  }
  // An unknown class writes nothing, not even *resultLength.
  return STATUS_INVALID_PARAMETER;
}

// The limit keeps the byte count inside USHORT and even. Length equals MaximumLength, with no
// terminator counted. The result borrows `text`, which must outlive it; the const_cast is only
// because Buffer is non-const.
UNICODE_STRING CountedString(std::u16string_view text, const char* caller) {
  PLATFORM_CHECK(text.size() * sizeof(WCHAR) <= 0xFFFE, "%s: name of %zu characters is too long", caller,
                 text.size());
  auto bytes = static_cast<USHORT>(text.size() * sizeof(WCHAR));
  return {bytes, bytes, const_cast<PWSTR>(text.data())};
}

// A backslash is inserted only when `path` lacks one, so "Foo" and "\Foo" both give base + "\Foo";
// an empty path names the base key itself.
std::u16string JoinedPath(std::u16string_view base, std::u16string_view path) {
  if (path.empty()) return std::u16string(base);
  return std::u16string(base) + (path.front() == u'\\' ? u"" : u"\\") + std::u16string(path);
}

}  // namespace

// Title index and class are ignored; any option other than non-volatile fails loudly.
NTSTATUS ZwCreateKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes,
                     ULONG titleIndex, PUNICODE_STRING keyClass, ULONG createOptions, PULONG disposition) {
  UNREFERENCED_PARAMETER(titleIndex);
  UNREFERENCED_PARAMETER(keyClass);
  PLATFORM_CHECK(createOptions == REG_OPTION_NON_VOLATILE, "ZwCreateKey: options 0x%X not provided (non-volatile only)",
                 createOptions);
  return OpenOrCreate("ZwCreateKey", keyHandle, desiredAccess, objectAttributes, true, disposition);
}

NTSTATUS ZwOpenKey(PHANDLE keyHandle, ACCESS_MASK desiredAccess, POBJECT_ATTRIBUTES objectAttributes) {
  return OpenOrCreate("ZwOpenKey", keyHandle, desiredAccess, objectAttributes, false, nullptr);
}

NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type, PVOID data,
                       ULONG dataSize) {
  UNREFERENCED_PARAMETER(titleIndex);
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwSetValueKey");
  // A null pointer with size 0 stores an empty value.
  PLATFORM_CHECK(data != nullptr || dataSize == 0, "ZwSetValueKey: %u bytes without data", dataSize);
  auto name = NameOf(valueName, "ZwSetValueKey");
  OpenKey key = KeyOf(keyHandle, "ZwSetValueKey");
  // The name and handle are validated first, so a bad handle fails loudly even when it would also
  // lack access.
  if ((key.access & KEY_SET_VALUE) == 0) return STATUS_ACCESS_DENIED;
  const auto* bytes = static_cast<const BYTE*>(data);
  return StatusOf(RegistryStore::Instance().SetValue(key.key, name, type, {bytes, dataSize}));
}

NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS keyValueInformationClass, PVOID keyValueInformation,
                         ULONG length, PULONG resultLength) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwQueryValueKey");
  PLATFORM_CHECK(resultLength != nullptr, "ZwQueryValueKey: null result length");
  // A null buffer with length 0 is the usual way to ask only for the needed length.
  PLATFORM_CHECK(keyValueInformation != nullptr || length == 0, "ZwQueryValueKey: length %u without buffer",
                 length);
  auto name = NameOf(valueName, "ZwQueryValueKey");
  OpenKey key = KeyOf(keyHandle, "ZwQueryValueKey");
  if ((key.access & KEY_QUERY_VALUE) == 0) return STATUS_ACCESS_DENIED;
  Value value;
  // When the value is missing, neither the buffer nor *resultLength is written.
  if (auto result = RegistryStore::Instance().QueryValue(key.key, name, &value); result != Result::Success) {
    return StatusOf(result);
  }
  return FillValueInformation(value, keyValueInformationClass, keyValueInformation, length, resultLength);
}

NTSTATUS ZwDeleteValueKey(HANDLE keyHandle, PUNICODE_STRING valueName) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwDeleteValueKey");
  auto name = NameOf(valueName, "ZwDeleteValueKey");
  OpenKey key = KeyOf(keyHandle, "ZwDeleteValueKey");
  if ((key.access & KEY_SET_VALUE) == 0) return STATUS_ACCESS_DENIED;
  return StatusOf(RegistryStore::Instance().DeleteValue(key.key, name));
}

// Only handles from this file's table are accepted; closing the same handle twice fails loudly the
// second time.
NTSTATUS ZwClose(HANDLE handle) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "ZwClose");
  bool closed = Handles().Remove(reinterpret_cast<uintptr_t>(handle));
  PLATFORM_CHECK(closed, "ZwClose: %p is not an open key handle", handle);
  return STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG relativeTo, PCWSTR path, PCWSTR valueName, ULONG valueType, PVOID valueData,
                               ULONG valueLength) {
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "RtlWriteRegistryValue");
  PLATFORM_CHECK(path != nullptr && valueName != nullptr, "RtlWriteRegistryValue: null path or value name");
  std::u16string_view relative(path);
  std::u16string keyPath;
  // The optional bit is masked off and otherwise has no effect; an absolute path is used exactly
  // as given.
  switch (relativeTo & ~RTL_REGISTRY_OPTIONAL) {
    case RTL_REGISTRY_ABSOLUTE:
      keyPath = relative;
      break;
    case RTL_REGISTRY_SERVICES:
      keyPath = JoinedPath(ServicesPath, relative);
      break;
    case RTL_REGISTRY_CONTROL:
      keyPath = JoinedPath(ControlPath, relative);
      break;
    default:
      Platform::Fail(__FILE__, __LINE__, "RtlWriteRegistryValue: relative-to 0x%X not provided", relativeTo);
  }
  // keyName borrows keyPath, which lives until the function returns.
  UNICODE_STRING keyName = CountedString(keyPath, "RtlWriteRegistryValue");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &keyName, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key;
  // KEY_SET_VALUE is the only right that ZwSetValueKey checks.
  NTSTATUS status = ZwCreateKey(&key, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING name = CountedString(valueName, "RtlWriteRegistryValue");
  status = ZwSetValueKey(key, &name, 0, valueType, valueData, valueLength);
  // The key is closed whether or not the set worked, and ZwClose's status is dropped so the set's
  // status is the one returned.
  ZwClose(key);
  return status;
}

namespace Platform::Kernel {

// Counts the handles in this file's table, added by ZwCreateKey and ZwOpenKey and removed by
// ZwClose.
size_t OpenRegistryHandleCount() { return Handles().Count(); }

}  // namespace Platform::Kernel
