// Skin texts filled as formats (FormatSkinText): a string-table text from a skin file is never a
// printf format. The result is the text filled with exactly the arguments or the built-in text, and
// a text without "%" and without arguments comes out as it went in.
#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Utf.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;

constexpr WCHAR BuiltInText[] = u"built-in";

// The length a filled text can reach: the format's own units plus every argument's text.
size_t LongestFill(const std::u16string& format, size_t argumentUnits) { return format.size() + argumentUnits; }

}  // namespace

// The input: the first byte chooses the arguments (none, an integer, a text, both), the rest is the
// format in UTF-16, two bytes a unit, low byte first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0] % 4;
  std::u16string format((size - 1) / 2, u'\0');
  for (size_t i = 0; i < format.size(); ++i) format[i] = static_cast<char16_t>(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  // The framework's strings end at the first zero unit.
  format = format.substr(0, format.find(u'\0'));
  const String formatText(format.c_str());
  const LONGLONG integer = -9223372036854775807LL - 1;
  const String argumentText(u"%s%d%n");
  String result;
  size_t argumentUnits = 0;
  switch (choice) {
    case 0:
      result = Qv::FormatSkinText(formatText, BuiltInText, {});
      break;
    case 1:
      result = Qv::FormatSkinText(formatText, BuiltInText, {integer});
      argumentUnits = 20;
      break;
    case 2:
      result = Qv::FormatSkinText(formatText, BuiltInText, {argumentText});
      argumentUnits = 6;
      break;
    default:
      result = Qv::FormatSkinText(formatText, BuiltInText, {integer, argumentText});
      argumentUnits = 26;
      break;
  }
  const std::u16string text(result.GetCString());
  const std::string printable = Platform::ToUtf8(format);
  FUZZ_CHECK(text == BuiltInText || text.size() <= LongestFill(format, argumentUnits),
             "\"%s\" gives %zu characters", printable.c_str(), text.size());
  if (choice == 0 && format.find(u'%') == std::u16string::npos) {
    FUZZ_CHECK(text == format, "\"%s\" without fields changed", printable.c_str());
  }
  return 0;
}
