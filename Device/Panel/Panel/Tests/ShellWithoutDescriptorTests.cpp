// The program shell in a program that carries its version information but no application
// descriptor, as a broken build would.
#include "Device/Panel/Panel/Testing/PlainShellApplication.h"
#include "Device/QvFramework/Application/ApplicationBase.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

namespace {

class NeverStartedApplication : public PlainShellApplication<NeverStartedApplication> {
 public:
  using PlainShellApplication::PlainShellApplication;
};

class ShellWithoutDescriptorTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(ShellWithoutDescriptorTest, TheStartUpErrorBoxIsShownAndTheProcessEndsWithOne) {
  Qv::LFrameworkAppLayers layers;
  Platform::Win32::TakeMessageBoxes();
  Qv::MFCFrameworkApp<NeverStartedApplication> shell;
  EXPECT_EQ(shell.Main(nullptr, nullptr, nullptr, SW_SHOWNORMAL), Qv::ApplicationShell::ExitCodeStartupError);
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(Qv::MFCFrameworkApp<NeverStartedApplication>::GetApplication(), nullptr);
}

// The host calls InitInstance itself: the failed load must not reach it as an exception.
TEST_F(ShellWithoutDescriptorTest, AHostedStartShowsTheErrorBoxAndAnswersFalse) {
  Platform::Win32::TakeMessageBoxes();
  Qv::MFCFrameworkApp<NeverStartedApplication> shell;
  ASSERT_TRUE(shell.IsHosted());
  EXPECT_FALSE(shell.InitInstance());
  EXPECT_EQ(Platform::Win32::TakeMessageBoxes().size(), 1u);
  EXPECT_EQ(shell.GetProcessExitCode(), Qv::ApplicationShell::ExitCodeStartupError);
  EXPECT_EQ(shell.ExitInstance(), 1);
}

}  // namespace
