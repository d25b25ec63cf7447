// The node model: names and their hash, values by type, children and containers, dirty flags
// and path resolution.
#include "Device/QvFramework/Utilities/Storage/XNode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

namespace {

// Builds a node with no container, owned by the unique_ptr so each test frees its whole tree on
// exit. The type defaults to a dict, the usual root for path lookups.
std::unique_ptr<XNode> NewRoot(int type = XNode::TypeDict) { return std::make_unique<XNode>(nullptr, type); }

// Copies exactly GetNameLength bytes, because a stored name can be a prefix of a longer buffer, as
// SetName with a length shows. A missing name reads as the empty string, so callers need no null
// check.
std::string NameOf(const XNode* node) {
  return node->GetName() != nullptr ? std::string(node->GetName(), static_cast<size_t>(node->GetNameLength())) : "";
}

// Each name's hash from HashName with its strlen length must equal the listed value. The empty
// name must hash to 0, the same value a nameless node reports after SetName("").
TEST(XNodeNameTest, HashFollowsTheFormulaOnSignedBytes) {
  struct Case {
    const char* name;
    int32_t hash;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 98},               // ('a' | 0x20) + 1 = 98, times p(0) + 1 = 1
      {"A", 98},               // 'A' | 0x20 is 'a'
      {"ab", 98 + 99 * 98},    // second byte: ('b' + 1) * (('a' | 0x20) + 1)
      {"\xE9", -22},           // 0xE9 widened as signed: 0xFFFFFFE9, + 1 = 0xFFFFFFEA
      // '1' 49, '_' | 0x20 127, '0' 48: 50 + 128 * 50 + 3 * (49 * 128)
      {"1_0_0", 25266},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(XNode::HashName(c.name, std::char_traits<char>::length(c.name)), c.hash);
  }
}

// Each case attaches one integer child under a fresh dict and looks it up by another spelling. A
// found case also requires equal hashes for both spellings, which ties HashName to the same
// bit-5-insensitive comparison that Find uses.
TEST(XNodeNameTest, NamesCompareWithBit5IgnoredAndTheHashAgrees) {
  struct Case {
    const char* stored;
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"CurrentSkinIndex", "currentskinindex", true},
      {"CurrentSkinIndex", "CURRENTSKININDEX", true},
      {"user@host", "user`host", true},  // '@' | 0x20 is '`'
      {"a{b", "a{b", true},
      {"Window", "Windows", false},
      {"Window", "Windoe", false},
      {"abcdefgh1", "ABCDEFGH1", true},  // four bytes at a time, then the rest
      {"abcdefgh1", "ABCDEFGH2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.path);
    auto root = NewRoot();
    // Passing root to the constructor appends the child to it (container count 1, see the child
    // tests), so root holds it and the test never deletes it.
    auto* child = new XNode(root.get(), XNode::TypeInteger);
    // Length 0 makes SetName take the whole zero-terminated text; the next test shows a nonzero
    // length cutting the copy short.
    child->SetName(c.stored, 0);
    EXPECT_EQ(root->Find(c.path, 0), c.found ? child : nullptr);
    if (c.found) {
      EXPECT_EQ(XNode::HashName(c.stored, std::char_traits<char>::length(c.stored)),
                XNode::HashName(c.path, std::char_traits<char>::length(c.path)));
    }
  }
}

TEST(XNodeNameTest, EmptyOrNullNameRemovesItAndLengthLimitsTheCopy) {
  XNode node(nullptr, XNode::TypeString);
  // Only the first 6 bytes are stored, so the name is "Window" and its hash equals HashName over
  // those 6 bytes, not over the full text.
  node.SetName("Window.Width", 6);
  EXPECT_EQ(NameOf(&node), "Window");
  EXPECT_EQ(node.GetNameHash(), XNode::HashName("Window", 6));
  node.SetName("", 0);
  EXPECT_EQ(node.GetName(), nullptr);
  EXPECT_EQ(node.GetNameHash(), 0);
  // The "x" set first gives the null call an existing name to remove, so the null case is really
  // tested.
  node.SetName("x", 0);
  node.SetName(nullptr, 0);
  EXPECT_EQ(node.GetName(), nullptr);
}

