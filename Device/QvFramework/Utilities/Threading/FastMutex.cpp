#include "Device/QvFramework/Utilities/Threading/FastMutex.h"

namespace Qv {

FastMutex::FastMutex() = default;

FastMutex::~FastMutex() = default;

void FastMutex::Lock() {
  if (m_state.exchange(1) == 0) return;
  while (m_state.exchange(2) != 0) m_event.Wait(INFINITE);
}

void FastMutex::Unlock() {
  if (m_state.exchange(0) == 2) m_event.Set();
}

}  // namespace Qv
