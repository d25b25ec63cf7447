// The reference-counted wide string that the clipboard and the panels hand around as text, and the
// test by which the text box recognises text among any counted object.
#pragma once

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/StringToString.h"

namespace Qv {

using LStringWrapper = LWrapperStringable<StringT<WCHAR, char>, &StringToString>;

// The object as a string wrapper, with a reference of its own; null for null or any other class.
inline ConstRCPtr<LStringWrapper> AsStringWrapper(const ConstRCPtr<LRefCountedObject>& object) {
  return ConstRCPtr<LStringWrapper>(dynamic_cast<const LStringWrapper*>(object.Get()));
}

}  // namespace Qv
