// Control descriptors: the description of one control (its class, skin, layout, create
// parameters, string table and font) from which the control factory creates it, and the
// application's description tree they form: each descriptor's skin holds its children, which are
// shared by every descriptor that uses the same skin or a copy sharing its subcontrol array.
//
// Every descriptor in use is listed process-wide in creation order, for the searches and the
// designer's bulk edits. Edits refuse to put a subcontrol array inside itself, and every walk of
// the tree stops at an array already on its path, so walks end on any tree. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkinName.h"
#include "Device/QvFramework/ControlBase/Skin/ControlIdentifier.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/InstanceList.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LAppSkin;
class LControl;
class LRootWindow;

class LControlDescriptor : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using List = InstanceList<LControlDescriptor>;
  using Descriptors = ConstRCPtrArray<LControlDescriptor, 1, 0>;
  // The control factory's create function of a class: (result, parent, descriptor, root window).
  using CreateFunction = QVRESULT (*)(RCPtr<LControl>& result, const RCPtr<LControl>& parent,
                                      const ConstRCPtr<LControlDescriptor>& descriptor,
                                      const RCPtr<LRootWindow>& rootWindow);

  // A descriptor of that class whose identifier is the control identifier (owner class name,
  // owner skin name, name), none when the owner skin name or the name is empty. No skin, layout,
  // create parameters, string table or create function; a font descriptor with only the
  // overflows set (clip); the font inherits from the parent. Appends itself to the descriptor
  // list: hold the new object at once.
  LControlDescriptor(const String& className, const String& name, const String& ownerClassName,
                     const String& ownerSkinName);
  // A root descriptor of the application skin of that name.
  LControlDescriptor(const String& className, const String& name, const AppSkinName& appSkinName);
  LControlDescriptor(const LControlDescriptor&) = delete;
  LControlDescriptor& operator=(const LControlDescriptor&) = delete;
  ~LControlDescriptor() override;

  static List& GetList();

  // A new descriptor of the same class under the new name (this one's when empty), identified in
  // the same owner; its skin a copy of this one's sharing the children (none without skin); layout,
  // create parameters, string table and font shared; create function and font-inherits flag copied.
  RCPtr<LControlDescriptor> Clone(const String& newName) const;

  // E_INVALIDARG for null; else the identifier, also as the skin's owner: S_OK.
  QVRESULT SetIdentifier(const ConstRCPtr<LControlIdentifier>& identifier);
  // Nothing for null; else identifies the descriptor as a root of that application skin.
  void SetAppSkin(const LAppSkin* appSkin);
  // Attaches the skin: the class becomes the skin's; the skin is used itself when it is tied to
  // this descriptor already, else a copy tied to it; children made for another skin are re-made
  // for this descriptor's class and skin into a new array of the copy. E_INVALIDARG, nothing
  // changed, for null or a skin whose children hold this descriptor; else S_OK.
  QVRESULT SetSkin(const RCPtr<LSkinDescriptor>& skin);
  // Inserts a copy of child, identified in this descriptor's skin, at its child-order place; the
  // index. E_FAIL without skin; E_INVALIDARG for null or a copy whose subtree holds this skin's
  // subcontrol array (a child that uses this descriptor's own skin).
  LONG AddChildCopy(const ConstRCPtr<LControlDescriptor>& child);
  // Inserts child itself at its child-order place (last without layout); the index, E_FAIL without
  // skin, E_INVALIDARG for null or a child whose subtree holds this skin's subcontrol array.
  LONG InsertChild(const RCPtr<LControlDescriptor>& child);
  // Takes the child at index out of the skin's subcontrols into out; the new count. Raises "Out of
  // Range" for an index at or beyond the count, also without skin.
  LONG RemoveChild(ULONG index, RCPtr<LControlDescriptor>& out);
  // Gives the child of that name a layout copy with the three values and re-sorts the children by
  // child order: S_OK. E_FAIL, nothing changed, without skin or such child.
  QVRESULT SetChildOrder(const String& childName, LONG layoutOrder, LONG tabStop, LONG zOrder);
  // Puts the skin's subcontrols in child order, keeping the order of equal ones; nothing without
  // skin. For readers that give children their layouts after inserting them.
  void SortChildren();

  // This descriptor when its identifier is that very object, else the first match depth first in
  // the children's subtrees; null when none.
  RCPtr<LControlDescriptor> FindById(const ConstRCPtr<LControlIdentifier>& identifier) const;
  // The same for the class name and skin name, both compared exactly.
  RCPtr<LControlDescriptor> FindBySkin(const String& className, const String& skinName) const;
  // For a descriptor with an owner class: the first match of FindBySkin (owner class, owner skin)
  // over the loaded application's root descriptors; null otherwise.
  RCPtr<LControlDescriptor> FindOwnerDescriptor() const;
  // For a root descriptor: the first loaded application skin whose name's text form is the owner
  // skin name; null otherwise.
  RCPtr<LAppSkin> FindOwnerAppSkin() const;
  // What the owner holds under this descriptor's name: a child of the owner descriptor's skin, or
  // the application skin's root of that name; null when none.
  RCPtr<LControlDescriptor> FindInOwner() const;
  // Sets both locales in the string table of every descendant and then in this one's: S_OK.
  QVRESULT SetStringTableLocales(LONG currentLocale, LONG fallbackLocale);

  // Empties names and fills it with every non-empty class name of the listed descriptors, sorted
  // by code units, each once; the count.
  static ULONG GetAllClassNames(StringArrayT<WCHAR, char>& names);
  // The descriptors along a path of names (application skin, root, children) into out, emptied
  // first. E_INVALIDARG for fewer than two names; E_FAIL at the first name not found (what was
  // found stays in out); else S_OK.
  static QVRESULT ResolvePath(const StringArrayT<WCHAR, char>& names, RCPtrArray<LControlDescriptor, 1, 0>& out);

  // The designer's bulk edits over every listed descriptor (those listed when the edit starts),
  // leaving the descriptors in skip (compared by identity) unchanged; each answers how many it
  // touched. An edit that would put a subcontrol array inside itself passes that descriptor over.
  //
  // Every descriptor of the old class takes the new one, its skin re-keyed for it (counted; none
  // renamed for an empty new name); descriptors owned by the old class are re-identified in the
  // new one. An empty old name renames nothing.
  static ULONG RenameClass(const String& oldName, const String& newName, const Descriptors& skip);
  // Skins identified by skin take the identifier of the new skin name (counted once per skin);
  // descriptors identified in that skin are re-identified in the new one.
  static ULONG RenameSkin(const ConstRCPtr<LSkinIdentifier>& skin, const String& newSkinName, const Descriptors& skip);
  // Every descriptor identified by identifier takes the source's settings: one new string table
  // (fallback 9), one copy of the create parameters and of the layout shared by all, a font copy
  // each, the font-inherits flag, and one copy of the source's skin.
  static ULONG ApplyToAllInstances(const ConstRCPtr<LControlIdentifier>& identifier,
                                   const ConstRCPtr<LControlDescriptor>& source, const Descriptors& skip);
  // Every descriptor whose skin is identified by skin takes the source's looks (each new entry
  // keeping the overrides of the old entry at its index) and the source's subcontrol array.
  static ULONG ApplySkinToAllUsers(const ConstRCPtr<LSkinIdentifier>& skin, const ConstRCPtr<LSkinDescriptor>& source,
                                   const Descriptors& skip);

  // Identifiers and skin identifiers equal, equal layouts, create parameters, string tables and
  // fonts (each absent on both sides or equal), the same font-inherits flag, look lists on the
  // same base looks (overrides not compared) and the same children in the same order. False for
  // null.
  bool Equals(const LControlDescriptor* other) const;

  // True when this descriptor or one of its descendants uses that subcontrol array.
  bool ReachesSubControls(const LSkinDescriptor::SubControls* subControls) const;
  // True when that descriptor is in the array or among the descendants of its descriptors.
  static bool SubControlsReach(const LSkinDescriptor::SubControls& subControls, const LControlDescriptor* descriptor);

  // The identifier's name; empty without identifier.
  const String& GetName() const;
  // E_INVALIDARG for an empty name, E_FAIL without identifier (no skin to name it in), 1 when
  // unchanged; else the identifier of that name in the same skin, also as the skin's owner: 0.
  QVRESULT SetName(const String& name);
  // The class and skin names of the identifier's skin; empty without identifier.
  const String& GetOwnerClassName() const;
  const String& GetOwnerSkinName() const;
  // An empty owner class name and a non-empty owner skin name: a root of an application skin.
  bool IsRootDescriptor() const;

  const String& GetClassName() const { return m_className; }
  // E_INVALIDARG for an empty name, 1 when unchanged; else the class, and the skin's identifier
  // for the new class and its skin name: 0.
  QVRESULT SetClassName(const String& className);

  const ConstRCPtr<LControlIdentifier>& GetIdentifier() const { return m_identifier; }
  // Shared with every descriptor that uses the same skin; null when none.
  const RCPtr<LSkinDescriptor>& GetSkin() const { return m_skin; }

  const ConstRCPtr<LLayoutDescriptor>& GetLayoutDescriptor() const { return m_layout; }
  // E_INVALIDARG for null, 1 when equal to the current one (kept), else stored: 0.
  QVRESULT SetLayoutDescriptor(const ConstRCPtr<LLayoutDescriptor>& layout);
  const ConstRCPtr<LCreateParamTable>& GetCreateParams() const { return m_createParams; }
  void SetCreateParams(const ConstRCPtr<LCreateParamTable>& createParams) { m_createParams = createParams; }
  const ConstRCPtr<LStringTable>& GetStringTable() const { return m_stringTable; }
  void SetStringTable(const ConstRCPtr<LStringTable>& stringTable) { m_stringTable = stringTable; }
  const ConstRCPtr<LFontDescriptor>& GetFont() const { return m_font; }
  void SetFont(const ConstRCPtr<LFontDescriptor>& font) { m_font = font; }
  bool GetFontInheritsFromParent() const { return m_fontInheritsFromParent; }
  // The font becomes a copy of font (a default descriptor for null), the inherits flag the given
  // one: 0.
  QVRESULT SetFontDescriptor(const LFontDescriptor* font, bool inheritsFromParent);
  void SetFontInheritsFromParent(bool inherits) { m_fontInheritsFromParent = inherits; }
  // Null until the control factory caches the function of the class here.
  CreateFunction GetCreateFunction() const { return m_createFunction; }
  void SetCreateFunction(CreateFunction createFunction) { m_createFunction = createFunction; }

  QVRESULT CheckUnique() override;

 private:
  LControlDescriptor(const String& className, const ConstRCPtr<LControlIdentifier>& identifier);

  // The place of child in the sorted subcontrols: after every child ordered at or before it; the
  // end for a child without layout.
  ULONG FindChildPlace(const LControlDescriptor& child) const;
  LONG InsertChildChecked(const RCPtr<LControlDescriptor>& child);

  ConstRCPtr<LControlIdentifier> m_identifier;
  String m_className;
  RCPtr<LSkinDescriptor> m_skin;
  ConstRCPtr<LLayoutDescriptor> m_layout;
  ConstRCPtr<LCreateParamTable> m_createParams;
  ConstRCPtr<LStringTable> m_stringTable;
  CreateFunction m_createFunction = nullptr;
  ConstRCPtr<LFontDescriptor> m_font;
  bool m_fontInheritsFromParent = true;
};

}  // namespace Qv
