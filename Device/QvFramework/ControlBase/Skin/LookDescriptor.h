// Look descriptors: the registered, immutable description of one appearance of a control (a
// client docked part, an optional non-client list, optional label text), interned by parts and
// name. A skin's look list holds look-list entries, each referring to a registered look and
// replacing any of its three parts for that one use; an entry's index is the look index that
// controls select. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookTextDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LLookDescriptorBase : public virtual LRefCountedObject {
  struct RegistryKind;

 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LLookDescriptorBase, RegistryKind>;

  LLookDescriptorBase(const LLookDescriptorBase&) = delete;
  LLookDescriptorBase& operator=(const LLookDescriptorBase&) = delete;

  // The registered look of that name and parts; an anonymous look of those parts takes the name.
  // Null, nothing registered, for an empty name, one beginning with "*", no client part, or a name
  // registered with other parts.
  static RCPtr<LLookDescriptorBase> GetOrCreateNamed(const String& name, const ConstRCPtr<LDockedPart>& clientPart,
                                                     const ConstRCPtr<LNonClientList>& nonClientList,
                                                     const ConstRCPtr<LLookTextDescriptor>& text);
  // A registered look of those parts, named or anonymous; null only without client part.
  static RCPtr<LLookDescriptorBase> GetOrCreate(const ConstRCPtr<LDockedPart>& clientPart,
                                                const ConstRCPtr<LNonClientList>& nonClientList,
                                                const ConstRCPtr<LLookTextDescriptor>& text);
  // The registered look named exactly that; else, with `load`, the one the skin item loader reads.
  static RCPtr<LLookDescriptorBase> Find(const String& name, bool load);
  // Registered names (anonymous ones when asked) and stored ones, each once, sorted by code units.
  static ULONG GetLookNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous);
  // E_INVALIDARG for a new name that is empty, begins with "*" or is in use; E_FAIL when no look
  // has the old name; else S_OK, renamed in place, and the registries that order by the name are
  // put in order again (RegistryOrder.h).
  static QVRESULT Rename(const String& oldName, const String& newName);
  // The registry position of x: the count of leading entries ordered before it or equal to it.
  static ULONG FindUpperBound(const LLookDescriptorBase* x);
  static Registry& GetRegistry();

  // The client part's text form, then ":" and the list's name and ":" and the text's form, each
  // when present.
  String ToString() const override;
  QVRESULT CheckUnique() override;
  ~LLookDescriptorBase() override;

  // The three parts equal by their own order and equality; names ignored. False for null.
  bool HasEqualParts(const LLookDescriptorBase* other) const;
  // Client part, list, text (absent first), then names by code units; false for null.
  bool IsLessThan(const LLookDescriptorBase* other) const;
  // Equal parts and the same name, or IsLessThan.
  bool IsLessOrEqual(const LLookDescriptorBase* other) const;

  const String& GetName() const { return m_name; }
  const ConstRCPtr<LDockedPart>& GetClientPart() const { return m_clientPart; }
  const ConstRCPtr<LNonClientList>& GetNonClientList() const { return m_nonClientList; }
  const ConstRCPtr<LLookTextDescriptor>& GetTextDescriptor() const { return m_text; }

 private:
  LLookDescriptorBase(const String& name, const ConstRCPtr<LDockedPart>& clientPart,
                      const ConstRCPtr<LNonClientList>& nonClientList, const ConstRCPtr<LLookTextDescriptor>& text);

  String m_name;
  ConstRCPtr<LDockedPart> m_clientPart;
  ConstRCPtr<LNonClientList> m_nonClientList;
  ConstRCPtr<LLookTextDescriptor> m_text;
};

struct LLookDescriptorBase::RegistryKind {
  static bool IsAtOrBefore(const LLookDescriptorBase& entry, const LLookDescriptorBase& x) {
    return entry.IsLessOrEqual(&x);
  }
  static bool HasEqualContent(const LLookDescriptorBase& a, const LLookDescriptorBase& b) {
    return a.HasEqualParts(&b);
  }
  static const String& GetName(const LLookDescriptorBase& look) { return look.m_name; }
  static void SetName(LLookDescriptorBase& look, const String& name) { look.m_name = name; }
};

// A look-list entry: a registered look whose parts it may override. An override holding the
// no-list list or the no-text descriptor stands for none.
class LLookDescriptor : public LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;

  LLookDescriptor(const LLookDescriptor&) = delete;
  LLookDescriptor& operator=(const LLookDescriptor&) = delete;

  // An entry without overrides; null for no base look.
  static RCPtr<LLookDescriptor> Create(const ConstRCPtr<LLookDescriptorBase>& baseLook);
  // An entry of the source's base look, with its overrides unless they are dropped; null for null.
  static RCPtr<LLookDescriptor> Copy(const ConstRCPtr<LLookDescriptor>& source, bool dropOverrides);

  // Each replaces its override; null clears it. S_OK.
  QVRESULT SetOverrides(const ConstRCPtr<LDockedPart>& clientPart, const ConstRCPtr<LNonClientList>& nonClientList,
                        const ConstRCPtr<LLookTextDescriptor>& text);

  // The base look's text form; overrides do not show.
  String ToString() const override;
  ~LLookDescriptor() override;

  // The base look's three parts, whatever the overrides; an entry always has a base look.
  void GetBaseParts(ConstRCPtr<LDockedPart>& clientPart, ConstRCPtr<LNonClientList>& nonClientList,
                    ConstRCPtr<LLookTextDescriptor>& text) const;
  // The override where set, else the base look's; null for the no-list and no-text overrides.
  const ConstRCPtr<LDockedPart>& GetEffectiveClientPart() const;
  const ConstRCPtr<LNonClientList>& GetEffectiveNonClientList() const;
  const ConstRCPtr<LLookTextDescriptor>& GetEffectiveTextDescriptor() const;

  const ConstRCPtr<LLookDescriptorBase>& GetBaseLook() const { return m_baseLook; }
  const ConstRCPtr<LDockedPart>& GetClientPartOverride() const { return m_clientPart; }
  const ConstRCPtr<LNonClientList>& GetNonClientListOverride() const { return m_nonClientList; }
  const ConstRCPtr<LLookTextDescriptor>& GetTextDescriptorOverride() const { return m_text; }

 private:
  explicit LLookDescriptor(const ConstRCPtr<LLookDescriptorBase>& baseLook);

  ConstRCPtr<LLookDescriptorBase> m_baseLook;
  ConstRCPtr<LDockedPart> m_clientPart;
  ConstRCPtr<LNonClientList> m_nonClientList;
  ConstRCPtr<LLookTextDescriptor> m_text;
};

// A skin's looks by look index; the same entry may stand at several indices.
using LookList = LRCPtrArray<LLookDescriptor, 1, 0>;

}  // namespace Qv
