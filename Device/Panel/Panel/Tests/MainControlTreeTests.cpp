// The shipped main control created whole, as the program creates it: the framework's start-up and
// the panel's classes registered, the descriptor embedded. A program of its own: the loaded
// application is the process's.
#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/Locale.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PanelTests {
namespace {

void CollectComboBoxes(const Qv::LControl& control, std::vector<std::string>& names) {
  if (dynamic_cast<const Qv::LComboBox*>(&control) != nullptr) names.push_back(Platform::ToUtf8(control.GetName().GetCString()));
  const auto& children = control.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    CollectComboBoxes(*children.GetAt(index, Qv::LControl::InsertionOrder), names);
  }
}

TEST(MainControlTreeTest, TheShippedMainControlIsCreatedWholeAndItsReleaseFreesIt) {
  const LONG before = Qv::LControl::GetLiveCount();
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Panel");
  ASSERT_EQ(factory->LoadApplication(u"::", GetUserDefaultLangID()), S_OK);
  app->SetControlFactory(factory);
  ASSERT_EQ(Qv::RunFrameworkStartup(*app), 0);
  LApplication::RegisterPanelClasses(*factory);

  const Qv::RCPtr<Qv::LControlDescriptor> main = factory->FindRootDescriptor(u"mainControl");
  ASSERT_TRUE(main);
  Qv::RCPtr<Qv::LRootWindow> window = Qv::LRootWindow::Create({0, 0, 324, 200}, u"Panel");
  ASSERT_TRUE(window);
  Qv::RCPtr<Qv::LControl> top;
  try {
    top = factory->CreateControl(main, window);
  } catch (const std::exception& error) {
    FAIL() << error.what();
  }
  ASSERT_TRUE(top);
  window->SetRootControl(top);
  window->OnIdle(true);
  EXPECT_TRUE(top->IsInitialized());
  // The window's keyboard focus reaches the first control in tab order: keys, Alt+F4 among them,
  // go through the focused control.
  window->RestoreFocus();
  if (const Qv::RCPtr<Qv::LControl> focused = window->GetFocusedControl()) {
    EXPECT_EQ(Platform::ToUtf8(focused->GetName().GetCString()), "comboBoxSampleRate");
  } else {
    ADD_FAILURE() << "no control took the focus";
  }
  std::vector<std::string> combos;
  CollectComboBoxes(*top, combos);
  EXPECT_THAT(combos, ::testing::UnorderedElementsAre("comboBoxClockSource", "comboBoxSampleRate", "comboBoxBuffer"));
  EXPECT_GT(Qv::LControl::GetLiveCount() - before, 20);

  top = nullptr;
  window->SetRootControl(nullptr);
  window = nullptr;
  EXPECT_EQ(Qv::LControl::GetLiveCount(), before);
  Qv::ShutdownFramework(*app);
  app->SetControlFactory(nullptr);
  Qv::SetApplicationDescriptor(nullptr);
}

}  // namespace
}  // namespace PanelTests
