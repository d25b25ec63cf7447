// Handing a web address to the system shell, as the panel opens its support address. The text
// comes from string tables, which skin files and localisation imports can change, so only plain
// web addresses get through: the shell would open or run whatever else it names.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <string_view>

namespace Qv {

// True for an absolute http:// or https:// address (scheme in any letter case) with a host,
// without spaces or control characters anywhere.
bool IsShellOpenableUrl(std::u16string_view text);

// Opens the address with the shell's "open" verb, showing its window normally. 0 when the shell
// started it; E_FAIL when the shell failed (its results 0 to 32) or the text is no address that
// IsShellOpenableUrl accepts, in which case nothing is started. Shows no message.
QVRESULT ShellOpen(const StringT<WCHAR, char>& text);

}  // namespace Qv
