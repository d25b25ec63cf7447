/*
 * Tests CWinApp: its idle loop in Run, the start sequence of AfxWinMain, the choice of window
 * back-end in AfxWinInit, OLE start-up, and profile storage. RecordingApp logs each override it
 * sees into calls, and the tests compare that log word by word. The profile fixture gives each
 * test an empty registry and a fresh Windows root. Inside a test, a reset of the registry stands
 * for the start of a new run, so anything read after it must come from the profile file.
 */
#include "Platform/Mfc/WinApp.h"

#include "Platform/Mfc/Wnd.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Registry/RegistryTypes.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Records its idle steps and the other calls of the start; idles three steps per burst. After the
// first burst it posts a message that starts idle work again, after the second the quit.
class RecordingApp final : public CWinApp {
 public:
  RecordingApp() : CWinApp(u"Recording") {}

  BOOL InitApplication() override {
    calls += "application ";
    return initApplication;
  }
  BOOL InitInstance() override {
    calls += "instance ";
    return initInstance;
  }
  // Counts 0 and 1 return TRUE to ask for another step; count 2 ends the burst. The WM_USER posted
  // to the thread needs no window, and its arrival makes Run start counting again from 0.
  BOOL OnIdle(LONG count) override {
    calls += std::to_string(count) + " ";
    if (count < 2) return TRUE;
    if (++bursts == 1) {
      PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
    } else {
      PostQuitMessage(7);
    }
    return FALSE;
  }
  int ExitInstance() override {
    calls += "exit ";
    // The base result is passed through, so Run can return it.
    return CWinApp::ExitInstance();
  }

  BOOL initApplication = TRUE;
  BOOL initInstance = TRUE;
  int bursts = 0;
  std::string calls;
};

TEST(WinAppTest, IdleStepsCountUpWhileAskedForAndAgainAfterAMessage) {
  RecordingApp application;
  // Run alone skips InitApplication and InitInstance, so the log holds only the two idle bursts
  // and "exit".
  EXPECT_EQ(application.Run(), 7) << "the quit's exit code";
  EXPECT_EQ(application.calls, "0 1 2 0 1 2 exit ");
}

