/*
 * Runs posted calls on one worker thread. Create puts every entry on the free list and starts the
 * worker; Post moves an entry to the pending list and sets the event; the worker drains pending
 * and returns each entry to free. Shutdown sets the stop flag first, so Post refuses new calls and
 * the worker stops after its current call.
 */
#include "Device/ASIO/Common/DeferredCallQueue.h"

#include <new>

#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"

namespace KestrelAsio {

bool DeferredCallQueue::Create() {
  InitializeSListHead(&free_);
  InitializeSListHead(&pending_);
  stop_ = false;
  entries_ = new (std::nothrow) Entry[EntryCount]();
  event_ = entries_ != nullptr ? CreateEventA(nullptr, FALSE, FALSE, nullptr) : nullptr;
  if (event_ != nullptr) {
    // Every entry starts free, so Post fails only while all of them are pending or running.
    for (ULONG i = 0; i < EntryCount; ++i) InterlockedPushEntrySList(&free_, &entries_[i].link);
    thread_ = CreateThread(nullptr, 0, &Worker, this, 0, nullptr);
  }
  if (thread_ != nullptr) return true;
  Shutdown();
  return false;
}

bool DeferredCallQueue::Post(Routine routine, ULONGLONG a, ULONGLONG b, ULONGLONG c, ULONGLONG d) {
  if (thread_ == nullptr || stop_ || routine == nullptr) return false;
  auto* entry = reinterpret_cast<Entry*>(InterlockedPopEntrySList(&free_));
  if (entry == nullptr) return false;
  entry->routine = routine;
  entry->arguments[0] = a;
  entry->arguments[1] = b;
  entry->arguments[2] = c;
  entry->arguments[3] = d;
  InterlockedPushEntrySList(&pending_, &entry->link);
  // The event is auto-reset, so several posts may wake the worker only once; RunPending then
  // drains all of them.
  SetEvent(event_);
  return true;
}

void DeferredCallQueue::Shutdown() {
  stop_ = true;
  if (thread_ != nullptr) {
    SetEvent(event_);
    WaitForSingleObject(thread_, StopWaitMs);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (event_ != nullptr) CloseHandle(event_);
  event_ = nullptr;
  delete[] entries_;
  entries_ = nullptr;
  InitializeSListHead(&free_);
  InitializeSListHead(&pending_);
}

DWORD DeferredCallQueue::Worker(LPVOID parameter) {
  auto* queue = static_cast<DeferredCallQueue*>(parameter);
  while (!queue->stop_) {
    WaitForSingleObject(queue->event_, INFINITE);
    queue->RunPending();
  }
  return 0;
}

void DeferredCallQueue::RunPending() {
  while (!stop_) {
    // An SList pops the most recent push first, so calls queued together run in reverse order of
    // posting.
    auto* entry = reinterpret_cast<Entry*>(InterlockedPopEntrySList(&pending_));
    if (entry == nullptr) return;
    entry->routine(entry->arguments[0], entry->arguments[1], entry->arguments[2], entry->arguments[3]);
    entry->routine = nullptr;
    // The entry is cleared before it goes back on the free list, so a free entry keeps no routine
    // or arguments from earlier calls.
    for (ULONGLONG& argument : entry->arguments) argument = 0;
    InterlockedPushEntrySList(&free_, &entry->link);
  }
}

}  // namespace KestrelAsio
