// Where top-level windows lie in the X server's stack, for tests that check which program's window
// came to the top. Include it after GoogleTest: Xlib's None macro would rewrite GoogleTest's own.
#pragma once

#include <X11/Xlib.h>

#include <algorithm>
#include <vector>

namespace Platform::Win32::Testing {

// The children of the root window from the bottom of the stack to its top; empty on failure.
inline std::vector<::Window> XStackingOrder(Display* display) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return {};
  std::vector<::Window> order(children, children + count);
  if (children != nullptr) XFree(children);
  return order;
}

// Whether both are top-level windows and `upper` lies above `lower`.
inline bool IsStackedAbove(Display* display, ::Window upper, ::Window lower) {
  const std::vector<::Window> order = XStackingOrder(display);
  const auto upperAt = std::find(order.begin(), order.end(), upper);
  const auto lowerAt = std::find(order.begin(), order.end(), lower);
  return upperAt != order.end() && lowerAt != order.end() && upperAt > lowerAt;
}

}  // namespace Platform::Win32::Testing
