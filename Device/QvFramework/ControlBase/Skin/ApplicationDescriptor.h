// The application descriptor: the loaded application with its skins in load order and its
// locales; and the process-wide holder of the loaded one, which the tree searches read. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include <map>
#include <set>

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

  // Control identifiers in their registry's order: text forms (code units), then fields.
  struct IdentifierOrder {
    bool operator()(const ConstRCPtr<LControlIdentifier>& a, const ConstRCPtr<LControlIdentifier>& b) const {
      return IdentifierRegistryKind<LControlIdentifier>::IsBefore(*a, *b);
    }
  };
  using StringTableMap = std::map<ConstRCPtr<LControlIdentifier>, ConstRCPtr<LStringTable>, IdentifierOrder>;
  using StringIds = std::set<String, LStringTable::IdOrder>;

  // Empties map and enters the first string table met for each identifier: each skin's under its
  // root identifier, then every descriptor's of its tree; the skin "Framework.Skinning" is left
  // out. A later table of an identifier already entered counts as a conflict; with share, it is
  // replaced by the entered one when their contents are equal. The number of conflicts.
  ULONG CollectStringTables(StringTableMap& map, bool share);
  // Every string id of the tables collected as above, "Framework.Skinning" included.
  StringIds GetAllStringIds() const;
  // The string table of the skin whose root identifier it is, or of the descriptor of that
  // identifier in a skin's tree, skins in order, "Framework.Skinning" left out; null when none.
  ConstRCPtr<LStringTable> FindStringTable(const ConstRCPtr<LControlIdentifier>& identifier) const;
  // Equal names, the same locales, and skin by skin: names and suffixes equal ignoring case,
  // equal fonts, equal string tables (or none on both sides) and equal root descriptors. False
  // for null.
  bool Equals(const LApplicationDescriptor* other) const;

  const String& GetName() const { return m_name; }
  void SetName(const String& name) { m_name = name; }
  Skins& GetSkins() { return m_skins; }
  const Skins& GetSkins() const { return m_skins; }
  Array<ULONG>& GetLocales() { return m_locales; }
  const Array<ULONG>& GetLocales() const { return m_locales; }
  ULONG GetLanguage() const { return m_language; }
  // Chooses the language among the locales and sets it in every string table of every skin: the
  // language when listed, else its primary language (low 8 bits) when listed, else 9. The tables
  // fall back on the fallback when listed, else on its primary language.
  void SetLanguage(ULONG language, ULONG fallback);
  // The source's locale list and chosen language, the string tables left as they are.
  void CopyLocalesFrom(const LApplicationDescriptor& source);
  const ConstRCPtr<LFontDescriptor>& GetFont() const { return m_font; }
  void SetFont(const ConstRCPtr<LFontDescriptor>& font) { m_font = font; }

 private:
  explicit LApplicationDescriptor(const String& name);

  ULONG CollectStringTables(StringTableMap& map, bool share, bool withSkinning) const;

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
