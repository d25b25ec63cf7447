// WGL of the user-mode stand-in: pixel formats of window device contexts and OpenGL rendering
// contexts on them. OpenGL and GLU themselves are the system's (Mesa), loaded with the first
// context (GlLibraries.h); only WGL is ours. The back
// end follows the window's (Platform/Win32/Windows/WindowBackEnd.h):
//
//   headless  EGL on Mesa's surfaceless platform: the window's drawable is a pbuffer of the window's
//             size, and a swap copies the frame into the window's pixel store (made opaque)
//   X11       GLX on the window's X window with a double-buffered visual of the window's own, so
//             front and back buffers exist; a swap is glXSwapBuffers, and the frame also goes into
//             the window's pixel store, from which the window shows what the server exposes
//
// The pixel formats reported are a table the process can replace (SetReportedPixelFormats, for
// tests reaching every path of a format choice); whatever a format's descriptor says, it is
// backed by 8-bit RGBA with 24 depth and 8 stencil bits. The extension string of
// wglGetExtensionsStringARB is configurable too (SetReportedExtensions), and without it the
// function is not there at all.
//
// Contexts and pixel formats belong to the UI thread: the calls keep no lock. Handles of contexts
// are never reused, so a stale one fails instead of reaching a newer context. The contexts of X11
// windows are deleted before the last X window goes, since the X display closes with it.
//
// Left out: layer planes (only the main plane swaps), palettes, sharing lists, wglCopyContext,
// font bitmaps and outlines, pixel formats of memory device contexts, and presenting a
// single-buffered format on a headless window (its pixel store changes only with a swap).
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Windows/Gdi.h"

#include <optional>
#include <string>
#include <vector>

struct HGLRC__;
using HGLRC = HGLRC__*;
using FLOAT = float;

struct PIXELFORMATDESCRIPTOR {
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);
using LPPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;

inline constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
inline constexpr DWORD PFD_STEREO = 0x00000002;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
inline constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
inline constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
inline constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
inline constexpr DWORD PFD_SWAP_EXCHANGE = 0x00000200;
inline constexpr DWORD PFD_SWAP_COPY = 0x00000400;
inline constexpr DWORD PFD_GENERIC_ACCELERATED = 0x00001000;
inline constexpr DWORD PFD_SUPPORT_COMPOSITION = 0x00008000;
inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr BYTE PFD_TYPE_COLORINDEX = 1;
inline constexpr BYTE PFD_MAIN_PLANE = 0;
inline constexpr UINT WGL_SWAP_MAIN_PLANE = 0x00000001;

inline constexpr int WGL_DRAW_TO_WINDOW_ARB = 0x2001;
inline constexpr int WGL_ACCELERATION_ARB = 0x2003;
inline constexpr int WGL_SWAP_METHOD_ARB = 0x2007;
inline constexpr int WGL_SUPPORT_OPENGL_ARB = 0x2010;
inline constexpr int WGL_DOUBLE_BUFFER_ARB = 0x2011;
inline constexpr int WGL_PIXEL_TYPE_ARB = 0x2013;
inline constexpr int WGL_COLOR_BITS_ARB = 0x2014;
inline constexpr int WGL_ALPHA_BITS_ARB = 0x201B;
inline constexpr int WGL_DEPTH_BITS_ARB = 0x2022;
inline constexpr int WGL_STENCIL_BITS_ARB = 0x2023;
inline constexpr int WGL_NO_ACCELERATION_ARB = 0x2025;
inline constexpr int WGL_GENERIC_ACCELERATION_ARB = 0x2026;
inline constexpr int WGL_FULL_ACCELERATION_ARB = 0x2027;
inline constexpr int WGL_SWAP_EXCHANGE_ARB = 0x2028;
inline constexpr int WGL_SWAP_COPY_ARB = 0x2029;
inline constexpr int WGL_SWAP_UNDEFINED_ARB = 0x202A;
inline constexpr int WGL_TYPE_RGBA_ARB = 0x202B;
inline constexpr int WGL_TYPE_COLORINDEX_ARB = 0x202C;

inline constexpr LONG ERROR_NOT_SUPPORTED = 50;
inline constexpr LONG ERROR_INVALID_PIXEL_FORMAT = 2000;

using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC dc);
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC dc, const int* integerAttributes, const FLOAT* floatAttributes,
                                                UINT maxFormats, int* formats, UINT* formatCount);

