// Docked parts place a visual part against the edges of a rectangle; non-client lists group them
// (the frame edges, corners and ornaments that a look draws around or over its client area). Both
// are immutable and interned, so that holders compare them by identity; lists are named, anonymous
// ones "*" and their text form. A list's docked parts are always in docked-part order, the order in
// which looks lay them out and draw them. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

// The sides a part is tied to and its offsets, at scale 1; an optional fixed width and height.
struct DockingSpec {
  static constexpr LONG Left = 1;
  static constexpr LONG Top = 2;
  static constexpr LONG Right = 4;
  static constexpr LONG Bottom = 8;

  LONG sides = 0;
  LONG left = 0;
  LONG top = 0;
  // Added to the right and bottom edges: negative insets.
  LONG right = 0;
  LONG bottom = 0;
  bool hasWidth = false;
  LONG width = 0;
  bool hasHeight = false;
  LONG height = 0;

  // A width or height whose flag is clear is not compared.
  bool Equals(const DockingSpec& other) const;
  bool IsLessThan(const DockingSpec& other) const;
  // "sides:left:top:right:bottom", then ":W<width>" and ":H<height>" when given.
  StringT<WCHAR, char> ToString() const;
};

class LDockedPart : public virtual LRefCountedObject {
  struct RegistryKind;

 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LDockedPart, RegistryKind>;

  LDockedPart(const LDockedPart&) = delete;
  LDockedPart& operator=(const LDockedPart&) = delete;

  // The registered docked part of that content; never null.
  static RCPtr<LDockedPart> Create(const RCPtr<LVisualPartDescriptor>& visualPart, const DockingSpec& docking);
  static Registry& GetRegistry();

  // "<docking>:<visual part name>".
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LDockedPart() override;

  // The same visual-part object and equal docking; false for null.
  bool Equals(const LDockedPart* other) const;
  // By visual part (empty first), then docking; false for null.
  bool IsLessThan(const LDockedPart* other) const;

  const RCPtr<LVisualPartDescriptor>& GetVisualPart() const { return m_visualPart; }
  const DockingSpec& GetDocking() const { return m_docking; }

 private:
  LDockedPart(const RCPtr<LVisualPartDescriptor>& visualPart, const DockingSpec& docking);

  RCPtr<LVisualPartDescriptor> m_visualPart;
  DockingSpec m_docking;
};

struct LDockedPart::RegistryKind {
  static bool IsAtOrBefore(const LDockedPart& entry, const LDockedPart& x) {
    return entry.Equals(&x) || entry.IsLessThan(&x);
  }
  static bool HasEqualContent(const LDockedPart& a, const LDockedPart& b) { return a.Equals(&b); }
};

class LNonClientList : public virtual LRefCountedObject {
  struct RegistryKind;

 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LNonClientList, RegistryKind>;
  using Parts = ConstRCPtrArray<LDockedPart, 1, 0>;

  // Empty entries are skipped; the rest are held in docked-part order, equal ones kept in turn.
  // Docked parts come in any array of docked-part references (const or not).
  template <class Array>
  LNonClientList(const String& name, const Array& dockedParts) : m_name(name) {
    for (ULONG index = 0; index < dockedParts.GetCount(); ++index) AddPart(dockedParts.GetAt(index).Get());
  }
  LNonClientList(const LNonClientList&) = delete;
  LNonClientList& operator=(const LNonClientList&) = delete;

  // The registered list of that name and those parts; an anonymous list of those parts takes the
  // name. An empty name with no parts gives the no-list list. Null, nothing registered, for an
  // empty name with parts, a name beginning with "*", or a name registered with other parts.
  template <class Array>
  static RCPtr<LNonClientList> GetOrCreateNamed(const String& name, const Array& dockedParts) {
    if (Registry::IsAnonymousName(name)) return nullptr;
    return GetOrCreateNamed(RCPtr<LNonClientList>(new LNonClientList(name, dockedParts)));
  }
  // A registered list of those parts, named or anonymous; never null.
  template <class Array>
  static RCPtr<LNonClientList> GetOrCreate(const Array& dockedParts) {
    return GetRegistry().GetOrCreate(RCPtr<LNonClientList>(new LNonClientList(String(), dockedParts)));
  }
  // The registered list named exactly that; else, with `load`, the one the skin item loader reads.
  static RCPtr<LNonClientList> Find(const String& name, bool load);
  // Registered names (anonymous ones when asked) and stored ones, each once, sorted by code units.
  static ULONG GetNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous);
  // E_INVALIDARG for a new name that is empty, begins with "*" or is in use; E_FAIL when no list
  // has the old name; else S_OK, renamed in place, and the registries that order by the name are
  // put in order again (RegistryOrder.h).
  static QVRESULT Rename(const String& oldName, const String& newName);
  static Registry& GetRegistry();
  // Each registered list's docked parts, then the lists, in their order again after a rename of a
  // visual part or list (RegistryOrder.h).
  static void RestoreOrder();
  // The list that stands for no docked parts: empty name, never registered.
  static const RCPtr<LNonClientList>& GetNoList();

  // The docked parts' text forms, sorted by code units and joined; the name is not part of it.
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LNonClientList() override;

  // The same docked-part objects at every index; false for null.
  bool HasEqualParts(const LNonClientList* other) const;
  // Equal parts and names equal ignoring case.
  bool Equals(const LNonClientList* other) const;
  // Fewer parts first, then part by part, then names ignoring case; false for null.
  bool IsLessThan(const LNonClientList* other) const;

  const String& GetName() const { return m_name; }
  const Parts& GetDockedParts() const { return m_dockedParts; }

 private:
  static RCPtr<LNonClientList> GetOrCreateNamed(const RCPtr<LNonClientList>& list);
  void AddPart(const LDockedPart* part);

  String m_name;
  Parts m_dockedParts;
};

struct LNonClientList::RegistryKind {
  static bool IsAtOrBefore(const LNonClientList& entry, const LNonClientList& x) {
    return entry.Equals(&x) || entry.IsLessThan(&x);
  }
  static bool HasEqualContent(const LNonClientList& a, const LNonClientList& b) { return a.HasEqualParts(&b); }
  static const String& GetName(const LNonClientList& list) { return list.m_name; }
  static void SetName(LNonClientList& list, const String& name) { list.m_name = name; }
};

}  // namespace Qv
