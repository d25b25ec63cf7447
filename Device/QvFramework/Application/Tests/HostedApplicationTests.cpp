// The application base inside a host program: its own GDI+, the exit request as a close of root
// window 0, and that window's modal run as the message loop.
#include "Device/QvFramework/Application/ApplicationBase.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/OSWindow.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

using Testing::LBaseTestApplication;
using Testing::TakeQuitMessage;

// Sets the shell's hosted flag for the scope's lifetime and always resets it to false afterwards,
// so a failing test cannot leave later tests running hosted.
class HostedScope {
 public:
  explicit HostedScope(bool hosted) { ApplicationShell::SetHosted(hosted); }
  ~HostedScope() { ApplicationShell::SetHosted(false); }
};

TEST(HostedApplicationTest, OnlyAHostedApplicationStartsAndEndsGdiPlus) {
  // Both modes run in one test; the count is compared with the value read before the application
  // exists, so GDI+ started elsewhere does not affect the result.
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "hosted" : "not hosted");
    const HostedScope scope(hosted);
    const int before = Platform::GdiPlus::StartedCount();
    RCPtr<LBaseTestApplication> application(new LBaseTestApplication());
    EXPECT_EQ(Platform::GdiPlus::StartedCount(), before + (hosted ? 1 : 0));
    // Releasing the only reference destroys the application, which must end any GDI+ start it
    // made.
    application = nullptr;
    EXPECT_EQ(Platform::GdiPlus::StartedCount(), before);
  }
}

// A hosted application with root window 0 in a window of its own, which goes with its platform
// window.
class HostedWindowTest : public ::testing::Test {
 protected:
  HostedWindowTest() {
    EXPECT_TRUE(window_->CreateEx(0, nullptr, u"hosted", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    window_->AttachRootWindow(nullptr);
    // The handle is kept apart because the OSWindow is deleted with its platform window, so
    // afterwards only the handle can be checked.
    handle_ = window_->GetSafeHwnd();
  }
  ~HostedWindowTest() override {
    // Runs only when the test left the window alive; IsWindow on the saved handle avoids touching
    // the deleted OSWindow.
    if (IsWindow(handle_)) DestroyWindow(handle_);
  }

  // Members are built in declaration order, so the flag is set before the application below is
  // constructed, which makes that application hosted.
  const HostedScope hosted_{true};
  LFrameworkAppLayers layers_;
  RCPtr<LBaseTestApplication> application_{new LBaseTestApplication()};
  OSWindow* window_ = new OSWindow();
  HWND handle_ = nullptr;
};

TEST_F(HostedWindowTest, TheExitRequestClosesTheFirstWindowInsteadOfQuitting) {
  application_->ReceiveNotification(nullptr, LNotification::Create(NID_APP_EXIT_REQ));
  EXPECT_TRUE(application_->IsExiting());
  EXPECT_TRUE(window_->GetRootWindow()->IsCloseRequested());
  // No quit message may be posted; the close of root window 0 stands in for it.
  EXPECT_FALSE(TakeQuitMessage());
  // The requested close is carried out on an idle pass, which destroys the platform window.
  application_->OnIdle(false);
  EXPECT_FALSE(IsWindow(handle_));
}

TEST_F(HostedWindowTest, TheLoopIsTheFirstWindowsModalRunUntilTheExitRequest) {
  bool modalDuringLoop = false;
  // The first idle pass records whether the window's modal run is active and sends the exit
  // request; once that is recorded true, later passes return early.
  application_->onIdle = [&] {
    if (modalDuringLoop) return;
    modalDuringLoop = window_->IsModal();
    application_->ReceiveNotification(nullptr, LNotification::Create(NID_APP_EXIT_REQ));
  };
  application_->RunMessageLoop();
  EXPECT_TRUE(modalDuringLoop);
  EXPECT_FALSE(IsWindow(handle_));
  // Closing the window also removes it from the application's root windows.
  EXPECT_EQ(application_->GetRootWindows().GetCount(), 0u);
}

}  // namespace
}  // namespace Qv
