// The application's root-window list, its idle pass over the windows, the exit request's closing,
// Run, and what it asks of the layers above it (the window the user works in, editors, skins, the
// status bar), over recording windows, recording layers and an application whose loop and hooks log
// what they do.
#include "Device/QvFramework/Application/Testing/TestApplication.h"

#include "Device/QvFramework/Application/ApplicationLayersAbove.h"
#include "Device/QvFramework/Application/Testing/RecordingStatusBar.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Utilities/Storage/IniFileManager.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Qv::LNotification;

// What the windows and the application did, in order.
std::vector<std::string> g_log;
// Counts RecordingWindow objects still alive, so a test can see when a window removed during a
// walk is actually destroyed.
int g_liveWindows = 0;

// A root window that logs its idle steps, closes and redraws under its name. idleWork is what
// OnIdle answers, and onIdle lets a test act from inside the idle walk.
class RecordingWindow : public Qv::IApplicationWindow {
 public:
  explicit RecordingWindow(std::string name, bool idleWork = false) : m_name(std::move(name)), m_idleWork(idleWork) {
    ++g_liveWindows;
  }
  // Unlisted as it goes, as a root window is.
  ~RecordingWindow() override {
    // The window unlists itself on destruction, so dropping the test's reference also takes it out
    // of the published application's list.
    if (Qv::LFrameworkApp* app = Qv::GetFrameworkApp()) app->RemoveRootWindow(this);
    --g_liveWindows;
  }

  bool OnIdle(bool firstPass) override {
    g_log.push_back(m_name + (firstPass ? " idle first" : " idle"));
    if (onIdle) onIdle();
    return m_idleWork;
  }
  void Close() override { g_log.push_back(m_name + " close"); }
  void RedrawAll() override { g_log.push_back(m_name + " redraw"); }
  Qv::RCPtr<Qv::LMeasurementRenderer> GetMeasurementRenderer() const override { return nullptr; }

  const std::string& GetName() const { return m_name; }

  std::function<void()> onIdle;

 private:
  std::string m_name;
  bool m_idleWork;
};

using WindowPtr = Qv::RCPtr<RecordingWindow>;

// Logs each idle pass and delegates it to LFrameworkApp, so the window walk still runs. The
// pre-run hook and the loop only log, and the loop throws when failInLoop is set.
class LoggingApp : public Qv::LTestApplication {
 public:
  bool OnIdle(bool firstPass) override {
    g_log.push_back(firstPass ? "pass first" : "pass");
    return LFrameworkApp::OnIdle(firstPass);
  }
  void OnPreRun() override { g_log.push_back("pre-run"); }
  void RunMessageLoop() override {
    g_log.push_back("loop");
    if (failInLoop) throw std::runtime_error("a control failed");
  }

  // Answers the status bar the test set. GetSystemFont is logged so tests can see when SetSkin
  // asks for it.
  Qv::RCPtr<Qv::IApplicationStatusBar> GetStatusBar() const override { return statusBar; }
  SystemFont GetSystemFont() const override {
    g_log.push_back("system font");
    return LTestApplication::GetSystemFont();
  }

  bool failInLoop = false;
  Qv::RCPtr<Qv::IApplicationStatusBar> statusBar;
};

// Every window in these tests is a RecordingWindow, which is how the layer callbacks put a name in
// the log.
const std::string& NameOf(Qv::IApplicationWindow& window) { return static_cast<RecordingWindow&>(window).GetName(); }

// What the application asks of the layers above it, logged; windows' activity and the editors and
// designer windows among them are set by the test.
class RecordingLayers final : public Qv::IApplicationLayersAbove {
 public:
  // Installs itself as the application's layers when constructed and uninstalls when destroyed.
  // The fixture declares it first, so it is in place for the fixture's whole application life.
  RecordingLayers() { Qv::SetApplicationLayersAbove(this); }
  ~RecordingLayers() override { Qv::SetApplicationLayersAbove(nullptr); }

