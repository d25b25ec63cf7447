// Texts of string tables, which skin files and localisation imports can change, handed to
// ShellOpen (UTF-16 little-endian input). Only an accepted web address reaches the shell, exactly
// as given; anything else answers E_FAIL and starts nothing. An accepted address has an http or
// https scheme, a host and no blank or control character.
#include "Device/QvFramework/Application/ShellOpen.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Shell/Shell.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // A wide string of the framework ends at its first zero unit.
  text.resize(std::min(text.size(), text.find(u'\0')));
  const bool accepted = Qv::IsShellOpenableUrl(text);
  const QVRESULT result = Qv::ShellOpen(Qv::StringT<WCHAR, char>(text.c_str()));
  const std::vector<Platform::Win32::ShellExecution> started = Platform::Win32::TakeShellExecutions();
  if (!accepted) {
    FUZZ_CHECK(result == E_FAIL && started.empty(), "refused text answered 0x%x and started %zu", result,
               started.size());
    return 0;
  }
  FUZZ_CHECK(result == 0 && started.size() == 1 && started[0].file == text, "accepted text answered 0x%x", result);
  for (const char16_t unit : text) FUZZ_CHECK(unit > 0x20 && unit != 0x7F, "unit 0x%x accepted", unsigned(unit));
  std::u16string lower;
  for (const char16_t unit : text.substr(0, 8)) lower.push_back(unit >= u'A' && unit <= u'Z' ? unit + 32 : unit);
  const size_t schemeEnd = lower.starts_with(u"https://") ? 8 : lower.starts_with(u"http://") ? 7 : 0;
  FUZZ_CHECK(schemeEnd != 0, "no web scheme in an accepted text of %zu units", text.size());
  FUZZ_CHECK(text.size() > schemeEnd && text[schemeEnd] != u'/' && text[schemeEnd] != u'?' && text[schemeEnd] != u'#',
             "accepted text without host, %zu units", text.size());
  return 0;
}
