// The tab control: one page shown at a time, chosen by a row of tab buttons. Its child
// "buttonHolder" holds the tab buttons, its child "pageHolder" the pages; a tab's page is the page
// holder's child bearing the tab button's name (exact, case-sensitive). Selecting a tab hides
// every other page, shows its own and sends "NID_TAB_SELECTED" with the page at the tab's position;
// leaving a tab sends "NID_TAB_BECOMING_UNSELECTED" first, whose receivers may cancel or redirect.
//
// Tab indices count the button holder's children in insertion order, except for SelectTabAt,
// which counts them in tab-stop order. The tab buttons are subscribed once, in Initialize.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LTabControl : public LPanel {
 public:
  using TabHandlers = LNotificationHandler<LTabControl>;

  LTabControl(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LTabControl() override;

  // Through the tab control's own handler table first, then the panel's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // A window's top control that becomes visible gives the selected page the focus.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Re-selects the selected tab once the control is made, which re-creates a missing page.
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // Binds the holders, selects the first tab in tab-stop order and subscribes to the tab buttons'
  // clicks. E_FAIL when the panel's fails or there is no first tab.
  QVRESULT Initialize() override;

  // The button holder's children; 0 without button holder.
  virtual ULONG GetTabCount() const;
  // The index of the tab button of that name, searched from the last; -1 when none.
  virtual LONG GetTabIndex(const String& name) const;
  // The name of the tab button at index; empty beyond the tabs.
  virtual String GetTabName(ULONG index) const;
  virtual LONG GetSelectedIndex() const;
  // The page holder's child at the selected index (by position, not by name); null without
  // selection, page holder, or a page at that position.
  virtual RCPtr<LControl> GetSelectedPage() const;
  virtual const String& GetSelectedTabName() const { return m_selectedTabName; }
  // The page of the tab of that name, created from the page holder's descriptor when missing; null
  // when no tab bears the name or the page holder has no such page.
  virtual RCPtr<LControl> GetPage(const String& name);
  virtual RCPtr<LControl> GetPageAt(ULONG index);
  virtual RCPtr<LControl> GetTabButton(const String& name) const;
  virtual RCPtr<LControl> GetTabButtonAt(ULONG index) const;
  // Selects the tab of that name: 0, or the result of the selection a receiver redirected to.
  // E_FAIL without holders, and, before anything changes, for a name no tab bears while a tab is
  // selected (the page of index -1 does not exist).
  virtual QVRESULT SelectTab(const String& name);
  // SelectTab of the tab button at index in tab-stop order: E_FAIL without button holder, for an
  // index beyond the tabs or a child that is no button.
  virtual QVRESULT SelectTabAt(ULONG index);
  // Called during a selection once the name is stored, before the page shows; nothing here.
  virtual void OnTabSelected(LONG /*index*/) {}

 private:
  // "NID_LEFT_CLICK" from a tab button: selects its tab and turns the selected tab's button back
  // on when a receiver cancelled or redirected. 1.
  NHRESULT OnTabButtonClicked(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  // Gives the page of the tab at index the focus, when it exists.
  void FocusPageAt(LONG index);

  RCPtr<TabHandlers> m_tabHandlers;
  RCPtr<LControl> m_buttonHolder;
  RCPtr<LControl> m_pageHolder;
  String m_selectedTabName;
};

}  // namespace Qv
