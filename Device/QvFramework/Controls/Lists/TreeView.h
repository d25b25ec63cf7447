// A checked list box whose items form a tree, kept in one flat list in pre-order: each record
// knows its parent's index (-1 at the top). An item's check box is its expander: the descendants
// of an item show only while all their ancestors are checked (expanded); hidden items simply have
// no row. Rows (LTreeViewItem) are indented by depth check-box widths, and an item's expander is
// enabled only when it has descendants. A tree is not sorted.
//
// Parent indices follow their parents: inserting, erasing, swapping and moving records renumber
// them, and erasing an item erases its subtree. Parent indices may still come from callers, so
// every walk up the parents is bounded by the item count: a parent past the items ends the walk,
// and a record on a cycle counts as top level.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/TreeViewItem.h"

namespace Qv {

// A tree item: the checked record and its parent's index, -1 for a top-level item.
struct TreeItemRecord : CheckedItemRecord {
  LONG parent = -1;
};

class LTreeView : public LCheckedListBox {
 public:
  using TreeHandlers = LNotificationHandler<LTreeView>;

  LTreeView(const RCPtr<LControl>& parent, const String& name) : LCheckedListBox(parent, name) {}
  ~LTreeView() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Each idle pass drops one of the tree's idle requests.
  void OnTimer() override;
  QVRESULT Initialize() override;

  // --- Records: the tree records ---
  ULONG GetItemCount() const override;
  ListItemRecord& GetItemRecord(ULONG index) override;
  const ListItemRecord& GetItemRecord(ULONG index) const override;
  CheckedItemRecord& GetCheckedRecord(ULONG index) override;
  // A blank top-level record; the parents at or after the index move up with their records. 0.
  QVRESULT InsertItemRecord(ULONG index) override;
  // The record and its subtree; later parents follow. E_INVALIDARG past the end, else 0.
  QVRESULT EraseItemRecord(ULONG index) override;
  // The records exchanged whole; parents naming either follow it; the rows from the first show
  // what is there now. 0.
  QVRESULT SwapItems(ULONG first, ULONG second) override;
  // The item and its subtree, one record at a time, so that the list's counts follow. The new
  // item count; E_INVALIDARG past the end.
  LONG RemoveItem(ULONG index) override;
  QVRESULT RemoveAllItems() override;
  // Not an item hidden under a collapsed parent: it has no row, so the arrows pass over it.
  bool CanSelectItem(ULONG index) const override { return !IsItemHidden(index); }
  // Refused: E_NOTIMPL (Sort answers false), the order stays.
  bool Sort() override;
  QVRESULT SortRange(ULONG start, ULONG count) override;
  // The checked list's binding while refreshing, then the expander enabled by descendants and the
  // row indented by depth.
  QVRESULT BindItemToRow(LONG index, LONG& row) override;

  // Makes the item a child of the parent (before it), moving it with its subtree up to the end of
  // the parent's subtree and expanding the parent: the item's index afterwards. Nothing (the index)
  // past the end, for item 0, a parent at or after the item or negative, the same parent, or a
  // parent inside the item's subtree.
  virtual LONG SetItemParent(ULONG item, LONG parent);
  // The parent's index; -1 at the top, past the end, or for a parent past the items.
  virtual LONG GetItemParent(ULONG item) const;
  // The ancestors' count; 0 past the end and on a cycle.
  virtual LONG GetItemDepth(ULONG item) const;
  // The consecutive items after it that are deeper; 0 past the end.
  virtual LONG GetDescendantCount(ULONG item) const;
  // The record; no range check.
  virtual TreeItemRecord& GetTreeRecord(ULONG item);
  // Every item below it is shown exactly while all its ancestors are checked; the rows follow.
  virtual QVRESULT UpdateSubtreeVisibility(ULONG item);

  // Whether ancestor is among the item's ancestors; false past the end and for the item itself.
  bool IsAncestor(ULONG ancestor, ULONG item) const;
  // Checks the item through its row's check box (as a click would), or directly without row, and
  // shows what that reveals. Nothing past the end.
  void ExpandItem(ULONG item);
  // The row control as a tree row; null past the rows or for a row of another class.
  RCPtr<LTreeViewItem> GetTreeRow(ULONG row) const;
  const TreeItemRecord& GetTreeRecord(ULONG item) const { return m_treeRecords.GetAtUnchecked(item); }

 protected:
  void ConnectCheckBox(const RCPtr<LButton>& checkBox) override;

 private:
  NHRESULT OnCheckBoxValueChange(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);
  const RCPtr<TreeHandlers>& GetTreeHandlers();
  // Calls visit with each ancestor from the parent up, while it answers true. A parent past the
  // items ends the walk; a chain longer than the item count is a cycle: false, and nothing is
  // visited.
  template <class Visit>
  bool WalkAncestors(ULONG item, Visit visit) const;
  // The parent indices after a change of places: each valid parent becomes its new place (-1 for
  // a record that went).
  void RenumberParents(const Array<LONG>& newPlaces);
  // Whether an ancestor is unchecked.
  bool IsCollapsedAbove(ULONG item) const;

  RCPtr<TreeHandlers> m_treeHandlers;
  Array<TreeItemRecord> m_treeRecords;
  bool m_refreshing = false;
};

}  // namespace Qv
