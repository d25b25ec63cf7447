// Where the root window sends pointer, wheel, focus and file-drag events, watched through controls
// that log what reaches them instead of acting on it.
#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Window/Testing/FakeWindowOSServices.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

#include <climits>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace QvRootWindowTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Log = std::vector<std::string>;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using Qv::Testing::FakeWindowOSServices;
using String = Qv::LControl::String;

// Kind values as OnMouseButton takes them; the double-click kind flags both its press and the
// release that follows it.
constexpr LONG Press = 0;
constexpr LONG Release = 1;
constexpr LONG DoubleClick = 2;
constexpr LONG Left = Qv::LControl::LeftButton;

// Builds the array that a drag hands to OnDragEnter; an empty list gives an empty array.
Qv::Array<String> Files(std::initializer_list<const char16_t*> paths) {
  Qv::Array<String> files;
  for (const char16_t* path : paths) files.AddItem(String(path));
  return files;
}

// Formats a point as x,y, for example 10,20, for the log lines.
std::string Text(Qv::PointT<LONG> point) { return std::to_string(point.x) + "," + std::to_string(point.y); }

// Logs the events that reach it, with their points in the coordinates they arrive in, and handles
// none of them itself (no capture, no focus move, no wheel).
class LoggingControl : public Qv::LControl {
 public:
  LoggingControl(const ControlPtr& parent, const char16_t* name, Log& log) : LControl(parent, name), log_(log) {}

  QVRESULT OnMouseDown(const Qv::ConstRCPtr<Qv::LMouseButtonParam>& param) override {
    // The point arrives in the control's own coordinates, so a press at 10, 20 logged by b at 100,
    // 100 reads -90,-80.
    Add(":down " + Text(param->Point) + (param->DoubleClick != 0 ? " double" : ""));
    return 0;
  }
  QVRESULT OnMouseUp(const Qv::ConstRCPtr<Qv::LMouseButtonParam>& param) override {
    Add(":up " + Text(param->Point) + (param->DoubleClick != 0 ? " double" : ""));
    return 0;
  }
  QVRESULT OnMouseEnter() override {
    Add(":enter");
    return 0;
  }
  QVRESULT OnMouseLeave() override {
    Add(":leave");
    return 0;
  }
  // As a captured control of the base answers.
  QVRESULT ReleaseCapture() override {
    // Logs first and then releases through the root window, so the root window's capture ends
    // cleared.
    Add(":capture lost");
    return GetRootWindow()->ReleaseCaptureControl();
  }
  QVRESULT OnWheel(const Qv::ConstRCPtr<Qv::LMouseWheelParam>& param) override {
    Add(":wheel " + Text(param->Point));
    // 0 takes the notch; any other value lets it travel on, which the wheel test relies on.
    return takesWheel ? 0 : 1;
  }
  bool CanAcceptFiles(const Qv::Array<String>& files) override {
    Add(":files? " + std::to_string(files.GetCount()));
    return acceptsFiles;
  }
  QVRESULT OnFilesDropped(const Qv::Array<String>& files) override {
    Add(":dropped " + std::to_string(files.GetCount()));
    return 0;
  }

  bool takesWheel = false;
  bool acceptsFiles = false;

 private:
  // Prefixes the control's name, giving lines such as b:down 10,10.
  void Add(const std::string& what) { log_.push_back(std::string(GetName().ToNarrow().GetCString()) + what); }
  Log& log_;
};

// "top" (0, 0, 300, 300) holding "a" (0, 0, 50, 50) and "b" (100, 100, 50, 50), in a window hosted
// by a fake OS window.
class RootWindowRouting : public ::testing::Test {
 protected:
  // osWindow is declared before window, so it is built first and destroyed last, outliving the
  // root window that uses it; log likewise outlives the controls.
  RootWindowRouting() : window(new Qv::LRootWindow(nullptr, &osWindow)) {
    top = Add(nullptr, u"top", Qv::Testing::At(0, 0, 300, 300));
    a = Add(top, u"a", Qv::Testing::At(0, 0, 50, 50));
    b = Add(top, u"b", Qv::Testing::At(100, 100, 50, 50));
    // Drops whatever building the tree logged, so each test sees only its own events.
    log.clear();
  }
  // Detaches the tree before the members are destroyed.
  ~RootWindowRouting() override { window->SetRootControl(nullptr); }

