// The OpenGL renderer's error-box texts: a string-table text (from a file) filled with an error code
// and a system message is never a printf format; the result fits its buffer, and a text without "%"
// comes out as it went in (cut to fit).
#include "Device/QvFramework/Renderer/OpenGL/GLRenderer.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Utf.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The input: the error code in its first four bytes (low byte first), then the format in UTF-16, two
// bytes a unit, low byte first; the message is the format's second half.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const LONG code = static_cast<LONG>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
  std::u16string format((size - 4) / 2, u'\0');
  for (size_t i = 0; i < format.size(); ++i) {
    format[i] = static_cast<char16_t>(data[4 + 2 * i] | data[5 + 2 * i] << 8);
  }
  // The framework's strings end at the first zero unit.
  format = format.substr(0, format.find(u'\0'));
  const std::u16string message = format.substr(format.size() / 2);
  const std::u16string text(
      Qv::LGLRenderer::FormatErrorText(format.c_str(), code, message.c_str()).GetCString());
  const std::string printable = Platform::ToUtf8(format);
  FUZZ_CHECK(text.size() < Qv::LGLRenderer::ErrorTextBuffer, "\"%s\" gives %zu characters", printable.c_str(),
             text.size());
  if (format.find(u'%') == std::u16string::npos) {
    const std::u16string expected = format.substr(0, text.size());
    FUZZ_CHECK(text == expected, "\"%s\" without fields changed", printable.c_str());
  }
  return 0;
}
