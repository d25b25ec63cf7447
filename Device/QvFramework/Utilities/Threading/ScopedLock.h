// Holds a framework lock for its own lifetime, so every path, exceptions included, releases it.
// The locks open their Lock and Unlock to this class only.
#pragma once

namespace Qv {

template <class Lockable>
class ScopedLock {
 public:
  explicit ScopedLock(Lockable& lock) : m_lock(lock) { m_lock.Lock(); }
  ~ScopedLock() { m_lock.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& m_lock;
};

}  // namespace Qv