  Qv::RCPtr<LoggingControl> Add(const ControlPtr& parent, const char16_t* name, const Qv::Testing::LayoutEdit& edit) {
    const Qv::RCPtr<LoggingControl> control(new LoggingControl(parent, name, log));
    // The parentless control becomes the root control before it is described.
    if (!parent) window->SetRootControl(control);
    Qv::Testing::DescribeWithLooks(control, edit, {0xFF808080});
    control->SetNotFocusable(false);
    return control;
  }
  // Always the left button, with 0 for the flags and for the last argument.
  void Button(LONG kind, LONG x, LONG y) { window->OnMouseButton(kind, Left, 0, {x, y}, 0); }

  FakeWindowOSServices osWindow;
  Log log;
  Qv::RCPtr<Qv::LRootWindow> window;
  Qv::RCPtr<LoggingControl> top;
  Qv::RCPtr<LoggingControl> a;
  Qv::RCPtr<LoggingControl> b;
};

TEST_F(RootWindowRouting, APressUnderACaptureGoesToTheHolderInItsCoordinates) {
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  // 10, 20 lies over a, yet b gets the press because b holds the capture.
  Button(Press, 10, 20);
  EXPECT_THAT(log, ElementsAre("b:down -90,-80"));
}

TEST_F(RootWindowRouting, AReleaseWithoutCaptureReachesNobodyAndOnlyClearsTheButton) {
  Button(Press, 10, 10);
  EXPECT_EQ(window->GetPressedButtons(0), static_cast<ULONG>(Left));
  // The release reaches no control, so the log holds only the enter and the press; the pressed
  // buttons drop back to 0.
  Button(Release, 10, 10);
  EXPECT_THAT(log, ElementsAre("a:enter", "a:down 10,10"));
  EXPECT_EQ(window->GetPressedButtons(0), 0u);
}

// The press after a double click is an ordinary one again.
TEST_F(RootWindowRouting, ADoubleClickFlagsItsPressAndTheReleaseAfterIt) {
  ASSERT_EQ(window->SetCaptureControl(a), 0);
  // With a holding the capture, every event reaches it; double appears on the double-click press
  // and the release after it, and not on the press that follows.
  for (LONG kind : {Press, Release, DoubleClick, Release, Press, Release}) Button(kind, 5, 5);
  EXPECT_THAT(log, ElementsAre("a:enter", "a:down 5,5", "a:up 5,5", "a:down 5,5 double", "a:up 5,5 double",
                               "a:down 5,5", "a:up 5,5"));
}

// The control base walks a notch up the tree before it comes back to the window.
TEST_F(RootWindowRouting, AWheelNotchNobodyTakesReachesTheFocusControlInWindowCoordinates) {
  ASSERT_GE(a->TakeFocus(true), 0);
  a->takesWheel = true;
  // b sits at 100, 100 but logs 110,120, so wheel points are not converted as button points are. b
  // declines, so the notch goes to top, its parent, and then to a, the focus control, which takes
  // it.
  window->OnMouseWheel({110, 120}, 0, 1);
  EXPECT_THAT(log, ElementsAre("b:enter", "b:wheel 110,120", "top:wheel 110,120", "a:wheel 110,120"));

  log.clear();
  b->takesWheel = true;
  window->OnMouseWheel({110, 120}, 0, 1);
  EXPECT_THAT(log, ElementsAre("b:wheel 110,120")) << "taken where it landed";
}

