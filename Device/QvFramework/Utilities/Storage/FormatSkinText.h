// Texts from skin files (string-table entries) that the program fills in the way a printf format
// would be filled, without ever handing them to printf: a skin file is outside input, and a stray
// "%s" or "%n" in it must not read or write memory.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <initializer_list>

namespace Qv {

// One value a skin text is filled with: an integer (for "%d") or a text (for "%s").
class SkinTextArgument {
 public:
  SkinTextArgument(LONG value) : m_integer(value) {}
  SkinTextArgument(ULONG value) : m_integer(value) {}
  SkinTextArgument(LONGLONG value) : m_integer(value) {}
  SkinTextArgument(const StringT<WCHAR, char>& text) : m_text(text), m_isText(true) {}
  SkinTextArgument(const WCHAR* text) : m_text(text), m_isText(true) {}

  bool IsText() const { return m_isText; }
  LONGLONG GetInteger() const { return m_integer; }
  const StringT<WCHAR, char>& GetText() const { return m_text; }

 private:
  LONGLONG m_integer = 0;
  StringT<WCHAR, char> m_text;
  bool m_isText = false;
};

// The format filled with the arguments when its conversions are exactly the expected ones, in the
// arguments' order ("%d" for an integer, "%s" for a text); "%%" stands for "%". Any other "%"
// (a flag, a width, another conversion, one at the end), or more or fewer conversions than
// arguments, and the caller's built-in text is filled instead. A built-in text that does not
// match either comes back as it stands.
StringT<WCHAR, char> FormatSkinText(const StringT<WCHAR, char>& format, const StringT<WCHAR, char>& builtIn,
                                    std::initializer_list<SkinTextArgument> arguments);

}  // namespace Qv