  Qv::RCPtr<Qv::LRefCountedObject> CreateGlobalHotKeyManager(
      const Qv::RCPtr<Qv::LNotificationReceiver>& receiver) override {
    // Keeps the receiver the application passes, so a test can check that it is the centre's
    // posting receiver.
    hotKeyReceiver = receiver;
    return hotKeys;
  }
  Qv::RCPtr<Qv::LRefCountedObject> GetClipboard() override { return clipboard; }
  // A window that is not in the map answers nullopt, which the application reads as a window
  // without an OS window.
  std::optional<bool> IsActive(Qv::IApplicationWindow& window) const override {
    const auto found = activity.find(&window);
    return found != activity.end() ? found->second : std::nullopt;
  }
  // Fixed answers (7,8 and MouseRight), logged under the window's name, show when the application
  // asks the active window rather than the system.
  Qv::PointT<LONG> GetCursorScreenPosition(Qv::IApplicationWindow& window) const override {
    g_log.push_back("cursor of " + NameOf(window));
    return {7, 8};
  }
  ULONG GetMouseButtons(Qv::IApplicationWindow& window) const override {
    g_log.push_back("buttons of " + NameOf(window));
    return Qv::LFrameworkApp::MouseRight;
  }
  LONG GetCurrentSkinIndex(const Qv::LFrameworkApp&) const override { return factoryIndex; }
  Qv::ConstRCPtr<Qv::LStringTable> GetCurrentSkinStringTable(const Qv::LFrameworkApp&) const override {
    return skinTable;
  }
  // Logs the name, whether a skin was given and the top-level flag, then passes back 5 without
  // setting the out-value.
  QVRESULT CreateRootWindow(Qv::LFrameworkApp&, const Qv::StringT<WCHAR, char>& name, const Qv::LAppSkin* skin,
                            const Qv::RootWindowParams& params, Qv::RCPtr<Qv::IApplicationWindow>*) override {
    g_log.push_back("create " + std::string(name.ToNarrow().GetCString()) + (skin == nullptr ? " current" : " given") +
                    (params.topLevel ? " top-level" : ""));
    return 5;
  }
  // Fills face, size and style only where the skin's descriptor names them. Whatever is left
  // untouched is what SetSkin must take from the system font.
  void SelectSkin(Qv::LFrameworkApp&, LONG index, Qv::StringT<WCHAR, char>& face, float& size, LONG& style) override {
    g_log.push_back("select " + std::to_string(index));
    if (skinGivesFace) face = u"Skin Face";
    if (skinGivesSize) size = 12.0f;
    if (skinGivesStyle) style = Qv::LFrameworkApp::FontBold;
  }
  // Designer and editor membership come from sets the test fills; an empty set makes no window
  // either.
  bool IsDesignerWindow(Qv::IApplicationWindow& window) const override { return designers.count(&window) != 0; }
  void ReapplySkin(Qv::LFrameworkApp&, Qv::IApplicationWindow& window) override {
    g_log.push_back("reskin " + NameOf(window));
    if (onReapplySkin) onReapplySkin();
  }
  bool IsApplicationEditor(Qv::IApplicationWindow& window) const override { return editors.count(&window) != 0; }
  bool CloseEditorForExit(Qv::IApplicationWindow& window) override {
    g_log.push_back("close for exit " + NameOf(window));
    return editorCloses;
  }
  void OpenApplicationEditor() override { g_log.push_back("open editor"); }

  // Plain ref-counted objects, so a test can check their counts or swap in a ReleaseWitness.
  Qv::RCPtr<Qv::LRefCountedObject> hotKeys{new Qv::LRefCountedObject};
  Qv::RCPtr<Qv::LRefCountedObject> clipboard{new Qv::LRefCountedObject};
  Qv::RCPtr<Qv::LNotificationReceiver> hotKeyReceiver;
  Qv::ConstRCPtr<Qv::LStringTable> skinTable{Qv::LStringTable::Create({})};
  std::map<Qv::IApplicationWindow*, std::optional<bool>> activity;
  std::set<Qv::IApplicationWindow*> designers;
  std::set<Qv::IApplicationWindow*> editors;
  // What CloseEditorForExit answers, and so what QueryCloseEditors returns when it asks.
  bool editorCloses = true;
  LONG factoryIndex = -1;
  std::function<void()> onReapplySkin;
  // What the skin's font descriptor names.
  bool skinGivesFace = true;
  bool skinGivesSize = true;
  bool skinGivesStyle = true;
};

