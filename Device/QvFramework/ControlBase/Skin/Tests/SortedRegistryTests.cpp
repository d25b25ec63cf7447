/*
 * Exercises SortedRegistry through Interned, a minimal interned type with an integer content and a
 * name, kept in order of content and then name. Create and CreateNamed go through the registry's
 * GetOrCreate and GetOrCreateNamed. The CheckUnique override removes the entry from the registry
 * before the base check, and the tests expect an entry to leave once its last outside holder lets
 * go. Instances counts live objects, so the tests can confirm deletion. The last test runs random
 * requests and releases through InterningModel, using the InternedSubject adapter.
 */
#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/InterningModel.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using String = Qv::StringT<WCHAR, char>;

// The smallest interned kind: an integer content and a name, ordered by content, then name.
class Interned : public Qv::LRefCountedObject {
 public:
  // The policy SortedRegistry is given for ordering, matching, naming and renaming entries.
  struct Kind {
    // True when entry sorts at or before x: lower content first, then equal or Less names. So (4,
    // "z") is before (5, "a"), (5, "b") is before (5, "d"), and (5, "d") is not before (5, "b").
    static bool IsAtOrBefore(const Interned& entry, const Interned& x) {
      if (entry.m_content != x.m_content) return entry.m_content < x.m_content;
      return entry.m_name == x.m_name || entry.m_name.Less(x.m_name);
    }
    // Matching ignores names, so any entry of equal content can be shared by an unnamed request.
    static bool HasEqualContent(const Interned& a, const Interned& b) { return a.m_content == b.m_content; }
    static const String& GetName(const Interned& entry) { return entry.m_name; }
    // Lets the registry give an anonymous entry its name and apply Rename.
    static void SetName(Interned& entry, const String& name) { entry.m_name = name; }
  };
  using Registry = Qv::SortedRegistry<Interned, Kind>;

  // Raised by the constructor and lowered by the destructor, so a count of zero means every object
  // was deleted.
  static inline int Instances = 0;

  Interned(int content, const String& name) : m_content(content), m_name(name) { ++Instances; }
  ~Interned() override { --Instances; }

  // Passes an empty name. The tests expect the registry to name the entry '*' followed by
  // ToString, for example "*5".
  static Qv::RCPtr<Interned> Create(int content) { return Registry::Get().GetOrCreate(new Interned(content, String())); }
  static Qv::RCPtr<Interned> CreateNamed(const String& name, int content) {
    return Registry::Get().GetOrCreateNamed(new Interned(content, name));
  }

  String ToString() const override { return String::Format(u"%d", m_content); }
  // Leaves the registry before the base check.
  QVRESULT CheckUnique() override {
    Registry::Get().Remove(this);
    return LRefCountedObject::CheckUnique();
  }

  int GetContent() const { return m_content; }
  const String& GetName() const { return m_name; }

 private:
  int m_content;
  String m_name;
};

Interned::Registry& Registry() { return Interned::Registry::Get(); }

TEST(SortedRegistry, RequestsByContentAndByNameShareOneEntry) {
  const auto anonymous = Interned::Create(5);
  EXPECT_EQ(Text(anonymous->GetName()), u"*5");
  EXPECT_EQ(Interned::Create(5).Get(), anonymous.Get());
  EXPECT_EQ(Interned::CreateNamed(u"five", 5).Get(), anonymous.Get()) << "the anonymous entry takes the name";
  EXPECT_EQ(Text(anonymous->GetName()), u"five");
  // "five" already stands for content 5, so a request for content 6 under that name gives nothing
  // and adds nothing.
  EXPECT_FALSE(Interned::CreateNamed(u"five", 6)) << "a name registered with other content";
  EXPECT_EQ(Registry().GetCount(), 1u);

  const auto otherCase = Interned::CreateNamed(u"Five", 5);
  EXPECT_NE(otherCase.Get(), anonymous.Get()) << "names are compared with their case";
  EXPECT_EQ(Registry().GetCount(), 2u);
  // Both are named now; a request by content answers the first of them in name order.
  EXPECT_EQ(Interned::Create(5).Get(), otherCase.Get());
  EXPECT_EQ(Registry().Find(u"five").Get(), anonymous.Get());
  EXPECT_FALSE(Registry().Find(u"FIVE"));

  // The unnamed kinds: the entry of equal content whatever its name, else the object as it is.
  EXPECT_EQ(Registry().Intern(new Interned(5, u"")).Get(), otherCase.Get());
  // No entry has content 7, so the object is registered as it is, under the name it came with.
  const auto interned = Registry().Intern(new Interned(7, u"seven"));
  EXPECT_EQ(Text(interned->GetName()), u"seven");
  EXPECT_EQ(Registry().GetCount(), 3u);
}

