// The multimedia-class scheduler's client library stand-in, "avrt.dll": a shared library that
// callers load from the system folder (LoadLibraryExA with LOAD_LIBRARY_SEARCH_SYSTEM32) and bind
// by name, as Windows programs that must run without it do. InstallAvrt (Platform/Avrt/Install.h)
// places the built library there as "avrt.dll".
//
// Linux schedules the threads as it likes; the library records, per thread, the task a thread
// joined, its task index and the priority it asked for, and tests read the records through the
// test-only export AvrtTesting_Records (the records live in the library: a test keeps its own load
// of it while it reads). Task names are those Windows ships; any other is refused.
#pragma once

#include "Platform/Base/Types.h"

enum AVRT_PRIORITY {
  AVRT_PRIORITY_VERYLOW = -2,
  AVRT_PRIORITY_LOW = -1,
  AVRT_PRIORITY_NORMAL = 0,
  AVRT_PRIORITY_HIGH = 1,
  AVRT_PRIORITY_CRITICAL = 2,
};

// A task handle for the calling thread, or null for an unknown task name or a null index. A
// `*taskIndex` of 0 receives a new index; another value is kept.
using AvSetMmThreadCharacteristicsAFunction = HANDLE (*)(LPCSTR taskName, LPDWORD taskIndex);
// FALSE for a handle that is not a live task handle or a priority outside the enumeration.
using AvSetMmThreadPriorityFunction = BOOL (*)(HANDLE avrtHandle, AVRT_PRIORITY priority);
// Leaves the task; the handle is dead afterwards. FALSE for a handle that is not live.
using AvRevertMmThreadCharacteristicsFunction = BOOL (*)(HANDLE avrtHandle);

// One thread's record: the host thread id (gettid), the task (its name with a terminator), the
// index, the last priority set (AVRT_PRIORITY_NORMAL until one is), and whether it was reverted.
struct AvrtThreadRecord {
  LONG threadId;
  CHAR taskName[32];
  DWORD taskIndex;
  LONG priority;
  BOOL reverted;
};

// Copies up to `capacity` records, oldest first, and answers how many there are.
using AvrtTestingRecordsFunction = DWORD (*)(AvrtThreadRecord* records, DWORD capacity);
// Forgets every record.
using AvrtTestingResetFunction = void (*)();
