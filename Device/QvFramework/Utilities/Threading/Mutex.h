// The framework's recursive lock, on a Win32 critical section, for data that one thread may lock
// again while it holds it (notification distributors and queues, registry keys). It is taken
// through MutexLock only, so every path, exceptions included, releases it.
#pragma once

#include "Platform/Win32/Synchronization.h"

namespace Qv {

class Mutex {
 public:
  Mutex();
  // Must not be held.
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;

  void Lock();
  void Unlock();

  CRITICAL_SECTION m_section;
};

// Holds a Mutex for its own lifetime. The owner may nest locks of one mutex.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~MutexLock() { m_mutex.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

}  // namespace Qv
