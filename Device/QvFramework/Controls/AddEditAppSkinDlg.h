// The application editor's dialog that asks for a skin's name and suffixes ("dialogAddEditSkin" of
// the designer skin): the name box "textBoxSkinName" and the suffix box "textBoxSkinSuffixes",
// which shows the suffixes joined by "." (Large.Dark). OK is refused while the name is empty, equal
// to the designer skin's, or equal (ignoring case, suffixes too) to another skin's: two skins of one
// name would give their root controls the same identifiers. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkinName.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"

namespace Qv {

// Empties suffixes and appends the pieces of text between the "." separators: a piece before a
// leading "." or between two is empty; an empty last piece (the empty text, a trailing ".") is left
// out. 0.
QVRESULT SplitSkinSuffixes(const StringT<WCHAR, char>& text, StringArrayT<WCHAR, char>& suffixes);
// The suffixes joined by "."; empty for none.
StringT<WCHAR, char> JoinSkinSuffixes(const StringArrayT<WCHAR, char>& suffixes);

class LAddEditAppSkinDlg : public LDialog {
 public:
  using SkinDialogHandlers = LNotificationHandler<LAddEditAppSkinDlg>;

  using LDialog::LDialog;
  ~LAddEditAppSkinDlg() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The dialog's; then the two boxes and its own closing check. 0.
  QVRESULT Initialize() override;

  // The names of every skin, and the index of the one edited (negative: a new skin). Editing, the
  // title becomes "LABEL_EDIT_SKIN_DIALOG" of the dialog's string table and the boxes show that
  // skin's name and suffixes: 0. E_FAIL for a new skin and for an index past the names.
  QVRESULT SetSkinNames(const Array<AppSkinName>& names, LONG index);
  // The name box's text as typed and the suffix box's text split: 0. E_FAIL, name untouched,
  // without either box or for an empty name.
  QVRESULT GetAppSkinName(AppSkinName& name) const;
  // Whether OK may close with name: not empty, not the designer skin's, equal to no skin's but the
  // edited one's.
  bool IsNameAllowed(const AppSkinName& name) const;

 private:
  // "NID_DIALOG_CLOSING": with OK and both boxes, refuses a name IsNameAllowed refuses. 1.
  NHRESULT OnDialogClosing(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<SkinDialogHandlers> m_handlers;
  RCPtr<LTextBox> m_nameBox;
  RCPtr<LTextBox> m_suffixBox;
  Array<AppSkinName> m_skinNames;
  LONG m_editIndex = -1;
};

}  // namespace Qv
