/*
 * Reads the panel's options from the raw command line in two ways. HasRendererGdiOption scans the
 * whole lower-cased line for tokens led by a dash or slash. SplitCommandLine breaks the line into
 * arguments by the run time's quote and backslash rules, and FindSkinRootOption searches those
 * arguments for the skin-root option that ApplySkinRootOption hands to the skin folders.
 */
#include "Device/Panel/Panel/CommandLineOptions.h"

#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/System/DebugStream.h"

#include <ostream>
#include <string_view>

namespace Qv {
namespace {

bool StartsToken(char16_t c) { return c == u'-' || c == u'/'; }
bool EndsToken(char16_t c) { return StartsToken(c) || c == u' '; }
bool PartsArguments(char16_t c) { return c == u' ' || c == u'\t'; }

constexpr std::u16string_view SkinRootOptionName = u"skin_root:";

}  // namespace

bool HasRendererGdiOption(const StringT<WCHAR, char>& commandLine) {
  const StringT<WCHAR, char> lower = commandLine.ToLower();
  const std::u16string_view text(lower.GetCString(), lower.GetLength());
  size_t begin = 0;
  while (true) {
    // The line is not split first, so tokens are found anywhere, even inside a path or quotes;
    // example: "app.exe /renderer_gdi -x" yields "renderer_gdi" between the slash and the blank.
    const size_t start = text.find_first_of(u"-/", begin);
    if (start == std::u16string_view::npos) return false;
    size_t end = start + 1;
    while (end < text.size() && !EndsToken(text[end])) ++end;
    if (text.substr(start + 1, end - start - 1) == u"renderer_gdi") return true;
    // A dash or slash that ended a token is found again as the next start, so "-a-renderer_gdi"
    // also matches.
    begin = end;
  }
}

StringArrayT<WCHAR, char> SplitCommandLine(const StringT<WCHAR, char>& commandLine) {
  const std::u16string_view text(commandLine.GetCString(), commandLine.GetLength());
  StringArrayT<WCHAR, char> arguments;
  size_t at = 0;
  while (true) {
    while (at < text.size() && PartsArguments(text[at])) ++at;
    if (at == text.size()) return arguments;
    std::u16string argument;
    bool quoted = false;
    // While quoted is set, blanks and tabs join the argument instead of ending it.
    for (; at < text.size() && (quoted || !PartsArguments(text[at])); ++at) {
      size_t backslashes = 0;
      while (at < text.size() && text[at] == u'\\') {
        ++backslashes;
        ++at;
      }
      // Example: three backslashes then a quote give one backslash and a literal quote; two
      // backslashes then a quote give one backslash and toggle quoting.
      if (at < text.size() && text[at] == u'"') {
        argument.append(backslashes / 2, u'\\');
        if (backslashes % 2 == 1) {
          argument += u'"';
        } else {
          quoted = !quoted;
        }
        continue;
      }
      argument.append(backslashes, u'\\');
      // A parting blank is left for the skipping loop above; the end of the text closes the
      // argument even inside an open quote.
      if (at == text.size() || (!quoted && PartsArguments(text[at]))) break;
      argument += text[at];
    }
    // An argument made only of a pair of quotes is still added, empty.
    arguments.Add(StringT<WCHAR, char>(argument.c_str()));
  }
}

StringT<WCHAR, char> FindSkinRootOption(const StringT<WCHAR, char>& commandLine) {
  const StringArrayT<WCHAR, char> arguments = SplitCommandLine(commandLine);
  // Index 0, the program's path, is never taken as an option.
  for (ULONG index = 1; index < arguments.GetCount(); ++index) {
    const StringT<WCHAR, char>& argument = arguments.GetAt(index);
    const ULONG nameLength = static_cast<ULONG>(SkinRootOptionName.size());
    // An argument of just the 11 characters "-skin_root:" passes this test and yields an empty
    // folder, which ApplySkinRootOption treats as no option.
    if (argument.GetLength() <= nameLength || !StartsToken(argument.GetCString()[0])) continue;
    const StringT<WCHAR, char> name = argument.Substring(1, nameLength).ToLower();
    if (std::u16string_view(name.GetCString(), name.GetLength()) != SkinRootOptionName) continue;
    // Example: "-SKIN_ROOT:C:\Skins" has 19 characters, so the folder is the 8 that start at index
    // 11.
    return argument.Substring(static_cast<int>(nameLength + 1), argument.GetLength() - nameLength - 1);
  }
  return StringT<WCHAR, char>();
}

bool ApplySkinRootOption(const StringT<WCHAR, char>& commandLine) {
  const StringT<WCHAR, char> folder = FindSkinRootOption(commandLine);
  // An empty folder leaves the skin root untouched and writes nothing to the debug output.
  if (folder.IsEmpty()) return false;
  if (SUCCEEDED(SkinUtils::SetSkinRootFolder(folder))) return true;
  GetDebugOutput().NarrowStream() << "Skin root ignored, not an absolute folder : " << folder.ToNarrow().GetCString()
                                  << std::endl;
  return false;
}

}  // namespace Qv
