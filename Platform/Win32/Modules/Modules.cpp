/*
 * Maps Windows module loading onto dlopen. LoadLibrary accepts only absolute drive paths, turns
 * them into host paths and dlopens them, naming each module by the base address of the loaded
 * object. A mutex-guarded table keyed by that address holds the module's Windows path and one
 * dlopen handle per reference. LoadLibrary and a counted GetModuleHandleEx each add a handle;
 * FreeLibrary removes one and dlcloses it, and the entry goes with its last handle. GetProcAddress
 * and GetModuleFileName look modules up in this table; system modules and the program itself are
 * answered apart from it.
 */
#include "Platform/Win32/Modules/Modules.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Modules/SystemModules.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// Only ever stored with at least one handle: the entry is erased when the last one goes, so back()
// in OpenHandleOf always has an element.
struct LoadedModule {
  std::u16string windowsPath;
  // One dlopen handle per LoadLibrary that is not yet freed; dlopen counts them as Windows does.
  std::vector<void*> openHandles;
};

// Guards every access to Modules(); the map is a function-local static, built on first use.
std::mutex modulesLock;
std::map<HMODULE, LoadedModule>& Modules() {
  static std::map<HMODULE, LoadedModule> modules;
  return modules;
}

// Guards the program folder, which SetProgramFolder can change while other threads read it through
// ProgramPath.
std::mutex programFolderLock;
std::u16string& ProgramFolderText() {
  static std::u16string folder = u"C:\\Program Files\\Kestrel";
  return folder;
}

bool IsSeparator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Accepts a plain file name such as "ks.dll"; "C:x.dll", "a\\b.dll", "." and ".." are refused.
bool IsBareName(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." &&
         std::none_of(name.begin(), name.end(), [](char16_t unit) { return IsSeparator(unit) || unit == u':'; });
}

