/*
 * Checks the busy-message scope. While it lives, the active root window, or the first root window
 * when none is active, shows the wait cursor, and the status bar shows the text at once. When it
 * ends, the old cursor goes back and the ready text is only queued. The fixture plugs in
 * RecordingServices, which keeps a cursor per window and the shown and queued status texts and
 * logs every call in order, so the expected logs pin down the exact sequence. The
 * BusyMessageDefault tests instead run against real OS windows, a recording status bar, or no
 * application at all.
 */
#include "Device/QvFramework/Application/BusyMessage.h"

#include "Device/QvFramework/Application/Cursors.h"
#include "Device/QvFramework/Application/Testing/RecordingStatusBar.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gmock/gmock.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;
using WindowPtr = Qv::RCPtr<Qv::LRootWindow>;

// Keeps a cursor per window and a status bar's shown and queued texts, and logs every call.
class RecordingServices final : public Qv::IBusyMessageServices {
 public:
  // Returns the window's previous cursor, which the scope hands back at its end; a window never
  // set before yields a null cursor, because operator[] default-inserts one.
  HCURSOR SetCursor(Qv::LRootWindow& window, HCURSOR cursor) override {
    log.push_back(NameOf(window) + " cursor " + CursorName(cursor));
    return std::exchange(cursors[&window], cursor);
  }
  // Immediate texts replace the shown one; the others wait in queuedTexts until ShowQueuedTexts,
  // as a status bar's idle step would.
  QVRESULT SetStatusText(const Qv::StringT<WCHAR, char>& text, bool immediately) override {
    const std::string narrow = text.ToNarrow().GetCString();
    log.push_back("status " + narrow + (immediately ? " now" : " queued"));
    if (immediately) {
      shownText = narrow;
    } else {
      queuedTexts.push_back(narrow);
    }
    return 0;
  }
  // Resetting is logged as the text Ready, so the expected logs read as plain status lines.
  QVRESULT ResetStatusText(bool immediately) override { return SetStatusText(u"Ready", immediately); }

  // The status bar's idle step: the queued texts, in order.
  void ShowQueuedTexts() {
    // Showing the queue in order leaves the last queued text on display.
    for (const std::string& text : queuedTexts) shownText = text;
    queuedTexts.clear();
  }

  // Filled by the fixture, so log lines say main or dialog; any other window logs as ?.
  std::map<const Qv::LRootWindow*, std::string> names;
  std::map<const Qv::LRootWindow*, HCURSOR> cursors;
  std::vector<std::string> log;
  std::string shownText = "Ready";
  std::vector<std::string> queuedTexts;

 private:
  std::string NameOf(const Qv::LRootWindow& window) const {
    const auto found = names.find(&window);
    return found != names.end() ? found->second : "?";
  }
  static std::string CursorName(HCURSOR cursor) {
    if (cursor == nullptr) return "none";
    // Only the two cursors the tests use get names; any other handle logs as other.
    if (cursor == Qv::GetCursor(Qv::CursorWait)) return "wait";
    if (cursor == Qv::GetCursor(Qv::CursorHand)) return "hand";
    return "other";
  }
};

class BusyMessageTest : public ::testing::Test {
 protected:
  BusyMessageTest() {
    Qv::LNotification::EnablePooling(false);
    app = new Qv::LTestApplication();
    EXPECT_EQ(app->RunApplicationStartup(), 0);
    // The main window is created first, so it is the window a scope falls back to when none is
    // active.
    mainWindow = new Qv::LRootWindow(nullptr);
    dialog = new Qv::LRootWindow(nullptr);
    services.names = {{mainWindow.Get(), "main"}, {dialog.Get(), "dialog"}};
    // Installs the recorder globally; the destructor removes it before services, a member, is
    // destroyed, so no later test reaches a dead object.
    Qv::SetBusyMessageServices(&services);
  }
  ~BusyMessageTest() override { Qv::SetBusyMessageServices(nullptr); }

  Qv::RCPtr<Qv::LFrameworkApp> app;
  RecordingServices services;
  WindowPtr mainWindow;
  WindowPtr dialog;
};

