// A scoped lock for containers whose owner may or may not supply a lock: it holds the lock, when
// there is one, for its own lifetime.
#pragma once

#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"

#include <optional>

namespace Qv {

template <class Lockable>
class OptionalLock {
 public:
  // Null takes nothing.
  explicit OptionalLock(Lockable* lock) {
    if (lock != nullptr) m_held.emplace(*lock);
  }
  OptionalLock(const OptionalLock&) = delete;
  OptionalLock& operator=(const OptionalLock&) = delete;

 private:
  std::optional<ScopedLock<Lockable>> m_held;
};

}  // namespace Qv
