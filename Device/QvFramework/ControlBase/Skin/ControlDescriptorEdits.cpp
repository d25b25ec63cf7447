// The designer's bulk edits over every listed control descriptor, and descriptor equality.
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"

#include <vector>

namespace Qv {
namespace {

using String = LControlDescriptor::String;
using Descriptors = LControlDescriptor::Descriptors;

// The descriptors listed now, held, so that an edit that makes new ones does not walk them too.
std::vector<RCPtr<LControlDescriptor>> ListedNow() {
  // Copies references to every listed descriptor so they stay alive and the walk is fixed before
  // any edit runs.
  const LControlDescriptor::List& list = LControlDescriptor::GetList();
  std::vector<RCPtr<LControlDescriptor>> listed;
  listed.reserve(list.GetCount());
  for (ULONG index = 0; index < list.GetCount(); ++index) listed.emplace_back(list.GetAt(index));
  return listed;
}

bool IsSkipped(const Descriptors& skip, const LControlDescriptor* descriptor) {
  for (ULONG index = 0; index < skip.GetCount(); ++index) {
    // Matches by object identity, with a linear scan for each descriptor walked.
    if (skip.GetAt(index).Get() == descriptor) return true;
  }
  return false;
}

// Both absent, or both present and equal by equal.
template <class T, class Equal>
bool BothAbsentOrEqual(const T* a, const T* b, Equal equal) {
  // When either side is null, they are equal only when both are null.
  if (a == nullptr || b == nullptr) return a == b;
  return equal(*a, *b);
}

bool HaveSameBaseLooks(const LookList* a, const LookList* b) {
  // A missing list counts as empty, so a null list and an empty list compare equal.
  const ULONG count = a != nullptr ? a->GetCount() : 0;
  if (count != (b != nullptr ? b->GetCount() : 0)) return false;
  for (ULONG index = 0; index < count; ++index) {
    const LLookDescriptor* left = a->GetAt(index).Get();
    const LLookDescriptor* right = b->GetAt(index).Get();
    if (!BothAbsentOrEqual(left, right, [](const LLookDescriptor& l, const LLookDescriptor& r) {
          // Base looks are compared by object identity. Overrides are not compared.
          return l.GetBaseLook().Get() == r.GetBaseLook().Get();
        })) {
      return false;
    }
  }
  return true;
}

bool HaveSameChildren(const LSkinDescriptor::SubControls& a, const LSkinDescriptor::SubControls& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (ULONG index = 0; index < a.GetCount(); ++index) {
    // Children are compared as the same descriptor objects at the same index.
    if (a.GetAt(index).Get() != b.GetAt(index).Get()) return false;
  }
  return true;
}

// A new look list of the source's base looks, each entry with the overrides of the old list's
// entry at its index.
RCPtr<LookList> LooksKeepingOverrides(const LookList* source, const LookList* old) {
  const RCPtr<LookList> looks(new LookList());
  const ULONG count = source != nullptr ? source->GetCount() : 0;
  for (ULONG index = 0; index < count; ++index) {
    const LLookDescriptor* entry = source->GetAt(index).Get();
    // A null entry in the source stays null in the new list.
    const RCPtr<LLookDescriptor> made = entry != nullptr ? LLookDescriptor::Create(entry->GetBaseLook()) : nullptr;
    // Overrides come from the old list's entry at the same index. With a 3-entry source and a
    // 2-entry old list, the third entry gets none.
    const LLookDescriptor* previous = old != nullptr && index < old->GetCount() ? old->GetAt(index).Get() : nullptr;
    if (made && previous != nullptr) {
      made->SetOverrides(previous->GetClientPartOverride(), previous->GetNonClientListOverride(),
                         previous->GetTextDescriptorOverride());
    }
    looks->AddItem(made);
  }
  return looks;
}

}  // namespace

ULONG LControlDescriptor::RenameClass(const String& oldName, const String& newName, const Descriptors& skip) {
  // With an empty old name nothing matches and 0 is returned.
  if (oldName.IsEmpty()) return 0;
  ULONG count = 0;
  for (const RCPtr<LControlDescriptor>& d : ListedNow()) {
    if (IsSkipped(skip, d.Get())) continue;
    // The count includes matches left unchanged because the new name is empty or the same. The
    // continue means a renamed descriptor is not also checked as an owned one.
    if (d->m_className == oldName) {
      if (!newName.IsEmpty() && !(newName == d->m_className)) {
        d->m_className = newName;
        // The skin identifier is rebuilt from the new class name and the unchanged skin name.
        if (d->m_skin) d->m_skin->SetIdentifier(LSkinIdentifier::GetOrCreate(newName, d->m_skin->GetSkinName()));
      }
      ++count;
      continue;
    }
    // An empty new name would turn the owned descriptors into roots of an application skin.
    if (!newName.IsEmpty() && d->GetOwnerClassName() == oldName) {
      d->SetIdentifier(LControlIdentifier::GetOrCreate(newName, d->GetOwnerSkinName(), d->GetName()));
    }
  }
  return count;
}

ULONG LControlDescriptor::RenameSkin(const ConstRCPtr<LSkinIdentifier>& skin, const String& newSkinName,
                                     const Descriptors& skip) {
  if (!skin) return 0;
  const ConstRCPtr<LSkinIdentifier> old = skin;  // the caller's holder may be one the edit replaces
  // Built once and set on every matching skin, so all of them share one identifier.
  const ConstRCPtr<LSkinIdentifier> renamed = LSkinIdentifier::GetOrCreate(old->GetClassName(), newSkinName);
  ULONG count = 0;
  for (const RCPtr<LControlDescriptor>& d : ListedNow()) {
    if (IsSkipped(skip, d.Get())) continue;
    if (d->m_skin && d->m_skin->GetIdentifier() == old) {
      d->m_skin->SetIdentifier(renamed);
      // Only renamed skins are counted. Children whose identifiers are rebuilt below are not.
      ++count;
    }
    if (d->m_identifier && d->m_identifier->GetSkin() == old) {
      // The child's identifier keeps its name and moves to the renamed skin.
      d->SetIdentifier(LControlIdentifier::GetOrCreate(old->GetClassName(), newSkinName, d->GetName()));
    }
  }
  return count;
}

ULONG LControlDescriptor::ApplyToAllInstances(const ConstRCPtr<LControlIdentifier>& identifier,
                                              const ConstRCPtr<LControlDescriptor>& source, const Descriptors& skip) {
  if (!identifier || !source) return 0;
  // Copies are made once here, before the walk, and shared by every target descriptor. Only the
  // font is copied for each target.
  ConstRCPtr<LStringTable> stringTable;
  if (source->m_stringTable) {
    const RCPtr<LStringTable> copy(new LStringTable(*source->m_stringTable));
    // The shared copy falls back to English, whatever the source table had.
    copy->fallbackLanguage = LanguageEnglish;
    stringTable = copy;
  }
  const ConstRCPtr<LCreateParamTable> createParams =
      source->m_createParams ? new LCreateParamTable(*source->m_createParams) : nullptr;
  const ConstRCPtr<LLayoutDescriptor> layout = source->m_layout ? new LLayoutDescriptor(*source->m_layout) : nullptr;
  // One clone of the source skin is shared by all targets.
  const RCPtr<LSkinDescriptor> skin = source->m_skin ? source->m_skin->Clone(String(), false) : nullptr;

  ULONG count = 0;
  for (const RCPtr<LControlDescriptor>& d : ListedNow()) {
    if (!(d->m_identifier == identifier) || IsSkipped(skip, d.Get())) continue;
    // A target that the clone's subcontrols already reach is skipped, because giving it that skin
    // would place it inside its own subtree.
    if (skin && SubControlsReach(*skin->GetSubControls(), d.Get())) continue;
    d->m_stringTable = stringTable;
    d->m_createParams = createParams;
    // An equal existing layout is kept, so its object is only replaced when the content differs.
    if (layout && !(d->m_layout && d->m_layout->Equals(*layout))) d->m_layout = layout;
    // Each target gets its own font. A missing source font gives a default one.
    d->m_font = source->m_font ? new LFontDescriptor(*source->m_font) : new LFontDescriptor();
    d->m_fontInheritsFromParent = source->m_fontInheritsFromParent;
    if (skin) d->SetSkin(skin);
    ++count;
  }
  return count;
}

ULONG LControlDescriptor::ApplySkinToAllUsers(const ConstRCPtr<LSkinIdentifier>& skin,
                                              const ConstRCPtr<LSkinDescriptor>& source, const Descriptors& skip) {
  if (!skin || !source) return 0;
  const RCPtr<LSkinDescriptor::SubControls> children = source->GetSubControls();
  // The arrays the skins had are let go only after the walk, which may still be inside them.
  std::vector<RCPtr<LSkinDescriptor::SubControls>> replaced;
  ULONG count = 0;
  for (const RCPtr<LControlDescriptor>& d : ListedNow()) {
    if (!d->m_skin || !(d->m_skin->GetIdentifier() == skin) || IsSkipped(skip, d.Get())) continue;
    // A user that the new children reach is skipped, because sharing them would put the user
    // inside itself.
    if (SubControlsReach(*children, d.Get())) continue;
    // New looks take the source's base looks but keep this skin's own overrides, index by index.
    d->m_skin->SetLookList(LooksKeepingOverrides(source->GetLookList().Get(), d->m_skin->GetLookList().Get()));
    replaced.push_back(d->m_skin->GetSubControls());
    // Every updated skin shares the one source array, so a later change to it shows in all of
    // them.
    d->m_skin->ShareSubControls(children);
    ++count;
  }
  return count;
}

bool LControlDescriptor::Equals(const LControlDescriptor* other) const {
  if (other == nullptr) return false;
  // Identifiers are compared by field, not by object.
  const auto sameFields = [](const auto& a, const auto& b) { return a.HasEqualFields(b); };
  const LSkinIdentifier* skin = m_skin ? m_skin->GetIdentifier().Get() : nullptr;
  const LSkinIdentifier* otherSkin = other->m_skin ? other->m_skin->GetIdentifier().Get() : nullptr;
  return BothAbsentOrEqual(m_identifier.Get(), other->m_identifier.Get(), sameFields) &&
         BothAbsentOrEqual(skin, otherSkin, sameFields) &&
         BothAbsentOrEqual(m_layout.Get(), other->m_layout.Get(),
                           [](const LLayoutDescriptor& a, const LLayoutDescriptor& b) { return a.Equals(b); }) &&
         BothAbsentOrEqual(m_createParams.Get(), other->m_createParams.Get(),
                           [](const LCreateParamTable& a, const LCreateParamTable& b) {
                             return a.GetParams() == b.GetParams();
                           }) &&
         BothAbsentOrEqual(m_stringTable.Get(), other->m_stringTable.Get(),
                           [](const LStringTable& a, const LStringTable& b) { return a.HasEqualEntries(b); }) &&
         BothAbsentOrEqual(m_font.Get(), other->m_font.Get(),
                           [](const LFontDescriptor& a, const LFontDescriptor& b) { return a.Equals(&b); }) &&
         m_fontInheritsFromParent == other->m_fontInheritsFromParent &&
         HaveSameBaseLooks(m_skin ? m_skin->GetLookList().Get() : nullptr,
                           other->m_skin ? other->m_skin->GetLookList().Get() : nullptr) &&
         (!m_skin || !other->m_skin || HaveSameChildren(*m_skin->GetSubControls(), *other->m_skin->GetSubControls()));
}

QVRESULT LControlDescriptor::SetFontDescriptor(const LFontDescriptor* font, bool inheritsFromParent) {
  // The descriptor always owns a fresh copy, and a null font gives a default one. The result is
  // always 0.
  m_font = font ? new LFontDescriptor(*font) : new LFontDescriptor();
  m_fontInheritsFromParent = inheritsFromParent;
  return 0;
}

}  // namespace Qv
