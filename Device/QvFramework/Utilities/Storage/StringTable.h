// Localised texts by string id. Every user-visible text of the framework and the panel is looked up
// here: a table maps each id to an entry holding one text per language, and answers in its
// current language, else its fallback language, else English (see GetString).
//
// Tables come from the skins and from the framework's built-in table; controls and the application
// share them through ConstRCPtr and never change a table once it is attached. Whoever makes or
// copies a table for a holder sets both language fields right after (the built-in table keeps
// language 0, so it answers English).
//
// The id registry lists every id any table has brought in, for the string-table editors.
//
// Not synchronised: tables and the id registry belong to the user-interface thread.
#pragma once

#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

#include <map>

namespace Qv {

// Windows primary language identifiers, the language codes of string tables.
inline constexpr LONG LanguageChineseSimplified = 4;
inline constexpr LONG LanguageGerman = 7;
inline constexpr LONG LanguageEnglish = 9;
inline constexpr LONG LanguageSpanish = 10;
inline constexpr LONG LanguageFrench = 12;
inline constexpr LONG LanguageItalian = 16;
inline constexpr LONG LanguageJapanese = 17;
inline constexpr LONG LanguageKorean = 18;
inline constexpr LONG LanguageChineseTraditional = 0x7C04;

class LStringTable : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;
  // (id, text) pairs as GetAllStrings and GetStringsWithPrefix hand them out.
  using StringPairs = Array<Pair<String, String>>;

  // Ids order by UTF-16 code unit: 'B' before 'a', "A_1" before "A_2".
  struct IdOrder {
    bool operator()(const String& left, const String& right) const { return left.Less(right); }
  };

  struct Entry {
    // The base text: GetText answers it; it never takes part in the language rule.
    String text;
    // At most one translation per language code, ordered by code.
    std::map<LONG, String> texts;

    bool operator==(const Entry& other) const { return text == other.text && texts == other.texts; }
  };

  using EntryMap = std::map<String, Entry, IdOrder>;

  // A table over a copy of the entries; language 0, fallback English.
  explicit LStringTable(const EntryMap& entries);
  LStringTable(const LStringTable&) = default;
  LStringTable& operator=(const LStringTable&) = default;
  ~LStringTable() override;

  // Enters every id of the map into the id registry, then makes a table over a copy of the map.
  static ConstRCPtr<LStringTable> Create(const EntryMap& entries);
  // A new table over a copy of the entries, in the same current language, with fallback 9 (which
  // the language rule reaches anyway: no fallback of its own). For an owner to change on its own.
  RCPtr<LStringTable> Clone() const;

  // False, *text untouched, when the id is not in the table; otherwise *text = the translation the
  // language rule picks (possibly empty) and true. A null id is the empty id; a null out pointer
  // raises the null-pointer error.
  bool GetString(const WCHAR* id, String* text) const;
  // False when absent; otherwise *text = the entry's base text and true.
  bool GetText(const WCHAR* id, String* text) const;
  // False when absent; otherwise *entry = a copy of the entry and true.
  bool GetEntry(const WCHAR* id, Entry* entry) const;
  // E_INVALIDARG for an empty id. A present id gets the entry in place of its old one (the old
  // translations are all gone) and the answer is 1; a new id is added, also to the id registry,
  // and the answer is 0.
  QVRESULT SetEntry(const WCHAR* id, const Entry& entry);
  // E_INVALIDARG for an empty or absent id; otherwise *entry = the entry, the id leaves the table
  // (not the id registry) and the answer is 0.
  QVRESULT RemoveString(const WCHAR* id, Entry* entry);
  // out = every (id, text by the language rule), in id order; answers 0.
  QVRESULT GetAllStrings(StringPairs& out) const;
  // As GetAllStrings for the ids that begin with prefix (an empty prefix takes every id).
  QVRESULT GetStringsWithPrefix(String prefix, StringPairs& out) const;

  const EntryMap& GetEntries() const { return m_entries; }
  // The same ids, each with an equal base text and the same languages with equal texts; the
  // tables' languages are not compared.
  bool HasEqualEntries(const LStringTable& other) const { return m_entries == other.m_entries; }

  // The id registry: every id that Create or SetEntry brought in, sorted by IdOrder, each once;
  // nothing removes an id.
  static const StringArrayT<WCHAR, char>& GetAllStringIds() { return AllStringIds; }

  // The current language; 0 after construction.
  LONG language = 0;
  // Tried after the current language; English after construction.
  LONG fallbackLanguage = LanguageEnglish;

 private:
  // The entry's text in the table's languages, by the language rule; empty when none applies.
  const String& ChooseText(const Entry& entry) const;
  const Entry* FindEntry(const WCHAR* id) const;
  static void RegisterId(const String& id);

  // Constant-initialised, so tables made by static initialisers anywhere can register their ids;
  // destroyed after the globals of every source file that reads it.
  static inline constinit StringArrayT<WCHAR, char> AllStringIds{};

  EntryMap m_entries;
};

}  // namespace Qv
