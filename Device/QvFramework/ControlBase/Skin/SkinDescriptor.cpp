/*
 * Implements skin descriptors, which add themselves to a global list when built and are found
 * there by scanning for their identifier. Cloning copies each look-list entry but shares the
 * sub-control array. That sharing means SetSubControls, which changes the array in place, affects
 * every clone. Sub-controls are replaced only after a reachability check on each new child. Look
 * overrides move across from another list index by index. CheckUnique takes the skin off the list.
 */
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include <algorithm>
#include <climits>

namespace Qv {

LSkinDescriptor::LSkinDescriptor(const String& skinName, const String& className,
                                 const ConstRCPtr<LControlIdentifier>& owner)
    : m_identifier(LSkinIdentifier::GetOrCreate(className, skinName)), m_owner(owner), m_subControls(new SubControls()) {
  // Each descriptor, clones included, is listed from construction on.
  GetList().Append(this);
}

LSkinDescriptor::~LSkinDescriptor() = default;

LSkinDescriptor::List& LSkinDescriptor::GetList() { return List::Get(); }

RCPtr<LSkinDescriptor> LSkinDescriptor::Create(const String& skinName, const String& className,
                                               const String& ownerClassName, const String& ownerSkinName,
                                               const String& ownerControlName) {
  // With an empty owner skin name, the owner is null and the owner's class and control names are
  // ignored.
  const ConstRCPtr<LControlIdentifier> owner =
      ownerSkinName.IsEmpty() ? nullptr : LControlIdentifier::GetOrCreate(ownerClassName, ownerSkinName, ownerControlName);
  return RCPtr<LSkinDescriptor>(new LSkinDescriptor(skinName, className, owner));
}

RCPtr<LSkinDescriptor> LSkinDescriptor::Find(const ConstRCPtr<LSkinIdentifier>& identifier) {
  const List& list = GetList();
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    // The first match in list order wins; no match gives null.
    if (list.GetAt(index)->m_identifier == identifier) return list.GetAt(index);
  }
  return nullptr;
}

RCPtr<LSkinDescriptor> LSkinDescriptor::CopyOf(const String& className, const String& skinName) {
  const RCPtr<LSkinDescriptor> found = Find(LSkinIdentifier::GetOrCreate(className, skinName));
  // The copy keeps the skin name, drops overrides and is itself appended to the list.
  return found ? found->Clone(String(), true) : nullptr;
}

ULONG LSkinDescriptor::GetSkinNames(const String& className, StringArrayT<WCHAR, char>& names) {
  names.RemoveAll();
  const List& list = GetList();
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const LSkinDescriptor* skin = list.GetAt(index);
    // InsertSortedOnce keeps a name that several skins share only once.
    if (skin->GetClassName() == className) names.InsertSortedOnce(skin->GetSkinName());
  }
  return names.GetCount();
}

RCPtr<LSkinDescriptor> LSkinDescriptor::Clone(const String& newSkinName, bool dropOverrides) const {
  const RCPtr<LSkinDescriptor> copy(
      new LSkinDescriptor(newSkinName.IsEmpty() ? GetSkinName() : newSkinName, GetClassName(), m_owner));
  const RCPtr<LookList> looks(new LookList());
  // A skin without a look list gives its copy an empty one.
  if (m_lookList) {
    for (ULONG index = 0; index < m_lookList->GetCount(); ++index) {
      // Entries are copied index by index; Copy gives null for a null entry.
      looks->AddItem(LLookDescriptor::Copy(m_lookList->GetAt(index), dropOverrides));
    }
  }
  copy->m_lookList = looks;
  // The array is shared, not copied.
  copy->m_subControls = m_subControls;
  return copy;
}

QVRESULT LSkinDescriptor::SetLookList(const RCPtr<LookList>& lookList) {
  // A null list is refused and the current one kept.
  if (!lookList) return E_INVALIDARG;
  m_lookList = lookList;
  return S_OK;
}

