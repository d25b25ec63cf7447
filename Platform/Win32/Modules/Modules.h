// Libraries loaded at run time: LoadLibraryW/A, GetProcAddress, FreeLibrary and the module's file
// name. A library is a host shared object stored in the root under a Windows name
// (Platform/Win32/Files/Paths.h), e.g. "C:\Program Files\Orvanta\Linkbay.dll" is <root>/C/Program
// Files/Orvanta/Linkbay.dll, loaded by dlopen of that absolute host path only.
//
// Only an absolute drive path ("C:\..." or "C:/...") without ".." components is loaded; a bare
// name, a relative path, a UNC or device path answers null with ERROR_MOD_NOT_FOUND. There is no
// search: neither the current folder nor the program's folder nor the host's library path.
//
// LoadLibraryEx with LOAD_LIBRARY_SEARCH_SYSTEM32 loads a bare file name from the system folder,
// SystemFolder() ("C:\Windows\System32"), where stand-ins of system libraries are installed
// (Platform/Avrt); nothing else is searched.
//
// Loads are counted per module as on Windows: each LoadLibrary takes a reference and each
// FreeLibrary drops one; the library is unloaded when the last goes. A module handle is the
// library's base address, as GetModuleHandleW gives for the program.
//
// The program's own Windows path is ProgramFolder() + "\" + the host program's file name; the
// folder is "C:\Program Files\Kestrel" unless SetProgramFolder (tests, the demo) names another.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Modules/Resources.h"
#include "Platform/Win32/Process/Error.h"

#include <string>

using FARPROC = INT_PTR (*)();

inline constexpr LONG ERROR_PROC_NOT_FOUND = 127;

HMODULE LoadLibraryW(LPCWSTR fileName);
// The narrow name is UTF-8.
HMODULE LoadLibraryA(LPCSTR fileName);
inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x00000800;

// `flags` 0 is LoadLibraryW; LOAD_LIBRARY_SEARCH_SYSTEM32 takes a bare name from the system folder
// and any other path as LoadLibraryW does. Other flags, or a file handle, answer null with
// ERROR_INVALID_PARAMETER.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags);
HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT = 0x2;
inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x4;

// The module that holds an address (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS; how a library finds
// its own module): the program, or a library that LoadLibrary loaded. Without
// GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT a library gains a load reference that FreeLibrary
// drops. Names are not looked up: without the address flag, or for an address in no such module,
// FALSE with a null module and ERROR_INVALID_PARAMETER or ERROR_MOD_NOT_FOUND.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module);

// Null with ERROR_PROC_NOT_FOUND for a name the library does not export (ordinals are not
// supported) and with ERROR_INVALID_HANDLE for a module that neither LoadLibrary nor, for a system
// library, GetModuleHandleW gave (SystemModules.h).
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// FALSE with ERROR_INVALID_HANDLE for a module that is not loaded.
BOOL FreeLibrary(HMODULE module);

// The Windows path of a loaded library (as loaded, normalised) or, for a null module or the
// program's own, of the program. Answers the length copied without the terminator; when the buffer is too small, the
// path is cut to size - 1 units, terminated, `size` is answered and the last error is
// ERROR_INSUFFICIENT_BUFFER. 0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
// As GetModuleFileNameW, in UTF-8; the cut never splits a character.
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

namespace Platform::Win32 {

// The Windows folder in which the program presents itself (no trailing separator). Any thread.
void SetProgramFolder(const std::u16string& windowsFolder);
std::u16string ProgramFolder();

// The system folder of LOAD_LIBRARY_SEARCH_SYSTEM32, without a trailing separator.
std::u16string SystemFolder();

}  // namespace Platform::Win32
