// The framework's list control. It keeps its items as records (an object shown by its text, a
// value selected from 0.5, three flags) and shows them through a small pool of rows
// (LListBoxItem) cloned from the skin's "templateItem" child, or through numbered children
// "item1", "item2" ... when it has no template. Only as many rows exist as cover the visible
// height; scrolling moves the top item by whole rows and binds other records to the same rows.
//
// Two modes. Normal: a press or an arrow key selects one item and "NID_SELECTION_CHANGE" goes
// out. Drop-down (combo boxes, menus): the selection follows the pointer, a release on an item
// activates it and hides the list, and no selection change is sent.
//
// Records are reached only through GetItemRecord, InsertItemRecord, EraseItemRecord and
// SwapItems, so that a subclass may keep longer records.
//
// Items and selection in ListBox.cpp; rows, binding, scrolling and sizes in ListBoxRows.cpp.
//
// Reentry. Handlers of the list's notifications may change its items; every entry that emits holds
// the list for the call.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Lists/ListBoxItem.h"

namespace Qv {

class LListBox : public LScrollView {
 public:
  using ListHandlers = LNotificationHandler<LListBox>;
  using Items = LRCPtrArray<LTaggableObject, 1, 0>;

  // The highest "ITEM." number a string table may use: a larger one would make the list allocate
  // a slot for every number below it.
  static constexpr LONG MaxStringTableItem = 65535;
  // Looks of the list itself.
  static constexpr LONG NormalLook = 0;
  static constexpr LONG DisabledLook = 1;
  static constexpr LONG FocusedLook = 2;

  LListBox(const RCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}
  ~LListBox() override;