class FrameworkAppWindowsTest : public testing::Test {
 protected:
  // Installed before the application is made, uninstalled after it went.
  RecordingLayers layers;

  // Taking the recorded message boxes up front leaves only this test's boxes for later checks.
  FrameworkAppWindowsTest() {
    g_log.clear();
    Platform::Win32::TakeMessageBoxes();
    app = new LoggingApp;
    EXPECT_EQ(app->RunApplicationStartup(), 0);
  }
  // The windows go first, so each destructor unlists itself while the application is still
  // published. The count then shows the application held no window past its walks.
  ~FrameworkAppWindowsTest() override {
    windows.clear();
    app = nullptr;
    EXPECT_EQ(g_liveWindows, 0) << "the application keeps no window past its walks";
  }

  // Windows listed in this order: index 0 the main window.
  void List(std::initializer_list<const char*> names) {
    // The application gets a raw pointer while windows keeps the reference, so the list order is
    // the order given here.
    for (const char* name : names) {
      windows.push_back(WindowPtr(new RecordingWindow(name)));
      app->AddRootWindow(windows.back().Get());
    }
  }

  Qv::RCPtr<LoggingApp> app;
  std::vector<WindowPtr> windows;
};

// Adding a window that is already listed returns its existing index and adds nothing; adding null
// returns -1.
TEST_F(FrameworkAppWindowsTest, AWindowIsListedOnceAtTheIndexItFirstGot) {
  List({"main", "dialog"});
  EXPECT_EQ(app->AddRootWindow(windows[0].Get()), 0);
  EXPECT_EQ(app->AddRootWindow(windows[1].Get()), 1);
  EXPECT_EQ(app->GetRootWindows().GetCount(), 2u);
  EXPECT_EQ(app->AddRootWindow(nullptr), -1);
}

// Removing dialog from three windows returns 2, the count left, and popup moves down to index 1.
// An unlisted window or null returns -1 and changes nothing.
TEST_F(FrameworkAppWindowsTest, RemovingAWindowMovesTheLaterOnesDownAndAnswersTheCountLeft) {
  List({"main", "dialog", "popup"});
  EXPECT_EQ(app->RemoveRootWindow(windows[1].Get()), 2);
  ASSERT_EQ(app->GetRootWindows().GetCount(), 2u);
  EXPECT_EQ(app->GetRootWindows().GetAt(1), windows[2].Get());
  EXPECT_EQ(app->RemoveRootWindow(windows[1].Get()), -1) << "no longer listed";
  EXPECT_EQ(app->RemoveRootWindow(nullptr), -1);
  EXPECT_EQ(app->GetRootWindows().GetCount(), 2u);
}

// The walk goes from the last listed window to the first and visits each one even after busy
// answers true. OnIdle answers true because one window has work left.
TEST_F(FrameworkAppWindowsTest, EveryWindowRunsItsIdleStepLatestFirstWhateverTheOthersAnswer) {
  windows.push_back(WindowPtr(new RecordingWindow("main")));
  windows.push_back(WindowPtr(new RecordingWindow("busy", true)));
  windows.push_back(WindowPtr(new RecordingWindow("popup")));
  for (const WindowPtr& window : windows) app->AddRootWindow(window.Get());
  EXPECT_TRUE(app->OnIdle(true));
  EXPECT_EQ(g_log, (std::vector<std::string>{"pass first", "popup idle first", "busy idle first", "main idle first"}));
  app->RemoveRootWindow(windows[1].Get());
  EXPECT_FALSE(app->OnIdle(false)) << "no window has idle work left";
}

