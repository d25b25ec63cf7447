// The program shell inside a host program, which makes the shell, gives it its window and command
// line and calls InitInstance, Run and ExitInstance itself; in a program with the panel's resources.
#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/Testing/PlainShellApplication.h"
#include "Device/QvFramework/Application/ApplicationBase.h"
#include "Device/QvFramework/Application/MFCFrameworkApp.h"
#include "Platform/GdiPlus/GdiPlusStartup.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;

// What the application saw while its loop ran.
struct HostedRun {
  // Set only by Note, and it also keeps Note from running a second time in the same run.
  bool looped = false;
  HWND window = nullptr;
  HWND parent = nullptr;
  bool visible = false;
  // True until noted, so a run that never got as far as the loop does not look as if it disabled
  // the host.
  bool hostEnabled = true;
  String rootControl;
  std::string commandLine;
  int gdiplusStarts = 0;
};

// The panel's controls on the shipped skin; in its first idle step inside the loop it notes what it
// sees and asks to exit.
class HostedTestApplication : public PlainShellApplication<HostedTestApplication> {
 public:
  using PlainShellApplication::PlainShellApplication;

  // Static, like the run record, because the shell makes the application itself. SetUp resets both
  // before every test.
  static inline QVRESULT startupResult = 0;
  static inline HostedRun run;

  QVRESULT RunApplicationStartup() override {
    // A negative preset result fails start-up before the framework's own start-up runs.
    if (startupResult < 0) return startupResult;
    const QVRESULT result = LApplicationBase::RunApplicationStartup();
    if (result < 0) return result;
    // The panel's classes are registered only after the framework's start-up has succeeded, and
    // only when a control factory exists.
    if (const Qv::RCPtr<Qv::LControlFactory> factory = Qv::GetControlFactory()) LApplication::RegisterPanelClasses(*factory);
    return result;
  }
  bool OnIdle(bool firstPass) override {
    // Notes only once, and only when the first root window's OS window is modal, which is the case
    // inside the main control's modal run.
    if (!run.looped && GetRootWindows().GetCount() > 0) {
      const auto* first = Qv::LRootWindow::From(GetRootWindows().GetAt(0));
      if (first->GetOSWindow() != nullptr && first->GetOSWindow()->IsModal()) Note(*first);
    }
    // The base idle step runs on every pass, whether or not anything was noted.
    return LApplicationBase::OnIdle(firstPass);
  }

 private:
  void Note(const Qv::LRootWindow& first) {
    run.looped = true;
    run.window = first.GetWindow();
    run.parent = GetParent(run.window);
    run.visible = IsWindowVisible(run.window) != FALSE;
    run.hostEnabled = IsWindowEnabled(run.parent) != FALSE;
    if (first.GetRootControl()) run.rootControl = first.GetRootControl()->GetName();
    run.commandLine = GetCommandLine().GetCString();
    run.gdiplusStarts = Platform::GdiPlus::StartedCount();
    // The exit request goes to the application itself, so the loop ends after this first noted
    // pass.
    ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
  }
};

HWND MakeHostWindow() {
  // The window class is registered once per process, and later tests reuse its atom.
  static const ATOM atom = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"HostOfTheFramework";
    return RegisterClassExW(&windowClass);
  }();
  return CreateWindowExW(0, MAKEINTATOM(atom), u"Host", WS_VISIBLE, 100, 100, 640, 480, nullptr, nullptr, nullptr,
                         nullptr);
}

class HostedShellTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Clears message boxes collected earlier, so the check after the run sees only this test's.
    Platform::Win32::TakeMessageBoxes();
    HostedTestApplication::startupResult = 0;
    HostedTestApplication::run = HostedRun{};
    host_ = MakeHostWindow();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // Each test gets its own host window, destroyed here.
    DestroyWindow(host_);
    FileSystemTest::TearDown();
  }

  HWND host_ = nullptr;
};

TEST_F(HostedShellTest, TheShellIsHostedUntilItsInitApplication) {
  Qv::MFCFrameworkApp<HostedTestApplication> shell;
  EXPECT_TRUE(shell.IsHosted());
  // The shell counts as hosted until InitApplication has run.
  ASSERT_TRUE(shell.InitApplication());
  EXPECT_FALSE(shell.IsHosted());
  shell.ReleaseFramework();
}

TEST_F(HostedShellTest, TheMainControlRunsUnderTheHostsWindowUntilTheExitRequest) {
  // Taken before the shell exists, so that one start and one end of GDI+ can be counted against
  // it.
  const int gdiplusBefore = Platform::GdiPlus::StartedCount();
  Qv::MFCFrameworkApp<HostedTestApplication> shell;
  shell.SetHostParentWindow(host_);
  shell.SetHostCommandLine(u"Host.exe -hosted");
  ASSERT_TRUE(shell.InitInstance());
  // Run returns once the exit request that Note posted ends the modal loop.
  EXPECT_EQ(shell.Run(), Qv::ApplicationShell::ExitCodeNormal);
  const HostedRun& run = HostedTestApplication::run;
  ASSERT_TRUE(run.looped) << "no modal run of the main control's window";
  EXPECT_EQ(run.parent, host_);
  EXPECT_TRUE(run.visible);
  EXPECT_FALSE(run.hostEnabled) << "the run is modal to the host";
  EXPECT_EQ(run.rootControl, u"mainControl");
  EXPECT_EQ(run.commandLine, "Host.exe -hosted");
  EXPECT_EQ(run.gdiplusStarts, gdiplusBefore + 1) << "the hosted application starts GDI+";
  // After the run, the main window is gone, the host is enabled again and GDI+ is back to its
  // earlier count.
  EXPECT_FALSE(IsWindow(run.window));
  EXPECT_TRUE(IsWindowEnabled(host_));
  EXPECT_EQ(Platform::GdiPlus::StartedCount(), gdiplusBefore) << "and ends it with itself";
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
  EXPECT_EQ(shell.ExitInstance(), 1);
}

TEST_F(HostedShellTest, AReservedStartUpResultLeavesTheLoopToTheHost) {
  HostedTestApplication::startupResult = static_cast<QVRESULT>(0x8000A010);
  Qv::MFCFrameworkApp<HostedTestApplication> shell;
  shell.SetHostParentWindow(host_);
  ASSERT_TRUE(shell.InitInstance());
  // A loop run here would take the host's quit.
  PostQuitMessage(0);
  EXPECT_EQ(shell.Run(), Qv::ApplicationShell::ExitCodeNormal);
  EXPECT_FALSE(HostedTestApplication::run.looped);
  MSG message{};
  // Removing the quit message here also keeps it from reaching any later test.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(shell.ExitInstance(), 1);
}

}  // namespace
