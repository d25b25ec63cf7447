// The COM subset that ASIO hosts and drivers use: IUnknown, IClassFactory, apartments by count,
// CoCreateInstance of in-process servers and CoFreeUnusedLibraries.
//
// An in-process server is found as on Windows: HKEY_CLASSES_ROOT\CLSID\{class id}\InprocServer32
// holds its library's Windows path as the default value (a 32-bit process reads
// HKEY_CLASSES_ROOT\Wow6432Node\CLSID, the 32-bit view of the class registrations). The path is
// loaded with LoadLibraryW (Platform/Win32/Modules/Modules.h: absolute drive paths only, never searched),
// its DllGetClassObject asked for the class factory and the factory for the object. A registration
// that is not a terminated string (REG_SZ) of fewer than MAX_PATH characters counts as none.
//
// COM keeps each server library it loaded until CoFreeUnusedLibraries finds its DllCanUnloadNow
// answering S_OK (at once, without Windows's delay) or until the last CoUninitialize of the
// process. ThreadingModel is written by installers and not read here: every object is used from
// the thread that has it, no proxies are made. Leaves out out-of-process servers, marshalling,
// monikers, CoGetClassObject and the task allocator.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

inline constexpr IID IID_IUnknown = Platform::GuidLiteral("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = Platform::GuidLiteral("00000001-0000-0000-C000-000000000046");

inline constexpr HRESULT CLASS_E_NOAGGREGATION = NtStatus(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = NtStatus(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = NtStatus(0x80040154);
inline constexpr HRESULT CO_E_NOTINITIALIZED = NtStatus(0x800401F0);
inline constexpr HRESULT CO_E_ERRORINDLL = NtStatus(0x800401F9);

// A Win32 error as an HRESULT of the Win32 facility (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(LONG error) {
  return error <= 0 ? error : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFF) | 0x80070000u);
}
inline constexpr HRESULT RPC_E_CHANGED_MODE = NtStatus(0x80010106);

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | 0x10;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// The server's exports, as COM looks them up.
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID classId, REFIID iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();

// Enters COM on the calling thread: S_OK the first time, S_FALSE again (each success needs its
// CoUninitialize), RPC_E_CHANGED_MODE for the other threading model than the thread's first.
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
HRESULT CoInitialize(LPVOID reserved);
// Leaves COM once; the last one of the process unloads every server library COM holds.
void CoUninitialize();

// A new object of `classId` from its in-process server, asked for `iid`: *object receives it (null
// on failure). E_POINTER for a null `object`; CO_E_NOTINITIALIZED on a thread outside COM;
// REGDB_E_CLASSNOTREG without CLSCTX_INPROC_SERVER or without a usable registration;
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the library does not load; CO_E_ERRORINDLL when it lacks
// DllGetClassObject; else what DllGetClassObject or the factory's CreateInstance answers.
HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD classContext, REFIID iid, LPVOID* object);

// Unloads every server library whose DllCanUnloadNow answers S_OK; a library without that export
// stays until the last CoUninitialize.
void CoFreeUnusedLibraries();