// A handler in the latest window's idle step closes two lower windows for good: the walk goes on
// over what it holds, visits neither, and they go once it is over.
TEST_F(FrameworkAppWindowsTest, WindowsThatLeaveDuringTheIdleWalkAreNotVisitedAndGoAfterIt) {
  // The popup's handler unlists main and dialog and drops the test's references. Neither is
  // visited, OnIdle answers false, and g_liveWindows falls from 3 to 1 only after the walk.
  List({"main", "dialog", "popup"});
  RecordingWindow* popup = windows[2].Get();
  popup->onIdle = [&] {
    for (int index = 0; index < 2; ++index) app->RemoveRootWindow(windows[index].Get());
    windows.erase(windows.begin(), windows.begin() + 2);
  };
  EXPECT_FALSE(app->OnIdle(true));
  EXPECT_EQ(g_log, (std::vector<std::string>{"pass first", "popup idle first"}));
  EXPECT_EQ(g_liveWindows, 1);
  ASSERT_EQ(app->GetRootWindows().GetCount(), 1u);
  EXPECT_EQ(app->GetRootWindows().GetAt(0), popup);
}

// With three windows, popup and then dialog are closed, but main never is. Close only logs here,
// so all three stay listed.
TEST_F(FrameworkAppWindowsTest, TheExitRequestClosesTheLaterWindowsLatestFirstButNeverTheMainOne) {
  List({"main", "dialog", "popup"});
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(app->IsExiting());
  EXPECT_EQ(g_log, (std::vector<std::string>{"popup close", "dialog close"}));

  g_log.clear();
  // resize(1) destroys dialog and popup, whose destructors unlist them. A second request then
  // finds only main and closes nothing.
  windows.resize(1);
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(g_log.empty()) << "with only the main window nothing is closed";
}

// Run redraws the main window, calls OnPreRun, does a first-pass walk, runs the loop, and walks
// again after it. Both walks are first passes.
TEST_F(FrameworkAppWindowsTest, RunDrawsTheMainWindowThenRunsTheHookBothPassesAndTheLoop) {
  List({"main", "popup"});
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"main redraw", "pre-run", "pass first", "popup idle first",
                                             "main idle first", "loop", "pass first", "popup idle first",
                                             "main idle first"}));
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty());
}

// With no windows there is no main window to redraw and no measurement renderer to give.
TEST_F(FrameworkAppWindowsTest, RunWithoutWindowsSkipsTheDrawing) {
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre-run", "pass first", "loop", "pass first"}));
  EXPECT_FALSE(app->GetMeasurementRenderer());
}

// The exception from the loop is caught inside Run, which still returns 0. It shows one error box
// with the framework table's STARTUP_ERROR text and caption, and posts one exit request, which the
// pass after the loop delivers.
TEST_F(FrameworkAppWindowsTest, AnExceptionOutOfTheLoopShowsOneStartupErrorBoxAndPostsOneExitRequest) {
  app->failInLoop = true;
  Qv::StringT<WCHAR, char> text;
  ASSERT_TRUE(Qv::GetFrameworkStringTable()->GetString(u"STARTUP_ERROR", &text));
  Qv::StringT<WCHAR, char> caption;
  ASSERT_TRUE(Qv::GetFrameworkStringTable()->GetString(u"STARTUP_ERROR_CAPTION", &caption));

  EXPECT_EQ(app->Run(), 0);
  const std::vector<Platform::Win32::MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text.GetCString());
  EXPECT_EQ(boxes[0].caption, caption.GetCString());
  EXPECT_EQ(boxes[0].type, MB_ICONERROR);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pre-run", "pass first", "loop", "pass first"}))
      << "the loop is not entered again";
  EXPECT_TRUE(app->IsExiting()) << "the last pass delivered the exit request";
  EXPECT_EQ(Qv::GetApplicationNotificationCenter()->GetCount(), 0u) << "one request, delivered";
}

