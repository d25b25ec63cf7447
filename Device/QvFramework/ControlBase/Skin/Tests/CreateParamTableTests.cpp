/*
 * Checks the parameter table used to create controls: parsing type names to codes and back,
 * building a table from a map, adding, replacing, finding and removing entries, and cloning. Every
 * id a table takes is also recorded in one registry shared by all tables, which stays sorted by
 * code unit and holds each id once. Tests read that registry through GetKnownIds, so its contents
 * carry over from one test to the next.
 */
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::LCreateParamTable;
using String = LCreateParamTable::String;

// Counts how often an id appears in the shared registry; the tests expect 1 for any id a table has
// taken and 0 for one that none has.
long KnownCount(const String& id) {
  const auto& ids = LCreateParamTable::GetKnownIds();
  return std::count(ids.begin(), ids.end(), id);
}

// Type codes run from 0 to 3 in the order Boolean, Integer, Real, String, and only the exact
// spelling parses.
TEST(CreateParamTable, TypeNamesAreExactAndBothWays) {
  const struct {
    const char16_t* name;
    QVRESULT result;
    int type;
  } cases[] = {
      {u"Boolean", S_OK, 0},          {u"Integer", S_OK, 1},      {u"Real", S_OK, 2},
      {u"String", S_OK, 3},           {u"boolean", E_INVALIDARG, 7}, {u"STRING", E_INVALIDARG, 7},
      {u"Real ", E_INVALIDARG, 7},    {u"", E_INVALIDARG, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // Preset to 7, a value that is no type code, so a failed parse shows it left the output alone.
    int type = 7;
    EXPECT_EQ(LCreateParamTable::ParseType(c.name, type), c.result);
    EXPECT_EQ(type, c.type);
    // A parsed code must name itself again with exactly the text it came from.
    if (c.result == S_OK) {
      String name = u"old";
      EXPECT_EQ(LCreateParamTable::GetTypeName(type, name), S_OK);
      EXPECT_EQ(Text(name), c.name);
    }
  }
  // Codes on both sides of the 0 to 3 range, and one far above it, must fail and leave the old
  // name in place.
  for (const int code : {-1, 4, 1 << 30}) {
    String name = u"old";
    EXPECT_EQ(LCreateParamTable::GetTypeName(code, name), E_FAIL);
    EXPECT_EQ(Text(name), u"old");
  }
}

TEST(CreateParamTable, CreateCopiesTheEntriesAndRegistersTheirIds) {
  LCreateParamTable::ParamMap params;
  params[u"CPT_WANTS_TAB"] = {u"true", u"Boolean"};
  params[u"CPT_INITIAL_VALUE"] = {u"0.5", u"Real"};
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create(params);
  // Emptying the source map after Create shows the table holds its own copy of the entries.
  params.clear();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->GetParams().size(), 2u);
  // Entries iterate in id order, and "CPT_INITIAL_VALUE" comes first because 'I' orders before
  // 'W'.
  EXPECT_EQ(Text(table->GetParams().begin()->first), u"CPT_INITIAL_VALUE");
  EXPECT_EQ(KnownCount(u"CPT_WANTS_TAB"), 1);
  EXPECT_EQ(KnownCount(u"CPT_INITIAL_VALUE"), 1);

  const Qv::RCPtr<LCreateParamTable> copy = new LCreateParamTable(*table);
  String value;
  // SetParam returns 1 when it replaces an existing entry and S_OK when it adds one; the change to
  // the copy must not reach the original.
  EXPECT_EQ(copy->SetParam(u"CPT_WANTS_TAB", LCreateParamTable::TypeBoolean, u"false"), 1);
  ASSERT_TRUE(table->Contains(u"CPT_WANTS_TAB", value));
  EXPECT_EQ(Text(value), u"true");
  ASSERT_TRUE(copy->Contains(u"CPT_WANTS_TAB", value));
  EXPECT_EQ(Text(value), u"false");
}

TEST(CreateParamTable, LookupIsCaseSensitive) {
  LCreateParamTable::ParamMap params;
  params[u"not_focusable"] = {u"true", u"Boolean"};
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create(params);
  String value = u"unchanged";
  // A miss leaves the output value untouched.
  EXPECT_FALSE(table->Contains(u"NOT_FOCUSABLE", value));
  EXPECT_EQ(Text(value), u"unchanged");
  EXPECT_TRUE(table->Contains(u"not_focusable", value));
  EXPECT_EQ(Text(value), u"true");
}

