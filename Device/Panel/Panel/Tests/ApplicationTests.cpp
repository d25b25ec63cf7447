/*
 * Tests of the panel's application, run over a test file system with the test program's own module
 * as the instance handle. They cover how the renderer option on the command line reaches the
 * settings file, and the once-per-process reading of the renderer type. They also cover the range
 * check on a stored type, the settings folders and files, the cursor lookup, the embedded version
 * texts and the exit query. Each test makes a fresh application, and the framework layers member
 * supplies the framework application that it needs.
 */
#include "Device/Panel/Panel/Application.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Device/QvFramework/Utilities/Storage/CursorNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

namespace {

using String = LApplication::String;

class ApplicationTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // The shell records the program's module for its resources.
  void SetUp() override {
    FileSystemTest::SetUp();
    // Resources such as the icon, the cursors and the version texts load from this module.
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    // Cleared before the base teardown so that no later test sees this program's handle.
    Qv::SetInstanceHandle(nullptr);
    FileSystemTest::TearDown();
  }

  Qv::RCPtr<LApplication> MakeApplication() {
    return new LApplication(nullptr, Qv::GetFrameworkStringTable(), u"Panel.exe");
  }

  // "RendererType" as the application settings file holds it now.
  int StoredRendererType(LApplication& application) {
    // The default is -1, so a key missing from the file reads as -1 and cannot pass for a stored
    // type.
    int value = -1;
    application.GetIniFileManager()->GetInt(application.GetSettingsFile(LApplication::ApplicationSettings),
                                            u"RendererType", -1, &value);
    return value;
  }

  Qv::LFrameworkAppLayers m_layers;
};

TEST_F(ApplicationTest, RendererGdiOnTheCommandLineStoresRendererTypeOne) {
  struct Case {
    const char16_t* line;
    int stored;
  };
  // Case does not matter after a dash or a slash. A word that only begins with the option does not
  // match, and the test expects 0 stored instead of 1.
  const Case cases[] = {
      {u"C:\\Program Files\\Veloxa\\Panel.exe -Renderer_GDI", 1},
      {u"C:\\Program Files\\Veloxa\\Panel.exe /renderer_gdi", 1},
      {u"C:\\Program Files\\Veloxa\\Panel.exe -renderer_gdix", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.line).ToNarrow().GetCString());
    Qv::RCPtr<LApplication> application = MakeApplication();
    // Every case starts from a stored type other than 1, so a stored 1 can only come from the
    // parse.
    ASSERT_TRUE(application->SetRendererType(LApplication::RendererOpenGL));
    EXPECT_EQ(application->ParseCommandLine(c.line), 0);
    EXPECT_EQ(StoredRendererType(*application), c.stored);
  }
}

// The only test that reads the renderer type: the process keeps the first value it reads.
TEST_F(ApplicationTest, RendererTypeIsReadOncePerProcess) {
  Qv::RCPtr<LApplication> application = MakeApplication();
  // The first GetRendererType fixes the value for the process. The later set changes the file,
  // which StoredRendererType shows, but not what GetRendererType returns.
  ASSERT_TRUE(application->SetRendererType(LApplication::RendererOpenGL));
  EXPECT_EQ(application->GetRendererType(), LApplication::RendererOpenGL);
  ASSERT_TRUE(application->SetRendererType(LApplication::RendererDirect3D9));
  EXPECT_EQ(StoredRendererType(*application), LApplication::RendererDirect3D9);
  EXPECT_EQ(application->GetRendererType(), LApplication::RendererOpenGL);
}

