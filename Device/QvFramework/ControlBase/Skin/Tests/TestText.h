// Framework strings as standard strings, so that test failures print their text.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <string>

namespace QvTests {

inline std::u16string Text(const Qv::StringT<WCHAR, char>& text) { return text.GetCString(); }

}  // namespace QvTests