// While a control holds the capture only it is hovered, and only while the pointer is over it.
TEST_F(RootWindowRouting, UnderACaptureOnlyTheHolderIsHovered) {
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  // 10, 10 lies over a, but under b's capture nothing is hovered there.
  window->OnMouseMove({10, 10}, 0, 0);
  EXPECT_FALSE(window->GetHoverControl());
  window->OnMouseMove({110, 110}, 0, 0);
  EXPECT_EQ(window->GetHoverControl().Get(), b.Get());
  window->OnMouseMove({10, 10}, 0, 0);
  EXPECT_THAT(log, ElementsAre("b:enter", "b:leave")) << "a is not entered while b holds the capture";
  window->ReleaseCaptureControl();
  // Once the capture is released, the next move hovers a again.
  window->OnMouseMove({11, 10}, 0, 0);
  EXPECT_EQ(window->GetHoverControl().Get(), a.Get());
}

// A capture taken by a control the pointer is not over ends another control's hover at once.
TEST_F(RootWindowRouting, TakingTheCaptureEndsAnotherControlsHover) {
  window->OnMouseMove({10, 10}, 0, 0);
  ASSERT_EQ(window->GetHoverControl().Get(), a.Get());
  // Capturing b ends a's hover immediately and logs a's leave without any move.
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  EXPECT_FALSE(window->GetHoverControl());
  EXPECT_THAT(log, ElementsAre("a:enter", "a:leave"));
  window->OnMouseMove({110, 110}, 0, 0);
  EXPECT_EQ(window->GetHoverControl().Get(), b.Get());
}

TEST_F(RootWindowRouting, CapturingTheHolderAgainTellsItFirstThatItLostTheCapture) {
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  log.clear();
  // Capturing b again first tells b it lost the capture, and b then holds the capture again.
  EXPECT_EQ(window->SetCaptureControl(b), 0);
  EXPECT_THAT(log, ElementsAre("b:capture lost"));
  EXPECT_EQ(window->GetCaptureControl().Get(), b.Get());
  // A null control is refused with E_INVALIDARG.
  EXPECT_EQ(window->SetCaptureControl(nullptr), E_INVALIDARG);
}

TEST_F(RootWindowRouting, TheCaptureLossOfTheOSWindowReachesTheHolder) {
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  // The OS capture loss calls the holder's ReleaseCapture, which clears the root window's capture.
  window->OnCaptureLost();
  EXPECT_THAT(log, ElementsAre("b:capture lost"));
  EXPECT_FALSE(window->GetCaptureControl());
}

TEST_F(RootWindowRouting, MouseInputToAnInactiveWindowIsDropped) {
  // With the fake window inactive, every mouse event is dropped before routing, so nothing is
  // hovered and no button counts as pressed.
  osWindow.active = false;
  Button(Press, 10, 10);
  window->OnMouseMove({110, 110}, 0, 0);
  window->OnMouseWheel({110, 110}, 0, 0);
  Button(Release, 10, 10);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_FALSE(window->GetHoverControl());
  EXPECT_EQ(window->GetPressedButtons(0), 0u);
}

// Points and positions come from skins and layouts: nothing wraps, and a position that is no
// number counts as 0.
TEST_F(RootWindowRouting, PointsSaturateAndAPositionThatIsNoNumberCountsAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // b's position of 1e12 saturates to 2147483647, and 0 minus that gives -2147483647. A press at
  // INT_MAX with b at -100 would be INT_MAX + 100 and stays at INT_MAX. A NaN position counts as
  // 0, so the point is unchanged.
  const struct {
    Qv::PointT<double> holderPosition;
    Qv::PointT<LONG> press;
    const char* expected;
  } cases[] = {
      {{1e12, -1e12}, {0, 5}, "b:down -2147483647,2147483647"},
      {{-100, 50}, {INT_MAX, INT_MIN}, "b:down 2147483647,-2147483648"},
      {{nan, nan}, {7, 8}, "b:down 7,8"},
  };
  ASSERT_EQ(window->SetCaptureControl(b), 0);
  for (const auto& each : cases) {
    SCOPED_TRACE(each.expected);
    log.clear();
    b->SetPosition(each.holderPosition);
    window->SetCursorPosition(each.press);
    Button(Press, each.press.x, each.press.y);
    EXPECT_THAT(log, ElementsAre(each.expected));
  }
}

// --- Focus ---

