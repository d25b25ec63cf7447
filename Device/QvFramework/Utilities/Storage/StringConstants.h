// The framework's process-wide string constants: the empty strings that default arguments and
// empty results share, and the Base64 alphabet.
//
// The empty strings are inline variables: each exists once, made from the string's own empty
// string (which it shares, so it outlives them), and is constructed before the globals of any
// source file that includes this header.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

inline const StringT<WCHAR, char> EmptyString{StringT<WCHAR, char>::GetEmpty()};
inline const StringT<char, WCHAR> EmptyNarrowString{StringT<char, WCHAR>::GetEmpty()};

// Laid down in the data image: usable by any initialiser and never destroyed.
inline constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace Qv
