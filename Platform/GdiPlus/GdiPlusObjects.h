// The objects behind the flat API's handles; only the stand-in's own files see them.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cairo.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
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
  bool lockedInPlace = false;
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
  // Graphics of a window or a device context draw through a bitmap over its pixels, owned here;
  // what it drew into a window's pixels is shown when the graphics is flushed or deleted.
  std::unique_ptr<GpBitmap> ownTarget;
  HWND window = nullptr;
  // The device pixels drawn since the last flush; empty when none.
  RECT drawn{0, 0, 0, 0};
  cairo_matrix_t world{};
  // The clip: the intersection of these quadrilaterals, in device pixels; none is no clip.
  std::vector<std::array<GpPointF, 4>> clips;
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeDefault;
  Gdiplus::PixelOffsetMode pixelOffset = Gdiplus::PixelOffsetModeDefault;
  Gdiplus::CompositingMode compositing = Gdiplus::CompositingModeSourceOver;
  Gdiplus::TextRenderingHint textHint = Gdiplus::TextRenderingHintSystemDefault;
  Gdiplus::InterpolationMode interpolation = Gdiplus::InterpolationModeDefault;

  // States saved by GdipSaveGraphics, the last on top, each under its token.
  struct SavedState {
    Gdiplus::GraphicsState token;
    cairo_matrix_t world;
    std::vector<std::array<GpPointF, 4>> clips;
    Gdiplus::SmoothingMode smoothing;
    Gdiplus::PixelOffsetMode pixelOffset;
    Gdiplus::CompositingMode compositing;
    Gdiplus::TextRenderingHint textHint;
    Gdiplus::InterpolationMode interpolation;
  };
  std::vector<SavedState> saved;
  Gdiplus::GraphicsState nextToken = 1;
};

class GpBrush {
 public:
  virtual ~GpBrush() = default;
  // Makes the brush the source of the drawing, an image's pattern moved by the shift.
  virtual void SetSource(cairo_t* cr, double shift) const = 0;
};

class GpSolidFill : public GpBrush {
 public:
  Gdiplus::ARGB color = 0;
  void SetSource(cairo_t* cr, double shift) const override;
};

// Tiles of an image's rectangle from the world origin.
class GpTexture : public GpBrush {
 public:
  ~GpTexture() override;
  cairo_surface_t* tile = nullptr;  // premultiplied, owned
  GpWrapMode wrap = Gdiplus::WrapModeTile;
  void SetSource(cairo_t* cr, double shift) const override;
};

// A linear gradient between two points, repeated beyond them as its wrap mode says; lines of one
// colour are perpendicular to the line through the points.
class GpLineGradient : public GpBrush {
 public:
  GpPointF start{};
  GpPointF end{};
  Gdiplus::ARGB startColor = 0;
  Gdiplus::ARGB endColor = 0;
  GpWrapMode wrap = Gdiplus::WrapModeTile;
  void SetSource(cairo_t* cr, double shift) const override;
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

class GpMatrix {
 public:
  cairo_matrix_t matrix{};
};

class GpImageAttributes {};

// A device-dependent copy of a bitmap, drawn 1:1.
class GpCachedBitmap {
 public:
  INT width = 0;
  INT height = 0;
  std::vector<uint32_t> pixels;  // straight ARGB, rows without padding
};

// Rectangles whose union is the region, or the infinite region.
class GpRegion {
 public:
  bool infinite = true;
  std::vector<GpRectF> rects;
};

class GpStringFormat {
 public:
  INT flags = 0;
  Gdiplus::StringTrimming trimming = Gdiplus::StringTrimmingCharacter;
  std::vector<Gdiplus::CharacterRange> ranges;
};

namespace GdiPlusPixels {

// Straight ARGB to premultiplied and back, rounding to the nearest value.
uint32_t Premultiply(uint32_t argb);
uint32_t Unpremultiply(uint32_t pargb);

}  // namespace GdiPlusPixels

namespace GdiPlusDrawing {

// Text fills its glyphs with the antialiasing of the text rendering hint.
enum class Kind { Fill, Stroke, Text };

// Runs one drawing operation on the graphics' bitmap: `build` sets up the path and the source in
// world coordinates; the pixels the operation changes are written back unpremultiplied.
GpStatus Draw(GpGraphics* graphics, Kind kind, const std::function<void(cairo_t*)>& build);

// Adds the device rectangle to what the graphics drew since its last flush.
void MarkDrawn(GpGraphics* graphics, const RECT& rect);

// Half a pixel when the graphics' pixel offset mode puts pixel centres on integer coordinates
// (every mode but Half and HighQuality), where Cairo's lie half-way between them; 0 otherwise and
// for text. Drawings move by it on the device, and images and texture brushes by it in their
// pattern, so that a source pixel's centre still lands on a destination pixel's centre.
double PixelCentreShift(const GpGraphics* graphics, Kind kind);

// A premultiplied Cairo copy of a bitmap's rectangle (cut to the bitmap), or null when empty.
cairo_surface_t* PremultipliedCopy(const GpBitmap* bitmap, INT x, INT y, INT width, INT height);

}  // namespace GdiPlusDrawing
