// Skin descriptors: the content of one skin of a control class, its look list and its
// subcontrols (the child control descriptors of every control that uses the skin). Not interned:
// skins that share a subcontrol array share their children, and every skin descriptor in use is
// listed process-wide in creation order for the tree searches and the designer's bulk edits. UI
// thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ControlIdentifier.h"
#include "Device/QvFramework/ControlBase/Skin/InstanceList.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LControlDescriptor;

class LSkinDescriptor : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  using List = InstanceList<LSkinDescriptor>;
  // The children of a control that uses the skin, in child order; shared between skin copies.
  using SubControls = LRCPtrArray<LControlDescriptor, 1, 0>;

  // Fields as named, no look list, a new empty subcontrol array; appends itself to the skin list.
  // Hold the new object at once (Create does).
  LSkinDescriptor(const String& skinName, const String& className, const ConstRCPtr<LControlIdentifier>& owner);
  LSkinDescriptor(const LSkinDescriptor&) = delete;
  LSkinDescriptor& operator=(const LSkinDescriptor&) = delete;
  ~LSkinDescriptor() override;

  // A new skin descriptor, also for an empty skin name; its owner is the control identifier of
  // the three owner texts when the owner skin name is not empty.
  static RCPtr<LSkinDescriptor> Create(const String& skinName, const String& className, const String& ownerClassName,
                                       const String& ownerSkinName, const String& ownerControlName);
  // The first listed skin descriptor whose skin identifier is that very object, or null.
  static RCPtr<LSkinDescriptor> Find(const ConstRCPtr<LSkinIdentifier>& identifier);
  // Clone, under the same skin name and without the look overrides, of the skin Find answers for
  // those names; null when there is none.
  static RCPtr<LSkinDescriptor> CopyOf(const String& className, const String& skinName);
  // Empties names and fills it with the skin names of the listed skins of that class, sorted by
  // code units, each once; the count.
  static ULONG GetSkinNames(const String& className, StringArrayT<WCHAR, char>& names);
  static List& GetList();

  // A new listed skin of the new skin name (this one's when empty), the same class and owner, new
  // look-list entries on the same base looks (overrides dropped when asked) and the same
  // subcontrol array object.
  RCPtr<LSkinDescriptor> Clone(const String& newSkinName, bool dropOverrides) const;

  // E_INVALIDARG for null, else the field is replaced: S_OK.
  QVRESULT SetLookList(const RCPtr<LookList>& lookList);
  QVRESULT SetOwner(const ConstRCPtr<LControlIdentifier>& owner);
  // Empties the subcontrol array object and appends the descriptors in order, so every skin that
  // shares the array sees them. E_INVALIDARG, nothing changed, when one of them holds this array
  // in its own subtree (the array would contain itself).
  QVRESULT SetSubControls(const RCPtrArray<LControlDescriptor, 1, 0>& children);
  // Every entry of the look list takes the three overrides of the other list's entry at its index,
  // or none when the other list is shorter. E_INVALIDARG for null, else S_OK.
  QVRESULT TakeLookOverrides(const ConstRCPtr<LookList>& other);

  // The index of the last subcontrol named exactly name (one without identifier has the empty
  // name), or -1.
  LONG FindChildIndex(const String& name) const;
  // The largest layout order, tab stop and z order of the subcontrols' layouts; 0 for each when
  // none is above 0 (and for layout and z order when no subcontrol has a layout).
  void GetMaxOrders(LONG& layoutOrder, LONG& tabStop, LONG& zOrder) const;

  const ConstRCPtr<LSkinIdentifier>& GetIdentifier() const { return m_identifier; }
  // For the renames of class and skin; never null.
  void SetIdentifier(const ConstRCPtr<LSkinIdentifier>& identifier);
  const String& GetClassName() const { return m_identifier->GetClassName(); }
  const String& GetSkinName() const { return m_identifier->GetSkinName(); }
  const ConstRCPtr<LControlIdentifier>& GetOwner() const { return m_owner; }
  // Null until set.
  const RCPtr<LookList>& GetLookList() const { return m_lookList; }
  // Never null. Edits through the control descriptor keep the array free of itself.
  const RCPtr<SubControls>& GetSubControls() const { return m_subControls; }
  // Makes the skin use that array object (shared with whoever else uses it); never null. The
  // caller has checked that the array does not reach a control that uses this skin.
  void ShareSubControls(const RCPtr<SubControls>& subControls);

  bool IsStoredSeparately() const { return m_storedSeparately; }
  void SetStoredSeparately(bool storedSeparately) { m_storedSeparately = storedSeparately; }
  StringArrayT<WCHAR, char>& GetTextList() { return m_textList; }
  const StringArrayT<WCHAR, char>& GetTextList() const { return m_textList; }

  QVRESULT CheckUnique() override;

 private:
  ConstRCPtr<LSkinIdentifier> m_identifier;
  ConstRCPtr<LControlIdentifier> m_owner;
  RCPtr<LookList> m_lookList;
  RCPtr<SubControls> m_subControls;
  bool m_storedSeparately = false;
  StringArrayT<WCHAR, char> m_textList;
};

}  // namespace Qv
