/*
 * Tests for a control's child list: how it orders children for layout, tab and drawing, how it
 * refuses null or duplicate children, how it answers index lookups, how removal clears the parent
 * link and the unclipped counts, and how renaming rewrites references. Each test builds a parent
 * with ControlTest's helpers. MakeDescribed gives a child a descriptor built from a LayoutSpec.
 * Names reads the children back in one order. No test shares state with another.
 */
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"

#include <gmock/gmock.h>

#include <exception>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ChildControlListTest : public ControlTest {};

// Add answers 0 for each child. Insertion order is sorted by layout order, and equal keys keep
// arrival order: b(1), d(3), a(5), then c(5), because c arrived after a.
TEST_F(ChildControlListTest, AddKeepsLayoutOrderWithEqualKeysInArrivalOrder) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  for (const auto& [name, order] : {std::pair{u"a", 5}, {u"b", 1}, {u"c", 5}, {u"d", 3}}) {
    ASSERT_EQ(parent->GetChildren().Add(MakeDescribed(name, {.layoutOrder = order})), 0);
  }
  EXPECT_THAT(Names(*parent, Qv::LControl::InsertionOrder), ElementsAre("b", "d", "a", "c"));
}

// The bare child has no descriptor and so no layout order. It sorts after even a layout order of
// 1000000.
TEST_F(ChildControlListTest, ChildWithoutDescriptorGoesLast) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  ASSERT_EQ(parent->GetChildren().Add(MakeControl(nullptr, u"bare")), 0);
  ASSERT_EQ(parent->GetChildren().Add(MakeDescribed(u"late", {.layoutOrder = 1000000})), 0);
  EXPECT_THAT(Names(*parent, Qv::LControl::InsertionOrder), ElementsAre("late", "bare"));
}

// The twin reuses the name a, so Add refuses it. Its own layout and tab values (0, 0) would have
// put it first in both orders, and the checks below show that nothing moved.
TEST_F(ChildControlListTest, DuplicateNameIsRefusedAndListsStay) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  parent->GetChildren().Add(MakeDescribed(u"a", {.layoutOrder = 2, .tabStop = 1}));
  parent->GetChildren().Add(MakeDescribed(u"b", {.layoutOrder = 1, .tabStop = 2}));
  const ControlPtr twin = MakeDescribed(u"a", {.layoutOrder = 0, .tabStop = 0});

  EXPECT_EQ(parent->GetChildren().Add(twin), E_FAIL);
  EXPECT_FALSE(twin->GetParent());
  // The count stays at the 2 it had before the refused add.
  EXPECT_EQ(parent->GetInternalRefCount(), 2);
  EXPECT_EQ(parent->GetChildren().Count(), 2u);
  EXPECT_THAT(Names(*parent, Qv::LControl::InsertionOrder), ElementsAre("b", "a"));
  // Tab order follows tabStop: a(1) before b(2). Insertion order follows layoutOrder: b(1) before
  // a(2).
  EXPECT_THAT(Names(*parent, Qv::LControl::TabOrder), ElementsAre("a", "b"));
}

TEST_F(ChildControlListTest, NullChildIsInvalid) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  EXPECT_EQ(parent->GetChildren().Add(nullptr), E_INVALIDARG);
}

// Each Add re-sorts the z and tab orders on its own. b, added second with the lower keys, comes
// first at once.
TEST_F(ChildControlListTest, SortedOrdersFollowAnAddWithoutRefresh) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  parent->GetChildren().Add(MakeDescribed(u"a", {.tabStop = 5, .zOrder = 5}));
  EXPECT_THAT(Names(*parent, Qv::LControl::ZOrder), ElementsAre("a"));
  parent->GetChildren().Add(MakeDescribed(u"b", {.tabStop = 1, .zOrder = 1}));
  EXPECT_THAT(Names(*parent, Qv::LControl::ZOrder), ElementsAre("b", "a"));
  EXPECT_THAT(Names(*parent, Qv::LControl::TabOrder), ElementsAre("b", "a"));
}

