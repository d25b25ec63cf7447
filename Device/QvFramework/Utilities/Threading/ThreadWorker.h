// The unit of work a threader runs on its thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

namespace Qv {

class LThreadWorker : public virtual LRefCountedObject {
 public:
  // One pass of work on the threader's thread; the argument is the one given with the worker.
  // Threaders do not use the result. Must end within 60000 ms of its threader's stop signal.
  virtual INT Run(const ConstRCPtr<LRefCountedObject>& argument) = 0;
  // On the thread, before its first pass and after its last.
  virtual void OnThreadStart() {}
  virtual void OnThreadEnd() {}
};

}  // namespace Qv
