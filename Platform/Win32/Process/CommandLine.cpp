/*
 * Builds a Windows-style command line from this process's argv, which is read from
 * /proc/self/cmdline. Each argument is quoted only when it needs to be, with backslashes and
 * quotes escaped so the line splits back into the same arguments. GetCommandLineW builds the
 * UTF-16 line once and returns the same buffer on every call.
 */
#include "Platform/Win32/Process/CommandLine.h"

#include "Platform/Base/Utf.h"

#include <fstream>
#include <iterator>

namespace Platform::Win32 {
namespace {

bool NeedsQuotes(const std::string& argument) {
  // An empty argument must be quoted, or it would disappear from the line.
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

// For example, a"b c becomes "a\"b c", a\"b becomes "a\\\"b", and a trailing backslash is doubled
// so it cannot escape the closing quote.
std::string Quoted(const std::string& argument) {
  if (!NeedsQuotes(argument)) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped; others stand as they are.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

// This process's argv, as the kernel keeps it.
std::vector<std::string> ProcessArguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<std::string> arguments;
  // Arguments end in NUL, so the loop stops when `at` reaches the end. A last piece with no NUL is
  // taken to the end of the data, and an empty or unreadable file yields no arguments.
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    arguments.push_back(all.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return arguments;
}

}  // namespace

std::u16string CommandLineOfArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    // Compares addresses, so a separator goes before every argument except the first, even when
    // arguments repeat.
    if (&argument != &arguments.front()) line += ' ';
    line += Quoted(argument);
  }
  return Platform::ToUtf16(line);
}

}  // namespace Platform::Win32

LPWSTR GetCommandLineW() {
  // Static, so the line is built on the first call and the returned pointer stays valid for the
  // life of the process.
  static std::u16string line = Platform::Win32::CommandLineOfArguments(Platform::Win32::ProcessArguments());
  return line.data();
}
