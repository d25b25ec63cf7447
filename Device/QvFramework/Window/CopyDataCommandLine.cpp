/*
 * Turns a WM_COPYDATA block into command-line text after checking its identifier, its size and its
 * final zero byte.
 */
#include "Device/QvFramework/Window/CopyDataCommandLine.h"

#include "Platform/Base/Utf.h"

#include <string_view>

namespace Qv {

std::optional<std::u16string> CommandLineFromCopyData(ULONG_PTR identifier, DWORD size, const void* data) {
  if (identifier != CommandLineCopyDataId || data == nullptr || size == 0) return std::nullopt;
  const std::string_view block(static_cast<const char*>(data), size);
  // A zero last byte bounds the find below; an earlier zero cuts the text there.
  if (block.back() != '\0') return std::nullopt;
  return Platform::ToUtf16(block.substr(0, block.find('\0')));
}

}  // namespace Qv
