/*
 * Maps Mutex's construction, destruction, lock and unlock one to one onto Win32 critical-section
 * calls.
 */
#include "Device/QvFramework/Utilities/Threading/Mutex.h"

namespace Qv {

Mutex::Mutex() { InitializeCriticalSection(&m_section); }

Mutex::~Mutex() { DeleteCriticalSection(&m_section); }

void Mutex::Lock() { EnterCriticalSection(&m_section); }

void Mutex::Unlock() { LeaveCriticalSection(&m_section); }

}  // namespace Qv
