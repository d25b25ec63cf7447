// Font families, fonts and their metrics, over fontconfig and FreeType.
#include "Platform/GdiPlus/GdiPlusFlat.h"
#include "Platform/GdiPlus/GdiPlusFonts.h"
#include "Platform/GdiPlus/GdiPlusObjects.h"
#include "Platform/GdiPlus/SfntFamilyNames.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Files/ShellFolders.h"

#include <cairo-ft.h>
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <new>
#include <string>
#include <vector>

using namespace Gdiplus;

namespace GdiPlusFonts {
namespace {

// Pixel sizes beyond this are refused: no skin needs them, and FreeType's sizes are bounded.
constexpr double kLargestPixelSize = 16384;

// A file of the fonts folder, in the folder's order, with the family names its name table gives.
struct FontFile {
  std::string path;
  std::vector<std::string> families;
  // False when the names cannot be told (no naming table, a collection, a name in an encoding not
  // read here): the file is then taken as holding every family.
  bool namesKnown = false;
  // Handed to fontconfig.
  bool added = false;

  bool MayHold(const std::string& family) const {
    return !namesKnown || std::find(families.begin(), families.end(), family) != families.end();
  }
};

struct FontState {
  // Fontconfig keeps its patterns behind encoded offsets, which a leak checker cannot follow: the
  // configuration is destroyed at exit. A FreeType face goes with the last Cairo reference to it.
  ~FontState() {
    for (auto& [key, face] : faces) cairo_font_face_destroy(face->cairo);
    if (config != nullptr) FcConfigDestroy(config);
  }

