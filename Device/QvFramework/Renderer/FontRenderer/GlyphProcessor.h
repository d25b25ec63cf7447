// The consumer of a text run: the font renderer hands it every character with its metrics and,
// when asked for, its coverage bitmap; the consumer caches, draws or measures them. The GL glyph
// renderer is the implementation.
//
// Boxes are whole pixels relative to the pen, y pointing down. Boxes and advances are 32-bit:
// glyphs of a few hundred points reach well beyond a byte.
#pragma once

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Graphics/PixelBuffer.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LGlyphProcessor : public virtual LRefCountedObject {
 public:
  // Flags of a run.
  static constexpr LONG FlagText = 1;
  static constexpr LONG FlagBounds = 2;
  static constexpr LONG FlagUpload = 4;
  static constexpr LONG FlagDraw = 8;
  static constexpr LONG FlagsMeasure = FlagText | FlagBounds;
  static constexpr LONG FlagsDraw = FlagText | FlagBounds | FlagUpload | FlagDraw;

  // Work mask of a lookup.
  static constexpr LONG NeedIndex = 1;
  static constexpr LONG NeedMetrics = 2;
  static constexpr LONG NeedBitmap = 4;
  static constexpr LONG NeedAll = NeedIndex | NeedMetrics | NeedBitmap;

  // Left, top, right and bottom edges.
  template <class T>
  struct Edges {
    T left{};
    T top{};
    T right{};
    T bottom{};
    friend bool operator==(const Edges&, const Edges&) = default;
  };
  using GlyphBox = Edges<LONG>;
  using Bounds = Edges<float>;

  // A pen advance in 26.6 fixed point. Each part has 32 bits: at a few hundred points a 16-bit
  // 26.6 value wraps.
  struct Advance {
    LONG x = 0;
    LONG y = 0;
    friend bool operator==(const Advance&, const Advance&) = default;
  };

  // One character of a run; the font renderer reuses one record for the whole run.
  struct SGlyphInfo {
    LONG position = 0;
    LONG characterCode = 0;
    float penX = 0;
    float penY = 0;
    GlyphBox box;
    Advance advance;
    LONG glyphIndex = 0;
    ConstRCPtr<LPixelBuffer<unsigned char>> bitmap;
  };

  // One glyph of a font's cache; a character code of 0 marks an empty record. A glyph too large
  // for any atlas cell keeps its metrics without a cell.
  struct SCachedGlyph {
    long characterCode = 0;
    LONG glyphIndex = 0;
    GlyphBox box;
    Advance advance;
    USHORT atlasX = 0;
    USHORT atlasY = 0;
    bool hasCell = false;

    static long GetUniqueID(const SCachedGlyph& glyph) { return glyph.characterCode; }
  };

  virtual void BeginText(const ConstRCPtr<LFont>& font, LONG flags) = 0;
  virtual void EndText() = 0;
  // What the caller must fill in before ProcessGlyph: 0 when the processor has the glyph (box,
  // advance and glyph index are then filled in), else NeedAll.
  virtual LONG LookupGlyph(SGlyphInfo& glyph) = 0;
  virtual void ProcessGlyph(SGlyphInfo& glyph) = 0;
  // The union of the last run's character boxes, relative to the baseline at the text origin.
  virtual Bounds GetBounds() const = 0;
};

}  // namespace Qv
