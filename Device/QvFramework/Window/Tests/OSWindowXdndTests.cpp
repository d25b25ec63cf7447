// Files dragged from another X11 program (XdndSource, a client of the fixture's own server) onto
// an OS window: the control under the pointer is asked with the files and, when it takes them, is
// handed them at the drop.
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Platform/Com/Testing/XdndSourceProgram.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <stdlib.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QvOSWindowXdndTests {
namespace {

using ::testing::ElementsAre;
using Platform::Com::Testing::FileUri;
using Platform::Win32::Testing::PumpUntil;
using Log = std::vector<std::string>;

// Takes dropped files when `accepts` and there are some, and logs what it is asked and given.
class FileControl : public Qv::LControl {
 public:
  FileControl(const Qv::RCPtr<Qv::LControl>& parent, const char16_t* name, bool accepts, Log& log)
      : LControl(parent, name), accepts_(accepts), log_(log) {}

  // Every ask is logged. A control that accepts still declines an empty list.
  bool CanAcceptFiles(const Qv::Array<String>& files) override {
    Add("asked", files);
    return accepts_ && files.GetCount() != 0;
  }
  QVRESULT OnFilesDropped(const Qv::Array<String>& files) override {
    Add("dropped", files);
    return 1;
  }

 private:
  // Each log line is the control name, the word for the call, then each file in brackets, in
  // order.
  void Add(const char* what, const Qv::Array<String>& files) {
    std::string line = std::string(GetName().ToNarrow().GetCString()) + " " + what;
    for (ULONG index = 0; index < files.GetCount(); ++index) {
      line += std::string(" [") + files.GetAt(index).ToNarrow().GetCString() + "]";
    }
    log_.push_back(line);
  }

  bool accepts_;
  Log& log_;
};

class OSWindowXdndTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the name of the
    // directory it made.
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-oswindow-xdnd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Files under root_ are then seen as Windows paths, so root_/C/Data/one.txt arrives as
    // C:\Data\one.txt.
    Platform::Win32::SetFileSystemRoot(root_);
    window_ = new Qv::OSWindow;
    ASSERT_TRUE(window_->CreateEx(0, Qv::MainWindowClassName, u"drop", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    handle_ = window_->GetSafeHwnd();
    // The root window needs a renderer here, because the control under the pointer is found by its
    // looks.
    ASSERT_EQ(window_->AttachRootWindow(Qv::LRenderer::Create(1, handle_)), 0);
    const Qv::RCPtr<Qv::LControl> top(new Qv::LControl(nullptr, u"top"));
    window_->GetRootWindow()->SetRootControl(top);
    // Controls are found under the pointer by their looks.
    Qv::Testing::DescribeWithLooks(top, Qv::Testing::At(0, 0, 200, 100), {0xFF303030});
    // One control that accepts is at 10, 10 and one that declines is at 110, 10, both 40 by 40.
    // The drag points in the tests fall inside each one.
    Qv::Testing::DescribeWithLooks(Qv::RCPtr<Qv::LControl>(new FileControl(top, u"accepts", true, log_)),
                                   Qv::Testing::At(10, 10, 40, 40), {0xFF808080});
    Qv::Testing::DescribeWithLooks(Qv::RCPtr<Qv::LControl>(new FileControl(top, u"declines", false, log_)),
                                   Qv::Testing::At(110, 10, 40, 40), {0xFF808080});
    _XDisplay* display = nullptr;
    // The source program targets the X11 window behind the handle.
    ASSERT_TRUE(Platform::Win32::X11WindowOf(handle_, &display, &xWindow_));
  }

  void TearDown() override {
    if (handle_ != nullptr && IsWindow(handle_)) ::DestroyWindow(handle_);
    OleUninitialize();
    if (!root_.empty()) std::filesystem::remove_all(root_);
    X11WindowTest::TearDown();
  }

  // What the source program printed after dragging two files to the window point.
  std::string DragTwoFilesTo(POINT point) {
    // This is a text/uri-list with CRLF after each entry. The space in the second name shows that
    // the URI is decoded back to a path.
    const std::string list = FileUri(root_ + "/C/Data/one.txt") + "\r\n" + FileUri(root_ + "/C/Data/two words.txt") + "\r\n";
    Platform::Com::Testing::XdndSourceProgram source(XDND_SOURCE);
    // The last argument asks the source to drop, not just hover.
    EXPECT_TRUE(source.Start(DisplayName(), xWindow_, point, list, "drop"));
    return source.OutputAtEnd();
  }

  std::string root_;
  Log log_;
  Qv::OSWindow* window_ = nullptr;
  HWND handle_ = nullptr;
  unsigned long xWindow_ = 0;
};

TEST_F(OSWindowXdndTest, AControlThatAcceptsFilesIsHandedBothWindowsPaths) {
  // The control is asked first with both paths, then handed the same two, and the source hears
  // copy at both status and finish.
  EXPECT_EQ(DragTwoFilesTo(POINT{30, 30}), "status 1 XdndActionCopy\nfinished 1 XdndActionCopy\n");
  EXPECT_THAT(log_, ElementsAre("accepts asked [C:\\Data\\one.txt] [C:\\Data\\two words.txt]",
                                "accepts dropped [C:\\Data\\one.txt] [C:\\Data\\two words.txt]"));
}

TEST_F(OSWindowXdndTest, AControlThatDeclinesGetsNothingAndTheSourceHearsSo) {
  // The control that declines is asked but is never handed the files.
  EXPECT_EQ(DragTwoFilesTo(POINT{130, 30}), "status 0 none\nfinished 0 none\n");
  EXPECT_THAT(log_, ElementsAre("declines asked [C:\\Data\\one.txt] [C:\\Data\\two words.txt]"));
}

}  // namespace
}  // namespace QvOSWindowXdndTests
