/*
 * Implements COM's apartment counting, server lookup and server library lifetime. Each thread
 * counts its own CoInitializeEx calls, and comLock guards the process-wide count and the server
 * map. CoCreateInstance finds a class's library through the registry, loads it and asks its
 * factory for the object. KeepServer then leaves COM holding exactly one load reference per
 * library. CoFreeUnusedLibraries and the last CoUninitialize drop those references, calling
 * FreeLibrary only after the lock is released.
 */
#include "Platform/Com/Com.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Process/ProcessBitness.h"

namespace {

// entries counts this thread's successful CoInitializeEx calls; model is the threading model of
// the first of them.
struct Apartment {
  ULONG entries = 0;
  DWORD model = 0;
};

thread_local Apartment apartment;

std::mutex comLock;
// Total entries of all threads; reaching zero unloads every server.
ULONG processEntries = 0;
// Server libraries COM holds one load reference on, with their DllCanUnloadNow (may be null).
std::map<HMODULE, DllCanUnloadNowFunction>& Servers() {
  // A function-local static is built on first use, whatever order the statics of other files start
  // in.
  static std::map<HMODULE, DllCanUnloadNowFunction> servers;
  return servers;
}

template <typename Function>
Function Export(HMODULE module, const char* name) {
  // The cast goes through a plain function-pointer type; a missing export stays null.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The Windows path of the class's in-process server, or empty.
std::u16string ServerPath(REFCLSID classId) {
  const std::u16string classes = Platform::Win32::ProcessIs32Bit() ? u"Wow6432Node\\CLSID\\" : u"CLSID\\";
  const std::u16string keyPath = classes + Platform::FormatGuidWide(classId, true) + u"\\InprocServer32";
  HKEY key = nullptr;
  // A class with no InprocServer32 key counts as unregistered.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  WCHAR path[MAX_PATH] = {};
  DWORD type = 0;
  DWORD size = sizeof path;
  const LSTATUS status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(path), &size);
  RegCloseKey(key);
  // size is in bytes and counts the terminator. "C:\x.dll" stored as 18 bytes gives 9 units, and 8
  // once the terminator is dropped.
  const size_t units = size / sizeof(WCHAR);
  if (status != ERROR_SUCCESS || type != REG_SZ || size % sizeof(WCHAR) != 0 || units == 0 ||
      path[units - 1] != u'\0') {
    return {};
  }
  return std::u16string(path, units - 1);
}

// COM keeps one reference per server: a second load of a library it holds gives its own back.
void KeepServer(HMODULE module) {
  std::lock_guard lock(comLock);
  // A second load of a held library only raised its load count, so that extra reference goes back
  // at once.
  if (Servers().contains(module)) {
    FreeLibrary(module);
    return;
  }
  Servers()[module] = Export<DllCanUnloadNowFunction>(module, "DllCanUnloadNow");
}

}  // namespace

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
  UNREFERENCED_PARAMETER(reserved);
  // A mismatching model is refused without counting, so it needs no CoUninitialize.
  if (apartment.entries > 0 && apartment.model != coInit) return RPC_E_CHANGED_MODE;
  apartment.model = coInit;
  std::lock_guard lock(comLock);
  ++processEntries;
  return apartment.entries++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (apartment.entries == 0) return;
  --apartment.entries;
  std::vector<HMODULE> unload;
  {
    std::lock_guard lock(comLock);
    // Only the process's last exit unloads the servers. The map is emptied under the lock, so a
    // later CoCreateInstance starts fresh.
    if (--processEntries > 0) return;
    for (const auto& [module, canUnload] : Servers()) unload.push_back(module);
    Servers().clear();
  }
  for (HMODULE module : unload) FreeLibrary(module);
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID iid, LPVOID* object) {
  // *object is cleared first, so every failure below leaves it null.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (apartment.entries == 0) return CO_E_NOTINITIALIZED;
  if ((classContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  const std::u16string path = ServerPath(classId);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  const HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  const auto getClassObject = Export<DllGetClassObjectFunction>(module, "DllGetClassObject");
  if (getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // This call's own load reference keeps the library while the server works, whatever
  // CoFreeUnusedLibraries does on other threads; KeepServer then trades it for COM's.
  IClassFactory* factory = nullptr;
  HRESULT result = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  // A success without a factory is treated as a failure, so factory is never dereferenced while
  // null.
  if (SUCCEEDED(result) && factory == nullptr) result = E_UNEXPECTED;
  if (SUCCEEDED(result)) {
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
  }
  if (FAILED(result)) *object = nullptr;
  // A server is kept even when creation failed, so its library stays loaded until COM frees it.
  KeepServer(module);
  return result;
}

void CoFreeUnusedLibraries() {
  std::vector<HMODULE> unload;
  {
    std::lock_guard lock(comLock);
    for (auto server = Servers().begin(); server != Servers().end();) {
      // DllCanUnloadNow runs with comLock held. A library without that export is never unloaded
      // here.
      if (server->second != nullptr && server->second() == S_OK) {
        unload.push_back(server->first);
        server = Servers().erase(server);
      } else {
        ++server;
      }
    }
  }
  for (HMODULE module : unload) FreeLibrary(module);
}
