/*
 * Builds application skins, copies them and answers lookups on them. Create and CopyFrom first
 * fill the root list and only then call SetAppSkin on each non-null root with this skin, and
 * SetAppSkinName repeats that call after a rename. CreateFont lays the skin font over the
 * application's system font at a scaled size, and asks for the system font only when the skin font
 * leaves the family or the style open.
 */
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"

#include "Device/QvFramework/Application/FrameworkApp.h"

namespace Qv {

LAppSkin::LAppSkin(const AppSkinName& name, const ConstRCPtr<LFontDescriptor>& font,
                   const ConstRCPtr<LStringTable>& stringTable)
    : m_name(name), m_font(font), m_stringTable(stringTable) {}

LAppSkin::~LAppSkin() = default;

RCPtr<LAppSkin> LAppSkin::Create(const AppSkinName& name, const ConstRCPtr<LFontDescriptor>& font,
                                 const ConstRCPtr<LStringTable>& stringTable,
                                 const RCPtrArray<LControlDescriptor, 1, 0>& roots) {
  // The skin exists before the roots are added so they can be pointed back at it; null roots are
  // copied into their slots too.
  const RCPtr<LAppSkin> skin(new LAppSkin(name, font, stringTable));
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    skin->m_roots.AddItem(roots.GetAt(index));
  }
  // Reads the skin's own array, and only after every root is in; null slots are skipped.
  for (ULONG index = 0; index < skin->m_roots.GetCount(); ++index) {
    if (LControlDescriptor* root = skin->m_roots.GetAt(index).Get()) root->SetAppSkin(skin.Get());
  }
  return skin;
}

// Walks from the end, so the last match wins: for roots named A, B, A, looking up A gives 2.
LONG LAppSkin::FindRootControlIndex(const String& name) const {
  for (ULONG index = m_roots.GetCount(); index-- > 0;) {
    const LControlDescriptor* root = m_roots.GetAt(index).Get();
    if (root != nullptr && root->GetName() == name) return static_cast<LONG>(index);
  }
  return -1;
}

void LAppSkin::CopyFrom(const LAppSkin& source) {
  // Without this return, RemoveAll below would empty the very roots being copied.
  if (&source == this) return;
  m_name = source.m_name;
  m_font = nullptr;
  // A new descriptor built from the source's font, not the source's object.
  if (source.m_font) m_font = new LFontDescriptor(*source.m_font);
  m_stringTable = nullptr;
  if (source.m_stringTable) m_stringTable = source.m_stringTable->Clone();
  m_roots.RemoveAll();
  for (ULONG index = 0; index < source.m_roots.GetCount(); ++index) {
    const LControlDescriptor* root = source.m_roots.GetAt(index).Get();
    // A null source root stays a null slot here, so the copy's indexes match the source's.
    const RCPtr<LControlDescriptor> copy = root != nullptr ? root->Clone(String()) : nullptr;
    // Each copy is stamped with this skin, not with the source skin.
    if (copy) copy->SetAppSkin(this);
    m_roots.AddItem(copy);
  }
}

const AppSkinName& LAppSkin::SetAppSkinName(const AppSkinName& name) {
  m_name = name;
  for (ULONG index = 0; index < m_roots.GetCount(); ++index) {
    // The stamp runs after m_name is set, so each root sees the new name.
    if (LControlDescriptor* root = m_roots.GetAt(index).Get()) root->SetAppSkin(this);
  }
  return m_name;
}

ConstRCPtr<LFont> LAppSkin::CreateFont(std::optional<float> scaleFactor) const {
  constexpr float DefaultPoints = 9.0f;
  constexpr LONG OpenStyle = -1;
  String family;
  LONG style = OpenStyle;
  const float scale = scaleFactor.value_or(1.0f);
  // With no skin font and scale 1.5, the size is 9 × 1.5 = 13.5.
  float size = DefaultPoints * scale;
  if (m_font) {
    family = m_font->Family;
    // A Size under 1 keeps the scaled default. A relative Size multiplies the scaled default and
    // an absolute one is scaled itself: at scale 1.5, relative 2 gives 27 and absolute 12 gives
    // 18.
    if (m_font->Size >= 1.0f) size = m_font->SizeIsRelative ? size * m_font->Size : m_font->Size * scale;
    style = m_font->Style;
  }
  // The system font only for what the skin leaves open: its lookup goes through the system's whole
  // font configuration, several milliseconds of a start.
  if (family.IsEmpty() || style == OpenStyle) {
    const LFrameworkApp* application = GetFrameworkApp();
    // Without an application object there is no system font to ask: the renderer's default face.
    const LFrameworkApp::SystemFont system =
        application != nullptr ? application->GetSystemFont() : LFrameworkApp::SystemFont{String(), 0.0f, 0};
    if (family.IsEmpty()) family = system.faceName;
    if (style == OpenStyle) style = system.style;
  }
  return LFont::FindOrCreate(family, size, style);
}

ConstRCPtr<LControlIdentifier> LAppSkin::GetRootIdentifier() const {
  return LControlIdentifier::GetOrCreate(LSkinIdentifier::GetAppClassName(), m_name.ToString(),
                                         LControlIdentifier::GetRootName());
}

LAppSkin::String LAppSkin::ToString() const { return m_name.ToString(); }

RCPtr<LAppSkin> CastToAppSkin(LTaggableObject* object) { return dynamic_cast<LAppSkin*>(object); }

}  // namespace Qv
