// Drags from another X11 program (XdndSource, a client of the test's own Xvfb) onto a window with a
// registered drop target, which records what it is called with.
#include "Platform/Base/Utf.h"
#include "Platform/Com/DragDrop.h"
#include "Platform/Com/Tests/CountedDropTarget.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace XdndTests {
namespace {

using Platform::Win32::Testing::PumpUntil;

// Records each call on one line; answers DragOver and Drop with `answer` within the offer.
class RecordingDropTarget final : public CountedDropTarget {
 public:
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    // The list is fetched at the drop only: offered, but not there yet.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    calls += data->QueryGetData(&format) == S_OK && data->GetData(&format, &medium) == E_PENDING ? "enter pending\n"
                                                                                               : "enter\n";
    *effect &= answer;
    return S_OK;
  }
  HRESULT DragOver(DWORD, POINTL point, DWORD* effect) override {
    calls += "over " + std::to_string(point.x) + " " + std::to_string(point.y) + "\n";
    *effect &= answer;
    return S_OK;
  }
  HRESULT DragLeave() override {
    calls += "leave\n";
    return S_OK;
  }
  HRESULT Drop(IDataObject* data, DWORD, POINTL point, DWORD* effect) override {
    calls += "drop " + std::to_string(point.x) + " " + std::to_string(point.y);
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) == S_OK) {
      const UINT count = DragQueryFileW(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        std::u16string path(DragQueryFileW(medium.hGlobal, i, nullptr, 0), u'\0');
        DragQueryFileW(medium.hGlobal, i, path.data(), static_cast<UINT>(path.size() + 1));
        calls += " [" + Platform::ToUtf8(path) + "]";
      }
      ReleaseStgMedium(&medium);
    }
    calls += "\n";
    *effect &= answer;
    return S_OK;
  }

  DWORD answer = DROPEFFECT_COPY;
  std::string calls;
};

// The source program; its standard output is read without blocking, so that the test can pump
// messages meanwhile.
class Source {
 public:
  ~Source() {
    if (pid_ != 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }

  bool Start(const std::string& display, unsigned long window, POINT at, const std::string& list,
             const std::string& mode) {
    return Platform::Win32::Testing::SpawnWithOutput(
        {XDND_SOURCE, display, std::to_string(window), std::to_string(at.x), std::to_string(at.y), list, mode},
        environ, pid_, output_);
  }

  // Everything the program printed once it ended, pumping messages meanwhile; empty when it ran
  // past ten seconds.
  std::string OutputAtEnd() {
    std::string output;
    const bool ended = PumpUntil([&] {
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
  pid_t pid_ = 0;
  int output_ = -1;
};

// The URI of a host path, every byte but the unreserved ones and '/' escaped.
std::string FileUri(const std::string& hostPath) {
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

class XdndTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-xdnd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    Platform::Win32::SetFileSystemRoot(root_);
    window_ = CreateWindowExW(0, u"KestrelXdndTest", u"", WS_VISIBLE, 100, 120, 200, 150, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(RegisterDragDrop(window_, &target_), S_OK);
    _XDisplay* display = nullptr;
    ASSERT_TRUE(Platform::Win32::X11WindowOf(window_, &display, &xWindow_));
  }

  void TearDown() override {
    if (window_ != nullptr) {
      RevokeDragDrop(window_);
      DestroyWindow(window_);
    }
    if (!root_.empty()) std::filesystem::remove_all(root_);
    X11WindowTest::TearDown();
  }

  std::string root_;
  HWND window_ = nullptr;
  unsigned long xWindow_ = 0;
  RecordingDropTarget target_;
};

TEST_F(XdndTest, DeliversOnlyAcceptedDropsOfLocalFilesFetchedAtTheDrop) {
  const std::string spaced = FileUri(root_ + "/C/Data/a b \xC3\xA9.txt");
  const std::string plain = FileUri(root_ + "/C/Data/two.txt");
  const struct {
    const char* name;
    std::string list;
    std::string mode;
    DWORD answer;
    std::string calls;
    std::string source;
  } cases[] = {
      {"two files", spaced + "\r\n" + plain + "\r\n", "drop", DROPEFFECT_COPY,
       "enter pending\nover 150 160\ndrop 150 160 [C:\\Data\\a b \xC3\xA9.txt] [C:\\Data\\two.txt]\n",
       "status 1 XdndActionCopy\nfinished 1 XdndActionCopy\n"},
      {"uri-list beyond the first three types", plain + "\r\n", "listed", DROPEFFECT_COPY,
       "enter pending\nover 150 160\ndrop 150 160 [C:\\Data\\two.txt]\n",
       "status 1 XdndActionCopy\nfinished 1 XdndActionCopy\n"},
      {"declined", plain + "\r\n", "drop", DROPEFFECT_NONE, "enter pending\nover 150 160\nleave\n",
       "status 0 none\nfinished 0 none\n"},
      {"no local file", "https://example.com/a.txt\r\nfile://elsewhere/b.txt\r\nfile:///etc/passwd\r\n", "drop",
       DROPEFFECT_COPY, "enter pending\nover 150 160\nleave\n", "status 1 XdndActionCopy\nfinished 0 none\n"},
      // The wait for the list ends after 2 s.
      {"list never handed over", plain + "\r\n", "silent", DROPEFFECT_COPY, "enter pending\nover 150 160\nleave\n",
       "status 1 XdndActionCopy\nfinished 0 none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target_.calls.clear();
    target_.answer = c.answer;
    Source source;
    ASSERT_TRUE(source.Start(DisplayName(), xWindow_, POINT{150, 160}, c.list, c.mode));
    EXPECT_EQ(source.OutputAtEnd(), c.source);
    EXPECT_EQ(target_.calls, c.calls);
  }
}

TEST_F(XdndTest, ASourceThatGoesMidDragLeavesTheTarget) {
  Source source;
  ASSERT_TRUE(source.Start(DisplayName(), xWindow_, POINT{110, 130}, "file:///x\r\n", "vanish"));
  EXPECT_EQ(source.OutputAtEnd(), "status 1 XdndActionCopy\n");
  EXPECT_TRUE(PumpUntil([&] { return target_.calls.find("leave") != std::string::npos; })) << target_.calls;
  EXPECT_EQ(target_.calls, "enter pending\nover 110 130\nleave\n");
  EXPECT_EQ(target_.references, 2u) << "held by the registration alone";
}

}  // namespace
}  // namespace XdndTests
