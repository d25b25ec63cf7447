#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"

#include <string>

namespace Qv {

namespace {

using String = StringT<WCHAR, char>;

std::u16string DecimalText(LONGLONG value) {
  // Built from the magnitude as unsigned, so the most negative value prints too.
  const bool negative = value < 0;
  ULONGLONG magnitude = negative ? 0 - static_cast<ULONGLONG>(value) : static_cast<ULONGLONG>(value);
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

// The filled text; false, and nothing filled, when the format's conversions are not exactly the
// arguments' kinds in order.
bool Fill(const String& format, std::initializer_list<SkinTextArgument> arguments, std::u16string& result) {
  const SkinTextArgument* next = arguments.begin();
  for (const WCHAR* at = format.GetCString(); *at != u'\0'; ++at) {
    if (*at != u'%') {
      result += *at;
      continue;
    }
    const WCHAR conversion = at[1];
    if (conversion == u'%') {
      result += u'%';
    } else if (next == arguments.end()) {
      return false;
    } else if (conversion == u'd' && !next->IsText()) {
      result += DecimalText(next->GetInteger());
      ++next;
    } else if (conversion == u's' && next->IsText()) {
      result += next->GetText().GetCString();
      ++next;
    } else {
      return false;
    }
    ++at;
  }
  return next == arguments.end();
}

}  // namespace

String FormatSkinText(const String& format, const String& builtIn, std::initializer_list<SkinTextArgument> arguments) {
  std::u16string result;
  if (Fill(format, arguments, result)) return String(result.c_str());
  result.clear();
  if (Fill(builtIn, arguments, result)) return String(result.c_str());
  return builtIn;
}

}  // namespace Qv
