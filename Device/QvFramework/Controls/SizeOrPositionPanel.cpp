#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"

#include "Device/QvFramework/Controls/EditorPanelChildren.h"

namespace Qv {

LSizeOrPositionPanel::~LSizeOrPositionPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LSizeOrPositionPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                               const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LSizeOrPositionPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                         const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LSizeOrPositionPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  m_mode = GetChild(u"comboBoxPositionToControl") ? PositionMode : SizeMode;
  m_handlers = RCPtr<PlacementHandlers>(new PlacementHandlers(this));
  RegisterForChildChanges(*m_handlers, *this, &LSizeOrPositionPanel::OnChildChangeNotification);
  return 0;
}

QVRESULT LSizeOrPositionPanel::SetPosition(const LayoutPosition& position, const Names& siblings, bool topLevel) {
  if (m_mode != PositionMode) return E_FAIL;
  m_position = position;
  m_siblings = siblings;
  m_topLevel = topLevel;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetPosition(LayoutPosition& position) const {
  if (m_mode != PositionMode) return E_FAIL;
  position = m_position;
  return 0;
}

QVRESULT LSizeOrPositionPanel::SetSize(const LayoutSize& size, const Names& siblings, bool topLevel) {
  if (m_mode == PositionMode) return E_FAIL;
  m_mode = SizeMode;
  m_size = size;
  m_siblings = siblings;
  m_topLevel = topLevel;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetSize(LayoutSize& size) const {
  if (m_mode != SizeMode) return E_FAIL;
  size = m_size;
  return 0;
}

QVRESULT LSizeOrPositionPanel::SetSizeLimit(const LayoutSizeLimit& limit) {
  if (m_mode == PositionMode) return E_FAIL;
  m_mode = SizeLimitMode;
  m_limit = limit;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetSizeLimit(LayoutSizeLimit& limit) const {
  if (m_mode != SizeLimitMode) return E_FAIL;
  limit = m_limit;
  return 0;
}

NHRESULT LSizeOrPositionPanel::OnChildChangeNotification(const NotificationDistributorRCPtr&,
                                                         const ConstNotificationRCPtr&) {
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
