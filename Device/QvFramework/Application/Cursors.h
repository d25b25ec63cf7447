// The application's cursors by the names of Utilities/Storage/CursorNames.h.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Windows/Cursors.h"

namespace Qv {

// The system cursor for a cursor name, compared unit by unit; names without a system cursor of
// their own (drop, split, rotate and magnifier cursors) and unknown names give the arrow.
HCURSOR GetCursor(const StringT<WCHAR, char>& name);

}  // namespace Qv
