// The panel's own options on its command line: "renderer_gdi" after a dash or a slash, in any case,
// chooses the GDI+ renderer; "-SKIN_ROOT:<folder>" makes the folder the skin root, from which the
// panel loads its application and where the designer saves it.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// The whole line is scanned, the program's path too: every "-" or "/" starts a token that ends
// before the next "-", "/" or blank; true when one of them is "renderer_gdi" (after lower-casing).
bool HasRendererGdiOption(const StringT<WCHAR, char>& commandLine);

// The arguments of a command line as the C run time splits it: blanks and tabs part them outside
// quotes; 2n backslashes before a quote give n and the quote opens or closes, 2n+1 give n and a
// quote; other backslashes stay.
StringArrayT<WCHAR, char> SplitCommandLine(const StringT<WCHAR, char>& commandLine);
// The folder of the first argument after the program's that reads "-SKIN_ROOT:" or "/SKIN_ROOT:"
// (the name in any case) and the folder; empty when there is none.
StringT<WCHAR, char> FindSkinRootOption(const StringT<WCHAR, char>& commandLine);
// Gives the option's folder to SkinUtils::SetSkinRootFolder, before the control factory is made:
// true when the root was set. A folder the skin folders refuse leaves the root as it was and is
// written to the debug output.
bool ApplySkinRootOption(const StringT<WCHAR, char>& commandLine);

}  // namespace Qv
