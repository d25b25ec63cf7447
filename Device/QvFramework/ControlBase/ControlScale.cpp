// The scale and the font of a control: the factor its unscaled sizes are drawn at, rescaling a tree,
// and the font it takes from its base font (its parent's, its skin's or the application's).
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

namespace {

// The scaled flag of the descriptor's layout record; set for a control without one.
bool IsScaled(const LControl& control) {
  const ConstRCPtr<LControlDescriptor>& descriptor = control.GetDescriptor();
  if (!descriptor || !descriptor->GetLayoutDescriptor()) return true;
  return descriptor->GetLayoutDescriptor()->Scaled;
}

// Point sizes compare exactly; a null font never matches, so callers make a new one.
bool SameFont(const ConstRCPtr<LFont>& font, const StringT<WCHAR, char>& family, float size, LONG style) {
  return font && font->GetFaceName() == family && font->GetPointSize() == size && font->GetStyle() == style;
}

}  // namespace

// Product of m_scale over this control and every ancestor, times the window factor: scales 2 and
// 1.5 with factor 1.25 give 3.75. Any unscaled control on the chain, or no root window, gives 1.
float LControl::GetScaleFactor() const {
  float product = 1.0f;
  for (const LControl* control = this; control != nullptr; control = control->m_parent.Get()) {
    if (!IsScaled(*control)) return 1.0f;
    product *= control->m_scale;
  }
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  return rootWindow ? rootWindow->GetScaleFactor() * product : 1.0f;
}

void LControl::RequestDeferredLayout() {
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (rootWindow) {
    rootWindow->QueueDeferredControl(RCPtr<LControl>(this));
    return;
  }
  // Without a root window to queue on, layout runs at once.
  Layout();
}

// The factors are those of everything above this control, before and after; scale 0 (from Rescale)
// keeps m_scale. The font's point size is multiplied by after/before, e.g. 9 with before 1 and
// after 1.5 gives 13.5; before and after become the children's factors.
void LControl::ApplyScale(float oldFactor, float newFactor, float scale) {
  const RCPtr<LControl> keepAlive(this);
  const float old = m_scale;
  if (scale > 0) m_scale = scale;
  const float before = old * oldFactor;
  const float after = m_scale * newFactor;
  // Only a ratio of two positive factors scales the font.
  if (m_font && before > 0 && after > 0) {
    const ConstRCPtr<LFont> font =
        LFont::FindOrCreate(m_font->GetFaceName(), m_font->GetPointSize() * after / before, m_font->GetStyle());
    for (ULONG index = m_looks.GetCount(); index-- > 0;) {
      if (m_looks.GetAt(index)) m_looks.GetAt(index)->SetFont(font);
    }
    m_font = font;
  }
  RequestDeferredLayout();
  m_layoutInProgress = true;
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    // The strong copy keeps each child alive while it rescales.
    const RCPtr<LControl> child = m_children.GetAt(index, InsertionOrder);
    child->Rescale(before, after);
  }
  m_layoutInProgress = false;
  RequestDeferredLayout();
}

void LControl::Rescale(float oldFactor, float newFactor) { ApplyScale(oldFactor, newFactor, 0.0f); }

QVRESULT LControl::SetScale(float scale) {
  // The negated test also rejects NaN.
  if (!(scale > 0)) return E_INVALIDARG;
  // Without a root window there is no display factor: the control's own scale alone changes.
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  const float factor = rootWindow ? rootWindow->GetScaleFactor() : 1.0f;
  // Equal factors leave only the ratio of the old to the new m_scale acting on the font.
  ApplyScale(factor, factor, scale);
  return 0;
}

ConstRCPtr<LFont> LControl::GetBaseFont() const {
  // Order: the parent's font when inheriting, else the skin of the topmost control's descriptor,
  // else the application's system font, else a fixed fallback, the last three at the window
  // factor.
  if (m_inheritFont && m_parent && m_parent->m_font) return m_parent->m_font;
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  const float factor = rootWindow ? rootWindow->GetScaleFactor() : 1.0f;
  const LControl* top = this;
  while (top->m_parent) top = top->m_parent.Get();
  const RCPtr<LAppSkin> skin = top->m_descriptor ? top->m_descriptor->FindOwnerAppSkin() : nullptr;
  if (skin) return skin->CreateFont(factor);
  const LFrameworkApp* app = GetFrameworkApp();
  const LFrameworkApp::SystemFont system =
      app != nullptr ? app->GetSystemFont() : LFrameworkApp::SystemFont{u"DejaVu Sans", 9.0f, 0};
  return LFont::FindOrCreate(system.faceName, system.pointSize * factor, system.style);
}

