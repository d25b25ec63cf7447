// Test fixture for another program's windows: a private Xvfb per test, on which the test starts
// the program and drives it as a user and a window manager would (xdotool, the close request),
// reading what the program prints. Without Xvfb or xdotool the tests are skipped with a message.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#pragma once

#include <gtest/gtest.h>

#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace Platform::Win32::Testing {

// Asks for the window's closing as a window manager does for its close button.
inline void RequestXWindowClose(Display* display, ::Window window) {
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  XSendEvent(display, window, False, NoEventMask, &request);
  XFlush(display);
}

class X11ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    if (!RunXdotool(server_.DisplayName(), {"version"})) GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    display_ = XOpenDisplay(server_.DisplayName().c_str());
    ASSERT_NE(display_, nullptr);
    // A window that went away fails the request, not the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  // A program still running is killed.
  void TearDown() override {
    KillChild(pid_);
    if (output_ >= 0) close(output_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // Polls until the check holds, at most the limit; whether it held.
  template <class Check>
  static bool WaitFor(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Testing::WaitFor(check, limit);
  }

  // Starts `words` (the program, then its arguments) with the environment `envp`; its standard
  // output is read from output_, its standard error goes to the file `errorPath`.
  void StartProgram(const std::vector<std::string>& words, char* const* envp,
                    const std::string& errorPath = "/dev/null") {
    ASSERT_TRUE(SpawnWithOutput(words, envp, pid_, output_, errorPath)) << words.front();
  }

  // WaitFor for the started program (WaitForChild): the limit leaves out the time the program and
  // the X server waited for a processor, and the wait ends when the program ended.
  template <class Check>
  bool WaitForProgram(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Testing::WaitForChild(check, pid_, {server_.Pid()}, limit);
  }

  // The program's exit code once it ended, -1 when it did not end in time or was killed.
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return Testing::WaitForExit(pid_, limit);
  }

  // The first shown top-level window of the class (a pattern: braces escaped) by xdotool's search;
  // 0 while there is none. A program's X window exists before the program places and maps it.
  ::Window FindWindowByClass(const std::string& classPattern) {
    std::string found;
    if (!RunXdotool(server_.DisplayName(), {"search", "--onlyvisible", "--class", classPattern}, &found)) return 0;
    return static_cast<::Window>(std::stoul(found));
  }

  // Asks for the window's closing as a window manager does for its close button.
  void RequestClose(::Window window) { RequestXWindowClose(display_, window); }

  const std::string& DisplayName() const { return server_.DisplayName(); }

  XvfbServer server_;
  Display* display_ = nullptr;
  pid_t pid_ = 0;
  int output_ = -1;
};

}  // namespace Platform::Win32::Testing