// With the list [main, dialog, popup]: what each window's OS window says (unknown: it has none) and
// the window last activated give the window the user works in.
TEST_F(FrameworkAppWindowsTest, TheWindowTheUserWorksInIsTheLatestActiveOneElseTheActivatedOneWithoutOSWindow) {
  List({"main", "dialog", "popup"});
  using Activity = std::optional<bool>;
  struct Case {
    Activity activity[3];
    int activated;
    int expected;
  };
  // Over [main, dialog, popup]. Main and dialog active with nothing activated gives dialog, the
  // latest active. No OS windows with popup activated gives popup. All OS windows inactive with
  // main activated gives none. Dialog active with popup activated and no OS window gives dialog.
  // Nothing known and nothing activated gives null.
  const Case cases[] = {
      {{true, true, false}, -1, 1},
      {{std::nullopt, std::nullopt, std::nullopt}, 2, 2},
      {{false, false, false}, 0, -1},
      {{std::nullopt, true, std::nullopt}, 2, 1},
      {{std::nullopt, std::nullopt, std::nullopt}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("activated " + std::to_string(c.activated));
    for (int index = 0; index < 3; ++index) layers.activity[windows[index].Get()] = c.activity[index];
    // SetActiveRootWindow accepts null as well as a listed window.
    ASSERT_TRUE(app->SetActiveRootWindow(c.activated >= 0 ? windows[c.activated].Get() : nullptr));
    EXPECT_EQ(app->GetActiveRootWindow(), c.expected >= 0 ? windows[c.expected].Get() : nullptr);
  }
}

// With no windows, the system's injected state answers: middle button down at 30,40.
TEST_F(FrameworkAppWindowsTest, PointerAndButtonsComeFromTheActiveWindowElseFromTheSystem) {
  Platform::Win32::ResetInputState();
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Middle, true, {30, 40});
  EXPECT_EQ(app->GetMouseButtons(), Qv::LFrameworkApp::MouseMiddle);
  EXPECT_EQ(app->GetCursorScreenPosition(), (Qv::PointT<LONG>{30, 40}));
  Platform::Win32::ResetInputState();

  List({"main", "dialog"});
  // Once main is marked active, both answers come from the layers for main, and each ask is
  // logged.
  layers.activity[windows[0].Get()] = true;
  EXPECT_EQ(app->GetMouseButtons(), Qv::LFrameworkApp::MouseRight);
  EXPECT_EQ(app->GetCursorScreenPosition(), (Qv::PointT<LONG>{7, 8}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"buttons of main", "cursor of main"}));
}

// With main, editor A and editor B all marked as editors, only B, the latest, is asked, and its
// answer is returned. With main alone as an editor, nothing is asked and the answer is true.
TEST_F(FrameworkAppWindowsTest, OnlyTheLatestEditorAboveTheMainWindowIsAskedWhetherTheProgramMayExit) {
  List({"main", "editor A", "popup", "editor B"});
  EXPECT_TRUE(app->QueryCloseEditors()) << "no window is an editor";
  layers.editors = {windows[0].Get(), windows[1].Get(), windows[3].Get()};
  for (const bool closes : {true, false}) {
    g_log.clear();
    layers.editorCloses = closes;
    EXPECT_EQ(app->QueryCloseEditors(), closes);
    EXPECT_EQ(g_log, (std::vector<std::string>{"close for exit editor B"}));
  }
  layers.editors = {windows[0].Get()};
  g_log.clear();
  EXPECT_TRUE(app->QueryCloseEditors()) << "the main window is never asked";
  EXPECT_TRUE(g_log.empty());
}

// The editor request calls OpenApplicationEditor once, closes no window and does not mark the
// application as exiting.
TEST_F(FrameworkAppWindowsTest, TheEditorRequestOpensTheApplicationEditorAndNothingElse) {
  List({"main", "dialog"});
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_OPEN_APP_EDITOR_REQ));
  EXPECT_EQ(g_log, (std::vector<std::string>{"open editor"}));
  EXPECT_FALSE(app->IsExiting());
}

TEST_F(FrameworkAppWindowsTest, RootWindowsByNameAreMadeInTheCurrentSkinByTheLayersAbove) {
  // made starts out holding a window, so the test can see the out-value cleared even though the
  // layers return 5 without setting it.
  Qv::RCPtr<Qv::IApplicationWindow> made(new RecordingWindow("stale"));
  Qv::RootWindowParams params;
  params.topLevel = true;
  // The layers get no skin (the current one) and the top-level flag unchanged.
  EXPECT_EQ(app->CreateRootWindow(u"Main", params, &made), 5);
  EXPECT_EQ(g_log, (std::vector<std::string>{"create Main current top-level"}));
  EXPECT_FALSE(made) << "the out-value is cleared first";
}

