/*
 * Walks the arguments once; each numeric option reads the argument after it through NumberAfter,
 * which checks the range and moves the index past it. A later repeat of an option overrides the
 * earlier one. Stream-only options may come before or after --stream: they are only flagged, and
 * checked once every argument has been read.
 */
#include "Demo/Programs/AsioHostCommand.h"

#include <cstdlib>

namespace Demo {

namespace {

// The argument after `arguments[i]` as a number in [low, high], moving `i` past it.
bool NumberAfter(const std::vector<std::string>& arguments, size_t& i, double low, double high, double& value) {
  // A missing value fails without moving `i`, so the message below names the option alone.
  if (i + 1 >= arguments.size()) return false;
  const std::string& text = arguments[++i];
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12x" and "" both fail.
  return end != text.c_str() && *end == 0 && value >= low && value <= high;
}

}  // namespace

bool ParseAsioHostCommand(const std::vector<std::string>& arguments, AsioHostCommand& command, std::string& error) {
  bool streamOption = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    double value = 0;
    bool good = true;
    if (argument == "--32") {
      command.wide32 = true;
    } else if (argument == "--devices") {
      good = NumberAfter(arguments, i, 1, 8, value);
      // Fractions are cut off: "--devices 2.7" plugs 2.
      command.devices = static_cast<unsigned long>(value);
    } else if (argument == "--stream") {
      command.stream = good = NumberAfter(arguments, i, 0.001, 3600, value);
      // Seconds become milliseconds: "--stream 2.5" gives 2500.
      command.options.milliseconds = static_cast<LONGLONG>(value * 1000);
    } else if (argument == "--size") {
      good = NumberAfter(arguments, i, 1, 65536, value);
      command.options.bufferSize = static_cast<LONG>(value);
      streamOption = true;
    } else if (argument == "--rate") {
      good = NumberAfter(arguments, i, 1, 1e6, value);
      command.options.sampleRate = value;
      streamOption = true;
    } else if (argument == "--output-ready") {
      command.options.outputReady = streamOption = true;
    } else if (argument == "--time-info") {
      command.options.timeInfo = streamOption = true;
    } else {
      error = "unknown argument " + argument;
      return false;
    }
    if (!good) {
      // "--size 0" reads "--size 0: not a number in range"; with no value after it, just "--size:
      // not a number in range".
      error = argument + (i < arguments.size() && arguments[i] != argument ? " " + arguments[i] : "") + ": not a number in range";
      return false;
    }
  }
  if (streamOption && !command.stream) {
    error = "--size, --rate, --output-ready and --time-info need --stream";
    return false;
  }
  return true;
}

}  // namespace Demo
