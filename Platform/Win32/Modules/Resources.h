// Resources compiled into a program or library: the build step kestrel_add_resources (this
// folder's CMakeLists.txt) turns files into a table inside the module, registered when the module
// loads, and these calls read it. A module handle is the module's base address, as on Windows; a
// null module is the program. Types and names are numbers (MAKEINTRESOURCEW, or text
// "#<decimal>") or texts compared without regard to case (the build step stores them upper-cased,
// as the resource compiler does). Loaded data is read-only and lives as long as the module. Left
// out: languages (every resource is neutral), enumeration, updating resources and loading them
// from other files.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"
#include "Platform/Win32/Process/GlobalMemory.h"

#include <cstddef>

struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HRSRC__;
using HRSRC = HRSRC__*;

#define MAKEINTRESOURCEW(id) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id))))
#define IS_INTRESOURCE(value) ((reinterpret_cast<ULONG_PTR>(value) >> 16) == 0)
#define RT_RCDATA MAKEINTRESOURCEW(10)

inline constexpr LONG ERROR_MOD_NOT_FOUND = 126;

// The program (null name) or a system library (SystemModules.h); any other module name answers
// null with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
// Null with ERROR_RESOURCE_DATA_NOT_FOUND (the module holds no resources),
// ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// 0 for a null resource.
DWORD SizeofResource(HMODULE module, HRSRC resource);
// A handle on the data (null for a null resource); nothing to free.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
// The data of a loaded resource.
LPVOID LockResource(HGLOBAL resourceData);

namespace Platform::Win32 {

// One resource of a module's table. A text type or name is upper case; a number has a null text.
struct ResourceEntry {
  const WCHAR* typeText;
  WORD typeId;
  const WCHAR* nameText;
  WORD nameId;
  const BYTE* data;
  DWORD size;
};

// Called by the generated table of a module, from a static initialiser: `anchor` is any address
// inside the module, by which the table is filed under the module's handle. The entries must stay
// until UnregisterResources, which the table calls when the module unloads.
void RegisterResources(const void* anchor, const ResourceEntry* entries, size_t count);
void UnregisterResources(const ResourceEntry* entries);

}  // namespace Platform::Win32
