// The text of a clipboard block, which another program may have written in any way: read up to its
// first terminating zero and never past its size, CF_UNICODETEXT as UTF-16 (an odd last byte
// ignored), CF_TEXT as UTF-8; each ill-formed sequence and unpaired surrogate becomes U+FFFD.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <cstddef>

namespace Qv {

// Empty for another format or no data.
StringT<WCHAR, char> ReadClipboardText(UINT format, const void* data, size_t size);

}  // namespace Qv
