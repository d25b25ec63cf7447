// The tree view: parents, depths and descendants, expanding through the rows' check boxes,
// indentation, erasing subtrees, and the parent indices kept right through every record change.
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace QvTreeViewTests {
namespace {

using ::testing::ElementsAre;
using Qv::Testing::ListRecipe;
using Qv::Testing::Recorder;
using Qv::Testing::TreeRecipe;

// Every test builds its tree through MakeTree, which replaces tree_ and recorder_. Parents,
// CheckBoxOfRow and ClickExpander therefore act on the latest tree and need one to have been made.
class TreeViewTest : public ::testing::Test {
 protected:
  // A tree of 100 x 100, rows 20 high with check boxes 12 wide, holding the texts as top-level items.
  Qv::RCPtr<Qv::LTreeView> MakeTree(std::initializer_list<const char16_t*> texts, ListRecipe recipe = TreeRecipe()) {
    // The window set builds the tree from the recipe. The click points below rely on the row and
    // check-box sizes named above.
    tree_ = windows_.MakeAs<Qv::LTreeView>(recipe);
    EXPECT_TRUE(tree_);
    // Appending at the current count keeps the texts in the given order, all at top level with
    // parent -1.
    for (const char16_t* text : texts) tree_->InsertItem(tree_->GetItemCount(), Qv::MakeTextItem(text));
    // A fresh recorder for each tree, listening for the two check-box notifications, so every
    // count starts at zero with the tree.
    recorder_ = Qv::RCPtr<Recorder>(new Recorder());
    for (const WCHAR* name : {Qv::NID_ITEM_CHECK_CHANGE, Qv::NID_ITEM_CHECKBOX_CLICKED}) {
      recorder_->RegisterForNotification(tree_, name);
    }
    return tree_;
  }
  // X, Y a child of X, Z a child of Y, then the texts as top-level items.
  void MakeChain(std::initializer_list<const char16_t*> more = {}) {
    MakeTree({u"X", u"Y", u"Z"});
    for (const char16_t* text : more) tree_->InsertItem(tree_->GetItemCount(), Qv::MakeTextItem(text));
    // Y already stands right after X, so nothing moves and the call returns Y's unchanged index 1.
    // In the same way, Z stays at 2 under Y.
    ASSERT_EQ(tree_->SetItemParent(1, 0), 1);
    ASSERT_EQ(tree_->SetItemParent(2, 1), 2);
  }
  std::vector<LONG> Parents() const {
    std::vector<LONG> parents;
    for (ULONG item = 0; item < tree_->GetItemCount(); ++item) parents.push_back(tree_->GetItemParent(item));
    return parents;
  }
  Qv::RCPtr<Qv::LButton> CheckBoxOfRow(ULONG row) const {
    const Qv::RCPtr<Qv::LTreeViewItem> control = tree_->GetTreeRow(row);
    return control ? control->GetCheckBox() : nullptr;
  }
  // A click on the check box of a row at the depth (rows are 20 high, check boxes 12 wide).
  void ClickExpander(LONG row, LONG depth) { windows_.window->Click({12 * depth + 5, 20 * row + 10}); }

  Qv::Testing::ListWindow windows_;
  Qv::RCPtr<Qv::LTreeView> tree_;
  Qv::RCPtr<Recorder> recorder_;
};

// X holds both Y and Z below it, and Y holds Z. An item is never its own ancestor. Index 3 lies
// past the three items, so every getter answers as for a lone top-level item.
TEST_F(TreeViewTest, AChainHasDepthsAndDescendantCountsByItsParents) {
  MakeChain();
  EXPECT_THAT(Parents(), ElementsAre(-1, 0, 1));
  const LONG depths[] = {0, 1, 2};
  const LONG descendants[] = {2, 1, 0};
  for (ULONG item = 0; item < 3; ++item) {
    SCOPED_TRACE(item);
    EXPECT_EQ(tree_->GetItemDepth(item), depths[item]);
    EXPECT_EQ(tree_->GetDescendantCount(item), descendants[item]);
  }
  EXPECT_TRUE(tree_->IsAncestor(0, 2));
  EXPECT_FALSE(tree_->IsAncestor(2, 0));
  EXPECT_FALSE(tree_->IsAncestor(1, 1));
  EXPECT_EQ(tree_->GetItemParent(3), -1);
  EXPECT_EQ(tree_->GetItemDepth(3), 0);
  EXPECT_EQ(tree_->GetDescendantCount(3), 0);
  EXPECT_FALSE(tree_->IsAncestor(0, 3));
}

TEST_F(TreeViewTest, ACollapsedParentHidesItsDescendantsAndExpandingShowsThem) {
  MakeChain();
  EXPECT_TRUE(tree_->IsItemChecked(0)) << "a parent that gained a child is expanded";
  recorder_->names.clear();
  // Collapsing Y in row 1 hides only Z. Y keeps its row under X, which is still expanded.
  ClickExpander(1, 1);
  EXPECT_FALSE(tree_->IsItemChecked(1));
  EXPECT_FALSE(tree_->IsItemHidden(1));
  EXPECT_TRUE(tree_->IsItemHidden(2));
  EXPECT_EQ(tree_->GetRowOfItem(2), -1);
  EXPECT_EQ(recorder_->Count("NID_ITEM_CHECK_CHANGE"), 1);
  ClickExpander(1, 1);
  EXPECT_TRUE(tree_->IsItemChecked(1));
  EXPECT_FALSE(tree_->IsItemHidden(2));
  EXPECT_EQ(tree_->GetRowOfItem(2), 2);
  // Collapsing X hides both of its descendants. Three clicks since the clear made three
  // check-change reports.
  ClickExpander(0, 0);
  EXPECT_TRUE(tree_->IsItemHidden(1));
  EXPECT_TRUE(tree_->IsItemHidden(2)) << "hidden below a collapsed grandparent, though its parent is expanded";
  EXPECT_EQ(recorder_->Count("NID_ITEM_CHECK_CHANGE"), 3);
}

TEST_F(TreeViewTest, WithoutAutoValueSetAnExpanderClickIsOnlyReported) {
  // With auto value set off, the click is reported as a click only: Y stays expanded and Z stays
  // shown. Once auto value set is turned on again, the same click collapses Y.
  MakeChain();
  tree_->SetCheckBoxesAutoValueSet(false);
  recorder_->names.clear();
  ClickExpander(1, 1);
  EXPECT_TRUE(tree_->IsItemChecked(1));
  EXPECT_FALSE(tree_->IsItemHidden(2));
  EXPECT_THAT(recorder_->names, ElementsAre("NID_ITEM_CHECKBOX_CLICKED"));
  tree_->SetCheckBoxesAutoValueSet(true);
  ClickExpander(1, 1);
  EXPECT_TRUE(tree_->IsItemHidden(2));
}

TEST_F(TreeViewTest, RowsAreIndentedByDepthAndOnlyParentsHaveAnEnabledExpander) {
  // W is appended after the chain, so the rows show X, Y, Z, W with an indent of 12 pixels per
  // depth. Only X and Y have descendants.
  MakeChain({u"W"});
  const double indents[] = {0, 12, 24, 0};
  const bool enabled[] = {true, true, false, false};
  for (ULONG row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(tree_->GetTreeRow(row)->GetPosition().x, indents[row]);
    EXPECT_EQ(CheckBoxOfRow(row)->IsEnabled(), enabled[row]);
  }
  // Z sits at depth 2 in row 2, so the point (29, 50) lands on its disabled check box.
  ClickExpander(2, 2);
  EXPECT_FALSE(tree_->IsItemChecked(2)) << "a disabled expander takes no click";
}

// Rows past the shown items fill the width again: they keep no indentation of an item they showed.
TEST_F(TreeViewTest, ARowLeftWithoutItemByACollapseIsNotIndented) {
  // Row 2 first shows Z indented by 24. After X collapses, rows 1 and 2 show no item.
  MakeChain();
  ASSERT_EQ(tree_->GetTreeRow(2)->GetPosition().x, 24);
  ClickExpander(0, 0);
  ASSERT_EQ(tree_->GetRowOfItem(1), -1);
  for (ULONG row = 1; row < 3; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(tree_->GetTreeRow(row)->GetPosition().x, 0);
  }
}

// Items under a collapsed parent have no row: the arrows pass over them, as the pointer cannot
// reach them.
TEST_F(TreeViewTest, TheArrowsSkipItemsHiddenUnderACollapsedParent) {
  // With X collapsed, W (item 3) is shown in row 1 right below X. One step down therefore goes
  // from item 0 to item 3, and one step up goes back.
  MakeChain({u"W"});
  ClickExpander(0, 0);
  ASSERT_TRUE(tree_->IsItemHidden(1));
  tree_->SelectRange(0, -1, true);
  tree_->TakeFocus(true);
  windows_.window->Key(VK_DOWN);
  EXPECT_EQ(tree_->GetCurrentItem(), 3);
  EXPECT_TRUE(tree_->IsItemSelected(3));
  windows_.window->Key(VK_UP);
  EXPECT_EQ(tree_->GetCurrentItem(), 0);
}

TEST_F(TreeViewTest, ErasingAnItemErasesItsSubtreeAndLowersLaterParents) {
  // The items are X, Y, Z, A, B, with B then moved under A. Z is checked by hand, so the checked
  // count can show that its check goes with its subtree.
  MakeChain({u"A", u"B"});
  tree_->SetItemParent(4, 3);
  ASSERT_THAT(Parents(), ElementsAre(-1, 0, 1, -1, 3));
  tree_->SetItemChecked(2, true);
  // Removing X takes Y and Z with it. A and B are left, and B's parent index drops from 3 to 0.
  // Before this, X, Y, Z and A were all checked.
  EXPECT_EQ(tree_->RemoveItem(0), 2);
  EXPECT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"A", u"B"));
  EXPECT_THAT(Parents(), ElementsAre(-1, 0));
  EXPECT_EQ(tree_->GetCheckedCount(), 1) << "A, expanded when B came under it";
  // Erasing A's record also takes B, leaving an empty tree in which every index is refused.
  EXPECT_EQ(tree_->EraseItemRecord(0), 0);
  EXPECT_EQ(tree_->GetItemCount(), 0u);
  EXPECT_EQ(tree_->EraseItemRecord(0), E_INVALIDARG);
  EXPECT_EQ(tree_->GetCheckedCount(), 0);
}

