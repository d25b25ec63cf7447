// Win32 threads of the user-mode stand-in: CreateThread (optionally suspended), ResumeThread,
// priorities and the dynamic priority boost, GetExitCodeThread, TerminateThread and the calling
// thread's pseudo handle. A thread handle is waitable: WaitForSingleObject on it returns once the
// thread has ended, on the one clock like every wait.
//
// What Linux cannot do is recorded instead: priorities and the boost switch are kept per thread
// and read back, but the scheduler does not see them. The stack size is accepted and ignored (the
// default stack is used). TerminateThread cannot stop a Linux thread from outside (see there).
// Leaves out SuspendThread, ExitThread, thread affinity and the thread information classes.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/Handles.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;
inline constexpr DWORD STILL_ACTIVE = 259;

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// A new thread running startRoutine(parameter), or null with the reason in GetLastError
// (ERROR_INVALID_PARAMETER for a null routine or an unknown flag, ERROR_NOT_ENOUGH_MEMORY when the
// system has no thread to give). With CREATE_SUSPENDED it waits for ResumeThread before it runs.
// threadId, when given, receives the id GetCurrentThreadId answers on the new thread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE startRoutine,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
// The suspend count before the call; the thread runs when it drops to 0. (DWORD)-1 for a bad handle.
DWORD ResumeThread(HANDLE thread);

// The pseudo handle of the calling thread, understood by the priority, boost and exit-code calls.
HANDLE GetCurrentThread();

// The normal process class's levels only: IDLE, LOWEST to HIGHEST and TIME_CRITICAL; any other
// value fails with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN for a bad handle.
int GetThreadPriority(HANDLE thread);
BOOL SetThreadPriorityBoost(HANDLE thread, BOOL disablePriorityBoost);
BOOL GetThreadPriorityBoost(HANDLE thread, BOOL* disablePriorityBoost);

// STILL_ACTIVE while the thread runs (or waits to be resumed), then its exit code.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

// Ends the thread as far as Linux allows. A thread that has not begun its routine (still suspended)
// really ends: its routine never runs. A thread inside its routine cannot be stopped from outside
// without breaking the process (a cancelled Linux thread unwinds through C++ frames or dies holding
// locks), so it is marked ended instead: the handle becomes signalled, the exit code is exitCode,
// and the routine runs on to its own return, whose result is then discarded. Callers must
// therefore keep alive whatever the routine still uses. A thread that has ended keeps its exit
// code and the call succeeds.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);

namespace Platform::Win32 {

// Test hook: the next `count` CreateThread calls fail with ERROR_NOT_ENOUGH_MEMORY, as when the
// system runs out of threads.
void FailNextThreadCreations(ULONG count);

}  // namespace Platform::Win32
