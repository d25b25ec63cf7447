// Drags from another X11 program (XdndSource, a client of the test's own Xvfb) onto a window with a
// registered drop target, which records what it is called with.
#include "Platform/Base/Utf.h"
#include "Platform/Com/DragDrop.h"
#include "Platform/Com/Testing/XdndSourceProgram.h"
#include "Platform/Com/Tests/CountedDropTarget.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace XdndTests {
namespace {

using Platform::Com::Testing::FileUri;
using Platform::Com::Testing::XdndSourceProgram;
using Platform::Win32::Testing::PumpUntil;

// Records each call on one line; answers DragOver and Drop with `answer` within the offer.
class RecordingDropTarget final : public CountedDropTarget {
 public:
  HRESULT DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
    if (duringEnter) duringEnter();
    calls += "enter" + Files(data) + "\n";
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
    calls += "drop " + std::to_string(point.x) + " " + std::to_string(point.y) + Files(data) + "\n";
    *effect &= answer;
    return S_OK;
  }

  DWORD answer = DROPEFFECT_COPY;
  std::string calls;
  // Run by DragEnter before it reads the data, as a target running a message loop there.
  std::function<void()> duringEnter;

 private:
  // The CF_HDROP paths, each as " [path]"; " pending" when the data object does not have them.
  static std::string Files(IDataObject* data) {
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&format, &medium) != S_OK) return " pending";
    std::string files;
    const UINT count = DragQueryFileW(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::u16string path(DragQueryFileW(medium.hGlobal, i, nullptr, 0), u'\0');
      DragQueryFileW(medium.hGlobal, i, path.data(), static_cast<UINT>(path.size() + 1));
      files += " [" + Platform::ToUtf8(path) + "]";
    }
    ReleaseStgMedium(&medium);
    return files;
  }
};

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

TEST_F(XdndTest, EntersWithTheLocalFilesAndDeliversOnlyAcceptedDrops) {
  const std::string spaced = FileUri(root_ + "/C/Data/a b \xC3\xA9.txt");
  const std::string plain = FileUri(root_ + "/C/Data/two.txt");
  const std::string both = " [C:\\Data\\a b \xC3\xA9.txt] [C:\\Data\\two.txt]";
  const struct {
    const char* name;
    std::string list;
    std::string mode;
    DWORD answer;
    std::string calls;
    std::string source;
  } cases[] = {
      {"two files", spaced + "\r\n" + plain + "\r\n", "drop", DROPEFFECT_COPY,
       "enter" + both + "\nover 150 160\ndrop 150 160" + both + "\n",
       "status 1 XdndActionCopy\nfinished 1 XdndActionCopy\n"},
      {"uri-list beyond the first three types", plain + "\r\n", "listed", DROPEFFECT_COPY,
       "enter [C:\\Data\\two.txt]\nover 150 160\ndrop 150 160 [C:\\Data\\two.txt]\n",
       "status 1 XdndActionCopy\nfinished 1 XdndActionCopy\n"},
      {"declined", plain + "\r\n", "drop", DROPEFFECT_NONE, "enter [C:\\Data\\two.txt]\nover 150 160\nleave\n",
       "status 0 none\nfinished 0 none\n"},
      // A drag with no file to give enters no target.
      {"no local file", "https://example.com/a.txt\r\nfile://elsewhere/b.txt\r\nfile:///etc/passwd\r\n", "drop",
       DROPEFFECT_COPY, "", "status 0 none\nfinished 0 none\n"},
      // The wait for the list ends after 2 s; it is not asked for again at the drop.
      {"list never handed over", plain + "\r\n", "silent", DROPEFFECT_COPY, "", "status 0 none\nfinished 0 none\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    target_.calls.clear();
    target_.answer = c.answer;
    XdndSourceProgram source(XDND_SOURCE);
    ASSERT_TRUE(source.Start(DisplayName(), xWindow_, POINT{150, 160}, c.list, c.mode));
    EXPECT_EQ(source.OutputAtEnd(), c.source);
    EXPECT_EQ(target_.calls, c.calls);
  }
}

TEST_F(XdndTest, ASourceThatGoesMidDragLeavesTheTarget) {
  XdndSourceProgram source(XDND_SOURCE);
  ASSERT_TRUE(source.Start(DisplayName(), xWindow_, POINT{110, 130}, FileUri(root_ + "/C/x") + "\r\n", "vanish"));
  EXPECT_EQ(source.OutputAtEnd(), "status 1 XdndActionCopy\n");
  EXPECT_TRUE(PumpUntil([&] { return target_.calls.find("leave") != std::string::npos; })) << target_.calls;
  EXPECT_EQ(target_.calls, "enter [C:\\x]\nover 110 130\nleave\n");
  EXPECT_EQ(target_.references, 2u) << "held by the registration alone";
}

// A target may run a message loop in its calls and see the drag end there: the data object it was
// handed stays readable until its call returns, as a caller's argument does.
TEST_F(XdndTest, TheDataStaysReadableWhenTheDragEndsUnderTheTargetsCall) {
  std::optional<XdndSourceProgram> source(std::in_place, XDND_SOURCE);
  ASSERT_TRUE(source->Start(DisplayName(), xWindow_, POINT{110, 130}, FileUri(root_ + "/C/x") + "\r\n", "drop"));
  target_.duringEnter = [&] {
    target_.duringEnter = nullptr;
    // Its window goes with it, which ends the drag.
    source.reset();
    EXPECT_TRUE(PumpUntil([&] { return target_.calls.find("leave") != std::string::npos; })) << target_.calls;
  };
  EXPECT_TRUE(PumpUntil([&] { return target_.calls.find("enter") != std::string::npos; })) << target_.calls;
  EXPECT_EQ(target_.calls, "leave\nenter [C:\\x]\n");
  EXPECT_EQ(target_.references, 2u) << "held by the registration alone";
}

}  // namespace
}  // namespace XdndTests
