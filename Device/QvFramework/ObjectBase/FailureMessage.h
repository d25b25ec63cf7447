// Failure texts as people other than the program's developers see them: a designer's debug output,
// a message kept for the user. QV_FAILURE_TEXT ends a report in its build path and line, which say
// nothing outside the build machine.
#pragma once

#include <string>

namespace Qv {

// The message without the " : <source path> : Line <n>" a failure text ends in; any other text as
// it is.
std::string WithoutSourceLocation(const std::string& message);

}  // namespace Qv
