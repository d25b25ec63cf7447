// Win32 handles of the user-mode stand-in: one process-wide table from handle values to kernel
// objects, and CloseHandle. An object lives while a handle or a wait in progress refers to it, so
// closing a handle another thread waits on is safe. Handle values are multiples of 4, as on
// Windows, and are never reused, so a stale handle fails instead of reaching a newer object.
// Each handle keeps the rights it was opened with (every right for a handle a Create call made).
// Leaves out inheritance, DuplicateHandle and security descriptors.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

#include <memory>

// The failure answer of the calls that give it instead of null (searches, GetStdHandle).
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// FALSE with ERROR_INVALID_HANDLE when the handle is not open.
BOOL CloseHandle(HANDLE object);

namespace Platform::Win32 {

class WaitableObject;

// Everything a handle can name.
class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject();

  // Null for objects no wait can name.
  virtual WaitableObject* AsWaitable() { return nullptr; }
};

// An object a wait can be satisfied by. Both operations run with the clock's wait lock held
// (Platform::Clock::WaitLock); whoever changes the state notifies the clock's waiters.
class WaitableObject : public KernelObject {
 public:
  WaitableObject* AsWaitable() override { return this; }

  // Whether a wait by thread `threadId` would be satisfied now.
  virtual bool IsSignalledFor(DWORD threadId) const = 0;
  // Takes the signal for a satisfied wait (an auto-reset event resets, a mutex gets its owner).
  virtual void Acquire(DWORD threadId) = 0;
};

// Opens a new handle to the object with the rights of `access`.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object, ACCESS_MASK access = 0xFFFFFFFF);
// The object a handle names, or null when the handle is not open; `*access` (when given) receives
// the handle's rights.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle, ACCESS_MASK* access = nullptr);
// Handles open in the process; a test's teardown compares it with its start.
size_t OpenHandleCount();

}  // namespace Platform::Win32