  FT_Library library = nullptr;
  // The host folder the fontconfig configuration lists; a new root gets a new configuration.
  std::string folder;
  FcConfig* config = nullptr;
  std::vector<FontFile> files;
  // Faces by file and index, loaded once.
  std::map<std::pair<std::string, int>, std::unique_ptr<Face>> faces;
  // Families found, by name. A family follows from the files handed to fontconfig alone, so the
  // table is emptied whenever files are added.
  std::map<std::u16string, std::shared_ptr<const Family>> families;
};

FontState& State() {
  static FontState state;
  return state;
}

std::string FontsFolder() {
  WCHAR path[MAX_PATH];
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  std::string host;
  if (!Platform::Win32::ToHostPath(path, host)) return {};
  return host;
}

// The file's family names, read from its naming table alone. Positioned reads of the descriptor:
// a stream per file cost a fonts folder's scan about twice as much.
FontFile ReadFontFile(const std::string& path) {
  FontFile file{path, {}, false, false};
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return file;
  const SfntByteReader read = [descriptor](uint64_t offset, size_t length, std::vector<uint8_t>& out) {
    out.resize(length);
    size_t done = 0;
    while (done < length && offset + done <= static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      const ssize_t got = pread(descriptor, out.data() + done, length - done, static_cast<off_t>(offset + done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done == length;
  };
  file.namesKnown = ReadSfntFamilyNames(read, file.families);
  close(descriptor);
  return file;
}

FcConfig* Config() {
  FontState& state = State();
  const std::string folder = FontsFolder();
  if (folder.empty()) return nullptr;
  if (state.config != nullptr && state.folder == folder) return state.config;
  if (state.config != nullptr) FcConfigDestroy(state.config);
  state.config = FcConfigCreate();
  state.folder = folder;
  state.files.clear();
  state.families.clear();
  if (state.config == nullptr) return nullptr;
  // File by file: a folder would want a writable cache, and this one changes with the root.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    state.files.push_back(ReadFontFile(entry.path().string()));
  }
  return state.config;
}

// Hands fontconfig the files that may hold the family, each once. Fontconfig's query of a file
// counts every glyph it covers, which over a folder of fonts cost tens of milliseconds before a
// program's first text; a file's name table costs little.
void AddFilesHolding(const std::string& family) {
  FontState& state = State();
  for (FontFile& file : state.files) {
    if (file.added || !file.MayHold(family)) continue;
    FcConfigAppFontAddFile(state.config, reinterpret_cast<const FcChar8*>(file.path.c_str()));
    file.added = true;
    state.families.clear();
  }
}

// The file's place in the folder's order, which breaks ties between equally near faces.
size_t FolderIndexOf(const char* path) {
  const std::vector<FontFile>& files = State().files;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].path == path) return i;
  }
  return files.size();
}

UINT16 Clamp16(long value) { return static_cast<UINT16>(std::clamp<long>(value, 0, 0xFFFF)); }
SHORT Clamp16Signed(long value) { return static_cast<SHORT>(std::clamp<long>(value, -0x8000, 0x7FFF)); }

const Face* Load(const std::string& file, int index) {
  FontState& state = State();
  auto key = std::make_pair(file, index);
  if (auto found = state.faces.find(key); found != state.faces.end()) return found->second.get();
  if (state.library == nullptr && FT_Init_FreeType(&state.library) != 0) return nullptr;
  auto loaded = std::make_unique<Face>();
  FT_Face ft = nullptr;
  if (FT_New_Face(state.library, file.c_str(), index, &ft) != 0) return nullptr;
  if (ft->units_per_EM == 0) {
    FT_Done_Face(ft);
    return nullptr;
  }
  Face& face = *loaded;
  face.emHeight = ft->units_per_EM;
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  const long ascender = hhea != nullptr ? hhea->Ascender : ft->ascender;
  const long descender = hhea != nullptr ? hhea->Descender : ft->descender;
  const long gap = hhea != nullptr ? hhea->Line_Gap : 0;
  face.cellAscent = Clamp16(os2 != nullptr && os2->version != 0xFFFF ? os2->usWinAscent : ascender);
  face.cellDescent = Clamp16(os2 != nullptr && os2->version != 0xFFFF ? os2->usWinDescent : -descender);
  face.lineSpacing = Clamp16(ascender - descender + gap);
  // FreeType gives the underline's centre; the OS/2 table the strikeout's top. A face without
  // them strikes out a quarter em up with the underline's thickness, as a lower-case middle.
  face.underlineThickness = Clamp16Signed(std::max<long>(ft->underline_thickness, 1));
  face.underlineCentre = Clamp16Signed(ft->underline_position);
  const bool strikeout = os2 != nullptr && os2->version != 0xFFFF && os2->yStrikeoutSize > 0;
  face.strikeoutThickness = strikeout ? os2->yStrikeoutSize : face.underlineThickness;
  face.strikeoutCentre = Clamp16Signed(strikeout ? os2->yStrikeoutPosition - os2->yStrikeoutSize / 2
                                                 : ft->units_per_EM / 4 + face.underlineThickness / 2);
  face.cairo = cairo_ft_font_face_create_for_ft_face(ft, 0);
  static const cairo_user_data_key_t kFaceKey{};
  if (cairo_font_face_set_user_data(face.cairo, &kFaceKey, ft, [](void* owned) {
        FT_Done_Face(static_cast<FT_Face>(owned));
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face.cairo);
    FT_Done_Face(ft);
    return nullptr;
  }
  const Face* result = &face;
  state.faces.emplace(key, std::move(loaded));
  return result;
}

// How far a face's weight, slant and width lie from a style's; the smallest wins.
int Distance(FcPattern* pattern, INT style) {
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  int width = FC_WIDTH_NORMAL;
  FcPatternGetInteger(pattern, FC_WEIGHT, 0, &weight);
  FcPatternGetInteger(pattern, FC_SLANT, 0, &slant);
  FcPatternGetInteger(pattern, FC_WIDTH, 0, &width);
  const int wantWeight = (style & FontStyleBold) != 0 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const bool wantItalic = (style & FontStyleItalic) != 0;
  return std::abs(weight - wantWeight) + ((slant != FC_SLANT_ROMAN) != wantItalic ? 1000 : 0) +
         2 * std::abs(width - FC_WIDTH_NORMAL);
}

bool HasFamilyName(FcPattern* pattern, const std::string& name) {
  FcChar8* family = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(family), name.c_str()) == 0) return true;
  }
  return false;
}

}  // namespace

const Face* Family::FaceFor(INT style) const {
  const INT wanted = style & FontStyleBoldItalic;
  if (faces[wanted] != nullptr) return faces[wanted];
  // Nearest: keep the weight before the slant, then anything.
  for (INT other : {wanted & FontStyleBold, wanted & FontStyleItalic, 0, 1, 2, 3}) {
    if (faces[other] != nullptr) return faces[other];
  }
  return nullptr;
}

std::shared_ptr<const Family> FindFamily(const std::u16string& name) {
  if (name.empty()) return nullptr;
  FcConfig* config = Config();
  if (config == nullptr) return nullptr;
  const std::string utf8 = Platform::ToUtf8(name);
  AddFilesHolding(utf8);
  // A control's fonts of one family at several sizes ask for it again and again.
  auto& families = State().families;
  if (const auto known = families.find(name); known != families.end()) return known->second;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  if (set == nullptr) return nullptr;
  auto family = std::make_shared<Family>();
  family->name = name;
  bool found = false;
  for (INT style = 0; style < 4; ++style) {
    FcPattern* best = nullptr;
    int bestDistance = 0;
    size_t bestIndex = 0;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* candidate = set->fonts[i];
      if (!HasFamilyName(candidate, utf8)) continue;
      const int distance = Distance(candidate, style);
      FcChar8* path = nullptr;
      const size_t index = FcPatternGetString(candidate, FC_FILE, 0, &path) == FcResultMatch
                               ? FolderIndexOf(reinterpret_cast<const char*>(path))
                               : State().files.size();
      if (best == nullptr || distance < bestDistance || (distance == bestDistance && index < bestIndex)) {
        best = candidate;
        bestDistance = distance;
        bestIndex = index;
      }
    }
    // A style counts only when a face has it; others fall back in FaceFor.
    if (best == nullptr || bestDistance >= 1000 || (bestDistance > 60 && style != 0)) continue;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(best, FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(best, FC_INDEX, 0, &index);
    family->faces[style] = Load(reinterpret_cast<const char*>(file), index);
    found = found || family->faces[style] != nullptr;
  }
  FcFontSetDestroy(set);
  if (!found) return nullptr;
  families.emplace(name, family);
  return family;
}

}  // namespace GdiPlusFonts

