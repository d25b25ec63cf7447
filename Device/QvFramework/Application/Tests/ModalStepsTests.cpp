// The modal steps of the test application: run one per idle pass of a nested modal run, waiting
// steps held at the front, and a bound past which the run ends instead of hanging the test.
#include "Device/QvFramework/Application/Testing/ModalSteps.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

namespace Qv {
namespace {

using Testing::LBaseTestApplication;

class ModalStepsTest : public ::testing::Test {
 protected:
  ModalStepsTest() {
    // Input state is reset here and again in the destructor, so state left by one test cannot
    // reach the next.
    Platform::Win32::ResetInputState();
    app_ = new LBaseTestApplication(RCPtr<LRefCountedObject>(factory_.Get()));
    owner_ = new OSWindow();
    EXPECT_TRUE(owner_->CreateEx(0, nullptr, u"owner", WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    // Attaching makes the owner a root window of the application, so the destructor's cleanup also
    // covers it.
    owner_->AttachRootWindow(nullptr);
  }
  ~ModalStepsTest() override {
    // All handles are collected before any destroy, because the list is read by index and
    // destroying a window can change it.
    std::vector<HWND> windows;
    for (ULONG index = 0; index < app_->GetRootWindows().GetCount(); ++index) {
      windows.push_back(LRootWindow::From(app_->GetRootWindows().GetAt(index))->GetWindow());
    }
    // Windows are destroyed from the last root to the first.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
      if (IsWindow(*window)) DestroyWindow(*window);
    }
    // The application is released only after its windows are gone.
    app_ = nullptr;
    Platform::Win32::ResetInputState();
  }

  // A dialog of 120 x 60 with a child of the name at its top left, 40 x 20.
  RCPtr<LDialog> MakeDialog(const char16_t* childName) {
    const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(u"Testing.Dialog", u"question", AppSkinName(u"Day")));
    const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
    Testing::At(0, 0, 120, 60)(*layout);
    descriptor->SetLayoutDescriptor(layout);
    descriptor->SetCreateFunction(&LControl::Create<LDialog>);
    const RCPtr<LControl> control = factory_->CreateControl(ConstRCPtr<LControlDescriptor>(descriptor), RCPtr<LControl>());
    const RCPtr<LControl> child(new LControl(control, childName));
    Testing::Describe(child, Testing::At(0, 0, 40, 20));
    // The cast gives null if the factory did not create an LDialog; each test checks for that
    // before use.
    return RCPtr<LDialog>(dynamic_cast<LDialog*>(control.Get()));
  }

  LFrameworkAppLayers layers_;
  RCPtr<LControlFactory> factory_ = LControlFactory::Create(u"Test");
  RCPtr<LBaseTestApplication> app_;
  OSWindow* owner_ = nullptr;
};

TEST_F(ModalStepsTest, StepsRunOnePerIdlePassInsideTheModalRunAndAWaitingStepHoldsTheRest) {
  const RCPtr<LDialog> dialog = MakeDialog(u"child");
  ASSERT_TRUE(dialog);
  std::vector<int> order;
  int waited = 0;
  app_->steps.Add([&] { order.push_back(1); });
  // Trace: pass 1 runs step 1; passes 2 to 4 run this step with waited at 1, 2 and 3, so only the
  // third returns true; pass 5 runs step 3, which ends the dialog with 7.
  app_->steps.AddUntil([&] {
    order.push_back(2);
    return ++waited == 3;
  });
  app_->steps.Add([&] {
    order.push_back(3);
    dialog->EndDialog(7);
  });
  EXPECT_EQ(app_->RunModal(RCPtr<LControl>(dialog), true), 7);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2, 2, 3}));
  EXPECT_FALSE(app_->steps.HasSteps());
}

TEST_F(ModalStepsTest, AStepThatNeverComesTrueFailsTheTestAndEndsTheRunWithCancel) {
  const RCPtr<LDialog> dialog = MakeDialog(u"child");
  ASSERT_TRUE(dialog);
  LONG result = 0;
  // Passes only if the block reports exactly one nonfatal failure whose message contains the given
  // text.
  EXPECT_NONFATAL_FAILURE(
      {
        app_->steps.AddUntil([] { return false; });
        result = app_->RunModal(RCPtr<LControl>(dialog), true);
      },
      "modal steps still waiting");
  // 2 is the Win32 IDCANCEL code, the result given when the bound ends the run.
  EXPECT_EQ(result, 2);
  EXPECT_FALSE(app_->steps.HasSteps());
}

TEST_F(ModalStepsTest, APathFindsEachNameAmongTheChildrenOfTheOneBefore) {
  const RCPtr<LDialog> dialog = MakeDialog(u"target");
  ASSERT_TRUE(dialog);
  const RCPtr<LControl> root(dialog);
  EXPECT_EQ(Testing::FindControlByPath(root, {u"target"}).Get(), root->GetChild(u"target").Get());
  // An empty path gives the root itself.
  EXPECT_EQ(Testing::FindControlByPath(root, {}).Get(), root.Get());
  // A missing name fails the whole path, whether it comes first or last.
  EXPECT_FALSE(Testing::FindControlByPath(root, {u"target", u"missing"}));
  EXPECT_FALSE(Testing::FindControlByPath(root, {u"missing", u"target"}));
  // The dialog was never shown, so it has no window to click in and the click reports failure.
  EXPECT_FALSE(Testing::ClickControlByPath(root, {u"target"})) << "no window to click in";
}

}  // namespace
}  // namespace Qv
