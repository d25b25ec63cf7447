// The Direct3D 9 renderer type: satisfies the interface and draws nothing. It never starts a
// context, so the base state and clip operations find none; nothing of Direct3D is loaded.
#pragma once

#include "Device/QvFramework/Renderer/Renderer.h"

namespace Qv {

// Built through the base's constructors, as InitRenderContextInfo does with the viewport, window
// and offscreen flag.
class LD3D9RenderContextInfo : public LRenderContextInfo {
 public:
  using LRenderContextInfo::LRenderContextInfo;
  // Reports a zero by zero limit whatever the viewport was.
  void GetMaxViewportSize(LONG& width, LONG& height) const override { width = height = 0; }
};

// Type number 2 of LRenderer::Create. All drawing calls return at once, and measuring calls answer
// zero or an empty rectangle.
class LD3D9Renderer : public LRenderer {
 public:
  // Returns 0 and never writes the three outputs, so callers keep whatever values they passed in.
  LONG GetFontMetrics(const ConstRCPtr<LFont>&, LONG&, LONG&, LONG&) override { return 0; }
  // The empty rectangle for any text, font and range.
  RectT<float> MeasureText(const Text&, const ConstRCPtr<LFont>&, ULONG, ULONG) override { return {}; }
  // Must match the number LRenderer::Create maps to this class.
  LONG GetType() override { return 2; }
  HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                RCPtr<LRenderContextInfo>& out) override;
  // Both report 0 and leave the context alone, so a frame can be started and finished with nothing
  // drawn.
  LONG RenderStart(const RCPtr<LRenderContextInfo>&) override { return 0; }
  LONG RenderFinish(const RCPtr<LRenderContextInfo>&) override { return 0; }
  void DrawText(const Text&, const ConstRCPtr<LFont>&, const PointT<LONG>&, const RGBAColor&) override {}
  void DrawRectOutline(const RectT<LONG>&, const RGBAColor&, float) override {}
  void FillRect(const RectT<LONG>&, const RGBAColor&, bool) override {}
  void DrawRect(const RectT<LONG>&, const RGBAColor&, const RGBAColor&, float) override {}
  void DrawColorRectList(const ColorRectListT<float>&, double, double, bool) override {}
  void DrawLine(const PointT<float>&, const PointT<float>&, const RGBAColor&, float) override {}
  void DrawLineSegments(const PolylineT<float>&, const RGBAColor&, const PointT<float>&, const PointT<float>&,
                        bool) override {}
  void DrawPolyline(const PolylineT<float>&, const RGBAColor&, const PointT<float>&, const PointT<float>&,
                    bool) override {}
  void DrawPolygon(const PolylineT<float>&, const RGBAColor&, const PointT<float>&, const PointT<float>&,
                   bool) override {}
  void FillPolygon(const PolylineT<float>&, const RGBAColor&, const PointT<float>&, const PointT<float>&,
                   bool) override {}
  void DrawBitmap(const ConstRCPtr<LBitmap>&, const RectT<LONG>&, LONG) override {}
  // Copying and scrolling a context report E_NOTIMPL, unlike the drawing calls, which have no
  // result to report.
  HRESULT DrawRenderContext(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>&, const RectT<LONG>&) override {
    return E_NOTIMPL;
  }
  HRESULT ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>&) override { return E_NOTIMPL; }
};

}  // namespace Qv
