// A plain value (count, flag, number, state) made reference-counted, so it can travel where only
// counted objects go: notification parameters, thread-worker arguments, queue items.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

#include <memory>

namespace Qv {

// The value lives in a heap cell of its own, value-initialised (zero, false) with the holder; the
// creator writes it through GetValue before publishing the holder and readers only read it after.
// No text form of its own: ToString is the base's.
template <class T>
class LHolder : public virtual LRefCountedObject {
 public:
  LHolder() : m_value(std::make_unique<T>()) {}
  LHolder(const LHolder&) = delete;
  LHolder& operator=(const LHolder&) = delete;

  T& GetValue() { return *m_value; }
  const T& GetValue() const { return *m_value; }

 private:
  const std::unique_ptr<T> m_value;
};

}  // namespace Qv
