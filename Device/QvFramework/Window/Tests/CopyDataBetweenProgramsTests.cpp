// WM_COPYDATA from this program to a window of another one on the same X server: the receiver is a
// program of its own (CopyDataReceiver) that records what arrives and reads the command line of
// each block.
#include "Device/QvFramework/Window/CopyDataCommandLine.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/Testing/XStacking.h"
#include "Platform/Win32/Windows/Windows.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern char** environ;

namespace QvWindowTests {
namespace {

using Platform::Win32::Testing::SpawnWithOutput;

constexpr char16_t kReceiverClass[] = u"KestrelCopyDataReceiver";

// The receiver program on the test's display, its standard output read line by line.
class Receiver {
 public:
  bool Start(const std::string& display) {
    return SpawnWithOutput({COPYDATA_RECEIVER, display, "KestrelCopyDataReceiver"}, environ, pid_, output_);
  }

  ~Receiver() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  // The next line without its end; empty when the program ends or says nothing for ten seconds,
  // which only guards against a hung run.
  std::string NextLine() {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      pollfd wait{output_, POLLIN, 0};
      if (poll(&wait, 1, 10000) <= 0) return {};
      char buffer[256];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  pid_t pid_ = 0;
  int output_ = -1;
  std::string pending_;
};

class CopyDataBetweenProgramsTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(receiver_.Start(DisplayName()));
    ASSERT_EQ(receiver_.NextLine(), "ready");
  }

  Receiver receiver_;
};

TEST_F(CopyDataBetweenProgramsTest, FindsTheOtherProgramsWindowByItsClass) {
  const HWND window = FindWindowW(kReceiverClass, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowW(u"kestrelcopydatareceiver", kReceiverClass), window) << "any case, and by title too";
  EXPECT_EQ(FindWindowW(kReceiverClass, u"another title"), nullptr);
  EXPECT_EQ(FindWindowW(u"KestrelNoSuchClass", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetLastActivePopup(window), window);
  EXPECT_TRUE(BringWindowToTop(window));
}

TEST_F(CopyDataBetweenProgramsTest, DeliversExactlyTheBlockAndGivesTheAnswer) {
  const HWND window = FindWindowW(kReceiverClass, nullptr);
  ASSERT_NE(window, nullptr);
  const struct {
    const char* name;
    ULONG_PTR identifier;
    std::string bytes;
    DWORD size;
    LRESULT answer;
    std::string line;
  } cases[] = {
      {"command line", Qv::CommandLineCopyDataId, std::string("-open x\0", 8), 8, 1,
       "1125 8 77 2d6f70656e207800 -open x"},
      {"nothing past the size", Qv::CommandLineCopyDataId, std::string("ab\0cd", 5), 3, 1, "1125 3 77 616200 ab"},
      {"no final zero", Qv::CommandLineCopyDataId, "abc", 3, -1, "1125 3 77 616263 -"},
      {"ill-formed UTF-8", Qv::CommandLineCopyDataId, std::string("\xff\0", 2), 2, 1, "1125 2 77 ff00 \xEF\xBF\xBD"},
      {"other identifier", 1124, std::string("abc\0", 4), 4, -1, "1124 4 77 61626300 -"},
      {"empty", Qv::CommandLineCopyDataId, "", 0, -1, "1125 0 77  -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    COPYDATASTRUCT block{c.identifier, c.size, bytes.empty() ? nullptr : bytes.data()};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 77, reinterpret_cast<LPARAM>(&block)), c.answer);
    EXPECT_EQ(receiver_.NextLine(), c.line);
  }
}

TEST_F(CopyDataBetweenProgramsTest, AnswersZeroForAWindowThatIsGoneOrNeverAnswers) {
  Display* display = XOpenDisplay(DisplayName().c_str());
  ASSERT_NE(display, nullptr);
  // A window whose program never reads its events.
  const ::Window silent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
  char name[] = "KestrelSilent";
  XClassHint hint{name, name};
  XSetClassHint(display, silent, &hint);
  XSync(display, False);
  const HWND window = FindWindowW(u"KestrelSilent", nullptr);
  ASSERT_NE(window, nullptr);
  char bytes[] = "x";
  COPYDATASTRUCT block{Qv::CommandLineCopyDataId, sizeof bytes, bytes};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block)), 0) << "no answer";
  XDestroyWindow(display, silent);
  XSync(display, False);
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&block)), 0) << "window gone";
  EXPECT_FALSE(BringWindowToTop(window));
  XCloseDisplay(display);
}

TEST_F(CopyDataBetweenProgramsTest, OtherMessagesAndUnusableBlocksAnswerZero) {
  const HWND window = FindWindowW(kReceiverClass, nullptr);
  ASSERT_NE(window, nullptr);
  COPYDATASTRUCT noBytes{Qv::CommandLineCopyDataId, 4, nullptr};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&noBytes)), 0);
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_CLOSE, 0, 0), 0);
  // The receiver saw none of them: the next block is the first line it writes.
  char bytes[] = "z";
  COPYDATASTRUCT block{Qv::CommandLineCopyDataId, sizeof bytes, bytes};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 5, reinterpret_cast<LPARAM>(&block)), 1);
  EXPECT_EQ(receiver_.NextLine(), "1125 2 5 7a00 z");
}

// The WM_CLASS class of an X window; empty when it has none or is gone.
std::string XClassOf(Display* display, ::Window window) {
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return {};
  std::string found = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return found;
}

// A driver brings the running panel forward this way: its window comes over a covering window and
// takes the keyboard from it.
TEST_F(CopyDataBetweenProgramsTest, TheForegroundGoesToTheOtherProgramsWindow) {
  const HWND window = FindWindowW(kReceiverClass, nullptr);
  ASSERT_NE(window, nullptr);
  Display* display = XOpenDisplay(DisplayName().c_str());
  ASSERT_NE(display, nullptr);
  const ::Window cover = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
  XMapRaised(display, cover);
  XSync(display, False);
  XSetInputFocus(display, cover, RevertToParent, CurrentTime);
  XSync(display, False);

  EXPECT_TRUE(SetForegroundWindow(window));
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  EXPECT_EQ(XClassOf(display, focus), "KestrelCopyDataReceiver");
  const std::vector<::Window> order = Platform::Win32::Testing::XStackingOrder(display);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(XClassOf(display, order.back()), "KestrelCopyDataReceiver") << "not on top";
  XDestroyWindow(display, cover);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace QvWindowTests
