// One framework thread on a Win32 thread: created suspended, started once, joined with a time-out
// and terminated when it does not end in time. It runs its procedure once and ends; the object
// outlives it until destroyed.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

class Thread {
 public:
  // What the thread runs; its result is the thread's exit code.
  using Procedure = INT (*)(void* argument);

  // How long the owner of a framework thread waits for it to end when it goes.
  static constexpr DWORD OwnerJoinMilliseconds = 60000;

  // Creates the thread suspended. A thread that cannot be created never runs: Start answers
  // false, Join and HasFinished true. The argument is borrowed; it must outlive the procedure.
  Thread(Procedure procedure, void* argument);
  // Joins for 60000 ms, then terminates a thread that has not ended. When the join failed the
  // procedure may still be running (see TerminateThread), so the record it uses stays with it and
  // is freed when the procedure finally returns.
  virtual ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets a created, never started thread run; true only the first time, false after a Join that
  // resumed it or when creation failed.
  bool Start();
  // True when the procedure has returned within milliseconds (or the thread could never be
  // created). A thread never started is resumed, so its procedure runs and is waited for. Holds
  // the thread's lock while it waits, so Start, HasFinished and other joins block until it returns.
  bool Join(DWORD milliseconds);
  // Whether the procedure has run and returned, or the thread could never be created.
  bool HasFinished();
  // SetThreadPriority; true on success.
  bool SetPriority(int priority);
  // SetThreadPriorityBoost with "disable" = not enable; true on success.
  bool SetPriorityBoost(bool enable);
  // The Win32 thread handle, null when creation failed. Borrowed: the Thread closes it.
  HANDLE GetHandle() const;

 private:
  struct State;
  State* m_state;
};

}  // namespace Qv
