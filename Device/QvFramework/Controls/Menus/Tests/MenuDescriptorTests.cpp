/*
 * Checks the menu descriptor tree. Each item holds its parent through an inside reference count,
 * so one outside release frees the whole tree, and a rejected insertion leaves nothing behind.
 * Other tests cover how string pairs are read into levels and submenus under fixed limits on
 * nesting and size. Further tests cover cloning, item state and activation parameters. LiveTag
 * counts the tagged objects still alive, so each test can see exactly when descriptors are freed.
 */
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

#include "Device/QvFramework/Notification/NotificationParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace QvTests {
namespace {

using Qv::LMenuDescriptor;
using Qv::LMenuItemDescriptor;
using Qv::RCPtr;
using String = LMenuDescriptor::String;
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Copies the entries into string pairs in the order given; the builders read entries in sequence,
// so the order is part of each case.
LMenuDescriptor::StringPairs Pairs(const Entries& entries) {
  LMenuDescriptor::StringPairs pairs;
  for (const auto& [id, text] : entries) pairs.AddItem({id.c_str(), text.c_str()});
  return pairs;
}

// A menu level as text: "label=notification" per item, "|status" when there is one, "-" for a
// separator and the submenu in braces.
std::string Describe(const LMenuDescriptor& menu) {
  // For example, "A=NID_A,More=|status{B=NID_B,-}" is a level holding an item, a submenu item with
  // a status text, and inside the submenu an item and a separator.
  std::string text;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const LMenuItemDescriptor& item = *menu.GetItems().GetAt(index);
    if (index > 0) text += ",";
    if (item.IsSeparator()) {
      // A separator prints "-" followed by its label, which the tests expect to be empty.
      text += "-" + std::string(item.GetLabel().ToNarrow().GetCString());
      continue;
    }
    text += std::string(item.GetLabel().ToNarrow().GetCString()) + "=" + item.GetNotification().ToNarrow().GetCString();
    if (!item.GetStatusText().IsEmpty()) text += std::string("|") + item.GetStatusText().ToNarrow().GetCString();
    // An item is itself a menu descriptor, so its submenu is described by the same function,
    // nested in braces.
    if (item.GetItemCount() > 0) text += "{" + Describe(item) + "}";
  }
  return text;
}

// Every descriptor of a tree, the root first.
void Walk(LMenuDescriptor& menu, std::vector<LMenuDescriptor*>& all) {
  // Preorder: a descriptor comes before its items, and each item's subtree comes before the next
  // item.
  all.push_back(&menu);
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) Walk(*menu.GetItems().GetAt(index), all);
}

// A tag that counts the objects it is attached to while they live: a tag goes with its object.
class LiveTag : public Qv::LRefCountedObject {
 public:
  // The counter is held by reference, so it must outlive every tag made with it; the fixture's
  // member does.
  explicit LiveTag(int& live) : live_(live) { ++live_; }
  ~LiveTag() override { --live_; }

 private:
  int& live_;
};

class MenuDescriptorTest : public testing::Test {
 protected:
  template <class T>
  T* Counted(T* object) {
    // The object takes the new tag, so the tag lives exactly as long as the object keeps it.
    object->SetTag(new LiveTag(live_));
    return object;
  }
  // Appends an item and tags it; the item as the menu holds it.
  LMenuItemDescriptor& Append(LMenuDescriptor& menu, const char16_t* label) {
    // Inserting at the item count appends; a negative result would mean the insertion failed.
    const LONG index = menu.InsertItem(menu.GetItemCount(), label, u"NID_TEST", true, false);
    EXPECT_GE(index, 0);
    LMenuItemDescriptor& item = *menu.GetItems().GetAt(static_cast<ULONG>(index));
    Counted(&item);
    return item;
  }

  int live_ = 0;
};

TEST_F(MenuDescriptorTest, ReleasingTheMenuFreesItAndItsTwoItems) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  Append(*menu, u"Two");
  // Three live tags: the menu and its two items.
  ASSERT_EQ(live_, 3);
  // One outside holder and the two items' parent links, which count as inside references.
  EXPECT_EQ(menu->GetRefCount(), 3);
  EXPECT_EQ(menu->GetInternalRefCount(), 2);
  EXPECT_EQ(menu->GetItems().GetAt(0)->GetParent().Get(), menu.Get());
  // The only outside holder goes away; the items' links back to the menu are inside references, so
  // all three are freed.
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