// Each case builds a fresh node without a container, feeds one text and reads it back both as
// integer and as real. Every case must leave the node dirty, including those where the value stays
// 0.
TEST(XNodeValueTest, AppendTextReadsTheTextByType) {
  struct Case {
    int type;
    const char* text;
    int integer;  // GetInteger afterwards
    float real;   // GetReal afterwards
  };
  // Integer text takes C prefixes: "0x10" is hex 16 and "010" octal 8, leading whitespace is
  // skipped, and out-of-range text clamps, "0xFFFFFFFF" included since it exceeds the signed
  // range. A real read as an integer truncates toward zero (-2.9 gives -2), and one outside the
  // int range gives INT_MIN: -2147483904 lies below INT_MIN while -2147483520 still fits. A bool
  // checks only a case-insensitive "true" prefix, so "TRUE and more" is true while "tru" and "yes"
  // are false.
  const Case cases[] = {
      {XNode::TypeInteger, "42", 42, 42},
      {XNode::TypeInteger, "0x10", 16, 16},
      {XNode::TypeInteger, "010", 8, 8},
      {XNode::TypeInteger, "-7", -7, -7},
      {XNode::TypeInteger, "\n\t 12\n", 12, 12},
      {XNode::TypeInteger, "99999999999", INT_MAX, static_cast<float>(INT_MAX)},   // Windows long stops at its limits
      {XNode::TypeInteger, "-99999999999", INT_MIN, static_cast<float>(INT_MIN)},
      {XNode::TypeInteger, "0xFFFFFFFF", INT_MAX, static_cast<float>(INT_MAX)},
      {XNode::TypeInteger, "abc", 0, 0},
      {XNode::TypeReal, "1.5", 1, 1.5f},
      {XNode::TypeReal, "-2.9", -2, -2.9f},
      {XNode::TypeReal, "junk", 0, 0},  // no number: the value stays 0
      {XNode::TypeReal, "1e30", INT_MIN, 1e30f},  // as 32-bit code truncates: "integer indefinite"
      {XNode::TypeReal, "-2147483904", INT_MIN, -2147483904.0f},
      {XNode::TypeReal, "-2147483520", -2147483520, -2147483520.0f},
      {XNode::TypeBool, "true", 1, 1},
      {XNode::TypeBool, "TRUE and more", 1, 1},
      {XNode::TypeBool, "tru", 0, 0},
      {XNode::TypeBool, "yes", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "'");
    XNode node(nullptr, c.type);
    node.AppendText(c.text, 0);
    EXPECT_EQ(node.GetInteger(), c.integer);
    EXPECT_FLOAT_EQ(node.GetReal(), c.real);
    EXPECT_TRUE(node.IsDirty());
  }
}

// Strings append: the second call adds only 2 bytes of "cdef", giving "abcd". Data replaces: the
// 6-byte call overwrites "AAAA" and keeps the zero byte inside, so GetText stops at it while the
// length stays 6.
TEST(XNodeValueTest, AppendTextJoinsStringsReplacesDataAndLeavesContainers) {
  XNode text(nullptr, XNode::TypeString);
  text.AppendText("ab", 0);
  text.AppendText("cdef", 2);
  EXPECT_STREQ(text.GetText(), "abcd");

  XNode data(nullptr, XNode::TypeData);
  data.AppendText("AAAA", 0);
  data.AppendText("QkJC\0rest", 6);  // exactly length bytes, a zero among them
  EXPECT_EQ(data.GetTextLength(), 6);
  EXPECT_STREQ(data.GetText(), "QkJC");

  // A dict ignores appended text. Its one child stays, and its text reads as the empty string
  // rather than null.
  XNode dict(nullptr, XNode::TypeDict);
  new XNode(&dict, XNode::TypeString);
  dict.AppendText("ignored", 0);
  EXPECT_EQ(dict.CountChildren(true), 1);
  EXPECT_STREQ(dict.GetText(), "");
}

// SetType answers 0 when the type is unchanged, and the value is kept. It answers 1 when the type
// changes, and the value resets to 0 or "". Type 8 and -1 both throw, from SetType and from the
// constructor alike.
TEST(XNodeValueTest, SetTypeKeepsTheValueOfTheSameTypeAndClearsAnyOther) {
  XNode node(nullptr, XNode::TypeString);
  node.SetString("kept");
  EXPECT_EQ(node.SetType(XNode::TypeString), 0);
  EXPECT_STREQ(node.GetText(), "kept");
  EXPECT_EQ(node.SetType(XNode::TypeInteger), 1);
  EXPECT_EQ(node.GetInteger(), 0);
  EXPECT_STREQ(node.GetText(), "");
  EXPECT_THROW(node.SetType(8), std::invalid_argument);
  EXPECT_THROW(XNode(nullptr, -1), std::invalid_argument);
}

