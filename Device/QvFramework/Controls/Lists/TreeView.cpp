/*
 * Extends a checked list box into a tree view. Each tree record keeps the index of its parent
 * item, or -1 at top level. A row's check state means "expanded", and any item with a collapsed
 * ancestor is hidden. Depth, ancestry and descendant counts are not stored: they are derived by
 * walking parent indices, and descendants are the unbroken run of deeper items right after an
 * item. Inserting, erasing and swapping records renumbers every parent index so each keeps
 * pointing at the same parent. With auto value set on, check-box value changes reach
 * OnCheckBoxValueChange through a TreeHandlers table. That method hides or shows the subtree,
 * rebinds the rows and then reports the change.
 */
#include "Device/QvFramework/Controls/Lists/TreeView.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>

namespace Qv {

LTreeView::~LTreeView() {
  // References to the handler table, such as the copy taken in ReceiveNotification, can outlive
  // the view, so the table is detached from its owner here.
  if (m_treeHandlers) m_treeHandlers->DetachOwner();
}

void LTreeView::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_treeHandlers) {
    // The local references keep the table and the view alive if a handler releases them during
    // dispatch. Only a notification the table does not dispatch reaches the checked list box.
    const RCPtr<TreeHandlers> table = m_treeHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LCheckedListBox::ReceiveNotification(distributor, notification);
}

QVRESULT LTreeView::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // A distributor may be registered in either table, so both drop the name.
  if (m_treeHandlers) m_treeHandlers->UnregisterForNotification(distributor.Get(), name);
  return LCheckedListBox::UnregisterForNotification(distributor, name);
}

const RCPtr<LTreeView::TreeHandlers>& LTreeView::GetTreeHandlers() {
  // Created on first use, with this view as owner.
  if (!m_treeHandlers) m_treeHandlers = RCPtr<TreeHandlers>(new TreeHandlers(this));
  return m_treeHandlers;
}

// Each timer pass drops one idle request, so two EnableIdle calls take two passes to clear.
void LTreeView::OnTimer() { DisableIdle(); }

QVRESULT LTreeView::Initialize() {
  const QVRESULT result = LCheckedListBox::Initialize();
  // Called whatever the base result, so ConnectCheckBox finds the table.
  GetTreeHandlers();
  return result;
}

// --- Walks ---

template <class Visit>
bool LTreeView::WalkAncestors(ULONG item, Visit visit) const {
  const LONG count = static_cast<LONG>(GetItemCount());
  const auto parentOf = [this](LONG at) { return m_treeRecords.GetAtUnchecked(static_cast<ULONG>(at)).parent; };
  LONG steps = 0;
  for (LONG at = parentOf(static_cast<LONG>(item)); at >= 0 && at < count; at = parentOf(at)) {
    // The first loop only counts steps. More steps than items means the chain loops, and the walk
    // returns false without visiting anything. Example: items 0 and 2 pointing at each other among
    // three items fail on the fourth step. A parent index outside 0..count-1 ends the chain.
    if (++steps > count) return false;
  }
  for (LONG at = parentOf(static_cast<LONG>(item)); at >= 0 && at < count; at = parentOf(at)) {
    // Visiting stops as soon as visit returns false. The walk still reports true, because the
    // chain itself ended.
    if (!visit(static_cast<ULONG>(at))) break;
  }
  return true;
}

LONG LTreeView::GetItemParent(ULONG item) const {
  if (item >= GetItemCount()) return -1;
  const LONG parent = GetTreeRecord(item).parent;
  // A stored parent index past the items reads as top level.
  return parent < static_cast<LONG>(GetItemCount()) ? parent : -1;
}

LONG LTreeView::GetItemDepth(ULONG item) const {
  if (item >= GetItemCount()) return 0;
  LONG depth = 0;
  const bool ends = WalkAncestors(item, [&depth](ULONG) {
    ++depth;
    return true;
  });
  // Items on a parent cycle count as top level.
  return ends ? depth : 0;
}

bool LTreeView::IsAncestor(ULONG ancestor, ULONG item) const {
  if (ancestor >= GetItemCount() || item >= GetItemCount() || ancestor == item) return false;
  bool found = false;
  WalkAncestors(item, [&](ULONG at) {
    // On a cycle nothing is visited, so found stays false.
    found = at == ancestor;
    return !found;
  });
  return found;
}

