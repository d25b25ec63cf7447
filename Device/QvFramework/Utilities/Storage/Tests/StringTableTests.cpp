/*
 * Exercises LStringTable, a table that maps string ids to entries, each holding a base text plus
 * texts keyed by language. GetString picks a text by the table's language, then its fallback, then
 * English. GetText answers the base text, and GetEntry answers a copy of the whole entry.
 * SetEntry, RemoveString and Create change tables, and Create and SetEntry also enter ids into a
 * sorted registry that GetAllStringIds returns to every table and that no removal shrinks. Because
 * that registry is shared, ids entered by one test stay visible to later ones, so registry checks
 * look only for their own ids.
 */
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace QvTests {
namespace {

using Qv::LStringTable;
using Entry = LStringTable::Entry;

// Language codes used as keys of Entry::texts; English is also the fallback a new table starts
// with.
constexpr LONG English = Qv::LanguageEnglish;
constexpr LONG German = Qv::LanguageGerman;
constexpr LONG French = Qv::LanguageFrench;
constexpr LONG Japanese = Qv::LanguageJapanese;

// Builds an entry with the given base text and one text per listed language; a later duplicate
// language overwrites the earlier one through operator[].
Entry MakeEntry(std::initializer_list<std::pair<LONG, const WCHAR*>> texts, const WCHAR* base = u"") {
  Entry entry;
  entry.text = base;
  for (const auto& [language, text] : texts) entry.texts[language] = text;
  return entry;
}

// Turns a wide id into a std::string so ids can be compared as plain vectors and printed in
// traces.
std::string Narrow(const WideString& text) { return text.ToNarrow().GetCString(); }

// The ids of the pairs, in their order.
std::vector<std::string> Ids(const LStringTable::StringPairs& pairs) {
  std::vector<std::string> ids;
  for (ULONG i = 0; i < pairs.GetCount(); ++i) ids.push_back(Narrow(pairs.GetAt(i).first));
  return ids;
}

// Copies the shared registry into narrow strings in its own order, so tests can check both
// membership and sorting.
std::vector<std::string> RegistryIds() {
  const auto& registry = LStringTable::GetAllStringIds();
  std::vector<std::string> ids;
  for (ULONG i = 0; i < registry.GetCount(); ++i) ids.push_back(Narrow(registry.GetAt(i)));
  return ids;
}

// Searches a fresh snapshot of the registry taken at call time.
bool IsInRegistry(const std::string& id) {
  const std::vector<std::string> ids = RegistryIds();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A table built from no entries starts with language 0 and English as fallback; later tests call
// these the construction languages.
TEST(StringTable, ConstructionAnswersInEnglish) {
  const LStringTable table({});
  EXPECT_EQ(table.language, 0);
  EXPECT_EQ(table.fallbackLanguage, English);
}

// Each case puts one entry under ID and checks the chosen text: the current language's text if
// present, else the fallback's, else English's, else the empty text, and never the base text. For
// example, German with a French fallback over English and French texts gives Annuler, while the
// same languages over only an English text give Cancel.
TEST(StringTable, LanguageRuleTakesCurrentThenOtherFallbackThenEnglish) {
  struct Case {
    const char* name;
    LONG language;
    LONG fallback;
    Entry entry;
    const WCHAR* expected;
  } cases[] = {
      {"current language present", German, English, MakeEntry({{English, u"Cancel"}, {German, u"Abbrechen"}}),
       u"Abbrechen"},
      {"current language missing", Japanese, English, MakeEntry({{English, u"Cancel"}, {German, u"Abbrechen"}}),
       u"Cancel"},
      {"neither current nor English", German, English, MakeEntry({{French, u"Annuler"}}), u""},
      {"English current, fallback present", English, French, MakeEntry({{French, u"Annuler"}}), u"Annuler"},
      {"English current and fallback", English, English, MakeEntry({{French, u"Annuler"}}), u""},
      {"fallback before English", German, French, MakeEntry({{English, u"Cancel"}, {French, u"Annuler"}}),
       u"Annuler"},
      {"fallback missing", German, French, MakeEntry({{English, u"Cancel"}}), u"Cancel"},
      {"fallback equal to current", French, French, MakeEntry({{English, u"Cancel"}}), u"Cancel"},
      {"construction languages", 0, English, MakeEntry({{English, u"Cancel"}, {German, u"Abbrechen"}}), u"Cancel"},
      {"the base text never answers", German, English, MakeEntry({}, u"Base"), u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LStringTable table({{u"ID", c.entry}});
    table.language = c.language;
    table.fallbackLanguage = c.fallback;
    // Starts non-empty so the empty-result cases prove GetString overwrote it; GetString still
    // answers true because the id exists.
    WideString text(u"unchanged");
    EXPECT_TRUE(table.GetString(u"ID", &text));
    EXPECT_EQ(text, WideString(c.expected));
  }
}

TEST(StringTable, LookupsOfAnAbsentIdAnswerFalseAndLeaveTheOutputAlone) {
  const LStringTable table({{u"PRESENT", MakeEntry({{English, u"Here"}}, u"Base")}});
  // Ids one unit short or long, plus empty and null ids, show that lookups match whole ids exactly
  // and treat null like any other absent id.
  for (const WCHAR* id : {u"ABSENT", u"PRESEN", u"PRESENT_", u"", static_cast<const WCHAR*>(nullptr)}) {
    SCOPED_TRACE(id == nullptr ? "null" : Narrow(id));
    WideString text(u"Error");
    EXPECT_FALSE(table.GetString(id, &text));
    EXPECT_EQ(text, WideString(u"Error"));
    EXPECT_FALSE(table.GetText(id, &text));
    EXPECT_EQ(text, WideString(u"Error"));
    // A pre-filled translation shows that a failed GetEntry leaves the target entry as it was.
    Entry entry = MakeEntry({{German, u"Alt"}});
    EXPECT_FALSE(table.GetEntry(id, &entry));
    EXPECT_EQ(entry.texts.at(German), WideString(u"Alt"));
  }
}

TEST(StringTable, GetTextAnswersTheBaseTextAndGetEntryACopy) {
  const LStringTable table({{u"ID", MakeEntry({{English, u"Cancel"}, {German, u"Abbrechen"}}, u"Base")}});
  WideString text;
  EXPECT_TRUE(table.GetText(u"ID", &text));
  EXPECT_EQ(text, WideString(u"Base"));

  // The target starts with a French text and base Old, so after the copy only the source's base
  // text and its two translations remain.
  Entry entry = MakeEntry({{French, u"Annuler"}}, u"Old");
  EXPECT_TRUE(table.GetEntry(u"ID", &entry));
  EXPECT_EQ(entry.text, WideString(u"Base"));
  ASSERT_EQ(entry.texts.size(), 2u) << "the copy replaces every translation the target had";
  EXPECT_EQ(entry.texts.at(English), WideString(u"Cancel"));
  EXPECT_EQ(entry.texts.at(German), WideString(u"Abbrechen"));
}

TEST(StringTable, SetEntryAddsANewIdThenReplacesTheWholeEntry) {
  LStringTable table({});
  // SetEntry answers 0 when it adds an id and 1 when it replaces one; the replacement drops every
  // text the old entry had, so German now falls back to English.
  EXPECT_EQ(table.SetEntry(u"SETENTRY_ID", MakeEntry({{English, u"One"}, {German, u"Eins"}})), 0);
  EXPECT_TRUE(IsInRegistry("SETENTRY_ID"));
  EXPECT_EQ(table.SetEntry(u"SETENTRY_ID", MakeEntry({{English, u"Two"}})), 1);

  table.language = German;
  WideString text;
  EXPECT_TRUE(table.GetString(u"SETENTRY_ID", &text));
  EXPECT_EQ(text, WideString(u"Two")) << "the German text of the first entry is gone";
  EXPECT_EQ(table.GetEntries().size(), 1u);
}

// The clone copies the entries and the current language but not the fallback, which reads English
// though the source set French; editing the clone leaves the source's entry unchanged.
TEST(StringTable, CloneCopiesEntriesAndLanguageWithFallbackNineAndChangesApart) {
  LStringTable table({{WideString(u"CLONE_ID"), MakeEntry({{English, u"One"}, {German, u"Eins"}}, u"hint")}});
  table.language = German;
  table.fallbackLanguage = French;
  const Qv::RCPtr<LStringTable> copy = table.Clone();
  EXPECT_TRUE(copy->HasEqualEntries(table));
  EXPECT_EQ(copy->language, German);
  EXPECT_EQ(copy->fallbackLanguage, English);
  EXPECT_EQ(copy->SetEntry(u"CLONE_ID", MakeEntry({{English, u"Two"}})), 1);
  Entry original;
  ASSERT_TRUE(table.GetEntry(u"CLONE_ID", &original));
  EXPECT_EQ(original, MakeEntry({{English, u"One"}, {German, u"Eins"}}, u"hint")) << "the source keeps its entries";
}

TEST(StringTable, SetEntryRefusesAnEmptyId) {
  LStringTable table({});
  for (const WCHAR* id : {u"", static_cast<const WCHAR*>(nullptr)}) {
    SCOPED_TRACE(id == nullptr ? "null" : "empty");
    // Both an empty and a null id are refused with E_INVALIDARG, and nothing is stored.
    EXPECT_EQ(table.SetEntry(id, MakeEntry({{English, u"Text"}})), E_INVALIDARG);
  }
  EXPECT_TRUE(table.GetEntries().empty());
}

TEST(StringTable, RemoveStringTakesTheIdOutOfTheTableButNotOutOfTheRegistry) {
  // Create returns a holder of a const table, so the cast is needed to call RemoveString, which
  // answers 0 and hands back the removed entry.
  const auto table = LStringTable::Create({{u"REMOVE_ME", MakeEntry({{English, u"Gone"}}, u"Base")}});
  LStringTable& writable = const_cast<LStringTable&>(*table);
  Entry entry;
  EXPECT_EQ(writable.RemoveString(u"REMOVE_ME", &entry), 0);
  EXPECT_EQ(entry.text, WideString(u"Base"));
  EXPECT_EQ(entry.texts.at(English), WideString(u"Gone"));
  WideString text;
  EXPECT_FALSE(table->GetString(u"REMOVE_ME", &text));
  // Removal leaves the id in the shared registry.
  EXPECT_TRUE(IsInRegistry("REMOVE_ME"));
}

TEST(StringTable, RemoveStringRefusesAnEmptyOrAbsentId) {
  LStringTable table({{u"KEPT", MakeEntry({{English, u"Kept"}})}});
  // Unlike lookups, RemoveString reports absent ids as E_INVALIDARG, the same as empty or null
  // ids, and leaves the output entry untouched.
  for (const WCHAR* id : {u"", static_cast<const WCHAR*>(nullptr), u"ABSENT", u"KEP"}) {
    SCOPED_TRACE(id == nullptr ? "null" : Narrow(id));
    Entry entry = MakeEntry({}, u"Untouched");
    EXPECT_EQ(table.RemoveString(id, &entry), E_INVALIDARG);
    EXPECT_EQ(entry.text, WideString(u"Untouched"));
  }
  EXPECT_EQ(table.GetEntries().size(), 1u);
}

TEST(StringTable, NullOutPointersRaiseTheNullPointerError) {
  LStringTable table({{u"ID", MakeEntry({{English, u"Text"}})}});
  // Runs a call that passes a null output pointer and requires a std::runtime_error whose message
  // begins with the given text; rfind at position 0 is a starts-with test.
  const auto expectNullPointer = [](auto&& call, const char* name) {
    SCOPED_TRACE(name);
    try {
      call();
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Null Pointer : Qv::LStringTable::", 0), 0u)
          << error.what();
    }
  };
  expectNullPointer([&] { table.GetString(u"ID", nullptr); }, "GetString");
  expectNullPointer([&] { table.GetText(u"ID", nullptr); }, "GetText");
  expectNullPointer([&] { table.GetEntry(u"ID", nullptr); }, "GetEntry");
  expectNullPointer([&] { table.RemoveString(u"ID", nullptr); }, "RemoveString");
  // None of the failed calls, RemoveString included, took the entry out.
  EXPECT_EQ(table.GetEntries().size(), 1u);
}

TEST(StringTable, IdsOrderByCodeUnit) {
  const LStringTable table({{u"a", MakeEntry({})},
                            {u"A_2", MakeEntry({})},
                            {u"B", MakeEntry({})},
                            {u"A_1", MakeEntry({})},
                            {u"\u00C4", MakeEntry({})},
                            {u"A", MakeEntry({})}});
  LStringTable::StringPairs pairs;
  EXPECT_EQ(table.GetAllStrings(pairs), 0);
  EXPECT_EQ(Ids(pairs), (std::vector<std::string>{"A", "A_1", "A_2", "B", "a", "\u00C4"}));
}

TEST(StringTable, GetAllStringsPairsEveryIdWithItsTextByTheLanguageRule) {
  LStringTable table({{u"ONE", MakeEntry({{English, u"One"}, {German, u"Eins"}})},
                      {u"TWO", MakeEntry({{English, u"Two"}})},
                      {u"THREE", MakeEntry({{French, u"Trois"}})}});
  table.language = German;
  LStringTable::StringPairs pairs;
  // A stale pair shows that GetAllStrings replaces the list rather than appending to it.
  pairs.AddItem({u"STALE", u"Stale"});
  EXPECT_EQ(table.GetAllStrings(pairs), 0);
  ASSERT_EQ(pairs.GetCount(), 3u);
  // With German current and English fallback, THREE has neither text, so it pairs with the empty
  // text; THREE sorts before TWO because H (0x48) is below W (0x57).
  const std::pair<const WCHAR*, const WCHAR*> expected[] = {{u"ONE", u"Eins"}, {u"THREE", u""}, {u"TWO", u"Two"}};
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pairs.GetAt(i).first, WideString(expected[i].first));
    EXPECT_EQ(pairs.GetAt(i).second, WideString(expected[i].second));
  }
}

TEST(StringTable, GetStringsWithPrefixTakesOnlyTheIdsThatBeginWithIt) {
  const LStringTable table({{u"GHK", MakeEntry({})},
                            {u"GHK_SAVE", MakeEntry({})},
                            {u"GH", MakeEntry({})},
                            {u"GHKA", MakeEntry({})},
                            {u"AGHK", MakeEntry({})},
                            {u"ghk_lower", MakeEntry({})},
                            {u"GHL", MakeEntry({})}});
  // Matching is case-sensitive and only at the start of the id, so AGHK and ghk_lower never match
  // GHK. GHKA comes before GHK_SAVE because A (0x41) is below _ (0x5F), and an empty prefix takes
  // every id.
  struct Case {
    const WCHAR* prefix;
    std::vector<std::string> ids;
  } cases[] = {
      {u"GHK", {"GHK", "GHKA", "GHK_SAVE"}},
      {u"GHK_", {"GHK_SAVE"}},
      {u"GHK_SAVE_MORE", {}},
      {u"Z", {}},
      {u"", {"AGHK", "GH", "GHK", "GHKA", "GHK_SAVE", "GHL", "ghk_lower"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.prefix));
    LStringTable::StringPairs pairs;
    EXPECT_EQ(table.GetStringsWithPrefix(c.prefix, pairs), 0);
    EXPECT_EQ(Ids(pairs), c.ids);
  }
}

// With an empty prefix, both calls must give the same ids in the same order, each with the same
// text by the language rule.
TEST(StringTable, EmptyPrefixGivesWhatGetAllStringsGives) {
  LStringTable table({{u"X", MakeEntry({{English, u"x"}})}, {u"Y", MakeEntry({{German, u"y"}})}});
  table.language = German;
  LStringTable::StringPairs all;
  LStringTable::StringPairs prefixed;
  table.GetAllStrings(all);
  table.GetStringsWithPrefix(u"", prefixed);
  ASSERT_EQ(all.GetCount(), prefixed.GetCount());
  for (ULONG i = 0; i < all.GetCount(); ++i) {
    EXPECT_EQ(all.GetAt(i).first, prefixed.GetAt(i).first);
    EXPECT_EQ(all.GetAt(i).second, prefixed.GetAt(i).second);
  }
}

TEST(StringTable, CreateEntersEveryIdIntoTheRegistryOnceAndSorted) {
  // REG_B and REG_D are each entered once, though two tables or a later SetEntry name them again;
  // REG_ sorts first because it begins every other REG_ id.
  const auto first = LStringTable::Create({{u"REG_B", MakeEntry({})}, {u"REG_D", MakeEntry({})}});
  const auto second =
      LStringTable::Create({{u"REG_A", MakeEntry({})}, {u"REG_B", MakeEntry({})}, {u"REG_C", MakeEntry({})}});
  const_cast<LStringTable&>(*second).SetEntry(u"REG_D", MakeEntry({}));
  const_cast<LStringTable&>(*second).SetEntry(u"REG_", MakeEntry({}));

  const std::vector<std::string> ids = RegistryIds();
  std::vector<std::string> ours;
  for (const std::string& id : ids) {
    if (id.rfind("REG_", 0) == 0) ours.push_back(id);
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"REG_", "REG_A", "REG_B", "REG_C", "REG_D"}));
  // The whole registry, including ids from other tests, must rise strictly by Less, which rules
  // out both disorder and duplicates.
  for (size_t i = 1; i < ids.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_TRUE(WideString(ids[i - 1].c_str()).Less(WideString(ids[i].c_str()))) << "sorted, each id once";
  }
}

