/*
 * Checks how the debug console option is read from a command line and applied to a DebugOutput
 * record. The bare option asks for a console. A port suffix gives a port and an optional host
 * instead of a console, and a refused port leaves port -1 and no host.
 */
#include "Device/QvFramework/Application/DebugConsoleOption.h"

#include "Device/QvFramework/System/DebugStream.h"

#include <gtest/gtest.h>

namespace {

TEST(DebugConsoleOption, CommandLinesGiveConsolePortOrNothing) {
  const struct {
    const char* commandLine;
    bool present;
    bool openConsole;
    int port;
    const char* host;
  } cases[] = {
      {"Panel.exe", false, false, -1, ""},
      {"Panel.exe -debug_console", true, true, -1, ""},
      {"Panel.exe -DEBUG_CONSOLE other", true, true, -1, ""},
      {"Panel.exe -DEBUG_CONSOLE:9000", true, false, 9000, ""},
      {"Panel.exe -Debug_Console:9000:devbox.local -other", true, false, 9000, "DEVBOX.LOCAL"},
      {"-DEBUG_CONSOLE:65535:", true, false, 65535, ""},
      {"-DEBUG_CONSOLE:80x:h", true, false, 80, "H"},
      {"-DEBUG_CONSOLE:+81", true, false, 81, ""},
      // Refused: debug text stays with the debugger.
      {"-DEBUG_CONSOLE:8", true, false, -1, ""},
      {"-DEBUG_CONSOLE:", true, false, -1, ""},
      {"-DEBUG_CONSOLE:00", true, false, -1, ""},
      {"-DEBUG_CONSOLE:65536", true, false, -1, ""},
      {"-DEBUG_CONSOLE:99999999999999999999:host", true, false, -1, ""},
      {"-DEBUG_CONSOLE:-80", true, false, -1, ""},
      {"-DEBUG_CONSOLE:abc:host", true, false, -1, ""},
      {"-DEBUG_CONSOLE: 80", true, false, -1, ""},
  };
  // The option name matches in any letter case, with or without a program name before it. The host
  // comes back upper-cased. Port digits end at the first non-digit, so 80x gives 80, and a leading
  // plus is accepted. A port of 8 is refused, as are an empty port, zero, a port above 65535, an
  // overflowing, negative or non-numeric port, and one after a space; present still stays true in
  // each of these cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.commandLine);
    const Qv::DebugConsoleOption option = Qv::ParseDebugConsoleOption(c.commandLine);
    EXPECT_EQ(option.present, c.present);
    EXPECT_EQ(option.openConsole, c.openConsole);
    EXPECT_EQ(option.port, c.port);
    EXPECT_EQ(option.host, c.host);
  }
}

TEST(DebugConsoleOption, AnAcceptedPortAndHostReachTheRecordBeforeAnyText) {
  Qv::DebugOutput output;
  // The accepted port and host reach the record as parsed, with the host upper-cased.
  Qv::ApplyDebugConsoleOption(Qv::ParseDebugConsoleOption("Panel.exe -DEBUG_CONSOLE:9000:devbox"), output);
  EXPECT_EQ(output.GetPort(), 9000);
  EXPECT_EQ(output.GetHost(), "DEVBOX");
}

TEST(DebugConsoleOption, ARefusedPortLeavesTheRecordAlone) {
  // A port above 65535, a zero port and an absent option all leave the record at its defaults.
  const char* const commandLines[] = {"-DEBUG_CONSOLE:70000:devbox", "-DEBUG_CONSOLE:0:devbox", "Panel.exe"};
  for (const char* commandLine : commandLines) {
    SCOPED_TRACE(commandLine);
    Qv::DebugOutput output;
    Qv::ApplyDebugConsoleOption(Qv::ParseDebugConsoleOption(commandLine), output);
    EXPECT_EQ(output.GetPort(), -1);
    EXPECT_EQ(output.GetHost(), "");
  }
}

}  // namespace
