/*
 * Holds the loaded application's skins and locales and walks them. SetLanguage pushes one language
 * pair into every skin table and every root. CollectStringTables and FindStringTable visit each
 * skin's own table and then its root trees, skins in order. Equals compares two descriptors
 * position by position. The loaded descriptor lives in a single process-wide slot, read by
 * GetApplicationDescriptor and replaced by SetApplicationDescriptor.
 */
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/DescriptorWalk.h"

namespace Qv {
namespace {

RCPtr<LApplicationDescriptor>& LoadedDescriptor() {
  // Never destroyed: the descriptor may still be set at exit, and its release reaches the
  // registries, which outlive every static.
  static RCPtr<LApplicationDescriptor>* const loaded = new RCPtr<LApplicationDescriptor>();
  return *loaded;
}

// The designer's own skin, whose texts are the designer's and not the application's.
bool IsSkinningSkin(const LAppSkin& skin) { return skin.GetName().Name == u"Framework.Skinning"; }

// Enters table under key when the key is new. Otherwise a different table object is a conflict,
// and with share an equal one is replaced through replace by the entered table.
template <class Replace>
ULONG Enter(LApplicationDescriptor::StringTableMap& map, const ConstRCPtr<LControlIdentifier>& key,
            const ConstRCPtr<LStringTable>& table, bool share, Replace replace) {
  // A missing key or table is neither entered nor counted.
  if (!key || !table) return 0;
  // emplace keeps an existing entry, so the first table met for an identifier stays; added tells
  // the two cases apart.
  const auto [entry, added] = map.emplace(key, table);
  // The same table object met again under its key, as when holders share one table, is no
  // conflict.
  if (added || entry->second == table) return 0;
  // The replace callback points the later holder at the entered table, leaving both with one
  // object; it still counts as a conflict.
  if (share && entry->second->HasEqualEntries(*table)) replace(entry->second);
  return 1;
}

bool HaveEqualFonts(const LFontDescriptor* a, const LFontDescriptor* b) {
  // Null equals only null.
  if (a == nullptr || b == nullptr) return a == b;
  return a->Equals(b);
}

bool HaveEqualTables(const LStringTable* a, const LStringTable* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->HasEqualEntries(*b);
}

bool HaveEqualRoots(const LAppSkin::Roots& a, const LAppSkin::Roots& b) {
  if (a.GetCount() != b.GetCount()) return false;
  for (ULONG index = 0; index < a.GetCount(); ++index) {
    const LControlDescriptor* root = a.GetAt(index).Get();
    const LControlDescriptor* otherRoot = b.GetAt(index).Get();
    // A null slot matches only a null slot; non-null roots compare through Equals.
    if (root == nullptr ? otherRoot != nullptr : !root->Equals(otherRoot)) return false;
  }
  return true;
}

bool HaveEqualSkins(const LAppSkin& a, const LAppSkin& b) {
  return a.GetName().MatchesIgnoringCase(b.GetName()) && HaveEqualFonts(a.GetFont().Get(), b.GetFont().Get()) &&
         HaveEqualTables(a.GetStringTable().Get(), b.GetStringTable().Get()) &&
         HaveEqualRoots(a.GetRoots(), b.GetRoots());
}

}  // namespace

LApplicationDescriptor::LApplicationDescriptor(const String& name) : m_name(name) {
  // The list starts with the same value as m_language's default.
  m_locales.AddItem(9);
}

LApplicationDescriptor::~LApplicationDescriptor() = default;

RCPtr<LApplicationDescriptor> LApplicationDescriptor::Create(const String& name,
                                                             const RCPtrArray<LAppSkin, 1, 0>& skins) {
  const RCPtr<LApplicationDescriptor> descriptor(new LApplicationDescriptor(name));
  for (ULONG index = 0; index < skins.GetCount(); ++index) {
    descriptor->m_skins.AddItem(skins.GetAt(index));
  }
  return descriptor;
}

void LApplicationDescriptor::SetLanguage(ULONG language, ULONG fallback) {
  // A locale is listed when Find does not answer 0xFFFFFFFF.
  const auto isListed = [this](ULONG locale) { return m_locales.Find(locale) != 0xFFFFFFFF; };
  // An unlisted locale drops to its low 8 bits: 0x0409 unlisted gives 0x09.
  const auto candidate = [&](ULONG locale) { return isListed(locale) ? locale : locale & 0xFF; };
  const ULONG chosen = candidate(language);
  // The fallback goes through the same reduction but is not checked again, so its low bits reach
  // the tables even when unlisted.
  const ULONG fallbackChosen = candidate(fallback);
  // Only the language gets this second check: when neither it nor its low 8 bits is listed, it
  // becomes 9.
  m_language = isListed(chosen) ? chosen : 9;
  const LONG current = static_cast<LONG>(m_language);
  const LONG second = static_cast<LONG>(fallbackChosen);
  for (ULONG index = 0; index < m_skins.GetCount(); ++index) {
    const RCPtr<LAppSkin>& skin = m_skins.GetAt(index);
    if (!skin) continue;
    if (skin->GetStringTable()) {
      // The locales are the application's: every holder of a shared table is to answer in them.
      LStringTable& table = const_cast<LStringTable&>(*skin->GetStringTable());
      table.language = current;
      table.fallbackLanguage = second;
    }
    const LAppSkin::Roots& roots = skin->GetRoots();
    for (ULONG root = 0; root < roots.GetCount(); ++root) {
      // Each non-null root gets the same pair through SetStringTableLocales.
      if (roots.GetAt(root)) roots.GetAt(root)->SetStringTableLocales(current, second);
    }
  }
}

void LApplicationDescriptor::CopyLocalesFrom(const LApplicationDescriptor& source) {
  m_locales = source.m_locales;
  m_language = source.m_language;
}

RCPtr<LAppSkin> LApplicationDescriptor::FindAppSkin(const AppSkinName& name) const {
  // Walks from the end, so the last matching skin wins.
  for (ULONG index = m_skins.GetCount(); index-- > 0;) {
    const RCPtr<LAppSkin>& skin = m_skins.GetAt(index);
    if (skin && skin->GetName().MatchesIgnoringCase(name)) return skin;
  }
  return nullptr;
}

ULONG LApplicationDescriptor::CollectStringTables(StringTableMap& map, bool share) {
  // The public form always leaves the skin "Framework.Skinning" out.
  return CollectStringTables(map, share, false);
}

ULONG LApplicationDescriptor::CollectStringTables(StringTableMap& map, bool share, bool withSkinning) const {
  // Clearing first keeps entries and the conflict count to this pass only.
  map.clear();
  ULONG conflicts = 0;
  for (ULONG index = 0; index < m_skins.GetCount(); ++index) {
    LAppSkin* skin = m_skins.GetAt(index).Get();
    if (skin == nullptr || (!withSkinning && IsSkinningSkin(*skin))) continue;
    // The skin's own table goes in before its trees', so the skin's is met first.
    conflicts += Enter(map, skin->GetRootIdentifier(), skin->GetStringTable(), share,
                       [&](const ConstRCPtr<LStringTable>& entered) { skin->SetStringTable(entered); });
    const LAppSkin::Roots& roots = skin->GetRoots();
    for (ULONG root = 0; root < roots.GetCount(); ++root) {
      // Each descriptor ForEach yields enters under its own identifier and may likewise be pointed
      // at the entered table.
      DescriptorWalk::ForEach(roots.GetAt(root).Get(), [&](LControlDescriptor& d) {
        conflicts += Enter(map, d.GetIdentifier(), d.GetStringTable(), share,
                           [&](const ConstRCPtr<LStringTable>& entered) { d.SetStringTable(entered); });
      });
    }
  }
  return conflicts;
}

LApplicationDescriptor::StringIds LApplicationDescriptor::GetAllStringIds() const {
  StringTableMap map;
  // withSkinning is true so the designer's ids count too, and share is false so no holder's table
  // is replaced.
  CollectStringTables(map, false, true);
  StringIds ids;
  for (const auto& [identifier, table] : map) {
    // The set keeps each id once across tables.
    for (const auto& [id, entry] : table->GetEntries()) ids.insert(id);
  }
  return ids;
}

ConstRCPtr<LStringTable> LApplicationDescriptor::FindStringTable(const ConstRCPtr<LControlIdentifier>& identifier) const {
  if (!identifier) return nullptr;
  for (ULONG index = 0; index < m_skins.GetCount(); ++index) {
    const LAppSkin* skin = m_skins.GetAt(index).Get();
    if (skin == nullptr || IsSkinningSkin(*skin)) continue;
    ConstRCPtr<LStringTable> candidate;
    // Identifiers compare as ConstRCPtr values here.
    if (skin->GetRootIdentifier() == identifier) {
      candidate = skin->GetStringTable();
    } else {
      // The loop stops at the first root whose found descriptor has a table; a found descriptor
      // without one lets the search go on.
      for (ULONG root = 0; root < skin->GetRoots().GetCount() && !candidate; ++root) {
        const LControlDescriptor* descriptor = skin->GetRoots().GetAt(root).Get();
        const RCPtr<LControlDescriptor> found = descriptor != nullptr ? descriptor->FindById(identifier) : nullptr;
        if (found) candidate = found->GetStringTable();
      }
    }
    // A skin that yields no table does not end the search; a later skin may still answer.
    if (candidate) return candidate;
  }
  return nullptr;
}

bool LApplicationDescriptor::Equals(const LApplicationDescriptor* other) const {
  if (other == nullptr || !(m_name == other->m_name)) return false;
  // Counts are checked first, so the loops below can index other's lists without a bounds check.
  if (m_locales.GetCount() != other->m_locales.GetCount() || m_skins.GetCount() != other->m_skins.GetCount()) return false;
  // Each locale only has to appear somewhere in the other list, so order does not matter: [9, 10]
  // equals [10, 9].
  for (ULONG index = 0; index < m_locales.GetCount(); ++index) {
    const ULONG locale = m_locales.GetAt(index);
    bool found = false;
    for (ULONG at = 0; at < other->m_locales.GetCount() && !found; ++at) found = other->m_locales.GetAt(at) == locale;
    if (!found) return false;
  }
  // Skins are matched by position, so the same skins in another order are unequal.
  for (ULONG index = 0; index < m_skins.GetCount(); ++index) {
    const LAppSkin* skin = m_skins.GetAt(index).Get();
    const LAppSkin* otherSkin = other->m_skins.GetAt(index).Get();
    if (skin == nullptr || otherSkin == nullptr ? skin != otherSkin : !HaveEqualSkins(*skin, *otherSkin)) return false;
  }
  return true;
}

RCPtr<LApplicationDescriptor> GetApplicationDescriptor() { return LoadedDescriptor(); }

// Assigning drops the slot's reference to the previous descriptor.
void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor) { LoadedDescriptor() = descriptor; }

}  // namespace Qv