TEST_F(MenuDescriptorTest, AnItemHeldFromOutsideLosesItsParentWithTheMenu) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  // The second item gets an outside holder of its own, so it survives the menu.
  const RCPtr<LMenuItemDescriptor> kept(&Append(*menu, u"Two"));
  menu = nullptr;
  // Only the kept item is still alive, and it is no longer linked to the freed menu.
  EXPECT_EQ(live_, 1);
  EXPECT_EQ(kept->GetParent(), nullptr);
  EXPECT_EQ(kept->GetRefCount(), 1);
}

// Six tags: the menu, File, Recent, Open, a.skin and b.skin; the separator is left untagged.
TEST_F(MenuDescriptorTest, AThreeLevelSubmenuIsFreedByOneRelease) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  LMenuItemDescriptor& first = Append(*menu, u"File");
  ASSERT_GE(menu->InsertSeparator(1), 0);
  LMenuItemDescriptor& second = Append(first, u"Recent");
  Append(first, u"Open");
  Append(second, u"a.skin");
  Append(second, u"b.skin");
  ASSERT_EQ(live_, 6);
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

TEST_F(MenuDescriptorTest, ItemsAndSeparatorsCarryTheirTexts) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  // The fourth and fifth arguments are enabled and checked: "Cut" is disabled and checked, at
  // index 0 until the separator goes in front of it.
  ASSERT_EQ(menu->InsertItem(0, u"Cut", u"NID_EDIT_CUT_REQ", false, true), 0);
  ASSERT_EQ(menu->InsertSeparator(0), 0);
  const LMenuItemDescriptor& separator = *menu->GetItems().GetAt(0);
  LMenuItemDescriptor& item = *menu->GetItems().GetAt(1);
  EXPECT_TRUE(separator.IsSeparator());
  EXPECT_TRUE(separator.IsEnabled());
  EXPECT_FALSE(separator.IsChecked());
  EXPECT_EQ(separator.ToString(), u"");
  EXPECT_EQ(separator.GetNotification(), u"");
  EXPECT_FALSE(item.IsSeparator());
  EXPECT_FALSE(item.IsEnabled());
  EXPECT_TRUE(item.IsChecked());
  EXPECT_EQ(item.ToString(), u"Cut");
  EXPECT_EQ(item.GetNotification(), u"NID_EDIT_CUT_REQ");
  EXPECT_EQ(item.GetHotKeyText(), u"");
  EXPECT_EQ(item.GetStatusText(), u"");
  item.SetHotKeyText(u"Ctrl+X");
  item.SetStatusText(u"Cuts the selection");
  item.SetChecked(false);
  EXPECT_EQ(item.GetHotKeyText(), u"Ctrl+X");
  EXPECT_EQ(item.GetStatusText(), u"Cuts the selection");
  EXPECT_FALSE(item.IsChecked());
  EXPECT_EQ(item.GetParent().Get(), menu.Get());
}

