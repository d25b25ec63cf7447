// Keyboard focus, activation, enabling, mouse capture, the key state and the cursor position of the
// user-mode stand-in, and the input that reaches windows: from X11 events on the X11 back end, and
// from tests through the Inject calls below (headless or not). Input becomes posted messages in
// the queue of the target window's thread.
//
// Mouse input goes to the capture window, else to the window under the pointer; keys and characters
// go to the focus window, else, as system keys, to the active window. Disabled windows get none.
// A second press of a button on a window of a CS_DBLCLKS class within 500 ms and 4 pixels of the
// first is a double-click. With Alt held (and not Ctrl) keys come as WM_SYSKEYDOWN/WM_SYSKEYUP with
// the context bit KF_ALTDOWN; a key already down comes again with KF_REPEAT.
//
// Activation, focus and capture are the process's main thread's. Windows has one such state per
// thread, and a background thread's windows (a splash screen's) never reach the user's input; so
// here a window of another thread is shown without becoming active.
//
// UI threads only. Left out: mouse leave tracking, raw input, caret, keyboard layouts (characters
// come with the key, as the X server or the test gives them).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <string_view>

inline constexpr BYTE VK_LBUTTON = 0x01;
inline constexpr BYTE VK_RBUTTON = 0x02;
inline constexpr BYTE VK_MBUTTON = 0x04;
inline constexpr BYTE VK_BACK = 0x08;
inline constexpr BYTE VK_TAB = 0x09;
inline constexpr BYTE VK_RETURN = 0x0D;
inline constexpr BYTE VK_SHIFT = 0x10;
inline constexpr BYTE VK_CONTROL = 0x11;
inline constexpr BYTE VK_MENU = 0x12;
inline constexpr BYTE VK_PAUSE = 0x13;
inline constexpr BYTE VK_CAPITAL = 0x14;
inline constexpr BYTE VK_ESCAPE = 0x1B;
inline constexpr BYTE VK_SPACE = 0x20;
inline constexpr BYTE VK_PRIOR = 0x21;
inline constexpr BYTE VK_NEXT = 0x22;
inline constexpr BYTE VK_END = 0x23;
inline constexpr BYTE VK_HOME = 0x24;
inline constexpr BYTE VK_LEFT = 0x25;
inline constexpr BYTE VK_UP = 0x26;
inline constexpr BYTE VK_RIGHT = 0x27;
inline constexpr BYTE VK_DOWN = 0x28;
inline constexpr BYTE VK_INSERT = 0x2D;
inline constexpr BYTE VK_DELETE = 0x2E;
inline constexpr BYTE VK_LWIN = 0x5B;
inline constexpr BYTE VK_RWIN = 0x5C;
inline constexpr BYTE VK_APPS = 0x5D;
inline constexpr BYTE VK_NUMPAD0 = 0x60;
inline constexpr BYTE VK_MULTIPLY = 0x6A;
inline constexpr BYTE VK_ADD = 0x6B;
inline constexpr BYTE VK_SUBTRACT = 0x6D;
inline constexpr BYTE VK_DECIMAL = 0x6E;
inline constexpr BYTE VK_DIVIDE = 0x6F;
inline constexpr BYTE VK_F1 = 0x70;
inline constexpr BYTE VK_F4 = 0x73;
inline constexpr BYTE VK_F10 = 0x79;
inline constexpr BYTE VK_F24 = 0x87;
inline constexpr BYTE VK_NUMLOCK = 0x90;
inline constexpr BYTE VK_SCROLL = 0x91;
inline constexpr BYTE VK_LSHIFT = 0xA0;
inline constexpr BYTE VK_RSHIFT = 0xA1;
inline constexpr BYTE VK_LCONTROL = 0xA2;
inline constexpr BYTE VK_RCONTROL = 0xA3;
inline constexpr BYTE VK_LMENU = 0xA4;
inline constexpr BYTE VK_RMENU = 0xA5;

// Key flags in the high word of a key message's lParam.
inline constexpr WORD KF_EXTENDED = 0x0100;
inline constexpr WORD KF_ALTDOWN = 0x2000;
inline constexpr WORD KF_REPEAT = 0x4000;
inline constexpr WORD KF_UP = 0x8000;

// Key flags in the wParam of a mouse message.
inline constexpr WORD MK_LBUTTON = 0x0001;
inline constexpr WORD MK_RBUTTON = 0x0002;
inline constexpr WORD MK_SHIFT = 0x0004;
inline constexpr WORD MK_CONTROL = 0x0008;
inline constexpr WORD MK_MBUTTON = 0x0010;

inline constexpr SHORT WHEEL_DELTA = 120;

// The focus window before; null with ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
// The window's top-level window becomes active first. WM_KILLFOCUS to the old window, WM_SETFOCUS
// to the new; null takes the focus from every window.
HWND SetFocus(HWND window);
HWND GetFocus();
// Activates the window's top-level window (WM_ACTIVATE to the old and the new) and gives it the
// focus unless it holds it already; answers the active window before.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
// Whether the window was disabled before; WM_ENABLE tells it. A window disabled while it or a child
// has the focus loses it. FALSE for no window.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The capture window before; the window losing it gets WM_CAPTURECHANGED with the new one in
// lParam.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
// High bit (negative) while the key is down, low bit toggled by each press. VK_SHIFT, VK_CONTROL
// and VK_MENU are down while either side is. GetKeyState answers the calling thread's state as of
// the keyboard and mouse messages it has taken from its queue, so that a program handling a key
// sees the modifiers held with that key, however much input waits behind it; GetAsyncKeyState
// answers the state of the moment, as the input came from the X server or a test.
SHORT GetKeyState(int virtualKey);
SHORT GetAsyncKeyState(int virtualKey);
// The pointer on the screen.
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);

namespace Platform::Win32 {

enum class MouseButton { Left, Right, Middle };

// The pointer moves to the screen point.
void InjectMouseMove(POINT screen);
// The pointer moves to the point, then the button goes down or up there.
void InjectMouseButton(MouseButton button, bool down, POINT screen);
// A wheel turn of `delta` (WHEEL_DELTA a notch, positive away from the user or to the right) with
// the pointer at the point.
void InjectMouseWheel(int delta, bool horizontal, POINT screen);
// A key goes down or up. Give the side of a modifier key (VK_LSHIFT, VK_RCONTROL, VK_LMENU...):
// messages carry the general key. `text`, UTF-8, is what the key types: after a key-down each
// character follows as WM_CHAR (WM_SYSCHAR with Alt), beyond U+FFFF as two surrogates.
void InjectKey(BYTE virtualKey, bool down, std::string_view text = {});
// Every key up, no button down, no capture: a fresh keyboard and mouse for the next test.
void ResetInputState();

}  // namespace Platform::Win32