TEST_F(RootWindowRouting, LosingTheWindowFocusSavesTheHolderAndGettingItBackRestoresIt) {
  ASSERT_GE(b->TakeFocus(true), 0);
  EXPECT_EQ(window->GetFocusControl().Get(), b.Get());
  // Losing the window focus clears the focus control but keeps b as the saved one.
  window->OnLoseFocus();
  EXPECT_FALSE(window->GetFocusControl());
  EXPECT_FALSE(b->HasFocus());
  EXPECT_EQ(window->GetSavedFocusControl().Get(), b.Get());
  // Restoring gives the focus back to the saved control rather than choosing afresh.
  window->RestoreFocus();
  EXPECT_TRUE(b->HasFocus()) << "not the first control, which the top-level control would choose";
  EXPECT_EQ(window->GetFocusControl().Get(), b.Get());
}

TEST_F(RootWindowRouting, ASavedFocusControlThatLeftTheTreeIsNotRestored) {
  ASSERT_GE(b->TakeFocus(true), 0);
  window->OnLoseFocus();
  // Destroying b takes it out of the tree, so RestoreFocus falls back to the top-level control,
  // which picks a.
  b->Destroy();
  window->RestoreFocus();
  EXPECT_TRUE(a->HasFocus()) << "the top-level control takes the focus afresh";
}

TEST_F(RootWindowRouting, MovingTheFocusKeepsTheNewHolderAsTheFocusControl) {
  ASSERT_GE(a->TakeFocus(true), 0);
  // The second TakeFocus replaces the first, and the root window follows it.
  ASSERT_GE(b->TakeFocus(true), 0);
  EXPECT_EQ(window->GetFocusControl().Get(), b.Get());
}

TEST_F(RootWindowRouting, ANewRootControlClearsTheFocusCaptureHoverAndDrag) {
  ASSERT_GE(a->TakeFocus(true), 0);
  window->OnMouseMove({110, 110}, 0, 0);
  window->SetCaptureControl(b);
  // Sets up focus, hover, capture and a drag, so the new root control has all four to clear.
  window->OnDragEnter(Files({}));
  window->OnDragOver({110, 110});
  const Qv::RCPtr<LoggingControl> next(new LoggingControl(nullptr, u"next", log));
  ASSERT_EQ(window->SetRootControl(next), 0);
  EXPECT_FALSE(window->GetFocusControl());
  EXPECT_FALSE(window->GetSavedFocusControl());
  EXPECT_FALSE(window->GetHoverControl());
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_FALSE(window->GetDragTarget());
}

// A root control without focus takes it when its window has the keyboard focus, and asks for it
// otherwise.
TEST_F(RootWindowRouting, ANewRootControlTakesTheFocusOrAsksTheOSWindowForIt) {
  const struct {
    bool windowFocused;
    bool controlFocused;
    int focusRequests;
  } cases[] = {{true, true, 0}, {false, false, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.windowFocused);
    osWindow.focused = each.windowFocused;
    osWindow.focusRequests = 0;
    const Qv::RCPtr<LoggingControl> next(new LoggingControl(nullptr, u"next", log));
    Qv::Testing::DescribeWithLooks(next, Qv::Testing::At(0, 0, 40, 40), {0xFF808080});
    next->SetNotFocusable(false);
    ASSERT_EQ(window->SetRootControl(next), 0);
    EXPECT_EQ(next->HasFocus(), each.controlFocused);
    EXPECT_EQ(osWindow.focusRequests, each.focusRequests);
  }
}

TEST_F(RootWindowRouting, TheRootControlFillsTheClientArea) {
  window->SetRootControl(nullptr);
  // Gives a 320 x 200 client area with no root control in place; the new control's own 10, 20, 40
  // x 40 layout is overridden so that it fills the client area.
  window->SetWindowRect({0, 0, 320, 200});
  const Qv::RCPtr<LoggingControl> next(new LoggingControl(nullptr, u"next", log));
  Qv::Testing::DescribeWithLooks(next, Qv::Testing::At(10, 20, 40, 40), {0xFF808080});
  ASSERT_EQ(window->SetRootControl(next), 0);
  EXPECT_EQ(next->GetPosition(), (Qv::PointT<double>{0, 0}));
  EXPECT_EQ(next->GetSize(), (Qv::PointT<double>{320, 200}));
}

