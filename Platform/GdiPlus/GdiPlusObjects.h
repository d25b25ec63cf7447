// The objects behind the flat API's handles; only the stand-in's own files see them.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"

#include <cairo.h>

#include <array>
#include <functional>
#include <vector>

class GpImage {
 public:
  virtual ~GpImage() = default;
};

// 32bppARGB pixels, straight alpha, in memory the bitmap owns or the caller lent it.
class GpBitmap : public GpImage {
 public:
  INT width = 0;
  INT height = 0;
  INT stride = 0;
  BYTE* scan0 = nullptr;
  std::vector<uint32_t> owned;

  // The rectangle handed out by lock-bits until it is unlocked.
  bool locked = false;
  GpRect lockedRect{};
  UINT lockedFlags = 0;
  Gdiplus::PixelFormat lockedFormat = 0;
  BYTE* lockedScan0 = nullptr;
  INT lockedStride = 0;
  std::vector<uint32_t> lockBuffer;

  uint32_t* Row(INT y) const { return reinterpret_cast<uint32_t*>(scan0 + static_cast<ptrdiff_t>(y) * stride); }
};

class GpGraphics {
 public:
  GpBitmap* target = nullptr;
  cairo_matrix_t world{};
  // The clip: the intersection of these quadrilaterals, in device pixels; none is no clip.
  std::vector<std::array<GpPointF, 4>> clips;
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeDefault;
  Gdiplus::PixelOffsetMode pixelOffset = Gdiplus::PixelOffsetModeDefault;
  Gdiplus::CompositingMode compositing = Gdiplus::CompositingModeSourceOver;
};

class GpBrush {
 public:
  virtual ~GpBrush() = default;
  // Makes the brush the source of the drawing.
  virtual void SetSource(cairo_t* cr) const = 0;
};

class GpSolidFill : public GpBrush {
 public:
  Gdiplus::ARGB color = 0;
  void SetSource(cairo_t* cr) const override;
};

class GpPen {
 public:
  Gdiplus::ARGB color = 0;
  Gdiplus::REAL width = 1;
  GpUnit unit = Gdiplus::UnitWorld;
};

class GpPath {
 public:
  GpFillMode fillMode = Gdiplus::FillModeAlternate;
  // Each figure is a list of points; a closed one joins its last point to its first.
  struct Figure {
    std::vector<GpPointF> points;
    bool closed = false;
  };
  std::vector<Figure> figures;
  bool startNewFigure = true;

  void Build(cairo_t* cr) const;
};

namespace GdiPlusPixels {

// Straight ARGB to premultiplied and back, rounding to the nearest value.
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t pargb);

}  // namespace GdiPlusPixels

namespace GdiPlusDrawing {

enum class Kind { Fill, Stroke };

// Runs one drawing operation on the graphics' bitmap: `build` sets up the path and the source in
// world coordinates; the pixels the operation changes are written back unpremultiplied.
GpStatus Draw(GpGraphics* graphics, Kind kind, const std::function<void(cairo_t*)>& build);

}  // namespace GdiPlusDrawing
