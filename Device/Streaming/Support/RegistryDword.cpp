/*
 * Reads a REG_DWORD in two queries: a size probe with no buffer, then a full read into a pool
 * block of exactly that size. Any failure answers fallback.
 */
#include "Device/Streaming/Support/RegistryDword.h"

#include "Device/Streaming/Support/LittleEndian.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Registry.h"

ULONG ReadRegistryDword(HANDLE key, PUNICODE_STRING valueName, ULONG fallback, ULONG tag) {
  ULONG needed = 0;
  NTSTATUS status = ZwQueryValueKey(key, valueName, KeyValueFullInformation, nullptr, 0, &needed);
  // A probe that answers anything but too-small, or reports a size of zero or one over the limit,
  // ends the read.
  if ((status != STATUS_BUFFER_TOO_SMALL && status != STATUS_BUFFER_OVERFLOW) || needed == 0 ||
      needed > MaxRegistryAnswerBytes) {
    return fallback;
  }
  auto* information = static_cast<PKEY_VALUE_FULL_INFORMATION>(ExAllocatePoolWithTag(NonPagedPoolNx, needed, tag));
  if (information == nullptr) return fallback;
  ULONG value = fallback;
  ULONG answered = 0;
  status = ZwQueryValueKey(key, valueName, KeyValueFullInformation, information, needed, &answered);
  // The check that answered equals needed, together with the DataOffset bound, keeps the four data
  // bytes inside the block; they are read a byte at a time because DataOffset may be unaligned.
  if (NT_SUCCESS(status) && answered == needed && information->Type == REG_DWORD &&
      information->DataLength == sizeof(ULONG) && information->DataOffset <= needed - sizeof(ULONG)) {
    value = ReadLittleEndian32(reinterpret_cast<const UCHAR*>(information) + information->DataOffset);
  }
  ExFreePoolWithTag(information, tag);
  return value;
}
