// Plain windows of the user-mode stand-in: CreateWindowExW, DestroyWindow, GetClientRect and
// IsWindow; FindWindowA by class and title, ShowWindow and SetForegroundWindow, whose effects
// IsWindowVisible and GetForegroundWindow read back. A window is its client area: a pixel store of its client size that the GDI calls
// (Gdi.h) copy into. Two back ends, chosen for the process before the first window:
//
//   headless (the default)  the pixel store is all there is; tests read it
//   X11                     each window is also a top-level X window on the display opened by
//                           UseX11Windows, and every change of the pixel store is put on it
//
// Window handles are never reused, so a stale handle fails instead of reaching a newer window.
// Windows belong to the UI thread: the calls keep no lock.
//
// A window keeps the screen position it was made at or moved to (MoveWindow, GetWindowRect); the
// headless screen is 1920 x 1080 pixels, an X11 one the display's.
//
// Left out: window procedures (a class is only the name a window was made with), messages, frames (the client area is the window's whole
// size), styles, menus and parents (any valid parent is accepted and ignored).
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

// A width or height of CW_USEDEFAULT gives the default client size, 640 x 480.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// A window at (x, y) on the screen (CW_USEDEFAULT: 0) of `width` x `height` client pixels (negative sizes are 0, sizes above 8192 are 8192);
// its pixels start opaque black. Null with ERROR_INVALID_WINDOW_HANDLE for a parent that is not a
// window, ERROR_GEN_FAILURE when the X server refuses the window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// FALSE with ERROR_INVALID_WINDOW_HANDLE when the handle names no window. Device contexts of the
// window stay open but reach nothing.
BOOL DestroyWindow(HWND window);
// (0, 0, width, height) of the client area; FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle
// that names no window, and the rectangle is left alone. A null `rect` is a caller bug.
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL IsWindow(HWND window);

// The oldest window whose class name and title equal the given ones (ASCII letters in any case);
// a null text matches any. Null, with ERROR_FILE_NOT_FOUND, when none does.
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
// Shows (any command but SW_HIDE) or hides the window; answers whether it was visible before.
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
BOOL ShowWindow(HWND window, int command);
// Whether the window was made with WS_VISIBLE or shown since; FALSE for no window.
BOOL IsWindowVisible(HWND window);
// Makes the window the foreground window; FALSE for a handle that names no window.
BOOL SetForegroundWindow(HWND window);
// The foreground window; null when there is none or it was destroyed.
HWND GetForegroundWindow();
// Moves the window to (x, y) on the screen and gives it a client area of width x height (clamped
// as by CreateWindowExW); the pixels the old and new areas share are kept, new ones are opaque
// black. FALSE with ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The window's screen rectangle; FALSE with ERROR_INVALID_WINDOW_HANDLE, the rectangle untouched,
// for a handle that names no window.
BOOL GetWindowRect(HWND window, LPRECT rect);
// SM_CXSCREEN and SM_CYSCREEN: the screen's width and height; 0 for any other index.
int GetSystemMetrics(int index);
