// The source side of an X11 drag in tests: the XdndSource program (Platform/Com/Tests/XdndSource),
// another client of the test's server, and the file URIs it drags.
#pragma once

#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

extern char** environ;

namespace Platform::Com::Testing {

// The program at `path`, running; its standard output is read without blocking, so that the test
// can pump messages meanwhile.
class XdndSourceProgram {
 public:
  explicit XdndSourceProgram(std::string path) : path_(std::move(path)) {}
  XdndSourceProgram(const XdndSourceProgram&) = delete;
  XdndSourceProgram& operator=(const XdndSourceProgram&) = delete;
  ~XdndSourceProgram() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  // Drags `list` onto the X window at the screen point in `mode` (see XdndSource.cpp).
  bool Start(const std::string& display, unsigned long window, POINT at, const std::string& list,
             const std::string& mode) {
    return Platform::Win32::Testing::SpawnWithOutput(
        {path_, display, std::to_string(window), std::to_string(at.x), std::to_string(at.y), list, mode}, environ,
        pid_, output_);
  }

  // Everything the program printed once it ended, pumping messages meanwhile; empty when it ran
  // past ten seconds.
  std::string OutputAtEnd() {
    std::string output;
    const bool ended = Platform::Win32::Testing::PumpUntil([&] {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, 0) <= 0) return false;
      char buffer[256];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got > 0) output.append(buffer, static_cast<size_t>(got));
      return got <= 0;
    });
    return ended ? output : std::string();
  }

 private:
  std::string path_;
  pid_t pid_ = 0;
  int output_ = -1;
};

// The URI of a host path, every byte but the unreserved ones and '/' escaped.
inline std::string FileUri(const std::string& hostPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : hostPath) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::strchr("/-._~", c) != nullptr) {
      uri += c;
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 15];
    }
  }
  return uri;
}

}  // namespace Platform::Com::Testing
