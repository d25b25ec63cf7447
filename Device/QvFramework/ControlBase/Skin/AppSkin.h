// An application skin: one of the application's skins, with its base font, its string table and
// its root control descriptors (the top-level controls). UI thread.
#pragma once

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkinName.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include <optional>

namespace Qv {

class LAppSkin : public LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;
  using Roots = RCPtrArray<LControlDescriptor, 1, 0>;

  LAppSkin(const LAppSkin&) = delete;
  LAppSkin& operator=(const LAppSkin&) = delete;
  ~LAppSkin() override;

  // A skin holding copies of the four values (the roots by value) that then identifies every root
  // as one of its own (SetAppSkin).
  static RCPtr<LAppSkin> Create(const AppSkinName& name, const ConstRCPtr<LFontDescriptor>& font,
                                const ConstRCPtr<LStringTable>& stringTable,
                                const RCPtrArray<LControlDescriptor, 1, 0>& roots);

  // The index of the last root named exactly name (two empty names are equal), or -1.
  LONG FindRootControlIndex(const String& name) const;
  // Makes this skin a copy of source: its name, a copy of its font, a private copy of its string
  // table (same entries and languages: the designer's string-table edits change a table in place,
  // which must not reach the source) and a copy of each root under its name, identified as a root
  // of this skin. Nothing for this skin itself.
  void CopyFrom(const LAppSkin& source);
  // Takes name and suffixes and re-identifies every root (and its skin's owner) in the new text
  // form. The new name.
  const AppSkinName& SetAppSkinName(const AppSkinName& name);
  // The base font of the skin's top-level controls: the system font's family and style at 9
  // points, with what the skin font sets on top; sizes in points are multiplied by the scale
  // factor of the root window the controls show in, when one is given. The system font is not
  // asked when the skin font gives both family and style.
  ConstRCPtr<LFont> CreateFont(std::optional<float> scaleFactor = std::nullopt) const;
  // The identifier that stands for the skin itself ("-App-", the name's text form, "-Root-"),
  // which keys its string table.
  ConstRCPtr<LControlIdentifier> GetRootIdentifier() const;

  // The name's text form.
  String ToString() const override;

  const AppSkinName& GetName() const { return m_name; }
  const ConstRCPtr<LFontDescriptor>& GetFont() const { return m_font; }
  void SetFont(const ConstRCPtr<LFontDescriptor>& font) { m_font = font; }
  const ConstRCPtr<LStringTable>& GetStringTable() const { return m_stringTable; }
  void SetStringTable(const ConstRCPtr<LStringTable>& stringTable) { m_stringTable = stringTable; }
  Roots& GetRoots() { return m_roots; }
  const Roots& GetRoots() const { return m_roots; }

 private:
  LAppSkin(const AppSkinName& name, const ConstRCPtr<LFontDescriptor>& font,
           const ConstRCPtr<LStringTable>& stringTable);

  AppSkinName m_name;
  ConstRCPtr<LFontDescriptor> m_font;
  ConstRCPtr<LStringTable> m_stringTable;
  Roots m_roots;
};

// The object as an application skin; null when it is none (or null).
RCPtr<LAppSkin> CastToAppSkin(LTaggableObject* object);

}  // namespace Qv
