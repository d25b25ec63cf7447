// The application's root-window list, its idle pass over the windows, the exit request's closing
// and Run, over recording windows and an application whose loop and hooks log what they do.
#include "Device/QvFramework/Application/FrameworkApp.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Qv::LNotification;

// What the windows and the application did, in order.
std::vector<std::string> g_log;
int g_liveWindows = 0;

class RecordingWindow : public Qv::IApplicationWindow {
 public:
  explicit RecordingWindow(std::string name, bool idleWork = false) : m_name(std::move(name)), m_idleWork(idleWork) {
    ++g_liveWindows;
  }
  // Unlisted as it goes, as a root window is.
  ~RecordingWindow() override {
    if (Qv::LFrameworkApp* app = Qv::GetFrameworkApp()) app->RemoveRootWindow(this);
    --g_liveWindows;
  }

  bool OnIdle(bool firstPass) override {
    g_log.push_back(m_name + (firstPass ? " idle first" : " idle"));
    if (onIdle) onIdle();
    return m_idleWork;
  }
  void Close() override { g_log.push_back(m_name + " close"); }
  void RedrawAll() override { g_log.push_back(m_name + " redraw"); }
  Qv::RCPtr<Qv::LMeasurementRenderer> GetMeasurementRenderer() const override { return nullptr; }

  std::function<void()> onIdle;

 private:
  std::string m_name;
  bool m_idleWork;
};

using WindowPtr = Qv::RCPtr<RecordingWindow>;

class LoggingApp : public Qv::LFrameworkApp {
 public:
  LoggingApp() : LFrameworkApp(Qv::GetFrameworkStringTable()) {}

  bool OnIdle(bool firstPass) override {
    g_log.push_back(firstPass ? "pass first" : "pass");
    return LFrameworkApp::OnIdle(firstPass);
  }
  void OnPreRun() override { g_log.push_back("pre-run"); }
  void RunMessageLoop() override {
    g_log.push_back("loop");
    if (failInLoop) throw std::runtime_error("a control failed");
  }

  bool failInLoop = false;
};

class FrameworkAppWindowsTest : public testing::Test {
 protected:
  FrameworkAppWindowsTest() {
    g_log.clear();
    Platform::Win32::TakeMessageBoxes();
    app = new LoggingApp;
    EXPECT_EQ(app->RunApplicationStartup(), 0);
  }
  ~FrameworkAppWindowsTest() override {
    windows.clear();
    app = nullptr;
    EXPECT_EQ(g_liveWindows, 0) << "the application keeps no window past its walks";
  }

  // Windows listed in this order: index 0 the main window.
  void List(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      windows.push_back(WindowPtr(new RecordingWindow(name)));
      app->AddRootWindow(windows.back().Get());
    }
  }

  Qv::RCPtr<LoggingApp> app;
  std::vector<WindowPtr> windows;
};

TEST_F(FrameworkAppWindowsTest, AWindowIsListedOnceAtTheIndexItFirstGot) {
  List({"main", "dialog"});
  EXPECT_EQ(app->AddRootWindow(windows[0].Get()), 0);
  EXPECT_EQ(app->AddRootWindow(windows[1].Get()), 1);
  EXPECT_EQ(app->GetRootWindows().GetCount(), 2u);
  EXPECT_EQ(app->AddRootWindow(nullptr), -1);
}

TEST_F(FrameworkAppWindowsTest, RemovingAWindowMovesTheLaterOnesDownAndAnswersTheCountLeft) {
  List({"main", "dialog", "popup"});
  EXPECT_EQ(app->RemoveRootWindow(windows[1].Get()), 2);
  ASSERT_EQ(app->GetRootWindows().GetCount(), 2u);
  EXPECT_EQ(app->GetRootWindows().GetAt(1), windows[2].Get());
  EXPECT_EQ(app->RemoveRootWindow(windows[1].Get()), -1) << "no longer listed";
  EXPECT_EQ(app->RemoveRootWindow(nullptr), -1);
  EXPECT_EQ(app->GetRootWindows().GetCount(), 2u);
}

