// The application base with the program's part answered plainly for its tests: no folders, no
// settings files; QueryExit answers what the test sets, and an idle hook and a queue of modal steps
// (ModalSteps.h) let a test act inside a running loop, nested modal runs included; steps that
// overrun their bound fail the test. And the check for the quit a test's exit request posts.
#pragma once

#include "Device/QvFramework/Application/ApplicationBase.h"
#include "Device/QvFramework/Application/Testing/ModalSteps.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gtest/gtest.h>

#include <functional>

namespace Qv::Testing {

class LBaseTestApplication : public LApplicationBase<LBaseTestApplication> {
 public:
  explicit LBaseTestApplication(const RCPtr<LRefCountedObject>& controlFactory = nullptr)
      : LApplicationBase(controlFactory, GetFrameworkStringTable(), u"Panel.exe -x") {}

  String GetCompanyName() const override { return u"Veloxa"; }
  String GetProductName() const override { return u"Panel"; }
  String GetProductVersion() const override { return u"1.0.0"; }
  String GetSettingsVersion() const override { return u"1_0_0"; }
  String GetApplicationName() const override { return GetProductName(); }
  String GetMainControlName() const override { return u"mainControl"; }
  String GetFolder(LONG) const override { return String(); }
  IIniFileManager::Handle GetSettingsFile(LONG) override { return nullptr; }
  LONG GetRendererType() const override { return 1; }
  bool QueryExit() override { return exitAllowed; }
  // The hook first, then the front modal step, then the framework's idle pass, which carries out
  // what they asked (a dialog's end); another pass is wanted while steps remain.
  bool OnIdle(bool firstPass) override {
    if (onIdle) onIdle();
    if (steps.RunPass(*this) == ModalSteps::Pass::Overran) {
      ADD_FAILURE() << "modal steps still waiting after " << ModalSteps::DefaultBound << " idle passes";
    }
    return LApplicationBase::OnIdle(firstPass) || steps.HasSteps();
  }

  bool exitAllowed = true;
  std::function<void()> onIdle;
  ModalSteps steps;
};

// Takes a WM_QUIT from the thread's queue: whether there was one. Other messages stay (a shown
// window's paint would come back for ever).
inline bool TakeQuitMessage() {
  MSG message{};
  return PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

}  // namespace Qv::Testing
