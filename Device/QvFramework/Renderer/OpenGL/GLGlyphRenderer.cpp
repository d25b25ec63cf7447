/*
 * Keeps one glyph atlas per font in a small purgable cache, and takes each glyph of a run through
 * LookupGlyph, then ProcessGlyph. BeginText picks or makes the font's atlas. LookupGlyph answers a
 * cached glyph's metrics or marks it new, and ProcessGlyph then reserves a cell, copies the bitmap
 * in and records the glyph, before drawing a quad from the atlas or widening the run's bounds.
 * Each copy widens a dirty rectangle that UploadAtlas sends to the texture.
 */
#include "Device/QvFramework/Renderer/OpenGL/GLGlyphRenderer.h"

#include "Device/QvFramework/Renderer/OpenGL/GLErrors.h"
#include "Device/QvFramework/Renderer/OpenGL/GLTextureImage.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace Qv {

namespace {

constexpr float DirtyEpsilon = 1.1920929e-7f;

// The smallest power of two not below value, stopping at 2^30 so the shift cannot overflow: 40
// gives 64.
LONG PowerOfTwoAtLeast(LONG value) {
  LONG power = 1;
  while (power < value && power < (1 << 30)) power <<= 1;
  return power;
}

}  // namespace

LGLGlyphRenderer::LCachedFont::LCachedFont(const ConstRCPtr<LFont>& font, LONG maxAtlasHeight)
    : m_font(font), m_maxAtlasHeight(std::clamp<LONG>(maxAtlasHeight, 1, MaxAtlasCoordinateHeight)) {
  // The first row is at least as tall as the point size; sizes that are no number count as 0.
  const float points = font->GetPointSize();
  // Points above the largest atlas are cut to it, and the cast drops the fraction, so 12.7 points
  // reserve a row 12 pixels tall.
  ReserveCell(0, points >= 1.0f ? static_cast<LONG>(std::min(points, static_cast<float>(m_maxAtlasHeight))) : 0);
}

LGLGlyphRenderer::LCachedFont::~LCachedFont() {
  m_glyphs.Clear();
  m_atlas = nullptr;
  m_font = nullptr;
}

void LGLGlyphRenderer::LCachedFont::Restart() {
  m_glyphs.Clear();
  m_atlas = nullptr;
  m_rowX = 0;
  m_rowY = 0;
  m_rowHeight = 0;
  m_dirty = {};
  ++m_restarts;
}

bool LGLGlyphRenderer::LCachedFont::ReserveCell(LONG cellWidth, LONG cellHeight) {
  if (cellWidth >= AtlasWidth || cellHeight > m_maxAtlasHeight || cellWidth < 0 || cellHeight < 0) return false;
  // A cell 22 wide at row x 500 reaches 522, at least 512, so it opens a shelf below the tallest
  // cell of this one.
  if (m_rowX + cellWidth >= AtlasWidth) {
    m_rowY += m_rowHeight;
    m_rowX = 0;
    m_rowHeight = 0;
  }
  // Past the largest atlas: every glyph of the font is dropped, and placement starts again at the
  // top of a new atlas.
  if (static_cast<LONGLONG>(m_rowY) + cellHeight > m_maxAtlasHeight) Restart();
  m_rowHeight = std::max(m_rowHeight, cellHeight);
  if (m_atlas == nullptr) {
    m_atlas = new LPixelBuffer<unsigned char>(AtlasWidth, m_rowHeight, AtlasWidth, nullptr);
  }
  // A cell reaching the atlas bottom grows it to a power of two, no taller than the largest atlas,
  // and the whole atlas turns dirty so the next upload covers every pixel.
  if (m_rowY + cellHeight >= m_atlas->GetHeight()) {
    const LONG height = std::min(PowerOfTwoAtLeast(m_rowY + cellHeight), m_maxAtlasHeight);
    m_atlas->GrowHeight(height);
    if (m_atlas->GetHeight() < m_rowY + cellHeight) return false;
    m_dirty = {0, 0, static_cast<float>(AtlasWidth), static_cast<float>(m_atlas->GetHeight())};
  }
  return true;
}

