// The status bar: a control with a notification queue of its own, so that a text can be queued
// from anywhere and shown when the queue is processed, or shown at once. Least form: the texts;
// its looks and idle text handling come with the layout controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Notification/NotificationQueue.h"

namespace Qv {

class LStatusBar : public LControl, public LNotificationQueue {
 public:
  using StatusHandlers = LNotificationHandler<LStatusBar>;

  // The queue delivers through the status bar itself.
  LStatusBar(const RCPtr<LControl>& parent, const String& name);
  ~LStatusBar() override;

  // Posts "NID_SET_STATUS_TEXT" with the text into the status bar's queue; ProcessNotifications
  // shows it (once the status bar is initialised). 0, or the queue's failure.
  QVRESULT QueueText(const String& text);
  // Drops the queued texts and shows the text at once. 0.
  QVRESULT SetTextImmediately(const String& text);
  // The text shown while nothing else is; empty after construction.
  String GetIdleText() const { return m_idleText; }

  // Through the status bar's own handler table first, then the control's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The control's, then the subscription to its own queued texts: E_FAIL when that failed.
  QVRESULT Initialize() override;
  // Detaches the queue, whose hold on the status bar is internal, then the control.
  QVRESULT CheckUnique() override;

 private:
  NHRESULT OnSetStatusText(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<StatusHandlers> m_statusHandlers;
  String m_idleText;
};

}  // namespace Qv