TEST_F(MenuDescriptorTest, InsertingPastTheEndLeavesNothingBehind) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  ASSERT_EQ(menu->InsertItem(0, u"One", u"NID_ONE", true, false), 0);
  // The constructor takes the label, the notification, enabled, checked and separator; this item
  // is never inserted successfully.
  const RCPtr<LMenuItemDescriptor> loose(Counted(new LMenuItemDescriptor(u"Loose", u"NID_LOOSE", true, false, false)));
  // Index 2 lies past the end of a one-item menu, where only 0 and 1 can be inserted at; a null
  // descriptor is rejected even at 0.
  const struct {
    const char* name;
    LONG (*insert)(LMenuDescriptor&, const RCPtr<LMenuItemDescriptor>&);
  } cases[] = {
      {"item", [](LMenuDescriptor& m,
                  const RCPtr<LMenuItemDescriptor>&) { return m.InsertItem(2, u"X", u"NID_X", true, false); }},
      {"separator", [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>&) { return m.InsertSeparator(2); }},
      {"descriptor",
       [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>& i) { return m.InsertItemDescriptor(2, i); }},
      {"null descriptor",
       [](LMenuDescriptor& m, const RCPtr<LMenuItemDescriptor>&) { return m.InsertItemDescriptor(0, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.insert(*menu, loose), E_INVALIDARG);
    EXPECT_EQ(menu->GetItemCount(), 1u);
    // Only the one item's link holds the menu: no new item lingers with a link to it.
    EXPECT_EQ(menu->GetRefCount(), 2);
    EXPECT_EQ(menu->GetInternalRefCount(), 1);
  }
  // The rejected item was never linked to the menu and has only the test's holder.
  EXPECT_EQ(loose->GetParent(), nullptr);
  EXPECT_EQ(loose->GetRefCount(), 1);
}

TEST_F(MenuDescriptorTest, SetParentMovesTheInsideReference) {
  const RCPtr<LMenuDescriptor> a(new LMenuDescriptor());
  const RCPtr<LMenuDescriptor> b(new LMenuDescriptor());
  const RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor(u"I", u"NID_I", true, false, false));
  // Linking to a adds one inside reference to a.
  item->SetParent(a.Get());
  EXPECT_EQ(a->GetInternalRefCount(), 1);
  item->SetParent(b.Get());
  // Moving the item gives up its reference on a before taking one on b, so a is left with only the
  // test's holder.
  EXPECT_EQ(a->GetRefCount(), 1);
  EXPECT_EQ(a->GetInternalRefCount(), 0);
  EXPECT_EQ(b->GetRefCount(), 2);
  EXPECT_EQ(b->GetInternalRefCount(), 1);
  // A null parent drops the last inside reference.
  item->SetParent(nullptr);
  EXPECT_EQ(b->GetRefCount(), 1);
  EXPECT_EQ(b->GetInternalRefCount(), 0);
}

TEST_F(MenuDescriptorTest, ClearEmptiesAMenuThatStaysHeld) {
  const RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  // Append returns the item, so "Two.One" is added under "Two"; three items are tagged besides the
  // menu.
  Append(Append(*menu, u"Two"), u"Two.One");
  // Clear frees the items and their subitems, yet the menu stays alive through the test's holder.
  menu->Clear();
  EXPECT_EQ(live_, 1);
  EXPECT_EQ(menu->GetItemCount(), 0u);
  EXPECT_EQ(menu->GetRefCount(), 1);
  EXPECT_EQ(menu->GetInternalRefCount(), 0);
}

TEST_F(MenuDescriptorTest, AMenuNotYetHeldKeepsWhatIsInsertedIntoIt) {
  // A menu filled before its owner takes hold of it, as a derived menu's constructor would.
  LMenuDescriptor* raw = Counted(new LMenuDescriptor());
  Append(*raw, u"One");
  Append(*raw, u"Two");
  // The first outside holder is taken only after the inserts, while the items' inside references
  // already exist.
  RCPtr<LMenuDescriptor> menu(raw);
  EXPECT_EQ(menu->GetItemCount(), 2u);
  EXPECT_EQ(live_, 3);
  // A holder taken and dropped again is not the last outside one.
  RCPtr<LMenuDescriptor>(menu.Get()) = nullptr;
  EXPECT_EQ(menu->GetItemCount(), 2u);
  // This is now the last outside holder, so the whole tree goes.
  menu = nullptr;
  EXPECT_EQ(live_, 0);
}

