/*
 * Keeps a registry of fonts, looked up by face, size and style, where each new font takes the next
 * unique id. A font's metrics are requested lazily from the application's measurement renderer and
 * kept in mutable fields, so const accessors can fill them. Separately, the installed faces are
 * enumerated once through GDI into a static list for IsFontFamilyAvailable. A few full names in
 * that list are replaced by their family names.
 */
#include "Device/QvFramework/Application/Font.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Gdi.h"

#include <algorithm>

namespace Qv {
namespace {

// Given before each use, so the first font has 1; UI thread.
LONG LastUniqueID = 0;

// The full names of the installed faces in the order of enumeration; filled once. UI thread.
StringArrayT<WCHAR, char>& FamilyList() {
  // A function-local static, so the list is built on first use.
  static StringArrayT<WCHAR, char> families;
  return families;
}

// Families whose regular face is installed under a full name other than the family's.
constexpr struct {
  const char16_t* fullName;
  const char16_t* family;
} RegularFullNames[] = {
    {u"Montserrat Regular", u"Montserrat"},
    {u"Nunito Regular", u"Nunito"},
    {u"Instrument Sans Regular", u"Instrument Sans"},
};

int AddFamily(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM data) {
  UNREFERENCED_PARAMETER(metrics);
  UNREFERENCED_PARAMETER(fontType);
  UNREFERENCED_PARAMETER(data);
  // EnumFontFamiliesExW hands its callback ENUMLOGFONTEXW data, which is why the full name can be
  // read through the LOGFONTW pointer.
  const WCHAR* name = reinterpret_cast<const ENUMLOGFONTEXW*>(font)->elfFullName;
  for (const auto& regular : RegularFullNames) {
    // Full names are compared case-sensitively here. An exact match such as "Nunito Regular" is
    // stored as "Nunito".
    if (StringT<WCHAR, char>(name) == regular.fullName) name = regular.family;
  }
  FamilyList().AddItem(name);
  // A nonzero return tells GDI to continue the enumeration.
  return 1;
}

}  // namespace

LFont::LFont(const StringT<WCHAR, char>& faceName, float pointSize, LONG style, LONG uniqueID)
    : m_faceName(faceName), m_pointSize(pointSize), m_style(style), m_uniqueID(uniqueID) {}

LFont::Registry& LFont::GetRegistry() {
  static Registry registry;
  return registry;
}

LONG LFont::Find(const StringT<WCHAR, char>& faceName, float pointSize, LONG style) {
  const Registry& registry = GetRegistry();
  // Walking from the end finds the newest matching font first. Sizes must match exactly as floats,
  // so 10.0 and 10.01 are different fonts.
  for (ULONG i = registry.GetCount(); i-- > 0;) {
    const LFont& font = *registry.GetAt(i);
    if (font.m_pointSize != pointSize || font.m_style != style) continue;
    // Identical buffers match without the case-insensitive comparison.
    if (font.m_faceName.GetBuffer() == faceName.GetBuffer() ||
        _wcsicmp(font.m_faceName.GetCString(), faceName.GetCString()) == 0) {
      return static_cast<LONG>(i);
    }
  }
  return -1;
}

ConstRCPtr<LFont> LFont::FindOrCreate(const StringT<WCHAR, char>& faceName, float pointSize, LONG style) {
  const LONG index = Find(faceName, pointSize, style);
  if (index >= 0) return GetRegistry().GetAt(static_cast<ULONG>(index));
  // Pre-increment gives the first font id 1. Ids never repeat because fonts are never removed.
  const ConstRCPtr<LFont> font(new LFont(faceName, pointSize, style, ++LastUniqueID));
  GetRegistry().AddItem(font);
  return font;
}

LONG LFont::MeasureMetrics() const {
  // A line height of 0 or more marks the metrics as cached, so later calls skip the renderer.
  if (m_lineHeight >= 0) return m_lineHeight;
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr || app->GetMeasurementRenderer() == nullptr) return -1;
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  // On failure none of the fields change, so the next call tries again.
  if (app->GetMeasurementRenderer()->GetFontMetrics(ConstRCPtr<LFont>(this), lineHeight, top, bottom) < 0) {
    return -1;
  }
  m_top = top;
  m_bottom = bottom;
  // The line height is stored last because it is the flag the other getters test.
  m_lineHeight = lineHeight;
  return m_lineHeight;
}

LONG LFont::GetCachedMetric() const {
  // If the measurement fails, m_top keeps its initial 0.
  if (m_lineHeight < 0) MeasureMetrics();
  return m_top;
}

LONG LFont::GetCachedBottomMetric() const {
  if (m_lineHeight < 0) MeasureMetrics();
  return m_bottom;
}

// The -1 of an unmeasured font is clamped to 0.
LONG LFont::GetCachedLineHeight() const { return std::max(MeasureMetrics(), LONG{0}); }

bool IsFontFamilyAvailable(const WCHAR* familyName) {
  StringArrayT<WCHAR, char>& families = FamilyList();
  if (families.GetCount() == 0) {
    // The display device context supplies the installed faces.
    const HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    LOGFONTW font = {};
    // An empty face name with this character set asks GDI for the fonts of every family in that
    // set.
    font.lfCharSet = ANSI_CHARSET;
    EnumFontFamiliesExW(dc, &font, AddFamily, 0, 0);
    if (dc != nullptr) DeleteDC(dc);
  }
  // The enumeration runs even for a null name, so the list gets filled either way.
  if (familyName == nullptr) return false;
  for (ULONG i = 0; i < families.GetCount(); ++i) {
    if (_wcsicmp(families.GetAt(i).GetCString(), familyName) == 0) return true;
  }
  return false;
}

}  // namespace Qv
