/*
 * Validates a saved placement record and fits a restored window onto a screen area. The two
 * geometric functions widen edges to 64 bits, work one axis at a time and clamp back to LONG, so
 * extreme saved values cannot overflow. CutWindowToArea only shrinks a window; KeepWindowOnArea
 * only moves it.
 */
#include "Device/QvFramework/Application/WindowPlacement.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace Qv {
namespace {

// Edges are computed in 64 bits: a saved placement may hold any 32-bit values.
LONG ClampToLong(int64_t value) {
  if (value < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(value);
}

struct Span {
  int64_t start;
  int64_t end;
};

// One axis of KeepWindowOnArea.
Span KeepOnSpan(Span window, int64_t areaStart, int64_t areaSize) {
  // The checks run near edge first, then far edge, so a window moved right by the first can still
  // pass the far edge and be moved again. For a window wider than the area, the second check puts
  // its start back at areaStart.
  const int64_t size = window.end - window.start;
  const int64_t areaEnd = areaStart + areaSize;
  if (window.start < areaStart) window = {areaStart, areaStart + size};
  if (window.end > areaEnd) {
    const int64_t start = size <= areaSize ? areaEnd - size : areaStart;
    window = {start, start + size};
  }
  return window;
}

}  // namespace

std::optional<WINDOWPLACEMENT> CheckSavedWindowPlacement(const BYTE* data, UINT bytes) {
  // Exact size only: a record of 40 or 48 bytes is refused before anything is copied.
  if (data == nullptr || bytes != sizeof(WINDOWPLACEMENT)) return std::nullopt;
  WINDOWPLACEMENT placement;
  std::memcpy(&placement, data, sizeof placement);
  if (placement.length != sizeof(WINDOWPLACEMENT)) return std::nullopt;
  return placement;
}

RECT CutWindowToArea(const RECT& window, const RectT<LONG>& area) {
  RECT cut = window;
  // The width is taken in 64 bits, since right - left of two extreme LONGs overflows 32 bits. Only
  // the far edge moves: a window at x=100 that is 1200 wide ends at 1024, now 924 wide.
  if (int64_t{window.right} - window.left > area.width) cut.right = ClampToLong(int64_t{area.x} + area.width);
  if (int64_t{window.bottom} - window.top > area.height) cut.bottom = ClampToLong(int64_t{area.y} + area.height);
  return cut;
}

RECT KeepWindowOnArea(const RECT& window, const RectT<LONG>& area) {
  const Span x = KeepOnSpan({window.left, window.right}, area.x, area.width);
  const Span y = KeepOnSpan({window.top, window.bottom}, area.y, area.height);
  return {ClampToLong(x.start), ClampToLong(y.start), ClampToLong(x.end), ClampToLong(y.end)};
}

}  // namespace Qv
