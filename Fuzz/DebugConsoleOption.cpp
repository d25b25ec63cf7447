// The framework's command line, as the program was started with it: ParseDebugConsoleOption. The
// option is found exactly when the upper-cased line holds it; opening a console takes no port or
// host; a port is 1-65535 or none; a host comes only with a port, from the upper-cased line, and
// ends before a blank.
#include "Device/QvFramework/Application/DebugConsoleOption.h"
#include "Fuzz/FuzzCheck.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string commandLine(reinterpret_cast<const char*>(data), size);
  const Qv::DebugConsoleOption option = Qv::ParseDebugConsoleOption(commandLine);
  std::string upper(commandLine);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FUZZ_CHECK(option.present == (upper.find("-DEBUG_CONSOLE") != std::string::npos), "present is %d for %s",
             option.present, upper.c_str());
  FUZZ_CHECK(!option.openConsole || (option.port == -1 && option.host.empty()),
             "the console option also took port %d, host %s", option.port, option.host.c_str());
  FUZZ_CHECK(option.port == -1 || (option.port >= 1 && option.port <= 65535), "port %d accepted", option.port);
  FUZZ_CHECK(option.host.empty() || option.port > 0, "host %s without a port", option.host.c_str());
  FUZZ_CHECK(option.host.find(' ') == std::string::npos && upper.find(option.host) != std::string::npos,
             "host %s is not a word of the upper-cased line", option.host.c_str());
  return 0;
}