TEST_F(TreeViewTest, ATreeIsNotSorted) {
  MakeTree({u"c", u"a", u"b"});
  EXPECT_FALSE(tree_->Sort());
  EXPECT_EQ(tree_->SortRange(0, 3), E_NOTIMPL);
  EXPECT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"c", u"a", u"b"));
}

TEST_F(TreeViewTest, ATreeCollectsNoCheckPicturesAndKeepsItsExpandersClickable) {
  // The recipe asks for check pictures, but the tree's check boxes stay expanders. No bitmaps are
  // collected, and X still collapses on a click.
  ListRecipe recipe = TreeRecipe();
  recipe.checkPictures = 3;
  MakeTree({u"X", u"Y"}, recipe);
  tree_->SetItemParent(1, 0);
  EXPECT_EQ(tree_->GetCheckBitmaps().GetCount(), 0u);
  EXPECT_FALSE(CheckBoxOfRow(0)->IsDisplayOnly());
  ClickExpander(0, 0);
  EXPECT_FALSE(tree_->IsItemChecked(0));
}

TEST_F(TreeViewTest, SetItemParentRefusesWhatWouldNotDescribeATree) {
  // The tree is X, Y, Z, W. The refused pairs are, in order: item 0, the item as its own parent, a
  // later parent, the current parent, no parent, an item past the end, and a parent past the end.
  // Each returns the item's own index and leaves every parent as it was.
  MakeChain({u"W"});
  const struct {
    ULONG item;
    LONG parent;
  } refused[] = {{0, -1}, {3, 3}, {1, 2}, {1, 0}, {1, -1}, {4, 0}, {2, 5}};
  for (const auto& each : refused) {
    SCOPED_TRACE(testing::Message() << each.item << " under " << each.parent);
    EXPECT_EQ(tree_->SetItemParent(each.item, each.parent), static_cast<LONG>(each.item));
    EXPECT_THAT(Parents(), ElementsAre(-1, 0, 1, -1));
  }
}

