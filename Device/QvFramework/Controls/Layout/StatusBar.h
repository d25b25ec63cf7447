// The status bar: a one-line display whose "label1" label shows the latest status text. Texts come
// queued, through the bar's own notification queue, processed at every idle pass (of several
// queued between two passes only the newest shows, the registration being coalescing), or at once,
// with a synchronous repaint of the whole window for a caller in the middle of a long operation
// that blocks the message loop. The idle text is the label's "LABEL" string. The bar never takes
// the focus. Without a "label1" label texts are queued and dropped.
//
// References. The queue, attached at construction, holds the bar as an internal reference; the
// bar's final release detaches it, so the bar goes with its last outside holder.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/NotificationQueue.h"

namespace Qv {

class LLabel;

class LStatusBar : public LControl, public LNotificationQueue {
 public:
  using StatusHandlers = LNotificationHandler<LStatusBar>;

  // The queue delivers through the status bar itself.
  LStatusBar(const RCPtr<LControl>& parent, const String& name);
  ~LStatusBar() override;

  // Posts "NID_SET_STATUS_TEXT" with the text into the bar's queue, shown at the next idle pass:
  // the number of queued notifications, or the queue's failure (E_FAIL once detached).
  QVRESULT QueueText(const String& text);
  // Processes the queue first, so that no earlier queued text replaces this one, shows the text and
  // repaints the window at once (nothing to repaint outside a window, or without OS window). 0.
  QVRESULT SetTextImmediately(const String& text);
  // The label's "LABEL" text when the bar was initialised; empty without.
  String GetIdleText() const { return m_idleText; }

  // Through the status bar's own handler table first, then the control's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Processes the queue at each idle pass.
  void OnTimer() override;
  // The control's result, whatever it is; the coalescing registration for the queued texts, the
  // idle request, the label and the idle text.
  QVRESULT Initialize() override;
  // The control's, then unfocusable whatever the descriptor says.
  void ApplyCreateParams() override;
  // Detaches the queue, whose hold on the status bar is internal, then the control.
  QVRESULT CheckUnique() override;

 private:
  NHRESULT OnSetStatusText(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<StatusHandlers> m_statusHandlers;
  RCPtr<LLabel> m_label;
  String m_idleText;
};

}  // namespace Qv
