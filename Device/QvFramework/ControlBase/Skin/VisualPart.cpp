#include "Device/QvFramework/ControlBase/Skin/VisualPart.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Geometry/PointT.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace Qv {
namespace {

// Sizes closer than this to the part's own are its own.
constexpr float SizeTolerance = 1.1920929e-06f;
// A coordinate this close below a whole pixel (relative) counts as that pixel.
constexpr double PixelTolerance = 1.1920929e-07;
// Hit tests compute in floats; the part's size is limited to what a float holds exactly.
constexpr float LargestSize = 8388608.0f;

LONG Saturated(double value) {
  if (!(value == value)) return 0;
  return static_cast<LONG>(
      std::clamp<double>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
}

LONG Truncated(float value) { return Saturated(std::trunc(value)); }

LONG RoundedDown(double value) {
  const double up = std::ceil(value);
  return Saturated(up - value <= PixelTolerance * std::fabs(up) ? up : std::floor(value));
}

// Where a part of `own` pixels starts centred in `drawn` pixels.
LONG CentredStart(LONG drawn, LONG own) { return Saturated(static_cast<double>((LONGLONG{drawn} - own) / 2)); }

}  // namespace

LVisualPart::LVisualPart(const StringT<WCHAR, char>& name, const ConstRCPtr<LBitmap>& bitmap, LONG resizeType,
                         const RCPtr<LColorizer>& colorizer, LONG width, LONG height, float alphaModulation,
                         const ConstRCPtr<LBitmap>& mask)
    : m_name(name),
      m_bitmap(bitmap),
      m_width(bitmap ? bitmap->GetWidth() : width),
      m_height(bitmap ? bitmap->GetHeight() : height),
      m_resizeType(resizeType),
      m_colorizer(colorizer),
      m_alphaModulation(alphaModulation),
      m_mask(mask) {
  if (!m_colorizer || (!m_bitmap && !m_mask && m_colorizer->GetColorType() == LColorizer::Color)) return;
  try {
    // With an image the mask has nothing left to shape: the image is tinted, as both skin readers
    // accept such parts.
    m_bitmap = LBitmap::ApplyColorizer(m_colorizer, m_alphaModulation, m_width, m_height, m_bitmap,
                                       m_bitmap ? ConstRCPtr<LBitmap>() : m_mask);
  } catch (const std::exception&) {
    // A tint that cannot be made (a radial gradient, a size beyond the bitmaps' bound) leaves the
    // part as its skin describes it otherwise: it is built during a paint, which must not fail.
  }
}

LVisualPart::~LVisualPart() = default;

RCPtr<LVisualPart> LVisualPart::Create(const RCPtr<LVisualPartDescriptor>& descriptor) {
  if (!descriptor) return RCPtr<LVisualPart>();
  const LVisualPartDescriptor& d = *descriptor;
  if (!d.m_image.file.IsEmpty() && !d.m_imageBitmap) d.m_imageBitmap = d.m_image.LoadBitmap();
  const ConstRCPtr<LBitmap> mask = d.m_mask.file.IsEmpty() ? ConstRCPtr<LBitmap>() : d.m_mask.LoadBitmap();
  const RCPtr<LVisualPart> part(new LVisualPart(d.m_name, d.m_imageBitmap, d.m_resizeType, d.m_colorizer, d.m_width,
                                                d.m_height, d.m_alphaModulation, mask));
  part->m_descriptor = descriptor;
  return part;
}

RGBAColor LVisualPart::GetFillColor() const {
  RGBAColor color = m_colorizer->GetColor();
  color.alpha *= m_alphaModulation;
  return color;
}

LONG LVisualPart::Draw(const RCPtr<LRenderer>& renderer, float width, float height) const {
  const PointT<LONG> size = ToIntPoint({width, height});
  if (m_bitmap) {
    renderer->DrawBitmap(m_bitmap, {0, 0, size.x, size.y}, m_resizeType);
    return 0;
  }
  if (!m_colorizer) return 0;
  const RGBAColor color = GetFillColor();
  if (!(color.alpha > 0)) return 0;
  RectT<LONG> area{0, 0, size.x, size.y};
  if (m_resizeType == Center) area = {CentredStart(size.x, m_width), CentredStart(size.y, m_height), m_width, m_height};
  renderer->FillRect(area, color, true);
  return 0;
}

ULONG LVisualPart::GetColorAtPoint(LONG x, LONG y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return Transparent;
  if (m_bitmap) return m_bitmap->GetPixel(x, y).Pack();
  if (m_colorizer) return GetFillColor().Pack();
  return Transparent;
}

ULONG LVisualPart::GetInkColor() const {
  if (m_bitmap) return GetColorAtPoint(0, 0);
  return m_colorizer ? GetFillColor().Pack() : Transparent;
}

ULONG LVisualPart::SampleBlock(float x, float y, float width, float height) const {
  const LONG left = RoundedDown(x);
  const LONG top = RoundedDown(y);
  const LONG right = RoundedDown(static_cast<double>(left) + width);
  const LONG bottom = RoundedDown(static_cast<double>(top) + height);
  // Pixels outside the part are transparent: only the inside is read, which bounds the work for a
  // block far larger than the part.
  ULONG color = Transparent;
  for (LONG column = std::max<LONG>(left, 0); column < std::min(right, m_width); ++column) {
    for (LONG row = std::max<LONG>(top, 0); row < std::min(bottom, m_height); ++row) {
      color = GetColorAtPoint(column, row);
      if ((color >> 24) != 0) return color;
    }
  }
  // Nothing shows: the colour of the block's last pixel, which is Transparent unless it lies in the part.
  const bool lastInside =
      right > left && bottom > top && right - 1 >= 0 && right - 1 < m_width && bottom - 1 >= 0 && bottom - 1 < m_height;
  return lastInside ? color : Transparent;
}

ULONG LVisualPart::GetColorAtPoint(float x, float y, float width, float height) const {
  const float w0 = std::clamp(static_cast<float>(m_width), -LargestSize, LargestSize);
  const float h0 = std::clamp(static_cast<float>(m_height), -LargestSize, LargestSize);
  if (std::fabs(width - w0) < SizeTolerance && std::fabs(height - h0) < SizeTolerance) {
    const PointT<LONG> at = ToIntPoint({x, y});
    return GetColorAtPoint(at.x, at.y);
  }
  if (!(x >= 0 && x < width && y >= 0 && y < height)) return Transparent;
  const auto stretched = [&] {
    const float sx = w0 / width;
    const float sy = h0 / height;
    if (width >= w0 && height >= h0) return GetColorAtPoint(Truncated(sx * x), Truncated(sy * y));
    return SampleBlock(sx * x, sy * y, std::max(1.0f, sx), std::max(1.0f, sy));
  };
  switch (m_resizeType) {
    case Stretch:
      return stretched();
    case Tile: {
      const LONG tileWidth = Truncated(w0 + 0.5f);
      const LONG tileHeight = Truncated(h0 + 0.5f);
      if (tileWidth <= 0 || tileHeight <= 0) return Transparent;
      return GetColorAtPoint(Truncated(x + 0.5f) % tileWidth, Truncated(y + 0.5f) % tileHeight);
    }
    case Center: {
      const PointT<LONG> at = ToIntPoint({x - (width - w0) * 0.5f, y - (height - h0) * 0.5f});
      return GetColorAtPoint(at.x, at.y);
    }
    case Fit: {
      if (h0 * width == w0 * height) return stretched();
      const float sx = w0 / width;
      const float sy = h0 / height;
      const float scale = std::max(sx, sy);
      const float offsetX = sx > sy ? 0.0f : (width * scale - w0) * 0.5f;
      const float offsetY = sx > sy ? (height * scale - h0) * 0.5f : 0.0f;
      if (scale <= 1.0f) return GetColorAtPoint(Truncated(scale * x - offsetX), Truncated(scale * y - offsetY));
      return SampleBlock(scale * x - offsetX, scale * y - offsetY, scale, scale);
    }
    default:
      ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LVisualPart::GetColorAtPoint"));
  }
}

QVRESULT LVisualPart::CheckUnique() {
  if (m_descriptor && m_descriptor->m_cachedPart.Get() == this) {
    m_descriptor->m_cachedPart = nullptr;
    RemoveInternalRefs(1);
  }
  return S_OK;
}

}  // namespace Qv
