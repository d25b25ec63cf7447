// AsioHost's command line: the machine it brings up and the stream it runs.
#pragma once

#include <string>
#include <vector>

#include "Device/ASIO/Common/Testing/AsioStream.h"

namespace Demo {

struct AsioHostCommand {
  bool wide32 = false;
  unsigned long devices = 1;
  bool stream = false;
  AsioTesting::AsioStreamOptions options;
};

// Reads AsioHost's arguments (`arguments` leaves out the program's name); false with `error` saying
// which argument is wrong. The stream's options need --stream.
bool ParseAsioHostCommand(const std::vector<std::string>& arguments, AsioHostCommand& command, std::string& error);

}  // namespace Demo