TEST_F(BusyMessageTest, WaitCursorGoesToTheActiveDialogAndComesBack) {
  ASSERT_TRUE(app->SetActiveRootWindow(dialog.Get()));
  // Gives the dialog the hand cursor, so the end of the scope shows a distinct value being put
  // back.
  services.cursors[dialog.Get()] = Qv::GetCursor(Qv::CursorHand);
  {
    const Qv::LBusyMessage busy(u"Loading Control Edit Dialog...");
    EXPECT_EQ(services.cursors[dialog.Get()], Qv::GetCursor(Qv::CursorWait));
    EXPECT_EQ(services.shownText, "Loading Control Edit Dialog...") << "shown at once";
  }
  // At both ends the cursor is set before the text, and the closing text is queued rather than
  // shown.
  EXPECT_THAT(services.log, ElementsAre("dialog cursor wait", "status Loading Control Edit Dialog... now",
                                        "dialog cursor hand", "status Ready queued"));
  EXPECT_EQ(services.cursors.count(mainWindow.Get()), 0u) << "the main window is left alone";
}

TEST_F(BusyMessageTest, WithoutActiveWindowTheFirstWindowShowsTheWaitCursor) {
  const Qv::LBusyMessage busy(u"Loading Skin...");
  // With no active window set, the scope picks mainWindow, the first one the fixture created.
  EXPECT_EQ(services.cursors[mainWindow.Get()], Qv::GetCursor(Qv::CursorWait));
  EXPECT_EQ(services.cursors.count(dialog.Get()), 0u);
}

// The status bar keeps the inner text after the inner scope: the resets are only queued.
TEST_F(BusyMessageTest, NestedScopesRestoreInReverse) {
  ASSERT_TRUE(app->SetActiveRootWindow(mainWindow.Get()));
  services.cursors[mainWindow.Get()] = Qv::GetCursor(Qv::CursorHand);
  {
    const Qv::LBusyMessage outer(u"Writing Skin Files...");
    {
      const Qv::LBusyMessage inner(u"Loading Look...");
    }
    EXPECT_EQ(services.cursors[mainWindow.Get()], Qv::GetCursor(Qv::CursorWait)) << "the outer scope's";
    EXPECT_EQ(services.shownText, "Loading Look...");
  }
  // Each scope saves the cursor it found. The inner one saved the outer's wait cursor and puts it
  // back, so only the outer end restores the hand. Both endings only queue Ready, so the shown
  // text stays the inner one until the queue is shown.
  EXPECT_THAT(services.log,
              ElementsAre("main cursor wait", "status Writing Skin Files... now", "main cursor wait",
                          "status Loading Look... now", "main cursor wait", "status Ready queued", "main cursor hand",
                          "status Ready queued"));
  EXPECT_EQ(services.shownText, "Loading Look...");
  services.ShowQueuedTexts();
  EXPECT_EQ(services.shownText, "Ready");
}

// Handlers of what was posted before the scope run before the operation does.
TEST_F(BusyMessageTest, ScopeRunsOneIdlePass) {
  const Qv::RCPtr<Qv::LNotificationCenter> centre = Qv::GetApplicationNotificationCenter();
  // Posting returns a positive value and leaves one notification waiting in the centre.
  ASSERT_GT(centre->PostNotification(Qv::LNotification::Create(Qv::NID_VALUE_CHANGE)), 0);
  ASSERT_EQ(centre->GetCount(), 1u);
  const Qv::LBusyMessage busy(u"Loading Skin...");
  // Making the scope emptied the centre's queue.
  EXPECT_EQ(centre->GetCount(), 0u);
}

