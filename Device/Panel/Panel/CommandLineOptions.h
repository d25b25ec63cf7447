// The panel's own option on its command line: "renderer_gdi" after a dash or a slash, in any case,
// chooses the GDI+ renderer.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// The whole line is scanned, the program's path too: every "-" or "/" starts a token that ends
// before the next "-", "/" or blank; true when one of them is "renderer_gdi" (after lower-casing).
bool HasRendererGdiOption(const StringT<WCHAR, char>& commandLine);

}  // namespace Qv