TEST(StringTable, CreateHandsOutAHolderOfANewTableWithTheConstructionLanguages) {
  const LStringTable::EntryMap entries{{u"ID", MakeEntry({{English, u"Text"}})}};
  // The only holder is table itself, so the reference count reads 1.
  const auto table = LStringTable::Create(entries);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->GetRefCount(), 1);
  EXPECT_EQ(table->language, 0);
  EXPECT_EQ(table->fallbackLanguage, English);
  EXPECT_EQ(table->GetEntries().size(), 1u);
}

TEST(StringTable, ACopyKeepsEntriesAndLanguagesAndIsUnheld) {
  // How a control takes its own table from a source table before setting its languages.
  const auto source = LStringTable::Create({{u"ID", MakeEntry({{English, u"Cancel"}, {German, u"Abbrechen"}})}});
  const_cast<LStringTable&>(*source).language = German;
  // Copy construction gives a table with no holder, so its count is 0, and with its own entry map,
  // so removing ID from the source afterwards leaves the copy's German text in place.
  LStringTable copy(*source);
  EXPECT_EQ(copy.GetRefCount(), 0);
  EXPECT_EQ(copy.language, German);
  EXPECT_EQ(copy.fallbackLanguage, English);
  Entry removed;
  EXPECT_EQ(const_cast<LStringTable&>(*source).RemoveString(u"ID", &removed), 0);
  WideString text;
  EXPECT_TRUE(copy.GetString(u"ID", &text)) << "the copy has its own entries";
  EXPECT_EQ(text, WideString(u"Abbrechen"));
}

}  // namespace
}  // namespace QvTests
