#include "Device/QvFramework/Application/Font.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Renderer/Renderer.h"
#include "Platform/Base/WideString.h"

#include <algorithm>

namespace Qv {
namespace {

// Given before each use, so the first font has 1; UI thread.
LONG LastUniqueID = 0;

}  // namespace

LFont::LFont(const StringT<WCHAR, char>& faceName, float pointSize, LONG style, LONG uniqueID)
    : m_faceName(faceName), m_pointSize(pointSize), m_style(style), m_uniqueID(uniqueID) {}

LFont::Registry& LFont::GetRegistry() {
  static Registry registry;
  return registry;
}

LONG LFont::Find(const StringT<WCHAR, char>& faceName, float pointSize, LONG style) {
  const Registry& registry = GetRegistry();
  for (ULONG i = registry.GetCount(); i-- > 0;) {
    const LFont& font = *registry.GetAt(i);
    if (font.m_pointSize != pointSize || font.m_style != style) continue;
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
  const ConstRCPtr<LFont> font(new LFont(faceName, pointSize, style, ++LastUniqueID));
  GetRegistry().AddItem(font);
  return font;
}

LONG LFont::MeasureMetrics() const {
  if (m_lineHeight >= 0) return m_lineHeight;
  LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr || app->GetMeasurementRenderer() == nullptr) return -1;
  LONG lineHeight = 0;
  LONG top = 0;
  LONG bottom = 0;
  if (app->GetMeasurementRenderer()->GetFontMetrics(ConstRCPtr<LFont>(this), lineHeight, top, bottom) < 0) {
    return -1;
  }
  m_top = top;
  m_bottom = bottom;
  m_lineHeight = lineHeight;
  return m_lineHeight;
}

LONG LFont::GetCachedMetric() const {
  if (m_lineHeight < 0) MeasureMetrics();
  return m_top;
}

LONG LFont::GetCachedBottomMetric() const {
  if (m_lineHeight < 0) MeasureMetrics();
  return m_bottom;
}

LONG LFont::GetCachedLineHeight() const { return std::max(MeasureMetrics(), LONG{0}); }

}  // namespace Qv