// Top-level ids read "<index>.<key>", and submenu ids read "<submenu>.<index>.<key>". A key ending
// in "." opens the submenu of that name, and "-" makes a separator. A text is split at its first
// "|" into the label and the status text, so "Label|one|two" gives the label "Label" and the
// status text "one|two".
TEST(MenuStringPairsTest, BuildsTheLevelsTheIdsDescribe) {
  const struct {
    const char* name;
    Entries entries;
    const char* menu;
  } cases[] = {
      {"a level in index order", {{u"0.NID_A", u"A"}, {u"1.NID_B", u"B"}}, "A=NID_A,B=NID_B"},
      // The entry for 2 arrives while one entry is kept, and is dropped.
      {"out of sequence", {{u"0.NID_A", u"A"}, {u"2.NID_C", u"C"}, {u"1.NID_B", u"B"}}, "A=NID_A,B=NID_B"},
      {"two bars", {{u"0.NID_A", u"Label|one|two"}}, "Label=NID_A|one|two"},
      {"a separator drops its text", {{u"0.-", u"Text|status"}, {u"1.NID_A", u"A"}}, "-,A=NID_A"},
      {"an empty key", {{u"0.", u"x"}, {u"0..x", u"Empty"}, {u"1..", u"x"}}, "Empty="},
      {"parts after the key", {{u"0.NID_A.extra", u"A"}}, "A=NID_A"},
      {"a submenu", {{u"0.NID_A", u"A"}, {u"1.more.", u"More|status"}, {u"more.0.NID_B", u"B"}, {u"more.1.-", u""}},
       "A=NID_A,More=|status{B=NID_B,-}"},
      {"a submenu entry with two parts has an empty key", {{u"0.more.", u"More"}, {u"more.0", u"Empty"}},
       "More={Empty=}"},
      {"a submenu key without entries", {{u"0.none.", u"None"}, {u"1.NID_B", u"B"}}, "B=NID_B"},
      {"a submenu whose entries are all dropped",
       {{u"0.none.", u"None"}, {u"none.1.NID_X", u"X"}, {u"1.NID_B", u"B"}},
       "B=NID_B"},
      {"entries of a submenu nobody opens", {{u"0.NID_A", u"A"}, {u"other.0.NID_X", u"X"}}, "A=NID_A"},
      {"the same submenu twice", {{u"0.s.", u"One"}, {u"1.s.", u"Two"}, {u"s.0.NID_X", u"X"}},
       "One={X=NID_X},Two={X=NID_X}"},
      {"no key, an empty first part, one part", {{u"NID_A", u"A"}, {u".0.NID_B", u"B"}, {u"0", u"C"}}, ""},
      {"white space and a sign before a submenu index", {{u"0.s.", u"S"}, {u"s. \t+0x.NID_A", u"A"}},
       "S={A=NID_A}"},
      {"a number past 32 bits saturates", {{u"0.s.", u"S"}, {u"s.99999999999999999999999.NID_A", u"A"},
                                            {u"s.-99999999999999999999999.NID_B", u"B"}, {u"s.4294967296.NID_D", u"D"},
                                            {u"s.18446744073709551616.NID_E", u"E"}, {u"s.0.NID_C", u"C"}},
       "S={C=NID_C}"},
      {"no digits read as 0", {{u"0.s.", u"S"}, {u"s.x.NID_A", u"A"}}, "S={A=NID_A}"},
      {"the example of the popup menu's string table",
       {{u"0.NID_X", u"Label|status text"}, {u"1.-", u""}, {u"2.name.", u"Name"}, {u"name.0.NID_Y", u"Y"}},
       "Label=NID_X|status text,-,Name={Y=NID_Y}"},
  };
  // A built menu is a root, so it never has a parent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStringPairs(Pairs(c.entries));
    ASSERT_TRUE(menu);
    EXPECT_EQ(Describe(*menu), c.menu);
    EXPECT_EQ(menu->GetParent(), nullptr);
  }
}

// Ids taken in ascending code-unit order, as a string table gives them: without leading zeros
// "10" sorts between "1" and "2" and arrives out of sequence.
TEST(MenuStringPairsTest, ElevenEntriesNeedTwoDigitIndexes) {
  // Unpadded, sorting gives 0, 1, 10, 2, ... 9; "10" arrives where 2 is expected and is dropped,
  // leaving 10 items that end with "9.NID". Padded, 00 to 09 are followed by 10, so all 11 items
  // are kept.
  for (const bool padded : {false, true}) {
    SCOPED_TRACE(padded ? "two digits" : "unpadded");
    std::vector<std::u16string> ids;
    for (int index = 0; index <= 10; ++index) {
      // Only indexes below 10 get the leading "0" that makes them two digits wide.
      const std::string number = (padded && index < 10 ? "0" : "") + std::to_string(index);
      ids.push_back(std::u16string(number.begin(), number.end()) + u".NID");
    }
    std::sort(ids.begin(), ids.end());
    Entries entries;
    // Each entry uses its id as its text, so an item's label shows which id made it.
    for (const std::u16string& id : ids) entries.emplace_back(id, id);
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStringPairs(Pairs(entries));
    EXPECT_EQ(menu->GetItemCount(), padded ? 11u : 10u);
    EXPECT_EQ(menu->GetItems().GetAt(menu->GetItemCount() - 1)->GetLabel(), padded ? u"10.NID" : u"9.NID");
  }
}

