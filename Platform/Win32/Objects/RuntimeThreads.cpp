/*
 * Adapts a C run-time thread routine, which takes a pointer and answers an unsigned, to
 * CreateThread's routine. _beginthreadex packs the routine and its argument into a heap record;
 * RunStart, running on the new thread, unpacks and frees it, and its result becomes the thread's
 * exit code.
 */
#include "Platform/Win32/Objects/RuntimeThreads.h"

#include "Platform/Win32/Objects/Threads.h"

#include <cerrno>
#include <memory>

namespace {

struct Start {
  _beginthreadex_proc_type routine;
  void* argument;
};

DWORD RunStart(LPVOID parameter) {
  // The record is freed when the routine returns.
  const std::unique_ptr<Start> start(static_cast<Start*>(parameter));
  return start->routine(start->argument);
}

}  // namespace

uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argument,
                         unsigned initFlag, unsigned* threadId) {
  UNREFERENCED_PARAMETER(security);
  // Only 0 and CREATE_SUSPENDED pass the mask test; any other bit is rejected.
  if (startAddress == nullptr || (initFlag & ~CREATE_SUSPENDED) != 0) {
    errno = EINVAL;
    return 0;
  }
  // The thread deletes it; a thread that never starts leaves it to us.
  auto* start = new Start{startAddress, argument};
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, stackSize, RunStart, start, initFlag, &id);
  if (thread == nullptr) {
    delete start;
    errno = EAGAIN;
    return 0;
  }
  if (threadId != nullptr) *threadId = id;
  return reinterpret_cast<uintptr_t>(thread);
}