  // --- Overrides ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The scroll view's, then rows to cover the area and the top item kept in view.
  void CheckClientAreaChanged() override;
  // A vertical move sets the top item to the row count of the new offset and rebinds the rows.
  void ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) override;
  QVRESULT OnChildPlacementChanged(LControl* child) override;
  // Look 1 disabled, 2 focused, else 0 (0 for a look the list lacks).
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // A row leaving: the row table follows the child indexes.
  void OnChildRemoved(LControl* child, LONG index) override;
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Drop-down mode: a release on an item activates it; elsewhere outside the opening combo box
  // the list hides.
  void OnLeftUp(const ConstRCPtr<LMouseButtonParam>& param) override;
  // Drop-down mode: the selection follows the pointer while the list holds the capture.
  void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // Row height and base width follow the scale (rounded up).
  void Rescale(float oldFactor, float newFactor) override;
  // Arrows select, page keys and Home/End go to the bars, Return activates: 0. Others: 1.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // The scroll view's, then the template or the numbered rows; with a template, the items of the
  // string table.
  QVRESULT Initialize() override;
  // A row child goes to the row table by its number; the "templateItem" descriptor becomes the
  // template and is measured; any other descriptor without control: E_FAIL.
  QVRESULT CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) override;
  void OnScrollBarVisibilityChanged(LONG axis) override;

  // --- Items ---
  virtual ULONG GetItemCount() const;
  // Appends empty items or removes from the end: the count, or the count reached negated.
  virtual LONG SetItemCount(ULONG count);
  // SetItems with one text item per string.
  virtual QVRESULT SetItemTexts(const StringArrayT<WCHAR, char>& strings);
  // The array's objects, in order: E_INVALIDARG for null; the last SetItemAt result.
  virtual QVRESULT SetItems(const ConstRCPtr<Items>& items);
  virtual bool HasEditableItems() const { return m_editableRows; }
  // The new item count; E_INVALIDARG past the end.
  virtual LONG RemoveItem(ULONG index);
  // 1 when empty already, else 0; E_FAIL when a record could not be removed.
  virtual QVRESULT RemoveAllItems();
  // SortRange over every item: true unless it failed.
  virtual bool Sort();
  // Measures the template row: base width and row height.
  virtual QVRESULT ApplyItemTemplate(const RCPtr<LControl>& row);
  // Hook before "NID_SELECTION_CHANGE"; nothing here.
  virtual void OnSelectionChanged() {}
  // Asked once per activation; a menu may act on the current item while it answers.
  virtual bool CanActivateItems() { return true; }
  // The row showing the item: -1 before the top item, past the end, hidden, or below the rows.
  virtual LONG GetRowOfItem(LONG index) const;
  // The item the row shows (possibly past the end); -1 for a control that is no row.
  virtual LONG GetItemOfRow(const LControl* row) const;
  // E_INVALIDARG past the end; 1 when unchanged. Hiding deselects the item. 0.
  virtual QVRESULT SetItemHidden(ULONG index, bool hidden);
  // One row more from the template. 0.
  virtual QVRESULT AddRow();
  // The item's record to the row that shows it: 1 (row -1) when no row shows it, else 0.
  virtual QVRESULT BindItemToRow(LONG index, LONG& row);
  // The base width plus the item text's measured width; 0 past the end or without rows.
  virtual LONG GetItemWidth(ULONG index) const;
  // Shown items times the row height.
  virtual double GetContentHeight() const;
  virtual bool CanSelectItem(ULONG /*index*/) const { return true; }
  virtual QVRESULT SwapItems(ULONG first, ULONG second);
  // 1 for no items; E_INVALIDARG past the end. Sorts by text, case-blind; current and anchor stay
  // on their items, nothing is sent. 0.
  virtual QVRESULT SortRange(ULONG start, ULONG count);
  // The records; no range check.
  virtual ListItemRecord& GetItemRecord(ULONG index);
  virtual const ListItemRecord& GetItemRecord(ULONG index) const;
  virtual QVRESULT InsertItemRecord(ULONG index);
  virtual QVRESULT EraseItemRecord(ULONG index);

  // The item's object; the empty reference past the end.
  const ConstRCPtr<LTaggableObject>& GetItemAt(ULONG index) const;
  double GetItemValue(ULONG index) const;
  bool IsItemSelected(ULONG index) const { return GetItemValue(index) >= 0.5; }
  bool IsItemAlternate(ULONG index) const;
  bool IsItemHidden(ULONG index) const;
  // A record holding the object before the index; rows, extent and width follow. The index.
  LONG InsertItem(ULONG index, const ConstRCPtr<LTaggableObject>& item);
  // The object replaced, value and flags kept. 0.
  QVRESULT SetItemAt(ULONG index, const ConstRCPtr<LTaggableObject>& item);
  // Object, value and two flags at once; the selected count is not adjusted. 0.
  QVRESULT SetItemWithFlags(ULONG index, const ConstRCPtr<LTaggableObject>& item, double value, bool alternate,
                            bool separator);
  // Crossing 0.5 counts the item in or out of the selection; nothing is sent.
  void SetItemValue(ULONG index, double value);
  QVRESULT SetItemAlternate(ULONG index, bool alternate);
  QVRESULT SetItemSeparator(ULONG index, bool separator);
  // The items of the table's "ITEM.<n>" entries at their numbers, gaps empty: E_INVALIDARG
  // without a table. Negative numbers and numbers above MaxStringTableItem are left out.
  QVRESULT LoadItemsFromStringTable(const ConstRCPtr<LStringTable>& table);
  // The highest index whose text equals the text; -1 when none.
  LONG FindItemByText(const String& text, bool caseSensitive) const;

  // --- Selection ---
  // Selects from anchor to current (negative: the anchor), alone when exclusive: the anchor;
  // E_INVALIDARG past the end.
  LONG SelectRange(LONG anchor, LONG current, bool exclusive);
  // 1 when past the end or not selected, else 0.
  QVRESULT DeselectItem(ULONG index);
  void DeselectAll();
  // The first match after start (wrapping around) selected alone: its index; -1 when none.
  LONG SelectItemByText(const String& text, LONG start, bool caseSensitive);
  const Array<ULONG>& GetSelectedIndices();
  LONG GetSelectedCount() const { return m_selectedCount; }
  LONG GetCurrentItem() const { return m_current; }
  LONG GetAnchorItem() const { return m_anchor; }
  // Activates the item: hides a drop-down list and sends "NID_ITEM_ACTIVATED" with the index (a
  // holder of int).
  void ActivateItem(LONG index);
  // The flag, copied into every row.
  void SetDropDownMode(bool dropDown);
  bool IsDropDownMode() const { return m_dropDown; }

  // --- Rows and scrolling (ListBoxRows.cpp) ---
  // Scrolls until a fully visible row shows the item: E_INVALIDARG past the end; 1 when no shown
  // item or no row; else 0.
  QVRESULT EnsureItemVisible(LONG index);
  // The item under the point (the list's coordinates), or -1.
  LONG HitTestItem(PointT<LONG> point) const;
  // The rectangle of the row showing the item (content coordinates); zeros when none shows it.
  RectD GetItemRect(ULONG index) const;
  LONG GetFullyVisibleRowCount() const;
  // The non-client height plus whole rows up to the maximum height.
  double GetFittingHeight(double maximumHeight) const;
  // Height limits and height made whole rows.
  QVRESULT SnapHeightToRows();
  // The row showing the item counts as hovered: 1 when no row shows it, else 0.
  QVRESULT SetItemHoverState(ULONG index, bool hovered);
  // The look on the row showing the item: 1 when none shows it or the look is missing, else 0.
  QVRESULT SetItemRowLook(ULONG index, LONG look);
  LONG GetTopItem() const { return m_topItem; }
  LONG GetRowHeight() const { return m_rowHeight; }
  LONG GetBaseWidth() const { return m_baseWidth; }
  LONG GetWidestItem() const { return m_widestItem; }
  ULONG GetRowCount() const { return m_rowTable.GetCount(); }
  // The row control of a row number; null past the rows.
  RCPtr<LListBoxItem> GetRow(ULONG row) const;
  const ConstRCPtr<LControlDescriptor>& GetTemplateDescriptor() const { return m_templateDescriptor; }

 protected:
  // "NID_SELECTION_CHANGE" after OnSelectionChanged, unless in drop-down mode.
  void EmitSelectionChange();
  // Adds rows while the client area is not covered: 1 without template.
  QVRESULT FillVisibleArea();
  // Every row from the item on takes its record; rows past the items an empty one.
  QVRESULT RebindRows(LONG from);
  QVRESULT UpdateClientExtent();
  void RecomputeWidestItem();
  QVRESULT UpdateWidestItem(LONG width);
  QVRESULT FitHeightToContent(double height);
  void SetClientWidth(double width);
  // A negative base width is measured again by the subclass that set it (menus).
  void SetBaseWidth(LONG width) { m_baseWidth = width; }
  double GetRowBottom(ULONG row) const;
  // Whether the row step is usable: rows of a height above 0.
  bool HasRowStep() const { return m_rowHeight > 0; }

 private:
  NHRESULT OnRowMouseDown(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnRowMouseUp(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnRowHoverChanged(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);
  NHRESULT OnRowLeftDragChanged(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  NHRESULT OnRowEdited(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Registers the list's row handlers on the row (the edit handler for a row with an editor).
  void ConnectRow(const RCPtr<LListBoxItem>& row);
  // The notification with an item-conditions parameter made from the row's.
  void EmitItemConditions(const WCHAR* name, LListBoxItem& row, const ConstRCPtr<LConditionsParam>& conditions);
  // A press that scrolled its item to another row continues there: capture, pointer and hover.
  void MovePressToRow(LListBoxItem& pressed, LONG item, LONG button, PointT<LONG> point);
  // Stores one flag of the record and rebinds its row: 1, or 0 past the end.
  QVRESULT SetItemFlag(ULONG index, bool ListItemRecord::*flag, bool on);
  // The drop-down mode's extent and height after a change of items.
  void FollowItemsInDropDown();
  // The width to the widest item when the template's font expands horizontally.
  void ExpandToWidestItem();
  bool TemplateExpands() const;
  // The first shown item at or after (backward: at or before) the index; -1 when none.
  LONG FindShownItem(LONG index, bool backward) const;
  // The shown items from the first up to (not counting) the index.
  LONG CountShownBefore(LONG index) const;
  // The item that has count shown items after from (negative count: before it); -1 when none.
  LONG StepShownItems(LONG from, LONG count) const;
  // The client area of the current look, or the whole control.
  RectD GetListClientArea() const;
  // Most lists hide nothing: their rows are counted without walking the items.
  bool HasHiddenItems() const { return m_hiddenCount > 0; }

  RCPtr<ListHandlers> m_listHandlers;
  LONG m_baseWidth = 0;
  LONG m_widestItem = 0;
  ConstRCPtr<LControlDescriptor> m_templateDescriptor;
  Array<ListItemRecord> m_records;
  Array<ULONG> m_rowTable;
  LONG m_anchor = -1;
  LONG m_current = -1;
  bool m_dropDown = false;
  LONG m_rowHeight = LListBoxItem::DefaultRowHeight;
  Array<ULONG> m_selectedIndices;
  LONG m_selectedCount = 0;
  LONG m_topItem = 0;
  bool m_addingRows = false;
  bool m_applyingDescriptor = false;
  bool m_templateApplied = false;
  bool m_bulkUpdate = false;
  bool m_editableRows = false;
  bool m_rowRedrawSuppressed = false;
  LONG m_hiddenCount = 0;
};

}  // namespace Qv
