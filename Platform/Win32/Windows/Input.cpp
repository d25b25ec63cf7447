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

constexpr LONGLONG kDoubleClickTime = 500 * Clock::TicksPerMillisecond;
constexpr LONG kDoubleClickDistance = 4;

struct Click {
  HWND window = nullptr;
  MouseButton button = MouseButton::Left;
  LONGLONG time = 0;
  POINT point{};
  bool valid = false;
};

struct InputState {
  std::array<bool, 256> down{};
  std::array<bool, 256> toggled{};
  POINT cursor{};
  Click lastClick;
};

InputState& State() {
  static InputState state;
  return state;
}

// Static initialisation runs on the process's main thread.
const DWORD kMainThread = GetCurrentThreadId();

bool OnMainThread(HWND window) {
  const Window* data = FindWindowData(window);
  return data != nullptr && data->threadId == kMainThread;
}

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

bool IsExtended(BYTE key) {
  return key == VK_RCONTROL || key == VK_RMENU || (key >= VK_PRIOR && key <= VK_DOWN) || key == VK_INSERT ||
         key == VK_DELETE || key == VK_LWIN || key == VK_RWIN || key == VK_APPS || key == VK_DIVIDE;
}

void SetKey(BYTE key, bool down) {
  InputState& state = State();
  if (down && !state.down[key]) state.toggled[key] = !state.toggled[key];
  state.down[key] = down;
  const struct {
    BYTE general, left, right;
  } pairs[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT}, {VK_CONTROL, VK_LCONTROL, VK_RCONTROL}, {VK_MENU, VK_LMENU, VK_RMENU}};
  for (const auto& pair : pairs) {
    if (key == pair.left || key == pair.right) state.down[pair.general] = state.down[pair.left] || state.down[pair.right];
  }
}

WPARAM MouseKeyFlags() {
  const InputState& state = State();
  WPARAM flags = 0;
  if (state.down[VK_LBUTTON]) flags |= MK_LBUTTON;
  if (state.down[VK_RBUTTON]) flags |= MK_RBUTTON;
  if (state.down[VK_MBUTTON]) flags |= MK_MBUTTON;
  if (state.down[VK_SHIFT]) flags |= MK_SHIFT;
  if (state.down[VK_CONTROL]) flags |= MK_CONTROL;
  return flags;
}

// The window that mouse input at the point reaches: the capture window, else the one under the
// point; null when that is disabled or there is none.
HWND MouseTarget(POINT screen) {
  HWND target = Valid(Table().capture);
  if (target == nullptr) target = WindowFromPoint(screen);
  return target != nullptr && IsWindowEnabled(target) ? target : nullptr;
}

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

bool TakesDoubleClicks(HWND window) {
  const Window* data = FindWindowData(window);
  return data != nullptr && data->windowClass != nullptr && (data->windowClass->registration.style & CS_DBLCLKS) != 0;
}

// Whether this press completes a double-click; a press that does starts no new one.
bool IsDoubleClick(HWND window, MouseButton button, POINT screen) {
  Click& last = State().lastClick;
  const LONGLONG now = Clock::Now();
  const bool isDouble = last.valid && last.window == window && last.button == button &&
                        now - last.time <= kDoubleClickTime && std::abs(screen.x - last.point.x) <= kDoubleClickDistance &&
                        std::abs(screen.y - last.point.y) <= kDoubleClickDistance && TakesDoubleClicks(window);
  last = isDouble ? Click{} : Click{window, button, now, screen, true};
  return isDouble;
}

}  // namespace

void ActivateWindow(HWND window) {
  if (window != nullptr && !OnMainThread(window)) return;
  WindowTable& table = Table();
  const HWND previous = Valid(table.active);
  table.foreground = window;
  if (previous == window) return;
  table.active = window;
  if (previous != nullptr) SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
  if (Valid(window) == nullptr || table.active != window) {
    if (window == nullptr) SetFocus(nullptr);
    return;
  }
  FocusXWindow(window);
  SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
  const HWND focus = Valid(table.focus);
  if (table.active == window && focus != window && !IsChild(window, focus)) SetFocus(window);
}