// --- Lifetime ---

TEST_F(RootWindowRouting, AnEmptyRootControlNameLeavesTheWindowWithoutRootControl) {
  // Measured with the tree in place; the root control accounts for one internal reference, as the
  // drop by one afterwards shows.
  const LONG withRootControl = window->GetInternalRefCount();
  EXPECT_EQ(window->CreateRootControl(String()), 0);
  EXPECT_FALSE(window->GetRootControl());
  EXPECT_FALSE(top->GetRootWindow()) << "the old root control was destroyed";
  EXPECT_EQ(window->GetInternalRefCount(), withRootControl - 1);
}

TEST_F(RootWindowRouting, TheInternalReleaseForgetsTheOSWindowAndDestroysTheTree) {
  // After CheckUnique returns 0, the test expects the fake OS window forgotten, the tree
  // destroyed, the posting queue detached and no internal references left.
  EXPECT_EQ(window->CheckUnique(), 0) << "the one reference left is the caller's";
  EXPECT_EQ(window->GetOSWindow(), nullptr);
  EXPECT_FALSE(window->GetRootControl());
  EXPECT_FALSE(a->GetRootWindow());
  EXPECT_FALSE(window->GetPostingReceiver()) << "the queue is detached";
  EXPECT_EQ(window->GetInternalRefCount(), 0);
}

TEST(RootWindowKeys, ModifierKeysArePackedFromTheApplicationsKeyboardState) {
  // With no application the answer is 0.
  EXPECT_EQ(Qv::LRootWindow::QueryModifierKeys(), 0u) << "no application";
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  const struct {
    std::vector<BYTE> held;
    ULONG modifiers;
  } cases[] = {{{}, 0},
               {{VK_LCONTROL}, 0x1},
               {{VK_RSHIFT}, 0x8},
               {{VK_LMENU}, 0x40},
               {{VK_RCONTROL, VK_LSHIFT, VK_RMENU}, 0x49}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.modifiers);
    // Each case starts from no keys held.
    Platform::Win32::ResetInputState();
    for (BYTE key : each.held) Platform::Win32::InjectKey(key, true);
    EXPECT_EQ(Qv::LRootWindow::QueryModifierKeys(), each.modifiers);
  }
  Platform::Win32::ResetInputState();
}

// The buttons seen held: the OS window's while it is active, the application's while it is not.
TEST_F(RootWindowRouting, HeldButtonsComeFromTheActiveOSWindowElseTheApplication) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  Platform::Win32::ResetInputState();
  // The left button is held system-wide, yet while the fake window is active its own buttons value
  // 4 is the answer; once inactive, the application's state gives 1 for the left button.
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Left, true, POINT{5, 5});
  osWindow.buttons = 4;
  EXPECT_EQ(window->GetMouseButtons(), 4u);
  osWindow.active = false;
  EXPECT_EQ(window->GetMouseButtons(), 1u);
  Platform::Win32::ResetInputState();
}

TEST_F(RootWindowRouting, ThePointerIsTheActiveOSWindowsElseTheApplicationsRelativeToTheWindow) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  osWindow.cursor = {12, 34};
  EXPECT_EQ(window->GetCursorPosition(), (Qv::PointT<LONG>{12, 34}));
  osWindow.active = false;
  osWindow.origin = {100, 200};
  ASSERT_TRUE(SetCursorPos(150, 260));
  // Inactive: the screen position 150, 260 minus the origin 100, 200 gives 50, 60.
  EXPECT_EQ(window->GetCursorPosition(), (Qv::PointT<LONG>{50, 60}));
}