TEST(XNodeValueTest, SetIntegerOfTheHeldValueLeavesTheNodeClean) {
  auto root = NewRoot();
  XNode* value = root->Find("A", XNode::FindCreate);
  value->SetInteger(5);
  // ClearDirty on the root also clears every node below it, value included (see the dirty test),
  // so both start clean.
  root->ClearDirty();
  // Writing the value the node already holds must not mark it or its container dirty; only the
  // change to 6 does.
  value->SetInteger(5);
  EXPECT_FALSE(value->IsDirty());
  EXPECT_FALSE(root->IsDirty());
  value->SetInteger(6);
  EXPECT_TRUE(value->IsDirty());
  EXPECT_TRUE(root->IsDirty());
}

TEST(XNodeValueTest, SetStringOnADictRemovesItsChildren) {
  auto root = NewRoot();
  XNode* inner = root->Find("Inner.Value", XNode::FindCreate);
  inner->SetInteger(1);
  XNode* dict = root->Find("Inner", 0);
  // Turning a dict into a string drops its children, so the old path "Inner.Value" no longer
  // resolves.
  dict->SetString("flat");
  EXPECT_EQ(dict->GetType(), XNode::TypeString);
  EXPECT_EQ(dict->CountChildren(true), 0);
  EXPECT_EQ(root->Find("Inner.Value", 0), nullptr);
}

TEST(XNodeChildTest, AddAndRemoveKeepContainersAndCounts) {
  auto root = NewRoot(XNode::TypeArray);
  auto* child = new XNode(root.get(), XNode::TypeInteger);
  EXPECT_EQ(child->GetContainerCount(), 1);
  EXPECT_EQ(root->CountChildren(true), 1);
  EXPECT_EQ(root->GetChild(0), child);
  EXPECT_EQ(root->GetChild(1), nullptr);

  // A second container shares the node; releasing one holding keeps it alive.
  auto other = NewRoot(XNode::TypeArray);
  // AddChild on a node that is already held raises its container count instead of moving it; both
  // arrays now hold the same node.
  other->AddChild(child);
  EXPECT_EQ(child->GetContainerCount(), 2);
  // RemoveChild drops only root's hold. The node survives because other still holds it, and the
  // count falls back to 1.
  root->RemoveChild(child);
  EXPECT_EQ(root->CountChildren(true), 0);
  EXPECT_EQ(child->GetContainerCount(), 1);
  EXPECT_EQ(other->GetChild(0), child);
}

TEST(XNodeChildTest, ContainerOperationsDoNothingOnPlainValues) {
  XNode value(nullptr, XNode::TypeString);
  auto* child = new XNode(&value, XNode::TypeInteger);  // not appended: value is no container
  // A node whose parent is not a container is not counted as held, so the test owns it and deletes
  // it at the end.
  EXPECT_EQ(child->GetContainerCount(), 0);
  // AddChild, SetArrayCount and SetArrayItem must each leave the string untouched and the child
  // unheld.
  value.AddChild(child);
  value.SetArrayCount(3);
  value.SetArrayItem(0, child);
  EXPECT_EQ(value.CountChildren(true), 0);
  EXPECT_EQ(value.GetChild(0), nullptr);
  EXPECT_EQ(child->GetContainerCount(), 0);
  delete child;
}

// A node cannot take itself or any node above it as a child. Root, a and inner are all refused,
// leaving inner empty and root without a container, so no cycle forms.
TEST(XNodeChildTest, AddingANodeBelowItselfIsRefused) {
  auto root = NewRoot();
  XNode* inner = root->Find("A.B", XNode::FindCreate);
  XNode* a = root->Find("A", 0);
  a->SetType(XNode::TypeDict);
  // B was created as TypeNone (see the creation test), so it is made a dict before it is offered
  // children.
  inner->SetType(XNode::TypeDict);
  inner->AddChild(root.get());
  inner->AddChild(a);
  inner->AddChild(inner);
  EXPECT_EQ(inner->CountChildren(true), 0);
  EXPECT_EQ(root->GetContainerCount(), 0);
}

// Volatile children are held and counted by CountChildren(true) but left out of
// CountChildren(false). Neither adding nor removing one dirties the container, while a plain child
// dirties it at once.
TEST(XNodeChildTest, VolatileChildrenDoNotDirtyTheirContainer) {
  auto root = NewRoot();
  auto* child = new XNode(nullptr, XNode::TypeString);
  child->SetFlag(XNode::FlagVolatile, true);
  root->AddChild(child);
  EXPECT_FALSE(root->IsDirty());
  EXPECT_EQ(root->CountChildren(false), 0);
  EXPECT_EQ(root->CountChildren(true), 1);
  root->RemoveChild(child);
  EXPECT_FALSE(root->IsDirty());
  auto* plain = new XNode(root.get(), XNode::TypeString);
  EXPECT_TRUE(root->IsDirty());
  EXPECT_EQ(plain->GetContainerCount(), 1);
  // FlagDirty cannot be set through SetFlag and throws instead, leaving dirtiness to value changes
  // and ClearDirty.
  EXPECT_THROW(root->SetFlag(XNode::FlagDirty, true), std::invalid_argument);
}

