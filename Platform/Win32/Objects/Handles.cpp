/*
 * Keeps the process's one handle table: a lazily made, mutex-guarded map from handle values to
 * shared references of kernel objects, each with the rights its handle was opened with.
 * InsertHandle takes values from a counter that only grows; ReferenceHandle answers a shared
 * reference, so the object outlives a close that happens meanwhile; CloseHandle removes the entry
 * under the lock and drops the reference only after the lock is released.
 */
#include "Platform/Win32/Objects/Handles.h"

#include <mutex>
#include <unordered_map>

namespace Platform::Win32 {
namespace {

// The first value stays clear of small integers that a caller could mistake for a handle.
constexpr ULONG_PTR FirstHandle = 0x1000;
// With FirstHandle a multiple of 4, values run 0x1000, 0x1004, 0x1008 and so on.
constexpr ULONG_PTR HandleStep = 4;

struct OpenHandle {
  std::shared_ptr<KernelObject> object;
  ACCESS_MASK access;
};

struct HandleTable {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, OpenHandle> objects;
  // The value the next InsertHandle hands out; closing a handle never gives its value back to it.
  ULONG_PTR next = FirstHandle;
};

HandleTable& Table() {
  // A function-local static is built on first use and its construction is thread-safe, so handles
  // work even from other static initialisers.
  static HandleTable table;
  return table;
}

}  // namespace

KernelObject::~KernelObject() = default;

HANDLE InsertHandle(std::shared_ptr<KernelObject> object, ACCESS_MASK access) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  const ULONG_PTR value = table.next;
  table.next += HandleStep;
  table.objects.emplace(value, OpenHandle{std::move(object), access});
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle, ACCESS_MASK* access) {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  auto found = table.objects.find(reinterpret_cast<ULONG_PTR>(handle));
  if (found == table.objects.end()) return nullptr;
  if (access != nullptr) *access = found->second.access;
  // The copy is made under the lock, so the reference count rises before a concurrent CloseHandle
  // can drop the table's reference.
  return found->second.object;
}

size_t OpenHandleCount() {
  HandleTable& table = Table();
  std::lock_guard guard(table.lock);
  return table.objects.size();
}

}  // namespace Platform::Win32

BOOL CloseHandle(HANDLE object) {
  using namespace Platform::Win32;
  std::shared_ptr<KernelObject> closed;
  {
    HandleTable& table = Table();
    std::lock_guard guard(table.lock);
    auto found = table.objects.find(reinterpret_cast<ULONG_PTR>(object));
    if (found == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Moved out so that the last reference can be dropped after the lock is released, below.
    closed = std::move(found->second.object);
    table.objects.erase(found);
  }
  // The object may go here; its destructor must not run under the table's lock.
  closed.reset();
  return TRUE;
}
