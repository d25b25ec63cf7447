// The root control of a dialog window. It binds the standard result buttons among its direct
// children ("buttonOK" and "buttonClose" give 1, "buttonCancel" 2, "buttonAbort" 3, "buttonRetry"
// 4, "buttonIgnore" 5, "buttonYes" 6, "buttonNo" 7; names compared exactly), offers each end to
// its listeners, who may refuse it, and runs modally above the window that owns its window, held
// inside that window's work area. The window's close box ends it with 2 through the same
// listeners. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ClassTableDispatch.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Window/DialogRoot.h"

namespace Qv {

class LDialog : public LScrollView, public IDialogRoot {
 public:
  using DialogHandlers = LNotificationHandler<LDialog>;

  LDialog(const RCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}
  ~LDialog() override;

  // Through the dialog's own handler table first, then the scroll view's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The scroll view's, then the clicks of the standard buttons found; the scroll view's result.
  QVRESULT Initialize() override;

  // Runs the dialog's window modally above its owner and answers the result of the EndDialog
  // that ended it. Before the run the window is held inside the owner's work area (a dialog
  // larger than the area ends on its right and bottom edges) and becomes the owner's modal child;
  // without owner window it stays where it is. E_FAIL, nothing moved or shown, for a dialog that is
  // not the top-level control of a root window with an OS window.
  virtual LONG DoModal();
  // Run by EndDialog after "NID_DIALOG_CLOSED"; nothing here.
  virtual void OnDialogClosed() {}

  // Stores the result and sends "NID_DIALOG_CLOSING" with an LCancelArgs: false when a listener
  // cancelled. Otherwise asks the tree's root window (when there is one) to end with the result
  // at its next idle step, which ends the window's modal run with it, sends "NID_DIALOG_CLOSED",
  // runs OnDialogClosed and answers true.
  bool EndDialog(LONG result) override;
  // The result of the last EndDialog, refused or not; 0 before.
  LONG GetDialogResult() const { return m_dialogResult; }

  // The clicks of the standard buttons: OK and Close first take the focus, which the focused
  // control may refuse (a text that does not validate), and then end with 1; the others end at
  // once with their results. 1.
  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

 protected:
  // The receiving body of the designer's dialogs, whose class handler table follows the dialog's:
  // that table first while enabled (not before Initialize has run); a handler answering other than
  // NH_FORWARD_TO_BASE ends the dispatch, else, as without entry, the dialog level has it. The
  // dialog is held for the call.
  template <class T>
  void ReceiveThroughClassTable(const RCPtr<LNotificationHandler<T>>& table, bool enabled,
                                const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification) {
    if (DispatchThroughClassTable(*this, table, enabled, distributor, notification)) return;
    LDialog::ReceiveNotification(distributor, notification);
  }
  // Their unregistering body: the class table's entry, then the dialog level's and the scroll view's.
  template <class T>
  QVRESULT UnregisterThroughClassTable(const RCPtr<LNotificationHandler<T>>& table,
                                       const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
    if (table) table->UnregisterForNotification(distributor.Get(), name);
    return LDialog::UnregisterForNotification(distributor, name);
  }

 private:
  RCPtr<DialogHandlers> m_dialogHandlers;
  LONG m_dialogResult = 0;
};

}  // namespace Qv