// The index (from 1) of the first reported format that has every one of the flags
// PFD_DRAW_TO_WINDOW, PFD_SUPPORT_OPENGL, PFD_DOUBLEBUFFER and PFD_STEREO that the request has,
// the request's pixel type, and at least its colour, alpha, depth and stencil bits; other flags
// (swap method, generic, composition) are hints that do not decide. 0 with
// ERROR_INVALID_PIXEL_FORMAT when none fits, ERROR_INVALID_HANDLE for a device context of no
// window. A null request is a caller bug.
int ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* request);
// Gives the window of the device context a pixel format; a window's format is set once (setting
// the same one again succeeds). FALSE with ERROR_INVALID_PIXEL_FORMAT for an index outside the
// table or a window that has another format, ERROR_INVALID_HANDLE for a device context of no
// window. The descriptor is not read.
BOOL SetPixelFormat(HDC dc, int format, const PIXELFORMATDESCRIPTOR* descriptor);
// The number of formats reported; when `descriptor` is not null, the format's descriptor is
// copied into it (at most `size` bytes). 0 with ERROR_INVALID_PARAMETER for an index outside the
// table, ERROR_INVALID_HANDLE for a handle that names no device context.
int DescribePixelFormat(HDC dc, int format, UINT size, LPPIXELFORMATDESCRIPTOR descriptor);
// The window's pixel format, 0 when it has none.
int GetPixelFormat(HDC dc);

// A rendering context for windows of the device context's pixel format. Null with
// ERROR_INVALID_PIXEL_FORMAT when the window has no pixel format, ERROR_INVALID_HANDLE for a
// device context of no window, ERROR_MOD_NOT_FOUND when the GL libraries cannot be loaded (the
// reason goes to the debugger), ERROR_NOT_SUPPORTED when the GL cannot make a context.
HGLRC wglCreateContext(HDC dc);
// Makes the context current on this thread, drawing into the device context's window; a null
// context (or both null) releases the current one and succeeds. FALSE with
// ERROR_INVALID_PIXEL_FORMAT when the window's pixel format is not the context's or the window
// is of the other back end, ERROR_INVALID_HANDLE for a handle that names no context or a device
// context of no window; the current context is then released.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
// Deletes the context, releasing it first when it is current. FALSE with ERROR_INVALID_HANDLE for
// a handle that names no context.
BOOL wglDeleteContext(HGLRC context);
// The current context of this thread and its device context, or null.
HGLRC wglGetCurrentContext();
HDC wglGetCurrentDC();
// "wglGetExtensionsStringARB" (while extensions are reported) and "wglChoosePixelFormatARB"
// (while "WGL_ARB_pixel_format" is among them), as PFNWGLGETEXTENSIONSSTRINGARBPROC and
// PFNWGLCHOOSEPIXELFORMATARBPROC. Null with ERROR_PROC_NOT_FOUND for other names or without a
// current context. GL functions are linked directly and are not looked up here.
FARPROC wglGetProcAddress(LPCSTR name);
// Presents the main plane of the device context's window: headless, the frame drawn by this
// thread's current context into that window is copied into the window's pixel store; on X11 the
// buffers are swapped. FALSE with ERROR_INVALID_PARAMETER without WGL_SWAP_MAIN_PLANE,
// ERROR_INVALID_HANDLE for a device context of no window and, headless, when this thread's
// current context draws to another window or none; ERROR_INVALID_PIXEL_FORMAT for a window without
// a format.
BOOL wglSwapLayerBuffers(HDC dc, UINT planes);

namespace Platform::Wgl {

// The formats reported from now on, index 1 first. Windows keep the indexes they were given.
void SetReportedPixelFormats(const std::vector<PIXELFORMATDESCRIPTOR>& formats);
// The extension string from now on; without one, wglGetExtensionsStringARB is not there.
void SetReportedExtensions(const std::optional<std::string>& extensions);
// The defaults: the formats of DefaultPixelFormats and the extensions
// "WGL_ARB_extensions_string WGL_ARB_pixel_format".
void ResetReportedFormats();
// 1: RGBA, double-buffered, swap copy (0x425), 32 colour, 8 alpha, 24 depth and 8 stencil bits;
// 2: the same single-buffered (0x24); 3: the same double-buffered by exchange (0x225).
std::vector<PIXELFORMATDESCRIPTOR> DefaultPixelFormats();
// Contexts alive; a test's teardown compares it with its start.
size_t OpenContextCount();

}  // namespace Platform::Wgl
