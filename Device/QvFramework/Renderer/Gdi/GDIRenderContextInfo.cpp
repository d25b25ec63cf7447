/*
 * Draws into GDI+ offscreen bitmaps and presents them on a window through GDI. A context owns a
 * current and a spare surface of the viewport's size, and drawing goes to the current surface's
 * graphics. PrepareSurfaces recreates both surfaces when the size is wrong or the update region is
 * one rectangle covering the whole viewport. Present copies the update region to the window DC,
 * and SwapSurfaces exchanges the two surfaces. The window DC is taken in Create and released in
 * the destructor.
 */
#include "Device/QvFramework/Renderer/Gdi/GDIRenderContextInfo.h"

#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/Win32/Windows/Gdi.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Qv {

RCPtr<LGDIRendererOffscreenSurface> LGDIRendererOffscreenSurface::Create(HWND window, LONG width, LONG height) {
  RCPtr<LGDIRendererOffscreenSurface> surface(new LGDIRendererOffscreenSurface(window));
  surface->Resize(width, height);
  return surface;
}

LGDIRendererOffscreenSurface::~LGDIRendererOffscreenSurface() { Delete(); }

// The graphics is deleted before the bitmap it draws into, and both pointers are cleared so later
// calls and the destructor release nothing twice.
void LGDIRendererOffscreenSurface::Delete() {
  if (m_graphics != nullptr) GdipDeleteGraphics(m_graphics);
  if (m_bitmap != nullptr) GdipDisposeImage(reinterpret_cast<GpImage*>(m_bitmap));
  m_graphics = nullptr;
  m_bitmap = nullptr;
}

// Sizes below one are raised to 1×1. The bitmap matches the window's graphics, and the result is
// always 0: a failure only leaves the bitmap or graphics null.
LONG LGDIRendererOffscreenSurface::Resize(LONG width, LONG height) {
  Delete();
  const LONG w = width <= 0 ? 1 : width;
  const LONG h = height <= 0 ? 1 : height;
  GpGraphics* windowGraphics = nullptr;
  if (GdipCreateFromHWND(m_window, &windowGraphics) != Gdiplus::Ok) return 0;
  if (GdipCreateBitmapFromGraphics(w, h, windowGraphics, &m_bitmap) != Gdiplus::Ok) m_bitmap = nullptr;
  GdipDeleteGraphics(windowGraphics);
  if (m_bitmap != nullptr &&
      GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(m_bitmap), &m_graphics) != Gdiplus::Ok) {
    m_graphics = nullptr;
  }
  return 0;
}

// Reports 0×0 when there is no bitmap or its bounds cannot be read; fractional bounds are
// truncated.
void LGDIRendererOffscreenSurface::GetSize(LONG& width, LONG& height) const {
  width = 0;
  height = 0;
  Gdiplus::RectF bounds{};
  GpUnit unit = Gdiplus::UnitPixel;
  if (m_bitmap == nullptr || GdipGetImageBounds(reinterpret_cast<GpImage*>(m_bitmap), &bounds, &unit) != Gdiplus::Ok) {
    return;
  }
  width = static_cast<LONG>(std::trunc(bounds.Width));
  height = static_cast<LONG>(std::trunc(bounds.Height));
}

LGDIRenderContextInfo::LGDIRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                             const void* creator)
    : LRenderContextInfo(viewport, window, offscreen), m_creator(creator) {}

// The window DC is taken only when a window is given, and it doubles as deviceContext; both
// surfaces start at the viewport's size.
RCPtr<LGDIRenderContextInfo> LGDIRenderContextInfo::Create(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                                           const void* creator) {
  RCPtr<LGDIRenderContextInfo> context(new LGDIRenderContextInfo(viewport, window, offscreen, creator));
  if (window != nullptr) {
    context->m_windowDC = GetDC(window);
    context->deviceContext = context->m_windowDC;
  }
  context->m_currentSurface = LGDIRendererOffscreenSurface::Create(window, viewport.width, viewport.height);
  context->m_spareSurface = LGDIRendererOffscreenSurface::Create(window, viewport.width, viewport.height);
  return context;
}

// The surfaces are released before the DC they were presented to.
LGDIRenderContextInfo::~LGDIRenderContextInfo() {
  m_currentSurface = nullptr;
  m_spareSurface = nullptr;
  if (m_windowDC != nullptr) ReleaseDC(window, m_windowDC);
}

