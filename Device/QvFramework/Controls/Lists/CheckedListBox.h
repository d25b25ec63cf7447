// A list box whose rows (LCheckedListBoxItem) show a check box in front of their content. Each item
// carries a checked flag and a bitmap for its check box; a list whose fourth look holds pictures
// shows those instead, item i the picture i modulo their count, with display-only check boxes
// ("Framework.ListBoxWithIcons"). A click on a row's check box checks or unchecks the item when
// the check boxes set their own value ("NID_ITEM_CHECK_CHANGE"), else only reports the click
// ("NID_ITEM_CHECKBOX_CLICKED") and leaves the check to the listener; both select the item alone
// and carry an LIndexedDataWithValueParam (null data, the item, the check box's value).
//
// The records live in an array of their own (CheckedItemRecord) in place of the list box's, which
// stays empty; the tree view replaces it once more. A row template without "checkBox" makes rows
// without check boxes: their items still select, and every check-box step is skipped.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"

namespace Qv {

class LCheckedListBox : public LListBox {
 public:
  using CheckedListHandlers = LNotificationHandler<LCheckedListBox>;
  using Bitmaps = ConstRCPtrArray<LBitmap, 1, 0>;

  // The look whose pictures become the check bitmaps.
  static constexpr LONG CheckBitmapLook = 3;
  // What GetCheckBoxSize gives without rows.
  static constexpr LONG DefaultCheckBoxSide = 16;

  LCheckedListBox(const RCPtr<LControl>& parent, const String& name) : LListBox(parent, name) {}
  ~LCheckedListBox() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The list box's; then the handler table and, for this class only (not the tree or the menus),
  // the check bitmaps of the fourth look, which make the check boxes display-only.
  QVRESULT Initialize() override;

  // --- Records: the checked records ---
  ULONG GetItemCount() const override;
  ListItemRecord& GetItemRecord(ULONG index) override;
  const ListItemRecord& GetItemRecord(ULONG index) const override;
  QVRESULT InsertItemRecord(ULONG index) override;
  // Erasing a checked record lowers the checked count. 0; E_FAIL past the end.
  QVRESULT EraseItemRecord(ULONG index) override;
  // The records exchanged whole, checked flag and bitmap included. 0.
  QVRESULT SwapItems(ULONG first, ULONG second) override;
  // The list box's, then RecountChecked: the list box's result.
  LONG SetItemCount(ULONG count) override;
  // The list box's row, its check box set up from the list's flags and connected.
  QVRESULT AddRow() override;
  // The list box's binding, then the check box: value from the checked flag (without coming back
  // as a change), the item's bitmap, shown; for a row past the items value 0, no bitmap, hidden.
  QVRESULT BindItemToRow(LONG index, LONG& row) override;

  // Stores the flag on every check box too, last row first.
  virtual void SetCheckBoxesAutoValueSet(bool autoValueSet);
  virtual void RecountChecked();
  // The record; no range check.
  virtual CheckedItemRecord& GetCheckedRecord(ULONG index);
  const CheckedItemRecord& GetCheckedRecord(ULONG index) const {
    return const_cast<LCheckedListBox*>(this)->GetCheckedRecord(index);
  }

  // False past the end.
  bool IsItemChecked(ULONG index) const;
  // Stores a changed flag, counts it and rebinds the item's row; sends nothing. Nothing past the end.
  void SetItemChecked(ULONG index, bool checked);
  // The check bitmap i modulo their count when the list has them, else the record's; empty past
  // the end.
  ConstRCPtr<LBitmap> GetItemCheckBitmap(ULONG index) const;
  // E_FAIL past the end. The record takes the bitmap, and the row shows it, only while the list
  // has rows. 0.
  QVRESULT SetItemCheckBitmap(ULONG index, const ConstRCPtr<LBitmap>& bitmap);
  // 16 x 16 and E_FAIL without rows (or without check box); else the first row's check box size,
  // rounded half away from zero. 0.
  QVRESULT GetCheckBoxSize(LONG& width, LONG& height) const;
  // Stores the flag on every check box too, last row first.
  void SetCheckBoxesDisplayOnly(bool displayOnly);
  // The row control as a checked row; null past the rows or for a row of another class.
  RCPtr<LCheckedListBoxItem> GetRowControl(ULONG row) const;
  void SetMirrorLooks(bool mirror) { m_mirrorLooks = mirror; }
  bool GetMirrorLooks() const { return m_mirrorLooks; }
  bool GetCheckBoxesDisplayOnly() const { return m_checkBoxesDisplayOnly; }
  bool GetCheckBoxesAutoValueSet() const { return m_checkBoxesAutoValueSet; }
  LONG GetCheckedCount() const { return m_checkedCount; }
  const Bitmaps& GetCheckBitmaps() const { return m_checkBitmaps; }

 protected:
  // Registers the list's handler with the check box: the value change while check boxes set their
  // own value, else the left click. The tree registers its own.
  virtual void ConnectCheckBox(const RCPtr<LButton>& checkBox);
  // Removes the registrations ConnectCheckBox may have made.
  void DisconnectCheckBox(const RCPtr<LButton>& checkBox);
  // The check box of the newest row, set up from the list's flags, and the row's mirror-looks flag:
  // the check box, null for a row without one.
  RCPtr<LButton> PrepareNewRowCheckBox();
  // The check box's value, without the change coming back to the list's own handler.
  void SetCheckBoxValue(LButton& checkBox, double value);
  // The item whose row holds the sending check box; -1 for a sender that is no control or a row
  // that shows no item.
  LONG ItemOfCheckBox(const NotificationDistributorRCPtr& distributor, RCPtr<LControl>& checkBox) const;
  // The parameter for the item with the check box's value, which the record's flag takes; the
  // checked count follows a change of the flag.
  RCPtr<LIndexedDataWithValueParam> TakeCheckBoxValue(LONG item, const LControl& checkBox);
  // The list's table, made on first use: rows (and their check boxes) may come while the list box
  // initialises, before this class's Initialize runs.
  const RCPtr<CheckedListHandlers>& GetCheckedHandlers();
  // The item selected alone and the notification sent with the parameter. 1.
  NHRESULT ReportCheckBox(LONG item, const WCHAR* name, const RCPtr<LIndexedDataWithValueParam>& param);
  // For a subclass keeping records of its own: a checked record erased.
  void OnCheckedRecordErased() { --m_checkedCount; }

 private:
  NHRESULT OnCheckBoxValueChange(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);
  NHRESULT OnCheckBoxLeftClick(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);
  // The pictures of the fourth look's parts, client part first.
  void CollectCheckBitmaps();

  RCPtr<CheckedListHandlers> m_checkedHandlers;
  Array<CheckedItemRecord> m_checkedRecords;
  bool m_mirrorLooks = false;
  bool m_checkBoxesDisplayOnly = false;
  bool m_checkBoxesAutoValueSet = true;
  LONG m_checkedCount = 0;
  Bitmaps m_checkBitmaps;
};

}  // namespace Qv
