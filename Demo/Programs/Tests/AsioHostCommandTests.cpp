/*
 * Checks ParseAsioHostCommand against a table of argument lists, each either accepted with an
 * empty error or rejected with an exact message. It then parses the fully optioned list again to
 * check every field it sets.
 */
#include "Demo/Programs/AsioHostCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AsioHostCommandTest, TheStreamsOptionsNeedStreamAndNumbersInRange) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;  // null: accepted
  } cases[] = {
      {{}, nullptr},
      {{"--32", "--devices", "2", "--stream", "1.5", "--size", "128", "--rate", "44100", "--time-info"}, nullptr},
      {{"--size", "128"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--rate", "44100"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--output-ready"}, "--size, --rate, --output-ready and --time-info need --stream"},
      {{"--stream", "0"}, "--stream 0: not a number in range"},
      {{"--stream", "1", "--rate", "fast"}, "--rate fast: not a number in range"},
      {{"--devices", "9"}, "--devices 9: not a number in range"},
      {{"--stream"}, "--stream: not a number in range"},
      {{"--loud"}, "unknown argument --loud"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& argument : c.arguments) joined += argument + " ";
    SCOPED_TRACE(joined);
    Demo::AsioHostCommand command;
    std::string error;
    // A fresh command is used for each case; the result must be true exactly when no error is
    // expected, and the error must be the empty string on success.
    EXPECT_EQ(Demo::ParseAsioHostCommand(c.arguments, command, error), c.error == nullptr);
    EXPECT_EQ(error, c.error == nullptr ? "" : c.error);
  }
  Demo::AsioHostCommand command;
  std::string error;
  ASSERT_TRUE(Demo::ParseAsioHostCommand(cases[1].arguments, command, error));
  EXPECT_TRUE(command.wide32);
  EXPECT_EQ(command.devices, 2u);
  EXPECT_TRUE(command.stream);
  // The --stream value is in seconds: 1.5 becomes 1500 milliseconds.
  EXPECT_EQ(command.options.milliseconds, 1500);
  EXPECT_EQ(command.options.bufferSize, 128);
  EXPECT_EQ(command.options.sampleRate, 44100.0);
  EXPECT_TRUE(command.options.timeInfo);
  // --output-ready was not given in that list, so it stays false.
  EXPECT_FALSE(command.options.outputReady);
}

}  // namespace
