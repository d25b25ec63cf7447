// Win32 events for the framework:
//   Event         manual- or auto-reset, owned by one object;
//   LEvent        an auto-reset event that is reference-counted, so threads can share it through
//                 a ConstRCPtr;
//   TrafficLight  a manual-reset Event that shows whether a thread's procedure runs (signalled
//                 while it does not).
// Events start non-signalled. Any thread may set, reset or wait.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <memory>

namespace Qv {

// The Win32 event behind Event and LEvent, created without name or security attributes. Should
// creation fail the handle stays null: Set answers false and Wait answers WAIT_FAILED at once.
class EventHandle {
 public:
  explicit EventHandle(bool autoReset);
  ~EventHandle();
  EventHandle(const EventHandle&) = delete;
  EventHandle& operator=(const EventHandle&) = delete;

  // True when SetEvent succeeded.
  bool Set() const;
  void Reset() const;
  // Milliseconds, INFINITE for no limit; answers WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  DWORD Wait(DWORD milliseconds) const;
  // A test without waiting; on an auto-reset event a true answer consumes the signal. A failed
  // test answers false.
  bool IsSet() const;

 private:
  HANDLE m_handle;
};

class Event {
 public:
  explicit Event(bool autoReset);
  virtual ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Set() { return m_record->Set(); }
  void Reset() { m_record->Reset(); }
  DWORD Wait(DWORD milliseconds) { return m_record->Wait(milliseconds); }
  bool IsSet() { return m_record->IsSet(); }

 private:
  std::unique_ptr<EventHandle> m_record;
};

class LEvent : public virtual LRefCountedObject {
 public:
  LEvent();
  ~LEvent() override;
  LEvent(const LEvent&) = delete;
  LEvent& operator=(const LEvent&) = delete;

  bool Set() const { return m_record->Set(); }
  void Reset() const { m_record->Reset(); }
  DWORD Wait(DWORD milliseconds) const { return m_record->Wait(milliseconds); }
  bool IsSet() const { return m_record->IsSet(); }

 private:
  std::unique_ptr<EventHandle> m_record;
};

class TrafficLight : public Event {
 public:
  TrafficLight() : Event(false) {}
};

}  // namespace Qv