// Only "X:\..." with no ".." component: nothing relative, searched or outside the drive folders.
bool IsLoadablePath(std::u16string_view path) {
  // "C:\\x" is the shortest acceptable path: drive, colon, separator and at least one more unit.
  if (path.size() < 4) return false;
  const char16_t drive = path[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
  if (path[1] != u':' || !IsSeparator(path[2])) return false;
  size_t start = 3;
  // Using <= also checks the piece after the last separator. "C:\\a\\..\\b" is refused at "..",
  // while "C:\\a..\\b" passes because only a whole ".." component counts.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

// The base address of an opened object, which is how modules are named.
HMODULE BaseOf(void* dlHandle) {
  // The object's dynamic section lies inside it, so dladdr on that address gives the object's load
  // base. Two dlopens of the same file therefore yield the same HMODULE.
  link_map* map = nullptr;
  if (dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  Dl_info info;
  if (dladdr(map->l_ld, &info) == 0) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

// A dlopen handle of a loaded module, taken out of the table when `release` is set (the module is
// forgotten with its last one); null with ERROR_INVALID_HANDLE for a module that is not loaded.
void* OpenHandleOf(HMODULE module, bool release) {
  std::lock_guard lock(modulesLock);
  const auto found = Modules().find(module);
  if (found == Modules().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // The latest handle is the one given back; without `release` it stays in the table.
  void* dlHandle = found->second.openHandles.back();
  if (release) {
    found->second.openHandles.pop_back();
    if (found->second.openHandles.empty()) Modules().erase(found);
  }
  return dlHandle;
}

std::u16string ProgramPath() {
  std::error_code error;
  // If the link cannot be read, "Program" is used as the file name.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return Platform::Win32::ProgramFolder() + u"\\" + Platform::ToUtf16(error ? "Program" : program.filename().string());
}

// The Windows path of a module, or false with ERROR_MOD_NOT_FOUND.
bool ModulePath(HMODULE module, std::u16string& path) {
  // The program itself is never in the table, so null or its own handle is answered with the
  // program path.
  if (module == nullptr || module == GetModuleHandleW(nullptr)) {
    path = ProgramPath();
    return true;
  }
  std::lock_guard lock(modulesLock);
  const auto found = Modules().find(module);
  if (found == Modules().end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  path = found->second.windowsPath;
  return true;
}

// Copies `length` units and a terminator when they fit, else `size` - 1 units cut at `cut`.
template <typename Unit>
DWORD CopyOut(const Unit* text, size_t length, Unit* target, DWORD size, size_t (*cut)(const Unit*, size_t)) {
  // Examples with 5 units of text: size 6 copies all 5 and a terminator and returns 5; size 5
  // copies 4 and a terminator, returns 5 and sets ERROR_INSUFFICIENT_BUFFER; size 0 writes
  // nothing.
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (length < size) {
    std::copy_n(text, length, target);
    target[length] = Unit{};
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(length);
  }
  const size_t kept = cut(text, size - 1);
  std::copy_n(text, kept, target);
  target[kept] = Unit{};
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

// UTF-16 text here is cut at whole units, so the count is kept as is.
size_t CutUnits(const char16_t*, size_t length) { return length; }

// The longest prefix of at most `length` bytes that ends between two characters.
size_t CutUtf8(const char* text, size_t length) {
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  // text[length] is the first byte left out; while it is a continuation byte, length steps back.
  // For "a\xC3\xBC" cut to 2, byte 2 is 0xBC, so only "a" is kept.
  return length;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR fileName) {
  std::u16string windowsPath;
  std::string hostPath;
  // Relative, searched and ".." paths are refused before any conversion happens.
  if (fileName == nullptr || !IsLoadablePath(fileName) || !Platform::Win32::NormalizeWindowsPath(fileName, windowsPath) ||
      !Platform::Win32::ToHostPath(windowsPath, hostPath)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps the
  // module's symbols out of the global scope.
  void* dlHandle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dlHandle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const HMODULE module = BaseOf(dlHandle);
  if (module == nullptr) {
    // Closes the handle just opened so a refused load holds no reference.
    dlclose(dlHandle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard lock(modulesLock);
  LoadedModule& loaded = Modules()[module];
  // The first load's path names the module; a later load of the same object through another path
  // keeps the first name.
  if (loaded.openHandles.empty()) loaded.windowsPath = windowsPath;
  loaded.openHandles.push_back(dlHandle);
  SetLastError(ERROR_SUCCESS);
  return module;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr) return LoadLibraryW(nullptr);
  const std::u16string wide = Platform::ToUtf16(fileName);
  return LoadLibraryW(wide.c_str());
}

HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags) {
  // Only flags 0 or LOAD_LIBRARY_SEARCH_SYSTEM32 and no file handle are served.
  if (file != nullptr || (flags != 0 && flags != LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Only a bare name is joined to the system folder; any other name must still pass as an absolute
  // path in LoadLibraryW.
  if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32 && fileName != nullptr && IsBareName(fileName)) {
    const std::u16string inSystemFolder = Platform::Win32::SystemFolder() + u"\\" + fileName;
    return LoadLibraryW(inSystemFolder.c_str());
  }
  return LoadLibraryW(fileName);
}

HMODULE LoadLibraryExA(LPCSTR fileName, HANDLE file, DWORD flags) {
  if (fileName == nullptr) return LoadLibraryExW(nullptr, file, flags);
  const std::u16string wide = Platform::ToUtf16(fileName);
  return LoadLibraryExW(wide.c_str(), file, flags);
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  // Only the from-address form is served, so `moduleName` is an address inside the module. Any
  // other flag bit fails, and the output is cleared first.
  if (module == nullptr || (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) == 0 ||
      (flags & ~(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) != 0) {
    if (module != nullptr) *module = nullptr;
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  Dl_info info;
  if (dladdr(moduleName, &info) == 0 || info.dli_fbase == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  const HMODULE holder = static_cast<HMODULE>(info.dli_fbase);
  // The program's own module is not in the table and is returned without taking a reference.
  if (holder == GetModuleHandleW(nullptr)) {
    *module = holder;
    return TRUE;
  }
  std::lock_guard lock(modulesLock);
  const auto found = Modules().find(holder);
  if (found == Modules().end()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0) {
    // A further dlopen of the loaded object is the reference FreeLibrary will drop.
    void* dlHandle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    if (dlHandle == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return FALSE;
    }
    // Added so the FreeLibrary matching this call has a handle to pop and close.
    found->second.openHandles.push_back(dlHandle);
  }
  *module = holder;
  return TRUE;
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* module) {
  // With the address flag the name is an address, the same for both forms.
  return GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(moduleName), module);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // System modules are answered before the table, since they are never loaded through it.
  if (Platform::Win32::IsSystemModule(module)) return Platform::Win32::SystemProcAddress(module, procName);
  void* dlHandle = OpenHandleOf(module, false);
  if (dlHandle == nullptr) return nullptr;
  // Lookups by ordinal are not served; only names go to dlsym.
  if (procName == nullptr || IS_INTRESOURCE(procName)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* address = dlsym(dlHandle, procName);
  if (address == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
  void* dlHandle = OpenHandleOf(module, true);
  if (dlHandle == nullptr) return FALSE;
  // Drops one dlopen reference; the object can only be unloaded once every handle in its entry is
  // closed.
  dlclose(dlHandle);
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::u16string path;
  if (!ModulePath(module, path)) return 0;
  // Returns the length without terminator, or `size` when the path was cut.
  return CopyOut<char16_t>(path.data(), path.size(), fileName, size, CutUnits);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  std::u16string path;
  if (!ModulePath(module, path)) return 0;
  const std::string narrow = Platform::ToUtf8(path);
  // The narrow path is UTF-8 and is cut only between characters, so a shortened name never ends
  // inside one.
  return CopyOut<char>(narrow.data(), narrow.size(), fileName, size, CutUtf8);
}

namespace Platform::Win32 {

// Changes the folder ProgramPath uses, so later GetModuleFileName calls for the program report the
// new folder.
void SetProgramFolder(const std::u16string& windowsFolder) {
  std::lock_guard lock(programFolderLock);
  ProgramFolderText() = windowsFolder;
}

std::u16string ProgramFolder() {
  std::lock_guard lock(programFolderLock);
  return ProgramFolderText();
}

std::u16string SystemFolder() { return u"C:\\Windows\\System32"; }

}  // namespace Platform::Win32
