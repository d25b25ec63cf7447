/*
 * Stores a picture for a layered window and shows it through the window's opaque pixels.
 * UpdateLayeredWindow checks the handle, then the arguments, copies the source rectangle out of
 * the device context into a new LayeredPicture, moves and sizes the window, fills the window's
 * pixel store with the picture laid over black and scaled by the constant alpha, and only then
 * keeps the picture on the window and reports the changed rectangle. LayeredPictureOf hands back a
 * copy of the kept picture.
 */
#include "Platform/Win32/Windows/LayeredWindows.h"

#include "Platform/Win32/Windows/WindowTable.h"

#include <algorithm>

namespace Platform::Win32 {
namespace {

BOOL Fail(LONG error) {
  SetLastError(error);
  return FALSE;
}

// ULW_OPAQUE takes any blend, null included; flags are compared for equality, so ULW_ALPHA |
// ULW_OPAQUE fails.
bool ValidBlend(const BLENDFUNCTION* blend, DWORD flags) {
  if (flags == ULW_OPAQUE) return true;
  return flags == ULW_ALPHA && blend != nullptr && blend->BlendOp == AC_SRC_OVER;
}

// Copies the source rectangle out of the device context; false when it is not wholly inside.
bool CopySource(HDC source, POINT from, SIZE size, std::vector<uint32_t>& pixels) {
  DeviceContextPixels surface;
  if (!PixelsOfDC(source, surface)) return false;
  // Written as subtractions so that no sum of origin and size is formed: a surface 100 wide with
  // from.x 90 allows size.cx up to 10.
  if (from.x < 0 || from.y < 0 || size.cx > surface.width - from.x || size.cy > surface.height - from.y) return false;
  // Multiplied as size_t; the caller has already required both sizes to be at least 1.
  pixels.resize(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
  for (LONG y = 0; y < size.cy; ++y) {
    // Rows lie rowStep pixels apart, so source rows need not be adjacent in memory.
    const uint32_t* row = surface.firstRow + (from.y + y) * surface.rowStep + from.x;
    std::copy(row, row + size.cx, pixels.begin() + static_cast<ptrdiff_t>(y) * size.cx);
  }
  return true;
}

// The picture over black, with the constant alpha applied, as a window's opaque pixels. Premultiplied
// colour over black is the colour itself, scaled by the constant alpha.
uint32_t OverBlack(uint32_t pixel, BYTE constantAlpha) {
  uint32_t result = 0xFF000000;
  for (int shift = 0; shift < 24; shift += 8) {
    // Only blue, green and red (shifts 0, 8 and 16) are scaled and rounded to nearest; the source
    // alpha is dropped for 0xFF. A channel of 200 with constant alpha 128 gives (25600 + 127) /
    // 255 = 100.
    const uint32_t channel = (((pixel >> shift) & 0xFF) * constantAlpha + 127) / 255;
    result |= channel << shift;
  }
  return result;
}

}  // namespace

bool LayeredPictureOf(HWND window, LayeredPicture& picture) {
  const Window* data = FindWindowData(window);
  // The picture argument is left untouched on false.
  if (data == nullptr || data->layered == nullptr) return false;
  picture = *data->layered;
  return true;
}

}  // namespace Platform::Win32

BOOL UpdateLayeredWindow(HWND window, HDC screen, POINT* position, SIZE* size, HDC source, POINT* sourcePoint,
                         DWORD key, BLENDFUNCTION* blend, DWORD flags) {
  UNREFERENCED_PARAMETER(screen);
  UNREFERENCED_PARAMETER(key);
  using namespace Platform::Win32;
  Window* data = FindWindowData(window);
  if (data == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  // The handle is checked first, so a bad handle reports ERROR_INVALID_WINDOW_HANDLE whatever the
  // other arguments are.
  if ((data->exStyle & WS_EX_LAYERED) == 0 || !ValidBlend(blend, flags) || size == nullptr || source == nullptr ||
      size->cx < 1 || size->cy < 1) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  auto picture = std::make_unique<LayeredPicture>();
  picture->width = size->cx;
  picture->height = size->cy;
  picture->flags = flags;
  // ULW_OPAQUE records constant alpha 255, so OverBlack leaves its colours unscaled.
  picture->blend = flags == ULW_ALPHA ? *blend : BLENDFUNCTION{AC_SRC_OVER, 0, 255, 0};
  const POINT from = sourcePoint != nullptr ? *sourcePoint : POINT{0, 0};
  // The copy happens before the window is moved, so a failing copy leaves the window and its
  // earlier picture as they were.
  if (!CopySource(source, from, *size, picture->pixels)) return Fail(ERROR_INVALID_PARAMETER);
  const POINT to = position != nullptr ? *position : POINT{data->x, data->y};
  MoveWindow(window, to.x, to.y, size->cx, size->cy, FALSE);
  // The pointer from before MoveWindow is not reused; a handle that no longer names a window fails
  // here.
  data = FindWindowData(window);
  if (data == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  PixelStore& pixels = data->pixels;
  // Only the overlap of the store and the picture is written: a 200x100 picture into a 150x100
  // store writes 150 columns.
  const LONG width = std::min(pixels.Width(), picture->width);
  const LONG height = std::min(pixels.Height(), picture->height);
  const BYTE constantAlpha = picture->blend.SourceConstantAlpha;
  for (LONG y = 0; y < height; ++y) {
    const uint32_t* pictureRow = picture->pixels.data() + static_cast<ptrdiff_t>(y) * picture->width;
    std::transform(pictureRow, pictureRow + width, pixels.Row(y),
                   [constantAlpha](uint32_t pixel) { return OverBlack(pixel, constantAlpha); });
  }
  // Replaces any earlier picture only once the pixels are written.
  data->layered = std::move(picture);
  WindowPixelsChanged(window, RECT{0, 0, width, height});
  return TRUE;
}
