/*
 * Emulates the progress bar class. ProgressBarProcedure keeps each window's range, position, step
 * and colour in a map that all threads share under one mutex, and repaints the bar into the
 * window's pixels after each change. Every message works on a copy that is read out under the lock
 * and written back, so drawing runs without the lock.
 */
#include "Platform/Win32/Windows/ProgressBar.h"

#include "Platform/Win32/Windows/WindowTable.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace Platform::Win32 {
namespace {

constexpr uint32_t kTrackColour = 0xFFE6E6E6;
// The system's progress green, 0x00BBGGRR.
constexpr COLORREF kSystemBarColour = RGB(0x06, 0xB0, 0x25);

struct ProgressBar {
  LONG minimum = 0;
  LONG maximum = 100;
  LONG position = 0;
  LONG step = 10;
  COLORREF colour = CLR_DEFAULT;
};

// Bars of every UI thread, each touched only by its own.
std::mutex barsLock;
std::map<HWND, ProgressBar> bars;

// Uses operator[], so a window not yet in the map gets a default bar inserted and returned; that
// entry stays until WM_NCDESTROY.
ProgressBar Read(HWND window) {
  std::lock_guard guard(barsLock);
  return bars[window];
}

void Write(HWND window, const ProgressBar& bar) {
  std::lock_guard guard(barsLock);
  bars[window] = bar;
}

// Turns 0x00BBGGRR into an opaque 0xAARRGGBB pixel by swapping the red and blue bytes: RGB(0x12,
// 0x34, 0x56), which is 0x00563412, becomes 0xFF123456.
uint32_t PixelOf(COLORREF colour) {
  const COLORREF shown = colour == CLR_DEFAULT ? kSystemBarColour : colour;
  return 0xFF000000 | ((shown & 0xFF) << 16) | (shown & 0xFF00) | ((shown >> 16) & 0xFF);
}

void Draw(HWND window, const ProgressBar& bar) {
  PixelStore* pixels = WindowPixels(window);
  if (pixels == nullptr) return;
  const LONG width = pixels->Width();
  const LONG span = bar.maximum - bar.minimum;
  // The product is taken in 64 bits. A range of 0 to 100, position 30 and width 200 give 30 * 200
  // / 100 = 60 filled columns; an empty or inverted range fills none.
  const LONG filled =
      span <= 0 ? 0 : static_cast<LONG>(static_cast<LONGLONG>(bar.position - bar.minimum) * width / span);
  const uint32_t colour = PixelOf(bar.colour);
  for (LONG y = 0; y < pixels->Height(); ++y) {
    uint32_t* row = pixels->Row(y);
    std::fill(row, row + filled, colour);
    std::fill(row + filled, row + width, kTrackColour);
  }
  WindowPixelsChanged(window, RECT{0, 0, width, pixels->Height()});
}

LONG Clamp(LONG position, const ProgressBar& bar) {
  // The upper bound is never below the minimum, as std::clamp needs; with a maximum below the
  // minimum, every position becomes the minimum.
  return std::clamp(position, bar.minimum, std::max(bar.minimum, bar.maximum));
}

// A step past one end starts over from the other. 64-bit: a step may be any int.
LONG Wrap(LONGLONG position, const ProgressBar& bar) {
  const LONGLONG span = LONGLONG{bar.maximum} - bar.minimum;
  if (span <= 0) return bar.minimum;
  // Range 0 to 100: position 95 plus step 10 is 105, giving 0 + 105 % 100 = 5; position 5 less 10
  // is -5, giving 100 - 5 % 100 = 95.
  if (position > bar.maximum) return static_cast<LONG>(bar.minimum + (position - bar.minimum) % span);
  if (position < bar.minimum) return static_cast<LONG>(bar.maximum - (bar.minimum - position) % span);
  return static_cast<LONG>(position);
}

LRESULT ProgressBarProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgressBar bar = Read(window);
  LRESULT answer = 0;
  switch (message) {
    case WM_NCDESTROY: {
      std::lock_guard guard(barsLock);
      bars.erase(window);
      return 0;
    }
    case WM_PAINT:
      Draw(window, bar);
      return DefWindowProcW(window, message, wParam, lParam);
    case PBM_SETRANGE:
      // The old range goes back packed as two 16-bit halves, and the new one is read from the
      // halves of lParam, so each end lies in 0 to 65535.
      answer = MAKELPARAM(bar.minimum, bar.maximum);
      bar.minimum = LOWORD(static_cast<ULONG_PTR>(lParam));
      bar.maximum = HIWORD(static_cast<ULONG_PTR>(lParam));
      bar.position = Clamp(bar.position, bar);
      break;
    case PBM_SETPOS:
      answer = bar.position;
      bar.position = Clamp(static_cast<LONG>(static_cast<int>(wParam)), bar);
      break;
    case PBM_SETSTEP:
      answer = bar.step;
      bar.step = static_cast<LONG>(static_cast<int>(wParam));
      break;
    case PBM_STEPIT:
      answer = bar.position;
      bar.position = Wrap(LONGLONG{bar.position} + bar.step, bar);
      break;
    case PBM_GETPOS:
      return bar.position;
    case PBM_SETBARCOLOR:
      answer = static_cast<LRESULT>(bar.colour);
      bar.colour = static_cast<COLORREF>(lParam);
      break;
    case PBM_GETBARCOLOR:
      return static_cast<LRESULT>(bar.colour);
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
  Write(window, bar);
  Draw(window, bar);
  return answer;
}

}  // namespace

WNDPROC SystemClassProcedure(const std::string& className) {
  std::string lower = className;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower == "msctls_progress32" ? ProgressBarProcedure : nullptr;
}

}  // namespace Platform::Win32
