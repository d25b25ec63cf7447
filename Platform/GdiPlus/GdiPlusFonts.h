// The font side of the stand-in, for its own files: families found by exact name among the files
// of the Windows fonts folder (fontconfig looks at that folder only), each style's face opened
// with FreeType, and the design metrics GDI+ reports from the face's tables. Faces stay loaded for
// the life of the process. Font state belongs to the UI thread: no lock.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"

#include <cairo.h>

#include <memory>
#include <string>
#include <vector>

namespace GdiPlusFonts {

// One face of a font file, with its design metrics in font units.
struct Face {
  cairo_font_face_t* cairo = nullptr;
  UINT16 emHeight = 0;
  UINT16 cellAscent = 0;   // the OS/2 table's Windows ascent, else the horizontal header's ascender
  UINT16 cellDescent = 0;  // the OS/2 table's Windows descent, else minus the header's descender
  UINT16 lineSpacing = 0;  // ascender - descender + line gap of the horizontal header
  // The underline and strikeout strokes: their centres above the baseline (negative below) and
  // their thicknesses, from the post and OS/2 tables.
  SHORT underlineCentre = 0;
  SHORT underlineThickness = 0;
  SHORT strikeoutCentre = 0;
  SHORT strikeoutThickness = 0;
};

// The faces of one family, at most one per style (regular, bold, italic, bold italic).
struct Family {
  std::u16string name;
  const Face* faces[4] = {nullptr, nullptr, nullptr, nullptr};

  // The face of the style (underline and strikeout bits ignored), else the nearest one it has.
  const Face* FaceFor(INT style) const;
};

// The family of that exact name among the fonts folder's files, or null.
std::shared_ptr<const Family> FindFamily(const std::u16string& name);

}  // namespace GdiPlusFonts

class GpFontFamily {
 public:
  std::shared_ptr<const GdiPlusFonts::Family> family;
};

class GpFont {
 public:
  std::shared_ptr<const GdiPlusFonts::Family> family;
  const GdiPlusFonts::Face* face = nullptr;
  Gdiplus::REAL size = 0;
  INT style = 0;
  GpUnit unit = Gdiplus::UnitPoint;

  // The em size in pixels at `dpi` pixels per inch.
  double PixelSize(double dpi) const;
};
