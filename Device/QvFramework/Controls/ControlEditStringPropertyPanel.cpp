#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"

#include "Device/QvFramework/Controls/EditorPanelChildren.h"

namespace Qv {

LControlEditStringPropertyPanel::~LControlEditStringPropertyPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LControlEditStringPropertyPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                          const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LControlEditStringPropertyPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                    const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LControlEditStringPropertyPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  m_mode = GetChild(u"buttonAddCreateParam")        ? CreateParamMode
           : GetChild(u"buttonAddStringTableEntry") ? StringTableMode
                                                    : ChildrenMode;
  m_handlers = RCPtr<PropertyHandlers>(new PropertyHandlers(this));
  RegisterForChildChanges(*m_handlers, *this, &LControlEditStringPropertyPanel::OnChildChangeNotification);
  return 0;
}

QVRESULT LControlEditStringPropertyPanel::SetCreateParamTable(const ConstRCPtr<LCreateParamTable>& table) {
  if (!table) return E_INVALIDARG;
  m_createParams = table;
  m_stringTable = nullptr;
  m_descriptor = nullptr;
  return InMode(CreateParamMode);
}

QVRESULT LControlEditStringPropertyPanel::SetStringTable(const ConstRCPtr<LStringTable>& table) {
  if (!table) return E_INVALIDARG;
  m_stringTable = table;
  m_descriptor = nullptr;
  m_createParams = nullptr;
  return InMode(StringTableMode);
}

QVRESULT LControlEditStringPropertyPanel::SetApplicationStringTable(const RCPtr<LApplicationDescriptor>& application,
                                                                    const AppSkinName& name) {
  if (!application) return E_INVALIDARG;
  m_application = application;
  m_appSkin = application->FindAppSkin(name);
  m_stringTable = m_appSkin ? m_appSkin->GetStringTable() : nullptr;
  m_descriptor = nullptr;
  m_createParams = nullptr;
  return InMode(StringTableMode);
}

QVRESULT LControlEditStringPropertyPanel::SetControlDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!descriptor) return E_INVALIDARG;
  m_descriptor = descriptor;
  m_stringTable = nullptr;
  m_createParams = nullptr;
  return InMode(ChildrenMode);
}

NHRESULT LControlEditStringPropertyPanel::OnChildChangeNotification(const NotificationDistributorRCPtr&,
                                                                    const ConstNotificationRCPtr&) {
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
