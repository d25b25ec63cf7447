#include "Device/QvFramework/Application/ShellOpen.h"

#include "Platform/Win32/Shell/Shell.h"

#include <cstdint>

namespace Qv {
namespace {

// Blanks and controls of Unicode: the C0 and C1 controls, DEL and the space separators, and the
// line and paragraph separators.
bool IsSpaceOrControl(char16_t unit) {
  if (unit <= 0x20 || (unit >= 0x7F && unit <= 0xA0)) return true;
  if (unit >= 0x2000 && unit <= 0x200A) return true;
  switch (unit) {
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return false;
  }
}

// Whether the text starts with the lower-case prefix, ignoring the letter case of ASCII letters.
bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit - u'A' + u'a');
    if (unit != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool IsShellOpenableUrl(std::u16string_view text) {
  for (const char16_t unit : text) {
    if (IsSpaceOrControl(unit)) return false;
  }
  std::u16string_view rest;
  if (StartsWithIgnoringCase(text, u"https://")) {
    rest = text.substr(8);
  } else if (StartsWithIgnoringCase(text, u"http://")) {
    rest = text.substr(7);
  } else {
    return false;
  }
  const size_t hostEnd = rest.find_first_of(u"/?#");
  return hostEnd != 0 && !rest.empty();
}

QVRESULT ShellOpen(const StringT<WCHAR, char>& text) {
  const std::u16string_view url(text.GetCString(), text.GetLength());
  if (!IsShellOpenableUrl(url)) return E_FAIL;
  const HINSTANCE started = ShellExecuteW(nullptr, u"open", text.GetCString(), nullptr, nullptr, SW_SHOWNORMAL);
  const auto result = static_cast<int32_t>(reinterpret_cast<intptr_t>(started));
  return result < 0 || result > 32 ? 0 : E_FAIL;
}

}  // namespace Qv
