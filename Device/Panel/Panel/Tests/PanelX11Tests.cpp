// The Panel program itself on a private X server, with a fresh Windows root and state folder: its
// main window is found by class, has the skin's size and shows the skin, and a close request of
// the server ends the program with 0. Skipped where Xvfb or xdotool is missing.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace PanelTests {
namespace {

using Platform::Win32::Testing::RunXdotool;

// xdotool reads the class as a pattern: the braces are escaped.
constexpr const char* MainWindowClassPattern = "\\{56741447-a527-415f-bdb6-8538c7e05d71\\}_ControlPanel";

// Polls until the check holds, at most the limit; whether it held.
template <class Check>
bool WaitFor(Check check, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(50)) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

class PanelX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!server_.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    if (!RunXdotool(server_.DisplayName(), {"version"})) GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    char pattern[] = "/tmp/PanelX11Test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "windows");
    std::filesystem::create_directories(folder_ / "state");
    display_ = XOpenDisplay(server_.DisplayName().c_str());
    ASSERT_NE(display_, nullptr);
    // A window that went away fails the request, not the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  void TearDown() override {
    if (pid_ != 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
    if (display_ != nullptr) XCloseDisplay(display_);
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  void StartPanel() {
    std::vector<std::string> variables{"DISPLAY=" + server_.DisplayName(),
                                       "KESTREL_WIN32_ROOT=" + (folder_ / "windows").string(),
                                       "KESTREL_STATE_DIR=" + (folder_ / "state").string()};
    const std::set<std::string> replaced{"DISPLAY", "KESTREL_WIN32_ROOT", "KESTREL_STATE_DIR"};
    for (char** each = environ; *each != nullptr; ++each) {
      const std::string variable(*each);
      if (replaced.count(variable.substr(0, variable.find('='))) == 0) variables.push_back(variable);
    }
    std::vector<char*> pointers;
    for (std::string& each : variables) pointers.push_back(each.data());
    pointers.push_back(nullptr);
    ASSERT_TRUE(Platform::Win32::Testing::SpawnWithOutput({PANEL_PROGRAM}, pointers.data(), pid_, output_));
  }

  // The program's main window by xdotool's class search; 0 until there is one.
  ::Window FindMainWindow() {
    std::string found;
    if (!RunXdotool(server_.DisplayName(), {"search", "--class", MainWindowClassPattern}, &found)) return 0;
    return static_cast<::Window>(std::stoul(found));
  }

  // The program's exit code once it ended, -1 when it did not end in time or was killed.
  int WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Asks for the window's closing as a window manager does.
  void RequestClose(::Window window) {
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    request.xclient.format = 32;
    request.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    XSendEvent(display_, window, False, NoEventMask, &request);
    XFlush(display_);
  }

  Platform::Win32::Testing::XvfbServer server_;
  std::filesystem::path folder_;
  Display* display_ = nullptr;
  pid_t pid_ = 0;
  int output_ = -1;
};

TEST_F(PanelX11Test, TheMainWindowShowsTheSkinAtItsSizeAndACloseRequestEndsTheProgramWithZero) {
  StartPanel();
  ::Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = FindMainWindow()) != 0; })) << "no main window";
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_EQ(attributes.width, 324);
  EXPECT_EQ(attributes.height, 200);

  // Drawn: the skin's pictures give many colours, a blank window one.
  std::set<unsigned long> colours;
  ASSERT_TRUE(WaitFor([&] {
    XImage* image = XGetImage(display_, window, 0, 0, 324, 200, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    colours.clear();
    for (int y = 0; y < 200; y += 4) {
      for (int x = 0; x < 324; x += 4) colours.insert(XGetPixel(image, x, y));
    }
    XDestroyImage(image);
    return colours.size() > 16;
  })) << colours.size() << " colours";

  RequestClose(window);
  EXPECT_EQ(WaitForExit(), 0);
}

// Alt+F4 reaches the focused control, whose keys end at the application's hot keys: the exit
// request ends the program.
TEST_F(PanelX11Test, AltF4EndsTheProgramWithZero) {
  StartPanel();
  ::Window window = 0;
  ASSERT_TRUE(WaitFor([&] { return (window = FindMainWindow()) != 0; })) << "no main window";
  int exitCode = -1;
  // The first keys may come before the program took the focus: send again until it ends.
  for (int attempt = 0; attempt < 5 && exitCode < 0; ++attempt) {
    ASSERT_TRUE(Platform::Win32::Testing::RunXdotool(server_.DisplayName(), {"key", "alt+F4"}));
    exitCode = WaitForExit(std::chrono::seconds(4));
  }
  EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace PanelTests
