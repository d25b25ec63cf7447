/*
 * Finds a viewable window on an X display by its WM_CLASS class, in any letter case, among the
 * root's children and one level below them, and reads its pixels back as opaque 0xAARRGGBB values.
 * Both public calls install an error handler that ignores X errors, then sync before restoring the
 * previous one. A window that vanishes between FindWindowByClass and CaptureWindow therefore
 * yields 0 or no picture instead of ending the program.
 */
#include "Demo/Programs/Screenshot/WindowCapture.h"

#include <X11/Xutil.h>

#include <strings.h>

namespace Demo {
namespace {

bool IsMappedWithClass(Display* display, ::Window window, const std::string& className) {
  XWindowAttributes attributes{};
  // Windows that are unmapped, or that have an unmapped ancestor, fail the IsViewable test and are
  // skipped before their class is read.
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  XClassHint hint{};
  if (XGetClassHint(display, window, &hint) == 0) return false;
  const bool matches = hint.res_class != nullptr && strcasecmp(hint.res_class, className.c_str()) == 0;
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return matches;
}

std::vector<::Window> Children(Display* display, ::Window window) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  std::vector<::Window> found;
  // A failed query leaves found empty; children is still freed whenever Xlib set it.
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
    found.assign(children, children + count);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Errors of windows that go while they are looked at are expected, not fatal.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

::Window FindWindowByClass(Display* display, const std::string& className) {
  const auto previous = XSetErrorHandler(&IgnoreError);
  ::Window found = 0;
  for (const ::Window top : Children(display, DefaultRootWindow(display))) {
    if (IsMappedWithClass(display, top, className)) found = top;
    // The children of a top window are searched only while nothing has matched, so the client
    // inside a window manager's frame is found; deeper levels are never searched, and the first
    // match in XQueryTree's order wins.
    for (const ::Window framed : found == 0 ? Children(display, top) : std::vector<::Window>{}) {
      if (found == 0 && IsMappedWithClass(display, framed, className)) found = framed;
    }
    if (found != 0) break;
  }
  // The sync makes errors from the queries above arrive while IgnoreError is still installed.
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

std::optional<WindowPicture> CaptureWindow(Display* display, ::Window window) {
  const auto previous = XSetErrorHandler(&IgnoreError);
  XWindowAttributes attributes{};
  XImage* image = nullptr;
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable) {
    image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  if (image == nullptr) return std::nullopt;
  WindowPicture picture;
  picture.width = static_cast<unsigned>(image->width);
  picture.height = static_cast<unsigned>(image->height);
  picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height);
  const Visual* visual = attributes.visual;
  for (unsigned y = 0; y < picture.height; ++y) {
    for (unsigned x = 0; x < picture.width; ++x) {
      const unsigned long pixel = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
      // The demo's servers are true colour; each channel is scaled from its mask to 8 bits.
      auto channel = [pixel](unsigned long mask) -> uint32_t {
        if (mask == 0) return 0;
        int shift = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        const unsigned long top = mask >> shift;
        return static_cast<uint32_t>(((pixel & mask) >> shift) * 255 / top);
      };
      picture.pixels.push_back(0xFF000000u | channel(visual->red_mask) << 16 | channel(visual->green_mask) << 8 |
                               channel(visual->blue_mask));
    }
  }
  XDestroyImage(image);
  return picture;
}

}  // namespace Demo
