// An object of any class made reference-counted with its own interface unchanged: batches of
// parameter values queued between threads, a thread's completion signal, shared string lists.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <type_traits>
#include <utility>

namespace Qv {

// Built from the arguments of T's constructor and used as a T. ToString stays the base's.
template <class T, class Base = LRefCountedObject>
class LWrapper : public T, public Base {
  static_assert(std::is_base_of_v<LRefCountedObject, Base>, "a wrapper is a counted object");

 public:
  template <class... Args>
  explicit LWrapper(Args&&... args) : T(std::forward<Args>(args)...) {}
};

// The same, with a text form made from the wrapped value: ToString answers F(the wrapped T).
template <class T, auto F, class Base = LTaggableObject>
class LWrapperStringable : public T, public Base {
  static_assert(std::is_base_of_v<LRefCountedObject, Base>, "a wrapper is a counted object");
  static_assert(std::is_invocable_r_v<StringT<WCHAR, char>, decltype(F), const T&>,
                "F makes a wide string from the wrapped value");

 public:
  template <class... Args>
  explicit LWrapperStringable(Args&&... args) : T(std::forward<Args>(args)...) {}

  StringT<WCHAR, char> ToString() const override { return F(static_cast<const T&>(*this)); }
};

}  // namespace Qv
