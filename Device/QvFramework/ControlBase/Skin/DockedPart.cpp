/*
 * Defines the ordering, text and registry hooks of docked parts and non-client lists, the two
 * interned types that looks place around a client area. A list keeps its parts sorted by inserting
 * each at the registry's upper bound. Because parts are interned, lists compare parts by pointer.
 * When a rename changes the order, RestoreOrder re-sorts each list's parts before sorting the
 * lists, since a list's order depends on its parts' order.
 */
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"

#include "Device/QvFramework/ControlBase/Skin/RegistryOrder.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"

#include <algorithm>

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;

// -1, 0 or 1 as a is before, with or after b.
template <class T>
int Compare(const T& a, const T& b) {
  // Uses only operator<, so this works for bool, LONG and ULONG alike.
  return a < b ? -1 : (b < a ? 1 : 0);
}

void SortByCodeUnits(StringArrayT<WCHAR, char>& names) {
  std::sort(names.GetData(), names.GetData() + names.GetCount(),
            [](const String& a, const String& b) { return a.Less(b); });
}

}  // namespace

bool DockingSpec::Equals(const DockingSpec& other) const {
  return sides == other.sides && left == other.left && top == other.top && right == other.right &&
         bottom == other.bottom && hasWidth == other.hasWidth && (!hasWidth || width == other.width) &&
         hasHeight == other.hasHeight && (!hasHeight || height == other.height);
}

bool DockingSpec::IsLessThan(const DockingSpec& other) const {
  // A lexicographic comparison: the first nonzero step decides. For sides 1 vs 1 and left 0 vs 2,
  // the second step is -1, so the result is true.
  const int steps[] = {
      Compare(sides, other.sides),
      Compare(left, other.left),
      Compare(top, other.top),
      Compare(right, other.right),
      Compare(bottom, other.bottom),
      Compare(hasWidth, other.hasWidth),
      hasWidth && other.hasWidth ? Compare(width, other.width) : 0,
      Compare(hasHeight, other.hasHeight),
      hasHeight && other.hasHeight ? Compare(height, other.height) : 0,
  };
  for (const int order : steps) {
    if (order != 0) return order < 0;
  }
  return false;
}

String DockingSpec::ToString() const {
  // With sides 5, offsets 0, 0, -2, 0 and width 10, the text is "5:0:0:-2:0:W10".
  const String widthText = hasWidth ? String::Format(u":W%d", width) : String();
  const String heightText = hasHeight ? String::Format(u":H%d", height) : String();
  return String::Format(u"%d:%d:%d:%d:%d%s%s", sides, left, top, right, bottom, widthText.GetCString(),
                        heightText.GetCString());
}

LDockedPart::LDockedPart(const RCPtr<LVisualPartDescriptor>& visualPart, const DockingSpec& docking)
    : m_visualPart(visualPart), m_docking(docking) {}

LDockedPart::~LDockedPart() = default;

LDockedPart::Registry& LDockedPart::GetRegistry() { return Registry::Get(); }

RCPtr<LDockedPart> LDockedPart::Create(const RCPtr<LVisualPartDescriptor>& visualPart, const DockingSpec& docking) {
  return GetRegistry().Intern(RCPtr<LDockedPart>(new LDockedPart(visualPart, docking)));
}

String LDockedPart::ToString() const {
  const String name = m_visualPart ? m_visualPart->GetName() : String();
  return m_docking.ToString() + String(u":") + name;
}

