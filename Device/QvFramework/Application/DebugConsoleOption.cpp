/*
 * Parses the "-DEBUG_CONSOLE" option from an upper-cased copy of the command line and applies the
 * result to a DebugOutput. ParseDebugConsoleOption finds the option first and then its colon form.
 * It cuts the value at the next space and splits it at its first colon into a port and a host.
 * PortOf validates the port in the manner of atoi. The application is expected to parse the option
 * and then apply it.
 */
#include "Device/QvFramework/Application/DebugConsoleOption.h"

#include "Device/QvFramework/System/DebugStream.h"

#include <cctype>
#include <optional>

namespace Qv {
namespace {

constexpr std::string_view OptionName = "-DEBUG_CONSOLE";

// atoi's reading of the text, or nothing when the value lies outside 1-65535 (atoi itself would
// overflow on long digit runs).
std::optional<int> PortOf(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
    value = value * 10 + (text[at] - '0');
    // The check runs after every digit, so value never grows beyond HighestPort plus one more
    // digit. A run such as "99999999999" is therefore refused without overflowing.
    if (value > DebugOutput::HighestPort) return std::nullopt;
  }
  // A minus sign, a zero, or text with no leading digits (value 0) is refused.
  if (negative || value < 1) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

DebugConsoleOption ParseDebugConsoleOption(std::string_view commandLine) {
  std::string upper(commandLine);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  DebugConsoleOption option;
  const size_t found = upper.find(OptionName);
  if (found == std::string::npos) return option;
  option.present = true;
  // The colon form is searched across the whole line, so "-DEBUG_CONSOLE x -DEBUG_CONSOLE:9000"
  // still takes the port.
  const size_t colonForm = upper.find(std::string(OptionName) + ":");
  if (colonForm == std::string::npos) {
    option.openConsole = true;
    return option;
  }
  const size_t valueStart = colonForm + OptionName.size() + 1;
  // Example: "-debug_console:9000:myhost more" becomes the value "9000:MYHOST".
  const size_t valueEnd = upper.find(' ', valueStart);
  const std::string_view value = std::string_view(upper).substr(
      valueStart, valueEnd == std::string::npos ? std::string::npos : valueEnd - valueStart);
  const size_t colon = value.find(':');
  const std::string_view portText = value.substr(0, colon);
  // "-DEBUG_CONSOLE:5" leaves present true, openConsole false and port -1, so applying it changes
  // nothing.
  if (portText.size() < 2) return option;
  const std::optional<int> port = PortOf(portText);
  if (!port) return option;
  option.port = *port;
  // Without a second colon the host stays empty, and applying the option keeps whatever host the
  // output already had.
  if (colon != std::string_view::npos) option.host = std::string(value.substr(colon + 1));
  return option;
}

void ApplyDebugConsoleOption(const DebugConsoleOption& option, DebugOutput& output) {
  if (option.openConsole) {
    OpenDebugConsole(output);
    return;
  }
  // A present but refused colon form gets here with -1 and leaves the output untouched.
  if (option.port < 0) return;
  if (!option.host.empty()) output.SetHost(option.host);
  output.SetPort(option.port);
}

}  // namespace Qv
