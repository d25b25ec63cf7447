// The system library "kernel32", present in every process without LoadLibrary: GetModuleHandleW
// gives its handle by name ("kernel32" or "kernel32.dll", any letter case), and GetProcAddress on
// that handle finds "IsWow64Process" (Platform/Win32/Process/Wow64.h) and nothing else. A test
// switch hides IsWow64Process, as on systems that lack it. FreeLibrary does not unload it.
#pragma once

#include "Platform/Win32/Modules/Modules.h"

#include <string_view>

namespace Platform::Win32 {

// The handle of a system library of that name; null for any other name.
HMODULE SystemModuleHandle(std::u16string_view name);
bool IsSystemModule(HMODULE module);
// The export of a system library; null with ERROR_PROC_NOT_FOUND for any other name.
FARPROC SystemProcAddress(HMODULE module, const char* name);
// Tests: false makes the look-up of IsWow64Process fail. Any thread.
void SetIsWow64ProcessExported(bool exported);

}  // namespace Platform::Win32