QVRESULT LDockedPart::CheckUnique() {
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

bool LDockedPart::Equals(const LDockedPart* other) const {
  // The visual part is compared by pointer, not by content.
  return other != nullptr && m_visualPart == other->m_visualPart && m_docking.Equals(other->m_docking);
}

bool LDockedPart::IsLessThan(const LDockedPart* other) const {
  if (other == nullptr) return false;
  const LVisualPartDescriptor* mine = m_visualPart.Get();
  const LVisualPartDescriptor* theirs = other->m_visualPart.Get();
  // A null visual part sorts before any non-null one, and two nulls fall through to the docking
  // comparison.
  if (mine == nullptr || theirs == nullptr) {
    if (mine != theirs) return mine == nullptr;
  } else {
    if (mine->IsLessThan(theirs)) return true;
    // When neither part is before the other but they are not equal, the other part is before this
    // one.
    if (!mine->Equals(theirs)) return false;
  }
  return m_docking.IsLessThan(other->m_docking);
}

void LNonClientList::AddPart(const LDockedPart* part) {
  if (part == nullptr) return;
  // Inserting at the upper bound keeps the array in docked-part order and puts an equal part after
  // those already present, so equal parts stay in arrival order.
  m_dockedParts.InsertItem(LDockedPart::Registry::FindUpperBound(m_dockedParts, part), ConstRCPtr<LDockedPart>(part));
}

LNonClientList::~LNonClientList() = default;

LNonClientList::Registry& LNonClientList::GetRegistry() { return Registry::Get(); }

void LNonClientList::RestoreOrder() {
  Registry& registry = GetRegistry();
  for (ULONG index = 0; index < registry.GetCount(); ++index) {
    // Each list's parts are sorted first, because the registry's own sort compares lists part by
    // part.
    LDockedPart::Registry::Sort(registry.GetAt(index)->m_dockedParts);
  }
  registry.Sort();
}

const RCPtr<LNonClientList>& LNonClientList::GetNoList() {
  // Allocated once and never freed, so the reference handed out stays valid for the life of the
  // program.
  static const RCPtr<LNonClientList>* const noList = new RCPtr<LNonClientList>(new LNonClientList(String(), Parts()));
  return *noList;
}

RCPtr<LNonClientList> LNonClientList::GetOrCreateNamed(const RCPtr<LNonClientList>& list) {
  // An anonymous list is only acceptable with no parts, and then it becomes the shared no-list
  // list. An anonymous list with parts gives null.
  if (list->m_name.IsEmpty()) return list->m_dockedParts.GetCount() == 0 ? GetNoList() : nullptr;
  return GetRegistry().GetOrCreateNamed(list);
}

RCPtr<LNonClientList> LNonClientList::Find(const String& name, bool load) {
  if (RCPtr<LNonClientList> found = GetRegistry().Find(name)) return found;
  ISkinItemLoader* loader = ISkinItemLoader::Get();
  if (!load || loader == nullptr) return nullptr;
  return loader->LoadNonClientList(name);
}

ULONG LNonClientList::GetNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous) {
  names.RemoveAll();
  GetRegistry().AppendNames(names, includeAnonymous);
  return ISkinItemLoader::AddStoredNames(names, &ISkinItemLoader::GetNonClientListNames);
}

QVRESULT LNonClientList::Rename(const String& oldName, const String& newName) {
  StringArrayT<WCHAR, char> inUse;
  // Stored names count as in use as well as registered ones. Anonymous names are left out.
  GetNames(inUse, false);
  const QVRESULT result = GetRegistry().Rename(oldName, newName, inUse);
  if (result == S_OK) RestoreRegistryOrders();
  return result;
}

String LNonClientList::ToString() const {
  StringArrayT<WCHAR, char> texts;
  for (ULONG index = 0; index < m_dockedParts.GetCount(); ++index) texts.Add(m_dockedParts.GetAt(index)->ToString());
  // Sorting by text makes the form independent of the docked-part order, for example after a
  // rename has changed that order.
  SortByCodeUnits(texts);
  String joined;
  for (ULONG index = 0; index < texts.GetCount(); ++index) joined += texts.GetAt(index);
  return joined;
}

QVRESULT LNonClientList::CheckUnique() {
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

bool LNonClientList::HasEqualParts(const LNonClientList* other) const {
  if (other == nullptr || m_dockedParts.GetCount() != other->m_dockedParts.GetCount()) return false;
  for (ULONG index = 0; index < m_dockedParts.GetCount(); ++index) {
    // Parts are interned, so pointer equality means equal content.
    if (m_dockedParts.GetAt(index) != other->m_dockedParts.GetAt(index)) return false;
  }
  return true;
}

bool LNonClientList::Equals(const LNonClientList* other) const {
  return HasEqualParts(other) && m_name.CompareTo(other->m_name, false) == 0;
}

bool LNonClientList::IsLessThan(const LNonClientList* other) const {
  if (other == nullptr) return false;
  // A list with fewer parts is always first, whatever its parts are.
  if (const int order = Compare(m_dockedParts.GetCount(), other->m_dockedParts.GetCount())) return order < 0;
  for (ULONG index = 0; index < m_dockedParts.GetCount(); ++index) {
    const LDockedPart* mine = m_dockedParts.GetAt(index).Get();
    const LDockedPart* theirs = other->m_dockedParts.GetAt(index).Get();
    if (mine->IsLessThan(theirs)) return true;
    // The parts are interned, so different pointers mean different content. When this part is not
    // before the other one, it is after it, and that decides.
    if (mine != theirs) return false;
  }
  // Case is ignored here, as it is in Equals, so the order and equality agree.
  return m_name.CompareTo(other->m_name, false) < 0;
}

}  // namespace Qv