TEST(CreateParamTable, SetParamReplacesOrAddsAndRegistersOnce) {
  const Qv::RCPtr<LCreateParamTable> first = LCreateParamTable::Create({});
  const Qv::RCPtr<LCreateParamTable> second = LCreateParamTable::Create({});
  EXPECT_EQ(first->SetParam(u"CPT_SET", LCreateParamTable::TypeInteger, u"1"), S_OK);
  EXPECT_EQ(first->SetParam(u"CPT_SET", LCreateParamTable::TypeString, u"two"), 1);
  // A second table taking the same id leaves a single copy of it in the shared registry.
  EXPECT_EQ(second->SetParam(u"CPT_SET", LCreateParamTable::TypeInteger, u"3"), S_OK);
  EXPECT_EQ(first->GetParams().size(), 1u);
  EXPECT_EQ(KnownCount(u"CPT_SET"), 1);
  const auto& entry = first->GetParams().begin()->second;
  EXPECT_EQ(Text(entry.first), u"two");
  EXPECT_EQ(Text(entry.second), u"String");

  // An empty id is rejected, adds no entry and is never registered.
  EXPECT_EQ(first->SetParam(u"", LCreateParamTable::TypeInteger, u"1"), E_INVALIDARG);
  EXPECT_EQ(first->GetParams().size(), 1u);
  EXPECT_EQ(KnownCount(u""), 0);
}

TEST(CreateParamTable, RemoveParamReadsOutOrChangesNothing) {
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create({});
  table->SetParam(u"CPT_REMOVE", LCreateParamTable::TypeReal, u"2.5");
  String value = u"old";
  int type = 7;
  // An empty id, an absent one and one differing only in case are all misses.
  for (const char16_t* missing : {u"", u"CPT_OTHER", u"cpt_remove"}) {
    EXPECT_EQ(table->RemoveParam(missing, value, type), E_INVALIDARG);
    EXPECT_EQ(table->GetParams().size(), 1u);
    EXPECT_EQ(Text(value), u"old");
    EXPECT_EQ(type, 7);
  }
  EXPECT_EQ(table->RemoveParam(u"CPT_REMOVE", value, type), S_OK);
  EXPECT_TRUE(table->GetParams().empty());
  EXPECT_EQ(Text(value), u"2.5");
  EXPECT_EQ(type, LCreateParamTable::TypeReal);
  // Ids stay known when their entries go.
  EXPECT_EQ(KnownCount(u"CPT_REMOVE"), 1);
}

TEST(CreateParamTable, RemoveParamKeepsTypeForAnUnknownTypeName) {
  LCreateParamTable::ParamMap params;
  // Create keeps an entry whose type name ParseType would reject; the lowercase spelling is no
  // known type.
  params[u"CPT_ODD"] = {u"x", u"boolean"};
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create(params);
  // A code that is no type is stored with an empty type name, which reads back as no type.
  EXPECT_EQ(table->SetParam(u"CPT_NO_TYPE", 9, u"y"), S_OK);
  EXPECT_EQ(Text(table->GetParams().at(u"CPT_NO_TYPE").second), u"");
  for (const char16_t* id : {u"CPT_ODD", u"CPT_NO_TYPE"}) {
    String value;
    int type = 7;
    EXPECT_EQ(table->RemoveParam(id, value, type), S_OK);
    EXPECT_FALSE(value.IsEmpty());
    // The value is read out, but a type name that does not parse leaves the type output at its
    // preset 7.
    EXPECT_EQ(type, 7);
  }
}

TEST(CreateParamTable, KnownIdsStaySortedByCodeUnits) {
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create({});
  // A surrogate unit orders before U+FFFD by code unit, though its code point is larger.
  for (const char16_t* id : {u"CPT_\xFFFD", u"CPT_b", u"CPT_\xD83D\xDE00", u"CPT_B", u"CPT_b"}) {
    table->SetParam(id, LCreateParamTable::TypeString, u"");
  }
  const auto& ids = LCreateParamTable::GetKnownIds();
  // IdLess is the order the registry is kept in; with the ids sorted, adjacent_find finding no
  // equal neighbours means no duplicates.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), LCreateParamTable::IdLess()));
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_EQ(KnownCount(u"CPT_b"), 1);
  const auto surrogate = std::find(ids.begin(), ids.end(), String(u"CPT_\xD83D\xDE00"));
  const auto replacement = std::find(ids.begin(), ids.end(), String(u"CPT_\xFFFD"));
  EXPECT_LT(surrogate, replacement);
}

TEST(CreateParamTable, CloneIsANewTableWithEqualEntriesThatChangesAlone) {
  // "int" is no known type name, yet Create takes the entry as given.
  const Qv::RCPtr<LCreateParamTable> table = LCreateParamTable::Create({{u"WIDTH", {u"12", u"int"}}});
  const Qv::RCPtr<LCreateParamTable> copy = table->Clone();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), table.Get());
  EXPECT_EQ(copy->GetParams(), table->GetParams());
  // The clone returns 0 for the new id, and the original must not see it.
  EXPECT_EQ(copy->SetParam(u"HEIGHT", LCreateParamTable::TypeInteger, u"3"), 0);
  String value;
  EXPECT_FALSE(table->Contains(u"HEIGHT", value));
}

}  // namespace
}  // namespace QvTests
