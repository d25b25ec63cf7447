// The designer's modal dialog rebuilding a control skin's look list: one row per look index, the
// index's label and the look standing there, chosen among the application's looks. Looks are
// inserted after the selected row, removed (never the last one) and copied between rows, by the
// buttons and by the row's context menu. The rows are the state: every operation rebuilds a list
// from them, changes it and fills the rows again.
//
// A row keeps the entry it was given: while its look name is unchanged the rebuilt list holds that
// entry with its overrides, so a list passing through unchanged keeps them; a row set to another
// look gives a plain entry on it.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

namespace Qv {

class LEditLookListDlg : public LDialog {
 public:
  using Handlers = LNotificationHandler<LEditLookListDlg>;

  // The choice of a row without look; row 0 offers it only while the application has no look.
  static constexpr const WCHAR* NoLookName = u"< No Look Defined >";

  LEditLookListDlg(const RCPtr<LControl>& parent, const String& name) : LDialog(parent, name) {}
  ~LEditLookListDlg() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The dialog's; then the children "buttonAddLook", "buttonRemoveLook" and
  // "multiColumnListBoxLooksLookNames", each bound when present, and the four menu requests. The
  // dialog's negative result as it is, E_FAIL when the handler table cannot be made.
  QVRESULT Initialize() override;

  // Keeps the live control (null: rows labelled "Look Index 00:" ...) and the entries, fills one
  // row per entry and selects row 0; the remove button is enabled from two rows on. A menu built
  // before no longer acts. 0.
  QVRESULT SetLookList(const ConstRCPtr<LookList>& lookList, const RCPtr<LControl>& liveControl);
  // The list the rows name (a new one when the reference is empty): a row still naming its look
  // gives the entry it was given, another registered look a plain entry on it, anything else the
  // empty entry. 0.
  QVRESULT GetLookList(RCPtr<LookList>& lookList) const;
  // The selected row's entry once more after it, that row selected: SetLookList's answer; E_FAIL
  // without selected row.
  QVRESULT InsertLook();
  // The selected row removed and the row taking its place (else the new last) selected:
  // SetLookList's answer; E_FAIL without selected row or with a single row, nothing changed.
  QVRESULT RemoveLook();
  // The target row takes the source row's entry; the selection stays: SetLookList's answer.
  // E_INVALIDARG for a row that does not exist.
  QVRESULT CopyLook(LONG source, LONG target);
  // A new context menu for the selected row: "Insert After", "Remove Selected" (from two rows
  // on), a separator and the submenus copying to and from every other row; empty without
  // selected row. Only the menu built last acts, while the rows and the selection stay.
  RCPtr<LMenuDescriptor> BuildContextMenu();

  // "NID_LEFT_CLICK" of the add and remove buttons: InsertLook or RemoveLook. 1.
  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_ITEM_RIGHT_CLICK" of the look table: the context menu shown. 1.
  NHRESULT OnItemRightClick(const NotificationDistributorRCPtr& distributor,
                            const ConstNotificationRCPtr& notification);
  // The four requests of the context menu's items, taken only from an item of the menu built last
  // (its activation parameter names the item, whose request it must be). 1.
  NHRESULT OnMenuRequest(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

 private:
  // The row's label: the live control's name of the look index, else "Look Index %02u:".
  String GetRowLabel(ULONG row) const;
  // The name the row shows: the table's text, or without table the name of the entry given.
  String GetRowLookName(ULONG row) const;
  ULONG GetRowCount() const { return m_rowEntries ? m_rowEntries->GetCount() : 0; }
  LONG GetSelectedRow() const;
  void SelectRow(LONG row);
  // Whether the chosen item belongs to the menu built last, is enabled, asks for that request and,
  // for a copy, names an existing row, returned in row.
  bool IsRequestOfCurrentMenu(const ConstNotificationRCPtr& notification, LONG& row) const;

  RCPtr<Handlers> m_handlers;
  RCPtr<LButton> m_addButton;
  RCPtr<LButton> m_removeButton;
  RCPtr<LMultiColumnListBox> m_lookTable;
  RCPtr<LControl> m_liveControl;
  // The entries the rows were given, by row.
  RCPtr<LookList> m_rowEntries;
  // Tags the menu built last and every clone of it a popup shows; replaced when the rows change.
  ConstRCPtr<LRefCountedObject> m_menuToken;
  // The row selected when that menu was built.
  LONG m_menuRow = -1;
};

}  // namespace Qv
