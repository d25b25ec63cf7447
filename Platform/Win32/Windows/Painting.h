// Painting of the user-mode stand-in: each window's update region, WM_PAINT and WM_ERASEBKGND.
// Invalidating adds to the region, validating takes from it; WM_PAINT comes while the region is not
// empty (Messages.h). BeginPaint hands out the window's device context (Gdi.h), which draws into
// its pixel store, and validates the whole region.
//
// Left out: region objects (an HRGN is refused), clipping of the paint device context to the
// region (callers draw what rcPaint covers), children's regions in RedrawWindow and the caret.
#pragma once

#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Windows.h"

struct HRGN__;
using HRGN = HRGN__*;

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;

// Adds the rectangle (null: the client area) cut to the client area; `erase` asks for
// WM_ERASEBKGND before the next paint. A null window: every window of the thread. FALSE with
// ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Takes the rectangle (null: everything) from the update region.
BOOL ValidateRect(HWND window, const RECT* rect);
// The update region's bounds (all zero when it is empty); whether it is not empty. With `erase`, a
// pending WM_ERASEBKGND is sent now.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// The device context of the window, rcPaint the update region's bounds; a pending erase is sent as
// WM_ERASEBKGND first (fErase is TRUE when that answered 0). The region is then empty. Null for no
// window.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// RDW_INVALIDATE (with RDW_ERASE), RDW_VALIDATE (with RDW_NOERASE), then RDW_UPDATENOW (sends
// WM_PAINT at once) or RDW_ERASENOW; other flags are accepted. FALSE for no window or a region.
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
// Sends WM_PAINT at once to a visible window with an update region.
BOOL UpdateWindow(HWND window);
