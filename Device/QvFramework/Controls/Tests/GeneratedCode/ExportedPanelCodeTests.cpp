// The sources the application editor's export wrote for the Panel's skin folder, compiled into this
// program: the registrations give each of the Panel's own classes its generated class, whose
// skeleton finds its children in the Panel's descriptor, and the string tables header names each id.
#include "AppControls_pch.h"
#include "ControlClassRegistrations.h"
#include "StringTables.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Each test starts from a fresh copy of the Panel's skin folder at C:\Panel and a factory named
// "Panel" attached to a new test application.
class ExportedPanelCodeTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    std::filesystem::copy(PANEL_SKIN_FOLDER, Host(u"C:\\Panel"), std::filesystem::copy_options::recursive);
    app_ = Qv::RCPtr<Qv::LTestApplication>(new Qv::LTestApplication());
    factory_ = Qv::LControlFactory::Create(u"Panel");
    app_->SetControlFactory(factory_);
  }
  // The descriptor and factory references are dropped before FileSystemTest tears down its file
  // system.
  void TearDown() override {
    factory_->SetApplicationDescriptor(nullptr);
    app_->SetControlFactory(nullptr);
    Qv::SetApplicationDescriptor(nullptr);
    FileSystemTest::TearDown();
  }
  Qv::RCPtr<Qv::LTestApplication> app_;
  ControlFactoryRCPtr factory_;
};

TEST_F(ExportedPanelCodeTest, EachOfThePanelsClassesIsRegisteredWithItsGeneratedClass) {
  // Only the generated registrations are made here, with no framework templates; looking up the
  // Panel's own names needs nothing more.
  RegisterControlClasses(factory_);
  const struct {
    const char16_t* name;
    const char* cppClass;
  } classes[] = {
      {u"ControlPanel.MainControl", "LControlPanel_MainControl"},
      {u"ControlPanel.View.Device", "LControlPanel_View_Device"},
      {u"ControlPanel.Panel.DriverStandardProperties", "LControlPanel_Panel_DriverStandardProperties"},
      {u"ControlPanel.Panel.SampleRate", "LControlPanel_Panel_SampleRate"},
      {u"ControlPanel.Panel.BufferSize", "LControlPanel_Panel_BufferSize"},
  };
  for (const auto& each : classes) {
    SCOPED_TRACE(each.cppClass);
    Qv::LControlDescriptor::CreateFunction create = nullptr;
    // A nonzero lookup result ends the test; the create function must then report the class name
    // the generator gave.
    ASSERT_EQ(factory_->GetControlCreateFunction(each.name, create), 0);
    EXPECT_EQ(LControl::GetCreatedClassName(create), each.cppClass);
  }
}

TEST_F(ExportedPanelCodeTest, TheGeneratedMainControlFindsItsChildrenInThePanelsDescriptor) {
  // Framework templates register before the generated classes, and both register before the load,
  // the same order ExportPanelCode uses.
  Qv::RegisterFrameworkTemplates(*factory_, app_->GetRegisteredClassNames());
  RegisterControlClasses(factory_);
  ASSERT_EQ(factory_->LoadApplication(u"C:\\Panel", 9), S_OK);
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor = factory_->FindRootDescriptor(u"mainControl", nullptr);
  ASSERT_TRUE(descriptor);
  // The control is created with no parent and destroyed at the end of the test.
  const Qv::RCPtr<LControl> main = factory_->CreateControl(descriptor, Qv::RCPtr<LControl>());
  ASSERT_TRUE(main);
  // The root must be of the generated class, not the plain LPanel that ExportPanelCode registers
  // for the same name.
  EXPECT_NE(dynamic_cast<LControlPanel_MainControl*>(main.Get()), nullptr);
  EXPECT_TRUE(main->IsInitialized()) << "every child was found";
  main->Destroy();
}

// Each SID_ macro must be a string holding the id's own name without the prefix.
TEST_F(ExportedPanelCodeTest, TheStringTablesHeaderNamesEachIdByItself) {
  EXPECT_EQ(std::u16string(SID_ATTACHED_STATE_ATTACHED), u"ATTACHED_STATE_ATTACHED");
  EXPECT_EQ(std::u16string(SID_HARDWARE_CONFIG_ERROR_TITLE), u"HARDWARE_CONFIG_ERROR_TITLE");
}

}  // namespace
