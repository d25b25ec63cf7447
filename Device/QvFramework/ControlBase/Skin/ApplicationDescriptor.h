// The application descriptor: the loaded application with its skins in load order and its
// locales; and the process-wide holder of the loaded one, which the tree searches read. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LApplicationDescriptor : public LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using Skins = RCPtrArray<LAppSkin, 1, 0>;

  LApplicationDescriptor(const LApplicationDescriptor&) = delete;
  LApplicationDescriptor& operator=(const LApplicationDescriptor&) = delete;
  ~LApplicationDescriptor() override;

  // A descriptor of that name holding the skins; locales [9], language 9, no font.
  static RCPtr<LApplicationDescriptor> Create(const String& name, const RCPtrArray<LAppSkin, 1, 0>& skins);

  // The last skin whose name matches ignoring case, suffixes too (same count, each at its
  // place); null when none.
  RCPtr<LAppSkin> FindAppSkin(const AppSkinName& name) const;

  const String& GetName() const { return m_name; }
  Skins& GetSkins() { return m_skins; }
  const Skins& GetSkins() const { return m_skins; }
  Array<ULONG>& GetLocales() { return m_locales; }
  const Array<ULONG>& GetLocales() const { return m_locales; }
  ULONG GetLanguage() const { return m_language; }
  void SetLanguage(ULONG language) { m_language = language; }
  const ConstRCPtr<LFontDescriptor>& GetFont() const { return m_font; }
  void SetFont(const ConstRCPtr<LFontDescriptor>& font) { m_font = font; }

 private:
  explicit LApplicationDescriptor(const String& name);

  String m_name;
  Skins m_skins;
  Array<ULONG> m_locales;
  ULONG m_language = 9;
  ConstRCPtr<LFontDescriptor> m_font;
};

// The loaded application descriptor; null before loading. The control factory sets it when it
// loads or replaces the application; setting null lets it go.
RCPtr<LApplicationDescriptor> GetApplicationDescriptor();
void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor);

}  // namespace Qv
