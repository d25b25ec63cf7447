// The program shell in a program that carries its version information but no application
// descriptor, as a broken build would.
#include "Device/QvFramework/Application/ApplicationBase.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

namespace {

class NeverStartedApplication : public Qv::LApplicationBase<NeverStartedApplication> {
 public:
  using LApplicationBase::LApplicationBase;

  String GetSettingsVersion() const override { return u"1_0_0"; }
  String GetMainControlName() const override { return u"mainControl"; }
  Qv::IIniFileManager::Handle GetSettingsFile(LONG) override { return nullptr; }
  LONG GetRendererType() const override { return 1; }
  bool QueryExit() override { return true; }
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

}  // namespace
