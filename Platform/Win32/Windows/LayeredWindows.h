// Layered windows: a WS_EX_LAYERED window shows the picture UpdateLayeredWindow last gave it, with
// per-pixel alpha (ULW_ALPHA) or opaque (ULW_OPAQUE). Each call records the picture, premultiplied
// as GDI keeps it, with its blend, and moves and sizes the window to the given place and size; the
// window's own pixels (opaque, WindowBackEnd.h) become the picture laid over black, which is what an
// X11 window shows. Left out: colour keys (ULW_COLORKEY), SetLayeredWindowAttributes, a translucent
// X visual (the X window shows the picture opaque) and UpdateLayeredWindowIndirect.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cstdint>
#include <vector>

inline constexpr DWORD WS_EX_LAYERED = 0x00080000;

struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};

inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
inline constexpr DWORD ULW_COLORKEY = 0x00000001;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
inline constexpr DWORD ULW_OPAQUE = 0x00000004;

struct SIZE {
  LONG cx;
  LONG cy;
};

// Takes `size` pixels of `source` from `sourcePoint` (null: (0, 0)) as the window's picture and puts
// the window at `position` with that size (null position: where it is; null size: its size). The
// screen device context and the key are not used. FALSE with ERROR_INVALID_WINDOW_HANDLE for no
// window; with ERROR_INVALID_PARAMETER for a window without WS_EX_LAYERED, flags other than
// ULW_ALPHA or ULW_OPAQUE, ULW_ALPHA without a blend or with another operation than AC_SRC_OVER, no
// source or size, or a source rectangle not wholly inside the source's pixels.
BOOL UpdateLayeredWindow(HWND window, HDC screen, POINT* position, SIZE* size, HDC source, POINT* sourcePoint,
                         DWORD key, BLENDFUNCTION* blend, DWORD flags);

namespace Platform::Win32 {

// What the last successful UpdateLayeredWindow gave a window: 0xAARRGGBB premultiplied pixels,
// rows top down.
struct LayeredPicture {
  LONG width = 0;
  LONG height = 0;
  std::vector<uint32_t> pixels;
  BLENDFUNCTION blend{};
  DWORD flags = 0;
};

// False for a handle that names no window or a window that has had no picture.
bool LayeredPictureOf(HWND window, LayeredPicture& picture);

}  // namespace Platform::Win32
