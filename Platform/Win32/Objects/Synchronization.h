// Win32 synchronisation: thread ids, critical sections, events, mutexes, waits on one or several
// handles with time-outs, and Sleep. Everything really excludes and really waits; time-outs run
// on the one clock (Platform/Base/Clock.h), so they follow virtual time in tests. These waits do
// not run the kernel stand-in's pumped work: tests that mix user-mode waits with kernel timers or
// DPCs run the kernel in threaded mode.
//
// An event is a kernel event (KEVENT) inside its handle's object, so the kernel stand-in can set
// an event that user mode created and user-mode waiters wake (EventFromHandle).
//
// Named events and mutexes are shared by name inside the process; mutex names are also seen by
// other processes of the user, which is how a second instance of a program finds the first (see
// ObjectNames.h). Left out: semaphores, waitable timers, alertable and message waits, and
// abandoned mutexes (a mutex whose owner thread ends stays owned).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/Handles.h"

#include <memory>

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// The calling thread's id: a multiple of 4, never 0, unique for the life of the process.
DWORD GetCurrentThreadId();

struct RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;       // -1 while free, 0 while held
  LONG RecursionCount;  // entries of the owner
  HANDLE OwningThread;  // the owner's thread id
  HANDLE LockSemaphore;  // the stand-in's lock
  ULONG_PTR SpinCount;
};
using CRITICAL_SECTION = RTL_CRITICAL_SECTION;
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
static_assert(sizeof(CRITICAL_SECTION) == 40);

// Recursive; the owner must leave as often as it entered. Leaving a section the caller does not
// own, and deleting a held one, fail loudly.
void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// A named event that exists already is opened (ERROR_ALREADY_EXISTS; manualReset and
// initialState are ignored); a name that belongs to a mutex gives null with ERROR_INVALID_HANDLE.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
// Opens the named event with only the rights of `desiredAccess` (EVENT_MODIFY_STATE, SYNCHRONIZE,
// EVENT_ALL_ACCESS): a driver asked to reference the handle for a right it lacks refuses it.
// ERROR_FILE_NOT_FOUND when no event has the name.
HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A named mutex that exists already, here or in another process, gives a handle with
// ERROR_ALREADY_EXISTS and initialOwner is ignored.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
// FALSE with ERROR_NOT_OWNER when the caller does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT, or WAIT_FAILED with the reason in GetLastError. A time-out
// of 0 only tests; INFINITE waits without limit.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Sleep(0) gives up the rest of the time slice; any other time waits on the clock.
void Sleep(DWORD milliseconds);

struct KEVENT;

namespace Platform::Win32 {

// The kernel event inside an event handle's object, kept alive by the result; null when the handle
// is not an open event.
std::shared_ptr<KEVENT> EventFromHandle(HANDLE handle);

}  // namespace Platform::Win32
