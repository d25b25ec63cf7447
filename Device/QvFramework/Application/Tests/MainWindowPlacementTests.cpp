// The main window made from the saved placement of the last run, in a fresh Windows root whose
// profile file holds it.
#include "Device/QvFramework/Application/ApplicationBase.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

class MainWindowPlacementTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    const RCPtr<LControlDescriptor> main(new LControlDescriptor(u"Testing.Panel", u"mainControl", AppSkinName(u"Day")));
    const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
    Testing::At(0, 0, 324, 200)(*layout);
    main->SetLayoutDescriptor(layout);
    RCPtrArray<LControlDescriptor, 1, 0> roots;
    roots.AddItem(main);
    RCPtrArray<LAppSkin, 1, 0> skins;
    skins.AddItem(LAppSkin::Create(AppSkinName(u"Day"), nullptr, nullptr, roots));
    factory_->SetApplicationDescriptor(LApplicationDescriptor::Create(u"App", skins));
    shell_.SetRegistryKey(u"Veloxa");
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    shell_.m_pMainWnd = nullptr;
    factory_->SetApplicationDescriptor(nullptr);
    FileSystemTest::TearDown();
  }

  // The main window of a new application, as the last run left it.
  HWND MakeMainWindow() {
    RCPtr<Testing::LBaseTestApplication> application(
        new Testing::LBaseTestApplication(RCPtr<LRefCountedObject>(factory_.Get())));
    EXPECT_EQ(application->CreateMainWindow(1), 0);
    window_ = application->GetMainWindow() != nullptr ? application->GetMainWindow()->GetSafeHwnd() : nullptr;
    return window_;
  }

  LFrameworkAppLayers layers_;
  RCPtr<LControlFactory> factory_ = LControlFactory::Create(u"Test");
  CWinApp shell_{u"Panel"};
  HWND window_ = nullptr;
};

TEST_F(MainWindowPlacementTest, AWindowSavedMinimisedOpensRestoredWhereItWas) {
  const WINDOWPLACEMENT saved{sizeof(WINDOWPLACEMENT), 0, SW_SHOWMINIMIZED, {-1, -1}, {-1, -1}, {50, 60, 374, 260}};
  ASSERT_TRUE(shell_.WriteProfileBinary(MainWindowClassName, WindowPlacementEntry, reinterpret_cast<const BYTE*>(&saved),
                                        sizeof saved));
  const HWND window = MakeMainWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsIconic(window));
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 50);
  EXPECT_EQ(rect.top, 60);
}

// The main window deletes itself with its platform window; what the program asks of MFC's main
// window afterwards (the box owner, the destroy of a failed run) must not reach the deleted object.
TEST_F(MainWindowPlacementTest, AClosedMainWindowIsNoLongerTheProgramsMainWindow) {
  const HWND window = MakeMainWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(shell_.m_pMainWnd, nullptr);
  DestroyWindow(window);
  EXPECT_EQ(shell_.m_pMainWnd, nullptr);
}

}  // namespace
}  // namespace Qv
