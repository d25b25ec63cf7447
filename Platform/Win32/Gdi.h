// The GDI subset of the user-mode stand-in: device contexts of windows, of the screen and in
// memory, 32-bit DIB sections as bitmaps, and BitBlt with SRCCOPY.
//
// A window's device context (GetDC) draws into the window's pixel store (WindowBackEnd.h), which
// keeps its pixels opaque; the screen's has no pixels of its own and serves GetDeviceCaps and
// CreateCompatibleDC. A memory device context draws into the bitmap selected into it: at first a
// stock 1 x 1 bitmap, as on Windows. All devices have 96 pixels per logical inch.
//
// Handles of device contexts and GDI objects are never reused. The calls belong to the UI thread
// and keep no lock.
//
// Left out: raster operations other than SRCCOPY, stretching, palettes, pens, brushes and fonts of
// GDI, bitmaps of other depths, file-mapping sections and every GetDeviceCaps index but the ones
// below.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows.h"

struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // negative: rows top down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
static_assert(sizeof(BITMAPINFO) == 44);

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

inline constexpr int BITSPIXEL = 12;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// The device context of the window's client area, or of the screen for a null window. Null with
// ERROR_INVALID_WINDOW_HANDLE for a handle that names no window.
HDC GetDC(HWND window);
// 1 when `dc` is a device context GetDC gave for `window` (it is closed), else 0.
int ReleaseDC(HWND window, HDC dc);
// The window a device context of GetDC draws into; null for the screen's, a memory device context
// or a handle that names none.
HWND WindowFromDC(HDC dc);
// LOGPIXELSX and LOGPIXELSY: 96; BITSPIXEL: 32; 0 for other indexes and for a handle that names no
// device context.
int GetDeviceCaps(HDC dc, int index);

// A memory device context holding the stock 1 x 1 bitmap; null `dc` is the screen. Null with
// ERROR_INVALID_HANDLE when `dc` names no device context.
HDC CreateCompatibleDC(HDC dc);
// Closes a memory device context (its bitmap is free again) or a window's. FALSE with
// ERROR_INVALID_HANDLE for anything else.
BOOL DeleteDC(HDC dc);

// A 32-bit BI_RGB bitmap of the header's size (width and height at least 1, at most 32768 each),
// its pixels zero, in memory it owns; `bits` (when not null) receives their address. The device
// context, the usage and the offset are not used. Null with ERROR_INVALID_PARAMETER for another
// header or a section.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Selects a bitmap into a memory device context and gives back the one it held. Null with
// ERROR_INVALID_HANDLE when `dc` is not a memory device context or `object` is not a bitmap, and
// null when the bitmap is selected into another device context already.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Deletes a bitmap. FALSE while it is selected into a device context or when the handle names no
// object; the stock bitmap stays and answers TRUE.
BOOL DeleteObject(HGDIOBJ object);

// Copies `width` x `height` pixels from (sourceX, sourceY) of the source to (x, y) of the
// destination; only the part inside both surfaces is copied (a window keeps its pixels opaque).
// TRUE when nothing is left to copy. FALSE with ERROR_INVALID_HANDLE when either handle names no
// device context with pixels (the screen, a destroyed window), ERROR_INVALID_PARAMETER for a
// raster operation other than SRCCOPY.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rasterOperation);

namespace Platform::Win32 {

// Device contexts and bitmaps open in the process (the stock bitmap not counted); a test's teardown
// compares it with its start.
size_t OpenGdiHandleCount();

}  // namespace Platform::Win32