// The default services give the cursor to the window's OS window: it shows there whenever the
// pointer is in it, while the other windows keep theirs; the old one comes back at the end (none
// before gives the arrow).
TEST(BusyMessageDefault, TheWaitCursorIsTheActiveWindowsOwnAndItsOldOneComesBack) {
  using Platform::Win32::CursorShownIn;
  using Platform::Win32::InjectMouseMove;
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  // Input state is reset at both ends, so mouse moves injected elsewhere do not carry into or out
  // of this test.
  Platform::Win32::ResetInputState();
  const auto makeWindow = [](const WCHAR* className, int x) {
    auto* window = new Qv::OSWindow;
    EXPECT_TRUE(window->CreateEx(0, className, u"busy", WS_VISIBLE, x, 0, 50, 50, nullptr, nullptr));
    window->AttachRootWindow(Qv::LRenderer::Create(1, window->GetSafeHwnd()));
    return window;
  };
  // Each window is 50 wide: the dialog spans x 100 to 150 and the main window 0 to 50, so x 110
  // and 120 fall in the dialog and x 10 in the main window.
  Qv::OSWindow* dialogWindow = makeWindow(nullptr, 100);
  const HWND mainWindow = makeWindow(Qv::MainWindowClassName, 0)->GetSafeHwnd();
  const HWND dialog = dialogWindow->GetSafeHwnd();
  Platform::Win32::Testing::RunUntilIdle();
  ASSERT_TRUE(app->SetActiveRootWindow(dialogWindow->GetRootWindow().Get()));
  const HCURSOR wait = Qv::GetCursor(Qv::CursorWait);
  const HCURSOR arrow = Qv::GetCursor(Qv::CursorArrow);
  InjectMouseMove(POINT{110, 10});
  {
    const Qv::LBusyMessage busy(u"Loading Control Edit Dialog...");
    EXPECT_EQ(CursorShownIn(dialog), wait);
    InjectMouseMove(POINT{10, 10});
    EXPECT_EQ(CursorShownIn(mainWindow), arrow) << "the main window keeps its cursor";
    InjectMouseMove(POINT{120, 10});
    EXPECT_EQ(CursorShownIn(dialog), wait) << "the dialog shows it whenever the pointer comes back";
  }
  EXPECT_EQ(CursorShownIn(dialog), arrow);
  // Leaving and re-entering the dialog makes it pick its cursor again, so this checks what the
  // window keeps, not just what was last shown.
  InjectMouseMove(POINT{10, 10});
  InjectMouseMove(POINT{120, 10});
  EXPECT_EQ(CursorShownIn(dialog), arrow) << "the dialog's own cursor is the arrow again";
  // The windows are destroyed and the messages pumped before the input state is reset.
  for (HWND window : {dialog, mainWindow}) ::DestroyWindow(window);
  Platform::Win32::Testing::RunUntilIdle();
  Platform::Win32::ResetInputState();
}

class StatusBarApp final : public Qv::LTestApplication {
 public:
  // Overrides the status-bar lookup so the default busy-message services reach a recording bar.
  Qv::RCPtr<Qv::IApplicationStatusBar> GetStatusBar() const override { return statusBar; }
  Qv::RCPtr<Qv::LRecordingStatusBar> statusBar{new Qv::LRecordingStatusBar};
};

TEST(BusyMessageDefault, TheTextGoesThroughTheApplicationsStatusBarOnceItHasAWindow) {
  const Qv::RCPtr<StatusBarApp> app(new StatusBarApp);
  {
    // No root window exists yet, so this scope must not touch the status bar.
    const Qv::LBusyMessage busy(u"Loading Skin...");
  }
  EXPECT_TRUE(app->statusBar->log.empty()) << "no window yet";
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  {
    const Qv::LBusyMessage busy(u"Loading Skin...");
  }
  // The text is sent to show now and Ready is queued, in that order.
  EXPECT_THAT(app->statusBar->log, ElementsAre("now Loading Skin...", "queued Ready"));
}

TEST(BusyMessageDefault, WithoutApplicationNothingChanges) {
  // No application is created in this test, so the scope has no window to give the cursor to; the
  // process cursor must stay as it was, both during the scope and after it.
  const HCURSOR before = ::GetCursor();
  {
    const Qv::LBusyMessage busy(u"Loading Skin...");
    EXPECT_EQ(::GetCursor(), before);
  }
  EXPECT_EQ(::GetCursor(), before);
}

}  // namespace