TEST_F(TreeViewTest, MovingAnItemUnderAnEarlierParentTakesItsSubtreeToTheEndOfTheParents) {
  MakeTree({u"P", u"Q", u"R", u"S"});
  // Q goes under P and S under R. Neither call moves anything, because each child already follows
  // its parent.
  tree_->SetItemParent(1, 0);
  tree_->SetItemParent(3, 2);
  ASSERT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"P", u"Q", u"R", u"S"));
  EXPECT_EQ(tree_->SetItemParent(2, 0), 2) << "Q, P's child, is right before R already";
  EXPECT_THAT(Parents(), ElementsAre(-1, 0, 0, 2));
  // Inserting T at 1 shifts every parent index at or past 1. Q's and R's parent 0 stays, while S's
  // goes from 2 to 3.
  tree_->InsertItem(1, Qv::MakeTextItem(u"T"));
  ASSERT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"P", u"T", u"Q", u"R", u"S"));
  // R's subtree spans items 3 and 4. Q stands right before it and is not under T, so Q passes
  // behind S and R lands at 2, right after T.
  EXPECT_EQ(tree_->SetItemParent(3, 1), 2) << "R and S move up, past Q";
  EXPECT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"P", u"T", u"R", u"S", u"Q"));
  EXPECT_THAT(Parents(), ElementsAre(-1, -1, 1, 2, 0));
}

