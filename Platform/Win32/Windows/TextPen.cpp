/*
 * Draws black text and solid rectangles into a window's PixelStore. TextPen loads the font file
 * that FindSansFont names into FreeType once, at 13 pixels. Width and Draw turn UTF-16 into code
 * points, load each glyph and advance by its whole-pixel advance. Draw blends each glyph's 8-bit
 * coverage over the pixels beneath it. Without a face, Width and Draw measure and draw nothing,
 * while LineHeight and Ascent give fixed values. Fill and Frame write one colour straight into the
 * store, cut to its size.
 */
#include "Platform/Win32/Windows/TextPen.h"

#include "Platform/Win32/Windows/SansFont.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace Platform::Win32 {
namespace {

constexpr FT_UInt kTextPixels = 13;
constexpr uint32_t kInk = 0xFF000000;

// The code points of UTF-16 text; a lone surrogate stands as itself.
std::u32string CodePoints(const std::u16string& text) {
  std::u32string points;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // A high surrogate (D800–DBFF) followed by a low one (DC00–DFFF) makes one code point. For
    // example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      points += static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      // A lone or reversed surrogate passes through as its own code point.
      points += unit;
    }
  }
  return points;
}

void Blend(PixelStore& pixels, const FT_Bitmap& bitmap, LONG left, LONG top) {
  for (unsigned row = 0; row < bitmap.rows; ++row) {
    const LONG y = top + static_cast<LONG>(row);
    // Rows and columns outside the store are skipped, so a glyph at an edge is clipped rather than
    // written out of range.
    if (y < 0 || y >= pixels.Height()) continue;
    for (unsigned column = 0; column < bitmap.width; ++column) {
      const LONG x = left + static_cast<LONG>(column);
      if (x < 0 || x >= pixels.Width()) continue;
      // Coverage runs 0..255; pitch is the bitmap's row stride, which can exceed its width.
      const unsigned cover = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
      uint32_t& pixel = pixels.Row(y)[x];
      // Alpha is forced to 0xFF to keep the window opaque, and each colour channel is a linear
      // mix. For example, under 200 with cover 128 gives (200 * 127 + 0 * 128) / 255 = 99.
      uint32_t blended = 0xFF000000;
      for (int shift = 0; shift < 24; shift += 8) {
        const unsigned under = (pixel >> shift) & 0xFF;
        const unsigned ink = (kInk >> shift) & 0xFF;
        blended |= ((under * (255 - cover) + ink * cover) / 255) << shift;
      }
      pixel = blended;
    }
  }
}

}  // namespace

struct TextPen::Faces {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// Faces is allocated before any FreeType call, so the destructor can always free it. A failed init
// or face load returns early with face left null, which every method checks.
TextPen::TextPen() : faces_(new Faces) {
  if (FT_Init_FreeType(&faces_->library) != 0) return;
  const std::string& file = FindSansFont().file;
  if (file.empty() || FT_New_Face(faces_->library, file.c_str(), 0, &faces_->face) != 0) return;
  // A width of 0 tells FreeType to use the same size as the height.
  FT_Set_Pixel_Sizes(faces_->face, 0, kTextPixels);
}

TextPen::~TextPen() {
  if (faces_->face != nullptr) FT_Done_Face(faces_->face);
  if (faces_->library != nullptr) FT_Done_FreeType(faces_->library);
  delete faces_;
}

LONG TextPen::LineHeight() const {
  // Size metrics are 26.6 fixed point; >> 6 drops the fraction, so 1024 becomes 16 pixels.
  return faces_->face != nullptr ? static_cast<LONG>(faces_->face->size->metrics.height >> 6) : 16;
}

LONG TextPen::Ascent() const {
  return faces_->face != nullptr ? static_cast<LONG>(faces_->face->size->metrics.ascender >> 6) : 12;
}

LONG TextPen::Width(const std::u16string& text) {
  FT_Face face = faces_->face;
  LONG width = 0;
  for (const char32_t point : CodePoints(text)) {
    // A character whose glyph fails to load adds no width. FT_LOAD_DEFAULT loads metrics without
    // rendering a bitmap.
    if (face != nullptr && FT_Load_Char(face, point, FT_LOAD_DEFAULT) == 0) width += face->glyph->advance.x >> 6;
  }
  return width;
}

void TextPen::Draw(PixelStore& pixels, LONG x, LONG baseline, const std::u16string& text) {
  FT_Face face = faces_->face;
  for (const char32_t point : CodePoints(text)) {
    if (face == nullptr || FT_Load_Char(face, point, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot glyph = face->glyph;
    // bitmap_top is the distance from the baseline up to the glyph's top row, so the bitmap starts
    // at baseline - bitmap_top.
    Blend(pixels, glyph->bitmap, x + glyph->bitmap_left, baseline - glyph->bitmap_top);
    x += glyph->advance.x >> 6;
  }
}

void Fill(PixelStore& pixels, const RECT& rect, uint32_t color) {
  // The bounds are clamped to 0 and to the store's size, so an inverted or wholly outside
  // rectangle runs the loops zero times.
  for (LONG y = std::max<LONG>(rect.top, 0); y < std::min(rect.bottom, pixels.Height()); ++y) {
    for (LONG x = std::max<LONG>(rect.left, 0); x < std::min(rect.right, pixels.Width()); ++x) pixels.Row(y)[x] = color;
  }
}

void Frame(PixelStore& pixels, const RECT& rect, uint32_t color, LONG thickness) {
  // Four bands of `thickness` run along the top, bottom, left and right. The corners are filled
  // twice with the same colour.
  Fill(pixels, RECT{rect.left, rect.top, rect.right, rect.top + thickness}, color);
  Fill(pixels, RECT{rect.left, rect.bottom - thickness, rect.right, rect.bottom}, color);
  Fill(pixels, RECT{rect.left, rect.top, rect.left + thickness, rect.bottom}, color);
  Fill(pixels, RECT{rect.right - thickness, rect.top, rect.right, rect.bottom}, color);
}

}  // namespace Platform::Win32
