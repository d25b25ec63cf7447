// A scoped lock for containers whose owner may or may not supply a lock: it holds the lock, when
// there is one, for its own lifetime.
#pragma once

#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

#include <optional>

namespace Qv {

template <class Lock>
struct ScopedLockFor;

template <>
struct ScopedLockFor<Mutex> {
  using Type = MutexLock;
};

template <>
struct ScopedLockFor<FastMutex> {
  using Type = FastMutexLock;
};

template <class Lock>
class OptionalLock {
 public:
  // Null takes nothing.
  explicit OptionalLock(Lock* lock) {
    if (lock != nullptr) m_held.emplace(*lock);
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  std::optional<typename ScopedLockFor<Lock>::Type> m_held;
};

}  // namespace Qv
