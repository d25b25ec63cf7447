// The application editor's list of the selected skin's root controls ("panelAppChildren"): a
// table of class and name, a button that removes a root control (adding and editing come with the
// add-and-edit control dialog), and a context menu whose "NID_MENU_GOTO_CHILD" and "NID_MENU_GOTO_CONTROL"
// open the control editor on the selected root, as a descriptor or as a live window. Changes the
// skin it is given in place and sends "NID_VALUE_CHANGE" after each change. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"

namespace Qv {

class LAppChildrenPanel : public LPanel {
 public:
  using ChildrenPanelHandlers = LNotificationHandler<LAppChildrenPanel>;

  using LPanel::LPanel;
  ~LAppChildrenPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a failure returned at once); then the table, the three buttons, their handlers and
  // the context menu of the "CONTEXT_MENU" strings, when they make exactly one menu. 0; E_FAIL
  // when finding or subscribing raised.
  QVRESULT Initialize() override;

  // Shows the skin's roots (the skin borrowed for the panel's life and changed in place), row 0
  // selected when none was. E_INVALIDARG for null, nothing changed; else 0.
  QVRESULT SetAppSkin(const RCPtr<LAppSkin>& appSkin);

  const RCPtr<LMultiColumnListBox>& GetList() const { return m_list; }
  const RCPtr<LAppSkin>& GetAppSkin() const { return m_appSkin; }

 private:
  void UpdateButtons();
  void RemoveSelected();

  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  NHRESULT OnSelectionChange(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);
  NHRESULT OnItemRightClick(const NotificationDistributorRCPtr& distributor,
                            const ConstNotificationRCPtr& notification);
  // An entry of the panel's own context menu: the activation parameter must name that menu (or one
  // of its submenus) and an entry in it; anything else is ignored. 1.
  NHRESULT OnMenuCommand(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<ChildrenPanelHandlers> m_handlers;
  RCPtr<LMultiColumnListBox> m_list;
  RCPtr<LButton> m_addButton;
  RCPtr<LButton> m_editButton;
  RCPtr<LButton> m_removeButton;
  RCPtr<LAppSkin> m_appSkin;
};

}  // namespace Qv