QVRESULT LSkinDescriptor::SetOwner(const ConstRCPtr<LControlIdentifier>& owner) {
  if (!owner) return E_INVALIDARG;
  m_owner = owner;
  return S_OK;
}

QVRESULT LSkinDescriptor::SetSubControls(const RCPtrArray<LControlDescriptor, 1, 0>& children) {
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    const LControlDescriptor* child = children.GetAt(index).Get();
    // One child for which ReachesSubControls reports this array rejects the whole call, before
    // anything changes.
    if (child != nullptr && child->ReachesSubControls(m_subControls.Get())) return E_INVALIDARG;
  }
  // The children may live in the array itself, so they are held while it is emptied.
  RCPtrArray<LControlDescriptor, 1, 0> held;
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    held.AddItem(children.GetAt(index));
  }
  // The array is emptied, then refilled from the held copy in the given order.
  m_subControls->RemoveAll();
  for (ULONG index = 0; index < held.GetCount(); ++index) m_subControls->AddItem(held.GetAt(index));
  return S_OK;
}

QVRESULT LSkinDescriptor::TakeLookOverrides(const ConstRCPtr<LookList>& other) {
  if (!other) return E_INVALIDARG;
  // Without a look list there is nothing to update, yet the result is S_OK.
  if (!m_lookList) return S_OK;
  for (ULONG index = 0; index < m_lookList->GetCount(); ++index) {
    LLookDescriptor* entry = m_lookList->GetAt(index).Get();
    if (entry == nullptr) continue;
    // A missing or null source clears the entry's overrides: with 3 entries here and 2 in other,
    // entry 2 is cleared.
    const LLookDescriptor* source = index < other->GetCount() ? other->GetAt(index).Get() : nullptr;
    if (source == nullptr) {
      entry->SetOverrides(nullptr, nullptr, nullptr);
    } else {
      // Only the overrides move; each entry keeps its base look.
      entry->SetOverrides(source->GetClientPartOverride(), source->GetNonClientListOverride(),
                          source->GetTextDescriptorOverride());
    }
  }
  return S_OK;
}

LONG LSkinDescriptor::FindChildIndex(const String& name) const {
  // Scanning from the end makes the last child with that name win; -1 when none has it.
  for (ULONG index = m_subControls->GetCount(); index-- > 0;) {
    const LControlDescriptor* child = m_subControls->GetAt(index).Get();
    if (child != nullptr && child->GetName() == name) return static_cast<LONG>(index);
  }
  return -1;
}

void LSkinDescriptor::GetMaxOrders(LONG& layoutOrder, LONG& tabStop, LONG& zOrder) const {
  // INT_MIN marks "no layout seen"; with no child layouts all three end at 0.
  layoutOrder = tabStop = zOrder = INT_MIN;
  for (ULONG index = 0; index < m_subControls->GetCount(); ++index) {
    const LControlDescriptor* child = m_subControls->GetAt(index).Get();
    const LLayoutDescriptor* layout = child != nullptr ? child->GetLayoutDescriptor().Get() : nullptr;
    if (layout == nullptr) continue;
    layoutOrder = std::max(layoutOrder, layout->LayoutOrder);
    tabStop = std::max(tabStop, layout->TabStop);
    zOrder = std::max(zOrder, layout->ZOrder);
  }
  if (layoutOrder == INT_MIN) layoutOrder = 0;
  if (zOrder == INT_MIN) zOrder = 0;
  // A negative tab-stop maximum is raised to 0, while the layout and z orders may stay negative.
  if (tabStop < 0) tabStop = 0;
}

void LSkinDescriptor::SetIdentifier(const ConstRCPtr<LSkinIdentifier>& identifier) {
  // A null identifier is ignored.
  if (identifier) m_identifier = identifier;
}

void LSkinDescriptor::ShareSubControls(const RCPtr<SubControls>& subControls) {
  if (subControls) m_subControls = subControls;
}

QVRESULT LSkinDescriptor::CheckUnique() {
  // The skin leaves the list before the count check, so the list's own reference no longer counts.
  GetList().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

}  // namespace Qv
