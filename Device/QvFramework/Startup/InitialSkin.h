// The skin start-up shows first: the one the user chose last time, as far as the application has
// it.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

// The saved index clamped into 0 ... skinCount - 1; -1 without skins. A saved index below 0 would
// name no skin, so no main control could be found, and since the index is saved again every later
// start would fail the same way.
LONG ChooseInitialSkin(LONG saved, ULONG skinCount);

}  // namespace Qv