// A parent swapped with its child made the child its own parent; a parent index past the end was
// read out of range: every walk now ends.
TEST_F(TreeViewTest, ParentWalksEndOnCyclesAndParentsPastTheItems) {
  MakeChain();
  // Swapping X and Y gives parents 1, -1, 0. Y now points at X in slot 1, and Z still points at Y
  // in slot 0.
  tree_->SwapItems(0, 1);
  EXPECT_THAT(Parents(), ElementsAre(1, -1, 0));
  EXPECT_THAT((std::vector<LONG>{tree_->GetItemDepth(0), tree_->GetItemDepth(1), tree_->GetItemDepth(2)}),
              ElementsAre(1, 0, 2));
  // Hand-set parents make Y and Z each other's parent, and give X a parent index of 40 among only
  // three items.
  tree_->GetTreeRecord(0).parent = 2;
  tree_->GetTreeRecord(1).parent = 40;
  EXPECT_EQ(tree_->GetItemParent(1), -1);
  EXPECT_EQ(tree_->GetItemDepth(1), 0);
  for (ULONG item = 0; item < 3; ++item) {
    SCOPED_TRACE(item);
    if (item != 1) EXPECT_EQ(tree_->GetItemDepth(item), 0) << "on a cycle: top level";
    // On the cycle, each walk fails before visiting anything. So no item is reported as an
    // ancestor, and no item is hidden.
    EXPECT_FALSE(tree_->IsAncestor((item + 1) % 3, item));
    EXPECT_EQ(tree_->UpdateSubtreeVisibility(item), 0);
    EXPECT_FALSE(tree_->IsItemHidden(item));
  }
  EXPECT_EQ(tree_->GetDescendantCount(0), 0);
  // Item 0 has no deeper items after it, so it goes alone and two items are left.
  EXPECT_EQ(tree_->RemoveItem(0), 2);
}

