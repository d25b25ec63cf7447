// The part of a window's client area that waits to be painted: a set of disjoint rectangles, so
// that validating a piece of it leaves exactly the rest.
#pragma once

#include "Platform/Win32/Windows/Windows.h"

#include <vector>

namespace Platform::Win32 {

class UpdateRegion {
 public:
  // Adds the rectangle (an empty one adds nothing).
  void Add(const RECT& rect);
  // Takes the rectangle away.
  void Subtract(const RECT& rect);
  // Keeps only what lies inside the rectangle.
  void Cut(const RECT& rect);
  void Clear() { rects_.clear(); }
  bool IsEmpty() const { return rects_.empty(); }
  // The smallest rectangle holding the region; all zero when it is empty.
  RECT Bounds() const;
  // Whether the point lies in the region.
  bool Contains(LONG x, LONG y) const;

 private:
  std::vector<RECT> rects_;
};

bool IsEmptyRect(const RECT& rect);
// The common part of two rectangles; all zero when they do not meet.
RECT Intersection(const RECT& a, const RECT& b);

}  // namespace Platform::Win32
