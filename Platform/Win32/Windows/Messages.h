// Window classes, window procedures and message queues of the user-mode stand-in.
//
// Each thread that makes a window or asks for a message has a queue. GetMessageW and PeekMessageW
// first deliver the messages other threads sent to the thread's windows, then answer, in this
// order: posted messages (input included) oldest first, WM_QUIT once PostQuitMessage was called,
// WM_PAINT for a visible window with an update region, WM_TIMER for a timer that is due. So paint
// and timers come only when nothing else waits. Timers run on the platform clock (virtual time in
// tests); GetMessageW waits on the clock's condition until a message arrives or the nearest timer
// is due.
//
// SendMessageW calls the procedure at once on the window's thread; from another thread it waits
// until that thread takes messages, delivering meanwhile the messages sent to its own windows.
// To another program's window (FindWindowA on X11) only WM_COPYDATA goes, through the X server, and
// the sender waits at most 2 s for the answer (0 without); other messages answer 0.
//
// A class name nobody registered still makes a window: it gets DefWindowProcW, as the windows of
// this layer had before classes existed, unless the system provides the class (the progress bar of
// ProgressBar.h).
//
// The one hook is WH_CBT's HCBT_CREATEWND, which a class library uses to attach its window object
// before the window's first message.
//
// Left out: other hooks, accelerators, menus, dialogs, message filters by range for sent messages, and
// WM_QUIT through PostMessageW.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

using WPARAM = UINT_PTR;
using LRESULT = LONG_PTR;
using ATOM = WORD;
struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
};

// WM_COPYDATA's lParam: a block another program hands over; its bytes are the sender's, so their
// size is all that bounds them.
struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_COPYDATA = 0x004A;
// Sets a window's icon (wParam ICON_SMALL or ICON_BIG); windows keep their class's icon here, so it is
// only delivered.
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_MOUSELAST = 0x020E;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_SETCURSOR = 0x0020;
// WM_SETCURSOR's hit code for the client area.
inline constexpr WORD HTCLIENT = 1;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr UINT WM_DPICHANGED = 0x02E0;
inline constexpr UINT WM_RENDERFORMAT = 0x0305;
inline constexpr UINT WM_RENDERALLFORMATS = 0x0306;
inline constexpr UINT WM_DESTROYCLIPBOARD = 0x0307;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SIZE_RESTORED = 0;
// WM_SIZING's edge: the bottom-right corner, as a drag of it sizes the window.
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;
inline constexpr WPARAM WA_INACTIVE = 0;
inline constexpr WPARAM WA_ACTIVE = 1;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GCL_HCURSOR = -12;
inline constexpr int GCL_STYLE = -26;

inline constexpr UINT USER_TIMER_MINIMUM = 10;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

constexpr WORD LOWORD(ULONG_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(ULONG_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
// The signed coordinates of a mouse message's lParam.
constexpr int GET_X_LPARAM(LPARAM value) { return static_cast<SHORT>(LOWORD(static_cast<ULONG_PTR>(value))); }
constexpr int GET_Y_LPARAM(LPARAM value) { return static_cast<SHORT>(HIWORD(static_cast<ULONG_PTR>(value))); }
constexpr SHORT GET_WHEEL_DELTA_WPARAM(WPARAM value) { return static_cast<SHORT>(HIWORD(value)); }
constexpr LPARAM MAKELPARAM(int low, int high) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                             (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}
inline LPCWSTR MAKEINTATOM(ATOM atom) { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)); }

// The class's atom; 0 with ERROR_CLASS_ALREADY_EXISTS when a class of that name (any case) is
// registered, ERROR_INVALID_PARAMETER for a wrong cbSize, no name or no procedure.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
// FALSE with ERROR_CLASS_DOES_NOT_EXIST for a name (or atom) no class has. Windows of the class
// keep their procedure.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);
// Fills `windowClass` (cbSize left alone) for a registered class; FALSE with
// ERROR_CLASS_DOES_NOT_EXIST otherwise.
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* windowClass);
// GCL_HCURSOR and GCL_STYLE of the window's class; the previous value. 0 for another index, a
// window of an unregistered class or no window.
DWORD SetClassLongW(HWND window, int index, LONG value);
DWORD GetClassLongW(HWND window, int index);

// GWLP_WNDPROC, GWLP_ID, GWL_STYLE, GWL_EXSTYLE and GWLP_USERDATA; the previous value. 0 with
// ERROR_INVALID_WINDOW_HANDLE for no window, ERROR_INVALID_PARAMETER for another index.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);

// What the system does with a message nobody handled: WM_CLOSE destroys the window, SC_CLOSE sends
// WM_CLOSE, Alt+F4 (WM_SYSKEYDOWN of VK_F4) sends SC_CLOSE, WM_PAINT validates, WM_NCCREATE answers
// TRUE, the wheel goes on to the parent; everything else answers 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the next message (waiting for one) for `window` and its children (null: any of the
// thread's, thread messages included) in the range (0, 0: all; WM_QUIT always). FALSE for WM_QUIT,
// -1 for a `window` that is not one.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
// GetMessageW without waiting: FALSE when nothing is there. PM_NOREMOVE leaves it queued.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Queues the message for the window's thread (null window: the calling thread's own queue).
// FALSE with ERROR_INVALID_WINDOW_HANDLE for no window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_THREAD_ID when that thread has no queue yet.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// The procedure's answer; 0 with ERROR_INVALID_WINDOW_HANDLE for no window, and 0 when the window
// goes before its thread takes the message.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// WM_QUIT with exitCode comes once the messages posted before it are taken.
void PostQuitMessage(int exitCode);
// Calls the message's window procedure (WM_TIMER with a procedure in lParam: that procedure);
// 0 for a thread message or a window that is gone.
LRESULT DispatchMessageW(const MSG* message);
// Characters come with the key messages of the input layer already, so nothing is added here;
// TRUE for a key message.
BOOL TranslateMessage(const MSG* message);

// Starts or restarts the timer (window, id); without a window a new id is given. The period is cut
// to USER_TIMER_MINIMUM .. USER_TIMER_MAXIMUM ms. 0 with ERROR_INVALID_WINDOW_HANDLE for no window.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

struct CBT_CREATEWNDW {
  CREATESTRUCTW* lpcs;
  HWND hwndInsertAfter;
};

inline constexpr int WH_CBT = 5;
inline constexpr int HCBT_CREATEWND = 3;

// WH_CBT for the calling thread only (threadId 0 or its own id): CreateWindowExW calls the
// procedure with HCBT_CREATEWND, the new window in wParam and a CBT_CREATEWNDW in lParam, before
// WM_NCCREATE; a non-zero answer fails the creation. Null with ERROR_INVALID_PARAMETER otherwise.
HHOOK SetWindowsHookExW(int hookId, HOOKPROC procedure, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Hooks do not chain here: 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
