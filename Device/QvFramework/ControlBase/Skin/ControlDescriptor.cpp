/*
 * Implements the control descriptors declared in the header: building them, cloning them,
 * attaching skins and children, and searching the description tree. Every constructor delegates to
 * the private one, which lists the descriptor process-wide; CheckUnique takes it out again.
 * Children live in the skin's subcontrol array, kept in the order OrdersAtOrBefore defines: single
 * inserts are placed by binary search and SortChildren re-sorts after layouts change.
 * ReachesSubControls and SubControlsReach guard the edits that could nest an array inside itself.
 * Owner and path lookups go through the loaded application descriptor's skins and their roots.
 */
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/DescriptorWalk.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Qv {
namespace {

using String = LControlDescriptor::String;
using SubControls = LSkinDescriptor::SubControls;

// The child order: layout order, then name by code units; a child without layout (or an empty
// slot) after every child with one.
bool OrdersAtOrBefore(const LControlDescriptor* a, const LControlDescriptor* b) {
  const LLayoutDescriptor* aLayout = a != nullptr ? a->GetLayoutDescriptor().Get() : nullptr;
  const LLayoutDescriptor* bLayout = b != nullptr ? b->GetLayoutDescriptor().Get() : nullptr;
  // When either side lacks a layout, a is at or before b only if b has none. So a child with a
  // layout comes before one without, and two children without layouts tie. Past this line both
  // pointers are non-null.
  if (aLayout == nullptr || bLayout == nullptr) return bLayout == nullptr;
  if (aLayout->LayoutOrder != bLayout->LayoutOrder) return aLayout->LayoutOrder < bLayout->LayoutOrder;
  // Equal layout orders fall to names: a stays at or before b unless b's name is strictly less. So
  // equal names also tie.
  return !b->GetName().Less(a->GetName());
}

// Each descriptor gets its own new font object, so editing one default font never changes another
// descriptor's.
ConstRCPtr<LFontDescriptor> NewDefaultFont() {
  const RCPtr<LFontDescriptor> font(new LFontDescriptor());
  font->XOverflow = LFontDescriptor::OverflowClip;
  font->YOverflow = LFontDescriptor::OverflowClip;
  return font;
}

// A root has an empty owner class name and its application skin's text form as its skin name,
// which is exactly what IsRootDescriptor tests.
ConstRCPtr<LControlIdentifier> RootIdentifier(const AppSkinName& appSkinName, const String& name) {
  return LControlIdentifier::GetOrCreate(String(), appSkinName.ToString(), name);
}

}  // namespace

LControlDescriptor::LControlDescriptor(const String& className, const ConstRCPtr<LControlIdentifier>& identifier)
    : m_identifier(identifier), m_className(className), m_font(NewDefaultFont()) {
  // The descriptor is listed here, before any holder exists, so every construction path lists it.
  GetList().Append(this);
}

// With an empty owner skin name the descriptor has no identifier, and the name is dropped: GetName
// then answers empty.
LControlDescriptor::LControlDescriptor(const String& className, const String& name, const String& ownerClassName,
                                       const String& ownerSkinName)
    : LControlDescriptor(className, ownerSkinName.IsEmpty()
                                        ? nullptr
                                        : LControlIdentifier::GetOrCreate(ownerClassName, ownerSkinName, name)) {}

LControlDescriptor::LControlDescriptor(const String& className, const String& name, const AppSkinName& appSkinName)
    : LControlDescriptor(className, RootIdentifier(appSkinName, name)) {}

LControlDescriptor::~LControlDescriptor() = default;

LControlDescriptor::List& LControlDescriptor::GetList() { return List::Get(); }

// The descriptor leaves the list on every call, whatever the answer. The answer is S_OK only when
// no internal references remain and the caller's is the only one.
QVRESULT LControlDescriptor::CheckUnique() {
  GetList().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

const String& LControlDescriptor::GetName() const {
  return m_identifier ? m_identifier->GetName() : String::GetEmpty();
}

const String& LControlDescriptor::GetOwnerClassName() const {
  return m_identifier ? m_identifier->GetSkin()->GetClassName() : String::GetEmpty();
}

const String& LControlDescriptor::GetOwnerSkinName() const {
  return m_identifier ? m_identifier->GetSkin()->GetSkinName() : String::GetEmpty();
}

bool LControlDescriptor::IsRootDescriptor() const {
  return GetOwnerClassName().IsEmpty() && !GetOwnerSkinName().IsEmpty();
}

RCPtr<LControlDescriptor> LControlDescriptor::Clone(const String& newName) const {
  // A root's owner skin name is its application skin's text form, so the first constructor gives
  // it the root identifier too, also when that application skin is not loaded.
  const RCPtr<LControlDescriptor> copy(new LControlDescriptor(m_className, newName.IsEmpty() ? GetName() : newName,
                                                              GetOwnerClassName(), GetOwnerSkinName()));
  // The copied skin is re-owned to the copy's identifier, which differs from this one's when a new
  // name was given.
  if (m_skin) {
    copy->m_skin = m_skin->Clone(String(), false);
    if (m_identifier) copy->m_skin->SetOwner(copy->m_identifier);
  }
  // These are shared by pointer, not duplicated.
  copy->m_layout = m_layout;
  copy->m_createParams = m_createParams;
  copy->m_stringTable = m_stringTable;
  copy->m_createFunction = m_createFunction;
  copy->m_font = m_font;
  copy->m_fontInheritsFromParent = m_fontInheritsFromParent;
  return copy;
}

QVRESULT LControlDescriptor::SetIdentifier(const ConstRCPtr<LControlIdentifier>& identifier) {
  if (!identifier) return E_INVALIDARG;
  m_identifier = identifier;
  if (m_skin) m_skin->SetOwner(identifier);
  return S_OK;
}

void LControlDescriptor::SetAppSkin(const LAppSkin* appSkin) {
  if (appSkin == nullptr) return;
  // Keeps the current name and moves the descriptor into the root identifier of that application
  // skin.
  SetIdentifier(RootIdentifier(appSkin->GetName(), GetName()));
}

QVRESULT LControlDescriptor::SetSkin(const RCPtr<LSkinDescriptor>& skin) {
  // A skin whose children already hold this descriptor would make the descriptor its own
  // descendant.
  if (!skin || SubControlsReach(*skin->GetSubControls(), this)) return E_INVALIDARG;
  const RCPtr<LSkinDescriptor> source = skin;  // the caller's holder may be this descriptor's own
  if (!(source->GetClassName() == m_className)) m_className = source->GetClassName();

  const RCPtr<SubControls> sourceChildren = source->GetSubControls();
  bool remake = false;
  // Children need re-making only when this descriptor already has a skin and the source has
  // children. Only the first child's skin identifier is compared with the current skin's.
  if (m_skin && sourceChildren->GetCount() > 0) {
    const LControlDescriptor* first = sourceChildren->GetAt(0).Get();
    const ConstRCPtr<LSkinIdentifier> firstSkin =
        first != nullptr && first->m_identifier ? first->m_identifier->GetSkin() : nullptr;
    remake = !m_skin->GetIdentifier()->Equals(firstSkin);
  }
  if (!remake) {
    // When the source is already owned by this identifier, or this descriptor has none, the source
    // itself is shared; otherwise a copy is re-owned here.
    if (m_identifier && !(source->GetOwner() == m_identifier)) {
      m_skin = source->Clone(String(), false);
      m_skin->SetOwner(m_identifier);
    } else {
      m_skin = source;
    }
    return S_OK;
  }
  const RCPtr<LSkinDescriptor> copy = source->Clone(String(), false);
  if (m_identifier) copy->SetOwner(m_identifier);
  // The copy shares the source's array; emptying that would strip the source and every skin
  // sharing it of their children, so the re-made children go into an array of the copy's own.
  copy->ShareSubControls(RCPtr<SubControls>(new SubControls()));
  // m_skin must be set before the loop, because AddChildCopy inserts into m_skin's array and names
  // each copy by this skin.
  m_skin = copy;
  for (ULONG index = 0; index < sourceChildren->GetCount(); ++index) AddChildCopy(sourceChildren->GetAt(index));
  return S_OK;
}

// This is an upper-bound binary search, and it assumes a skin. Example: orders 1, 2 (named "a"), 2
// (named "b"), 5, and a child of order 2 named "c": the entries at 0 to 2 are at or before it and
// the one at 3 is not, so it lands at 3, after its equals.
ULONG LControlDescriptor::FindChildPlace(const LControlDescriptor& child) const {
  const SubControls& children = *m_skin->GetSubControls();
  if (!child.m_layout) return children.GetCount();
  ULONG low = 0;
  ULONG high = children.GetCount();
  while (low < high) {
    const ULONG middle = low + (high - low) / 2;
    if (OrdersAtOrBefore(children.GetAt(middle).Get(), &child)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

LONG LControlDescriptor::InsertChildChecked(const RCPtr<LControlDescriptor>& child) {
  const RCPtr<SubControls> children = m_skin->GetSubControls();
  // If the child's subtree used this array, inserting it would put the array inside itself.
  if (child->ReachesSubControls(children.Get())) return E_INVALIDARG;
  return children->InsertItem(FindChildPlace(*child), child);
}

LONG LControlDescriptor::AddChildCopy(const ConstRCPtr<LControlDescriptor>& child) {
  if (!m_skin) return E_FAIL;
  if (!child) return E_INVALIDARG;
  const RCPtr<LControlDescriptor> copy = child->Clone(String());
  // The copy keeps the child's name but is re-identified under this descriptor's class and skin
  // name.
  copy->SetIdentifier(LControlIdentifier::GetOrCreate(m_className, m_skin->GetSkinName(), child->GetName()));
  return InsertChildChecked(copy);
}

LONG LControlDescriptor::InsertChild(const RCPtr<LControlDescriptor>& child) {
  if (!m_skin) return E_FAIL;
  if (!child) return E_INVALIDARG;
  return InsertChildChecked(child);
}

LONG LControlDescriptor::RemoveChild(ULONG index, RCPtr<LControlDescriptor>& out) {
  if (!m_skin) ThrowOutOfRange((std::string("Out of Range : Qv::LControlDescriptor::RemoveChild") + QV_FAILURE_TEXT("")).c_str());
  return m_skin->GetSubControls()->RemoveItem(index, out);
}

QVRESULT LControlDescriptor::SetChildOrder(const String& childName, LONG layoutOrder, LONG tabStop, LONG zOrder) {
  if (!m_skin) return E_FAIL;
  const LONG found = m_skin->FindChildIndex(childName);
  if (found < 0) return E_FAIL;
  const RCPtr<SubControls> children = m_skin->GetSubControls();
  // found is non-negative here, so the cast keeps its value.
  LControlDescriptor* child = children->GetAt(static_cast<ULONG>(found)).Get();
  // The layout may be shared with copies of the child, which keep their orders.
  const RCPtr<LLayoutDescriptor> layout(child->m_layout ? new LLayoutDescriptor(*child->m_layout)
                                                        : new LLayoutDescriptor());
  layout->LayoutOrder = layoutOrder;
  layout->TabStop = tabStop;
  layout->ZOrder = zOrder;
  child->m_layout = layout;
  // The new orders may break the array's order; the stable sort keeps ties where they were.
  SortChildren();
  return S_OK;
}

void LControlDescriptor::SortChildren() {
  if (!m_skin) return;
  const RCPtr<SubControls> children = m_skin->GetSubControls();
  std::vector<RCPtr<LControlDescriptor>> sorted;
  for (ULONG index = 0; index < children->GetCount(); ++index) sorted.push_back(children->GetAt(index));
  // stable_sort needs a strict order: a goes first only when b is not at or before a. Tied
  // children, such as two without layouts, keep their relative places.
  std::stable_sort(sorted.begin(), sorted.end(), [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b) {
    return !OrdersAtOrBefore(b.Get(), a.Get());
  });
  // Writing back into the same array lets every skin sharing it see the new order.
  for (ULONG index = 0; index < sorted.size(); ++index) children->GetAt(index) = sorted[index];
}

RCPtr<LControlDescriptor> LControlDescriptor::FindById(const ConstRCPtr<LControlIdentifier>& identifier) const {
  if (!identifier) return nullptr;
  return DescriptorWalk::Find(this, [&](const LControlDescriptor& d) { return d.m_identifier == identifier; });
}

RCPtr<LControlDescriptor> LControlDescriptor::FindBySkin(const String& className, const String& skinName) const {
  return DescriptorWalk::Find(this, [&](const LControlDescriptor& d) {
    return d.m_className == className && d.m_skin && d.m_skin->GetSkinName() == skinName;
  });
}

RCPtr<LControlDescriptor> LControlDescriptor::FindOwnerDescriptor() const {
  const String& ownerClass = GetOwnerClassName();
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  if (ownerClass.IsEmpty() || !application) return nullptr;
  // Skins are tried in order and each root's subtree depth first; the first match wins.
  for (ULONG skin = 0; skin < application->GetSkins().GetCount(); ++skin) {
    const LAppSkin::Roots& roots = application->GetSkins().GetAt(skin)->GetRoots();
    for (ULONG root = 0; root < roots.GetCount(); ++root) {
      if (!roots.GetAt(root)) continue;
      if (RCPtr<LControlDescriptor> found = roots.GetAt(root)->FindBySkin(ownerClass, GetOwnerSkinName())) return found;
    }
  }
  return nullptr;
}

RCPtr<LAppSkin> LControlDescriptor::FindOwnerAppSkin() const {
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  if (!IsRootDescriptor() || !application) return nullptr;
  for (ULONG index = 0; index < application->GetSkins().GetCount(); ++index) {
    const RCPtr<LAppSkin>& skin = application->GetSkins().GetAt(index);
    if (skin->GetName().ToString() == GetOwnerSkinName()) return skin;
  }
  return nullptr;
}

RCPtr<LControlDescriptor> LControlDescriptor::FindInOwner() const {
  // A descriptor with an owner class is looked up among its owner's children; any other can only
  // be found as an application skin's root.
  if (!GetOwnerClassName().IsEmpty()) {
    const RCPtr<LControlDescriptor> owner = FindOwnerDescriptor();
    if (!owner || !owner->m_skin) return nullptr;
    const LONG index = owner->m_skin->FindChildIndex(GetName());
    return index < 0 ? nullptr : owner->m_skin->GetSubControls()->GetAt(static_cast<ULONG>(index));
  }
  const RCPtr<LAppSkin> appSkin = FindOwnerAppSkin();
  if (!appSkin) return nullptr;
  const LONG index = appSkin->FindRootControlIndex(GetName());
  return index < 0 ? nullptr : appSkin->GetRoots().GetAt(static_cast<ULONG>(index));
}

QVRESULT LControlDescriptor::SetStringTableLocales(LONG currentLocale, LONG fallbackLocale) {
  DescriptorWalk::ForEachChildrenFirst(this, [&](const LControlDescriptor& d) {
    if (!d.m_stringTable) return;
    // The locales are the application's: every holder of a shared table is to answer in them.
    LStringTable& table = const_cast<LStringTable&>(*d.m_stringTable);
    table.language = currentLocale;
    table.fallbackLanguage = fallbackLocale;
  });
  return S_OK;
}

// A class held by several descriptors is stored once through InsertSortedOnce.
ULONG LControlDescriptor::GetAllClassNames(StringArrayT<WCHAR, char>& names) {
  names.RemoveAll();
  const List& list = GetList();
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const String& className = list.GetAt(index)->m_className;
    if (!className.IsEmpty()) names.InsertSortedOnce(className);
  }
  return names.GetCount();
}

QVRESULT LControlDescriptor::ResolvePath(const StringArrayT<WCHAR, char>& names,
                                         RCPtrArray<LControlDescriptor, 1, 0>& out) {
  out.RemoveAll();
  if (names.GetCount() < 2) return E_INVALIDARG;
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  if (!application) return E_FAIL;
  RCPtr<LAppSkin> appSkin;
  // Skins are tried from last to first, so with duplicate names the last loaded skin wins.
  for (ULONG index = application->GetSkins().GetCount(); index-- > 0 && !appSkin;) {
    const RCPtr<LAppSkin>& candidate = application->GetSkins().GetAt(index);
    if (candidate->GetName().ToString() == names.GetAt(0)) appSkin = candidate;
  }
  if (!appSkin) return E_FAIL;
  const LONG root = appSkin->FindRootControlIndex(names.GetAt(1));
  if (root < 0) return E_FAIL;
  out.AddItem(appSkin->GetRoots().GetAt(static_cast<ULONG>(root)));
  for (ULONG index = 2; index < names.GetCount(); ++index) {
    // Each further name is looked up among the children of the last descriptor found; a descriptor
    // without a skin ends the path.
    const RCPtr<LSkinDescriptor>& skin = out.GetAt(out.GetCount() - 1)->m_skin;
    const LONG child = skin ? skin->FindChildIndex(names.GetAt(index)) : -1;
    if (child < 0) return E_FAIL;
    out.AddItem(skin->GetSubControls()->GetAt(static_cast<ULONG>(child)));
  }
  return S_OK;
}

bool LControlDescriptor::ReachesSubControls(const SubControls* subControls) const {
  if (subControls == nullptr) return false;
  return DescriptorWalk::Find(this, [&](const LControlDescriptor& d) {
           // Arrays are compared by address, so a descriptor sharing the array counts as reaching
           // it.
           return DescriptorWalk::ChildrenOf(d) == subControls;
         }) != nullptr;
}

bool LControlDescriptor::SubControlsReach(const SubControls& subControls, const LControlDescriptor* descriptor) {
  return DescriptorWalk::FindInChildren(subControls, [&](const LControlDescriptor& d) { return &d == descriptor; }) !=
         nullptr;
}

QVRESULT LControlDescriptor::SetClassName(const String& className) {
  if (className.IsEmpty()) return E_INVALIDARG;
  // An unchanged name answers 1 and leaves the skin's identifier alone.
  if (className == m_className) return 1;
  m_className = className;
  // Re-keys the skin so it stays identified under this class with its existing skin name.
  if (m_skin) m_skin->SetIdentifier(LSkinIdentifier::GetOrCreate(className, m_skin->GetSkinName()));
  return S_OK;
}

QVRESULT LControlDescriptor::SetName(const String& name) {
  if (name.IsEmpty()) return E_INVALIDARG;
  if (!m_identifier) return E_FAIL;
  if (name == GetName()) return 1;
  // Only the name changes; the owner stays, and SetIdentifier re-owns the skin.
  return SetIdentifier(LControlIdentifier::GetOrCreate(GetOwnerClassName(), GetOwnerSkinName(), name));
}

QVRESULT LControlDescriptor::SetLayoutDescriptor(const ConstRCPtr<LLayoutDescriptor>& layout) {
  if (!layout) return E_INVALIDARG;
  // An equal layout leaves the existing object in place, which may be shared with other
  // descriptors.
  if (m_layout && m_layout->Equals(*layout)) return 1;
  m_layout = layout;
  return S_OK;
}

}  // namespace Qv
