// The keyboard focus of a control tree in a headless OS window as the window itself loses and
// regains the focus.
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gtest/gtest.h>

namespace QvRootWindowFocusTests {
namespace {

using ControlPtr = Qv::RCPtr<Qv::LControl>;
using Platform::Win32::Testing::RunUntilIdle;

// Two visible 200 x 100 windows: one holds top with focusable a at x 0 and b at x 50, and the
// other exists only as a place to move the keyboard focus to.
class RootWindowFocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears injected input state before and after each test, so focus and key state do not carry
    // over between tests.
    Platform::Win32::ResetInputState();
    app_ = Qv::RCPtr<Qv::LFrameworkApp>(new Qv::LTestApplication());
    window_ = Make(u"tree");
    other_ = Make(u"other");
    const Qv::RCPtr<Qv::LRootWindow>& root = window_->GetRootWindow();
    top_ = Add(nullptr, u"top", 0);
    root->SetRootControl(top_);
    Qv::Testing::Describe(top_, Qv::Testing::At(0, 0, 200, 100));
    a_ = Add(top_, u"a", 0);
    b_ = Add(top_, u"b", 50);
  }

  void TearDown() override {
    a_ = b_ = top_ = nullptr;
    window_->GetRootWindow()->SetRootControl(nullptr);
    // Destroying the handles deletes the OSWindow objects, so the pointers are never deleted here.
    for (Qv::OSWindow* window : {window_, other_}) {
      if (window != nullptr && IsWindow(window->GetSafeHwnd())) ::DestroyWindow(window->GetSafeHwnd());
    }
    RunUntilIdle();
    Platform::Win32::ResetInputState();
    app_ = nullptr;
    OleUninitialize();
  }

  static Qv::OSWindow* Make(const char16_t* title) {
    auto* window = new Qv::OSWindow;
    EXPECT_TRUE(window->CreateEx(0, nullptr, title, WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    window->AttachRootWindow(nullptr);
    RunUntilIdle();
    return window;
  }

  static ControlPtr Add(const ControlPtr& parent, const char16_t* name, LONG x) {
    const ControlPtr control(new Qv::LControl(parent, name));
    if (parent) Qv::Testing::Describe(control, Qv::Testing::At(x, 0, 40, 40));
    // Makes the control focusable so that TakeFocus can succeed.
    control->SetNotFocusable(false);
    return control;
  }

  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::OSWindow* window_ = nullptr;
  Qv::OSWindow* other_ = nullptr;
  ControlPtr top_;
  ControlPtr a_;
  ControlPtr b_;
};

TEST_F(RootWindowFocusTest, TheControlThatHadTheFocusGetsItBackWithTheWindow) {
  ::SetFocus(window_->GetSafeHwnd());
  RunUntilIdle();
  // Asks for focus only once the window holds the keyboard focus.
  ASSERT_GE(b_->TakeFocus(true), 0);

  ::SetFocus(other_->GetSafeHwnd());
  RunUntilIdle();
  EXPECT_FALSE(b_->HasFocus()) << "no control of a window without the keyboard focus has it";
  // While the window is without focus, the root window keeps b as the control to restore.
  EXPECT_EQ(window_->GetRootWindow()->GetSavedFocusControl().Get(), b_.Get());

  ::SetFocus(window_->GetSafeHwnd());
  RunUntilIdle();
  EXPECT_TRUE(b_->HasFocus()) << "not the first control, where the top-level control would put it";
}

}  // namespace
}  // namespace QvRootWindowFocusTests
