/*
 * Turns a raw clipboard block into the framework's wide string, bounding every read by the given
 * size so that a block without a terminator is read only to its end.
 */
#include "Device/QvFramework/ControlBase/ClipboardText.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/Clipboard.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace Qv {

StringT<WCHAR, char> ReadClipboardText(UINT format, const void* data, size_t size) {
  if (data == nullptr) return {};
  if (format == CF_TEXT) {
    const std::string_view bytes(static_cast<const char*>(data), size);
    return StringT<WCHAR, char>(Platform::ToUtf16(bytes.substr(0, bytes.find('\0'))).c_str());
  }
  if (format != CF_UNICODETEXT) return {};
  // Copied out unit by unit: the block need not be aligned for char16_t.
  std::u16string units(size / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  units.resize(static_cast<size_t>(std::find(units.begin(), units.end(), u'\0') - units.begin()));
  return StringT<WCHAR, char>(Platform::ToUtf16(Platform::ToUtf8(units)).c_str());
}

}  // namespace Qv