// Parent indices were left as they were, so an insertion in the middle put a later child under
// another parent.
TEST_F(TreeViewTest, ParentIndicesFollowTheirParentsThroughInsertionsAndSwaps) {
  MakeChain({u"W"});
  // Inserting V at 1 shifts Z's parent from 1 to 2. Y's parent 0 and W's -1 stay as they were.
  tree_->InsertItem(1, Qv::MakeTextItem(u"V"));
  EXPECT_THAT(Qv::Testing::ItemTexts(*tree_), ElementsAre(u"X", u"V", u"Y", u"Z", u"W"));
  EXPECT_THAT(Parents(), ElementsAre(-1, -1, 0, 2, -1));
  // Swapping Y with W moves Y's record to 4 and renames Z's parent from 2 to 4. Z still hangs
  // under Y, with depth 2 through Y and X.
  tree_->SwapItems(2, 4);
  EXPECT_THAT(Parents(), ElementsAre(-1, -1, -1, 4, 0));
  EXPECT_EQ(tree_->GetItemDepth(3), 2);
}

TEST_F(TreeViewTest, EachIdlePassDropsOneIdleRequest) {
  MakeTree({u"a"});
  // Two requests take two passes, because each timer pass drops just one.
  tree_->EnableIdle();
  tree_->EnableIdle();
  windows_.window->Idle();
  EXPECT_EQ(tree_->GetIdleCount(), 1);
  windows_.window->Idle();
  EXPECT_EQ(tree_->GetIdleCount(), 0);
}

// A plain tree: nodes in display order, each knowing its parent node; what the tree's indices must
// describe after every step.
class TreeModel {
 public:
  ULONG Count() const { return static_cast<ULONG>(m_order.size()); }
  // Node ids never repeat, so a removed node's leftover map entries cannot attach to a new node. A
  // new node starts with no parent.
  void Insert(ULONG at) {
    m_parent[m_next] = -1;
    m_order.insert(m_order.begin() + at, m_next++);
  }
  // Parent links belong to nodes, not to places, so a swap moves each node with its links. This
  // matches the tree's renaming of parent indices in SwapItems.
  void Swap(ULONG a, ULONG b) { std::swap(m_order[a], m_order[b]); }
  // Only marks the node. Hidden is computed from the marks, so no visibility needs updating.
  void Expand(ULONG at) { m_checked.insert(m_order[at]); }
  // Keeps, in order, every node that is neither the removed one nor below it. The removed nodes'
  // parent and check entries stay in the maps, unused.
  void Remove(ULONG at) {
    const int node = m_order[at];
    std::vector<int> kept;
    for (int each : m_order) {
      if (each != node && !IsAncestorNode(node, each)) kept.push_back(each);
    }
    m_order = kept;
  }
  void SetParent(ULONG item, LONG parent) {
    // The same refusals as the tree: an item past the end, item 0, a parent that is negative or
    // not before the item, the current parent, or a parent inside the item's subtree.
    if (item >= Count() || item == 0 || parent < 0 || parent >= static_cast<LONG>(item)) return;
    const int node = m_order[item];
    const int parentNode = m_order[static_cast<ULONG>(parent)];
    if (m_parent[node] == parentNode || IsAncestorNode(node, parentNode)) return;
    ULONG end = item + 1;
    while (end < Count() && IsAncestorNode(node, m_order[end])) ++end;
    ULONG start = item;
    // Moves the subtree [start, end) up one place per turn. Rotate sends the node before it behind
    // the subtree, as the tree's chain of adjacent swaps does. It stops once the subtree follows
    // the parent or one of the parent's descendants.
    while (m_order[start - 1] != parentNode && !IsAncestorNode(parentNode, m_order[start - 1])) {
      std::rotate(m_order.begin() + start - 1, m_order.begin() + start, m_order.begin() + end);
      --start;
      --end;
    }
    m_parent[node] = parentNode;
    // Like the tree, expands the parent once it has a descendant.
    if (DescendantCount(static_cast<ULONG>(parent)) != 0) m_checked.insert(parentNode);
  }