TEST(ApplicationRendererTypeTest, AStoredValueOutsideTheTypesCountsAsGdiPlus) {
  const struct {
    int stored;
    LONG type;
  } cases[] = {{-1, 1}, {0, 0}, {1, 1}, {2, 2}, {3, 1}, {-2147483647 - 1, 1}, {2147483647, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(LApplication::CheckRendererType(c.stored), c.type);
  }
}

TEST_F(ApplicationTest, SettingsFilesLieUnderTheCompanyAndTheClassId) {
  Qv::RCPtr<LApplication> application = MakeApplication();
  // Folder 2 is the common data folder and folder 3 the per-user local one, both under the same
  // company and class-id subfolder. Folder 1 is "::", the program's resources.
  const std::string common = application->GetFolder(2).ToNarrow().GetCString();
  EXPECT_EQ(common, "C:\\ProgramData\\Veloxa\\{56741447-a527-415f-bdb6-8538c7e05d71}");
  const std::string local = application->GetFolder(3).ToNarrow().GetCString();
  // Only the tail is checked, because the user's profile path differs from machine to machine.
  EXPECT_NE(local.find("\\AppData\\Local\\Veloxa\\{56741447-a527-415f-bdb6-8538c7e05d71}"), std::string::npos) << local;
  EXPECT_EQ(application->GetFolder(1), String(u"::"));

  const auto applicationSettings = application->GetSettingsFile(LApplication::ApplicationSettings);
  const auto userSettings = application->GetSettingsFile(LApplication::UserSettings);
  EXPECT_NE(applicationSettings, nullptr);
  EXPECT_NE(userSettings, nullptr);
  // The two kinds of settings give two different files, and asking again gives the same object.
  // Index 2 names no settings file, so it gives null.
  EXPECT_NE(applicationSettings, userSettings);
  EXPECT_EQ(application->GetSettingsFile(LApplication::ApplicationSettings), applicationSettings);
  EXPECT_EQ(application->GetSettingsFile(2), nullptr);
}

TEST_F(ApplicationTest, CursorsAreTheProgramsOnlyForTheFrameworksOwnNames) {
  Qv::RCPtr<LApplication> application = MakeApplication();
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // This is the program's own cursor resource, which the test expects the framework's drop-copy
  // name to map to.
  const HCURSOR programsCopy = LoadCursorW(Qv::GetInstanceHandle(), reinterpret_cast<LPCWSTR>(ULONG_PTR{103}));
  // Magnify and vertical split get no cursor at all, not even the arrow.
  EXPECT_EQ(application->GetCursor(Qv::CursorMag), nullptr);
  EXPECT_EQ(application->GetCursor(Qv::CursorSplitV), nullptr);
  ASSERT_NE(programsCopy, nullptr);
  EXPECT_NE(programsCopy, arrow);
  EXPECT_EQ(application->GetCursor(Qv::CursorDropCopy), programsCopy);
  const HCURSOR programsMove = application->GetCursor(Qv::CursorDropMove);
  EXPECT_NE(programsMove, nullptr);
  EXPECT_NE(programsMove, programsCopy);
  // A separately built equal text is not the framework's constant.
  EXPECT_EQ(application->GetCursor(String(u"UI_CURSOR_MAG")), arrow);
  EXPECT_EQ(application->GetCursor(String(u"UI_CURSOR_DROP_COPY")), arrow);
  // The framework's I-beam name maps to the system I-beam, not to a program resource.
  EXPECT_EQ(application->GetCursor(Qv::CursorIBeam), LoadCursorW(nullptr, IDC_IBEAM));
}

TEST_F(ApplicationTest, TheProgramCarriesItsIconAndVersionTexts) {
  Qv::RCPtr<LApplication> application = MakeApplication();
  EXPECT_NE(application->GetApplicationIcon(), nullptr);
  EXPECT_EQ(application->GetCompanyName(), String(u"Veloxa"));
  EXPECT_EQ(application->GetProductName(), String(u"Kestrel Control Panel"));
  EXPECT_EQ(application->GetProductVersion(), String(u"1.0.0"));
}

TEST_F(ApplicationTest, QueryExitAgreesWhateverRootWindowZeroShows) {
  Qv::RCPtr<LApplication> application = MakeApplication();
  // With no root window at all, the application agrees to exit.
  EXPECT_TRUE(application->QueryExit());
  const Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Test");
  application->SetControlFactory(factory);
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  // The root control is tried first as a plain panel and then as the panel's main control, and the
  // exit is agreed with either one.
  for (const auto create : {&Qv::LControl::Create<Qv::LPanel>, &Qv::LControl::Create<Qv::LMainControl>}) {
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor(
        new Qv::LControlDescriptor(u"Testing.Made", u"mainControl", u"Owner", u"Default"));
    descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
    descriptor->SetCreateFunction(create);
    // The control has no parent, and the window takes it as its root; zero means it was accepted.
    ASSERT_EQ(window->SetRootControl(factory->CreateControl(descriptor, Qv::RCPtr<Qv::LControl>())), 0);
    ASSERT_NE(window->GetRootControl(), nullptr);
    EXPECT_TRUE(application->QueryExit());
  }
  // The root control is released before the factory that made it is taken from the application.
  window->SetRootControl(nullptr);
  application->SetControlFactory(nullptr);
}

}  // namespace
