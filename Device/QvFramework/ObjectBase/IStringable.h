// The interface of objects with a text form.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

// The framework's strings (Utilities/Storage/StringT.h) keep their text in reference-counted
// buffers, so that header comes after this one; callers of ToString include it.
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
