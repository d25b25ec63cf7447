/*
 * Creates and drives the Win32 event behind Event and LEvent, which each own one EventHandle
 * through a unique_ptr; LEvent's is always auto-reset.
 */
#include "Device/QvFramework/Utilities/Threading/Event.h"

namespace Qv {

// CreateEventW asks whether to reset manually, so autoReset is inverted here; the last FALSE
// starts it non-signalled.
EventHandle::EventHandle(bool autoReset) : m_handle(CreateEventW(nullptr, autoReset ? FALSE : TRUE, FALSE, nullptr)) {}

EventHandle::~EventHandle() {
  if (m_handle != nullptr) CloseHandle(m_handle);
}

bool EventHandle::Set() const { return SetEvent(m_handle) != FALSE; }

void EventHandle::Reset() const { ResetEvent(m_handle); }

DWORD EventHandle::Wait(DWORD milliseconds) const { return WaitForSingleObject(m_handle, milliseconds); }

bool EventHandle::IsSet() const { return Wait(0) == WAIT_OBJECT_0; }

Event::Event(bool autoReset) : m_record(std::make_unique<EventHandle>(autoReset)) {}

Event::~Event() = default;

LEvent::LEvent() : m_record(std::make_unique<EventHandle>(true)) {}

LEvent::~LEvent() = default;

}  // namespace Qv
