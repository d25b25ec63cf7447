#include "Device/QvFramework/Controls/FontSelectionPanel.h"

#include "Device/QvFramework/Controls/EditorPanelChildren.h"

namespace Qv {

LFontSelectionPanel::~LFontSelectionPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LFontSelectionPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LFontSelectionPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LFontSelectionPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  m_handlers = RCPtr<FontHandlers>(new FontHandlers(this));
  RegisterForChildChanges(*m_handlers, *this, &LFontSelectionPanel::OnChildChangeNotification);
  return 0;
}

QVRESULT LFontSelectionPanel::SetFontDescriptor(const ConstRCPtr<LFontDescriptor>& font,
                                                const ConstRCPtr<LFontDescriptor>& applicationFont,
                                                const RCPtr<LFontDescriptor>& parentFont, bool inheritsFromParent) {
  if (!font) return E_INVALIDARG;
  m_font = font;
  m_applicationFont = applicationFont;
  m_parentFont = parentFont;
  m_inheritsFromParent = inheritsFromParent;
  return 0;
}

QVRESULT LFontSelectionPanel::GetFontDescriptor(RCPtr<LFontDescriptor>& font, bool& inheritsFromParent) const {
  font = RCPtr<LFontDescriptor>(m_font ? new LFontDescriptor(*m_font) : new LFontDescriptor());
  inheritsFromParent = m_inheritsFromParent;
  return 0;
}

NHRESULT LFontSelectionPanel::OnChildChangeNotification(const NotificationDistributorRCPtr&,
                                                        const ConstNotificationRCPtr&) {
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
