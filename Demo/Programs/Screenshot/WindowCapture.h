// A picture of a top-level window of any program on an X display, as the demo takes of the Panel:
// the window is found by its WM_CLASS class (as `xdotool search --class` finds it, any letter case)
// and read back from the server.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Demo {

struct WindowPicture {
  unsigned width = 0;
  unsigned height = 0;
  // 0xAARRGGBB, opaque, rows top down.
  std::vector<uint32_t> pixels;
};

// The first mapped top-level window (or, under a window manager, frame child) whose class matches;
// 0 for none.
::Window FindWindowByClass(Display* display, const std::string& className);
// The window's pixels as the server holds them; nothing when it is gone or not viewable.
std::optional<WindowPicture> CaptureWindow(Display* display, ::Window window);

}  // namespace Demo