QVRESULT LControl::SetFont(const String& family, float size, LONG style, bool relative) {
  const ConstRCPtr<LFont> base = GetBaseFont();
  const bool familyFromBase = family.IsEmpty();
  // An empty family, a non-positive size or style -1 take that value from the base font; a
  // relative size multiplies the base size, e.g. 1.2 on 9 gives 10.8.
  const bool sizeFromBase = !(size > 0) || relative;
  const bool styleFromBase = style == -1;
  const String chosenFamily = familyFromBase ? base->GetFaceName() : family;
  const float factor = relative && size > 0 ? size : 1.0f;
  float chosenSize = base->GetPointSize() * factor;
  if (!sizeFromBase) {
    const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
    // An absolute size is unscaled: 10 with window factor 1.5 and m_scale 2 becomes 30.
    chosenSize = size * (rootWindow ? rootWindow->GetScaleFactor() : 1.0f) * m_scale;
  }
  const LONG chosenStyle = styleFromBase ? base->GetStyle() : style;
  // Reusing an equal m_font makes ApplyFont answer 1.
  const ConstRCPtr<LFont> font = SameFont(m_font, chosenFamily, chosenSize, chosenStyle)
                                     ? m_font
                                     : LFont::FindOrCreate(chosenFamily, chosenSize, chosenStyle);
  const QVRESULT result = ApplyFont(font);
  if (result != 0 && result != 1) return result;
  // The flags are stored only on success, replacing the false values ApplyFont has just written.
  m_familyFromBase = familyFromBase;
  m_sizeFromBase = sizeFromBase;
  m_styleFromBase = styleFromBase;
  m_sizeIsRelative = relative;
  m_relativeFactor = factor;
  return result;
}

QVRESULT LControl::ApplyFont(const ConstRCPtr<LFont>& font) {
  if (!font) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  for (ULONG index = m_looks.GetCount(); index-- > 0;) {
    if (m_looks.GetAt(index)) m_looks.GetAt(index)->SetFont(font);
  }
  // Looks always get the font, but an unchanged font returns 1 before notifying and updating
  // children.
  if (SameFont(m_font, font->GetFaceName(), font->GetPointSize(), font->GetStyle())) return 1;
  m_font = font;
  m_familyFromBase = false;
  m_sizeFromBase = false;
  m_styleFromBase = false;
  OnFontChanged();
  m_layoutInProgress = true;
  UpdateFontOfChildren();
  m_layoutInProgress = false;
  RequestDeferredLayout();
  return 0;
}

void LControl::UpdateFontOfChildren() {
  for (ULONG index = 0; index < m_children.Count(); ++index) {
    const RCPtr<LControl> child = m_children.GetAt(index, InsertionOrder);
    child->UpdateFont();
  }
}

void LControl::UpdateFont() {
  const RCPtr<LControl> keepAlive(this);
  // A fully explicit font, or none, is left as is and only passed down.
  if (!m_font || !(m_familyFromBase || m_sizeFromBase || m_styleFromBase)) {
    UpdateFontOfChildren();
    return;
  }
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  const float factor = (rootWindow ? rootWindow->GetScaleFactor() : 1.0f) * m_scale;
  // Rebuilds SetFont's arguments from the stored flags: an explicit size is divided back by the
  // current factor (30 / (1.5*2) = 10), a non-relative base size passes 0, a relative one its
  // factor.
  const float size = m_sizeFromBase ? (m_sizeIsRelative ? m_relativeFactor : 0.0f)
                                    : (factor > 0 ? m_font->GetPointSize() / factor : m_font->GetPointSize());
  const ConstRCPtr<LFont> before = m_font;
  SetFont(m_familyFromBase ? String() : m_font->GetFaceName(), size, m_styleFromBase ? -1 : m_font->GetStyle(),
          m_sizeIsRelative);
  // SetFont kept the same font, so ApplyFont skipped the children; they are updated here.
  if (m_font.Get() == before.Get()) UpdateFontOfChildren();
}

}  // namespace Qv