bool OnMainThread() { return GetCurrentThreadId() == kMainThread; }

void ForgetWindowInput(HWND window) {
  WindowTable& table = Table();
  if (table.capture == window) ReleaseCapture();
  if (table.focus == window || IsChild(window, table.focus)) SetFocus(nullptr);
  if (table.active == window) ActivateWindow(nullptr);
  if (table.foreground == window) table.foreground = nullptr;
  if (State().lastClick.window == window) State().lastClick = Click{};
}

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
  if (IsWindow(target)) PostMessageW(target, WM_MOUSEMOVE, MouseKeyFlags(), ClientPoint(target, screen));
}

void InjectMouseButton(MouseButton button, bool down, POINT screen) {
  if (screen.x != State().cursor.x || screen.y != State().cursor.y) InjectMouseMove(screen);
  const ButtonMessages messages = MessagesOf(button);
  SetKey(messages.key, down);
  const HWND target = MouseTarget(screen);
  if (target == nullptr) return;
  UINT message = messages.up;
  if (down) message = IsDoubleClick(target, button, screen) ? messages.doubleClick : messages.down;
  PostMessageW(target, message, MouseKeyFlags(), ClientPoint(target, screen));
}

void InjectMouseWheel(int delta, bool horizontal, POINT screen) {
  if (screen.x != State().cursor.x || screen.y != State().cursor.y) InjectMouseMove(screen);
  const HWND target = MouseTarget(screen);
  if (target == nullptr) return;
  const WPARAM wParam = MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
  PostMessageW(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, wParam, MAKELPARAM(screen.x, screen.y));
}

void InjectKey(BYTE virtualKey, bool down, std::string_view text) {
  InputState& state = State();
  const bool wasDown = state.down[virtualKey];
  const bool altBefore = state.down[VK_MENU];
  SetKey(virtualKey, down);
  const bool alt = down ? state.down[VK_MENU] : altBefore;
  const bool ctrl = state.down[VK_CONTROL];
  HWND target = Valid(Table().focus);
  bool system = (alt && !ctrl) || GeneralKey(virtualKey) == VK_F10;
  if (target == nullptr) {
    target = Valid(Table().active);
    system = true;
  }
  if (target == nullptr || !IsWindowEnabled(target)) return;
  WORD flags = 0;
  if (IsExtended(virtualKey)) flags |= KF_EXTENDED;
  if (alt && !ctrl) flags |= KF_ALTDOWN;
  if (wasDown) flags |= KF_REPEAT;
  if (!down) flags |= KF_UP;
  const LPARAM lParam = static_cast<LPARAM>(1u | (static_cast<DWORD>(flags) << 16));
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageW(target, message, GeneralKey(virtualKey), lParam);
  if (!down) return;
  for (char16_t unit : Platform::ToUtf16(text)) {
    PostMessageW(target, (flags & KF_ALTDOWN) != 0 ? WM_SYSCHAR : WM_CHAR, unit, lParam);
  }
}

void ResetInputState() {
  State() = InputState{};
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
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  data->style = enable ? data->style & ~WS_DISABLED : data->style | WS_DISABLED;
  const HWND focus = Valid(Table().focus);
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
  return TRUE;
}

HWND GetCapture() { return Valid(Table().capture); }

SHORT GetKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  const auto& state = Platform::Win32::State();
  return static_cast<SHORT>((state.down[virtualKey] ? 0x8000 : 0) | (state.toggled[virtualKey] ? 1 : 0));
}

SHORT GetAsyncKeyState(int virtualKey) { return GetKeyState(virtualKey); }

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  *point = Platform::Win32::State().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  Platform::Win32::State().cursor = POINT{x, y};
  return TRUE;
}