bool LTreeView::IsCollapsedAbove(ULONG item) const {
  bool collapsed = false;
  WalkAncestors(item, [&](ULONG at) {
    // Stops at the first unexpanded ancestor, however far up it is. An item on a cycle is never
    // collapsed above.
    collapsed = !GetTreeRecord(at).checked;
    return !collapsed;
  });
  return collapsed;
}

LONG LTreeView::GetDescendantCount(ULONG item) const {
  if (item >= GetItemCount()) return 0;
  const LONG depth = GetItemDepth(item);
  LONG descendants = 0;
  // Counts the unbroken run of deeper items after the item, not its children by parent index. A
  // deeper record placed elsewhere by swaps is not counted. Each step walks a parent chain.
  for (ULONG at = item + 1; at < GetItemCount() && GetItemDepth(at) > depth; ++at) ++descendants;
  return descendants;
}

// --- Records ---

ULONG LTreeView::GetItemCount() const { return m_treeRecords.GetCount(); }

// Unchecked: callers keep the index below GetItemCount.
TreeItemRecord& LTreeView::GetTreeRecord(ULONG item) { return m_treeRecords.GetAtUnchecked(item); }

// The base classes' record accessors all land on the same tree record, so the checked list box
// reads and writes the tree's own array.
CheckedItemRecord& LTreeView::GetCheckedRecord(ULONG index) { return GetTreeRecord(index); }

ListItemRecord& LTreeView::GetItemRecord(ULONG index) { return GetTreeRecord(index); }

const ListItemRecord& LTreeView::GetItemRecord(ULONG index) const { return GetTreeRecord(index); }

void LTreeView::RenumberParents(const Array<LONG>& newPlaces) {
  for (ULONG index = 0; index < m_treeRecords.GetCount(); ++index) {
    LONG& parent = m_treeRecords.GetAtUnchecked(index).parent;
    // newPlaces maps each old index to its new one, or to -1 for a record that goes. A parent
    // outside the map also becomes -1.
    parent = parent >= 0 && static_cast<ULONG>(parent) < newPlaces.GetCount() ? newPlaces.GetAt(static_cast<ULONG>(parent)) : -1;
  }
}

QVRESULT LTreeView::InsertItemRecord(ULONG index) {
  if (index > GetItemCount()) return E_FAIL;
  // Appending moves no record: loading a list item by item stays linear.
  if (index == GetItemCount()) return m_treeRecords.InsertItem(index, TreeItemRecord()) < 0 ? E_FAIL : 0;
  Array<LONG> newPlaces;
  // Built while the count is still the old one: indices at or past index shift by one. Example:
  // inserting at 1 among X, Y, Z maps 0, 1, 2 to 0, 2, 3, so a child of Y keeps pointing at Y.
  for (ULONG old = 0; old < GetItemCount(); ++old) newPlaces.AddItem(static_cast<LONG>(old < index ? old : old + 1));
  RenumberParents(newPlaces);
  return m_treeRecords.InsertItem(index, TreeItemRecord()) < 0 ? E_FAIL : 0;
}

QVRESULT LTreeView::EraseItemRecord(ULONG index) {
  const ULONG count = GetItemCount();
  if (index >= count) return E_INVALIDARG;
  Array<LONG> newPlaces;
  LONG kept = 0;
  for (ULONG old = 0; old < count; ++old) {
    // Descent is tested on the old indices, before renumbering. Example: erasing 0 from X, Y under
    // X, Z under Y, A, and B under A maps them to -1, -1, -1, 0, 1, so B's parent goes from 3 to
    // 0.
    const bool goes = old == index || IsAncestor(index, old);
    newPlaces.AddItem(goes ? -1 : kept++);
  }
  RenumberParents(newPlaces);
  // From the back, so the indices still to be removed stay where they were.
  for (ULONG old = count; old-- > 0;) {
    if (newPlaces.GetAt(old) >= 0) continue;
    // The checked combo box's look and three-state value follow the count.
    if (GetTreeRecord(old).checked) OnCheckedRecordErased();
    m_treeRecords.RemoveItems(old, 1);
  }
  return 0;
}

