/*
 * Converts between UTF-16 units and UTF-8 bytes one code point at a time. It uses the platform's
 * UTF-8 encoder and decoder and joins or splits surrogate pairs itself.
 */
#include "Device/QvFramework/Utilities/Storage/StringConversion.h"

#include "Platform/Base/Utf.h"

#include <string_view>

namespace Qv {
namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

QVRESULT ConvertUtf16ToUtf8(const WCHAR* source, size_t count, char* target, size_t& written) {
  written = 0;
  for (size_t i = 0; i < count; ++i) {
    char32_t value = source[i];
    if (IsHighSurrogate(value)) {
      if (i + 1 == count) return E_FAIL;
      if (IsLowSurrogate(source[i + 1])) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without a low
        // partner is encoded on its own.
        value = 0x10000 + ((value - 0xD800) << 10) + (source[i + 1] - 0xDC00);
        ++i;
      }
    }
    written += Platform::EncodeUtf8(value, target + written);
  }
  return S_OK;
}

QVRESULT ConvertUtf8ToUtf16(const char* source, size_t count, WCHAR* target, size_t& written) {
  written = 0;
  std::string_view rest(source, count);
  while (!rest.empty()) {
    const Platform::Utf8Sequence sequence = Platform::DecodeUtf8(rest);
    if (!sequence.wellFormed) return E_FAIL;
    char32_t value = sequence.value;
    // For 0x1F600, subtracting 0x10000 leaves 0xF600, which gives D800 + 0x3D = D83D and DC00 +
    // 0x200 = DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      target[written++] = static_cast<WCHAR>(0xD800 + (value >> 10));
      target[written++] = static_cast<WCHAR>(0xDC00 + (value & 0x3FF));
    } else {
      target[written++] = static_cast<WCHAR>(value);
    }
    rest.remove_prefix(sequence.length);
  }
  return S_OK;
}

}  // namespace Qv
