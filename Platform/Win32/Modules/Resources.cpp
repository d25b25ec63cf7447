/*
 * Files resource tables under the base address of the module that holds them, and answers the
 * Windows resource calls from those tables. RegisterResources places an anchor address with dladdr
 * and appends the table to that module's list. FindResourceW walks the lists of one module (null
 * meaning the program) and answers a pointer to the matching entry, which SizeofResource and
 * LoadResource read back. One mutex guards the map for registration, unregistration and lookup.
 */
#include "Platform/Win32/Modules/Resources.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Modules/SystemModules.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Table {
  const Platform::Win32::ResourceEntry* entries;
  size_t count;
};

std::mutex tablesLock;
// A function-local static is built on first use, so a table registered from another file's static
// initialiser finds the map ready; the mutex needs no such care, because std::mutex is
// constant-initialised.
std::map<HMODULE, std::vector<Table>>& Tables() {
  static std::map<HMODULE, std::vector<Table>> tables;
  return tables;
}

HMODULE ModuleOf(const void* address) {
  Dl_info info;
  PLATFORM_CHECK(dladdr(address, &info) != 0 && info.dli_fbase != nullptr, "no module holds address %p", address);
  return static_cast<HMODULE>(info.dli_fbase);
}

// The base address of the program: the lowest loaded segment of the first object the loader lists.
HMODULE ProgramModule() {
  // Computed once. The callback answers 1 to stop after the first object listed, and adds that
  // object's load bias to its lowest PT_LOAD address.
  static const HMODULE program = [] {
    HMODULE base = nullptr;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* result) {
          ElfW(Addr) lowest = ~ElfW(Addr){0};
          for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest) {
              lowest = info->dlpi_phdr[i].p_vaddr;
            }
          }
          *static_cast<HMODULE*>(result) = reinterpret_cast<HMODULE>(info->dlpi_addr + lowest);
          return 1;
        },
        &base);
    return base;
  }();
  return program;
}

// A number given as MAKEINTRESOURCEW or as "#<decimal>", else nothing.
std::optional<WORD> IdOf(LPCWSTR value) {
  if (IS_INTRESOURCE(value)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(value));
  if (value[0] != u'#') return std::nullopt;
  unsigned id = 0;
  for (LPCWSTR digit = value + 1; *digit != u'\0'; ++digit) {
    // The bound is tested after each digit, so "#65535" gives 65535 while "#65536" fails at its
    // last digit, and the unsigned total never overflows.
    if (*digit < u'0' || *digit > u'9' || (id = id * 10 + (*digit - u'0')) > 0xFFFF) return std::nullopt;
  }
  return static_cast<WORD>(id);
}

bool Matches(LPCWSTR wanted, const WCHAR* text, WORD id) {
  // A wanted number matches only numbered entries, and a wanted text matches only named ones,
  // ignoring case.
  if (std::optional<WORD> wantedId = IdOf(wanted)) return text == nullptr && id == *wantedId;
  return text != nullptr && _wcsicmp(wanted, text) == 0;
}

HRSRC Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (moduleName == nullptr) return ProgramModule();
  if (const HMODULE system = Platform::Win32::SystemModuleHandle(moduleName)) return system;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  PLATFORM_CHECK(name != nullptr && type != nullptr, "FindResourceW: null name or type");
  if (module == nullptr) module = ProgramModule();
  std::lock_guard guard(tablesLock);
  auto tables = Tables().find(module);
  if (tables == Tables().end()) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND);
  // Notes whether an entry of the type turned up in any of the module's tables; this chooses
  // between the two not-found errors.
  bool typeFound = false;
  for (const Table& table : tables->second) {
    for (size_t i = 0; i < table.count; ++i) {
      const Platform::Win32::ResourceEntry& entry = table.entries[i];
      if (!Matches(type, entry.typeText, entry.typeId)) continue;
      typeFound = true;
      if (Matches(name, entry.nameText, entry.nameId)) {
        // The handle is the entry itself and stays valid while its table is registered.
        return reinterpret_cast<HRSRC>(const_cast<Platform::Win32::ResourceEntry*>(&entry));
      }
    }
  }
  return Fail(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  UNREFERENCED_PARAMETER(module);
  if (resource == nullptr) return 0;
  return reinterpret_cast<const Platform::Win32::ResourceEntry*>(resource)->size;
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  UNREFERENCED_PARAMETER(module);
  if (resource == nullptr) return nullptr;
  return const_cast<BYTE*>(reinterpret_cast<const Platform::Win32::ResourceEntry*>(resource)->data);
}

LPVOID LockResource(HGLOBAL resourceData) { return resourceData; }

namespace Platform::Win32 {

void RegisterResources(const void* anchor, const ResourceEntry* entries, size_t count) {
  const HMODULE module = ModuleOf(anchor);
  std::lock_guard guard(tablesLock);
  // For a null module, FindResourceW finds these tables only when the base that dladdr gives here
  // equals ProgramModule().
  Tables()[module].push_back(Table{entries, count});
}

void UnregisterResources(const ResourceEntry* entries) {
  std::lock_guard guard(tablesLock);
  for (auto module = Tables().begin(); module != Tables().end(); ++module) {
    std::erase_if(module->second, [entries](const Table& table) { return table.entries == entries; });
    // Erasing the map node invalidates the iterator, so the walk stops there.
    if (module->second.empty()) {
      Tables().erase(module);
      return;
    }
  }
}

}  // namespace Platform::Win32
