#include "Device/QvFramework/Utilities/Threading/EventGatedThreader.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <atomic>

namespace Qv {
namespace {

const ConstRCPtr<LEvent>& CheckedGate(const ConstRCPtr<LEvent>& gate) {
  if (!gate) ThrowInvalidArgument(QV_FAILURE_TEXT("Invalid Argument : null gate : Qv::LEventGatedThreader::LEventGatedThreader"));
  return gate;
}

}  // namespace

// What the loop works on. It lives apart from the threader and the thread holds its own reference,
// so a pass that overruns the threader's destruction still finds its worker and argument.
class LEventGatedThreader::Loop : public LRefCountedObject {
 public:
  Loop(const ConstRCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker, const ConstRCPtr<LRefCountedObject>& argument)
      : gate(gate), worker(worker), argument(argument) {}

  ConstRCPtr<LEvent> gate;
  std::atomic<bool> stop{false};
  RCPtr<LThreadWorker> worker;
  ConstRCPtr<LRefCountedObject> argument;
  DWORD timeout = INFINITE;
};

LEventGatedThreader::LEventGatedThreader(const ConstRCPtr<LEvent>& gate, const RCPtr<LThreadWorker>& worker,
                                         const ConstRCPtr<LRefCountedObject>& argument, int priority)
    : m_loop(new Loop(CheckedGate(gate), worker, argument)), m_thread(&RunLoop, m_loop.Get()) {
  // The thread's reference, handed over to the loop, which drops it when it ends. A thread that
  // could not be created never runs the loop and gets none.
  if (!m_thread.HasFinished()) m_loop->AddRef();
  m_thread.SetPriority(priority);
  m_thread.SetPriorityBoost(false);
  m_thread.Start();
}

LEventGatedThreader::~LEventGatedThreader() {
  m_loop->stop = true;
  m_loop->gate->Set();
  if (!m_thread.Join(Thread::OwnerJoinMilliseconds)) return;
  m_loop->worker = nullptr;
  m_loop->argument = nullptr;
  m_loop->gate = nullptr;
}

INT LEventGatedThreader::RunLoop(void* parameter) {
  // Trades the reference handed over by the constructor for a holder that keeps the loop alive
  // until it ends.
  const RCPtr<Loop> loop(static_cast<Loop*>(parameter));
  loop->Release();
  if (loop->worker) loop->worker->OnThreadStart();
  while (!loop->stop) {
    loop->gate->Wait(loop->timeout);
    if (loop->stop) break;
    // A wait that ends by time-out runs a pass too.
    if (loop->worker) loop->worker->Run(loop->argument);
  }
  if (loop->worker) loop->worker->OnThreadEnd();
  return 0;
}

}  // namespace Qv
