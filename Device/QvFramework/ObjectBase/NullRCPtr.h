// One null holder per holder type, for accessors that hand out a holder by reference and have no
// object to give: `return NullRCPtr<LLook>;` instead of a holder of their own.
//
// Constant-initialised (a null pointer in the data image), so it is null before any initialiser
// runs; being empty, its destruction at exit releases nothing. Each holder type gets exactly one
// object, shared by the whole program.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

namespace Qv {

template <class T, class P = T*>
inline constinit const ConstRCPtr<T, P> NullRCPtr{};

}  // namespace Qv
