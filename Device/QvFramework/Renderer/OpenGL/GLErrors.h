// GL errors are not reported by the framework's GL objects: after each step that can fail, the
// pending ones are read away so that they do not surface in a later, unrelated check.
#pragma once

namespace Qv {

// Reads glGetError until it reports none. GL keeps one flag per kind of error, so a handful of
// reads clear them all; the bound keeps a GL that answers an error forever (no current context)
// from stalling the caller.
void ReadAwayGLErrors();

}  // namespace Qv
