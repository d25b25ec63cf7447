// The interface of objects with a text form.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

// The framework's strings (Utilities/Storage/StringT.h), which are reference-counted objects
// themselves; callers of ToString include that header.
template <class C, class Other>
class StringT;

class IStringable {
 public:
  // Wide text describing the object.
  virtual StringT<WCHAR, char> ToString() const = 0;

 protected:
  ~IStringable() = default;
};

}  // namespace Qv