QVRESULT LTreeView::SwapItems(ULONG first, ULONG second) {
  if (first == second) return 0;
  // The records swap whole, parent fields included. The loop then renames references to either
  // place, so children follow their parents. Example: swapping a parent at 0 with its child at 1
  // leaves the child pointing at 1, where its parent now stands.
  std::swap(GetTreeRecord(first), GetTreeRecord(second));
  const LONG a = static_cast<LONG>(first);
  const LONG b = static_cast<LONG>(second);
  for (ULONG index = 0; index < GetItemCount(); ++index) {
    LONG& parent = GetTreeRecord(index).parent;
    if (parent == a) {
      parent = b;
    } else if (parent == b) {
      parent = a;
    }
  }
  // The rows show the records in their new places (and indented by their new depths).
  RebindRows(static_cast<LONG>(std::min(first, second)));
  return 0;
}

LONG LTreeView::RemoveItem(ULONG index) {
  if (index >= GetItemCount()) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  Array<ULONG> members;
  for (ULONG at = 0; at < GetItemCount(); ++at) {
    // Matched by parent chain rather than position, so subtree records that swaps placed before
    // the item are included.
    if (at == index || IsAncestor(index, at)) members.AddItem(at);
  }
  // Each member on its own, so that the list box's removal (selection, hidden count) counts every
  // record it takes. The item keeps its parent: a record whose parents loop back through it stays
  // no descendant.
  for (ULONG member = 0; member < members.GetCount(); ++member) {
    if (members.GetAt(member) != index) GetTreeRecord(members.GetAt(member)).parent = -1;
  }
  LONG result = static_cast<LONG>(GetItemCount());
  // From the highest index down, so the indices left to remove stay valid. The result is that of
  // the last removal.
  for (ULONG member = members.GetCount(); member-- > 0;) {
    result = LCheckedListBox::RemoveItem(members.GetAt(member));
    if (result < 0) break;
  }
  return result;
}

QVRESULT LTreeView::RemoveAllItems() {
  // Cleared first, so no record counts as another's descendant while the base class removes them.
  for (ULONG index = 0; index < GetItemCount(); ++index) GetTreeRecord(index).parent = -1;
  return LCheckedListBox::RemoveAllItems();
}

// The order of the items carries the tree's structure, so sorting is refused.
bool LTreeView::Sort() { return false; }

QVRESULT LTreeView::SortRange(ULONG /*start*/, ULONG /*count*/) { return E_NOTIMPL; }

// --- Rows ---

RCPtr<LTreeViewItem> LTreeView::GetTreeRow(ULONG row) const {
  // Null when the row is missing or is not a tree row.
  return RCPtr<LTreeViewItem>(dynamic_cast<LTreeViewItem*>(GetRow(row).Get()));
}

void LTreeView::ConnectCheckBox(const RCPtr<LButton>& checkBox) {
  // A click only reported changes nothing in the tree: the checked list's handler serves.
  if (!GetCheckBoxesAutoValueSet()) {
    LCheckedListBox::ConnectCheckBox(checkBox);
    return;
  }
  // With auto value set, value changes go to OnCheckBoxValueChange, which hides or shows the
  // subtree before reporting.
  GetTreeHandlers()->RegisterForNotification(&LTreeView::OnCheckBoxValueChange, checkBox, NID_VALUE_CHANGE);
}

QVRESULT LTreeView::BindItemToRow(LONG index, LONG& row) {
  const RCPtr<LControl> keepAlive(this);
  // The binding's own check-box changes are no user input.
  struct Refreshing {
    bool& flag;
    const bool was;
    ~Refreshing() { flag = was; }
  } refreshing{m_refreshing, m_refreshing};
  m_refreshing = true;
  const QVRESULT result = LCheckedListBox::BindItemToRow(index, row);
  if (result < 0 || row < 0) return result;
  const RCPtr<LTreeViewItem> control = GetTreeRow(static_cast<ULONG>(row));
  if (!control) return result;
  const ULONG item = static_cast<ULONG>(index);
  const RCPtr<LButton> checkBox = control->GetCheckBox();
  // Only an item with descendants gets a clickable expander. The indent is the item's depth in
  // levels.
  if (checkBox) checkBox->SetEnabled(GetDescendantCount(item) != 0);
  control->SetIndent(GetItemDepth(item));
  return result;
}

// --- Expanding ---

