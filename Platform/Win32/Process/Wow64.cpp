/*
 * Answers IsWow64Process for the calling process alone, from the process-bitness switch.
 */
#include "Platform/Win32/Process/Wow64.h"

#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Process/ProcessBitness.h"

// Casting -1 through INT_PTR gives the all-ones handle value.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1)); }

BOOL IsWow64Process(HANDLE process, BOOL* wow64) {
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (wow64 == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *wow64 = Platform::Win32::ProcessIs32Bit() ? TRUE : FALSE;
  return TRUE;
}
