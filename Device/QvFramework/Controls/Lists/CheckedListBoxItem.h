// The row of a checked list box: a list row with a child button "checkBox" in front of its
// content. The list binds the check box (its value, its bitmap, shown or hidden); the row keeps its
// hover look while the pointer is over the check box and can mirror its looks onto it. A row
// template without "checkBox" makes rows without check boxes: every check-box step is skipped.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/ListBoxItem.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

namespace Qv {

class LButton;

// A checked list's item: the list record, the checked flag and the bitmap the item's check box
// shows when the list has no check bitmaps.
struct CheckedItemRecord : ListItemRecord {
  bool checked = false;
  ConstRCPtr<LBitmap> bitmap;
};

class LCheckedListBoxItem : public LListBoxItem {
 public:
  using CheckedItemHandlers = LNotificationHandler<LCheckedListBoxItem>;

  static constexpr WCHAR CheckBoxName[] = u"checkBox";

  LCheckedListBoxItem(const RCPtr<LControl>& parent, const String& name) : LListBoxItem(parent, name) {}
  ~LCheckedListBoxItem() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The base's; then the hover hand-over from the check box, "SET_CHECKBOX_CONTROL_TEXT", and the
  // check box out of focus navigation, showing the row's tooltip.
  QVRESULT Initialize() override;
  // A blank record hides the check box and removes its bitmap; with the text mirrored the check
  // box takes the row's text.
  QVRESULT SetRecord(const ListItemRecord& record, bool redraw) override;
  // SelectRowLook.
  void SelectLook(LONG index) override;

  // Shows the row's look of that index (false when there is none); with mirror looks, on an
  // initialised row, the check box shows it too.
  virtual bool SelectRowLook(LONG index);

  // The direct child "checkBox" as a button; null when there is none or it is no button.
  RCPtr<LButton> GetCheckBox() const;
  // The check box's look of that index on an initialised row: 0; E_INVALIDARG for a look the check
  // box lacks; 1 before the row is initialised or without check box.
  QVRESULT SelectCheckBoxLook(LONG index);
  void SetMirrorLooks(bool mirror) { m_mirrorLooks = mirror; }
  bool GetMirrorLooks() const { return m_mirrorLooks; }
  bool GetCheckBoxMirrorsText() const { return m_checkBoxMirrorsText; }

  // Gives every look of the check box the bitmap (empty: none), last look first.
  static void SetCheckBoxBitmap(LControl& checkBox, const ConstRCPtr<LBitmap>& bitmap);

 protected:
  // The record of a row past the shown items: no item, no value, no flag.
  static bool IsBlank(const ListItemRecord& record);

 private:
  NHRESULT OnCheckBoxHoverChange(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification);

  RCPtr<CheckedItemHandlers> m_checkedItemHandlers;
  bool m_mirrorLooks = false;
  bool m_checkBoxMirrorsText = false;
};

}  // namespace Qv
