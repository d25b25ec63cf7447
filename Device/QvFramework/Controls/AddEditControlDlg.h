// The designer's dialog asking for a control: its class (chosen from every class a descriptor
// names, or typed), its name and the skin it is drawn with, chosen from the skins of that class.
// The caller creates it from its template, calls SetClassAndName and SelectSkinName when
// editing, then SetExistingNames, runs it modally and on OK reads GetClassAndName and
// GetSkinName. It changes no model itself.
//
// Names are made of the 62 name characters (a-z, A-Z, 0-9): the name box lets only those be
// typed, and OK stays disabled while the name is empty, holds any other character (a paste), or
// equals an existing name ignoring case.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"

namespace Qv {

class LAddEditControlDlg : public LDialog {
 public:
  using ControlDlgHandlers = LNotificationHandler<LAddEditControlDlg>;

  LAddEditControlDlg(const RCPtr<LControl>& parent, const String& name) : LDialog(parent, name) {}
  ~LAddEditControlDlg() override;

  // Through the dialog's own handler table first (once initialised), then the dialog's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The dialog's, whatever it answers; then the name characters as the name box's allow list,
  // the class combo with every class name (an editable combo keeping a typed class), the
  // handlers, class 0 selected with its skins listed, and OK disabled. 0.
  QVRESULT Initialize() override;

  // Empties the skin list and fills it with the skins of the class, the first selected: the
  // result of the query, or of filling the list.
  virtual QVRESULT FillSkinList(const String& className);

  // The title from "LABEL_EDIT_CHILD_DIALOG" in every case; E_FAIL, nothing else changed, for an
  // empty class or name. The class selected (appended first when not listed), the name shown: 0.
  QVRESULT SetClassAndName(const String& className, const String& controlName);
  // The names a control name must differ from, ignoring case: a copy. 0.
  QVRESULT SetExistingNames(const StringArrayT<WCHAR, char>& names);
  // 1, nothing changed, for the empty text. The first skin of exactly that name selected alone:
  // 0; none: the first skin selected alone and E_FAIL.
  QVRESULT SelectSkinName(const String& skinName);
  // E_FAIL, nothing filled, without class combo or name box, or with an empty class or name;
  // else both filled: 0.
  QVRESULT GetClassAndName(String& className, String& controlName) const;
  // The skin list's current entry (empty when none): 1 for the empty text, else 0.
  QVRESULT GetSkinName(String& skinName) const;

  // a-z, then A-Z, then 0-9.
  static String GetNameCharacters();
  // Not empty, and every unit one of the name characters.
  static bool IsAllowedName(const String& name);

 private:
  // "NID_SELECTION_CHANGE" of the class combo: the skins of the class shown. 1.
  NHRESULT OnClassSelectionChange(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  // "NID_TEXTBOX_TEXT_CHANGE" of the name box: OK enabled for an allowed name that is not an
  // existing one. 1.
  NHRESULT OnNameTextChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "NID_DIALOG_CLOSING": OK refused without a skin while the class has some, or without class,
  // or without name. 1.
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<ControlDlgHandlers> m_controlDlgHandlers;
  RCPtr<LComboBox> m_classCombo;
  RCPtr<LTextBox> m_nameBox;
  RCPtr<LListBox> m_skinList;
  StringArrayT<WCHAR, char> m_existingNames;
};

}  // namespace Qv
