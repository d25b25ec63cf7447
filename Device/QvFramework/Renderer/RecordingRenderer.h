// A renderer for tests: records every call with its arguments and the translation, clip and alpha
// factor in force, and measures text by a fixed rule (every character Advance wide, ascent -Ascent, descent
// Descent, line height Ascent + Descent), so layouts are deterministic without a graphics system.
// Its contexts report the largest viewport as 4096 by 4096.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Renderer/Polyline.h"
#include "Device/QvFramework/Renderer/Renderer.h"

#include <string>
#include <vector>

namespace Qv {

class LRecordingRenderer : public LRenderer {
 public:
  static constexpr LONG Advance = 7;
  static constexpr LONG Ascent = 10;
  static constexpr LONG Descent = 3;

  struct Call {
    std::string name;
    // The arguments as text, in order, numbers in their shortest form.
    std::string arguments;
    double translationX;
    double translationY;
    RectT<double> clip;
    float factor;
  };

  LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& ascent, LONG& descent) override;
  RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) override;
  LONG GetType() override { return m_type; }
  HRESULT InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                RCPtr<LRenderContextInfo>& out) override;
  void DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at, const RGBAColor& color) override;
  void DrawRectOutline(const RectT<LONG>& rect, const RGBAColor& color, float penWidth) override;
  void FillRect(const RectT<LONG>& rect, const RGBAColor& color, bool blend) override;
  void DrawRect(const RectT<LONG>& rect, const RGBAColor& fill, const RGBAColor& outline, float penWidth) override;
  void DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY, bool cacheable) override;
  void DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color, float penWidth) override;
  void DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                        const PointT<float>& scale, bool keepCached) override;
  void DrawPolyline(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                    const PointT<float>& scale, bool keepCached) override;
  void DrawPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  void FillPolygon(const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached) override;
  void DrawBitmap(const ConstRCPtr<LBitmap>& bitmap, const RectT<LONG>& destination, LONG resizeType) override;
  HRESULT DrawRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& destination,
                            const RectT<LONG>& source) override;
  HRESULT ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>& offscreen, const PointT<LONG>& offset) override;

  const std::vector<Call>& GetCalls() const { return m_calls; }
  void ClearCalls() { m_calls.clear(); }
  // The type GetType answers (1 by default) and the result of the next GetFontMetrics calls.
  void SetType(LONG type) { m_type = type; }
  void SetFontMetricsResult(LONG result) { m_fontMetricsResult = result; }
  ULONG GetFontMetricsCount() const { return m_fontMetricsCount; }

 private:
  void Record(const char* name, std::string arguments);
  void RecordShape(const char* name, const PolylineT<float>& points, const RGBAColor& color, const PointT<float>& offset,
                   const PointT<float>& scale, bool keepCached);

  std::vector<Call> m_calls;
  LONG m_type = 1;
  LONG m_fontMetricsResult = 0;
  ULONG m_fontMetricsCount = 0;
};

}  // namespace Qv
