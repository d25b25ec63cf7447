// The scrolling log: the newest lines of a growing text kept in a ring of bounded size, the newest at
// the bottom. It does not make a control per line: a pool of read-only text boxes, one per visible
// row ("TextBox0000" of the skin is row 0 and the template of the others), is filled from the ring
// for the current scroll position. Lines arriving quickly are shown at most every 250 ms and 100 ms
// after the last one. The mouse selects lines (by slot index of the ring), dragging past the rows
// scrolls a line every 100 ms, and a context menu clears the lines, selects all, clears the
// selection or copies the selected lines as plain text, oldest first.
//
// Ownership. Each row has the panel as its menu-notification receiver, a reference counted as
// internal: when the last outside reference goes, CheckUnique lets the rows go first.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/System/PerformanceStopwatch.h"

#include <functional>
#include <memory>

namespace Qv {

class LTextBox;

class LFiFoTextPanel : public LPanel {
 public:
  using FiFoHandlers = LNotificationHandler<LFiFoTextPanel>;
  using Callback = std::function<void()>;

  // Auto-scroll directions.
  static constexpr LONG ScrollNone = 0;
  static constexpr LONG ScrollUp = 1;
  static constexpr LONG ScrollDown = 2;
  // Until SetCapacity.
  static constexpr LONG DefaultCapacity = 2;
  // The colour the selected rows are highlighted with (translucent white).
  static constexpr ULONG SelectionColor = 0x30FFFFFF;

  LFiFoTextPanel(const RCPtr<LControl>& parent, const String& name);
  ~LFiFoTextPanel() override;

  // --- Lines ---
  // Puts the item (borrowed: the ring holds its own reference) into the slot at head; when the
  // ring is full the oldest line gives way. Marks the rows for a refresh. E_INVALIDARG for null.
  QVRESULT AppendLine(const ConstRCPtr<LTaggableObject>& item);
  // AppendLine of a text item.
  QVRESULT AppendText(const String& text);
  // A ring of that many slots, empty, the selection cleared: 0. E_INVALIDARG below 2; E_OUTOFMEMORY
  // when the slots cannot be had, the ring then as it was.
  QVRESULT SetCapacity(LONG capacity);
  LONG GetCapacity() const { return static_cast<LONG>(m_items->GetCount()); }
  // (head - tail) modulo the capacity, never negative.
  LONG GetCount() const;
  LONG GetHead() const { return m_head; }
  LONG GetTail() const { return m_tail; }
  // The item in the slot; null for an empty slot or an index outside the ring.
  ConstRCPtr<LTaggableObject> GetItem(LONG slot) const;
  // The callback runs once after the next refresh of the rows, in the order queued.
  void QueueAfterRefresh(Callback callback);
  // Releases the lines: head and tail 0, every slot empty, the selection cleared, and
  // "NID_ITEMS_CLEARED" out.
  void Clear();

  // --- Selection by slot index; each 0 on success, E_INVALIDARG for an index outside the ring ---
  QVRESULT ClearSelection();
  // Every slot from tail to head.
  QVRESULT SelectAll();
  QVRESULT SelectLine(LONG slot);
  // E_INVALIDARG when the slot was not selected.
  QVRESULT DeselectLine(LONG slot);
  // Every index from the smaller to the larger, both included, that lies in the ring.
  QVRESULT SelectRange(LONG first, LONG last);
  QVRESULT ToggleLineSelection(LONG slot);
  const Array<ULONG>& GetSelection() const { return m_selection; }
  // The selected lines without their style markup, oldest first, each followed by a line feed, put
  // on the application's clipboard (an empty text too). E_FAIL without clipboard.
  QVRESULT CopySelection();
  // The text CopySelection puts on the clipboard.
  String GetSelectionText() const;

