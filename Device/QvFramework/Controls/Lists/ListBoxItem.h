// The row control of a list box. A row owns no item: the list hands it a copy of an item record
// and the row shows the item's text and one of fourteen looks chosen from the record and from its
// own hover, press and enabled state. A row may carry an in-place editor, its child "editable"
// (an IListItemEditor), shown while the row has the focus; what the editor commits the row sends
// as "NID_ITEM_EDITED" with the text as a string wrapper.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class IListItemEditor;

// One item of a list: its object (shown by its text; may be empty), its value (selected from
// 0.5) and three flags.
struct ListItemRecord {
  ConstRCPtr<LTaggableObject> item;
  double value = 0.0;
  bool alternate = false;
  bool separator = false;
  bool hidden = false;
};

class LListBoxItem : public LControl {
 public:
  using ItemHandlers = LNotificationHandler<LListBoxItem>;

  // Looks: unselected 0 to 6, selected 7 to 13; in each half plain, hover, pressed, the three
  // alternate ones and disabled.
  static constexpr LONG UnselectedLook = 0;
  static constexpr LONG UnselectedDisabledLook = 6;
  static constexpr LONG SelectedLook = 7;
  static constexpr LONG SelectedDisabledLook = 13;
  // The row height when the template measures none.
  static constexpr LONG DefaultRowHeight = 14;

  LListBoxItem(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}
  ~LListBoxItem() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Refused (E_FAIL): a row's text comes only from its record.
  QVRESULT SetText(const String& text) override;
  void OnValueChanged() override { RefreshState(); }
  // The look follows every change; the editor shows when the row gets the focus and hides when
  // the focus leaves both.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // "LB_ITEM_UNSELECTED" ... "LB_ITEM_SELECTED_DISABLED" for 0 to 13, else the base's names.
  String GetLookIndexName(LONG index) const override;
  // Escape and Return end editing: the focus goes back to the row. Others: the base's.
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // Tab from the editor: editing ends and the key moves the focus on from the row, out of the
  // list when no row follows in that direction.
  QVRESULT MoveFocusByTab(const RCPtr<LKeyParam>& key) override;
  // The list's "LIST_ITEM_" parameters, for the editor, in place of the control's own.
  void ApplyCreateParams() override;
  // Finds the editor, keeps every other child out of focus navigation and registers the commit.
  QVRESULT BindChildren() override;
  // In drop-down mode the list captures the press; a row closed with Escape or Return takes the
  // focus once more so that its editor shows again.
  QVRESULT BeginCapture(LONG button, LONG x, LONG y) override;

  // Takes the list's record: value, flags, text, and the editor's text when the object changed. 0.
  virtual QVRESULT SetRecord(const ListItemRecord& record, bool redraw);
  const ListItemRecord& GetRecord() const { return m_record; }
  // Empty for a separator or without object, else the object's text.
  String GetDisplayText() const;
  // The look for the present state and record.
  LONG GetLookIndex() const;
  // Enabled exactly when showing an object that is no separator; the look of GetLookIndex.
  void RefreshState();
  // The width with an empty text and the height with a sample text, each rounded half away from
  // zero; a height of 0 or less gives DefaultRowHeight and E_FAIL. The text is kept. 0.
  QVRESULT MeasureRow(LONG& baseWidth, LONG& rowHeight);
  // 1 when unchanged; else the record again with the separator flag changed. 0.
  QVRESULT SetSeparatorState(bool separator);
  // The row's height while it shows a separator.
  LONG GetSeparatorHeight();
  // Sends "NID_ITEM_EDITED" with the editor's text. 1.
  QVRESULT CommitEdit();
  // Shows the text in the editor without committing, after the choices of a record that offers
  // some (LChoiceItem): E_FAIL without an editor, else 0.
  QVRESULT SetEditorText(const String& text);
  void SetDropDownMode(bool dropDown) { m_dropDown = dropDown; }
  bool IsDropDownMode() const { return m_dropDown; }
  const RCPtr<LControl>& GetEditorControl() const { return m_editorControl; }
  bool HasEditor() const { return m_editor != nullptr; }

 private:
  NHRESULT OnEditorCommit(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The editor shows and takes the focus from the row.
  void BeginEditing();
  // The editor leaves focus navigation, which hands the focus back to the row.
  void EndEditing();

  RCPtr<ItemHandlers> m_itemHandlers;
  bool m_dropDown = false;
  RCPtr<LControl> m_editorControl;
  // The editor's side of m_editorControl; null without an editor of a known class.
  IListItemEditor* m_editor = nullptr;
  ListItemRecord m_record;
};

}  // namespace Qv
