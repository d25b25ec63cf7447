// The GL back end's glyph processor: one 8-bit coverage atlas per font, into which every glyph's
// bitmap is copied the first time it is met, each glyph then drawn as one textured quad cut out
// of it, relative to the baseline at the origin. The same runs measure text by summing up the
// glyph boxes.
//
// Atlas layout: cells of (width + 2) x (height + 2) with the bitmap at (1, 1), placed left to right
// in shelves as tall as their tallest cell; the atlas is 512 wide and a power of two tall. A glyph
// whose cell cannot fit a row (510 pixels wide or more) keeps its metrics but gets no cell: it is
// measured, and each time it should be drawn it is counted as skipped. When a cell would
// reach past the largest atlas (the GL's largest texture, and no more than the 16-bit atlas
// coordinates hold), the font's atlas starts afresh and its glyphs are rasterised again as met.
//
// UI thread only, inside the GL renderer's drawing and measuring.
#pragma once

#include "Device/QvFramework/Renderer/FontRenderer/GlyphProcessor.h"
#include "Device/QvFramework/Renderer/OpenGL/GLTexture.h"
#include "Device/QvFramework/Renderer/PurgableObjectCache.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/HashedList.h"

namespace Qv {

class LGLGlyphRenderer : public LGlyphProcessor {
 public:
  static constexpr LONG AtlasWidth = 512;
  static constexpr LONG FontCacheSize = 16;
  // Atlas coordinates are 16-bit.
  static constexpr LONG MaxAtlasCoordinateHeight = 65536;

  class LCachedFont : public LGLTexture {
   public:
    using DirtyRect = RectT<float>;

    // maxAtlasHeight: the tallest atlas allowed (a power of two).
    LCachedFont(const ConstRCPtr<LFont>& font, LONG maxAtlasHeight);
    ~LCachedFont() override;

    // Makes room for a cell in the current row or the next one and grows the atlas to hold it.
    // False when the cell cannot have a place: wider than a row, or taller than the largest atlas.
    // A cell that would reach past the largest atlas starts the atlas afresh first.
    bool ReserveCell(LONG cellWidth, LONG cellHeight);
    // Copies the bitmap's rows into the atlas with its top-left pixel at (x, y); the part outside
    // the atlas is left out.
    void CopyGlyph(const ConstRCPtr<LPixelBuffer<unsigned char>>& bitmap, LONG x, LONG y);
    // Uploads what changed since the last upload: the dirty rectangle into the texture, or the
    // whole atlas when there is no texture yet or the atlas grew.
    void UploadAtlas();

    SCachedGlyph* FindGlyph(long characterCode) { return m_glyphs.Find(characterCode, nullptr); }
    void AddGlyph(const SCachedGlyph& glyph) { m_glyphs.Add(glyph); }
    LONG GetGlyphCount() const { return m_glyphs.GetCount(); }

    const ConstRCPtr<LFont>& GetFont() const { return m_font; }
    LONG GetRowX() const { return m_rowX; }
    LONG GetRowY() const { return m_rowY; }
    LONG GetRowHeight() const { return m_rowHeight; }
    void AdvanceRow(LONG width) { m_rowX += width; }
    ConstRCPtr<LPixelBuffer<unsigned char>> GetAtlas() const { return m_atlas; }
    const DirtyRect& GetDirtyRect() const { return m_dirty; }
    // How often the atlas started afresh.
    LONG GetRestartCount() const { return m_restarts; }

   private:
    static ULONG HashCode(const long& code) { return GetBits<8, 0, long>(code); }
    using GlyphTable = HashedList<SCachedGlyph, long, &SCachedGlyph::GetUniqueID, 8, &LCachedFont::HashCode>;

    void Restart();
    void UploadDirtyRect();

    ConstRCPtr<LFont> m_font;
    LONG m_maxAtlasHeight;
    LONG m_rowX = 0;
    LONG m_rowY = 0;
    LONG m_rowHeight = 0;
    RCPtr<LPixelBuffer<unsigned char>> m_atlas;
    DirtyRect m_dirty;
    GlyphTable m_glyphs;
    LONG m_restarts = 0;
  };

  LGLGlyphRenderer() = default;

  void BeginText(const ConstRCPtr<LFont>& font, LONG flags) override;
  void EndText() override;
  LONG LookupGlyph(SGlyphInfo& glyph) override;
  void ProcessGlyph(SGlyphInfo& glyph) override;
  Bounds GetBounds() const override { return m_bounds; }
  // How many glyphs drawing runs skipped for want of an atlas cell.
  LONG GetSkippedGlyphCount() const { return m_skippedGlyphs; }

  // The cached atlas of the font, or null.
  RCPtr<LCachedFont> FindCachedFont(const ConstRCPtr<LFont>& font);

  // The tallest atlas the current GL allows.
  static LONG MaxAtlasHeight();

 private:
  static int FontKey(const ConstRCPtr<LFont>& font) { return font->GetUniqueID(); }
  static ULONG FontHash(const int& id) { return GetBits<8, 4, int>(id); }
  using FontCache = PurgableObjectCache<LCachedFont, ConstRCPtr<LFont>, int, &LGLGlyphRenderer::FontKey, 8,
                                        &LGLGlyphRenderer::FontHash>;

  FontCache m_fonts{FontCacheSize};
  RCPtr<LCachedFont> m_current;
  SCachedGlyph m_glyph;
  Bounds m_bounds;
  LONG m_flags = 0;
  LONG m_skippedGlyphs = 0;
  // The colour of the text being drawn, the GL's current one when it began.
  GLfloat m_color[4] = {1, 1, 1, 1};
};

}  // namespace Qv
