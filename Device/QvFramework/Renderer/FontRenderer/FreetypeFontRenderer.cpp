/*
 * Measures and draws text through FreeType, sharing one library and one face/size cache manager
 * among all renderers through a reference count kept in a function-local static. The cache manager
 * opens faces on demand through RequestFace, which turns a cache id back into an LFontFileInfo id
 * and opens that file at its face index. LookupSize turns an LFont into a cached FT_Size at
 * Resolution dpi, and the metrics, strokes and rendering methods all start from that size.
 * RenderText brackets the run with the processor's BeginText and EndText. For each UTF-16 unit it
 * asks LookupGlyph what is missing, loads and renders only that, then calls ProcessGlyph and moves
 * the pen. Lookups answer nothing until a renderer has been constructed, because the manager is
 * null before then.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FreetypeFontRenderer.h"

#include "Device/QvFramework/Renderer/FontRenderer/FontFileInfo.h"
#include "Platform/Base/Status.h"
#include "Platform/Win32/Files/Paths.h"

#include FT_GLYPH_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Qv {

namespace {

// The process-wide FreeType state and the number of font renderers using it.
struct SharedFreetype {
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  LONG users = 0;
};

// Created on first use and kept for the life of the process, so a later renderer can start the
// state again after the last one ended it.
SharedFreetype& Shared() {
  static SharedFreetype shared;
  return shared;
}

// Face ids start at 0, and the cache manager's ids are pointers: keep them off null.
FTC_FaceID ToCacheID(LONG faceId) { return reinterpret_cast<FTC_FaceID>(static_cast<intptr_t>(faceId) + 1); }
// The inverse of ToCacheID: cache id 1 gives face id 0.
LONG FromCacheID(FTC_FaceID id) { return static_cast<LONG>(reinterpret_cast<intptr_t>(id) - 1); }

// The font's size in 26.6 points; 0 for sizes FreeType cannot be asked for.
FT_UInt PointSize26Dot6(float points) {
  // Example: 9 points gives 576 in 26.6. A size of 0.01 gives 0.64, which fails the test below and
  // yields 0.
  const double size = static_cast<double>(points) * 64.0;
  // The negated comparison also rejects NaN, since every comparison with NaN is false.
  if (!(size >= 1.0)) return 0;
  return static_cast<FT_UInt>(std::min(size, static_cast<double>(INT32_MAX)));
}

}  // namespace

LFreetypeFontRenderer::LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& processor) : LFontRenderer(processor) {
  SharedFreetype& shared = Shared();
  // Post-increment: only the renderer that finds the count at 0 sets the state up; the others only
  // add themselves to the count.
  if (shared.users++ != 0) return;
  // The font tables are filled before the cache manager exists, so the first face request already
  // finds the files.
  LFontFileInfo::ScanFontFolder();
  // On failure the manager is never made, and LookupSize then answers null for every font. The
  // count still includes this renderer, so the destructor stays balanced.
  if (FT_Init_FreeType(&shared.library) != 0) {
    shared.library = nullptr;
    return;
  }
  if (FTC_Manager_New(shared.library, MaxFaces, MaxSizes, MaxBytes, &LFreetypeFontRenderer::RequestFace, nullptr,
                      &shared.manager) != 0) {
    shared.manager = nullptr;
  }
}

LFreetypeFontRenderer::~LFreetypeFontRenderer() {
  SharedFreetype& shared = Shared();
  // Only the last renderer tears the state down. The manager is ended before the library, because
  // the faces it caches belong to that library.
  if (--shared.users != 0) return;
  if (shared.manager != nullptr) FTC_Manager_Done(shared.manager);
  if (shared.library != nullptr) FT_Done_FreeType(shared.library);
  shared.manager = nullptr;
  shared.library = nullptr;
  // Clearing the tables makes the next first renderer rescan the fonts folder.
  LFontFileInfo::Clear();
}

LONG LFreetypeFontRenderer::GetUserCount() { return Shared().users; }

FT_Error LFreetypeFontRenderer::RequestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer, FT_Face* face) {
  const LONG id = FromCacheID(faceId);
  const LFontFileInfo::String path = LFontFileInfo::GetFilePath(id);
  const LONG index = LFontFileInfo::GetFaceIndex(id);
  std::string host;
  // Ids outside the font list give an empty path and index -1. Both cases end up as an error,
  // which the cache reports to LookupSize as a failed lookup.
  if (path.IsEmpty() || index < 0 || !Platform::Win32::ToHostPath(path.GetCString(), host)) {
    return FT_Err_Cannot_Open_Resource;
  }
  return FT_New_Face(library, host.c_str(), index, face);
}

FT_Size LFreetypeFontRenderer::LookupSize(const ConstRCPtr<LFont>& font) {
  const SharedFreetype& shared = Shared();
  // A null manager means FreeType failed to start or no renderer is alive.
  if (font == nullptr || shared.manager == nullptr) return nullptr;
  LONG faceId = 0;
  try {
    // GetFileID throws when neither the font's family nor the system font's family has a file. The
    // exception is turned into a null size, so callers answer E_FAIL or 0 instead of throwing.
    faceId = LFontFileInfo::GetFileID(font);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
  FTC_ScalerRec scaler{};
  scaler.face_id = ToCacheID(faceId);
  // With pixel 0 the sizes are in 26.6 points. A width of 0 makes FreeType use the height for both
  // dimensions.
  scaler.width = 0;
  scaler.height = PointSize26Dot6(font->GetPointSize());
  scaler.pixel = 0;
  scaler.x_res = Resolution;
  scaler.y_res = Resolution;
  FT_Size size = nullptr;
  if (scaler.height == 0 || FTC_Manager_LookupSize(shared.manager, &scaler, &size) != 0) return nullptr;
  return size;
}

LONG LFreetypeFontRenderer::GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& top, LONG& bottom) {
  const FT_Size size = LookupSize(font);
  if (size == nullptr) return E_FAIL;
  const FT_Size_Metrics& metrics = size->metrics;
  // Values are turned from 26.6 to whole pixels by an arithmetic shift, which floors, and are
  // negated so that y points down. Example: an ascender of 928 (14.5 px) gives top -14; a
  // descender of -224 (-3.5 px) gives bottom 4.
  top = static_cast<LONG>(-(metrics.ascender >> 6));
  bottom = static_cast<LONG>(-(metrics.descender >> 6));
  // The em height in pixels at Resolution dpi. Example: 12 points at 96 dpi is 16 pixels. The
  // result is capped at 2e9 before the LONG cast.
  const double nominal = static_cast<double>(Resolution) * static_cast<double>(font->GetPointSize()) / 72.0;
  lineHeight = std::max({static_cast<LONG>(metrics.height >> 6), static_cast<LONG>(std::min(nominal, 2.0e9)),
                         bottom - top});
  return S_OK;
}

LONG LFreetypeFontRenderer::GetStrokes(const ConstRCPtr<LFont>& font, Stroke& underline, Stroke& strikeout) {
  const FT_Size size = LookupSize(font);
  if (size == nullptr) return E_FAIL;
  const FT_Face face = size->face;
  // Font units to pixels, about a centre given in font units above the baseline.
  const auto stroke = [&](FT_Long centre, FT_Long thickness) {
    // FT_MulFix with y_scale turns font units into 26.6 pixels. The stroke's top edge is the
    // centre negated (y down) minus half the thickness. Example: with 2048 units per em at 16 px,
    // thickness 100 is 0.78 px and rounds to 1; position -200 is -1.56 px, so the top edge is
    // lround(1.06) = 1.
    const double pixels = std::max(1.0, std::round(static_cast<double>(FT_MulFix(thickness, size->metrics.y_scale)) / 64.0));
    const double middle = static_cast<double>(FT_MulFix(centre, size->metrics.y_scale)) / 64.0;
    return Stroke{static_cast<LONG>(std::lround(-middle - pixels / 2.0)), static_cast<LONG>(pixels)};
  };
  // A post table can state a thickness of 0. At least one font unit keeps the stroke at one pixel
  // or more.
  const FT_Long underlineThickness = std::max<FT_Long>(face->underline_thickness, 1);
  underline = stroke(face->underline_position, underlineThickness);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // A table with version 0xFFFF, or one with no positive strikeout size, is treated like a missing
  // OS/2 table.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    // The OS/2 position is the stroke's top edge. Subtracting half its size gives the centre that
    // the stroke lambda expects.
    strikeout = stroke(os2->yStrikeoutPosition - os2->yStrikeoutSize / 2, os2->yStrikeoutSize);
  } else {
    // The centre lies half a thickness above a quarter em, so the stroke's lower edge sits a
    // quarter em above the baseline. Example: with 2048 units per em and thickness 100, the centre
    // is 562.
    strikeout = stroke(face->units_per_EM / 4 + underlineThickness / 2, underlineThickness);
  }
  return S_OK;
}

RCPtr<LPixelBuffer<unsigned char>> LFreetypeFontRenderer::CopyBitmap(const FT_Bitmap& bitmap) {
  const LONG width = static_cast<LONG>(bitmap.width);
  const LONG rows = static_cast<LONG>(bitmap.rows);
  const LONG pitch = std::abs(bitmap.pitch);
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  // A monochrome row is expanded to one byte per pixel, so its stride is the width. Grey rows keep
  // FreeType's pitch, padding included.
  const LONG stride = mono ? width : pitch;
  RCPtr<LPixelBuffer<unsigned char>> pixels(new LPixelBuffer<unsigned char>(width, rows, stride, nullptr));
  // With no bits, a zero stride (for example a blank glyph of width 0) or a buffer of another
  // height, the buffer is returned without copying.
  if (bitmap.buffer == nullptr || pixels->GetHeight() != rows || stride <= 0) return pixels;
  for (LONG y = 0; y < rows; ++y) {
    // An upward flow keeps the bottom row first.
    const LONG sourceRow = bitmap.pitch < 0 ? rows - 1 - y : y;
    const unsigned char* from = bitmap.buffer + static_cast<size_t>(sourceRow) * static_cast<size_t>(pitch);
    unsigned char* to = pixels->GetPixelPointer(0, y);
    if (mono) {
      // Bits run most significant first. Example: pixel 10 is in byte 1 under mask 0x80 >> 2 =
      // 0x20.
      for (LONG x = 0; x < width; ++x) to[x] = (from[x / 8] & (0x80 >> (x % 8))) != 0 ? 255 : 0;
    } else {
      std::memcpy(to, from, static_cast<size_t>(pitch));
    }
  }
  return pixels;
}

LONG LFreetypeFontRenderer::RenderText(const Text& text, const ConstRCPtr<LFont>& font,
                                       const RCPtr<LGlyphProcessor>& processor, LONG start, float, LONG flags) {
  const FT_Size size = LookupSize(font);
  // Without a size or a processor, the processor sees no BeginText or EndText at all.
  if (size == nullptr || processor == nullptr) return 0;
  const FT_Face face = size->face;
  const bool kerning = FT_HAS_KERNING(face);
  const bool monochrome = font->GetPointSize() < MonochromeBelow;
  LGlyphProcessor::SGlyphInfo record;
  record.position = start;
  // Glyph index 0 is never kept as the previous glyph, so 0 marks the start of the run for
  // kerning.
  FT_UInt previous = 0;
  processor->BeginText(font, flags);
  // Each UTF-16 unit is looked up on its own, so the two halves of a surrogate pair are looked up
  // as separate characters.
  const ULONG n = text.GetLength();
  const WCHAR* units = text.GetCString();
  for (ULONG i = 0; i < n; ++i) {
    record.characterCode = static_cast<LONG>(units[i]);
    // These fields are cleared so that a processor hit fills them afresh and a miss starts from
    // zero.
    record.glyphIndex = 0;
    record.box = {};
    record.advance = {};
    record.bitmap = nullptr;
    // A zero mask means the processor already supplied the glyph index, box and advance. Anything
    // else makes this code load the glyph itself.
    const LONG mask = processor->LookupGlyph(record);
    const FT_UInt glyphIndex =
        mask != 0 ? FT_Get_Char_Index(face, static_cast<FT_ULong>(units[i])) : static_cast<FT_UInt>(record.glyphIndex);
    // A character without a glyph is passed over. The pen does not move, the previous glyph stays
    // for kerning, and the position is left unchanged.
    if (glyphIndex == 0) continue;
    FT_Glyph glyph = nullptr;
    if (mask != 0) {
      // A glyph that fails to load is skipped too, but the position moves past it.
      if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_DEFAULT) != 0 || FT_Get_Glyph(face->glyph, &glyph) != 0) {
        record.position = static_cast<LONG>(i + 1);
        continue;
      }
      record.glyphIndex = static_cast<LONG>(glyphIndex);
      record.advance = {static_cast<LONG>(face->glyph->advance.x), static_cast<LONG>(face->glyph->advance.y)};
      if ((mask & (LGlyphProcessor::NeedMetrics | LGlyphProcessor::NeedBitmap)) != 0) {
        FT_BBox box{};
        // The box is grid-fitted to whole pixels. FreeType's y points up, so the top edge is the
        // negated yMax.
        FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_PIXELS, &box);
        record.box = {static_cast<LONG>(box.xMin), static_cast<LONG>(-box.yMax), static_cast<LONG>(box.xMax),
                      static_cast<LONG>(-box.yMin)};
      }
      if ((mask & LGlyphProcessor::NeedBitmap) != 0) {
        const FT_Render_Mode first = monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
        const FT_Render_Mode second = monochrome ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
        // The preferred render mode is tried first, and the other mode only when that one fails.
        if (FT_Render_Glyph(face->glyph, first) != 0 && FT_Render_Glyph(face->glyph, second) != 0) {
          FT_Done_Glyph(glyph);
          record.position = static_cast<LONG>(i + 1);
          continue;
        }
        // The cell holds the rendered bitmap, so it is placed by the bitmap's own offsets: a
        // monochrome rendering often starts a pixel away from the outline's box.
        const FT_GlyphSlot slot = face->glyph;
        const LONG left = static_cast<LONG>(slot->bitmap_left);
        const LONG top = -static_cast<LONG>(slot->bitmap_top);
        record.box = {left, top, left + static_cast<LONG>(slot->bitmap.width),
                      top + static_cast<LONG>(slot->bitmap.rows)};
        // The bitmap must be copied now, because the next FT_Load_Glyph overwrites the slot.
        record.bitmap = CopyBitmap(slot->bitmap);
      }
    }
    if (kerning) {
      if (previous != 0) {
        FT_Vector delta{};
        if (FT_Get_Kerning(face, previous, glyphIndex, FT_KERNING_DEFAULT, &delta) == 0) {
          // The kerning delta is in 26.6 and is added to the pen in pixels before this glyph is
          // processed.
          record.penX += static_cast<float>(delta.x) / 64.0f;
        }
      } else if (record.box.left < 0) {
        record.penX -= static_cast<float>(record.box.left);
      }
    }
    processor->ProcessGlyph(record);
    // The glyph copy is released only after the processor has used the record.
    if (glyph != nullptr) FT_Done_Glyph(glyph);
    record.penX += static_cast<float>(record.advance.x) / 64.0f;
    record.penY += static_cast<float>(record.advance.y) / 64.0f;
    // Dropping the bitmap reference keeps the next record, which may be a cache hit, from carrying
    // this glyph's bitmap.
    record.bitmap = nullptr;
    previous = glyphIndex;
    // The position now names the next unit of the text.
    record.position = static_cast<LONG>(i + 1);
  }
  processor->EndText();
  // The result is the number of units walked, skipped characters included.
  return static_cast<LONG>(n);
}

}  // namespace Qv
