/*
 * Implements the registered looks and the look-list entries that refer to them. The factory
 * methods build a candidate look and hand it to the registry, returning the registry's answer
 * rather than the candidate. A lookup by name asks the registry first and only then the skin item
 * loader. Looks are compared by client part, non-client list and text, with the name breaking
 * ties. An entry's effective getters prefer its override, turn the no-list and no-text sentinels
 * into a shared null, and otherwise fall back to the base look.
 */
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/RegistryOrder.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"

namespace Qv {
namespace {

using String = LLookDescriptorBase::String;

// -1, 0 or 1 as a's part is before, with or after b's by the part's own order and equality; an
// absent part comes first.
template <class Part>
int CompareParts(const Part* a, const Part* b) {
  // Two absent parts are equal, and an absent part sorts before a present one: a null with a
  // non-null gives -1, and the swapped pair gives 1.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  // A part that is neither less than nor equal to the other counts as after it, so the part's own
  // IsLessThan and Equals must agree for this to be a strict order.
  if (a->IsLessThan(b)) return -1;
  return a->Equals(b) ? 0 : 1;
}

}  // namespace

LLookDescriptorBase::LLookDescriptorBase(const String& name, const ConstRCPtr<LDockedPart>& clientPart,
                                         const ConstRCPtr<LNonClientList>& nonClientList,
                                         const ConstRCPtr<LLookTextDescriptor>& text)
    : m_name(name), m_clientPart(clientPart), m_nonClientList(nonClientList), m_text(text) {}

LLookDescriptorBase::~LLookDescriptorBase() = default;

LLookDescriptorBase::Registry& LLookDescriptorBase::GetRegistry() { return Registry::Get(); }

RCPtr<LLookDescriptorBase> LLookDescriptorBase::GetOrCreateNamed(const String& name,
                                                                 const ConstRCPtr<LDockedPart>& clientPart,
                                                                 const ConstRCPtr<LNonClientList>& nonClientList,
                                                                 const ConstRCPtr<LLookTextDescriptor>& text) {
  // Without a client part, or with a name the registry refuses, null is returned before any
  // candidate is built.
  if (!clientPart || Registry::IsRefusedName(name)) return nullptr;
  // The candidate carries the name; whatever the registry returns is the caller's look, which may
  // be an earlier registration rather than this object.
  return GetRegistry().GetOrCreateNamed(
      RCPtr<LLookDescriptorBase>(new LLookDescriptorBase(name, clientPart, nonClientList, text)));
}

RCPtr<LLookDescriptorBase> LLookDescriptorBase::GetOrCreate(const ConstRCPtr<LDockedPart>& clientPart,
                                                            const ConstRCPtr<LNonClientList>& nonClientList,
                                                            const ConstRCPtr<LLookTextDescriptor>& text) {
  if (!clientPart) return nullptr;
  // An empty name marks the candidate as anonymous.
  return GetRegistry().GetOrCreate(
      RCPtr<LLookDescriptorBase>(new LLookDescriptorBase(String(), clientPart, nonClientList, text)));
}

RCPtr<LLookDescriptorBase> LLookDescriptorBase::Find(const String& name, bool load) {
  // The registry answers first; the loader is only consulted on a miss.
  if (RCPtr<LLookDescriptorBase> found = GetRegistry().Find(name)) return found;
  ISkinItemLoader* loader = ISkinItemLoader::Get();
  // With load false or no loader installed, a miss gives null.
  if (!load || loader == nullptr) return nullptr;
  return loader->LoadLook(name);
}

ULONG LLookDescriptorBase::GetLookNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous) {
  // The array is cleared first, so it holds only this call's names.
  names.RemoveAll();
  GetRegistry().AppendNames(names, includeAnonymous);
  // The loader's stored names are added after the registered ones; the returned count is that
  // helper's answer.
  return ISkinItemLoader::AddStoredNames(names, &ISkinItemLoader::GetLookNames);
}

QVRESULT LLookDescriptorBase::Rename(const String& oldName, const String& newName) {
  StringArrayT<WCHAR, char> inUse;
  // The in-use set holds registered names and stored ones but not anonymous ones, so a rename
  // cannot take a name the loader could still read.
  GetLookNames(inUse, false);
  const QVRESULT result = GetRegistry().Rename(oldName, newName, inUse);
  // Registries order by name, so every registry is sorted again, but only after a rename that
  // succeeded.
  if (result == S_OK) RestoreRegistryOrders();
  return result;
}

ULONG LLookDescriptorBase::FindUpperBound(const LLookDescriptorBase* x) { return GetRegistry().FindUpperBound(x); }

String LLookDescriptorBase::ToString() const {
  // Example: client part "A", list "L" and no text give "A:L"; without a client part but with a
  // list, the form begins with ":".
  String text = m_clientPart ? m_clientPart->ToString() : String();
  if (m_nonClientList) text += String(u":") + m_nonClientList->GetName();
  if (m_text) text += String(u":") + m_text->ToString();
  return text;
}