// Keys from skin files may name the submenu being filled or one that encloses it: such a key adds
// nothing, where following it would nest without end.
TEST(MenuStringPairsTest, AKeyNamingItsOwnOrAnEnclosingSubmenuAddsNothing) {
  // In "its own", the self-naming entry at 0 adds no item and the entry at 1 still follows it. In
  // "entered twice", what counts as enclosing depends on the path. Under A, the entry for b cannot
  // reopen a. Under the top-level B, the entry for a is followed, and only a's entry for b is then
  // refused.
  const struct {
    const char* name;
    Entries entries;
    const char* menu;
  } cases[] = {
      {"its own", {{u"0.loop.", u"Loop"}, {u"loop.0.loop.", u"Again"}, {u"loop.1.NID_A", u"A"}}, "Loop={A=NID_A}"},
      {"an enclosing one",
       {{u"0.a.", u"A"}, {u"a.0.b.", u"B"}, {u"b.0.a.", u"Back"}, {u"b.1.NID_X", u"X"}, {u"b.2.b.", u"Self"}},
       "A={B={X=NID_X}}"},
      {"an enclosing one entered twice", {{u"0.a.", u"A"}, {u"1.b.", u"B"}, {u"a.0.b.", u"AB"}, {u"b.0.a.", u"BA"}},
       "A={AB=},B={BA=}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStringPairs(Pairs(c.entries));
    EXPECT_EQ(Describe(*menu), c.menu);
  }
}

// A chain of submenus, "s0." opening "s1." and so on; each level names the next one "fanOut"
// times.
Entries Chain(int length, int fanOut) {
  // For example, Chain(2, 1) gives "0.s0.", "s0.0.s1." and "s1.0.s2."; the last level, s2, has no
  // entries.
  Entries entries{{u"0.s0.", u"S"}};
  for (int level = 0; level < length; ++level) {
    for (int entry = 0; entry < fanOut; ++entry) {
      const std::string id = "s" + std::to_string(level) + "." + std::to_string(entry) + ".s" + std::to_string(level + 1) + ".";
      entries.emplace_back(std::u16string(id.begin(), id.end()), u"S");
    }
  }
  return entries;
}

// Counts the levels below a menu: a menu with no items has depth 0, and a menu whose items have no
// items has depth 1.
ULONG Depth(const LMenuDescriptor& menu) {
  ULONG depth = 0;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) depth = std::max(depth, 1 + Depth(*menu.GetItems().GetAt(index)));
  return depth;
}

// Skin files may chain submenus deeper than any stack, or name a submenu twice at each of many
// levels and so ask for an exponential number of entries: building stops at fixed limits.
TEST(MenuStringPairsTest, NestingAndSizeOfABuiltMenuAreBounded) {
  // A chain 100000 levels deep is cut off at the nesting limit, not followed to the end.
  const RCPtr<LMenuDescriptor> deep = LMenuDescriptor::CreateFromStringPairs(Pairs(Chain(100000, 1)));
  EXPECT_EQ(Depth(*deep), LMenuDescriptor::MaxStringNesting);
  // Two references per level over 40 levels would ask for 2^40 entries; building stops at the
  // entry limit instead.
  const RCPtr<LMenuDescriptor> wide = LMenuDescriptor::CreateFromStringPairs(Pairs(Chain(40, 2)));
  std::vector<LMenuDescriptor*> all;
  Walk(*wide, all);
  // Walk also counts the root, hence the +1: every descriptor below the root counts as one entry.
  EXPECT_EQ(all.size(), LMenuDescriptor::MaxStringEntries + 1);
  // Cloning the tree cut off at the nesting limit still succeeds.
  EXPECT_NE(deep->Clone(), nullptr);
}