// A fixed 4096×4096 limit, whatever the window or device.
void LGDIRenderContextInfo::GetMaxViewportSize(LONG& width, LONG& height) const {
  width = 4096;
  height = 4096;
}

GpGraphics* LGDIRenderContextInfo::GetGraphics() const { return m_currentSurface->GetGraphics(); }

// With the size already right, the surfaces are kept unless the update region is exactly one
// rectangle equal to the viewport; such a full repaint recreates both even at the same size.
void LGDIRenderContextInfo::PrepareSurfaces() {
  LONG width = 0;
  LONG height = 0;
  m_currentSurface->GetSize(width, height);
  if (width == viewport.width && height == viewport.height) {
    if (updateRegion.GetCount() != 1) return;
    const RectListRegion::Node& only = *updateRegion.GetFirst();
    if (only.left != viewport.x || only.top != viewport.y || only.right - only.left != viewport.width ||
        only.bottom - only.top != viewport.height) {
      return;
    }
  }
  m_currentSurface->Resize(viewport.width, viewport.height);
  m_spareSurface->Resize(viewport.width, viewport.height);
}

void LGDIRenderContextInfo::Present() {
  GpGraphics* graphics = GetGraphics();
  // A synchronous flush ensures all drawing is in the bitmap before its bits are locked; offscreen
  // contexts stop here.
  if (graphics != nullptr) GdipFlush(graphics, Gdiplus::FlushIntentionSync);
  if (offscreen) return;
  // Only the update region's bounding box crosses to GDI: a small paint would otherwise convert
  // the whole surface, costing as much as a paint of everything.
  RectListRegion::Rect bounds;
  LONG width = 0;
  LONG height = 0;
  m_currentSurface->GetSize(width, height);
  if (!updateRegion.GetBounds(bounds)) return;
  const LONG left = std::max<LONG>(bounds.left, 0);
  const LONG top = std::max<LONG>(bounds.top, 0);
  // The region's bounds are clipped to the surface: bounds (-5,10)-(50,40) on a 32×32 surface give
  // an area at (0,10) sized 32×22.
  const GpRect area{left, top, std::min<LONG>(bounds.right, width) - left, std::min<LONG>(bounds.bottom, height) - top};
  if (area.Width <= 0 || area.Height <= 0) return;
  GpBitmap* surface = m_currentSurface->GetBitmap();
  Gdiplus::BitmapData pixels{};
  if (GdipBitmapLockBits(surface, &area, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppARGB, &pixels) != Gdiplus::Ok) {
    return;
  }
  GpBitmap* piece = nullptr;
  HBITMAP bitmap = nullptr;
  // The locked pixels are wrapped without copying and converted to an HBITMAP, with white used as
  // the background for transparent pixels.
  const bool converted =
      GdipCreateBitmapFromScan0(area.Width, area.Height, pixels.Stride, Gdiplus::PixelFormat32bppARGB,
                                static_cast<BYTE*>(pixels.Scan0), &piece) == Gdiplus::Ok &&
      GdipCreateHBITMAPFromBitmap(piece, &bitmap, 0x00FFFFFF) == Gdiplus::Ok;
  // The wrapper borrows the locked memory, so it is disposed of before the bits are unlocked.
  if (piece != nullptr) GdipDisposeImage(reinterpret_cast<GpImage*>(piece));
  GdipBitmapUnlockBits(surface, &pixels);
  if (!converted) return;
  HDC memory = CreateCompatibleDC(deviceContext);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (const RectListRegion::Node* rect = updateRegion.GetFirst(); rect != nullptr; rect = rect->next) {
    // Each region rectangle is copied from the bitmap at its offset from the area's origin; widths
    // are computed in 64 bits and saturated so extreme coordinates cannot overflow.
    BitBlt(deviceContext, rect->left, rect->top, SaturateToInt32(LONGLONG{rect->right} - rect->left),
           SaturateToInt32(LONGLONG{rect->bottom} - rect->top), memory, rect->left - area.X, rect->top - area.Y,
           SRCCOPY);
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

// Exchanges ownership only; neither surface is resized or cleared.
void LGDIRenderContextInfo::SwapSurfaces() { std::swap(m_currentSurface, m_spareSurface); }

}  // namespace Qv
