// Text for the GL back end: a font renderer turns a text in a font into positioned glyphs handed
// to a glyph processor, which caches, draws or measures them, and answers the font's metrics.
// UI thread only.
#pragma once

#include "Device/QvFramework/Renderer/FontRenderer/GlyphProcessor.h"
#include "Device/QvFramework/Renderer/Renderer.h"

namespace Qv {

class LFontRenderer : public virtual LRefCountedObject {
 public:
  using Text = StringT<WCHAR, char>;

  // A line drawn along a text: its top relative to the baseline (negative above it) and its
  // thickness, whole pixels.
  struct Stroke {
    LONG top = 0;
    LONG thickness = 0;
    friend bool operator==(const Stroke&, const Stroke&) = default;
  };

  explicit LFontRenderer(const RCPtr<LGlyphProcessor>& processor) : m_processor(processor) {}

  // The rectangle, relative to the baseline at the origin, of `length` characters from `start`
  // (GDI+'s caret rule: an empty range after the first character is a zero-wide rectangle at the
  // pen position before that character). A range from the first character spans the union of its
  // boxes, one pixel wider; a later range starts at the pen position before it. The zero rectangle
  // for an empty text or a font that cannot be had.
  virtual RectT<float> MeasureText(const Text& text, const ConstRCPtr<LFont>& font, ULONG start, ULONG length);
  // Line height, top (negative) and bottom metric in whole pixels; S_OK, or E_FAIL with the
  // outputs untouched.
  virtual LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& top, LONG& bottom) = 0;
  // The font face's underline and strikeout strokes at the font's size, each at least a pixel
  // thick; S_OK, or E_FAIL with the outputs untouched.
  virtual LONG GetStrokes(const ConstRCPtr<LFont>& font, Stroke& underline, Stroke& strikeout) = 0;
  // Hands the text's characters to the processor in one run; the number of characters handled,
  // 0 (and no run) when the font cannot be had. A maximum width of 0 sets no limit.
  virtual LONG RenderText(const Text& text, const ConstRCPtr<LFont>& font, const RCPtr<LGlyphProcessor>& processor,
                          LONG start, float maxWidth, LONG flags) = 0;
  // The processor's bounds of its last run.
  virtual LGlyphProcessor::Bounds GetTextBounds() const;

  const RCPtr<LGlyphProcessor>& GetGlyphProcessor() const { return m_processor; }

 private:
  // The bounds of the text's first `count` characters.
  LGlyphProcessor::Bounds MeasurePrefix(const Text& text, ULONG count, const ConstRCPtr<LFont>& font);

  RCPtr<LGlyphProcessor> m_processor;
};

}  // namespace Qv