// The application answers for an inactive window through its active root window, which asks the
// application again when it is that same window.
TEST(RootWindowPointer, TheApplicationsActiveWindowAnswersFromTheSystemWhenItsOSWindowIsInactive) {
  const Qv::LFrameworkAppLayers layers;
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  FakeWindowOSServices osWindow;
  osWindow.active = false;
  osWindow.origin = {100, 200};
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr, &osWindow));
  // Makes this inactive window the application's active root window, the case in which the
  // application would ask that same window back.
  ASSERT_TRUE(app->SetActiveRootWindow(window.Get()));
  Platform::Win32::ResetInputState();
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Right, true, POINT{130, 250});
  EXPECT_EQ(window->GetMouseButtons(), static_cast<ULONG>(Qv::LControl::RightButton));
  // 130, 250 on screen minus the origin 100, 200 gives 30, 50.
  EXPECT_EQ(window->GetCursorPosition(), (Qv::PointT<LONG>{30, 50}));
  Platform::Win32::ResetInputState();
  app->SetActiveRootWindow(nullptr);
}

// Fake handle values that are only compared, never used as windows.
HWND Handle(ULONG_PTR value) { return reinterpret_cast<HWND>(value); }

TEST(RootWindowParent, TheParentIsTheListedWindowWhoseOSWindowIsTheParentWindow) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  FakeWindowOSServices osWindows[3];
  osWindows[0].handle = Handle(0x10);
  osWindows[1].handle = Handle(0x20);
  std::vector<Qv::RCPtr<Qv::LRootWindow>> windows;
  for (FakeWindowOSServices& osWindow : osWindows) windows.emplace_back(new Qv::LRootWindow(nullptr, &osWindow));
  const Qv::RCPtr<Qv::LRootWindow> withoutOSWindow(new Qv::LRootWindow(nullptr));
  const struct {
    HWND parent;
    const Qv::LRootWindow* expected;
  } cases[] = {{Handle(0x20), windows[1].Get()}, {Handle(0x10), windows[0].Get()}, {Handle(0x40), nullptr},
               {nullptr, nullptr}};
  for (const auto& each : cases) {
    osWindows[2].parent = each.parent;
    EXPECT_EQ(windows[2]->GetParentRootWindow().Get(), each.expected) << each.parent;
  }
  // A root window without an OS window has no parent.
  EXPECT_FALSE(withoutOSWindow->GetParentRootWindow());
}

TEST_F(RootWindowRouting, TextInputStartsOnlyForTheFocusedControl) {
  ASSERT_GE(a->TakeFocus(true), 0);
  window->SetTextInputActive(true, b, 1);
  window->SetTextInputActive(true, a, 2);
  window->SetTextInputActive(false, b, 3);
  // Starting text input requires the focus control, so b's start is dropped; stopping passes
  // through whichever control asks.
  EXPECT_THAT(osWindow.textInput, ElementsAre(std::pair<bool, LONG>(true, 2), std::pair<bool, LONG>(false, 3)));
}

// --- Tab past the top of the tree ---

Qv::RCPtr<Qv::LKeyParam> Key(const char16_t* text) {
  // Parses key text such as Shift+VKEY_TAB; the 1 is passed as is.
  return Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(text), 1));
}

TEST_F(RootWindowRouting, TabAtTheOnlyWindowWrapsToTheFirstControlShiftTabToTheLast) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  ASSERT_GE(app->AddRootWindow(window.Get()), 0);
  ASSERT_GE(b->TakeFocus(true), 0);
  // As the only window, Tab wraps within it from b to the first control a, and Shift+Tab from a to
  // the last control, b.
  EXPECT_EQ(window->TabToNextRootWindow(Key(u"VKEY_TAB")), 0);
  EXPECT_TRUE(a->HasFocus());
  EXPECT_EQ(window->TabToNextRootWindow(Key(u"Shift+VKEY_TAB")), 0);
  EXPECT_TRUE(b->HasFocus());
  app->RemoveRootWindow(window.Get());
}

TEST_F(RootWindowRouting, TabDoesNothingInAnInactiveOrModalWindow) {
  ASSERT_GE(b->TakeFocus(true), 0);
  for (const bool modal : {false, true}) {
    // The false pass is inactive and not modal; the true pass is active but modal. Either way b
    // keeps the focus.
    osWindow.active = modal;
    osWindow.modal = modal;
    window->TabToNextRootWindow(Key(u"VKEY_TAB"));
    EXPECT_TRUE(b->HasFocus()) << modal;
  }
}