TEST(MenuStringPairsTest, FillingAMenuReplacesItsItems) {
  RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  ASSERT_GE(menu->InsertItem(0, u"Old", u"NID_OLD", true, false), 0);
  // Submenu entries are given directly, keyed by their name; in this form ids carry no index.
  LMenuDescriptor::SubmenuMap submenus;
  submenus[u"sub"] = Pairs({{u"NID_S", u"S"}});
  const LMenuDescriptor* const same = menu.Get();
  // Filling a held menu reuses that same object and replaces its old item "Old".
  EXPECT_EQ(LMenuDescriptor::FillFromStringPairs(Pairs({{u"NID_A", u"A"}, {u"sub.", u"Sub"}}), submenus, menu), 0);
  EXPECT_EQ(menu.Get(), same);
  EXPECT_EQ(Describe(*menu), "A=NID_A,Sub={S=NID_S}");
  RCPtr<LMenuDescriptor> made;
  // A null pointer is given a new menu to fill.
  EXPECT_EQ(LMenuDescriptor::FillFromStringPairs(Pairs({{u"-", u""}}), submenus, made), 0);
  ASSERT_TRUE(made);
  EXPECT_EQ(Describe(*made), "-");
}

TEST(MenuStringPairsTest, SeparatorsAreEnabledAndUnchecked) {
  const RCPtr<LMenuDescriptor> built = LMenuDescriptor::CreateFromStringPairs(Pairs({{u"0.-", u""}}));
  const RCPtr<LMenuDescriptor> inserted(new LMenuDescriptor());
  ASSERT_EQ(inserted->InsertSeparator(0), 0);
  for (const RCPtr<LMenuDescriptor>& menu : {built, inserted}) {
    const LMenuItemDescriptor& separator = *menu->GetItems().GetAt(0);
    EXPECT_TRUE(separator.IsSeparator());
    EXPECT_TRUE(separator.IsEnabled());
    EXPECT_FALSE(separator.IsChecked());
  }
}

TEST_F(MenuDescriptorTest, ATreeBuiltFromStringsIsFreedWithItsLastOutsideReference) {
  RCPtr<LMenuDescriptor> menu = LMenuDescriptor::CreateFromStringPairs(
      Pairs({{u"0.a.", u"A"}, {u"1.-", u""}, {u"a.0.b.", u"B"}, {u"a.1.NID_X", u"X"}, {u"b.0.NID_Y", u"Y"}}));
  std::vector<LMenuDescriptor*> all;
  Walk(*menu, all);
  // Six tags: the root, A, the separator, B, X and Y.
  for (LMenuDescriptor* each : all) Counted(each);
  ASSERT_EQ(live_, 6);
  RCPtr<LMenuDescriptor> clone = menu->Clone();
  menu = nullptr;
  // The clone carries the same tag objects, so the tags stay alive while either tree holds them.
  EXPECT_EQ(live_, 6) << "the clone shares the tags";
  clone = nullptr;
  EXPECT_EQ(live_, 0);
}

TEST_F(MenuDescriptorTest, GetItemStateCopiesTheItemOrClearsPastTheEnd) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  ASSERT_EQ(menu->InsertItem(0, u"Cut", u"NID_CUT", false, true), 0);
  // Preset with stale values, to show that every field is overwritten in both cases.
  Qv::MenuItemState state{true, true, u"stale"};
  EXPECT_EQ(menu->GetItemState(0, state), 0);
  EXPECT_FALSE(state.enabled);
  EXPECT_TRUE(state.checked);
  EXPECT_EQ(state.label, u"Cut");
  state = {true, true, u"stale"};
  // Past the end the call fails, and the state is still reset to disabled, unchecked and empty.
  EXPECT_EQ(menu->GetItemState(1, state), E_INVALIDARG);
  EXPECT_FALSE(state.enabled);
  EXPECT_FALSE(state.checked);
  EXPECT_EQ(state.label, u"");
}

