#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"

#include "Device/QvFramework/Controls/EditorPanelChildren.h"

namespace Qv {

LColorizerColorSelectorPanel::~LColorizerColorSelectorPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LColorizerColorSelectorPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                       const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LColorizerColorSelectorPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                 const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LColorizerColorSelectorPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<ColorHandlers>(new ColorHandlers(this));
  RegisterForChildChanges(*m_handlers, *this, &LColorizerColorSelectorPanel::OnChildChangeNotification);
  return 0;
}

QVRESULT LColorizerColorSelectorPanel::SetColor(const RGBAColor& color) {
  m_color = color;
  return 0;
}

QVRESULT LColorizerColorSelectorPanel::GetColor(RGBAColor& color) const {
  color = m_color;
  return 0;
}

NHRESULT LColorizerColorSelectorPanel::OnChildChangeNotification(const NotificationDistributorRCPtr&,
                                                                 const ConstNotificationRCPtr&) {
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