TEST(RootWindowTab, ShiftTabInTheFirstOfThreeWindowsFocusesTheLast) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  FakeWindowOSServices osWindows[3];
  // Only the first window is active.
  osWindows[1].active = osWindows[2].active = false;
  std::vector<Qv::RCPtr<Qv::LRootWindow>> windows;
  for (FakeWindowOSServices& osWindow : osWindows) windows.emplace_back(new Qv::LRootWindow(nullptr, &osWindow));
  ASSERT_EQ(app->GetRootWindows().GetCount(), 3u);
  // Shift+Tab from the first window wraps to the last, which is asked for focus once.
  EXPECT_EQ(windows[0]->TabToNextRootWindow(Key(u"Shift+VKEY_TAB")), 0);
  EXPECT_EQ(osWindows[2].focusRequests, 1);
  EXPECT_EQ(osWindows[1].focusRequests, 0);
  windows[0]->TabToNextRootWindow(Key(u"VKEY_TAB"));
  EXPECT_EQ(osWindows[1].focusRequests, 1);
  osWindows[1].active = true;
  windows[0]->TabToNextRootWindow(Key(u"VKEY_TAB"));
  // Once the next window is active it is not asked again.
  EXPECT_EQ(osWindows[1].focusRequests, 1) << "an active window is left as it is";
}

// --- Files dragged in from another program ---

TEST_F(RootWindowRouting, TheDragAnswerIsAskedOnlyWhenThePointerReachesAnotherControl) {
  b->acceptsFiles = true;
  window->OnDragEnter(Files({u"/one", u"/two"}));
  const struct {
    Qv::PointT<LONG> point;
    bool answer;
  } steps[] = {{{110, 110}, true}, {{120, 120}, true}, {{10, 10}, false}, {{-50, -50}, false}, {{110, 110}, true}};
  for (const auto& step : steps) EXPECT_EQ(window->OnDragOver(step.point), step.answer) << Text(step.point);
  EXPECT_THAT(log, ElementsAre("b:files? 2", "a:files? 2", "b:files? 2"));
}

TEST_F(RootWindowRouting, AcceptedFilesAreDroppedOnTheTarget) {
  b->acceptsFiles = true;
  window->OnDragEnter(Files({u"/one", u"/two"}));
  ASSERT_TRUE(window->OnDragOver({110, 110}));
  // The drop goes to the target that accepted.
  window->OnDrop();
  EXPECT_THAT(log, ElementsAre("b:files? 2", "b:dropped 2"));
}

TEST_F(RootWindowRouting, FilesTheTargetDeclinedAreNotDroppedOnIt) {
  window->OnDragEnter(Files({u"/one"}));
  ASSERT_FALSE(window->OnDragOver({110, 110}));
  // A target that declined gets no drop.
  window->OnDrop();
  EXPECT_THAT(log, ElementsAre("b:files? 1"));
}

TEST_F(RootWindowRouting, LeavingEndsTheDrag) {
  b->acceptsFiles = true;
  window->OnDragEnter(Files({u"/one"}));
  ASSERT_TRUE(window->OnDragOver({110, 110}));
  // Leaving clears both the target and the answer, so a later drop reaches nobody.
  window->OnDragLeave();
  EXPECT_FALSE(window->GetDragTarget());
  EXPECT_FALSE(window->GetDragAnswer());
  window->OnDrop();
  EXPECT_THAT(log, ElementsAre("b:files? 1"));
}

TEST(ControlFiles, AControlPassesDroppedFilesToItsParentAndTheTopDeclines) {
  const ControlPtr top(new Qv::LControl(nullptr, u"top"));
  const ControlPtr child(new Qv::LControl(top, u"child"));
  const Qv::Array<String> files = Files({u"/one"});
  // A plain control passes the question to its parent; top has no parent and declines, so
  // OnFilesDropped returns 1.
  EXPECT_FALSE(child->CanAcceptFiles(files));
  EXPECT_EQ(child->OnFilesDropped(files), 1);
}

}  // namespace
}  // namespace QvRootWindowTests