// Logs, as it goes, whether the application and its centre were still there.
class ReleaseWitness : public Qv::LRefCountedObject {
 public:
  // On destruction it logs whether GetFrameworkApp and the application centre could still be
  // reached.
  explicit ReleaseWitness(std::string name) : m_name(std::move(name)) {}
  ~ReleaseWitness() override {
    g_log.push_back(m_name + " gone" + (Qv::GetFrameworkApp() != nullptr ? " while published" : "") +
                    (Qv::GetApplicationNotificationCenter() ? " with the centre" : ""));
  }

 private:
  std::string m_name;
};

TEST_F(FrameworkAppWindowsTest, TheApplicationLetsItsMembersGoAfterItsCentreAndItselfWereWithdrawnClipboardFirst) {
  // The fixture's application goes first, so only the new one is published when it takes the
  // witnesses.
  app = nullptr;
  layers.hotKeys = new ReleaseWitness("hot keys");
  layers.clipboard = new ReleaseWitness("clipboard");
  app = new LoggingApp;
  // The layers drop their references, which leaves the application holding the last ones.
  layers.hotKeys = nullptr;
  layers.clipboard = nullptr;
  g_log.clear();
  app = nullptr;
  // Clipboard before hot keys, and with neither suffix: both went after the application and its
  // centre had been withdrawn.
  EXPECT_EQ(g_log, (std::vector<std::string>{"clipboard gone", "hot keys gone"}));
}

// Once the application is released, each prepared object is back to a count of 1, the layers' own
// reference.
TEST_F(FrameworkAppWindowsTest, TheApplicationTakesItsHotKeysClipboardAndSkinTableFromTheLayersAboveAndLetsThemGo) {
  EXPECT_EQ(app->GetGlobalHotKeys().Get(), layers.hotKeys.Get());
  EXPECT_EQ(layers.hotKeyReceiver.Get(), Qv::GetApplicationNotificationCenter()->GetPostingReceiver().Get())
      << "hot keys are posted to the application centre";
  EXPECT_EQ(app->GetClipboard().Get(), layers.clipboard.Get());
  EXPECT_EQ(app->GetSkinStringTable().Get(), layers.skinTable.Get());
  app = nullptr;
  EXPECT_EQ(layers.hotKeys->GetRefCount(), 1);
  EXPECT_EQ(layers.clipboard->GetRefCount(), 1);
}

TEST_F(FrameworkAppWindowsTest, StatusTextsGoToTheStatusBarOnlyWithAWindowAndABar) {
  // Status calls fail with E_FAIL before any window is listed, even once a bar is set.
  EXPECT_EQ(app->SetStatusText(u"Loading Skin...", true), E_FAIL) << "before any window";
  const Qv::RCPtr<Qv::LRecordingStatusBar> bar(new Qv::LRecordingStatusBar);
  bar->immediateResult = 3;
  bar->queuedResult = 4;
  app->statusBar = bar;
  EXPECT_EQ(app->ResetStatusText(true), E_FAIL) << "before any window";
  List({"main"});
  // Immediate calls return the bar's immediateResult of 3 and queued calls its queuedResult of 4.
  // A reset sends the text Ready.
  EXPECT_EQ(app->SetStatusText(u"Loading Skin...", true), 3);
  EXPECT_EQ(app->SetStatusText(u"Saving...", false), 4);
  EXPECT_EQ(app->ResetStatusText(false), 4);
  EXPECT_EQ(app->ResetStatusText(true), 3);
  EXPECT_EQ(bar->log, (std::vector<std::string>{"now Loading Skin...", "queued Saving...", "queued Ready", "now Ready"}));
  app->statusBar = nullptr;
  EXPECT_EQ(app->SetStatusText(u"Loading Skin...", true), E_FAIL) << "without status bar";
  EXPECT_EQ(app->ResetStatusText(true), E_FAIL) << "without status bar";
  // The qualified call skips the override: the base status bar is null.
  EXPECT_FALSE(app->Qv::LTestApplication::GetStatusBar()) << "nothing sets the application's own";
}