TEST(SortedRegistry, SortRestoresTheOrderARenameBrokeAndKeepsEveryEntry) {
  std::vector<Qv::RCPtr<Interned>> held;
  for (const char16_t* name : {u"b", u"d", u"f"}) held.push_back(Interned::CreateNamed(name, 5));
  held.push_back(Interned::CreateNamed(u"a", 9));
  // The empty list means that no stored names are counted as in use.
  ASSERT_EQ(Registry().Rename(u"f", u"c", {}), S_OK);
  ASSERT_EQ(Registry().Rename(u"b", u"e", {}), S_OK);
  // The entries start as (5, b), (5, d), (5, f), (9, a). The renames leave (5, e), (5, d), (5, c),
  // (9, a), and Sort yields c, d, e, a.
  Registry().Sort();
  std::vector<std::u16string> names;
  for (ULONG i = 0; i < Registry().GetCount(); ++i) names.push_back(Text(Registry().GetAt(i)->GetName()));
  EXPECT_EQ(names, (std::vector<std::u16string>{u"c", u"d", u"e", u"a"}));
  EXPECT_EQ(Interned::Instances, 4);
  // The entry renamed from "b" to "e" is now found under its new name.
  EXPECT_EQ(Interned::CreateNamed(u"e", 5).Get(), held[0].Get());
  // Dropping every holder removes all four entries.
  held.clear();
  EXPECT_EQ(Registry().GetCount(), 0u);
}

TEST(SortedRegistry, RefusedNamesRegisterNothing) {
  const auto held = Interned::Create(1);
  // The empty name and names that begin with '*' are refused, including "*1", the held entry's own
  // anonymous name.
  for (const char16_t* name : {u"", u"*", u"*1", u"**"}) {
    SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
    EXPECT_TRUE(Interned::Registry::IsRefusedName(name));
    EXPECT_FALSE(Interned::CreateNamed(name, 1));
    EXPECT_FALSE(Interned::CreateNamed(name, 2));
    EXPECT_EQ(Registry().GetCount(), 1u);
    EXPECT_EQ(Text(held->GetName()), u"*1");
  }
  // A '*' that is not the first character is allowed.
  EXPECT_FALSE(Interned::Registry::IsRefusedName(u" *"));
}

TEST(SortedRegistry, AnEntryLeavesWithItsLastOutsideHolder) {
  auto first = Interned::CreateNamed(u"kept", 3);
  auto second = Interned::Create(3);
  ASSERT_EQ(second.Get(), first.Get());
  // The registry's own reference is the internal one, and it counts towards the total of three.
  EXPECT_EQ(first->GetInternalRefCount(), 1);
  EXPECT_EQ(first->GetRefCount(), 3) << "two holders and the registry";

  // The second holder keeps the entry registered and alive.
  first = nullptr;
  EXPECT_EQ(Registry().GetCount(), 1u);
  EXPECT_EQ(Interned::Instances, 1);
  second = nullptr;
  EXPECT_EQ(Registry().GetCount(), 0u);
  EXPECT_EQ(Interned::Instances, 0) << "the last release deletes it";

  const auto later = Interned::Create(3);
  // The deleted entry is not revived; a fresh anonymous entry takes its place.
  EXPECT_EQ(Text(later->GetName()), u"*3") << "a later request makes a new one";
  EXPECT_EQ(Interned::Instances, 1);

  const Qv::RCPtr<Interned> misplaced = new Interned(4, u"");
  // Insert at index 2, past the count of 1, fails and takes no reference: the internal count stays
  // 0 and only misplaced holds the object.
  EXPECT_FALSE(Registry().Insert(2, misplaced)) << "an index past the count";
  EXPECT_EQ(misplaced->GetInternalRefCount(), 0);
  EXPECT_EQ(misplaced->GetRefCount(), 1);
  EXPECT_EQ(Registry().GetCount(), 1u);
}

