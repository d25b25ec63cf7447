/*
 * Keeps a window's update region as a list of non-overlapping rectangles. Add first removes from
 * the new rectangle whatever the list already holds, then appends the rest. Subtract splits each
 * held rectangle around the hole, and Cut clips each one to a rectangle. AppendDifference does the
 * splitting for Add and Subtract. Rectangles are half-open, excluding right and bottom, in
 * IsEmptyRect, Intersection and Contains alike.
 */
#include "Platform/Win32/Windows/UpdateRegion.h"

#include <algorithm>

namespace Platform::Win32 {

bool IsEmptyRect(const RECT& rect) { return rect.left >= rect.right || rect.top >= rect.bottom; }

RECT Intersection(const RECT& a, const RECT& b) {
  const RECT common{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
  // Every non-meeting result becomes all zero, so one empty value stands for all of them.
  return IsEmptyRect(common) ? RECT{0, 0, 0, 0} : common;
}

namespace {

// The pieces of `from` outside `hole`: at most four bands.
void AppendDifference(const RECT& from, const RECT& hole, std::vector<RECT>& pieces) {
  const RECT common = Intersection(from, hole);
  if (IsEmptyRect(common)) {
    pieces.push_back(from);
    return;
  }
  // The top and bottom bands take the full width; the side bands take only the rows of the
  // overlap, so no two bands overlap. For example, (0,0,10,10) minus (3,3,6,6) gives (0,0,10,3),
  // (0,6,10,10), (0,3,3,6) and (6,3,10,6).
  const RECT bands[] = {
      {from.left, from.top, from.right, common.top},
      {from.left, common.bottom, from.right, from.bottom},
      {from.left, common.top, common.left, common.bottom},
      {common.right, common.top, from.right, common.bottom},
  };
  for (const RECT& band : bands) {
    if (!IsEmptyRect(band)) pieces.push_back(band);
  }
}

}  // namespace

void UpdateRegion::Add(const RECT& rect) {
  if (IsEmptyRect(rect)) return;
  // What the region holds already is left out of the new rectangle, so the pieces stay disjoint.
  std::vector<RECT> fresh{rect};
  for (const RECT& held : rects_) {
    std::vector<RECT> rest;
    // Each held rectangle can split every remaining piece into up to four, so the piece count can
    // grow with each pass.
    for (const RECT& piece : fresh) AppendDifference(piece, held, rest);
    fresh = std::move(rest);
  }
  rects_.insert(rects_.end(), fresh.begin(), fresh.end());
}

void UpdateRegion::Subtract(const RECT& rect) {
  if (IsEmptyRect(rect)) return;
  std::vector<RECT> rest;
  for (const RECT& held : rects_) AppendDifference(held, rect, rest);
  rects_ = std::move(rest);
}

void UpdateRegion::Cut(const RECT& rect) {
  std::vector<RECT> inside;
  for (const RECT& held : rects_) {
    const RECT common = Intersection(held, rect);
    if (!IsEmptyRect(common)) inside.push_back(common);
  }
  rects_ = std::move(inside);
}

RECT UpdateRegion::Bounds() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  // Starting from the first rectangle rather than from zero keeps a region away from the origin
  // from taking in (0, 0).
  RECT bounds = rects_.front();
  for (const RECT& held : rects_) {
    bounds = RECT{std::min(bounds.left, held.left), std::min(bounds.top, held.top), std::max(bounds.right, held.right),
                  std::max(bounds.bottom, held.bottom)};
  }
  return bounds;
}

bool UpdateRegion::Contains(LONG x, LONG y) const {
  return std::any_of(rects_.begin(), rects_.end(), [&](const RECT& held) {
    return x >= held.left && x < held.right && y >= held.top && y < held.bottom;
  });
}

}  // namespace Platform::Win32
