// The process's own handle and its WOW64 state: GetCurrentProcess's pseudo-handle and
// IsWow64Process, which answers from the process-bitness switch (ProcessBitness.h): a 32-bit
// process runs under WOW64 on the 64-bit system this stand-in plays. Programs reach IsWow64Process
// through GetProcAddress on "kernel32" (Platform/Win32/Modules/SystemModules.h), as older systems
// lack it. Other process handles are not served.
#pragma once

#include "Platform/Base/Types.h"

// The pseudo-handle (-1) that stands for the calling process.
HANDLE GetCurrentProcess();
// FALSE with ERROR_INVALID_HANDLE for any handle but GetCurrentProcess's and ERROR_INVALID_PARAMETER
// for a null out-pointer; else TRUE with *wow64 set.
BOOL IsWow64Process(HANDLE process, BOOL* wow64);
