/*
 * Drives OS windows through real Win32 messages on the test platform and checks what reaches the
 * recording root window and app. Each test gets a fresh RecordingApp and a main window of
 * Qv::MainWindowClassName from SetUp. Make adds further windows and records their handles so
 * TearDown can destroy whatever still exists. TearDown then drains the queue and resets input
 * state, so no test leaks windows, keys or messages into the next. Several tests pump with
 * RunUntilIdle between steps so that posted work, such as paints and timers, has run before they
 * check the log.
 */
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/Window/OSWindowInput.h"
#include "Device/QvFramework/Window/Tests/RecordingOSWindow.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Screens.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QvOSWindowTests {
namespace {

using Platform::Win32::InjectKey;
using Platform::Win32::Testing::RunUntilIdle;

class OSWindowTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    // Keys injected by an earlier test would otherwise still read as held here.
    Platform::Win32::ResetInputState();
    app_ = Qv::RCPtr<RecordingApp>(new RecordingApp);
    window_ = Make(Qv::MainWindowClassName);
  }

  void TearDown() override {
    // Only handles are kept, because a window's object is deleted with it. IsWindow skips the ones
    // a test has already destroyed.
    for (HWND made : made_) {
      if (IsWindow(made)) ::DestroyWindow(made);
    }
    Platform::Win32::ResetInputState();
    MSG message{};
    // The drain is capped at 1000 messages, so a message that keeps reposting itself cannot hang
    // teardown.
    for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    // The app is released after the windows, because window teardown may still reach it.
    app_ = nullptr;
    OleUninitialize();
    Win32Test::TearDown();
  }

  // A visible window at 0, 0 with its root window; deleted with its platform window.
  TestWindow* Make(LPCWSTR className = nullptr, DWORD style = WS_VISIBLE, HWND parent = nullptr) {
    auto* window = new TestWindow(log_);
    EXPECT_TRUE(window->CreateEx(0, className, u"os window", style, 0, 0, 200, 100, parent, nullptr));
    window->AttachRootWindow(nullptr);
    // The handle is recorded before pumping, so TearDown can find the window even if the pump
    // fails a check.
    made_.push_back(window->GetSafeHwnd());
    RunUntilIdle();
    return window;
  }

  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(window_->GetSafeHwnd(), message, wParam, lParam);
  }

  // The root window of every window made here writes into this one log, so tests reset the fields
  // they read.
  RootLog log_;
  Qv::RCPtr<RecordingApp> app_;
  TestWindow* window_ = nullptr;
  std::vector<HWND> made_;
};

// These are the pixel values read back from the window's pixels. A fill of RGBAColor(1, 0, 0, 1)
// is expected to read as Red.
constexpr uint32_t Red = 0xFFFF0000;
constexpr uint32_t Blue = 0xFF0000FF;

// MAKELPARAM puts x in the low word and y in the high word, as wheel messages carry their screen
// point.
LPARAM ScreenPoint(LONG x, LONG y) { return MAKELPARAM(x, y); }

