// The font renderer on FreeType. Fonts map to installed font files through LFontFileInfo; faces
// and sizes (at 96 dpi) come from one FreeType cache manager (8 faces, 16 sizes, 4 MiB).
//
// The FreeType library, the cache manager and the installed-font tables are process-wide and
// shared by every font renderer: the first renderer scans the fonts folder and creates them, the
// last one frees them, so closing one window leaves the others drawing.
//
// A font whose family has no file (nor has the system font's) is answered, not thrown: no run,
// E_FAIL metrics, the zero measure. UI thread only.
#pragma once

#include "Device/QvFramework/Renderer/FontRenderer/FontRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

namespace Qv {

class LFreetypeFontRenderer : public LFontRenderer {
 public:
  static constexpr FT_UInt MaxFaces = 8;
  static constexpr FT_UInt MaxSizes = 16;
  static constexpr FT_ULong MaxBytes = 4194304;
  static constexpr FT_UInt Resolution = 96;
  // Below this size glyphs are rendered monochrome.
  static constexpr float MonochromeBelow = 8.0f;

  explicit LFreetypeFontRenderer(const RCPtr<LGlyphProcessor>& processor);
  ~LFreetypeFontRenderer() override;

  LONG GetFontMetrics(const ConstRCPtr<LFont>& font, LONG& lineHeight, LONG& top, LONG& bottom) override;
  // From the face's post table, and its OS/2 table for the strikeout; a face without an OS/2
  // strikeout strikes out a quarter em up with the underline's thickness.
  LONG GetStrokes(const ConstRCPtr<LFont>& font, Stroke& underline, Stroke& strikeout) override;
  LONG RenderText(const Text& text, const ConstRCPtr<LFont>& font, const RCPtr<LGlyphProcessor>& processor,
                  LONG start, float maxWidth, LONG flags) override;

  // The cache manager's face requester: opens the face id's file at the face's index in it.
  static FT_Error RequestFace(FTC_FaceID faceId, FT_Library library, FT_Pointer requestData, FT_Face* face);

  // A rendered bitmap as 8-bit coverage rows, top down: monochrome pixels become 0 or 255, other
  // rows are copied as they are (stride = the pitch's absolute value), whichever way they flow.
  static RCPtr<LPixelBuffer<unsigned char>> CopyBitmap(const FT_Bitmap& bitmap);

  // How many font renderers share the FreeType state.
  static LONG GetUserCount();

 private:
  // The size of the font at 96 dpi, or null when its face or size cannot be had.
  static FT_Size LookupSize(const ConstRCPtr<LFont>& font);
};

}  // namespace Qv
