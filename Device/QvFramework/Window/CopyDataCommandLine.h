// The command line that a second start of the program hands to the first in WM_COPYDATA. The block
// comes from another program: it is read within its size only, must end in a zero byte, and
// ill-formed UTF-8 in it becomes U+FFFD. The text is handed on as text; nothing turns it into a
// command or a path.
#pragma once

#include "Platform/Base/Types.h"

#include <optional>
#include <string>

namespace Qv {

// The identifier (dwData) of a block that carries a command line.
inline constexpr ULONG_PTR CommandLineCopyDataId = 1125;

// The text up to the first zero byte of the block; nothing for another identifier, a null or empty
// block, or one whose last byte is not 0.
std::optional<std::u16string> CommandLineFromCopyData(ULONG_PTR identifier, DWORD size, const void* data);

}  // namespace Qv
