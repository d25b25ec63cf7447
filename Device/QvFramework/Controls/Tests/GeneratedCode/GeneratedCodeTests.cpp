// The code the generators wrote for the fixture application, compiled into this program: its
// registration function registers exactly the application's classes, each creating a control of
// its generated class, whose skeleton finds its children.
#include "AppControls_pch.h"
#include "ControlClassRegistrations.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Tests/GeneratedCode/FixtureApplication.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a test application holding a fresh factory named "Fixture"; no descriptor is set
// until a test sets one.
class GeneratedCodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = Qv::RCPtr<Qv::LTestApplication>(new Qv::LTestApplication());
    factory_ = Qv::LControlFactory::Create(u"Fixture");
    app_->SetControlFactory(factory_);
  }
  void TearDown() override {
    factory_->SetApplicationDescriptor(nullptr);
    app_->SetControlFactory(nullptr);
  }
  Qv::RCPtr<Qv::LTestApplication> app_;
  ControlFactoryRCPtr factory_;
};

TEST_F(GeneratedCodeTest, RegistersExactlyTheApplicationsClassesWithTheirGeneratedClasses) {
  RegisterControlClasses(factory_);
  // Every class in the fixture's list must resolve and create its generated C++ class; a failed
  // lookup ends the test.
  for (const auto& each : GeneratedCodeFixture::Classes) {
    SCOPED_TRACE(each.cppClass);
    Qv::LControlDescriptor::CreateFunction create = nullptr;
    ASSERT_EQ(factory_->GetControlCreateFunction(each.name, create), 0);
    EXPECT_EQ(LControl::GetCreatedClassName(create), each.cppClass);
  }
  Qv::LControlDescriptor::CreateFunction create = nullptr;
  // The generated function registers no framework class, so looking one up throws.
  EXPECT_ANY_THROW(factory_->GetControlCreateFunction(u"Framework.Button", create)) << "only the application's own";
}

TEST_F(GeneratedCodeTest, TheGeneratedPanelFindsItsChildrenOfFrameworkAndApplicationClasses) {
  // Both framework templates and generated classes are registered, since the roots hold children
  // of both kinds.
  Qv::RegisterFrameworkTemplates(*factory_, app_->GetRegisteredClassNames());
  RegisterControlClasses(factory_);
  const Qv::RCPtr<Qv::LApplicationDescriptor> application = GeneratedCodeFixture::MakeApplication();
  factory_->SetApplicationDescriptor(application);
  const auto& roots = application->GetSkins().GetAt(0)->GetRoots();
  // Each root is created with no parent and destroyed at once; the loop covers both main and
  // dialog.
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    const Qv::RCPtr<LControl> control = factory_->CreateControl(roots.GetAt(index), Qv::RCPtr<LControl>());
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->IsInitialized()) << "every child was found";
    control->Destroy();
  }
  // main is created again to check its class and that its child named detail has the generated
  // DetailView class.
  const Qv::RCPtr<LControl> main = factory_->CreateControl(roots.GetAt(0), Qv::RCPtr<LControl>());
  EXPECT_NE(dynamic_cast<LFixture_MainPanel*>(main.Get()), nullptr);
  EXPECT_NE(dynamic_cast<LFixture_DetailView*>(main->GetChild(u"detail").Get()), nullptr);
  main->Destroy();
}

}  // namespace
