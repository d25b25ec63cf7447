// The text shown for a failure known only by its number.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// The application string table's "EXCEPTION_ID" text with the code, when the application exists
// and has a string table (empty when the table has no such entry); otherwise "The application
// encountered problems during startup and will now close.  (Error code = <code>)". Only "%d"
// (the code, in decimal) and "%%" are read in the table's text: it comes from the skin files,
// and any other "%" stays as it stands. Works before the application exists. UI thread.
StringT<WCHAR, char> FormatExceptionMessage(LONG errorCode);

}  // namespace Qv
