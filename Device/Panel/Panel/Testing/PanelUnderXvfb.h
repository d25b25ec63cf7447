// Test fixture: the Panel's application in the test process (PanelSession.h) on its own Xvfb, its
// device engine reaching the simulated Kestrel through the installed library stand-in, whose
// controls the test drives mid-run; the library and the product installed as the installer leaves
// them. Without Xvfb or xdotool the tests are skipped with a message.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#pragma once

#include <gtest/gtest.h>

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Device/Panel/Panel/Testing/NamedControl.h"
#include "Device/Panel/Panel/Testing/PanelSession.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"

#include <memory>
#include <string>
#include <vector>

namespace PanelTesting {

class PanelUnderXvfb : public Linkbay::Testing::InstalledLinkbay {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<Platform::Win32::Testing::XvfbServer>();
    if (!server_->Start()) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 tests skipped";
    if (!Platform::Win32::Testing::RunXdotool(server_->DisplayName(), {"version"})) {
      GTEST_SKIP() << "xdotool is not installed: X11 tests skipped";
    }
    InstalledLinkbay::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
    ASSERT_TRUE(DeviceControlTesting::WriteProductValues());
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
    Platform::Win32::TakeMessageBoxes();
    panel_ = std::make_unique<PanelSession>(server_->DisplayName(), [this] { waitIdle(); });
  }

  // A run still going is ended as Alt+F4 ends it.
  void TearDown() override {
    panel_.reset();
    Qv::SetInstanceHandle(nullptr);
    if (module_ != nullptr) InstalledLinkbay::TearDown();
  }

  void Start() {
    const std::string failed = panel_->Start();
    ASSERT_EQ(failed, "");
  }

  Qv::RCPtr<Qv::LControl> Control(const char16_t* name) const { return OnlyDescendantNamed(*panel_->Top(), name); }
  Qv::RCPtr<Qv::LComboBox> Combo(const char16_t* name) const {
    return Qv::RCPtr<Qv::LComboBox>(dynamic_cast<Qv::LComboBox*>(Control(name).Get()));
  }
  std::vector<uint32_t> PixelsOf(const char16_t* name) {
    return panel_->PixelsOf(PanelSession::AreaOf(*Control(name)));
  }

  static inline std::unique_ptr<Platform::Win32::Testing::XvfbServer> server_;
  std::unique_ptr<PanelSession> panel_;
};

}  // namespace PanelTesting