// Drawing order sorts clipped children before unclipped ones, then fewer docked axes before more,
// then by zOrder, with ties kept in arrival order. The three plain children (no axes) come first:
// plainEarly z1, plainLate z3, then plainTie z3 as the later arrival. Next is one (one axis, even
// with z9), then both (two axes, z-4). Last is free: it is unclipped, despite the lowest z, -5.
TEST_F(ChildControlListTest, ZOrderPutsClippedFirstThenFewerDockedAxesThenZ) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  struct Child {
    const char16_t* name;
    LayoutSpec spec;
  };
  const Child children[] = {
      {u"free", {.zOrder = -5, .clip = false}},
      {u"both", {.zOrder = -4, .xDocked = true, .yDocked = true}},
      {u"one", {.zOrder = 9, .xDocked = true}},
      {u"plainLate", {.zOrder = 3}},
      {u"plainTie", {.zOrder = 3}},
      {u"plainEarly", {.zOrder = 1}},
  };
  for (const Child& child : children) parent->GetChildren().Add(MakeDescribed(child.name, child.spec));
  EXPECT_THAT(Names(*parent, Qv::LControl::ZOrder),
              ElementsAre("plainEarly", "plainLate", "plainTie", "one", "both", "free"));
  // Only free has clip false, so the parent counts one unclipped child.
  EXPECT_EQ(parent->GetUnclippedCount(), 1);
}

// The position records carry the docked flags, as SetPlacement, a drag and the skin files set
// them; the drawing order reads the same flags as the layout.
TEST_F(ChildControlListTest, ZOrderReadsTheDockedFlagsOfThePositionRecords) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  struct Child {
    const char16_t* name;
    bool xDocked, yDocked;
  };
  const Child children[] = {{u"both", true, true}, {u"x", true, false}, {u"y", false, true}, {u"plain", false, false}};
  for (const Child& child : children) {
    const DescriptorPtr descriptor = MakeDescriptor(child.name);
    // The layout record is copied so that the docked flags are set on a new record, which then
    // replaces the descriptor's own.
    const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor(*descriptor->GetLayoutDescriptor()));
    layout->XPosition.Docked = child.xDocked;
    layout->YPosition.Docked = child.yDocked;
    descriptor->SetLayoutDescriptor(layout);
    const Qv::RCPtr<CountingControl> control = MakeControl(nullptr, child.name);
    control->ApplyDescriptor(descriptor);
    parent->GetChildren().Add(control);
  }
  // x and y both dock one axis and tie. x comes before y only because it was added first.
  EXPECT_THAT(Names(*parent, Qv::LControl::ZOrder), ElementsAre("plain", "x", "y", "both"));
}

// With one child, index 1 is past the end in any order, and 3 and -1 are not orders. Each of the
// four calls must throw a std::exception whose text names GetAt.
TEST_F(ChildControlListTest, GetAtOutOfRangeOrUnknownOrderRaises) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  parent->GetChildren().Add(MakeDescribed(u"a"));
  const struct {
    ULONG index;
    LONG order;
  } cases[] = {{1, 0}, {0, 3}, {0, -1}, {1, 1}};
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.index << " in order " << each.order);
    try {
      parent->GetChildren().GetAt(each.index, each.order);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      EXPECT_THAT(error.what(), HasSubstr("Runtime Error : Qv::LControl::ChildControlList::GetAt"));
    }
  }
}

// Each order keeps its own index. a is first by layout order (1 before 2) but second by z order (2
// after 1). A control that is not a child, here the parent itself, answers -1.
TEST_F(ChildControlListTest, IndexOfAnswersPerOrder) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr a = MakeDescribed(u"a", {.layoutOrder = 1, .zOrder = 2});
  const ControlPtr b = MakeDescribed(u"b", {.layoutOrder = 2, .zOrder = 1});
  parent->GetChildren().Add(a);
  parent->GetChildren().Add(b);
  EXPECT_EQ(parent->GetChildren().IndexOf(a.Get(), Qv::LControl::InsertionOrder), 0);
  EXPECT_EQ(parent->GetChildren().IndexOf(a.Get(), Qv::LControl::ZOrder), 1);
  EXPECT_EQ(parent->GetChildren().IndexOf(parent.Get(), Qv::LControl::ZOrder), -1);
}

// middle becomes a child of parent when it is made. The unclipped child added to middle is counted
// in middle and also in parent, so the count reaches ancestors.
TEST_F(ChildControlListTest, RemoveClearsParentAndUncountsEverything) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr middle = MakeControl(parent, u"middle");
  const ControlPtr free = MakeDescribed(u"free", {.clip = false});
  middle->GetChildren().Add(free);
  EXPECT_EQ(parent->GetUnclippedCount(), 1);
  EXPECT_EQ(middle->GetUnclippedCount(), 1);

  // Removing the child drops the count in both controls and clears the parent link. A second
  // Remove of the same control answers -1.
  EXPECT_EQ(middle->GetChildren().Remove(free.Get()), 0);
  EXPECT_FALSE(free->GetParent());
  EXPECT_EQ(parent->GetUnclippedCount(), 0);
  EXPECT_EQ(middle->GetUnclippedCount(), 0);
  EXPECT_EQ(middle->GetInternalRefCount(), 0);
  EXPECT_EQ(middle->GetChildren().Remove(free.Get()), -1);
  // The first RemoveAll answers false and the second answers true.
  EXPECT_FALSE(parent->GetChildren().RemoveAll());
  EXPECT_TRUE(parent->GetChildren().RemoveAll());
}

