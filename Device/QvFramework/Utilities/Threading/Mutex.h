// The framework's recursive lock, on a Win32 critical section, for data that one thread may lock
// again while it holds it (notification distributors and queues, registry keys). It is taken
// through MutexLock only, so every path, exceptions included, releases it.
#pragma once

#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"
#include "Platform/Win32/Objects/Synchronization.h"

namespace Qv {

class Mutex {
 public:
  Mutex();
  // Must not be held.
  virtual ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class ScopedLock<Mutex>;

  void Lock();
  void Unlock();

  CRITICAL_SECTION m_section;
};

// Holds a Mutex for its own lifetime. The owner may nest locks of one mutex.
using MutexLock = ScopedLock<Mutex>;

}  // namespace Qv
