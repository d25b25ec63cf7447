// The command-line option that routes the framework's debug output: "-DEBUG_CONSOLE" (letter case
// ignored) opens a console for it, "-DEBUG_CONSOLE:<port>[:<host>]" sends it as UDP datagrams. The
// application's start-up applies it before any debug text is written.
//
// The port is read as the run time's atoi reads it (leading blanks, a sign, digits up to the first
// other character) from at least two characters; a port outside 1-65535 is refused, so the debug
// text stays with the debugger. The host is taken from the upper-cased command line (host names
// ignore letter case).
#pragma once

#include <string>
#include <string_view>

namespace Qv {

class DebugOutput;

struct DebugConsoleOption {
  // Whether the command line holds the option at all.
  bool present = false;
  // The option without the colon form.
  bool openConsole = false;
  // The accepted port, or -1.
  int port = -1;
  std::string host;
};

DebugConsoleOption ParseDebugConsoleOption(std::string_view commandLine);

// Opens the console, or stores host (when not empty) and port in the record; a refused port
// changes nothing.
void ApplyDebugConsoleOption(const DebugConsoleOption& option, DebugOutput& output);

}  // namespace Qv