TEST(SortedRegistry, UpperBoundBisectionCountsTheEntriesAtOrBefore) {
  // A fixed seed makes every round repeat exactly.
  std::mt19937 random(53);
  // The names include the empty string and the code units 0xD800 and 0xFFFF, to exercise Less at
  // the edges of the UTF-16 range.
  const char16_t* names[] = {u"", u"a", u"b", u"\xd800", u"\xffff"};
  for (int round = 0; round < 400; ++round) {
    Qv::RCPtrArray<Interned, 1, 0> sorted;
    const int count = std::uniform_int_distribution<int>(0, 12)(random);
    for (int index = 0; index < count; ++index) {
      const Qv::RCPtr<Interned> item = new Interned(std::uniform_int_distribution<int>(0, 4)(random),
                                                    names[std::uniform_int_distribution<int>(0, 4)(random)]);
      // The array is built by inserting each item at its upper bound, which must keep it sorted,
      // as the next loop checks.
      sorted.InsertItem(Interned::Registry::FindUpperBound(sorted, item.Get()), item);
    }
    for (ULONG index = 1; index < sorted.GetCount(); ++index) {
      ASSERT_TRUE(Interned::Kind::IsAtOrBefore(*sorted.GetAt(index - 1), *sorted.GetAt(index)));
    }
    // Contents -1 and 5 lie outside the 0–4 range that items are drawn from, so probes before
    // every entry and after every entry are covered. Each result is compared with a linear count.
    for (int content = -1; content <= 5; ++content) {
      for (const char16_t* name : names) {
        const Interned probe(content, name);
        ULONG expected = 0;
        while (expected < sorted.GetCount() && Interned::Kind::IsAtOrBefore(*sorted.GetAt(expected), probe)) {
          ++expected;
        }
        ASSERT_EQ(Interned::Registry::FindUpperBound(sorted, &probe), expected) << "round " << round;
      }
    }
  }
  // An empty array gives 0 even for a null probe.
  EXPECT_EQ(Interned::Registry::FindUpperBound(Qv::RCPtrArray<Interned, 1, 0>(), nullptr), 0u);
}

TEST(SortedRegistry, RenameRefusesMarkedAndTakenNamesAndUnknownEntries) {
  const auto named = Interned::CreateNamed(u"old", 1);
  const auto anonymous = Interned::Create(2);
  Qv::StringArrayT<WCHAR, char> inUse;
  // Passing false lists only named entries, so inUse holds "old" but not "*2"; "stored" stands for
  // a name that exists only in storage.
  Registry().AppendNames(inUse, false);
  ASSERT_EQ(inUse.GetCount(), 1u);
  inUse.Add(u"stored");

  const struct {
    const char16_t* from;
    const char16_t* to;
    QVRESULT result;
  } cases[] = {
      {u"old", u"", E_INVALIDARG},     {u"old", u"*new", E_INVALIDARG}, {u"old", u"stored", E_INVALIDARG},
      {u"old", u"old", E_INVALIDARG},  {u"gone", u"new", E_FAIL},       {u"OLD", u"new", E_FAIL},
      {u"old", u"Old", S_OK},
  };
  // The cases run in order, and only the last one renames. Empty names, '*' names, names in use,
  // and the name itself ("old" is in inUse) give E_INVALIDARG. An unknown source, including one in
  // other case, gives E_FAIL. "Old" is allowed because the in-use check compares names with their
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from, c.from + std::char_traits<char16_t>::length(c.from)) + " to " +
                 std::string(c.to, c.to + std::char_traits<char16_t>::length(c.to)));
    EXPECT_EQ(Registry().Rename(c.from, c.to, inUse), c.result);
  }
  EXPECT_EQ(Text(named->GetName()), u"Old");

  Qv::StringArrayT<WCHAR, char> all;
  // Passing true also lists anonymous names, in registry order: content 1 ("Old") before content 2
  // ("*2").
  Registry().AppendNames(all, true);
  ASSERT_EQ(all.GetCount(), 2u);
  EXPECT_EQ(Text(all.GetAt(0)), u"Old");
  EXPECT_EQ(Text(all.GetAt(1)), u"*2");
}

// Presents Interned's creation, content test and registry view in the shape InterningModel takes.
struct InternedSubject {
  using Object = Interned;
  static constexpr int ContentCount = 5;
  static Qv::RCPtr<Interned> Create(int content) { return Interned::Create(content); }
  static Qv::RCPtr<Interned> CreateNamed(const String& name, int content) { return Interned::CreateNamed(name, content); }
  static bool HasContent(const Interned& object, int content) { return object.GetContent() == content; }
  static ULONG GetCount() { return Registry().GetCount(); }
  static const Interned* GetAt(ULONG index) { return Registry().GetAt(index); }
};

TEST(SortedRegistry, RandomRequestsAndReleasesKeepExactlyTheLiveEntries) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Runs 3000 random steps for each seed.
    InterningModel<InternedSubject>().Run(seed, 3000);
    // When the model finishes, every Interned it made must be deleted.
    EXPECT_EQ(Interned::Instances, 0);
  }
}

}  // namespace
}  // namespace QvTests
