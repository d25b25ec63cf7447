// A thread that sleeps on an auto-reset event and runs its worker once each time the event is set:
// the device layer's thread, which drains the queue of parameter batches once per wake-up. Sets
// that arrive while the worker runs collapse into one further pass.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Threading/Event.h"
#include "Device/QvFramework/Utilities/Threading/Thread.h"
#include "Device/QvFramework/Utilities/Threading/ThreadWorker.h"

namespace Qv {

class LEventGatedThreader : public virtual LRefCountedObject {
 public:
  // Starts the thread at once at the given priority with the dynamic boost off. The gate, worker
  // (may be null: the loop then only waits) and argument are held until the threader goes. A null
  // gate raises the invalid-argument error.
  LEventGatedThreader(const ConstRCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                      const ConstRCPtr<LRefCountedObject>& argument, int priority);
  // Stops the loop and joins it. A worker still running after 60000 ms is not released under it:
  // worker and argument stay alive until its pass returns and the loop ends.
  ~LEventGatedThreader() override;
  LEventGatedThreader(const LEventGatedThreader&) = delete;
  LEventGatedThreader& operator=(const LEventGatedThreader&) = delete;

  // Borrowed; for the owner's diagnostics and tests.
  Thread& GetThread() { return m_thread; }

 private:
  class Loop;
  static INT RunLoop(void* loop);

  // Declared before the thread, which runs on it.
  const RCPtr<Loop> m_loop;
  Thread m_thread;
};

}  // namespace Qv
