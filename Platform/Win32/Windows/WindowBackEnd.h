// What the platform layer reaches of a window beyond the Win32 calls: the back end of the process,
// the window's pixel store and, on X11, its display and X window. For the GDI calls of this folder
// and for the drawing back ends (GDI+, WGL); system code never includes this header.
#pragma once

#include "Platform/Win32/Windows/Windows.h"

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace Platform::Win32 {

// 32-bit pixels 0xAARRGGBB, rows top down without padding. A window's pixels are opaque: whoever
// writes them keeps alpha 0xFF.
class PixelStore {
 public:
  PixelStore(LONG width, LONG height);
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  uint32_t* Row(LONG y) { return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_); }
  const uint32_t* Row(LONG y) const {
    return pixels_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_);
  }
  uint32_t Pixel(LONG x, LONG y) const { return Row(y)[x]; }

 private:
  LONG width_;
  LONG height_;
  std::vector<uint32_t> pixels_;
};

enum class WindowBackEnd { Headless, X11 };

// Windows made from now on are headless. Closes the X display once no X window is left.
void UseHeadlessWindows();
// Opens the X display (null or empty: $DISPLAY) for the windows made from now on. False, and the
// back end unchanged, when the display cannot be opened.
bool UseX11Windows(const std::string& displayName);
WindowBackEnd CurrentWindowBackEnd();

// The window's pixel store, or null when the handle names no window. Valid until the window is
// destroyed.
PixelStore* WindowPixels(HWND window);
// Tells the back end that `rect` of the pixel store changed (cut to the store): X11 puts those
// pixels on the window at once; headless has nothing to do. False when the handle names no window.
bool WindowPixelsChanged(HWND window, const RECT& rect);

// The X display and window behind an X11 window; false for a headless window or a handle that
// names no window. The display stays open while any X window is.
bool X11WindowOf(HWND window, _XDisplay** display, unsigned long* xWindow);
// Reads the X window's pixels back from the server into `pixels` (rows top down, 0xFFRRGGBB), for
// tests and the render probe. False for a headless or hidden window.
bool ReadX11WindowPixels(HWND window, std::vector<uint32_t>& pixels);

// Sees each X event of the display before the window layer does; answers whether it took the
// event. For the protocols other layers speak with other programs (drag and drop of Platform/Com).
// One handler; null removes it. UI threads only.
using X11EventHandler = bool (*)(_XEvent& event);
void SetX11EventHandler(X11EventHandler handler);

}  // namespace Platform::Win32
