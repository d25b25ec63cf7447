// The framework's own texts: undo and redo progress, the error-id message, the edit-menu words, the
// start-up error box, the PNG reader's and writer's messages, the OpenGL start-up errors and the
// words of remaining time, each in nine languages. "%d" and "%s" in them are printf placeholders
// that the users fill in.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

// The built-in table. The first call builds it (once, also when threads race for it); every call
// answers a new holder of that one table, which lives until exit. Its language stays 0, so it
// answers English unless a holder sets another language.
ConstRCPtr<LStringTable> GetFrameworkStringTable();

}  // namespace Qv
