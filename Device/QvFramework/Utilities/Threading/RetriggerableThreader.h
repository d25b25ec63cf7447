// A thread that runs one work item per trigger and refuses a new trigger while the last one is
// pending or running: the engine's thread, which searches for the device and connects to it. The
// thread starts on the first accepted trigger; the threader is a plain member of its owner.
#pragma once

#include "Device/QvFramework/ObjectBase/IStringable.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Threading/Thread.h"
#include "Device/QvFramework/Utilities/Threading/ThreadWorker.h"

namespace Qv {

class RetriggerableThreader : public IStringable {
 public:
  // The thread is created suspended with its dynamic priority boost off.
  RetriggerableThreader();
  // Stops and joins the loop. A work item still running after 60000 ms is not released under it:
  // worker and argument stay alive until its Run returns, and the hooks are not called any more.
  virtual ~RetriggerableThreader();
  RetriggerableThreader(const RetriggerableThreader&) = delete;
  RetriggerableThreader& operator=(const RetriggerableThreader&) = delete;

  // A copy of the name, which is empty.
  StringT<WCHAR, char> ToString() const override;

  // Queues worker->Run(argument) on the thread (a null worker runs nothing) and sets the thread's
  // priority. S_OK when accepted; E_FAIL, nothing changed, while a work item is pending or running
  // or once the threader is stopping. Owner thread only.
  QVRESULT Trigger(const RCPtr<LThreadWorker>& worker, const ConstRCPtr<LRefCountedObject>& argument, int priority);
  // Whether a work item is pending or running; lock-free, so a stale answer is possible.
  bool IsBusy() const;

  // On the thread, before its first work item and after its last. Not called once the threader's
  // destruction has begun.
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}

  // Borrowed; for the owner's diagnostics and tests.
  Thread& GetThread() { return m_thread; }

 private:
  class Loop;
  static INT RunLoop(void* loop);

  bool m_started = false;
  // Declared before the thread, which runs on it.
  const RCPtr<Loop> m_loop;
  Thread m_thread;
  StringT<WCHAR, char> m_name;
};

}  // namespace Qv
