// The process-wide registry of one interned kind of the skin model (colorizers, visual-part
// descriptors, docked parts and non-client lists, look descriptors, identifiers): every object in
// use is registered once, so that a request for equal content answers the registered object and
// holders may compare by identity.
//
// The entries are kept in ascending order of the kind's own order (content first, the name last)
// and found by binary search. The registry holds one reference to each entry and counts it as an
// internal reference of the entry, so that the release of the last outside holder lets the entry's
// CheckUnique call Remove, which drops the registry's reference with it; that release then deletes
// the object. Objects made without a name are registered under "*" and their text form; a later
// request by name with equal content gives such an anonymous entry the name, in place.
//
// Kind supplies static functions:
//   bool IsAtOrBefore(const T& entry, const T& x)    entry equal to x or ordered before it
//   bool HasEqualContent(const T& a, const T& b)     equal content, names not compared
// and, for the named operations only:
//   const StringT<WCHAR, char>& GetName(const T&)
//   void SetName(T&, const StringT<WCHAR, char>&)
//
// UI thread only: the registry has no lock.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/InstanceList.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

template <class T, class Kind>
class SortedRegistry {
 public:
  using String = StringT<WCHAR, char>;
  using Entries = RCPtrArray<T, 1, 0>;

  // The one registry of the kind. It is never destroyed, so a holder that a static keeps can
  // still leave it at exit.
  static SortedRegistry& Get() {
    static SortedRegistry* const registry = new SortedRegistry();
    return *registry;
  }

  // Requested names may be neither empty nor begin with the anonymous mark.
  static bool IsRefusedName(const String& name) { return name.IsEmpty() || IsAnonymousName(name); }
  static bool IsAnonymousName(const String& name) { return name.GetLength() > 0 && name.GetCString()[0] == u'*'; }

  ULONG GetCount() const { return m_entries.GetCount(); }
  // Borrowed; index below the count.
  T* GetAt(ULONG index) const { return m_entries.GetAt(index).Get(); }

  // The number of leading entries equal to x or ordered before it, by binary search; 0 for a
  // null x. Also the place where x belongs.
  ULONG FindUpperBound(const T* x) const { return FindUpperBound(m_entries, x); }

  // The same over any array sorted by the kind's order (a non-client list's docked parts).
  template <class Array>
  static ULONG FindUpperBound(const Array& array, const T* x) {
    const ULONG count = array.GetCount();
    if (x == nullptr || count == 0) return 0;
    const auto atOrBefore = [&](ULONG index) { return Kind::IsAtOrBefore(*array.GetAt(index), *x); };
    if (!atOrBefore(0)) return 0;
    if (atOrBefore(count - 1)) return count;
    ULONG low = 1;
    ULONG high = count - 1;
    while (low < high) {
      const ULONG middle = low + (high - low) / 2;
      if (atOrBefore(middle)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  // The first entry in registry order named exactly name (by code units), or null. Linear.
  RCPtr<T> Find(const String& name) const {
    for (ULONG index = 0; index < GetCount(); ++index) {
      if (Kind::GetName(*GetAt(index)) == name) return GetAt(index);
    }
    return nullptr;
  }

  // The registered entry whose content equals x's, named or anonymous; otherwise x itself,
  // registered as it is (the interned kinds without names).
  RCPtr<T> Intern(const RCPtr<T>& x) {
    const ULONG place = FindUpperBound(x.Get());
    if (T* equal = FindEqualNeighbour<false>(place, *x)) return equal;
    return Insert(place, x);
  }

  // As Intern for an x made without a name; a newly registered x is named "*" and its text form,
  // at the place found with the empty name.
  RCPtr<T> GetOrCreate(const RCPtr<T>& x) {
    const ULONG place = FindUpperBound(x.Get());
    if (T* equal = FindEqualNeighbour<false>(place, *x)) return equal;
    Kind::SetName(*x, String(u"*") + x->ToString());
    return Insert(place, x);
  }

  // For an x made with a requested name: null for a refused name. The entry of that name when its
  // content equals x's, else null. Otherwise an anonymous entry of equal content beside x's place
  // takes the name and is answered; else x is registered. Nothing changes when null is answered.
  RCPtr<T> GetOrCreateNamed(const RCPtr<T>& x) {
    const String& name = Kind::GetName(*x);
    if (IsRefusedName(name)) return nullptr;
    if (const RCPtr<T> named = Find(name)) return Kind::HasEqualContent(*named, *x) ? named : nullptr;
    const ULONG place = FindUpperBound(x.Get());
    if (T* anonymous = FindEqualNeighbour<true>(place, *x)) {
      Kind::SetName(*anonymous, name);
      return anonymous;
    }
    return Insert(place, x);
  }

  // Registers x at index and answers it; callers keep the order. Null, nothing registered, for an
  // index past the count (or a registry that cannot grow), so no internal count is left unheld.
  RCPtr<T> Insert(ULONG index, const RCPtr<T>& x) {
    if (m_entries.InsertItem(index, x) < 0) return nullptr;
    x->AddInternalRefs();
    return x;
  }

  // For CheckUnique: finds x by identity (linear) and drops the registry's reference and its
  // internal count. False when x is not registered.
  bool Remove(const T* x) { return RemoveInternalEntry(m_entries, x); }

  // Puts the entries in the kind's order again after some changed how they compare (a rename of a
  // name the order reads), equal ones kept in turn. Entries stay registered throughout.
  void Sort() { Sort(m_entries); }

  // The same over any array of the kind (a non-client list's docked parts). Insertion by swaps:
  // after a rename the array is sorted but for the few entries the name moved.
  template <class Array>
  static void Sort(Array& array) {
    for (ULONG index = 1; index < array.GetCount(); ++index) {
      for (ULONG at = index; at > 0 && !Kind::IsAtOrBefore(*array.GetAt(at - 1), *array.GetAt(at)); --at) {
        array.Swap(at - 1, at);
      }
    }
  }

  // Appends the entries' names in registry order, the anonymous ones only when asked.
  void AppendNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous) const {
    for (ULONG index = 0; index < GetCount(); ++index) {
      const String& name = Kind::GetName(*GetAt(index));
      if (includeAnonymous || !IsAnonymousName(name)) names.Add(name);
    }
  }

  // E_INVALIDARG for a refused new name or one in namesInUse (exact comparison); E_FAIL when no
  // entry is named oldName; otherwise that entry takes the new name in place: S_OK.
  QVRESULT Rename(const String& oldName, const String& newName, const StringArrayT<WCHAR, char>& namesInUse) {
    if (IsRefusedName(newName) || namesInUse.Find(newName, true, 0) >= 0) return E_INVALIDARG;
    const RCPtr<T> entry = Find(oldName);
    if (!entry) return E_FAIL;
    Kind::SetName(*entry, newName);
    return S_OK;
  }

 private:
  SortedRegistry() = default;

  // Entry place - 1, else entry place, when its content equals x's (and it is anonymous, when
  // asked); null otherwise.
  template <bool AnonymousOnly>
  T* FindEqualNeighbour(ULONG place, const T& x) const {
    for (const ULONG index : {place - 1, place}) {
      if (index >= GetCount()) continue;  // place - 1 wraps for place 0
      T* entry = GetAt(index);
      if constexpr (AnonymousOnly) {
        if (!IsAnonymousName(Kind::GetName(*entry))) continue;
      }
      if (Kind::HasEqualContent(*entry, x)) return entry;
    }
    return nullptr;
  }

  Entries m_entries;
};

}  // namespace Qv
