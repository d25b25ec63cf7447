// The interface of objects with a text form.
#pragma once

#include <string>

namespace Qv {

class IStringable {
 public:
  // UTF-16 text describing the object.
  virtual std::u16string ToString() const = 0;

 protected:
  ~IStringable() = default;
};

}  // namespace Qv