// early (layout order 0) and late (order 2) both refer to a in their X position and X minimum.
// Renaming a should rewrite only references in siblings laid out after a.
TEST_F(ChildControlListTest, RenameRewritesOnlyLaterSiblingsReferences) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const auto referring = [](const char16_t* name, LONG order) {
    const DescriptorPtr descriptor = MakeDescriptor(name, {.layoutOrder = order});
    Qv::LLayoutDescriptor layout(*descriptor->GetLayoutDescriptor());
    layout.XPosition.ReferenceKind = Qv::LayoutPosition::Named;
    layout.XPosition.ReferenceName = u"a";
    layout.XMinimum.Referenced = true;
    layout.XMinimum.ReferenceName = u"a";
    descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor(layout)));
    const ControlPtr control = MakeControl(nullptr, name);
    control->ApplyDescriptor(descriptor);
    return control;
  };
  const ControlPtr early = referring(u"early", 0);
  const ControlPtr a = MakeDescribed(u"a", {.layoutOrder = 1});
  const ControlPtr late = referring(u"late", 2);
  for (const ControlPtr& child : {early, a, late}) parent->GetChildren().Add(child);

  // late is a sibling's name, so the rename fails and a keeps its name. Renaming to the current
  // name answers 1. A control outside the list answers E_INVALIDARG.
  EXPECT_EQ(parent->GetChildren().RenameChild(a, u"late"), E_FAIL);
  EXPECT_EQ(a->GetName(), u"a");
  EXPECT_EQ(parent->GetChildren().RenameChild(a, u"a"), 1);
  EXPECT_EQ(parent->GetChildren().RenameChild(MakeControl(nullptr, u"stranger"), u"x"), E_INVALIDARG);

  // After the rename to b, early still names a because it precedes a in layout order. late's
  // position now names b, but its minimum keeps a. The parent finds a under its new name.
  EXPECT_EQ(parent->GetChildren().RenameChild(a, u"b"), 0);
  EXPECT_EQ(a->GetName(), u"b");
  EXPECT_EQ(early->GetLayout()->XPosition.ReferenceName, u"a");
  EXPECT_EQ(late->GetLayout()->XPosition.ReferenceName, u"b");
  EXPECT_EQ(late->GetLayout()->XMinimum.ReferenceName, u"a") << "size limits keep their references";
  EXPECT_EQ(parent->GetChild(u"b").Get(), a.Get());
}

// A control with no parent renames itself and answers 0. A child's SetName goes through its
// parent's list, where a sibling's name answers E_INVALIDARG, unlike RenameChild's E_FAIL above.
TEST_F(ChildControlListTest, SetNameRenamesAParentlessControlAndAChildThroughItsParentsList) {
  const ControlPtr alone = MakeControl(nullptr, u"alone");
  EXPECT_EQ(alone->SetName(u"renamed"), 0);
  EXPECT_EQ(alone->GetName(), u"renamed");

  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr a = MakeControl(nullptr, u"a");
  const ControlPtr b = MakeControl(nullptr, u"b");
  for (const ControlPtr& child : {a, b}) parent->GetChildren().Add(child);
  EXPECT_EQ(a->SetName(u"b"), E_INVALIDARG) << "a sibling's name";
  EXPECT_EQ(a->GetName(), u"a");
  EXPECT_EQ(a->SetName(u"c"), 0);
  EXPECT_EQ(parent->GetChild(u"c").Get(), a.Get());
}

// A new descriptor with layout order 0 does not re-sort the list by itself. Only Sort reads each
// child's current layout order, which then puts second (0) before first (1).
TEST_F(ChildControlListTest, SortOrdersByOwnLayoutOrder) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr first = MakeDescribed(u"first", {.layoutOrder = 1});
  const ControlPtr second = MakeDescribed(u"second", {.layoutOrder = 2});
  parent->GetChildren().Add(first);
  parent->GetChildren().Add(second);
  second->ApplyDescriptor(MakeDescriptor(u"second", {.layoutOrder = 0}));
  EXPECT_THAT(Names(*parent, Qv::LControl::InsertionOrder), ElementsAre("first", "second"));
  parent->GetChildren().Sort();
  EXPECT_THAT(Names(*parent, Qv::LControl::InsertionOrder), ElementsAre("second", "first"));
}

}  // namespace
}  // namespace QvControlTests