void LGLGlyphRenderer::LCachedFont::CopyGlyph(const ConstRCPtr<LPixelBuffer<unsigned char>>& bitmap, LONG x, LONG y) {
  if (bitmap == nullptr || bitmap->GetHeight() <= 0 || m_atlas == nullptr || x < 0 || y < 0) return;
  const LONG width = std::min(bitmap->GetWidth(), m_atlas->GetWidth() - x);
  const LONG rows = std::min(bitmap->GetHeight(), m_atlas->GetHeight() - y);
  for (LONG row = 0; row < rows && width > 0; ++row) {
    const unsigned char* from = bitmap->GetPixelPointer(0, row);
    unsigned char* to = m_atlas->GetPixelPointer(x, y + row);
    const unsigned char* fromEnd = bitmap->GetPixelPointer(width - 1, row);
    // A null pointer for the source row, its last copied pixel or the destination stops the copy
    // at that row.
    if (from == nullptr || to == nullptr || fromEnd == nullptr) break;
    std::copy(from, from + width, to);
  }
  const float w = static_cast<float>(bitmap->GetWidth());
  const float h = static_cast<float>(bitmap->GetHeight());
  // The dirty rectangle grows to cover the cell with one border pixel on each side, together with
  // what was dirty before.
  const float left = std::min(static_cast<float>(x - 1), m_dirty.x);
  const float top = std::min(static_cast<float>(y - 1), m_dirty.y);
  const float right = std::max(static_cast<float>(x - 1) + w + 2, m_dirty.x + m_dirty.width);
  const float bottom = std::max(static_cast<float>(y - 1) + h + 2, m_dirty.y + m_dirty.height);
  m_dirty = {left, top, right - left, bottom - top};
}

void LGLGlyphRenderer::LCachedFont::UploadAtlas() {
  if (m_dirty.width <= DirtyEpsilon || m_dirty.height <= DirtyEpsilon || m_atlas == nullptr) return;
  // A texture of the atlas's height takes just the dirty part. With no texture yet, or after
  // growth, the whole atlas becomes a new alpha texture with nearest filtering.
  if (GetName() != -1 && GetImageHeight() == static_cast<float>(m_atlas->GetHeight())) {
    UploadDirtyRect();
    return;
  }
  GLTextureImage image;
  image.Attach(m_atlas->GetPixelPointer(0, 0), m_atlas->GetStride(), 1, AtlasWidth, m_atlas->GetHeight(), GL_ALPHA,
               GL_UNSIGNED_BYTE);
  Create(image, GL_ALPHA, LGLTexture::FlagNearest, 1.0f);
  m_dirty = {};
}

void LGLGlyphRenderer::LCachedFont::UploadDirtyRect() {
  const LONG left = std::max<LONG>(0, static_cast<LONG>(std::floor(m_dirty.x)));
  const LONG top = std::max<LONG>(0, static_cast<LONG>(std::floor(m_dirty.y)));
  const LONG right = std::min(AtlasWidth, static_cast<LONG>(std::ceil(m_dirty.x + m_dirty.width)));
  const LONG bottom = std::min(m_atlas->GetHeight(), static_cast<LONG>(std::ceil(m_dirty.y + m_dirty.height)));
  m_dirty = {};
  if (right <= left || bottom <= top) return;
  glBindTexture(GetTarget(), static_cast<GLuint>(GetName()));
  // Rows are read at the atlas's stride, not at the sub-rectangle's width. The setting goes back
  // to 0 so later uploads read packed rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, m_atlas->GetStride());
  glTexSubImage2D(GetTarget(), 0, left, top, right - left, bottom - top, GL_ALPHA, GL_UNSIGNED_BYTE,
                  m_atlas->GetPixelPointer(left, top));
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glBindTexture(GetTarget(), 0);
  ReadAwayGLErrors();
}

LONG LGLGlyphRenderer::MaxAtlasHeight() {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  const LONG cap = std::min(LGLTexture::MaxTextureSize, MaxAtlasCoordinateHeight);
  // When the GL answers no size, the cap is used as it is.
  return largest > 0 ? std::min(static_cast<LONG>(largest), cap) : cap;
}

void LGLGlyphRenderer::BeginText(const ConstRCPtr<LFont>& font, LONG flags) {
  m_flags = flags;
  m_bounds = {};
  m_current = nullptr;
  if (font == nullptr) return;
  if ((m_flags & FlagDraw) != 0) glGetFloatv(GL_CURRENT_COLOR, m_color);
  ConstRCPtr<LCachedFont>& slot = m_fonts.GetEntry(font, false);
  // An empty slot gets a new atlas sized for the current GL.
  if (slot == nullptr) slot = new LCachedFont(font, MaxAtlasHeight());
  m_current = const_cast<LCachedFont*>(slot.Get());
  // Sends to the texture the glyphs that earlier runs without FlagUpload added.
  if ((m_flags & FlagUpload) != 0) m_current->UploadAtlas();
}

