// Names and printing for the string tests.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <gtest/gtest.h>

#include <ostream>

namespace Qv {

// Failure messages show strings as quoted UTF-8 text.
inline void PrintTo(const StringT<WCHAR, char>& text, std::ostream* out) {
  *out << testing::PrintToString(std::string(text.ToNarrow().GetCString()));
}

inline void PrintTo(const StringT<char, WCHAR>& text, std::ostream* out) {
  *out << testing::PrintToString(std::string(text.GetCString()));
}

}  // namespace Qv

namespace QvTests {

using WideString = Qv::StringT<WCHAR, char>;
using NarrowString = Qv::StringT<char, WCHAR>;

// The buffer's size in units of the string.
template <class String>
ULONG BufferUnits(const String& text) {
  return text.GetBuffer()->GetSize() / sizeof(*text.GetCString());
}

}  // namespace QvTests
