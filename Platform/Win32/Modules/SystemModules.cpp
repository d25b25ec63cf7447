/*
 * Presents kernel32 as a module that needs no loading. Its handle is the address of a private
 * byte, its name is matched without regard to ASCII case, and the only export it answers is
 * IsWow64Process, which a flag cleared by tests can hide.
 */
#include "Platform/Win32/Modules/SystemModules.h"

#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Process/Wow64.h"

#include <atomic>
#include <cstring>

namespace Platform::Win32 {
namespace {

// Its address is the module's handle: unique in the process and never a loaded library's.
const char kernel32Module = 0;
std::atomic<bool> isWow64ProcessExported{true};

bool SameNameIgnoringCase(std::u16string_view name, std::u16string_view expected) {
  if (name.size() != expected.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only A to Z are lowered, so `expected` must already be lower case; e.g. "KERNEL32.DLL"
    // becomes "kernel32.dll".
    const char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? static_cast<char16_t>(name[i] + 32) : name[i];
    if (c != expected[i]) return false;
  }
  return true;
}

}  // namespace

HMODULE SystemModuleHandle(std::u16string_view name) {
  if (SameNameIgnoringCase(name, u"kernel32") || SameNameIgnoringCase(name, u"kernel32.dll")) {
    return reinterpret_cast<HMODULE>(const_cast<char*>(&kernel32Module));
  }
  return nullptr;
}

bool IsSystemModule(HMODULE module) { return module == reinterpret_cast<HMODULE>(const_cast<char*>(&kernel32Module)); }

FARPROC SystemProcAddress(HMODULE module, const char* name) {
  // An ordinal is refused before strcmp, which would otherwise read the small number as a pointer.
  if (IsSystemModule(module) && name != nullptr && !IS_INTRESOURCE(name) && isWow64ProcessExported &&
      std::strcmp(name, "IsWow64Process") == 0) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&IsWow64Process));
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

void SetIsWow64ProcessExported(bool exported) { isWow64ProcessExported = exported; }

}  // namespace Platform::Win32
