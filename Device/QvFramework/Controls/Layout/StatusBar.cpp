#include "Device/QvFramework/Controls/Layout/StatusBar.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

namespace Qv {

LStatusBar::LStatusBar(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {
  AttachToSelf(this);
}

LStatusBar::~LStatusBar() {
  if (m_statusHandlers) m_statusHandlers->DetachOwner();
}

QVRESULT LStatusBar::QueueText(const String& text) {
  const LONG queued = PostNotification(LNotification::Create(NID_SET_STATUS_TEXT, MakeTextItem(text)));
  return queued < 0 ? queued : 0;
}

QVRESULT LStatusBar::SetTextImmediately(const String& text) {
  Clear();
  SetText(text);
  return 0;
}

void LStatusBar::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_statusHandlers) {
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

QVRESULT LStatusBar::Initialize() {
  const QVRESULT result = LControl::Initialize();
  if (result < 0) return result;
  m_statusHandlers = RCPtr<StatusHandlers>(new StatusHandlers(this));
  if (m_statusHandlers->RegisterForNotification(&LStatusBar::OnSetStatusText, RCPtr<LControl>(this),
                                                NID_SET_STATUS_TEXT) < 0) {
    return E_FAIL;
  }
  return result;
}

QVRESULT LStatusBar::CheckUnique() {
  ResetDistributor();
  return LControl::CheckUnique();
}

NHRESULT LStatusBar::OnSetStatusText(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  String text;
  if (notification && ReadTextItem(notification->GetParameter(), text)) SetText(text);
  return 1;
}

}  // namespace Qv
