/*
 * Answers lookups of localised texts by id over an ordered map from id to entry. GetString and the
 * prefix listings pick a translation through ChooseText. Create and SetEntry add new ids to the
 * static registry, and removal takes ids out of the map only. Each out-pointer method checks its
 * pointer through Required before any lookup, so a null pointer raises even for an absent id.
 */
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include "Device/QvFramework/ObjectBase/Exception.h"

namespace Qv {
namespace {

// Out pointers are checked before anything is looked up or written.
template <class T>
T& Required(T* out, const char* failure) {
  if (out == nullptr) ThrowRuntimeError(failure);
  return *out;
}

}  // namespace

LStringTable::LStringTable(const EntryMap& entries) : m_entries(entries) {}

LStringTable::~LStringTable() = default;

ConstRCPtr<LStringTable> LStringTable::Create(const EntryMap& entries) {
  // Every id enters the registry before the table exists; InsertSortedOnce keeps a repeated id to
  // one entry.
  for (const auto& [id, entry] : entries) RegisterId(id);
  return ConstRCPtr<LStringTable>(new LStringTable(entries));
}

RCPtr<LStringTable> LStringTable::Clone() const {
  RCPtr<LStringTable> copy(new LStringTable(m_entries));
  copy->language = language;
  // This is English whatever the source table's fallback was; ChooseText tries English last in any
  // case.
  copy->fallbackLanguage = LanguageEnglish;
  return copy;
}

bool LStringTable::GetString(const WCHAR* id, String* text) const {
  String& out = Required(text, QV_FAILURE_TEXT("Runtime Error : Null Pointer : Qv::LStringTable::GetString"));
  const Entry* entry = FindEntry(id);
  if (entry == nullptr) return false;
  out = ChooseText(*entry);
  return true;
}

bool LStringTable::GetText(const WCHAR* id, String* text) const {
  String& out = Required(text, QV_FAILURE_TEXT("Runtime Error : Null Pointer : Qv::LStringTable::GetText"));
  const Entry* entry = FindEntry(id);
  if (entry == nullptr) return false;
  out = entry->text;
  return true;
}

bool LStringTable::GetEntry(const WCHAR* id, Entry* entry) const {
  Entry& out = Required(entry, QV_FAILURE_TEXT("Runtime Error : Null Pointer : Qv::LStringTable::GetEntry"));
  const Entry* found = FindEntry(id);
  if (found == nullptr) return false;
  out = *found;
  return true;
}

QVRESULT LStringTable::SetEntry(const WCHAR* id, const Entry& entry) {
  const String key(id);
  if (key.IsEmpty()) return E_INVALIDARG;
  // try_emplace leaves a present id's entry untouched, so it is overwritten below, and only a new
  // id reaches the registry.
  const auto [at, added] = m_entries.try_emplace(key, entry);
  if (!added) {
    at->second = entry;
    return 1;
  }
  RegisterId(key);
  return 0;
}

QVRESULT LStringTable::RemoveString(const WCHAR* id, Entry* entry) {
  Entry& out = Required(entry, QV_FAILURE_TEXT("Runtime Error : Null Pointer : Qv::LStringTable::RemoveString"));
  const String key(id);
  if (key.IsEmpty()) return E_INVALIDARG;
  const auto at = m_entries.find(key);
  if (at == m_entries.end()) return E_INVALIDARG;
  out = at->second;
  m_entries.erase(at);
  return 0;
}

QVRESULT LStringTable::GetAllStrings(StringPairs& out) const {
  return GetStringsWithPrefix(String(), out);
}

// The map's order is already the order by id; ids are unique, so no sort by text is needed.
QVRESULT LStringTable::GetStringsWithPrefix(String prefix, StringPairs& out) const {
  out.RemoveAll();
  // lower_bound gives the first id not less than prefix, and ids sharing the prefix follow it
  // without a gap in code-unit order, so the loop stops at the first id without it. An empty
  // prefix starts at the first id and matches all.
  for (auto at = m_entries.lower_bound(prefix); at != m_entries.end() && at->first.StartsWith(prefix); ++at) {
    out.AddItem({at->first, ChooseText(at->second)});
  }
  return 0;
}

const LStringTable::String& LStringTable::ChooseText(const Entry& entry) const {
  const auto find = [&entry](LONG code) -> const String* {
    const auto at = entry.texts.find(code);
    return at == entry.texts.end() ? nullptr : &at->second;
  };
  // Example: language 7 with fallback 12 tries 7, 12, then 9; language 0 with fallback 9 tries 0,
  // then 9, the fallback being skipped as English.
  if (const String* found = find(language)) return *found;
  if (fallbackLanguage != language && fallbackLanguage != LanguageEnglish) {
    if (const String* found = find(fallbackLanguage)) return *found;
  }
  if (language != LanguageEnglish) {
    if (const String* found = find(LanguageEnglish)) return *found;
  }
  return String::GetEmpty();
}

const LStringTable::Entry* LStringTable::FindEntry(const WCHAR* id) const {
  const auto at = m_entries.find(String(id));
  return at == m_entries.end() ? nullptr : &at->second;
}

void LStringTable::RegisterId(const String& id) { AllStringIds.InsertSortedOnce(id); }

}  // namespace Qv
