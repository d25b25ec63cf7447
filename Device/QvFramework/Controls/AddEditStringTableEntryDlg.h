// The designer's dialog adding or editing one string-table entry: an id chosen from every id met
// so far or typed (upper case), a value on one line, and a help text on several. The caller
// creates it from its template, calls SetEntry when editing, runs it modally and on OK reads the
// entry back with GetEntry.
//
// The value box shows a line feed as backslash "n", a tab as backslash "t" and a backslash as two;
// GetEntry reads them back, so an entry edited without change comes back as it went in, and a
// backslash before any other character stays as typed.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

namespace Qv {

class LAddEditStringTableEntryDlg : public LDialog {
 public:
  using EntryHandlers = LNotificationHandler<LAddEditStringTableEntryDlg>;

  LAddEditStringTableEntryDlg(const RCPtr<LControl>& parent, const String& name) : LDialog(parent, name) {}
  ~LAddEditStringTableEntryDlg() override;

  // Through the dialog's own handler table first (once initialised), then the dialog's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The dialog's (a negative result returned at once); then the id combo offering every string
  // id met so far, the help box multi-line, and the handlers. 0.
  QVRESULT Initialize() override;

  // The title from "LABEL_EDIT_STRING_TABLE_ENTRY" in every case; E_FAIL for an empty id. The id
  // selected in the combo (appended when new), the value escaped, the help as it is: 0.
  QVRESULT SetEntry(const String& id, const String& value, const String& help);
  // E_FAIL, nothing filled, without id combo or with an empty id; else the id, the value
  // unescaped and the help (empty for a missing box): 0.
  QVRESULT GetEntry(String& id, String& value, String& help) const;

  // The value as the one-line box shows it: a backslash doubled, a line feed as backslash "n",
  // a tab as backslash "t"; every other unit as it is.
  static String EscapeValue(const String& value);
  // The typed value in one pass from the left: backslash followed by backslash, "n" or "t" gives
  // a backslash, a line feed or a tab; a backslash before anything else, or last, stays.
  static String UnescapeValue(const String& typed);

 private:
  // "NID_TEXTBOX_VALIDATING" of the id combo: the id in upper case. 1.
  NHRESULT OnIdValidating(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_DIALOG_CLOSING": OK refused while the id is empty. 1.
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<EntryHandlers> m_entryHandlers;
  RCPtr<LComboBox> m_idBox;
  RCPtr<LTextBox> m_valueBox;
  RCPtr<LTextBox> m_helpBox;
};

}  // namespace Qv