  // --- Rows and scrolling ---
  // The bottom of the content is visible.
  bool IsScrolledToEnd() const;
  // Rows to fill the panel's height, row 0 at the bottom; new rows are made from row 0's
  // descriptor as "TextBox%d", surplus rows destroyed.
  void LayoutRows();
  // Fills the rows from the ring for the scroll position; not re-entered.
  void RefreshRows();
  // The vertical (horizontal) scroll offset becomes index rows (columns).
  void ScrollToRow(LONG index, bool vertical);
  const RCPtrArray<LTextBox, 1, 0>& GetRows() const { return m_rows; }
  bool IsDirty() const { return m_dirty; }
  LONG GetAutoScrollDirection() const { return m_autoScrollDirection; }
  void SetFollowNewest(bool follow) { m_followNewest = follow; }

  // --- The control ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's, then the handler table, the context menu, row scrolling and idle requests.
  QVRESULT Initialize() override;
  // The panel's, then the rows follow the height.
  void CheckClientAreaChanged() override;
  void ScrollContents(PointT<double> oldOffset, PointT<double> newOffset) override;
  bool IsEditTarget() const override { return true; }
  // Copy only.
  bool CanPerformEdit(LONG kind) const override;
  // Copy runs CopySelection; other edits 1.
  QVRESULT PerformEdit(LONG kind) override;
  // Nothing: the scroll view's look changes do not apply to the log.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // The tree got or lost its root window: the panel's, then row 0 is bound. Raises the null-pointer
  // error "Can not find child textBox" when the skin has no "TextBox0000".
  void OnIdle() override;
  void OnLeftDown(const ConstRCPtr<LMouseButtonParam>& param) override;
  void OnLeftUp(const ConstRCPtr<LMouseButtonParam>& param) override;
  void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  // Refresh timing, auto-scroll and the after-refresh callbacks.
  void OnTimer() override;
  // The highlight of the selected rows.
  QVRESULT DrawContents(const RCPtr<LRenderer>& renderer) override;
  // The rows let go of the panel before the control's tear-down.
  QVRESULT CheckUnique() override;

 private:
  // Binds row 0 ("TextBox0000"); the rows already made take the panel's menu again.
  void InitTextControls();
  // The context menu's items post to the panel. 1.
  NHRESULT OnMenuItem(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Read-only, the panel's menu with the panel as receiver (an internal reference), passing the
  // pointer through.
  void AdoptRow(const RCPtr<LTextBox>& row);
  // Removes the last row.
  void DropLastRow();
  // The vertical placement of row index among count rows of height h (pixels).
  static LayoutPosition RowPosition(LONG index, LONG count, double height);
  // The row under the point (the panel's coordinates); null when none.
  RCPtr<LTextBox> GetRowAtMouse(PointT<LONG> point);
  // The slot index in the row's tag; -1 when none.
  static LONG GetRowSlot(const LTextBox& row);
  void FillRow(LTextBox& row, LONG slot);
  void EmptyRow(LTextBox& row);
  LONG GetRowHeight() const;
  DWORD Now() const;

  RCPtr<FiFoHandlers> m_fifoHandlers;
  RCPtrArray<LTextBox, 1, 0> m_rows;
  using Slots = ConstRCPtrArray<LTaggableObject, 1, 0>;
  // Replaced whole by SetCapacity, so that a capacity the allocator refuses leaves the ring intact.
  std::unique_ptr<Slots> m_items;
  LONG m_head = 0;
  LONG m_tail = 0;
  DWORD m_lastChange = 0;
  DWORD m_lastRefresh = 0;
  bool m_dirty = false;
  DWORD m_quietDelay = 100;
  DWORD m_longestDelay = 250;
  bool m_followNewest = false;
  LONG m_anchorLine = -1;
  LONG m_currentLine = -1;
  Array<ULONG> m_selection;
  PerformanceStopwatch m_autoScrollStopwatch;
  LONG m_autoScrollDirection = ScrollNone;
  Array<Callback> m_afterRefresh;
};

}  // namespace Qv