TEST(XNodeChildTest, SetArrayItemGrowsAndReplaces) {
  auto array = NewRoot(XNode::TypeArray);
  auto* first = new XNode(nullptr, XNode::TypeString);
  first->SetString("first");
  // Index 2 of an empty array grows it to three slots, the first two empty. CountChildren(true)
  // counts all slots, while CountChildren(false) counts only the one filled slot.
  array->SetArrayItem(2, first);
  EXPECT_EQ(array->CountChildren(true), 3);
  EXPECT_EQ(array->CountChildren(false), 1);
  EXPECT_EQ(array->GetChild(0), nullptr);
  EXPECT_EQ(array->GetChild(2), first);

  auto* second = new XNode(nullptr, XNode::TypeString);
  array->SetArrayItem(2, second);  // first is released and destroyed (ASan checks)
  EXPECT_EQ(array->GetChild(2), second);
  EXPECT_EQ(second->GetContainerCount(), 1);
  array->SetArrayItem(2, second);  // the same item again keeps it
  EXPECT_EQ(array->GetChild(2), second);
  EXPECT_EQ(second->GetContainerCount(), 1);
}

// SetArrayCount shrinks by dropping trailing slots, not by compacting. After slot 3 also holds
// shared, cutting to 1 releases that hold and keeps slot 0, so the count falls from 2 to 1.
TEST(XNodeChildTest, SetArrayCountCutsTheLastSlotsThemselves) {
  auto array = NewRoot(XNode::TypeArray);
  auto* shared = new XNode(nullptr, XNode::TypeInteger);
  shared->SetInteger(7);
  array->SetArrayItem(0, shared);
  array->SetArrayCount(3);  // slots 1 and 2 empty
  // Index 3 equals the count of three slots, so it appends a fourth slot, and the same array now
  // holds shared twice.
  array->SetArrayItem(3, shared);
  EXPECT_EQ(shared->GetContainerCount(), 2);
  array->SetArrayCount(1);
  EXPECT_EQ(array->CountChildren(true), 1);
  EXPECT_EQ(array->GetChild(0), shared);
  EXPECT_EQ(shared->GetContainerCount(), 1);
  array->SetArrayCount(0);
  EXPECT_EQ(array->CountChildren(true), 0);
}

// Marking travels up the container chain from the leaf to the root. ClearDirty on B clears B and
// the nodes below it, but leaves A and the root dirty.
TEST(XNodeDirtyTest, MarkDirtyGoesUpAndClearDirtyGoesDown) {
  auto root = NewRoot();
  XNode* leaf = root->Find("A.B.C", XNode::FindCreate);
  XNode* a = root->Find("A", 0);
  XNode* b = root->Find("A.B", 0);
  root->ClearDirty();
  for (const XNode* node : {root.get(), a, b, leaf}) EXPECT_FALSE(node->IsDirty());
  leaf->SetString("x");
  for (const XNode* node : {root.get(), a, b, leaf}) EXPECT_TRUE(node->IsDirty());
  b->ClearDirty();
  EXPECT_FALSE(b->IsDirty());
  EXPECT_FALSE(leaf->IsDirty());
  EXPECT_TRUE(a->IsDirty());
}

