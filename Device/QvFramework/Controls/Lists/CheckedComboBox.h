// A combo box whose "listBox" is a checked list and which shows, beside its text, a button
// "checkBox" mirroring the checked state of the selected item. Its looks tell whether any item is
// checked (the box is then signaled, looks 7 to 13). A three-state "checkBox" (a multi-state
// button of three states) sums the list up: off when nothing is checked, middle when some items
// are, on when all are. With the list's check bitmaps the check box only shows, it takes no
// clicks ("Framework.ComboBoxWithIcons").
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/ComboBox.h"

namespace Qv {

class LButton;
class LCheckedListBox;

class LCheckedComboBox : public LComboBox {
 public:
  using CheckedComboHandlers = LNotificationHandler<LCheckedComboBox>;
  // Added to the combo box's look while an item is checked.
  static constexpr LONG SignaledLookOffset = 7;

  LCheckedComboBox(const RCPtr<LControl>& parent, const String& name);
  ~LCheckedComboBox() override;

  // Checks or unchecks the item in the list; a change of the checked count updates the
  // three-state box and, when the signaled state or the summary may have changed, the look.
  // Nothing without checked list.
  virtual void SetItemChecked(ULONG index, bool checked);

  // The check box shows the new item's flag and check bitmap (none past the items); then the
  // combo box's selection.
  LONG SetSelectedIndex(LONG index) override;
  // The combo box's, then UpdateLook.
  LONG SetItemCount(ULONG count) override;
  // The combo box's look, plus 7 while signaled.
  void UpdateLook() override;

  // The "checkBox" child as a button; null when absent or of another class.
  RCPtr<LButton> GetCheckBox() const;
  bool IsCheckBoxMultiState() const;
  // The checked list's; E_FAIL without it.
  QVRESULT GetCheckBoxSize(LONG& width, LONG& height) const;
  const RCPtr<LCheckedListBox>& GetCheckedList() const { return m_checkedList; }
  // An item is checked.
  bool IsSignaled() const;
  bool IsCheckBoxDisplayOnly() const { return m_checkBoxDisplayOnly; }
  // The combo's own check box shows the selected item's mark without taking clicks (or takes them
  // again); the list's check boxes keep theirs.
  void SetCheckBoxDisplayOnly(bool displayOnly);

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  String GetLookIndexName(LONG index) const override;
  // E_FAIL without a checked-list "listBox" or when the combo box's fails; else 0.
  QVRESULT Initialize() override;
  // The check box shows the selected item's bitmap; then the combo box's binding.
  QVRESULT BindChildren() override;

 private:
  // A check box clicked in the open list: the summary and the look follow, and the notification
  // goes on to the combo box's listeners. 1.
  NHRESULT OnItemCheckChanged(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  // The three-state box's value for the checked count: 0.0 none, 0.5 some, 1.0 all.
  void UpdateSummary();
  // The check box's looks show the bitmap.
  void ShowCheckBitmap(const ConstRCPtr<LBitmap>& bitmap);

  RCPtr<CheckedComboHandlers> m_checkedComboHandlers;
  RCPtr<LCheckedListBox> m_checkedList;
  bool m_checkBoxDisplayOnly = false;
};

}  // namespace Qv