TEST_F(OSWindowTest, WheelDeltasBecomeOneEventPerWholeNotchWithTheRestKept) {
  struct Case {
    const char* name;
    std::vector<SHORT> deltas;
    std::vector<LONG> events;
  };
  const Case cases[] = {
      {"three notches at once", {360}, {LONG{Qv::WheelUp}}},
      {"three small turns", {40, 40, 40}, {LONG{Qv::WheelUp}}},
      {"two small turns", {40, 40}, {}},
      {"down with a rest", {-130}, {LONG{Qv::WheelDown}}},
      // The -10 kept from -130 makes -110 a whole notch.
      {"the rest counts", {-130, -110}, {LONG{Qv::WheelDown}, LONG{Qv::WheelDown}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // A fresh log and a fresh window per case, so no remainder carries over from the case before.
    log_ = RootLog{};
    TestWindow* window = Make();
    for (SHORT delta : each.deltas) {
      // The cast to WORD keeps a negative delta to its 16 bits before it is shifted into the high
      // word of wParam. For example, -130 becomes 0xFF7E.
      SendMessageW(window->GetSafeHwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<WORD>(delta)) << 16, ScreenPoint(10, 10));
    }
    EXPECT_EQ(log_.wheels, each.events);
    window->DestroyWindow();
  }
}

TEST_F(OSWindowTest, HorizontalWheelToTheRightAnswersZero) {
  // A single notch of 120 to the right gives one WheelRight.
  EXPECT_EQ(Send(WM_MOUSEHWHEEL, WPARAM{120} << 16, ScreenPoint(10, 10)), 0);
  EXPECT_EQ(log_.wheels, std::vector<LONG>{LONG{Qv::WheelRight}});
}

TEST_F(OSWindowTest, KickIdleWantsMoreOnlyForTheFirstTwoIdleCalls) {
  const std::pair<LPARAM, LRESULT> cases[] = {{0, 1}, {1, 1}, {2, 0}};
  for (const auto& [idleCount, answer] : cases) {
    SCOPED_TRACE(idleCount);
    // lParam carries the idle count that WM_KICKIDLE passes on to the answer.
    EXPECT_EQ(Send(WM_KICKIDLE, 0, idleCount), answer);
  }
  // Each of the three messages reaches the app's idle handling once, whatever it answers.
  EXPECT_EQ(app_->idleCalls, 3);
}

TEST_F(OSWindowTest, AReleaseOutsideEndsThePressAndReleasesTheCaptureAfterReporting) {
  // Sent rather than injected, so that the key state shows no button held at the release.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  EXPECT_TRUE(window_->IsCaptured());
  EXPECT_EQ(GetCapture(), window_->GetSafeHwnd());
  EXPECT_EQ(window_->GetPressCount(), 1);
  // The release at 500, 400 lies outside the 200 by 100 window, and its wParam shows no buttons,
  // yet it still ends the press.
  Send(WM_LBUTTONUP, 0, MAKELPARAM(500, 400));
  ASSERT_EQ(log_.buttons.size(), 2u);
  EXPECT_EQ(log_.buttons[1].kind, 1) << "a release";
  EXPECT_EQ(log_.buttons[1].captureWhileReported, window_->GetSafeHwnd()) << "reported before letting go";
  EXPECT_EQ(window_->GetPressCount(), 0);
  EXPECT_FALSE(window_->IsCaptured());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(OSWindowTest, AltF4ReachesTheRootWindowAndTheWindowStaysOpen) {
  InjectKey(VK_LMENU, true);
  // Injected keys go through the system queue, so F4 with Alt held arrives as a system key
  // message, as it would from a user.
  InjectKey(VK_F4, true);
  RunUntilIdle();
  ASSERT_FALSE(log_.keys.empty());
  const Qv::KeyCode& key = log_.keys.back();
  // The code matches the one built in the input tests, with VK_F4 in the third byte.
  EXPECT_EQ(key.code, Qv::KeyCode::AltBit | Qv::KeyCode::DownBit | (ULONG{VK_F4} << 16));
  EXPECT_EQ(key.sides, 1u << 4) << "left Alt";
  EXPECT_TRUE(IsWindow(window_->GetSafeHwnd()));
}

TEST_F(OSWindowTest, ACharacterWithAWinKeyHeldReachesNobody) {
  const std::pair<BYTE, size_t> cases[] = {{0, 1}, {VK_LWIN, 0}, {VK_RWIN, 0}};
  for (const auto& [winKey, delivered] : cases) {
    SCOPED_TRACE(int(winKey));
    // The first clear drops anything left from before. The clear after pumping drops the Win key's
    // own key messages.
    log_.keys.clear();
    if (winKey != 0) InjectKey(winKey, true);
    RunUntilIdle();
    log_.keys.clear();
    // The character is sent directly, so only the key state, not a key message, decides whether it
    // reaches the log.
    Send(WM_CHAR, 'a', 1);
    EXPECT_EQ(log_.keys.size(), delivered);
    if (winKey != 0) InjectKey(winKey, false);
    // The Win key is released and pumped, so the next case starts with no Win key held.
    RunUntilIdle();
  }
}

TEST_F(OSWindowTest, OnlyAWellFormedCommandLineToAnEnabledWindowIsReceived) {
  struct Case {
    const char* name;
    ULONG_PTR identifier;
    std::string block;
    bool enabled;
    bool received;
  };
  // Only identifier 1125 is taken. The block must end in a zero byte that is counted in cbData:
  // the std::string built with length 8 includes it, while the plain literal gives 7 bytes with no
  // zero.
  const Case cases[] = {
      {"a command line", 1125, std::string("-skin x\0", 8), true, true},
      {"another identifier", 1124, std::string("-skin x\0", 8), true, false},
      {"a disabled window", 1125, std::string("-skin x\0", 8), false, false},
      {"no terminating zero", 1125, "-skin x", true, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    app_->commandLines.clear();
    window_->EnableWindow(each.enabled ? TRUE : FALSE);
    // The block is copied to a local string because COPYDATASTRUCT takes a non-const data pointer.
    std::string block = each.block;
    COPYDATASTRUCT data{each.identifier, static_cast<DWORD>(block.size()), block.data()};
    Send(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    const std::vector<std::u16string> expected =
        each.received ? std::vector<std::u16string>{u"-skin x"} : std::vector<std::u16string>{};
    EXPECT_EQ(app_->commandLines, expected);
  }
}

TEST_F(OSWindowTest, CloseFromTheSystemMenuOfTheMainWindowRequestsTheExit) {
  // Startup must succeed first, or the close has no running app to ask to exit.
  ASSERT_EQ(app_->RunApplicationStartup(), 0);
  EXPECT_EQ(Send(WM_SYSCOMMAND, SC_CLOSE, 0), 0);
  EXPECT_TRUE(IsWindow(window_->GetSafeHwnd())) << "open until the request is handled";
  EXPECT_FALSE(app_->IsExiting());
  // The qualified call runs the framework's own idle step, which is where the pending exit request
  // is handled.
  app_->Qv::LFrameworkApp::OnIdle(true);
  EXPECT_TRUE(app_->IsExiting());
}

TEST_F(OSWindowTest, CloseFromTheSystemMenuOfAnotherWindowClosesIt) {
  TestWindow* other = Make();
  const HWND handle = other->GetSafeHwnd();
  // For a window other than the main one, SC_CLOSE destroys it during the send.
  SendMessageW(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(OSWindowTest, DragOverAnAcceptingControlKeepsOnlyTheCopyEffect) {
  const std::pair<bool, DWORD> cases[] = {{true, DROPEFFECT_COPY}, {false, DROPEFFECT_NONE}};
  for (const auto& [accepts, answer] : cases) {
    SCOPED_TRACE(accepts);
    log_.acceptsDrops = accepts;
    // All three effects are offered, and only copy may survive.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(window_->DragOver(0, {10, 10}, &effect), S_OK);
    EXPECT_EQ(effect, answer);
  }
  // A null effect pointer is refused rather than written through.
  EXPECT_EQ(window_->DragOver(0, {10, 10}, nullptr), E_INVALIDARG);
}

TEST_F(OSWindowTest, ADeliveredDropAnswersTheCopyEffect) {
  const std::pair<bool, DWORD> cases[] = {{true, DROPEFFECT_COPY}, {false, DROPEFFECT_NONE}};
  for (const auto& [accepts, answer] : cases) {
    SCOPED_TRACE(accepts);
    log_.acceptsDrops = accepts;
    log_.drops = 0;
    // The returned effect is the one answered at the drop, and a refused drop is never delivered.
    EXPECT_EQ(Platform::Com::SimulateFileDrop(window_->GetSafeHwnd(), {10, 10}, {u"/tmp/a.wav"}, DROPEFFECT_COPY),
              answer);
    EXPECT_EQ(log_.drops, accepts ? 1 : 0);
  }
}

TEST_F(OSWindowTest, DroppedPathsArriveAtTheirFullLength) {
  // The long path is 409 characters, which is longer than MAX_PATH. It would come out cut short if
  // it passed through a fixed path buffer.
  const std::u16string longPath = u"/tmp/" + std::u16string(400, u'x') + u".wav";
  log_.acceptsDrops = true;
  Platform::Com::SimulateFileDrop(window_->GetSafeHwnd(), {10, 10}, {u"/tmp/a.wav", longPath}, DROPEFFECT_COPY);
  EXPECT_EQ(log_.droppedFiles, (std::vector<std::u16string>{u"/tmp/a.wav", longPath}));
}

TEST_F(OSWindowTest, TheDropRegistrationGoesWithTheWindowAndItsCountNeverDeletesIt) {
  const HWND handle = window_->GetSafeHwnd();
  IDropTarget* target = Platform::Com::RegisteredDropTarget(handle);
  // The window object itself is the drop target registered for its handle.
  ASSERT_EQ(target, static_cast<IDropTarget*>(window_));
  // Down to 0 while the window lives: the window and its object stay.
  EXPECT_EQ(target->Release(), 0u);
  EXPECT_TRUE(IsWindow(handle));
  EXPECT_EQ(window_->GetWindowHandle(), handle);
  // This gives back the reference released above, before the window goes.
  target->AddRef();
  window_->DestroyWindow();
  EXPECT_EQ(Platform::Com::RegisteredDropTarget(handle), nullptr);
}

TEST_F(OSWindowTest, SettingTheStoredCursorAgainChangesNothing) {
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  // SetCursor answers the cursor stored before the call, and no cursor is stored yet.
  EXPECT_EQ(window_->SetCursor(arrow), nullptr);
  EXPECT_EQ(::GetCursor(), arrow);
  ::SetCursor(hand);
  EXPECT_EQ(window_->SetCursor(arrow), arrow);
  EXPECT_EQ(::GetCursor(), hand) << "the stored cursor is not set again";
  // A different cursor does replace the stored one. It also becomes the window class cursor, which
  // is compared as the truncated DWORD that GetClassLongW returns.
  EXPECT_EQ(window_->SetCursor(hand), arrow);
  EXPECT_EQ(GetClassLongW(window_->GetSafeHwnd(), GCL_HCURSOR),
            static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(hand)));
}

TEST_F(OSWindowTest, PaintDrawsTheInvalidatedRectangleAndAfterASizeChangeTheWholeWindow) {
  TestWindow* window = Make();
  window->AttachRootWindow(Qv::LRenderer::Create(1, window->GetSafeHwnd()));
  RunUntilIdle();
  log_.drawn.clear();
  log_.fill = Qv::RGBAColor(1, 0, 0, 1);
  // As a control does: the root window's dirty region, then the platform window.
  window->GetRootWindow()->InvalidateRect(Qv::RectT<double>{10, 20, 30, 40});
  // InvalidateRect takes x, y, width and height, so 10, 20, 30, 40 becomes the rectangle 10, 20 to
  // 40, 60 that is drawn.
  window->Qv::OSWindow::InvalidateRect(10, 20, 30, 40);
  RunUntilIdle();
  ASSERT_EQ(log_.drawn.size(), 1u);
  EXPECT_EQ(log_.drawn[0], (Qv::RectListRegion::Rect{10, 20, 40, 60}));
  const Platform::Win32::PixelStore* pixels = Platform::Win32::WindowPixels(window->GetSafeHwnd());
  ASSERT_NE(pixels, nullptr);
  const struct {
    LONG x;
    LONG y;
    bool red;
  } probes[] = {{10, 20, true}, {39, 59, true}, {25, 40, true}, {9, 20, false}, {40, 59, false}, {10, 60, false}};
  for (const auto& probe : probes) {
    SCOPED_TRACE(testing::Message() << probe.x << ", " << probe.y);
    EXPECT_EQ(pixels->Pixel(probe.x, probe.y) == Red, probe.red) << std::hex << pixels->Pixel(probe.x, probe.y);
  }
  log_.drawn.clear();
  log_.fill = Qv::RGBAColor(0, 0, 1, 1);
  // Resizing with a new fill shows that the next paint covers the whole new client area, not just
  // a dirty rectangle.
  SetWindowPos(window->GetSafeHwnd(), nullptr, 0, 0, 150, 80, SWP_NOMOVE | SWP_NOZORDER);
  RunUntilIdle();
  RECT client{};
  ::GetClientRect(window->GetSafeHwnd(), &client);
  ASSERT_FALSE(log_.drawn.empty());
  EXPECT_EQ(log_.drawn.back(), (Qv::RectListRegion::Rect{0, 0, client.right, client.bottom}));
  pixels = Platform::Win32::WindowPixels(window->GetSafeHwnd());
  for (const POINT corner : {POINT{0, 0}, POINT{client.right - 1, client.bottom - 1}, POINT{25, 40}}) {
    EXPECT_EQ(pixels->Pixel(corner.x, corner.y), Blue) << corner.x << ", " << corner.y;
  }
}

// The capture lets the root window see the pointer leave.
TEST_F(OSWindowTest, TheCaptureFollowsThePointerOverTheClientArea) {
  // A framed window has a non-client frame, so client coordinates just outside 0, 0 land on it.
  TestWindow* framed = Make(nullptr, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
  SetForegroundWindow(framed->GetSafeHwnd());
  const struct {
    const char* name;
    POINT client;
    bool captured;
  } moves[] = {
      {"onto the client area", {20, 20}, true},
      {"within it", {30, 25}, true},
      {"onto the frame", {-2, -2}, false},
      {"back", {20, 20}, true},
      {"off the window", {900, 700}, false},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(move.name);
    // Each move is sent with client coordinates. Capture is taken over the client area and let go
    // anywhere else.
    SendMessageW(framed->GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(move.client.x, move.client.y));
    EXPECT_EQ(framed->IsCaptured(), move.captured);
    EXPECT_EQ(GetCapture() == framed->GetSafeHwnd(), move.captured);
  }
}

TEST_F(OSWindowTest, DisplayAndPowerChangesRedrawTheWholeWindow) {
  TestWindow* other = Make();
  const struct {
    const char* name;
    TestWindow* window;
    UINT message;
    LRESULT answer;
  } cases[] = {
      {"display", window_, WM_DISPLAYCHANGE, 1},
      {"power, main window", window_, WM_POWERBROADCAST, 7},
      {"power, other window", other, WM_POWERBROADCAST, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    log_.invalidatedAll = 0;
    EXPECT_EQ(SendMessageW(each.window->GetSafeHwnd(), each.message, 0, 0), each.answer);
    EXPECT_EQ(log_.invalidatedAll, 1);
  }
}

TEST_F(OSWindowTest, ADpiChangeTakesTheSuggestedRectangleAndReachesTheRootWindow) {
  RECT suggested{30, 40, 330, 190};
  // wParam carries the new DPI as 144 in the low word and 120 in the high word. lParam points at
  // the rectangle the system suggests.
  EXPECT_EQ(Send(WM_DPICHANGED, MAKELPARAM(144, 120), reinterpret_cast<LPARAM>(&suggested)), 1);
  RECT window{};
  ::GetWindowRect(window_->GetSafeHwnd(), &window);
  EXPECT_EQ(window.left, 30);
  EXPECT_EQ(window.top, 40);
  EXPECT_EQ(window.right, 330);
  EXPECT_EQ(window.bottom, 190);
  // The two DPI values reach the root window in the order of the message's words.
  EXPECT_EQ(log_.dpiChanges, (std::vector<std::pair<LONG, LONG>>{{144, 120}}));
}

TEST_F(OSWindowTest, ACaptureTakenByAnotherWindowEndsThePress) {
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 20));
  // WM_CAPTURECHANGED names the window that gains capture. When that is the window itself, the
  // press goes on.
  Send(WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window_->GetSafeHwnd()));
  EXPECT_EQ(log_.capturesLost, 0) << "taken by the window itself";
  EXPECT_EQ(window_->GetPressCount(), 1);
  TestWindow* other = Make();
  // Taking capture for another window sends WM_CAPTURECHANGED to this one, which ends the press
  // and counts a lost capture.
  SetCapture(other->GetSafeHwnd());
  EXPECT_EQ(log_.capturesLost, 1);
  EXPECT_EQ(window_->GetPressCount(), 0);
  EXPECT_FALSE(window_->IsCaptured());
}

TEST_F(OSWindowTest, AModalRunDisablesItsOwnerAndEndsWithTheCodeGivenToEndModal) {
  TestWindow* dialog = Make(nullptr, 0, window_->GetSafeHwnd());
  const HWND handle = dialog->GetSafeHwnd();
  bool ownerEnabledDuringRun = true;
  bool modalDuringRun = false;
  // The idle hook runs inside the modal loop, so the checks see the state during the run, and
  // EndModal sets the code that RunModalLoop returns.
  app_->onIdle = [&] {
    ownerEnabledDuringRun = IsWindowEnabled(window_->GetSafeHwnd()) != FALSE;
    modalDuringRun = dialog->IsModal();
    dialog->EndModal(7);
  };
  EXPECT_EQ(dialog->RunModalLoop(), 7);
  EXPECT_FALSE(ownerEnabledDuringRun);
  EXPECT_TRUE(modalDuringRun);
  EXPECT_FALSE(IsWindow(handle)) << "the window and its object go at the end of the run";
  // Ending the run enables the owner again.
  EXPECT_TRUE(IsWindowEnabled(window_->GetSafeHwnd()));
}

// Destroying the window would delete the object under its own running loop.
TEST_F(OSWindowTest, ClosingAWindowDuringItsModalRunEndsTheRunAsCancelled) {
  TestWindow* dialog = Make(nullptr, 0, window_->GetSafeHwnd());
  const HWND handle = dialog->GetSafeHwnd();
  const UINT closes[] = {WM_CLOSE, WM_SYSCOMMAND};
  app_->onIdle = [&] {
    for (UINT close : closes) {
      // IsWindow guards the second close, since the first may already have destroyed the window.
      if (IsWindow(handle)) SendMessageW(handle, close, close == WM_SYSCOMMAND ? SC_CLOSE : 0, 0);
    }
  };
  EXPECT_EQ(dialog->RunModalLoop(), IDCANCEL);
  EXPECT_FALSE(IsWindow(handle));
}

TEST_F(OSWindowTest, AQuitEndsAModalRunAndIsLeftForTheOuterLoop) {
  TestWindow* dialog = Make(nullptr, 0, window_->GetSafeHwnd());
  // The quit is already queued when the run starts.
  PostQuitMessage(3);
  // The run ends with -1 and leaves the dialog open.
  EXPECT_EQ(dialog->RunModalLoop(), -1);
  EXPECT_TRUE(IsWindow(dialog->GetSafeHwnd()));
  MSG message{};
  // The quit is posted again with its exit code 3, so the outer loop still sees it.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(OSWindowTest, TheMainWindowIsActiveWhileAWindowItLivesInIs) {
  TestWindow* other = Make();
  const struct {
    HWND active;
    bool mainActive;
    bool otherActive;
  } cases[] = {{window_->GetSafeHwnd(), true, false}, {other->GetSafeHwnd(), false, true}};
  for (const auto& each : cases) {
    // Only the window that was activated reports itself active. The main window is not active
    // while another top-level window is.
    SetActiveWindow(each.active);
    EXPECT_EQ(window_->IsActive(), each.mainActive);
    EXPECT_EQ(other->IsActive(), each.otherActive);
  }
  // A main window hosted inside another program's window.
  window_->DestroyWindow();
  other->DestroyWindow();
  Platform::Win32::Testing::RecordingWindow host(0, 0, 300, 200);
  // The main window is a child of a foreign host, so it counts as active when the host is. A
  // secondary child of the same host does not.
  TestWindow* hosted = Make(Qv::MainWindowClassName, WS_VISIBLE | WS_CHILD, host.Handle());
  TestWindow* secondary = Make(nullptr, WS_VISIBLE | WS_CHILD, host.Handle());
  SetActiveWindow(host.Handle());
  EXPECT_TRUE(hosted->IsActive());
  EXPECT_FALSE(secondary->IsActive());
}

TEST_F(OSWindowTest, SetWindowRectPutsTheClientAreaOnTheRectangle) {
  TestWindow* framed = Make(nullptr, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
  // The arguments are the client origin and client size in screen terms, and the frame is added
  // around them.
  EXPECT_EQ(framed->Qv::OSWindow::SetWindowRect(50, 60, 120, 70), 0);
  POINT origin{0, 0};
  ::ClientToScreen(framed->GetSafeHwnd(), &origin);
  RECT client{};
  ::GetClientRect(framed->GetSafeHwnd(), &client);
  EXPECT_EQ(origin.x, 50);
  EXPECT_EQ(origin.y, 60);
  EXPECT_EQ(client.right, 120);
  EXPECT_EQ(client.bottom, 70);
}

// Dialogs are held inside the work area the owner's root window keeps.
TEST_F(OSWindowTest, AMovedWindowGivesItsRootWindowTheMonitorAndItsWorkArea) {
  // The screen is 1920 by 1080 with a work area that stops 40 pixels short of the bottom, so the
  // two rectangles checked below differ.
  Platform::Win32::SetHeadlessScreen(1920, 1080, RECT{0, 0, 1920, 1040}, 96);
  TestWindow* moved = Make();
  moved->Qv::OSWindow::SetWindowRect(40, 50, 120, 70);
  EXPECT_EQ(moved->GetRootWindow()->GetMonitorRect(), (Qv::RectT<LONG>{0, 0, 1920, 1080}));
  EXPECT_EQ(moved->GetRootWindow()->GetWorkArea(), (Qv::RectT<LONG>{0, 0, 1920, 1040}));
  // ResetHeadlessScreen is reached because every check above is EXPECT, which does not return
  // early.
  Platform::Win32::ResetHeadlessScreen();
}

TEST_F(OSWindowTest, SizeLimitsMoveOnlyTheRightAndBottomEdges) {
  TestWindow* framed = Make(nullptr, WS_VISIBLE | WS_OVERLAPPEDWINDOW);
  RECT window{};
  RECT client{};
  ::GetWindowRect(framed->GetSafeHwnd(), &window);
  ::GetClientRect(framed->GetSafeHwnd(), &client);
  // The frame size is the outer size minus the client size. It lets the cases name client sizes
  // whatever the frame measures.
  const LONG frameWidth = (window.right - window.left) - client.right;
  const LONG frameHeight = (window.bottom - window.top) - client.bottom;
  const struct {
    const char* name;
    RECT dragged;
    RECT limited;
  } cases[] = {
      {"a size the root window takes", {10, 20, 10 + frameWidth + 50, 20 + frameHeight + 40},
       {10, 20, 10 + frameWidth + 50, 20 + frameHeight + 40}},
      {"no client area left", {10, 20, 10 + frameWidth, 20 + frameHeight - 5},
       {10, 20, 10 + frameWidth + 1, 20 + frameHeight + 1}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    RECT rect = each.dragged;
    framed->LimitWindowRect(rect);
    EXPECT_EQ(rect.left, each.limited.left);
    EXPECT_EQ(rect.top, each.limited.top);
    EXPECT_EQ(rect.right, each.limited.right);
    EXPECT_EQ(rect.bottom, each.limited.bottom);
  }
}

TEST_F(OSWindowTest, InitializeWakesTheLoopEvery33Milliseconds) {
  TestWindow* window = new TestWindow(log_);
  ASSERT_TRUE(window->CreateEx(0, nullptr, u"timed", WS_VISIBLE, 0, 0, 50, 40, nullptr, nullptr));
  made_.push_back(window->GetSafeHwnd());
  // Initialize is called on a window without a root window yet, and it must give it one.
  ASSERT_EQ(window->Initialize(1), 0);
  ASSERT_TRUE(window->GetRootWindow());
  RunUntilIdle();
  MSG message{};
  // The clock counts 10000 units per millisecond, so the timer must not have fired after 32 ms.
  Platform::Clock::AdvanceBy(32 * 10000);
  EXPECT_FALSE(PeekMessageW(&message, window->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE));
  // One more millisecond reaches 33 ms and the idle timer fires.
  Platform::Clock::AdvanceBy(1 * 10000);
  ASSERT_TRUE(PeekMessageW(&message, window->GetSafeHwnd(), WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(message.wParam, Qv::IdleTimerId);
}

TEST_F(OSWindowTest, ClosingTheMainWindowSavesItsPlacement) {
  CWinApp application(u"Panel");
  // The registry key gives the placement a place to be written for this test alone.
  application.SetRegistryKey(u"KestrelTests");
  const HWND handle = window_->GetSafeHwnd();
  SendMessageW(handle, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(handle));
  std::unique_ptr<BYTE[]> saved;
  UINT bytes = 0;
  ASSERT_TRUE(application.GetProfileBinary(Qv::MainWindowClassName, Qv::WindowPlacementEntry, saved, bytes));
  // 44 bytes is the size of WINDOWPLACEMENT, so the whole structure was saved.
  ASSERT_EQ(bytes, 44u);
  WINDOWPLACEMENT placement{};
  std::memcpy(&placement, saved.get(), sizeof placement);
  // The saved normal width is the 200 that Make created the window with.
  EXPECT_EQ(placement.rcNormalPosition.right - placement.rcNormalPosition.left, 200);
}

}  // namespace
}  // namespace QvOSWindowTests
