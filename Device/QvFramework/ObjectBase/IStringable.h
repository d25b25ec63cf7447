// The interface of objects with a text form.
#pragma once

#include <string>
#include <type_traits>

namespace Qv {

class IStringable {
 public:
  // UTF-16 text describing the object.
  virtual std::u16string ToString() const = 0;

 protected:
  ~IStringable() = default;
};

namespace Detail {

// A text form as IStringable gives it, from a UTF-16 standard string or from a framework wide
// string (anything with GetCString and GetLength), for holders whose text function answers either.
template <class Text>
std::u16string ToTextForm(const Text& text) {
  if constexpr (std::is_convertible_v<const Text&, std::u16string>) {
    return text;
  } else {
    return std::u16string(text.GetCString(), text.GetLength());
  }
}

}  // namespace Detail

}  // namespace Qv
