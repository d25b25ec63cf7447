/*
 * Draws nothing. Instead, each drawing call is appended to m_calls as a name, an argument text,
 * and the translation, clip and factor of the current context's render state. Numbers are written
 * space-separated, colours as packed hex, and texts as ASCII. Text and font sizes come from the
 * fixed Ascent, Descent and Advance. m_fontMetricsResult can make the font-metrics call fail, and
 * m_fontMetricsCount counts those calls.
 */
#include "Device/QvFramework/Renderer/RecordingRenderer.h"

#include "Device/QvFramework/Application/Font.h"

#include <sstream>

namespace Qv {
namespace {

class RecordingContext : public LRenderContextInfo {
 public:
  using LRenderContextInfo::LRenderContextInfo;
  // A fixed 4096 x 4096, whatever the window.
  void GetMaxViewportSize(LONG& width, LONG& height) const override { width = height = 4096; }
};

// Uses the stream's default formatting, separated by single spaces, with no space before or after:
// {1, 2.5} gives "1 2.5". Values with more than six significant digits are shortened, so 1234567
// writes as 1.23457e+06.
std::string Join(std::initializer_list<double> values) {
  std::ostringstream text;
  const char* separator = "";
  for (double value : values) {
    text << separator << value;
    separator = " ";
  }
  return text.str();
}

// Texts of tests are ASCII; anything else shows as '?'.
std::string AsciiText(const StringT<WCHAR, char>& text) {
  std::string ascii;
  // Reads up to the first zero code unit. Each unit is mapped on its own, so a surrogate pair
  // gives two '?'.
  for (const WCHAR* c = text.GetCString(); *c != 0; ++c) ascii += *c < 128 ? static_cast<char>(*c) : '?';
  return ascii;
}

std::string ColorText(const RGBAColor& color) {
  std::ostringstream text;
  // Lowercase hex with no 0x prefix and no leading zeros.
  text << std::hex << color.Pack();
  return text.str();
}

}  // namespace

// Counts every call, failing ones included. A negative m_fontMetricsResult is returned as is and
// leaves the outputs untouched. Otherwise lineHeight is Ascent + Descent, and ascent is returned
// negated.
LONG LRecordingRenderer::GetFontMetrics(const ConstRCPtr<LFont>&, LONG& lineHeight, LONG& ascent, LONG& descent) {
  ++m_fontMetricsCount;
  if (m_fontMetricsResult < 0) return m_fontMetricsResult;
  lineHeight = Ascent + Descent;
  ascent = -Ascent;
  descent = Descent;
  return 0;
}

// Empty text gives an empty rectangle. Otherwise each character is Advance wide: start 2 and
// length 3 give x = 2 * Advance and width 3 * Advance, with height Ascent + Descent. start and
// length are not compared with the text's length.
RectT<float> LRecordingRenderer::MeasureText(const Text& text, const ConstRCPtr<LFont>&, ULONG start, ULONG length) {
  if (text.GetLength() == 0) return {};
  return {static_cast<float>(start * Advance), 0.0f, static_cast<float>(length * Advance),
          static_cast<float>(Ascent + Descent)};
}

HRESULT LRecordingRenderer::InitRenderContextInfo(const RectT<LONG>& viewport, HWND window, bool offscreen,
                                                  RCPtr<LRenderContextInfo>& out) {
  // Every context is a RecordingContext, so all of them report the 4096 maximum viewport.
  out = new RecordingContext(viewport, window, offscreen);
  return 0;
}

// Copies the state so that each entry keeps the translation and clip in force at the time of the
// call. With no current context, a default RenderState is recorded.
void LRecordingRenderer::Record(const char* name, std::string arguments) {
  const LRenderContextInfo* context = GetCurrentContext();
  const RenderState state = context != nullptr ? context->state : RenderState{};
  m_calls.push_back({name, std::move(arguments), state.translationX, state.translationY,
                     {state.clipX, state.clipY, state.clipWidth, state.clipHeight}, state.factor});
}

void LRecordingRenderer::DrawText(const Text& text, const ConstRCPtr<LFont>& font, const PointT<LONG>& at,
                                  const RGBAColor& color) {
  // A null font is recorded as id 0.
  Record("DrawText", AsciiText(text) + " " +
                         std::to_string(font != nullptr ? font->GetUniqueID() : 0) + " " +
                         Join({static_cast<double>(at.x), static_cast<double>(at.y)}) + " " + ColorText(color));
}

void LRecordingRenderer::DrawRectOutline(const RectT<LONG>& r, const RGBAColor& color, float penWidth) {
  Record("DrawRectOutline", Join({double(r.x), double(r.y), double(r.width), double(r.height)}) + " " +
                                ColorText(color) + " " + Join({penWidth}));
}

void LRecordingRenderer::FillRect(const RectT<LONG>& r, const RGBAColor& color, bool blend) {
  Record("FillRect", Join({double(r.x), double(r.y), double(r.width), double(r.height)}) + " " + ColorText(color) +
                         (blend ? " blend" : " replace"));
}

void LRecordingRenderer::DrawRect(const RectT<LONG>& r, const RGBAColor& fill, const RGBAColor& outline,
                                  float penWidth) {
  Record("DrawRect", Join({double(r.x), double(r.y), double(r.width), double(r.height)}) + " " + ColorText(fill) +
                         " " + ColorText(outline) + " " + Join({penWidth}));
}

void LRecordingRenderer::DrawColorRectList(const ColorRectListT<float>& list, double offsetX, double offsetY,
                                           bool cacheable) {
  // Records only the item count and the offsets, not the rectangles themselves.
  Record("DrawColorRectList", std::to_string(list.items.GetCount()) + " " + Join({offsetX, offsetY}) +
                                  (cacheable ? " cacheable" : ""));
}

void LRecordingRenderer::DrawLine(const PointT<float>& from, const PointT<float>& to, const RGBAColor& color,
                                  float penWidth) {
  Record("DrawLine", Join({from.x, from.y, to.x, to.y}) + " " + ColorText(color) + " " + Join({penWidth}));
}

// Shared by the four point-list calls. It records the point count, colour, offset and scale, and
// appends " cached" when keepCached is set.
void LRecordingRenderer::RecordShape(const char* name, const PolylineT<float>& points, const RGBAColor& color,
                                     const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  Record(name, std::to_string(points.points.GetCount()) + " " + ColorText(color) + " " +
                   Join({offset.x, offset.y, scale.x, scale.y}) + (keepCached ? " cached" : ""));
}

void LRecordingRenderer::DrawLineSegments(const PolylineT<float>& points, const RGBAColor& color,
                                          const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  RecordShape("DrawLineSegments", points, color, offset, scale, keepCached);
}

void LRecordingRenderer::DrawPolyline(const PolylineT<float>& points, const RGBAColor& color,
                                      const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  RecordShape("DrawPolyline", points, color, offset, scale, keepCached);
}

void LRecordingRenderer::DrawPolygon(const PolylineT<float>& points, const RGBAColor& color,
                                     const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  RecordShape("DrawPolygon", points, color, offset, scale, keepCached);
}

void LRecordingRenderer::FillPolygon(const PolylineT<float>& points, const RGBAColor& color,
                                     const PointT<float>& offset, const PointT<float>& scale, bool keepCached) {
  RecordShape("FillPolygon", points, color, offset, scale, keepCached);
}

// Records the destination and resizeType but not the bitmap.
void LRecordingRenderer::DrawBitmap(const ConstRCPtr<LBitmap>&, const RectT<LONG>& d, LONG resizeType) {
  Record("DrawBitmap", Join({double(d.x), double(d.y), double(d.width), double(d.height), double(resizeType)}));
}

HRESULT LRecordingRenderer::DrawRenderContext(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>& destination,
                                              const RectT<LONG>& s) {
  // Records the destination point and the source rectangle, ignores the context, and always
  // returns 0.
  Record("DrawRenderContext", Join({double(destination.x), double(destination.y), double(s.x), double(s.y),
                                    double(s.width), double(s.height)}));
  return 0;
}

HRESULT LRecordingRenderer::ScrollRenderContext(const ConstRCPtr<LRenderContextInfo>&, const PointT<LONG>& offset) {
  Record("ScrollRenderContext", Join({double(offset.x), double(offset.y)}));
  return 0;
}

}  // namespace Qv