// A user settings file of the application, new for each test.
class SettingsFile {
 public:
  // Removes any file left from an earlier test, opens a fresh one and hands the manager and handle
  // to the application. The destructor detaches them from the application before closing the
  // handle.
  explicit SettingsFile(Qv::LTestApplication& app) : m_app(app) {
    const std::string path = testing::TempDir() + "FrameworkAppSettings.plist";
    std::filesystem::remove(path);
    EXPECT_EQ(m_manager->Open(Qv::StringT<WCHAR, char>(path.c_str()), u"1_0_0", u"Test", &m_handle), 0);
    app.SetUserSettings(m_manager.Get(), m_handle);
  }
  ~SettingsFile() {
    m_app.SetUserSettings(nullptr, nullptr);
    m_manager->Close(m_handle, false);
  }
  void Write(int value) { EXPECT_EQ(m_manager->SetInt(m_handle, u"CurrentSkinIndex", value), 0); }
  // A failed read gives nullopt, which is distinct from a stored 0.
  std::optional<int> Read() {
    int value = 0;
    if (m_manager->GetInt(m_handle, u"CurrentSkinIndex", 0, &value) != 0) return std::nullopt;
    return value;
  }

 private:
  Qv::LTestApplication& m_app;
  Qv::RCPtr<Qv::LIniFileManager> m_manager{new Qv::LIniFileManager};
  Qv::IIniFileManager::Handle m_handle = nullptr;
};

TEST_F(FrameworkAppWindowsTest, TheChosenSkinIsTheSavedIndexElseTheFactorysNeverBelowZero) {
  struct Case {
    LONG factoryIndex;
    bool settingsFile;
    std::optional<int> saved;
    LONG expected;
  };
  // A saved index wins over the factory's (5 over -1, 7 over 1). A file without a saved value
  // gives the factory's index raised to at least 0 (-1 becomes 0, 3 stays 3). Without a file the
  // factory's index comes back as is, -1 included.
  const Case cases[] = {
      {-1, true, 5, 5}, {-1, true, std::nullopt, 0}, {3, true, std::nullopt, 3},
      {2, false, std::nullopt, 2}, {-1, false, std::nullopt, -1}, {1, true, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("factory " + std::to_string(c.factoryIndex) + " saved " + std::to_string(c.saved.value_or(-99)));
    layers.factoryIndex = c.factoryIndex;
    std::optional<SettingsFile> settings;
    // A settings file is opened only for cases that have one; every case with a saved value also
    // has a file.
    if (c.settingsFile) settings.emplace(*app);
    if (c.saved) settings->Write(*c.saved);
    EXPECT_EQ(app->GetCurrentSkinIndex(), c.expected);
  }
}

// The designer's windows keep their skin; the index is saved on every call, also when it is the
// current one already.
TEST_F(FrameworkAppWindowsTest, SetSkinReskinsEveryWindowButTheDesignersTakesTheSkinFontAndSavesTheIndex) {
  // The control editor is a designer window, so it keeps its skin. Main and popup are re-skinned
  // in list order, not latest first.
  List({"main", "control editor", "popup"});
  layers.designers = {windows[1].Get()};
  SettingsFile settings(*app);
  EXPECT_EQ(app->SetSkin(4), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"select 4", "reskin main", "reskin popup"}));
  ASSERT_TRUE(app->GetSkinFont());
  // The skin font is the shared FindOrCreate font for the layers' face, 12 points and bold, so the
  // pointers can be compared.
  EXPECT_EQ(app->GetSkinFont().Get(), Qv::LFont::FindOrCreate(u"Skin Face", 12.0f, Qv::LFrameworkApp::FontBold).Get());
  EXPECT_EQ(settings.Read(), 4);
  // Writing 9 and then setting 4 again stores 4 back: the index is saved even when it is already
  // the current one.
  settings.Write(9);
  EXPECT_EQ(app->SetSkin(4), 0);
  EXPECT_EQ(settings.Read(), 4);
}