TEST_F(FrameworkAppWindowsTest, EveryWindowRunsItsIdleStepLatestFirstWhateverTheOthersAnswer) {
  windows.push_back(WindowPtr(new RecordingWindow("main")));
  windows.push_back(WindowPtr(new RecordingWindow("busy", true)));
  windows.push_back(WindowPtr(new RecordingWindow("popup")));
  for (const WindowPtr& window : windows) app->AddRootWindow(window.Get());
  EXPECT_TRUE(app->OnIdle(true));
  EXPECT_EQ(g_log, (std::vector<std::string>{"pass first", "popup idle first", "busy idle first", "main idle first"}));
  app->RemoveRootWindow(windows[1].Get());
  EXPECT_FALSE(app->OnIdle(false)) << "no window has idle work left";
}

// A handler in the latest window's idle step closes two lower windows for good: the walk goes on
// over what it holds, visits neither, and they go once it is over.
TEST_F(FrameworkAppWindowsTest, WindowsThatLeaveDuringTheIdleWalkAreNotVisitedAndGoAfterIt) {
  List({"main", "dialog", "popup"});
  RecordingWindow* popup = windows[2].Get();
  popup->onIdle = [&] {
    for (int index = 0; index < 2; ++index) app->RemoveRootWindow(windows[index].Get());
    windows.erase(windows.begin(), windows.begin() + 2);
  };
  EXPECT_FALSE(app->OnIdle(true));
  EXPECT_EQ(g_log, (std::vector<std::string>{"pass first", "popup idle first"}));
  EXPECT_EQ(g_liveWindows, 1);
  ASSERT_EQ(app->GetRootWindows().GetCount(), 1u);
  EXPECT_EQ(app->GetRootWindows().GetAt(0), popup);
}

TEST_F(FrameworkAppWindowsTest, TheExitRequestClosesTheLaterWindowsLatestFirstButNeverTheMainOne) {
  List({"main", "dialog", "popup"});
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(app->IsExiting());
  EXPECT_EQ(g_log, (std::vector<std::string>{"popup close", "dialog close"}));

  g_log.clear();
  windows.resize(1);
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(g_log.empty()) << "with only the main window nothing is closed";
}

TEST_F(FrameworkAppWindowsTest, RunDrawsTheMainWindowThenRunsTheHookBothPassesAndTheLoop) {
  List({"main", "popup"});
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"main redraw", "pre-run", "pass first", "popup idle first",
                                             "main idle first", "loop", "pass first", "popup idle first",
                                             "main idle first"}));
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
}

TEST_F(FrameworkAppWindowsTest, RunWithoutWindowsSkipsTheDrawing) {
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre-run", "pass first", "loop", "pass first"}));
  EXPECT_FALSE(app->GetMeasurementRenderer());
}

TEST_F(FrameworkAppWindowsTest, AnExceptionOutOfTheLoopShowsOneStartupErrorBoxAndPostsOneExitRequest) {
  app->failInLoop = true;
  Qv::StringT<WCHAR, char> text;
  ASSERT_TRUE(Qv::GetFrameworkStringTable()->GetString(u"STARTUP_ERROR", &text));
  Qv::StringT<WCHAR, char> caption;
  ASSERT_TRUE(Qv::GetFrameworkStringTable()->GetString(u"STARTUP_ERROR_CAPTION", &caption));

  EXPECT_EQ(app->Run(), 0);
  const std::vector<Platform::Win32::MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text.GetCString());
  EXPECT_EQ(boxes[0].caption, caption.GetCString());
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre-run", "pass first", "loop", "pass first"}))
      << "the loop is not entered again";
  EXPECT_TRUE(app->IsExiting()) << "the last pass delivered the exit request";
  EXPECT_EQ(Qv::GetApplicationNotificationCenter()->GetCount(), 0u) << "one request, delivered";
}

}  // namespace
