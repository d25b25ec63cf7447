#include "Device/QvFramework/Application/Font.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

namespace Qv {
namespace {

struct FontRegistry {
  ConstRCPtrArray<LFont, 1, 0> fonts;
  LONG lastID = 0;
};

FontRegistry& Registry() {
  static FontRegistry registry;
  return registry;
}

}  // namespace

LFont::LFont(const StringT<WCHAR, char>& faceName, float pointSize, LONG style, LONG uniqueID)
    : m_faceName(faceName), m_pointSize(pointSize), m_style(style), m_uniqueID(uniqueID) {}

ConstRCPtr<LFont> LFont::FindOrCreate(const StringT<WCHAR, char>& faceName, float pointSize, LONG style) {
  FontRegistry& registry = Registry();
  for (ULONG i = 0; i < registry.fonts.GetCount(); ++i) {
    const ConstRCPtr<LFont>& font = registry.fonts.GetAt(i);
    if (font->m_faceName == faceName && font->m_pointSize == pointSize && font->m_style == style) return font;
  }
  const ConstRCPtr<LFont> font(new LFont(faceName, pointSize, style, ++registry.lastID));
  registry.fonts.AddItem(font);
  return font;
}

bool LFont::MeasureMetrics() const {
  if (m_measured) return true;
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr || app->GetMeasurementRenderer() == nullptr) return false;
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  if (app->GetMeasurementRenderer()->GetFontMetrics(ConstRCPtr<LFont>(this), lineHeight, top, bottom) < 0) {
    return false;
  }
  m_lineHeight = lineHeight;
  m_top = top;
  m_bottom = bottom;
  m_measured = true;
  return true;
}

LONG LFont::GetCachedMetric() const { return MeasureMetrics() ? m_top : 0; }
LONG LFont::GetCachedDescent() const { return MeasureMetrics() ? m_bottom : 0; }
LONG LFont::GetCachedLineHeight() const { return MeasureMetrics() ? m_lineHeight : 0; }

}  // namespace Qv
