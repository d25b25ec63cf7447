// The designer's page of a control's create parameters, of a string table (a control skin's or an
// application skin's) or of a control's children; the mode is fixed by the add button the template
// gives it. Least form: it keeps what it is given in the contract the three pages share and hands it
// back, and tells of a change the user made in any of its controls with "NID_VALUE_CHANGE" from its
// own distributor. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

class LControlEditStringPropertyPanel : public LPanel {
 public:
  using PropertyHandlers = LNotificationHandler<LControlEditStringPropertyPanel>;
  static constexpr LONG CreateParamMode = 0;
  static constexpr LONG StringTableMode = 1;
  static constexpr LONG ChildrenMode = 2;

  using LPanel::LPanel;
  ~LControlEditStringPropertyPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // LPanel's (a negative result is returned); the create-parameter mode with a direct child
  // "buttonAddCreateParam", else the string-table mode with "buttonAddStringTableEntry", else the
  // children mode; then the handler table with the children's changes.
  QVRESULT Initialize() override;

  // The four operations share one contract: E_INVALIDARG, nothing changed, for null; the value is
  // kept and the other modes' values are let go; E_FAIL outside the operation's mode (the value
  // kept all the same); else 0.
  QVRESULT SetCreateParamTable(const ConstRCPtr<LCreateParamTable>& table);
  QVRESULT SetStringTable(const ConstRCPtr<LStringTable>& table);
  // The string table of the application skin of that name in the descriptor (none when the
  // descriptor has no such skin); keeps the descriptor and the skin too.
  QVRESULT SetApplicationStringTable(const RCPtr<LApplicationDescriptor>& application, const AppSkinName& name);
  QVRESULT SetControlDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor);

  LONG GetMode() const { return m_mode; }
  const ConstRCPtr<LCreateParamTable>& GetCreateParamTable() const { return m_createParams; }
  const ConstRCPtr<LStringTable>& GetEditedStringTable() const { return m_stringTable; }
  const ConstRCPtr<LControlDescriptor>& GetControlDescriptor() const { return m_descriptor; }
  const RCPtr<LApplicationDescriptor>& GetApplicationDescriptor() const { return m_application; }
  const RCPtr<LAppSkin>& GetAppSkin() const { return m_appSkin; }

  // A child's change: "NID_VALUE_CHANGE" from the panel. 1.
  NHRESULT OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification);

 private:
  // E_FAIL outside the mode, else 0.
  QVRESULT InMode(LONG mode) const { return m_mode == mode ? 0 : E_FAIL; }

  RCPtr<PropertyHandlers> m_handlers;
  LONG m_mode = ChildrenMode;
  ConstRCPtr<LControlDescriptor> m_descriptor;
  ConstRCPtr<LStringTable> m_stringTable;
  ConstRCPtr<LCreateParamTable> m_createParams;
  RCPtr<LApplicationDescriptor> m_application;
  RCPtr<LAppSkin> m_appSkin;
};

}  // namespace Qv