TEST(XNodeFindTest, ResolvesNamesAndIndices) {
  auto root = NewRoot();
  // One created path builds Window, the Sizes array with slots 0 to 2, and Width below slot 2. The
  // cases then check case-insensitive names, lax separators, indices out of range and a missing
  // name.
  XNode* width = root->Find("Window.Sizes[2].Width", XNode::FindCreate);
  ASSERT_NE(width, nullptr);
  width->SetInteger(640);
  struct Case {
    const char* path;
    bool found;
  };
  const Case cases[] = {
      {"Window.Sizes[2].Width", true},
      {"window.sizes[2].width", true},
      {"Window.Sizes[2]Width", true},   // a name may follow the "]" directly
      {".Window..Sizes[2].Width", true},  // empty segments leave the walk where it is
      {"Window.Sizes[3].Width", false},
      {"Window.Sizes[1].Width", false},
      {"Window.Sizes[99999999999].Width", false},  // beyond 32 bits
      {"Window.Height", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(root->Find(c.path, 0), c.found ? width : nullptr);
  }
  // A null or empty path resolves to the node Find is called on.
  EXPECT_EQ(root->Find(nullptr, 0), root.get());
  EXPECT_EQ(root->Find("", 0), root.get());
}

// Creating A.B makes A a dict and B a node of TypeNone. A and the root become dirty because they
// gained a child, but B stays clean until a value is set.
TEST(XNodeFindTest, CreatingTwoNamesMakesADictAndDirtiesUpwards) {
  auto root = NewRoot();
  XNode* b = root->Find("A.B", XNode::FindCreate);
  XNode* a = root->Find("A", 0);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetType(), XNode::TypeDict);
  EXPECT_EQ(b->GetType(), XNode::TypeNone);
  EXPECT_EQ(NameOf(b), "B");
  EXPECT_TRUE(a->IsDirty());
  EXPECT_TRUE(root->IsDirty());
  EXPECT_FALSE(b->IsDirty());
  b->SetInteger(1);
  EXPECT_TRUE(b->IsDirty());
}

// An index creates an array long enough to reach it and fills the earlier slots with dicts too, so
// List[2] yields three dict elements.
TEST(XNodeFindTest, CreatingAnIndexMakesAnArrayOfDicts) {
  auto root = NewRoot();
  XNode* third = root->Find("List[2]", XNode::FindCreate);
  XNode* list = root->Find("List", 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetType(), XNode::TypeArray);
  EXPECT_EQ(list->CountChildren(true), 3);
  for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(list->GetChild(i)->GetType(), XNode::TypeDict);
  EXPECT_EQ(list->GetChild(2), third);
}

// Creating below an integer turns it into a dict and discards its 9.
TEST(XNodeFindTest, CreatingBelowAPlainValueTurnsItIntoADict) {
  auto root = NewRoot(XNode::TypeInteger);
  root->SetInteger(9);
  XNode* x = root->Find("X", XNode::FindCreate);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(root->GetType(), XNode::TypeDict);
  EXPECT_EQ(root->GetInteger(), 0);
}

// FindCreate will not fill an empty slot inside the array: L[1] fails after SetArrayCount(2). An
// index equal to the count appends a slot. An index beyond 32 bits fails without growing the
// array, so the count stays 3.
TEST(XNodeFindTest, AnEmptyArraySlotIsNeverFilled) {
  auto root = NewRoot();
  XNode* list = root->Find("L", XNode::FindCreate);
  list->SetType(XNode::TypeArray);
  list->SetArrayCount(2);
  EXPECT_EQ(root->Find("L[1]", XNode::FindCreate), nullptr);
  EXPECT_EQ(list->CountChildren(true), 2);
  EXPECT_NE(root->Find("L[2]", XNode::FindCreate), nullptr);
  EXPECT_EQ(root->Find("L[4294967296]", XNode::FindCreate), nullptr);
  EXPECT_EQ(list->CountChildren(true), 3);
}

// FindCreateVolatile marks the final node and the slot dicts created before it. It leaves an
// intermediate named node such as A unmarked.
TEST(XNodeFindTest, VolatileCreationMarksOnlyTheLastNameAndTheNewDicts) {
  auto root = NewRoot();
  XNode* leaf = root->Find("A.B", XNode::FindCreateVolatile);
  XNode* a = root->Find("A", 0);
  EXPECT_FALSE(a->IsVolatile());
  EXPECT_TRUE(leaf->IsVolatile());
  XNode* item = root->Find("C[1]", XNode::FindCreateVolatile);
  XNode* c = root->Find("C", 0);
  EXPECT_TRUE(item->IsVolatile());
  EXPECT_TRUE(c->GetChild(0)->IsVolatile());
}

TEST(XNodeFindTest, RemoveTakesTheNodeOutAndAnswersNull) {
  auto root = NewRoot();
  root->Find("A.B", XNode::FindCreate)->SetInteger(1);
  root->Find("A.C", XNode::FindCreate)->SetInteger(2);
  // FindRemove matches names case-insensitively, takes the node out of its container and answers
  // null; its sibling A.C stays.
  EXPECT_EQ(root->Find("a.b", XNode::FindRemove), nullptr);
  EXPECT_EQ(root->Find("A.B", 0), nullptr);
  ASSERT_NE(root->Find("A.C", 0), nullptr);
  EXPECT_EQ(root->Find("A", 0)->CountChildren(true), 1);
  // Without a container there is nothing to remove it from.
  EXPECT_EQ(root->Find("", XNode::FindRemove), root.get());
}

}  // namespace
