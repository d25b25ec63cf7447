// Two values in order, and their reference-counted, taggable form whose text is made from the key:
// parameter caches keyed by descriptor, gateways keyed by device id, name-keyed tables, list rows.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <concepts>
#include <type_traits>
#include <utility>

namespace Qv {

template <class A, class B>
struct Pair {
  A first{};
  B second{};
};

// F turns a const A into the pair's text (ToString answers F(first)). Base is LTaggableObject.
//
// Base comes before the Pair so that destruction runs second, then first, and only then releases
// the tag: a tag may be what keeps the key's or the value's referents alive.
template <class A, class B, auto F, class Base = LTaggableObject>
class LPair : public Base, public Pair<A, B> {
  static_assert(std::is_base_of_v<LRefCountedObject, Base>, "a pair is a counted object");
  static_assert(std::is_invocable_r_v<StringT<WCHAR, char>, decltype(F), const A&>,
                "F makes a wide string from a const key");

 public:
  template <class KA, class VB>
  LPair(KA&& key, VB&& value) : Pair<A, B>{std::forward<KA>(key), std::forward<VB>(value)} {}

  StringT<WCHAR, char> ToString() const override { return F(this->first); }
};

}  // namespace Qv
