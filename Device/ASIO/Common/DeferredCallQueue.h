// Calls run later on a worker thread of their own: 16 entries of 64 bytes move between a free list
// and a pending list (both interlocked singly linked lists), an auto-reset event wakes the worker.
// Posting never allocates and never blocks, so any thread may post. The driver posts nothing of its
// own yet; the queue is made with the devices and shut down at destruction.
#pragma once

#include <atomic>

#include "Platform/Base/Types.h"
#include "Platform/Win32/Objects/SLists.h"

namespace KestrelAsio {

class DeferredCallQueue {
 public:
  using Routine = void (*)(ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d);
  static constexpr ULONG EntryCount = 16;
  // How long shutdown waits for the worker.
  static constexpr DWORD StopWaitMs = 500;

  DeferredCallQueue() = default;
  ~DeferredCallQueue() { Shutdown(); }
  DeferredCallQueue(const DeferredCallQueue&) = delete;
  DeferredCallQueue& operator=(const DeferredCallQueue&) = delete;

  // Lists, entries, event and worker; false (with what was made shut down) when any part fails.
  bool Create();
  // Queues routine(a, b, c, d); false when no entry is free or the queue is not running.
  bool Post(Routine routine, ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d);
  // Stops the worker (waiting at most StopWaitMs) and releases everything. Calls still pending are
  // dropped. Safe to call more than once.
  void Shutdown();

 private:
  struct alignas(16) Entry {
    SLIST_ENTRY link;
    Routine routine;
    ULONGLONG arguments[4];
  };
  static_assert(sizeof(Entry) == 64 && alignof(Entry) == 16);

  static DWORD Worker(LPVOID queue);
  void RunPending();

  SLIST_HEADER free_{};
  SLIST_HEADER pending_{};
  Entry* entries_ = nullptr;
  HANDLE event_ = nullptr;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
};

}  // namespace KestrelAsio
