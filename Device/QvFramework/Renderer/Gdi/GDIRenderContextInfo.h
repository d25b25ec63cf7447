// The GDI+ renderer's render context: two offscreen GDI+ surfaces of the viewport's size, the
// current one that all drawing goes to and a spare one that scrolling swaps in. At the end of a
// pass the context copies the rectangles of its update region from the current surface to the
// window, one BitBlt each; an offscreen context is never copied.
//
// GDI+ and GDI failures are not reported: a surface GDI+ refused (a viewport beyond its limits)
// has no graphics and no bitmap, and whatever would draw on it does nothing. UI thread only.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"
#include "Platform/GdiPlus/GdiPlusTypes.h"

namespace Qv {

class LGDIRendererOffscreenSurface : public LRefCountedObject {
 public:
  // A surface for the window (null: the screen) resized to the size.
  static RCPtr<LGDIRendererOffscreenSurface> Create(HWND window, LONG width, LONG height);
  ~LGDIRendererOffscreenSurface() override;
  LGDIRendererOffscreenSurface(const LGDIRendererOffscreenSurface&) = delete;
  LGDIRendererOffscreenSurface& operator=(const LGDIRendererOffscreenSurface&) = delete;

  // Replaces the bitmap and its graphics by new ones of the size, 1 for a side of 0 or less. 0.
  LONG Resize(LONG width, LONG height);
  // The bitmap's size; 0 and 0 without a bitmap.
  void GetSize(LONG& width, LONG& height) const;

  // Borrowed; null when GDI+ refused the surface.
  GpGraphics* GetGraphics() const { return m_graphics; }
  GpBitmap* GetBitmap() const { return m_bitmap; }

 private:
  explicit LGDIRendererOffscreenSurface(HWND window) : m_window(window) {}
  void Delete();

  HWND m_window;
  GpGraphics* m_graphics = nullptr;
  GpBitmap* m_bitmap = nullptr;
};

class LGDIRenderContextInfo : public LRenderContextInfo {
 public:
  // A context for the window (its device context from GetDC when a window is given) with both
  // surfaces at the viewport's size. `creator` names the renderer that made it, which alone may
  // start it; null for none.
  static RCPtr<LGDIRenderContextInfo> Create(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                             const void* creator = nullptr);
  ~LGDIRenderContextInfo() override;

  void GetMaxViewportSize(LONG& width, LONG& height) const override;

  // The current surface's graphics: what every drawing operation draws on. Borrowed, may be null.
  GpGraphics* GetGraphics() const;
  const RCPtr<LGDIRendererOffscreenSurface>& GetCurrentSurface() const { return m_currentSurface; }
  const RCPtr<LGDIRendererOffscreenSurface>& GetSpareSurface() const { return m_spareSurface; }
  const void* GetCreator() const { return m_creator; }

  // Before a pass: both surfaces are made anew at the viewport's size when the current one has
  // another size or the update region is exactly the whole viewport.
  void PrepareSurfaces();
  // Flushes the current surface and, unless offscreen, copies each rectangle of the update region
  // to the device context.
  void Present();
  void SwapSurfaces();

 private:
  LGDIRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen, const void* creator);

  RCPtr<LGDIRendererOffscreenSurface> m_currentSurface;
  RCPtr<LGDIRendererOffscreenSurface> m_spareSurface;
  // The device context taken at creation, released with the context.
  HDC m_windowDC = nullptr;
  const void* m_creator;
};

}  // namespace Qv
