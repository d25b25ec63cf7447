/*
 * Turns injected mouse and key input into posted window messages and keeps the process-wide input
 * state: the asynchronous key state, the cursor position and the last click used to detect
 * double-clicks. Each Inject function updates the key state first, then picks a target (the
 * capture window, the window under the point, the focused or the active window) and posts through
 * PostInput, which only changes the main thread's key state when no window takes the message.
 * Focus, activation and capture live in the shared window table. SetFocus and ActivateWindow call
 * each other, so setting focus may first activate the root window, and activation may move the
 * focus. ResetInputState puts everything back to its starting values.
 */
#include "Platform/Win32/Windows/Input.h"

#include "Platform/Base/Clock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Cursors.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <array>
#include <cstdlib>
#include <string>

namespace Platform::Win32 {
namespace {

// Kept in clock ticks so it compares directly with differences of Clock::Now().
constexpr LONGLONG kDoubleClickTime = 500 * Clock::TicksPerMillisecond;
// Largest distance in screen pixels, on each axis separately, between the two presses of a
// double-click.
constexpr LONG kDoubleClickDistance = 4;

// The last press that did not complete a double-click; `valid` false means there is no press to
// pair with.
struct Click {
  HWND window = nullptr;
  MouseButton button = MouseButton::Left;
  LONGLONG time = 0;
  POINT point{};
  bool valid = false;
};

// Process-wide rather than per thread: GetAsyncKeyState reads this, while GetKeyState reads each
// thread's own key state.
struct InputState {
  // As the input comes from the X server or a test (GetAsyncKeyState).
  KeyState keys;
  POINT cursor{};
  Click lastClick;
};

InputState& State() {
  static InputState state;
  return state;
}

// Static initialisation runs on the process's main thread.
const DWORD kMainThread = GetCurrentThreadId();

// False for a handle that names no window.
bool OnMainThread(HWND window) {
  const Window* data = FindWindowData(window);
  return data != nullptr && data->threadId == kMainThread;
}

// Passes a handle through only while it names a window, so stale handles left in the table read as
// null.
HWND Valid(HWND window) { return FindWindowData(window) != nullptr ? window : nullptr; }

// The general key of a side key: what key messages carry.
BYTE GeneralKey(BYTE key) {
  switch (key) {
    case VK_LSHIFT:
    case VK_RSHIFT:
      return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
      return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
      return VK_MENU;
    default:
      return key;
  }
}

// Keys whose key messages carry KF_EXTENDED: the right control and alt keys, the block from page
// up to the arrows, insert, delete, the Windows keys, apps and divide.
bool IsExtended(BYTE key) {
  return key == VK_RCONTROL || key == VK_RMENU || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT ||
         key == VK_DELETE || key == VK_LWIN || key == VK_RWIN || key == VK_APPS || key == VK_DIVIDE;
}

// The message of the input, or, when no window takes it, the change of the key alone: the main
// thread, whose windows take the input, still sees the key go down or up.
void PostInput(HWND target, UINT message, WPARAM wParam, LPARAM lParam, BYTE key, bool down) {
  // A post that fails also falls back, so the main thread's key state still follows the key.
  if (target == nullptr || PostInputMessage(target, message, wParam, lParam, key, down) == FALSE) {
    SetThreadKey(kMainThread, key, down);
  }
}

// Built from the asynchronous state; VK_SHIFT and VK_CONTROL are the general keys that
// KeyState::Set keeps in step with their side keys.
WPARAM MouseKeyFlags() {
  const std::array<bool, 256>& down = State().keys.down;
  WPARAM flags = 0;
  if (down[VK_LBUTTON]) flags |= MK_LBUTTON;
  if (down[VK_RBUTTON]) flags |= MK_RBUTTON;
  if (down[VK_MBUTTON]) flags |= MK_MBUTTON;
  if (down[VK_SHIFT]) flags |= MK_SHIFT;
  if (down[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

// The window that mouse input at the point reaches: the capture window, else the one under the
// point; null when that is disabled or there is none.
HWND MouseTarget(POINT screen) {
  // Capture wins even when the point lies outside the capture window.
  HWND target = Valid(Table().capture);
  if (target == nullptr) target = WindowFromPoint(screen);
  return target != nullptr && IsWindowEnabled(target) ? target : nullptr;
}

// MAKELPARAM keeps the low 16 bits of each coordinate, so a point left of or above the client area
// arrives as a negative WORD.
LPARAM ClientPoint(HWND window, POINT screen) {
  ScreenToClient(window, &screen);
  return MAKELPARAM(screen.x, screen.y);
}

struct ButtonMessages {
  BYTE key;
  UINT down, up, doubleClick;
};

ButtonMessages MessagesOf(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return {VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    case MouseButton::Right:
      return {VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK};
    case MouseButton::Middle:
      return {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK};
  }
  return {};
}

// Only windows whose class was registered with CS_DBLCLKS get double-click messages; the others
// see a second plain down.
bool TakesDoubleClicks(HWND window) {
  const Window* data = FindWindowData(window);
  return data != nullptr && data->windowClass != nullptr && (data->windowClass->registration.style & CS_DBLCLKS) != 0;
}

// Whether this press completes a double-click; a press that does starts no new one.
bool IsDoubleClick(HWND window, MouseButton button, POINT screen) {
  Click& last = State().lastClick;
  const LONGLONG now = Clock::Now();
  // Example: a press at (100, 100), then one 300 ms later at (103, 98) on the same window and
  // button gives distances 3 and 2, both within 4, and 300 within 500, so it is a double-click.
  const bool isDouble = last.valid && last.window == window && last.button == button &&
                        now - last.time <= kDoubleClickTime && std::abs(screen.x - last.point.x) <= kDoubleClickDistance &&
                        std::abs(screen.y - last.point.y) <= kDoubleClickDistance && TakesDoubleClicks(window);
  // Clearing after a double-click makes a third quick press a plain down rather than another
  // double-click.
  last = isDouble ? Click{} : Click{window, button, now, screen, true};
  return isDouble;
}

}  // namespace

// The toggle flips only when a key goes from up to down, so repeated downs do not flip it.
// Releasing left shift while right shift is held keeps VK_SHIFT down.
void KeyState::Set(BYTE key, bool isDown) {
  if (isDown && !down[key]) toggled[key] = !toggled[key];
  down[key] = isDown;
  const struct {
    BYTE general, left, right;
  } pairs[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
  for (const auto& pair : pairs) {
    if (key == pair.left || key == pair.right) down[pair.general] = down[pair.left] || down[pair.right];
  }
}

// Bit 15 is set while the key is down, bit 0 while it is toggled; an index outside 0 to 255 gives
// 0.
SHORT KeyState::Get(int virtualKey) const {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return static_cast<SHORT>((down[virtualKey] ? 0x8000 : 0) | (toggled[virtualKey] ? 1 : 0));
}

void ActivateWindow(HWND window) {
  // Windows of other threads are never activated; a null window deactivates.
  if (window != nullptr && !OnMainThread(window)) return;
  WindowTable& table = Table();
  const HWND previous = Valid(table.active);
  table.foreground = window;
  if (previous == window) return;
  table.active = window;
  if (previous != nullptr) SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  // Stops when the window is gone or the previous window's WM_ACTIVATE handler activated another
  // one; deactivating to null also takes the focus away.
  if (Valid(window) == nullptr || table.active != window) {
    if (window == nullptr) SetFocus(nullptr);
    return;
  }
  FocusXWindow(window);
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  const HWND focus = Valid(table.focus);
  // The WM_ACTIVATE handler may have moved activation or the focus, so both are checked again; a
  // focused child keeps its focus.
  if (table.active == window && focus != window && !IsChild(window, focus)) SetFocus(window);
}

bool OnMainThread() { return GetCurrentThreadId() == kMainThread; }

// Clears every reference the input state holds to a window that is going away, capture first.
void ForgetWindowInput(HWND window) {
  WindowTable& table = Table();
  if (table.capture == window) ReleaseCapture();
  if (table.focus == window || IsChild(window, table.focus)) SetFocus(nullptr);
  if (table.active == window) ActivateWindow(nullptr);
  if (table.foreground == window) table.foreground = nullptr;
  if (State().lastClick.window == window) State().lastClick = Click{};
}

// Unlike MouseTarget, this reads the stored cursor and does not pass over disabled windows.
HWND WindowUnderPointer() {
  const HWND capture = Valid(Table().capture);
  return capture != nullptr ? capture : WindowFromPoint(State().cursor);
}

void InjectMouseMove(POINT screen) {
  State().cursor = screen;
  const HWND target = MouseTarget(screen);
  if (target == nullptr) return;
  // Without capture the window under the pointer shows the cursor of the moment and is asked for
  // its own, as Windows asks it before each move; a window of another thread is not waited for.
  const Window* data = FindWindowData(target);
  if (Valid(Table().capture) == nullptr && data != nullptr && data->threadId == GetCurrentThreadId()) {
    ShowCursorIn(target, GetCursor());
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
  // Checked again because the WM_SETCURSOR handler may have destroyed the window.
  if (IsWindow(target)) PostMessageW(target, WM_MOUSEMOVE, MouseKeyFlags(), ClientPoint(target, screen));
}

void InjectMouseButton(MouseButton button, bool down, POINT screen) {
  // A press at a new point moves the pointer first, so the target sees WM_MOUSEMOVE there before
  // the button.
  if (screen.x != State().cursor.x || screen.y != State().cursor.y) InjectMouseMove(screen);
  const ButtonMessages messages = MessagesOf(button);
  // The key is set before the flags are built, so MouseKeyFlags includes the button on a down and
  // leaves it out on an up.
  State().keys.Set(messages.key, down);
  const HWND target = MouseTarget(screen);
  if (target == nullptr) {
    PostInput(nullptr, 0, 0, 0, messages.key, down);
    return;
  }
  UINT message = messages.up;
  if (down) message = IsDoubleClick(target, button, screen) ? messages.doubleClick : messages.down;
  PostInput(target, message, MouseKeyFlags(), ClientPoint(target, screen), messages.key, down);
}

void InjectMouseWheel(int delta, bool horizontal, POINT screen) {
  if (screen.x != State().cursor.x || screen.y != State().cursor.y) InjectMouseMove(screen);
  const HWND target = MouseTarget(screen);
  if (target == nullptr) return;
  // The delta goes into the high word as a signed 16-bit value, so -120 becomes 0xFF88; wheel
  // messages carry screen coordinates, unlike button messages.
  const WPARAM wParam = MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
  PostMessageW(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wParam, MAKELPARAM(screen.x, screen.y));
}

void InjectKey(BYTE virtualKey, bool down, std::string_view text) {
  KeyState& keys = State().keys;
  // wasDown sets KF_REPEAT on repeated downs; altBefore makes releasing Alt itself still count as
  // Alt held, giving WM_SYSKEYUP.
  const bool wasDown = keys.down[virtualKey];
  const bool altBefore = keys.down[VK_MENU];
  keys.Set(virtualKey, down);
  const bool alt = down ? keys.down[VK_MENU] : altBefore;
  const bool ctrl = keys.down[VK_CONTROL];
  HWND target = Valid(Table().focus);
  // F10 is a system key on its own; with no focus the active window takes the key as a system
  // message.
  bool system = (alt && !ctrl) || GeneralKey(virtualKey) == VK_F10;
  if (target == nullptr) {
    target = Valid(Table().active);
    system = true;
  }
  if (target == nullptr || !IsWindowEnabled(target)) {
    PostInput(nullptr, 0, 0, 0, virtualKey, down);
    return;
  }
  WORD flags = 0;
  if (IsExtended(virtualKey)) flags |= KF_EXTENDED;
  if (alt && !ctrl) flags |= KF_ALTDOWN;
  if (wasDown) flags |= KF_REPEAT;
  if (!down) flags |= KF_UP;
  // The repeat count 1 sits in the low word and the key flags in the high word.
  const LPARAM lParam = static_cast<LPARAM>(1u | (static_cast<DWORD>(flags) << 16));
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostInput(target, message, GeneralKey(virtualKey), lParam, virtualKey, down);
  if (!down) return;
  // Characters are posted only on a down, one WM_CHAR per UTF-16 unit, as WM_SYSCHAR while Alt is
  // held without Ctrl.
  for (char16_t unit : Platform::ToUtf16(text)) {
    PostMessageW(target, (flags & KF_ALTDOWN) != 0 ? WM_SYSCHAR : WM_CHAR, unit, lParam);
  }
}

// Drops the pointer grab as well, so no capture outlives the reset.
void ResetInputState() {
  State() = InputState{};
  ResetThreadKeyStates();
  if (Table().capture != nullptr) UngrabXPointer();
  Table().capture = nullptr;
}

}  // namespace Platform::Win32

using Platform::Win32::Table;
using Platform::Win32::Valid;

HWND SetFocus(HWND window) {
  auto& table = Table();
  if (window != nullptr && Valid(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The answer is the focus as it was before activation, which may itself move the focus.
  const HWND before = Valid(table.focus);
  // Activation may give the window the focus already.
  if (window != nullptr) {
    const HWND root = GetAncestor(window, GA_ROOT);
    if (root != Valid(table.active)) Platform::Win32::ActivateWindow(root);
  }
  const HWND previous = Valid(table.focus);
  if (previous == window) return before;
  table.focus = window;
  if (previous != nullptr) SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  // The WM_KILLFOCUS handler may have moved the focus; WM_SETFOCUS is sent only when it is still
  // on this window.
  if (window != nullptr && table.focus == window) {
    SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return before;
}

HWND GetFocus() { return Valid(Table().focus); }

HWND SetActiveWindow(HWND window) {
  const HWND previous = Valid(Table().active);
  if (Valid(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window of another thread is not activated, yet the previous active window is still answered.
  Platform::Win32::ActivateWindow(GetAncestor(window, GA_ROOT));
  return previous;
}

HWND GetActiveWindow() { return Valid(Table().active); }

BOOL EnableWindow(HWND window, BOOL enable) {
  Platform::Win32::Window* data = Platform::Win32::FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasDisabled = (data->style & WS_DISABLED) != 0;
  // The answer is nonzero when the window was disabled before; an unchanged state sends no
  // WM_ENABLE.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  data->style = enable ? data->style & ~WS_DISABLED : data->style | WS_DISABLED;
  const HWND focus = Valid(Table().focus);
  // Disabling takes the focus from the window or its child before WM_ENABLE is sent.
  if (!enable && (focus == window || IsChild(window, focus))) SetFocus(nullptr);
  SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
  const Platform::Win32::Window* data = Platform::Win32::FindWindowData(window);
  return data != nullptr && (data->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

HWND SetCapture(HWND window) {
  auto& table = Table();
  const HWND previous = Valid(table.capture);
  table.capture = Valid(window);
  Platform::Win32::GrabXPointer(table.capture);
  // The previous holder learns which window took capture; setting the same window again sends
  // nothing.
  if (previous != nullptr && previous != table.capture) {
    SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(table.capture));
  }
  return previous;
}

BOOL ReleaseCapture() {
  auto& table = Table();
  const HWND previous = Valid(table.capture);
  table.capture = nullptr;
  if (previous != nullptr) Platform::Win32::UngrabXPointer();
  if (previous != nullptr) SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
  // Answers TRUE even when nothing held capture.
  return TRUE;
}

HWND GetCapture() { return Valid(Table().capture); }

// The state of the calling thread, as its key messages were posted, rather than the asynchronous
// state.
SHORT GetKeyState(int virtualKey) { return Platform::Win32::GetThreadKeyState(GetCurrentThreadId(), virtualKey); }

SHORT GetAsyncKeyState(int virtualKey) { return Platform::Win32::State().keys.Get(virtualKey); }

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  *point = Platform::Win32::State().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Only stores the point; no WM_MOUSEMOVE is posted.
  Platform::Win32::State().cursor = POINT{x, y};
  return TRUE;
}