  LONG Parent(ULONG at) const {
    const int parent = m_parent.at(m_order[at]);
    if (parent < 0) return -1;
    // The parent node is still in the order, because removal takes subtrees whole. Its current
    // place is its parent index.
    return static_cast<LONG>(std::find(m_order.begin(), m_order.end(), parent) - m_order.begin());
  }
  LONG Depth(ULONG at) const {
    LONG depth = 0;
    // No cycle guard: SetParent refuses cycles, and swaps change no link.
    for (int node = m_parent.at(m_order[at]); node >= 0; node = m_parent.at(node)) ++depth;
    return depth;
  }
  LONG DescendantCount(ULONG at) const {
    LONG count = 0;
    // Descendants are the run of deeper items right after one, the same rule GetDescendantCount
    // follows.
    for (ULONG next = at + 1; next < Count() && Depth(next) > Depth(at); ++next) ++count;
    return count;
  }
  bool Hidden(ULONG at) const {
    // Hidden when any ancestor node is not expanded, however far up.
    for (int node = m_parent.at(m_order[at]); node >= 0; node = m_parent.at(node)) {
      if (m_checked.count(node) == 0) return true;
    }
    return false;
  }
  bool Checked(ULONG at) const { return m_checked.count(m_order[at]) != 0; }

 private:
  bool IsAncestorNode(int ancestor, int node) const {
    for (int at = m_parent.at(node); at >= 0; at = m_parent.at(at)) {
      if (at == ancestor) return true;
    }
    return false;
  }

  std::vector<int> m_order;
  std::map<int, int> m_parent;
  std::set<int> m_checked;
  int m_next = 0;
};

TEST_F(TreeViewTest, RandomChangesKeepTheTreeAsAPlainTreeModelHasIt) {
  // Twelve seeded runs of 80 random steps each. Every step is applied to both the tree and the
  // model, then all five views of every item are compared.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    // The first run has no tree yet, and each later run destroys the previous tree first.
    if (tree_) tree_->Destroy();
    MakeTree({});
    TreeModel model;
    std::mt19937 random(seed);
    // The max keeps the modulo off a zero count.
    const auto pick = [&](ULONG count) { return static_cast<ULONG>(random() % std::max<ULONG>(count, 1)); };
    for (int step = 0; step < 80; ++step) {
      const ULONG count = model.Count();
      // Out of ten draws, three insert, one swaps, three set a parent, one removes and two expand.
      // An empty tree always inserts.
      const unsigned action = count == 0 ? 0 : random() % 10;
      std::string done;
      if (action <= 2) {
        // count + 1 places include the append position.
        const ULONG at = pick(count + 1);
        tree_->InsertItem(at, Qv::MakeTextItem(u"n"));
        model.Insert(at);
        done = "insert " + std::to_string(at);
      } else if (action == 3) {
        const ULONG a = pick(count);
        const ULONG b = pick(count);
        tree_->SwapItems(a, b);
        model.Swap(a, b);
        done = "swap " + std::to_string(a) + " " + std::to_string(b);
      } else if (action <= 6) {
        const ULONG item = pick(count);
        // Parents range from -1 to item - 1, so the refused no-parent case is drawn as well.
        const LONG parent = static_cast<LONG>(pick(item + 1)) - 1;
        tree_->SetItemParent(item, parent);
        model.SetParent(item, parent);
        done = "parent of " + std::to_string(item) + " " + std::to_string(parent);
      } else if (action == 7) {
        const ULONG at = pick(count);
        tree_->RemoveItem(at);
        model.Remove(at);
        done = "remove " + std::to_string(at);
      } else {
        const ULONG at = pick(count);
        tree_->ExpandItem(at);
        model.Expand(at);
        done = "expand " + std::to_string(at);
      }
      // Each trace names the step, so a failing assertion shows the seed, the step and the item.
      SCOPED_TRACE(done);
      ASSERT_EQ(tree_->GetItemCount(), model.Count());
      for (ULONG item = 0; item < model.Count(); ++item) {
        SCOPED_TRACE(testing::Message() << "item " << item);
        ASSERT_EQ(tree_->GetItemParent(item), model.Parent(item));
        ASSERT_EQ(tree_->GetItemDepth(item), model.Depth(item));
        ASSERT_EQ(tree_->GetDescendantCount(item), model.DescendantCount(item));
        ASSERT_EQ(tree_->IsItemChecked(item), model.Checked(item));
        ASSERT_EQ(tree_->IsItemHidden(item), model.Hidden(item));
      }
    }
  }
}

}  // namespace
}  // namespace QvTreeViewTests
