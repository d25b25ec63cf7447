// Windows of the user-mode stand-in: CreateWindowExW, DestroyWindow, placement and rectangles,
// parents and owners, titles, FindWindowA by class and title, ShowWindow and the foreground
// window. A window is its client area: a pixel store of its client size that the GDI calls
// (Gdi.h) copy into. Two back ends, chosen for the process before the first window:
//
//   headless (the default)  the pixel store is all there is; tests read it
//   X11                     each window is also a top-level X window on the display opened by
//                           UseX11Windows, and every change of the pixel store is put on it
//
// Each UI thread speaks to the display on a connection of its own and reads its windows' events
// there: the main thread on the one UseX11Windows opened, another (a splash screen's) on one opened
// at its first window and closed with its last. A top-level layered window is override-redirect.
//
// Window handles are never reused, so a stale handle fails instead of reaching a newer window.
// Windows belong to the thread that made them (their UI thread); the table of windows and classes
// that every UI thread shares keeps a lock of its own, as the message queues do (Messages.h).
//
// Classes, procedures and messages are in Messages.h, painting in Painting.h, focus, capture and
// input in Input.h. A top-level window's position is on the screen, a child's (WS_CHILD) in its
// parent's client area; the headless screen is 1920 x 1080 pixels, an X11 one the display's.
//
// Left out: frames (the client area is the window's whole size, so client and window rectangles
// have the same size), menus, z-order among siblings and scroll bars.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Process/Error.h"

struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;
using LPARAM = LONG_PTR;

// A width or height of CW_USEDEFAULT gives the default client size, 640 x 480.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// A window at (x, y) (CW_USEDEFAULT: 0) of `width` x `height` client pixels (negative sizes are
// 0, sizes above 8192 are 8192); its pixels start opaque black. The procedure gets WM_NCCREATE and
// WM_CREATE (lpCreateParams is `parameter`), then WM_SIZE and WM_MOVE; a window made visible is
// wholly invalid and, when top-level, active. A parent makes the window a child with WS_CHILD, else
// its owner. Null with ERROR_INVALID_WINDOW_HANDLE for a parent that is not a window,
// ERROR_GEN_FAILURE when the X server refuses the window or WM_NCCREATE answers FALSE or WM_CREATE
// -1 (the window is then destroyed again).
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Destroys the window's children first; WM_DESTROY then WM_NCDESTROY; its timers stop and it
// gives up focus, capture and activation. FALSE with ERROR_INVALID_WINDOW_HANDLE when the handle
// names no window. Device contexts of the window stay open but reach nothing.
BOOL DestroyWindow(HWND window);
// (0, 0, width, height) of the client area; FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle
// that names no window, and the rectangle is left alone. A null `rect` is a caller bug.
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL IsWindow(HWND window);

// The oldest window whose class name and title equal the given ones (ASCII letters in any case);
// a null text matches any. With the X11 back end, when no window of this process matches, a
// top-level X window of another program whose WM_CLASS class and title match. Null, with
// ERROR_FILE_NOT_FOUND, when none does.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// Shows (any command but SW_HIDE) or hides the window; answers whether it was visible before. A
// window that becomes visible is wholly invalid, and a top-level one shown by SW_SHOW or
// SW_SHOWNORMAL becomes active. SW_SHOWMINIMIZED, SW_MINIMIZE and SW_SHOWMINNOACTIVE minimise it
// (an active window loses the activation); SW_SHOWNORMAL, SW_SHOWNOACTIVATE and SW_RESTORE restore
// it (a visible one becomes active, but by SW_SHOWNOACTIVATE); the other commands keep the state.
// An X window stays on the screen when minimised: without a window manager there is nowhere to
// put it. FALSE with ERROR_INVALID_WINDOW_HANDLE for no window.
BOOL ShowWindow(HWND window, int command);
// Whether the window was made with WS_VISIBLE or shown since; FALSE for no window.
BOOL IsWindowVisible(HWND window);
// Makes the window (its top-level window) the foreground and active window; another program's
// window (FindWindowW) is raised and given the keyboard. FALSE for a handle that names no window.
BOOL SetForegroundWindow(HWND window);
// The foreground window; null when there is none or it was destroyed.
HWND GetForegroundWindow();
// Moves the window to (x, y) and gives it a client area of width x height (clamped as by
// CreateWindowExW); the pixels the old and new areas share are kept, new ones are opaque black.
// WM_MOVE and WM_SIZE tell the procedure of a change; a new size invalidates the whole client
// area. FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The window's screen rectangle; FALSE with ERROR_INVALID_WINDOW_HANDLE, the rectangle untouched,
// for a handle that names no window.
BOOL GetWindowRect(HWND window, LPRECT rect);
// SM_CXSCREEN and SM_CYSCREEN: the screen's width and height, and the virtual screen's of
// Screens.h; 0 for any other index.
int GetSystemMetrics(int index);

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;

// The topmost band, for `insertAfter`.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-2));

// MoveWindow unless SWP_NOMOVE or SWP_NOSIZE keep the place or size; SWP_SHOWWINDOW and
// SWP_HIDEWINDOW show or hide it. The z-order is not kept, so `insertAfter` is not used.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The parent of a child window, else the owner; null for none or no window.
HWND GetParent(HWND window);
// GA_PARENT: the parent of a child (null for a top-level window); GA_ROOT: the top-level window
// the window belongs to. Null for no window or another flag.
HWND GetAncestor(HWND window, UINT flags);
// Whether `child` is a descendant of `parent` by WS_CHILD links.
BOOL IsChild(HWND parent, HWND child);
// Client coordinates of the window from and to screen coordinates; FALSE for no window.
BOOL ScreenToClient(HWND window, LPPOINT point);
BOOL ClientToScreen(HWND window, LPPOINT point);
// The deepest visible, enabled or not, window whose client area holds the screen point; the
// youngest top-level window first. Null over none.
HWND WindowFromPoint(POINT point);
// The title, kept as UTF-8 (an X11 window shows it). FALSE for no window.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
struct WINDOWPLACEMENT {
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

// Windows are never maximised here: showCmd SW_SHOWMINIMIZED for a minimised window, else
// SW_SHOWNORMAL; the normal position the window rectangle. FALSE for no window.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// Moves the window to rcNormalPosition (sizes clamped as by MoveWindow) and shows it with showCmd.
// FALSE with ERROR_INVALID_PARAMETER for a length that is not sizeof(WINDOWPLACEMENT).
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
// Whether the window is minimised; FALSE for no window.
BOOL IsIconic(HWND window);
// Raises the window (its X window on X11) and activates its top-level window; another program's
// window is raised only, and FALSE when it is gone.
BOOL BringWindowToTop(HWND window);
// The active window when the owner owns it, else the owner (always for another program's
// window); null for no window.
HWND GetLastActivePopup(HWND owner);
// FindWindowA with wide texts.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// Copies the title (cut to capacity - 1 units and terminated); its length. 0 for no window.
int GetWindowTextW(HWND window, LPWSTR text, int capacity);
// The id of the thread that made the window; 0 for no window.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
