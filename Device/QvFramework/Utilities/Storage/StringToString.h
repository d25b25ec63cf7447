// The text form of a wide string is the string itself: the text function of the reference-counted
// string the buffer-size panel shares (LWrapperStringable<StringT<WCHAR,char>, &StringToString>).
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// A copy of text (it shares text's buffer).
inline StringT<WCHAR, char> StringToString(const StringT<WCHAR, char>& text) { return text; }

}  // namespace Qv
