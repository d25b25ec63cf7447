// Texts the text controls share: the escape sequence that opens a style change in styled text, the
// line break and the one-space string.
//
// Inline variables: each exists once and is constructed before the globals of any source file that
// includes this header.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// ESC followed by "[", what the styled-text parser looks for.
inline const StringT<WCHAR, char> StyleSequenceIntroducer{u"\x1B["};
inline const StringT<WCHAR, char> LineBreak{u"\n"};
inline const StringT<WCHAR, char> Space{u" "};

}  // namespace Qv
