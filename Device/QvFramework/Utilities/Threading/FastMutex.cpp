/*
 * Contended locking: each exchange writes 2 and sleeps on the event until it finds 0.
 */
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"

namespace Qv {

FastMutex::FastMutex() = default;

FastMutex::~FastMutex() = default;

void FastMutex::LockContended() {
  while (m_state.exchange(2, std::memory_order_acquire) != 0) m_event.Wait(INFINITE);
}

}  // namespace Qv