QVRESULT LLookDescriptorBase::CheckUnique() {
  // The look leaves the registry first; S_OK only when no internal reference remains and exactly
  // one reference is counted.
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

bool LLookDescriptorBase::HasEqualParts(const LLookDescriptorBase* other) const {
  return other != nullptr && CompareParts(m_clientPart.Get(), other->m_clientPart.Get()) == 0 &&
         CompareParts(m_nonClientList.Get(), other->m_nonClientList.Get()) == 0 &&
         CompareParts(m_text.Get(), other->m_text.Get()) == 0;
}

bool LLookDescriptorBase::IsLessThan(const LLookDescriptorBase* other) const {
  if (other == nullptr) return false;
  // All three comparisons are made up front; the first non-zero one decides.
  const int steps[] = {
      CompareParts(m_clientPart.Get(), other->m_clientPart.Get()),
      CompareParts(m_nonClientList.Get(), other->m_nonClientList.Get()),
      CompareParts(m_text.Get(), other->m_text.Get()),
  };
  for (const int order : steps) {
    if (order != 0) return order < 0;
  }
  // Names decide only between looks of equal parts.
  return m_name.Less(other->m_name);
}

bool LLookDescriptorBase::IsLessOrEqual(const LLookDescriptorBase* other) const {
  if (other == nullptr) return false;
  // The registry's at-or-before test rests on this, so equal parts with the same name count as at
  // the position.
  return (HasEqualParts(other) && m_name == other->m_name) || IsLessThan(other);
}

LLookDescriptor::LLookDescriptor(const ConstRCPtr<LLookDescriptorBase>& baseLook) : m_baseLook(baseLook) {}

LLookDescriptor::~LLookDescriptor() = default;

RCPtr<LLookDescriptor> LLookDescriptor::Create(const ConstRCPtr<LLookDescriptorBase>& baseLook) {
  // Refusing a null base is what lets the other methods dereference m_baseLook unchecked.
  if (!baseLook) return nullptr;
  return RCPtr<LLookDescriptor>(new LLookDescriptor(baseLook));
}

void LLookDescriptor::GetBaseParts(ConstRCPtr<LDockedPart>& clientPart, ConstRCPtr<LNonClientList>& nonClientList,
                                   ConstRCPtr<LLookTextDescriptor>& text) const {
  clientPart = m_baseLook->GetClientPart();
  nonClientList = m_baseLook->GetNonClientList();
  text = m_baseLook->GetTextDescriptor();
}

RCPtr<LLookDescriptor> LLookDescriptor::Copy(const ConstRCPtr<LLookDescriptor>& source, bool dropOverrides) {
  if (!source) return nullptr;
  const RCPtr<LLookDescriptor> copy = Create(source->m_baseLook);
  // The copy holds the same override objects as the source, not copies of them.
  if (copy && !dropOverrides) copy->SetOverrides(source->m_clientPart, source->m_nonClientList, source->m_text);
  return copy;
}

QVRESULT LLookDescriptor::SetOverrides(const ConstRCPtr<LDockedPart>& clientPart,
                                       const ConstRCPtr<LNonClientList>& nonClientList,
                                       const ConstRCPtr<LLookTextDescriptor>& text) {
  m_clientPart = clientPart;
  m_nonClientList = nonClientList;
  m_text = text;
  // Null clears an override; nothing is checked, so the result is always S_OK.
  return S_OK;
}

LLookDescriptor::String LLookDescriptor::ToString() const { return m_baseLook->ToString(); }

const ConstRCPtr<LDockedPart>& LLookDescriptor::GetEffectiveClientPart() const {
  return m_clientPart ? m_clientPart : m_baseLook->GetClientPart();
}

const ConstRCPtr<LNonClientList>& LLookDescriptor::GetEffectiveNonClientList() const {
  // A function-local static, so the returned reference outlives the call.
  static const ConstRCPtr<LNonClientList> none;
  // The sentinel is tested before the fallback, so a no-list override hides the base look's list
  // rather than falling through to it.
  if (m_nonClientList.Get() == LNonClientList::GetNoList().Get()) return none;
  return m_nonClientList ? m_nonClientList : m_baseLook->GetNonClientList();
}

const ConstRCPtr<LLookTextDescriptor>& LLookDescriptor::GetEffectiveTextDescriptor() const {
  static const ConstRCPtr<LLookTextDescriptor> none;
  // As with lists: the no-text override gives null, not the base look's text.
  if (m_text.Get() == LLookTextDescriptor::GetNoText().Get()) return none;
  return m_text ? m_text : m_baseLook->GetTextDescriptor();
}

}  // namespace Qv