void LGLGlyphRenderer::EndText() { m_current = nullptr; }

LONG LGLGlyphRenderer::LookupGlyph(SGlyphInfo& glyph) {
  if (m_current == nullptr) return 0;
  const SCachedGlyph* found = m_current->FindGlyph(glyph.characterCode);
  // On a miss, the function returns NeedAll and leaves m_glyph empty, so ProcessGlyph sees
  // character code 0 and adds the glyph.
  m_glyph = found != nullptr ? *found : SCachedGlyph{};
  if (found == nullptr) return NeedAll;
  glyph.box = found->box;
  glyph.advance = found->advance;
  glyph.glyphIndex = found->glyphIndex;
  return 0;
}

void LGLGlyphRenderer::ProcessGlyph(SGlyphInfo& glyph) {
  if (m_current == nullptr) return;
  if (m_glyph.characterCode == 0) {
    m_glyph.characterCode = glyph.characterCode;
    m_glyph.box = glyph.box;
    m_glyph.advance = glyph.advance;
    m_glyph.glyphIndex = glyph.glyphIndex;
    const LONG w = glyph.bitmap != nullptr ? glyph.bitmap->GetWidth() : 0;
    const LONG h = glyph.bitmap != nullptr ? glyph.bitmap->GetHeight() : 0;
    // The cell has a one-pixel border: a 20x30 bitmap takes 22x32, drawn at row x plus 1. A
    // restart inside the reservation drops the earlier glyphs, and this one is added afterwards.
    m_glyph.hasCell = m_current->ReserveCell(w + 2, h + 2);
    if (m_glyph.hasCell) {
      m_glyph.atlasX = static_cast<USHORT>(m_current->GetRowX() + 1);
      m_glyph.atlasY = static_cast<USHORT>(m_current->GetRowY() + 1);
      m_current->CopyGlyph(glyph.bitmap, m_glyph.atlasX, m_glyph.atlasY);
      m_current->AdvanceRow(w + 2);
    }
    // Uploaded at once so the quad drawn below samples the copied pixels.
    if ((m_flags & FlagUpload) != 0) m_current->UploadAtlas();
    m_current->AddGlyph(m_glyph);
  }
  if ((m_flags & (FlagBounds | FlagDraw)) == 0) return;
  const GlyphBox& box = glyph.box;
  if ((m_flags & FlagDraw) != 0 && !m_glyph.hasCell) ++m_skippedGlyphs;
  if ((m_flags & FlagDraw) != 0 && m_glyph.hasCell) {
    const float sourceLeft = m_glyph.atlasX;
    const float sourceTop = m_glyph.atlasY;
    // The source is the box-sized top-left part of the cell. The destination is the box moved by
    // the pen's x, with the pen's y subtracted.
    m_current->DrawQuad(sourceLeft, sourceTop, sourceLeft + static_cast<float>(box.right - box.left),
                        sourceTop + static_cast<float>(box.bottom - box.top), static_cast<float>(box.left) + glyph.penX,
                        static_cast<float>(box.top) - glyph.penY, static_cast<float>(box.right) + glyph.penX,
                        static_cast<float>(box.bottom) - glyph.penY, m_color);
  }
  if ((m_flags & FlagBounds) != 0) {
    // The advance's six fractional bits are dropped, so 640 gives 10 pixels.
    const float advance = static_cast<float>(glyph.advance.x >> 6);
    m_bounds.left = std::min(m_bounds.left, glyph.penX);
    m_bounds.top = std::min(m_bounds.top, glyph.penY + static_cast<float>(box.top));
    m_bounds.right = std::max(m_bounds.right, glyph.penX + advance);
    m_bounds.bottom = std::max(m_bounds.bottom, glyph.penY + static_cast<float>(box.bottom));
  }
}

RCPtr<LGLGlyphRenderer::LCachedFont> LGLGlyphRenderer::FindCachedFont(const ConstRCPtr<LFont>& font) {
  // Scans every slot, comparing each with the held font, so it finds an atlas without adding one.
  for (LONG i = 0; i < m_fonts.GetCapacity(); ++i) {
    const auto& entry = m_fonts.GetEntryAt(i);
    if (entry.object != nullptr && entry.object->GetFont() == font) return const_cast<LCachedFont*>(entry.object.Get());
  }
  return nullptr;
}

}  // namespace Qv
