// The GDI subset of the user-mode stand-in: device contexts of windows, of the screen and in
// memory, 32-bit DIB sections as bitmaps, and BitBlt with SRCCOPY.
//
// A window's device context (GetDC) draws into the window's pixel store (WindowBackEnd.h), which
// keeps its pixels opaque; the screen's has no pixels of its own and serves GetDeviceCaps and
// CreateCompatibleDC. A memory device context draws into the bitmap selected into it: at first a
// stock 1 x 1 bitmap, as on Windows. All devices have 96 pixels per logical inch.
//
// Handles of device contexts and GDI objects are never reused. Every UI thread may call (a splash
// screen draws on a thread of its own): the table of handles is shared under one lock, while each
// device context and bitmap is used by the thread that made it.
//
// Fonts are only enumerated: EnumFontFamiliesExW walks the faces of the files in the fonts folder
// (CSIDL_FONTS), reading their names through FreeType.
//
// Left out: raster operations other than SRCCOPY, stretching, palettes, pens, brushes and font
// objects of GDI, bitmaps of other depths, file-mapping sections, device contexts of printers and
// every GetDeviceCaps index but the ones below.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct HDC__;
using HDC = HDC__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
using HGDIOBJ = void*;
struct DEVMODEW;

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
// A device context of the whole display, as GetDC (null) gives, for the driver "DISPLAY" (any
// case) without a device name; DeleteDC closes it. Null with ERROR_INVALID_PARAMETER otherwise.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR port, const DEVMODEW* mode);
// Closes a memory device context (its bitmap is free again), a window's or one of CreateDCW.
// FALSE with ERROR_INVALID_HANDLE for anything else.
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

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// For a bitmap, fills a BITMAP (bmBits: its pixels) and answers its size; with a null `buffer` only
// answers the size. 0 for a smaller buffer and for a handle that names no bitmap.
int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
// A stock brush, for a window class's background (brushes draw nothing here); null for another
// index. Stock objects are never deleted: DeleteObject answers TRUE.
HGDIOBJ GetStockObject(int index);

// Copies `width` x `height` pixels from (sourceX, sourceY) of the source to (x, y) of the
// destination; only the part inside both surfaces is copied (a window keeps its pixels opaque).
// TRUE when nothing is left to copy. FALSE with ERROR_INVALID_HANDLE when either handle names no
// device context with pixels (the screen, a destroyed window), ERROR_INVALID_PARAMETER for a
// raster operation other than SRCCOPY.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rasterOperation);

inline constexpr int LF_FACESIZE = 32;
inline constexpr int LF_FULLFACESIZE = 64;
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_BOLD = 700;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x4;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTW) == 92);

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;
  WCHAR elfFullName[LF_FULLFACESIZE];
  WCHAR elfStyle[LF_FACESIZE];
  WCHAR elfScript[LF_FACESIZE];
};
static_assert(sizeof(ENUMLOGFONTEXW) == 348);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// Called once per face; the LOGFONTW is the start of an ENUMLOGFONTEXW. 0 ends the walk.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data);

// Calls `callback` for each face of each file of the fonts folder that FreeType opens, files in
// name order, faces of a collection in file order; with a face name in `font`, only for faces of
// that family (any case). elfFullName is the face's full name (name id 4, English, else family and
// style), elfLogFont.lfFaceName the family, elfStyle the style, each cut to its field; lfWeight and
// lfItalic follow the style, lfCharSet is ANSI_CHARSET, the metrics are zero. Files FreeType cannot
// open are passed over. Answers the callback's last answer (1 when it was not called); 0 with
// ERROR_INVALID_HANDLE for a handle that names no device context, and with ERROR_INVALID_PARAMETER
// for a null font or callback.
int EnumFontFamiliesExW(HDC dc, LOGFONTW* font, FONTENUMPROCW callback, LPARAM data, DWORD flags);

namespace Platform::Win32 {

// The host folder EnumFontFamiliesExW walks in place of the fonts folder, for tests with fixture
// fonts; the empty path gives the fonts folder back.
void SetFontsFolderOverride(const std::string& hostFolder);

// Device contexts and bitmaps open in the process (the stock bitmap not counted); a test's teardown
// compares it with its start.
size_t OpenGdiHandleCount();

// The pixels a device context draws into (a window's pixel store or the rows of the bitmap selected
// into it): row y starts at firstRow + y * rowStep. `window` is the window whose pixels they are,
// or null. False for the screen's device context and a handle that names no device context with
// pixels. Valid until the bitmap is deselected or the window destroyed.
struct DeviceContextPixels {
  uint32_t* firstRow = nullptr;
  LONG width = 0;
  LONG height = 0;
  ptrdiff_t rowStep = 0;
  HWND window = nullptr;
};
bool PixelsOfDC(HDC dc, DeviceContextPixels& pixels);

}  // namespace Platform::Win32
