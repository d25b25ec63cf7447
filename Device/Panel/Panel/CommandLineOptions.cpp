#include "Device/Panel/Panel/CommandLineOptions.h"

#include <string_view>

namespace Qv {
namespace {

bool StartsToken(char16_t c) { return c == u'-' || c == u'/'; }
bool EndsToken(char16_t c) { return StartsToken(c) || c == u' '; }

}  // namespace

bool HasRendererGdiOption(const StringT<WCHAR, char>& commandLine) {
  const StringT<WCHAR, char> lower = commandLine.ToLower();
  const std::u16string_view text(lower.GetCString(), lower.GetLength());
  size_t begin = 0;
  while (true) {
    const size_t start = text.find_first_of(u"-/", begin);
    if (start == std::u16string_view::npos) return false;
    size_t end = start + 1;
    while (end < text.size() && !EndsToken(text[end])) ++end;
    if (text.substr(start + 1, end - start - 1) == u"renderer_gdi") return true;
    begin = end;
  }
}

}  // namespace Qv