TEST_F(MenuDescriptorTest, ACloneIsADeepCopyWithItsOwnParentsAndTheSameTag) {
  const RCPtr<LMenuDescriptor> parent(new LMenuDescriptor());
  const RCPtr<LMenuItemDescriptor> source(new LMenuItemDescriptor(u"File", u"NID_FILE", false, true, false));
  // The source is given a parent, to show that its clone is made without one.
  ASSERT_GE(parent->InsertItemDescriptor(0, source), 0);
  source->SetHotKeyText(u"Ctrl+F");
  source->SetStatusText(u"Files");
  Counted(source.Get());
  LMenuItemDescriptor& sub = Append(*source, u"Open");
  // The separator goes in after "Open", at index 1 of the source.
  ASSERT_GE(source->InsertSeparator(1), 0);
  Append(sub, u"Deep");

  const RCPtr<LMenuDescriptor> clone = source->Clone();
  auto* copy = dynamic_cast<LMenuItemDescriptor*>(clone.Get());
  ASSERT_NE(copy, nullptr) << "an item clones as an item";
  EXPECT_EQ(copy->GetParent(), nullptr);
  EXPECT_EQ(copy->GetTag().Get(), source->GetTag().Get());
  EXPECT_EQ(Describe(*copy), Describe(*source));
  EXPECT_EQ(copy->GetLabel(), u"File");
  EXPECT_EQ(copy->GetNotification(), u"NID_FILE");
  EXPECT_EQ(copy->GetHotKeyText(), u"Ctrl+F");
  EXPECT_EQ(copy->GetStatusText(), u"Files");
  EXPECT_FALSE(copy->IsEnabled());
  EXPECT_TRUE(copy->IsChecked());
  EXPECT_FALSE(copy->IsSeparator());
  EXPECT_TRUE(copy->GetItems().GetAt(1)->IsSeparator());
  std::vector<LMenuDescriptor*> copies;
  Walk(*copy, copies);
  // Four in preorder: the copy, Open, Deep and the separator.
  ASSERT_EQ(copies.size(), 4u);
  EXPECT_EQ(copies[1]->GetParent().Get(), copy);
  EXPECT_EQ(copies[2]->GetParent().Get(), copies[1]);
  EXPECT_EQ(copies[3]->GetParent().Get(), copy);
  EXPECT_EQ(copies[2]->GetTag().Get(), sub.GetItems().GetAt(0)->GetTag().Get());

  // Changing the copy leaves the source's items as they were: the clone is deep.
  copy->GetItems().GetAt(0)->SetLabel(u"Changed");
  EXPECT_EQ(sub.GetLabel(), u"Open");
  EXPECT_EQ(parent->Clone()->GetParent(), nullptr);
  EXPECT_EQ(dynamic_cast<LMenuItemDescriptor*>(parent->Clone().Get()), nullptr) << "a menu clones as a menu";
}

// A chosen entry's parameter holds the menu it was chosen in for as long as a handler keeps it,
// and comes from its class's pool: a freed one is the next handed out.
TEST_F(MenuDescriptorTest, AnActivationParamHoldsItsMenuAndComesFromItsPool) {
  RCPtr<LMenuDescriptor> menu(Counted(new LMenuDescriptor()));
  Append(*menu, u"One");
  // The parameter takes the menu and an index, and keeps both as given.
  RCPtr<Qv::LMenuActivationParam> param(new Qv::LMenuActivationParam(menu, 1));
  EXPECT_EQ(param->Menu.Get(), menu.Get());
  EXPECT_EQ(param->Index, 1);
  menu = nullptr;
  // The menu and its item both stay alive through the parameter.
  EXPECT_EQ(live_, 2) << "the parameter keeps the menu";
  const void* freed = param.Get();
  auto& pool = Qv::GetParamPool<Qv::LMenuActivationParam, 4>();
  const ULONG blocks = pool.GetBlockCount();
  param = nullptr;
  EXPECT_EQ(live_, 0);
  const RCPtr<Qv::LMenuActivationParam> again(new Qv::LMenuActivationParam(nullptr, -1));
  // The freed parameter's memory is handed out again, and the pool grows no new block.
  EXPECT_EQ(static_cast<const void*>(again.Get()), freed);
  EXPECT_EQ(pool.GetBlockCount(), blocks);
}

}  // namespace
}  // namespace QvTests
