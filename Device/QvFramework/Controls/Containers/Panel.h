// The scroll view that groups its children for the keyboard: Tab and Shift+Tab move the focus
// among them in tab order and leave the panel at its ends (at the top the window wraps them round),
// keys no child took climb from panel to panel, and a key a sibling of the panel passed on is
// offered to the panel's own children, so their local hot keys work across nested panels.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ClassTableDispatch.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"

namespace Qv {

class LPanel : public LScrollView {
 public:
  using PanelHandlers = LNotificationHandler<LPanel>;

  LPanel(const RCPtr<LControl>& parent, const String& name) : LScrollView(parent, name) {}
  ~LPanel() override;

  // Through the panel's own handler table first, then the scroll view's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The control's answer, except that a panel with a parent does not wrap around: null then.
  RCPtr<LControl> GetNextTabSibling(const LControl* child, bool backward) const override;
  // The children's local hot keys, then the parent's ProcessKey with the panel on the key's path;
  // at the top, the application's hot keys.
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // Tab (Shift: backward) to the next child that can take the focus after the key's source; at the
  // panel's end, or with Ctrl, on to the parent's navigation, or at the top to the window's, which
  // wraps the focus round. 1 when nothing took the focus.
  QVRESULT MoveFocusByTab(const RCPtr<LKeyParam>& key) override;
  // The scroll view's, then the sibling keys of the parent: E_FAIL when that registration fails;
  // without parent the scroll view's result.
  QVRESULT Initialize() override;

 protected:
  // The receive body of a subclass whose handler table follows the panel's: the subclass's table
  // first while enabled (a handler answering other than NH_FORWARD_TO_BASE ends the dispatch),
  // then the panel level. The control is held for the call.
  template <class T>
  void ReceiveThroughClassTable(const RCPtr<LNotificationHandler<T>>& table, bool enabled,
                                const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification) {
    if (DispatchThroughClassTable(*this, table, enabled, distributor, notification)) return;
    LPanel::ReceiveNotification(distributor, notification);
  }
  // The unregistering body of such a subclass: its own table's clients, then the panel level's.
  template <class T>
  QVRESULT UnregisterThroughClassTable(const RCPtr<LNotificationHandler<T>>& table,
                                       const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
    if (table) table->UnregisterForNotification(distributor.Get(), name);
    return LPanel::UnregisterForNotification(distributor, name);
  }

 private:
  // "NID_SIBLING_KEY" from the parent: the key goes to the panel's own children, confined; the
  // sibling parameter takes the answer (0 when a child took it). 1.
  NHRESULT OnSiblingKey(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<PanelHandlers> m_panelHandlers;
};

}  // namespace Qv