double GpFont::PixelSize(double dpi) const {
  switch (unit) {
    case UnitPoint: return size * dpi / 72.0;
    case UnitInch: return size * dpi;
    case UnitDocument: return size * dpi / 300.0;
    case UnitMillimeter: return size * dpi / 25.4;
    case UnitWorld:
    case UnitDisplay:
    case UnitPixel: return size;
  }
  return size;
}

GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection, GpFontFamily** family) {
  if (name == nullptr || family == nullptr || collection != nullptr) {
    return collection != nullptr ? NotImplemented : InvalidParameter;
  }
  *family = nullptr;
  std::shared_ptr<const GdiPlusFonts::Family> found = GdiPlusFonts::FindFamily(name);
  if (found == nullptr) return FontFamilyNotFound;
  auto* created = new (std::nothrow) GpFontFamily;
  if (created == nullptr) return OutOfMemory;
  created->family = std::move(found);
  *family = created;
  return Ok;
}

GpStatus GdipDeleteFontFamily(GpFontFamily* family) {
  if (family == nullptr) return InvalidParameter;
  delete family;
  return Ok;
}

namespace {

GpStatus Metric(GpFontFamily* family, INT style, UINT16* value, UINT16 GdiPlusFonts::Face::*field) {
  if (family == nullptr || value == nullptr) return InvalidParameter;
  const GdiPlusFonts::Face* face = family->family->FaceFor(style);
  if (face == nullptr) return FontStyleNotFound;
  *value = face->*field;
  return Ok;
}

}  // namespace

GpStatus GdipGetEmHeight(GpFontFamily* family, INT style, UINT16* emHeight) {
  return Metric(family, style, emHeight, &GdiPlusFonts::Face::emHeight);
}

GpStatus GdipGetCellAscent(GpFontFamily* family, INT style, UINT16* cellAscent) {
  return Metric(family, style, cellAscent, &GdiPlusFonts::Face::cellAscent);
}

GpStatus GdipGetCellDescent(GpFontFamily* family, INT style, UINT16* cellDescent) {
  return Metric(family, style, cellDescent, &GdiPlusFonts::Face::cellDescent);
}

GpStatus GdipGetLineSpacing(GpFontFamily* family, INT style, UINT16* lineSpacing) {
  return Metric(family, style, lineSpacing, &GdiPlusFonts::Face::lineSpacing);
}

GpStatus GdipCreateFont(const GpFontFamily* family, REAL emSize, INT style, INT unit, GpFont** font) {
  if (family == nullptr || font == nullptr) return InvalidParameter;
  *font = nullptr;
  if (unit < UnitPixel || unit > UnitMillimeter || !std::isfinite(emSize) || emSize <= 0) return InvalidParameter;
  auto* created = new (std::nothrow) GpFont;
  if (created == nullptr) return OutOfMemory;
  created->family = family->family;
  created->face = family->family->FaceFor(style);
  created->size = emSize;
  created->style = style;
  created->unit = static_cast<GpUnit>(unit);
  if (created->PixelSize(96) > GdiPlusFonts::kLargestPixelSize) {
    delete created;
    return InvalidParameter;
  }
  *font = created;
  return Ok;
}

GpStatus GdipDeleteFont(GpFont* font) {
  if (font == nullptr) return InvalidParameter;
  delete font;
  return Ok;
}

GpStatus GdipGetFontSize(GpFont* font, REAL* size) {
  if (font == nullptr || size == nullptr) return InvalidParameter;
  *size = font->size;
  return Ok;
}

GpStatus GdipGetFontUnit(GpFont* font, GpUnit* unit) {
  if (font == nullptr || unit == nullptr) return InvalidParameter;
  *unit = font->unit;
  return Ok;
}

GpStatus GdipGetFontHeightGivenDPI(const GpFont* font, REAL dpi, REAL* height) {
  if (font == nullptr || height == nullptr) return InvalidParameter;
  const GdiPlusFonts::Face* face = font->face;
  *height = static_cast<REAL>(face->lineSpacing * font->PixelSize(dpi) / face->emHeight);
  return Ok;
}
