// The program's instance handle, recorded by the application object at start-up; resources are
// looked up in this module. Until it is recorded it is null, which the resource calls read as the
// program itself.
#pragma once

#include "Platform/Win32/Modules/Resources.h"

namespace Qv {

HINSTANCE GetInstanceHandle();
void SetInstanceHandle(HINSTANCE instance);

}  // namespace Qv
