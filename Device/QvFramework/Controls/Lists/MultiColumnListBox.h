// The framework's table: a panel whose child list boxes "listboxNoScroll1", "listboxNoScroll2" ...
// are its columns and whose buttons "buttonColumnHeader1" ... head them. Row r of the table is item
// r of every column. The box keeps the columns in step (selection, hover, vertical scrolling,
// rows), sorts every column by the texts of one when its header is clicked (ascending first, then
// each click the other way, case-blind) and sends the columns' item notifications again from
// itself with the pair (column, item).
//
// The columns and headers are collected once, at Initialize, numbered from 1 without gaps. A box
// without columns has no rows: its row operations answer 0, -1 or E_FAIL and change nothing.
//
// Reentry. While the box changes a column's selection or scroll offset, its own handler for that
// column's notification is suspended, so the change does not come back to it.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/ObjectBase/Pair.h"

#include <functional>

namespace Qv {

class LMultiColumnListBox : public LPanel {
 public:
  using TableHandlers = LNotificationHandler<LMultiColumnListBox>;
  using Items = LListBox::Items;

  // An index as decimal text: the text form of the re-sent notifications' pairs.
  static String SIndexToString(const int& index);
  // The (column, item) parameter of the re-sent item notifications; -1 for what is not known.
  using ItemPair = LPair<int, int, &LMultiColumnListBox::SIndexToString, LTaggableObject>;

  LMultiColumnListBox(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LMultiColumnListBox() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Every column takes the new vertical offset (keeping its own horizontal one), then the panel
  // scrolls: columns, docked vertically, stay and scroll their rows.
  void ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) override;
  // The last column moved: the client extent follows. The panel's handling does not run.
  QVRESULT OnChildPlacementChanged(LControl* child) override;
  // The column area: from the first column's position, the box's client width less the vertical
  // bar, the first column's client height. Zeros without columns.
  RectD GetClientSize() const override;
  // The panel's; then the columns and headers, their handlers, all sort flags ascending, no
  // automatic extent and stepped vertical scrolling.
  QVRESULT Initialize() override;
  // Focus navigation by editable columns, a row per scroll step, bars, column heights, extent. 0.
  QVRESULT BindChildren() override;

  // The first column's row showing the item; -1 without columns.
  virtual LONG GetRowOfItem(LONG item) const;

  // --- Rows ---
  // The first column's item count; 0 without columns.
  ULONG GetItemCount() const;
  // The item object at (column, row); the empty reference out of range.
  const ConstRCPtr<LTaggableObject>& GetItemAt(ULONG column, ULONG row) const;
  // Its text; empty out of range or for no object.
  String GetItemText(ULONG column, ULONG row) const;
  // The column's last item of that text; -1 past the columns.
  LONG FindItemByText(const String& text, ULONG column, bool caseSensitive) const;
  // The first column's current item, -1 when none (or no columns).
  LONG GetSelectedIndex() const;
  // The first column's selected items, ascending; empty without columns.
  const Array<ULONG>& GetSelectedIndices();
  // One item per column inserted at the row (at most the item count): the last insertion's
  // result; E_INVALIDARG for another count of items or a row past the end, E_FAIL without columns.
  QVRESULT InsertRow(ULONG row, const ConstRCPtr<Items>& items);
  // The row's items replaced: the last result; E_INVALIDARG as InsertRow, or for the end row.
  QVRESULT SetRow(ULONG row, const ConstRCPtr<Items>& items);
  // The new item count; E_INVALIDARG past the end, E_FAIL without columns.
  LONG RemoveRow(ULONG row);
  // True when no column failed; false without columns.
  bool RemoveAllItems();
  // The last column's SetItemCount result; E_FAIL without columns.
  LONG SetRowCount(ULONG count);
  // Every column, last first: the last answer; E_FAIL without columns.
  LONG SelectRange(LONG anchor, LONG current, bool exclusive);
  QVRESULT SetItemAlternate(ULONG row, bool alternate);
  // The header's text: E_INVALIDARG past the headers, else 0.
  QVRESULT SetColumnTitle(ULONG column, const String& text);

  // --- Sorting ---
  // Stores the direction as the column's next and sorts: PerformSort's answer.
  QVRESULT SortByColumn(ULONG column, bool ascending);
  // Sorts every row by the column's texts in the direction of its sort flag, then inverts the
  // flag; alternate flags and selections follow their rows; nothing is sent. 0; E_INVALIDARG past
  // the columns.
  QVRESULT PerformSort(ULONG column);
  bool GetSortAscending(ULONG column) const;
  LONG GetLastSortedColumn() const { return m_lastSortedColumn; }

  // --- Columns ---
  ULONG GetColumnCount() const { return m_columns.GetCount(); }
  ULONG GetHeaderCount() const { return m_headers.GetCount(); }
  // The column's list box; null past the columns.
  RCPtr<LListBox> GetColumnListBox(ULONG column) const;
  // Each column's maximum width and its heights freed from the descriptor where the skin leaves
  // them 0: the minimum height becomes a row. 0.
  QVRESULT FitColumnHeights();
  // The extent (right edge of the last column, the first column's extent height): 1 when
  // unchanged; else stored, the bars updated and "NID_CLIENT_EXTENT_CHANGE" sent: 0.
  QVRESULT UpdateClientExtent();

 private:
  NHRESULT OnColumnItemHoverChange(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification);
  NHRESULT OnColumnSelectionChange(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification);
  NHRESULT OnColumnItemNotification(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification);
  NHRESULT OnColumnRowCreated(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  NHRESULT OnRowMouseDown(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnColumnScrollOffsetChange(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification);
  NHRESULT OnColumnClientExtentChange(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification);
  NHRESULT OnHeaderClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  // The column whose list box sent it, -1 for another sender.
  LONG FindColumn(const LNotificationDistributor* sender) const;
  // The control keeps its vertical place while the box scrolls.
  static void DockVertically(LControl& control);
  // The same item count in each column's terms: whether a row operation may run.
  bool MatchesColumns(const ConstRCPtr<Items>& items) const;
  // The row operation on every column, last first, stopping at a negative answer: the last answer.
  LONG ForEachColumn(const std::function<LONG(LListBox&, ULONG)>& operation);
  void RegisterSelectionHandler(LListBox& column);

  RCPtr<TableHandlers> m_tableHandlers;
  RCPtrArray<LListBox, 1, 0> m_columns;
  RCPtrArray<LButton, 1, 0> m_headers;
  Array<BYTE> m_sortAscending;
  LONG m_lastSortedColumn = -1;
};

}  // namespace Qv
