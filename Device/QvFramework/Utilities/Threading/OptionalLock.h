// Locking for containers whose owner may or may not supply a lock (pools and queues used by one
// thread go without).
#pragma once

#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"

#include <utility>

namespace Qv {

// Runs body holding lock through a ScopedLock when there is a lock, else plainly; answers what body
// answers. An exception from body releases the lock.
template <class Lockable, class Body>
decltype(auto) WithOptionalLock(Lockable* lock, Body&& body) {
  if (lock == nullptr) return std::forward<Body>(body)();
  ScopedLock<Lockable> hold(*lock);
  return std::forward<Body>(body)();
}

}  // namespace Qv