QVRESULT LTreeView::UpdateSubtreeVisibility(ULONG item) {
  if (item >= GetItemCount()) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  // Every item, not only those right after it: swapped records may stand anywhere, also before it.
  LONG firstChanged = -1;
  for (ULONG at = 0; at < GetItemCount(); ++at) {
    // A descendant stays hidden while any ancestor is collapsed, not only this item. Rebinding
    // starts at the first index where SetItemHidden returns 0.
    if (!IsAncestor(item, at) || SetItemHidden(at, IsCollapsedAbove(at)) != 0) continue;
    if (firstChanged < 0) firstChanged = static_cast<LONG>(at);
  }
  // Nothing changed, so nothing is rebound. An item on a cycle has no descendants here and ends
  // the same way.
  if (firstChanged < 0) return 0;
  RebindRows(firstChanged);
  UpdateClientExtent();
  return 0;
}

void LTreeView::ExpandItem(ULONG item) {
  if (item >= GetItemCount()) return;
  const RCPtr<LControl> keepAlive(this);
  const LONG row = GetRowOfItem(static_cast<LONG>(item));
  const RCPtr<LTreeViewItem> control = row >= 0 ? GetTreeRow(static_cast<ULONG>(row)) : nullptr;
  const RCPtr<LButton> checkBox = control ? control->GetCheckBox() : nullptr;
  if (checkBox) checkBox->SetNormalizedValue(1.0);
  // Also when the check box does not report its value (auto value set off) or there is no row.
  SetItemChecked(item, true);
  UpdateSubtreeVisibility(item);
  RebindRows(static_cast<LONG>(item));
  UpdateClientExtent();
}

LONG LTreeView::SetItemParent(ULONG item, LONG parent) {
  const LONG unchanged = static_cast<LONG>(item);
  // Refused changes return the item's own index: an item past the end, item 0, a negative parent,
  // or a parent not before the item.
  if (item >= GetItemCount() || item == 0 || parent < 0 || parent >= unchanged) return unchanged;
  const ULONG newParent = static_cast<ULONG>(parent);
  // A parent inside the item's subtree would make a cycle.
  if (GetTreeRecord(item).parent == parent || IsAncestor(item, newParent)) return unchanged;
  const RCPtr<LControl> keepAlive(this);
  // end becomes one past the contiguous run of the item's descendants.
  ULONG end = item + 1;
  while (end < GetItemCount() && IsAncestor(item, end)) ++end;
  ULONG start = item;
  // Up, the subtree whole, until it follows the parent or one of the parent's descendants.
  while (start - 1 != newParent && !IsAncestor(newParent, start - 1)) {
    // Each turn moves the record just before the subtree to its end by adjacent swaps, which
    // rename parent indices as they go. The parent lies before start - 1, so its index never
    // changes and the loop ends. Example: in P, T, Q, R, S under R, moving R under T sends Q
    // behind S, and R lands at 2.
    for (ULONG at = start - 1; at + 1 < end; ++at) SwapItems(at, at + 1);
    --start;
    --end;
  }
  // Set after the moves, at the subtree's new place.
  GetTreeRecord(start).parent = parent;
  // The new parent is expanded once it has a descendant, so the moved subtree is shown.
  if (GetDescendantCount(newParent) != 0) ExpandItem(newParent);
  UpdateSubtreeVisibility(newParent);
  // Starts at the record before the moved item, the parent or one of its descendants, so that
  // row's expander and indent are refreshed too.
  RebindRows(static_cast<LONG>(start) - 1);
  UpdateClientExtent();
  return static_cast<LONG>(start);
}

// --- Check-box notifications ---

NHRESULT LTreeView::OnCheckBoxValueChange(const NotificationDistributorRCPtr& distributor,
                                          const ConstNotificationRCPtr& /*notification*/) {
  // Changes made by BindItemToRow are ignored.
  if (m_refreshing) return 1;
  const RCPtr<LControl> keepAlive(this);
  RCPtr<LIndexedDataWithValueParam> param;
  const LONG item = TakeCheckBoxValue(distributor, param);
  if (item < 0) return 1;
  // Visibility is updated and rows rebound before the report, so listeners already see the new
  // hidden states.
  UpdateSubtreeVisibility(static_cast<ULONG>(item));
  RebindRows(item);
  UpdateClientExtent();
  return ReportCheckBox(item, NID_ITEM_CHECK_CHANGE, param);
}

}  // namespace Qv