// A refused InitApplication gives -1 and stops there. A refused InitInstance gives 0 and still
// reaches ExitInstance, but no idle step runs.
TEST(WinAppTest, TheEntryRunsTheStartStepsInOrderAndStopsWhereOneFails) {
  const struct {
    const char* name;
    BOOL initApplication;
    BOOL initInstance;
    int result;
    std::string calls;
  } cases[] = {
      {"whole run", TRUE, TRUE, 7, "application instance 0 1 2 0 1 2 exit "},
      {"application refused", FALSE, TRUE, -1, "application "},
      {"instance refused", TRUE, FALSE, 0, "application instance exit "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingApp application;
    application.initApplication = c.initApplication;
    application.initInstance = c.initInstance;
    // The instance handle is an arbitrary value, used only to check that it is stored in
    // m_hInstance.
    EXPECT_EQ(AfxWinMain(reinterpret_cast<HINSTANCE>(0x400000), nullptr, nullptr, 1), c.result);
    EXPECT_EQ(application.calls, c.calls);
    EXPECT_EQ(application.m_hInstance, reinterpret_cast<HINSTANCE>(0x400000));
  }
}

TEST(WinAppTest, ARefusedInstanceDestroysTheMainWindow) {
  RecordingApp application;
  application.initInstance = FALSE;
  CWnd main;
  ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr));
  const HWND window = main.GetSafeHwnd();
  // AfxWinMain can reach the main window only through m_pMainWnd, so it is set before the run.
  application.m_pMainWnd = &main;
  AfxWinMain(nullptr, nullptr, nullptr, 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST(WinAppTest, OleStartsForTheThread) { EXPECT_TRUE(AfxOleInit()); }

class WinAppDisplayTest : public Platform::Win32::Testing::X11WindowTest {};

TEST_F(WinAppDisplayTest, WindowsAreX11OnesWhenTheDisplayIsSet) {
  const char* before = std::getenv("DISPLAY");
  // DISPLAY is saved here and put back at the end, so later tests see the environment they started
  // with.
  const std::string saved = before != nullptr ? before : "";
  RecordingApp application;
  Platform::Win32::UseHeadlessWindows();
  unsetenv("DISPLAY");
  // With no DISPLAY the back-end stays headless; once DISPLAY names the fixture's server,
  // AfxWinInit switches to X11.
  AfxWinInit(nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(Platform::Win32::CurrentWindowBackEnd(), Platform::Win32::WindowBackEnd::Headless);
  setenv("DISPLAY", DisplayName().c_str(), 1);
  AfxWinInit(nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(Platform::Win32::CurrentWindowBackEnd(), Platform::Win32::WindowBackEnd::X11);
  if (before != nullptr) {
    setenv("DISPLAY", saved.c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

// A fresh Windows root, where the profile file goes, and a fresh registry.
class WinAppProfileTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The registry store is global, so it is reset on both sides of each test to keep profiles
    // from leaking between tests.
    Platform::Registry::RegistryStore::Instance().Reset();
  }
  void TearDown() override {
    Platform::Registry::RegistryStore::Instance().Reset();
    FileSystemTest::TearDown();
  }

  // An empty vector means the read failed; a stored value of zero bytes would look the same.
  static std::vector<BYTE> Read(const CWinApp& application, LPCWSTR section, LPCWSTR entry) {
    std::unique_ptr<BYTE[]> read;
    UINT size = 0;
    if (!application.GetProfileBinary(section, entry, read, size)) return {};
    return std::vector<BYTE>(read.get(), read.get() + size);
  }
};

TEST_F(WinAppProfileTest, ProfileBytesComeBackAsWrittenOnlyOnceARegistryKeyIsSet) {
  CWinApp application(u"Panel");
  EXPECT_EQ(AfxGetApp(), &application);
  const BYTE bytes[] = {1, 0, 2, 0xFF};
  std::unique_ptr<BYTE[]> read;
  // It starts nonzero so the test shows that a failed read sets it to 0.
  UINT size = 7;
  EXPECT_FALSE(application.WriteProfileBinary(u"Section", u"Entry", bytes, sizeof bytes)) << "no registry key yet";
  application.SetRegistryKey(u"KestrelProfileTest");
  EXPECT_FALSE(application.GetProfileBinary(u"Section", u"Entry", read, size));
  EXPECT_EQ(size, 0u);
  ASSERT_TRUE(application.WriteProfileBinary(u"Section", u"Entry", bytes, sizeof bytes));
  ASSERT_TRUE(application.GetProfileBinary(u"Section", u"Entry", read, size));
  ASSERT_EQ(size, sizeof bytes);
  for (UINT i = 0; i < size; ++i) EXPECT_EQ(read[i], bytes[i]) << "byte " << i;
  EXPECT_FALSE(application.GetProfileBinary(u"Other", u"Entry", read, size));
}

// Two applications under the same registry key write their own profiles, and each application is
// destroyed at its block's end.
TEST_F(WinAppProfileTest, TheProfileOutlivesTheRunAndKeepsOtherApplicationsProfiles) {
  const std::vector<BYTE> placement(44, 7);
  const std::vector<BYTE> other{1, 2, 3};
  {
    CWinApp application(u"Panel");
    application.SetRegistryKey(u"Veloxa");
    ASSERT_TRUE(application.WriteProfileBinary(u"Settings", u"WP", placement.data(), 44));
  }
  {
    CWinApp application(u"Editor");
    application.SetRegistryKey(u"Veloxa");
    ASSERT_TRUE(application.WriteProfileBinary(u"Settings", u"WP", other.data(), 3));
  }
  // The next run starts with an empty registry.
  Platform::Registry::RegistryStore::Instance().Reset();
  CWinApp panel(u"Panel");
  // The profile is loaded from the file only when SetRegistryKey is called, so it is missing
  // before that.
  EXPECT_TRUE(Read(panel, u"Settings", u"WP").empty()) << "no registry key, no profile";
  panel.SetRegistryKey(u"Veloxa");
  EXPECT_EQ(Read(panel, u"Settings", u"WP"), placement);
  const std::vector<BYTE> moved(44, 9);
  ASSERT_TRUE(panel.WriteProfileBinary(u"Settings", u"WP", moved.data(), 44));
  // The reset drops Panel's new bytes from the registry, so the reads below must come from the
  // file.
  Platform::Registry::RegistryStore::Instance().Reset();
  CWinApp editor(u"Editor");
  editor.SetRegistryKey(u"Veloxa");
  EXPECT_EQ(Read(editor, u"Settings", u"WP"), other) << "saving one profile keeps the others";
  // Calling SetRegistryKey again loads the profile from the file again, and it shows the bytes
  // saved after the first load.
  panel.SetRegistryKey(u"Veloxa");
  EXPECT_EQ(Read(panel, u"Settings", u"WP"), moved);
}

TEST_F(WinAppProfileTest, TheProfileFileBringsNothingButTheApplicationsProfile) {
  // A profile file written by hand, with a class registration and another user's key in it.
  Platform::Registry::RegistryStore planted;
  Platform::Registry::KeyRef key;
  const BYTE bytes[] = {5};
  ASSERT_EQ(planted.Create(nullptr, u"\\Registry\\Machine\\Software\\Classes\\CLSID\\{X}",
                           Platform::Registry::CreateMode::WholePath, &key, nullptr),
            Platform::Registry::Result::Success);
  planted.SetValue(key, u"", REG_BINARY, bytes);
  ASSERT_EQ(planted.Create(nullptr, std::u16string(Platform::Registry::CurrentUserPath) + u"\\Software\\Veloxa\\Panel\\S",
                           Platform::Registry::CreateMode::WholePath, &key, nullptr),
            Platform::Registry::Result::Success);
  planted.SetValue(key, u"WP", REG_BINARY, bytes);
  ASSERT_TRUE(planted.Save(Root() + "/Profiles.registry"));
  CWinApp application(u"Panel");
  application.SetRegistryKey(u"Veloxa");
  EXPECT_EQ(Read(application, u"S", u"WP"), std::vector<BYTE>{5});
  Platform::Registry::KeyRef found;
  // The class key from the file never reached the live registry.
  EXPECT_EQ(Platform::Registry::RegistryStore::Instance().Open(nullptr, u"\\Registry\\Machine\\Software\\Classes\\CLSID\\{X}", &found),
            Platform::Registry::Result::NotFound);
}

// The program shell makes its application without a name: its profile would otherwise have no key
// of its own, and no value of it could be written.
TEST_F(WinAppProfileTest, AnApplicationMadeWithoutANameKeepsItsProfileUnderTheProgramsName) {
  CWinApp application(nullptr);
  // The handles are set with no name given, and the key name comes from the program itself, as the
  // Win32 open below shows.
  application.SetCurrentHandles(nullptr);
  application.SetRegistryKey(u"Veloxa");
  const std::vector<BYTE> bytes{4, 2};
  ASSERT_TRUE(application.WriteProfileBinary(u"Settings", u"WP", bytes.data(), 2));
  EXPECT_EQ(Read(application, u"Settings", u"WP"), bytes);
  // The program's file name without its extension is the key name the application is expected to
  // use.
  const std::u16string program = std::filesystem::read_symlink("/proc/self/exe").stem().u16string();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (u"Software\\Veloxa\\" + program + u"\\Settings").c_str(), 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  if (key != nullptr) RegCloseKey(key);
}

TEST(WinAppTest, TheApplicationIsPublishedWhileItLives) {
  { CWinApp application(u"Panel"); }
  // Once the application is destroyed, AfxGetApp no longer returns it.
  EXPECT_EQ(AfxGetApp(), nullptr);
}

}  // namespace