// Re-skinning the main window closes the dialog for good: the walk goes on over the windows it
// holds and skips the one that left.
TEST_F(FrameworkAppWindowsTest, AWindowThatLeavesDuringTheSkinSwitchIsNotReskinned) {
  // The handler runs once, during main's re-skin, and unlists the dialog. The walk skips it, and
  // the dialog is destroyed only after the walk, which leaves 2 live windows.
  List({"main", "dialog", "popup"});
  layers.onReapplySkin = [&] {
    layers.onReapplySkin = nullptr;
    app->RemoveRootWindow(windows[1].Get());
    windows.erase(windows.begin() + 1);
  };
  EXPECT_EQ(app->SetSkin(1), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"select 1", "reskin main", "reskin popup"}));
  EXPECT_EQ(g_liveWindows, 2) << "the dialog went after the walk";
}

// The system font's lookup goes through the system's font configuration: it is made only for what
// the skin's font leaves open.
TEST_F(FrameworkAppWindowsTest, SetSkinAsksTheSystemFontOnlyForWhatTheSkinLeavesOpen) {
  struct Case {
    bool face, size, style;
  };
  // The qualified call skips LoggingApp's override, so reading the reference font leaves no entry
  // in g_log.
  const Qv::LFrameworkApp::SystemFont system = app->LTestApplication::GetSystemFont();
  for (const Case& c : {Case{true, true, true}, Case{false, true, true}, Case{true, false, true},
                        Case{true, true, false}, Case{false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.face << c.size << c.style);
    layers.skinGivesFace = c.face;
    layers.skinGivesSize = c.size;
    layers.skinGivesStyle = c.style;
    g_log.clear();
    EXPECT_EQ(app->SetSkin(4), 0);
    // The system font is asked for once if any of the three is missing, and not at all when the
    // skin names all three.
    const bool open = !c.face || !c.size || !c.style;
    const std::vector<std::string> asked =
        open ? std::vector<std::string>{"select 4", "system font"} : std::vector<std::string>{"select 4"};
    EXPECT_EQ(g_log, asked);
    // Each part comes from the skin where it named one, otherwise from the system font.
    const auto expected =
        Qv::LFont::FindOrCreate(c.face ? Qv::StringT<WCHAR, char>(u"Skin Face") : system.faceName,
                                c.size ? 12.0f : system.pointSize, c.style ? Qv::LFrameworkApp::FontBold : system.style);
    EXPECT_EQ(app->GetSkinFont().Get(), expected.Get());
  }
}

// With no layers installed, SetSkin uses the system font and still saves the index, which then
// reads back as 2. There are no hot keys or clipboard, by-name creation fails with E_FAIL, and
// QueryCloseEditors answers true.
TEST(FrameworkAppWithoutLayersAbove, SetSkinTakesTheSystemFontAndStillSavesTheIndex) {
  const Qv::RCPtr<Qv::LTestApplication> app(new Qv::LTestApplication());
  SettingsFile settings(*app);
  EXPECT_EQ(app->SetSkin(2), 0);
  const Qv::LFrameworkApp::SystemFont system = app->GetSystemFont();
  EXPECT_EQ(app->GetSkinFont().Get(), Qv::LFont::FindOrCreate(system.faceName, system.pointSize, system.style).Get());
  EXPECT_EQ(settings.Read(), 2);
  EXPECT_EQ(app->GetCurrentSkinIndex(), 2);
  EXPECT_FALSE(app->GetGlobalHotKeys());
  EXPECT_FALSE(app->GetClipboard());
  Qv::RCPtr<Qv::IApplicationWindow> made;
  EXPECT_EQ(app->CreateRootWindow(u"Main", Qv::RootWindowParams(), &made), E_FAIL);
  EXPECT_TRUE(app->QueryCloseEditors());
}

// Scale starts at 1.0 and any value is stored, a negative one included. The rectangle hook returns
// 0 even with a null window.
TEST_F(FrameworkAppWindowsTest, ScaleAndTheRectangleHookTakeAnything) {
  EXPECT_EQ(app->GetScale(), 1.0f);
  EXPECT_EQ(app->SetScale(-2.5f), 0);
  EXPECT_EQ(app->GetScale(), -2.5f);
  EXPECT_EQ(app->OnRootWindowRectChange(nullptr, {}, {1, 2, 3, 4}), 0);
}

}  // namespace
