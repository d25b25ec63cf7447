/*
 * Shows status text in the child label "label1", either through the bar's own notification queue,
 * which is drained at idle passes, or at once with a full repaint. Initialize builds the handler
 * table that holds OnSetStatusText and binds the label. Until then, ReceiveNotification passes
 * everything to the control. The destructor and UnregisterForNotification keep the table in step
 * with the bar's lifetime and registrations.
 */
#include "Device/QvFramework/Controls/Layout/StatusBar.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationDistributor.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {
  AttachToSelf(this);
}

LStatusBar::~LStatusBar() {
  // Cuts the handler table's link to the bar, since the table can outlive it through other
  // references.
  if (m_statusHandlers) m_statusHandlers->DetachOwner();
}

QVRESULT LStatusBar::QueueText(const String& text) {
  return PostNotification(LNotification::Create(NID_SET_STATUS_TEXT, MakeTextItem(text)));
}

QVRESULT LStatusBar::SetTextImmediately(const String& text) {
  // Processing the queue runs handlers. This local reference keeps the bar alive until the method
  // returns.
  const RCPtr<LControl> keepAlive(this);
  ProcessNotifications(false);
  if (m_label) m_label->SetText(text);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow || rootWindow->GetOSWindow() == nullptr) return 0;
  // Marks the whole window dirty, then paints it synchronously, because the message loop may not
  // run until the caller's operation ends.
  rootWindow->InvalidateAll();
  rootWindow->GetOSWindow()->Redraw();
  return 0;
}

void LStatusBar::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_statusHandlers) {
    // A local copy keeps the table alive even if a handler replaces m_statusHandlers during
    // dispatch.
    const RCPtr<StatusHandlers> table = m_statusHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LControl::ReceiveNotification(distributor, notification);
}

QVRESULT LStatusBar::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_statusHandlers) m_statusHandlers->UnregisterForNotification(distributor.Get(), name);
  return LControl::UnregisterForNotification(distributor, name);
}

void LStatusBar::OnTimer() { ProcessNotifications(false); }

QVRESULT LStatusBar::Initialize() {
  const QVRESULT result = LControl::Initialize();
  m_statusHandlers = RCPtr<StatusHandlers>(new StatusHandlers(this));
  m_statusHandlers->RegisterForNotification(&LStatusBar::OnSetStatusText, RCPtr<LControl>(this), NID_SET_STATUS_TEXT,
                                            LNotificationDistributor::LatestOnly);
  EnableIdle();
  // The cast gives null when "label1" is missing or is not an LLabel. Texts are then dropped and
  // the idle text stays empty.
  m_label = RCPtr<LLabel>(dynamic_cast<LLabel*>(GetChild(u"label1").Get()));
  m_idleText = m_label ? m_label->GetLocalizedString(u"LABEL") : String();
  return result;
}

void LStatusBar::ApplyCreateParams() {
  LControl::ApplyCreateParams();
  SetNotFocusable(true);
}

QVRESULT LStatusBar::CheckUnique() {
  ResetDistributor();
  return LControl::CheckUnique();
}

NHRESULT LStatusBar::OnSetStatusText(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  String text;
  // Answers 1 (handled) even when no text was set, so the notification never reaches the control's
  // handlers.
  if (m_label && notification && ReadTextItem(notification->GetParameter(), text)) m_label->SetText(text);
  return 1;
}

}  // namespace Qv
