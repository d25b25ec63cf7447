// The result code of framework calls: HRESULT values, 0 for success, negative for failure.
#pragma once

#include "Platform/Base/Status.h"

using QVRESULT = HRESULT;
