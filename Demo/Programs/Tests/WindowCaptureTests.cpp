// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include "Demo/Programs/Screenshot/WindowCapture.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Each test gets a visible 6 x 4 window created with class name KestrelCaptureTest and known
// pixels, plus its own Xlib connection to the test display; when the base test skipped, SetUp
// stops early and leaves both null.
class WindowCaptureTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    window_ = CreateWindowExW(0, u"KestrelCaptureTest", u"", WS_VISIBLE, 30, 40, 6, 4, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    // Columns of red, green and blue, then white.
    Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window_);
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    for (LONG y = 0; y < 4; ++y) {
      for (LONG x = 0; x < 6; ++x) pixels->Row(y)[x] = colours[x];
    }
    // Reports the whole 6 x 4 area as changed so the X window shows these pixels before the tests
    // read them.
    Platform::Win32::WindowPixelsChanged(window_, RECT{0, 0, 6, 4});
    display_ = XOpenDisplay(DisplayName().c_str());
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    // Both are checked for null because SetUp may have stopped early; the display is closed before
    // the window is destroyed.
    if (display_ != nullptr) XCloseDisplay(display_);
    if (window_ != nullptr) DestroyWindow(window_);
    X11WindowTest::TearDown();
  }

  HWND window_ = nullptr;
  Display* display_ = nullptr;
};

TEST_F(WindowCaptureTest, TakesTheWindowOfTheClassAsTheServerHoldsIt) {
  const ::Window found = Demo::FindWindowByClass(display_, "kestrelcapturetest");
  ASSERT_NE(found, 0u) << "any letter case";
  const auto picture = Demo::CaptureWindow(display_, found);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->width, 6u);
  EXPECT_EQ(picture->height, 4u);
  // Rows run top down with 6 pixels each, so index 6 * 3 + 2 is row 3, column 2, which is blue.
  EXPECT_EQ(picture->pixels.at(0), 0xFFFF0000u);
  EXPECT_EQ(picture->pixels.at(1), 0xFF00FF00u);
  EXPECT_EQ(picture->pixels.at(6 * 3 + 2), 0xFF0000FFu);
  EXPECT_EQ(Demo::FindWindowByClass(display_, "KestrelNoSuchClass"), 0u);
}

TEST_F(WindowCaptureTest, AWindowThatIsGoneGivesNoPicture) {
  const ::Window found = Demo::FindWindowByClass(display_, "KestrelCaptureTest");
  ASSERT_NE(found, 0u);
  // After the window is destroyed and synced, the stale id must give no picture and no match
  // instead of an X error.
  DestroyWindow(window_);
  window_ = nullptr;
  XSync(display_, False);
  EXPECT_FALSE(Demo::CaptureWindow(display_, found).has_value());
  EXPECT_EQ(Demo::FindWindowByClass(display_, "KestrelCaptureTest"), 0u);
}

TEST_F(WindowCaptureTest, TheProgramWritesThePictureAndSaysWhenNoWindowCame) {
  // One file is shared by both cases; removing it first means a PNG found later can only come from
  // the success case, because the failing run exits before opening the file.
  const std::string file = (std::filesystem::temp_directory_path() / "kestrel-screenshot-test.png").string();
  std::filesystem::remove(file);
  const Platform::Win32::Testing::DisplayEnvironment environment(DisplayName());
  const struct {
    const char* name;
    std::string className;
    int exitCode;
  } cases[] = {
      {"window there", "KestrelCaptureTest", 0},
      {"no such window", "KestrelNoSuchClass", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid = 0;
    int output = -1;
    // With a wait of 0 seconds, the program stops after the first search that finds nothing.
    ASSERT_TRUE(Platform::Win32::Testing::SpawnWithOutput({WINDOW_SCREENSHOT, DisplayName(), c.className, file, "0"},
                                                          environment.Get(), pid, output));
    // The program reads the window while this one serves nothing: the server holds the pixels.
    int status = 0;
    waitpid(pid, &status, 0);
    close(output);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 0 means the file was written; 1 means no window came in time.
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  }
  std::ifstream written(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()};
  // Only the 8-byte PNG signature is checked, not the pixels.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::filesystem::remove(file);
}

}  // namespace
