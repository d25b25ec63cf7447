/*
 * Measures text by rendering prefixes in measure mode through the renderer's own processor and
 * reading back that processor's bounds. Subclasses supply the metrics and the rendering.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FontRenderer.h"

#include <algorithm>

namespace Qv {

LGlyphProcessor::Bounds LFontRenderer::MeasurePrefix(const Text& text, ULONG count, const ConstRCPtr<LFont>& font) {
  // A count at or past the end measures the whole text.
  const Text prefix = count >= text.GetLength() ? text : text.Substring(0, count);
  RenderText(prefix, font, m_processor, 0, 0.0f, LGlyphProcessor::FlagsMeasure);
  return GetTextBounds();
}

RectT<float> LFontRenderer::MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length) {
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  // A missing font or processor, or failing metrics, gives the zero rectangle.
  if (font == nullptr || m_processor == nullptr || GetFontMetrics(font, lineHeight, top, bottom) < 0) return {};
  const ULONG n = text.GetLength();
  const ULONG first = std::min(start, n);
  // The range is clamped to the text: with length 5, start 3 and length 10 give first 3 and count
  // 2, and a start past the end gives count 0.
  const ULONG count = std::min(n - first, start < n ? length : 0);
  // An empty range at the start is not a caret; it measures an empty prefix.
  const bool caret = count == 0 && first != 0;
  const LGlyphProcessor::Bounds range = MeasurePrefix(text, caret ? first : first + count, font);
  // The height spans both the glyphs and the font's metrics, so an empty range still has line
  // height.
  const float y = std::min(range.top, static_cast<float>(top));
  const float height = std::max(range.bottom, static_cast<float>(bottom)) - y;
  if (caret) return {range.right, y, 0.0f, height};
  float x = range.left;
  // A range that starts later begins at the right edge of the prefix before it, which takes a
  // second measuring pass.
  if (first != 0) x = MeasurePrefix(text, first, font).right;
  return {x, y, range.right + 1.0f - x, height};
}

LGlyphProcessor::Bounds LFontRenderer::GetTextBounds() const {
  return m_processor != nullptr ? m_processor->GetBounds() : LGlyphProcessor::Bounds{};
}

}  // namespace Qv
