// The designer's editor of one look's non-client list: the docked parts drawn around the look's
// client area. It shows which list the look uses, lets the user choose another by name, add and
// remove docked parts, edit each docked part's docking (sides, offsets, width, height) and its
// visual part (the embedded part edit panel, "panelPart").
//
// The panel never changes a registered list: every edit builds the new array of docked parts and
// takes the registered list of exactly that content (LNonClientList::GetOrCreate, a new unnamed
// one when none exists), so every other look that used the old list keeps it. Each edit, the
// choice of a list by name, adding and removing post "NID_VALUE_CHANGE" from the panel; the host
// (the look edit panel) then reads the list with GetNonClientList.
//
// In override mode (the look edit panel of a control's overrides) the switch
// "buttonOverrideNonClientList" says whether the control overrides the look's list; the no-list
// marker (LNonClientList::GetNoList) then stands for "no non-client list at all".
//
// Children come from the template "Framework.NonClientListPanel"; a missing one leaves its part of
// the panel out. UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/RenameMenu.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/PartEditPanel.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv {

class LNonClientListEditPanel : public LPanel {
 public:
  using ListHandlers = LNotificationHandler<LNonClientListEditPanel>;

  // The docking fields, in the order of the arrays below.
  enum DockingField : ULONG { Top, Left, Bottom, Right, Width, Height, DockingFieldCount };
  // The first item of the name box: no list.
  static constexpr WCHAR NoListItem[] = u"<No NonClientList defined>";
  // The count label's text when its string-table "LABEL" is missing or no format of one count.
  static constexpr WCHAR BuiltInCountText[] = u"Docked Parts: %d";
  static constexpr LONG MaxOffset = 9999;

  LNonClientListEditPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LNonClientListEditPanel() override;

  // Through the class's handler table first (once initialised), then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (a negative result returned), then the children, the fields' ranges and the
  // handlers. 0; E_FAIL when the wiring raises.
  QVRESULT Initialize() override;
  // The last outside holder lets go: the name box gives the panel up as its menu receiver, then the
  // control comes apart.
  QVRESULT CheckUnique() override;

  // Shows the list (null, a registered list or the no-list marker) and makes it current, without
  // posting. In base mode the override switch is on and hidden; in override mode it takes
  // `overridden`. A list without docked parts reads as the marker in override mode, as no list
  // in base mode. 0.
  QVRESULT SetNonClientList(const RCPtr<LNonClientList>& list, bool overrideMode, bool overridden);
  // The current list; empty in override mode while the override switch is off. 0.
  QVRESULT GetNonClientList(RCPtr<LNonClientList>& list) const;
  // Appends the last docked part once more (to no list or an empty one: the default part docked
  // left), shows the registered list of that content and posts: 0.
  virtual QVRESULT AddDockedPart();
  // Removes the shown docked part, shows the registered list of the rest and posts: 0. 1, nothing
  // changed, without a list or a valid choice of part.
  virtual QVRESULT RemoveDockedPart();

  const RCPtr<LPartEditPanel>& GetPartPanel() const { return m_partPanel; }

 private:
  // The override switch or the expand button: the editing sections follow; a change of the
  // override switch takes the list anew (OnNameSelected). 1.
  NHRESULT OnOverrideOrExpandChange(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification);
  // A list chosen by name: shown and posted. 1.
  NHRESULT OnNameSelected(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The docked part chosen: its visual part and docking shown. 1.
  NHRESULT OnDockedPartSelected(const NotificationDistributorRCPtr& distributor,
                                const ConstNotificationRCPtr& notification);
  // A docking field or the part panel changed: the list with the edited part shown and posted. 1.
  NHRESULT OnDockingChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The add and remove buttons. 1.
  NHRESULT OnButtonClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // "Rename NonClientList..." of the name box's menu (nothing else of that name): the rename dialog,
  // then the registry's rename of the list and the names shown again. 1.
  NHRESULT OnRenameComponent(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);

  // Shows the list chosen by an edit and posts "NID_VALUE_CHANGE".
  void ShowEditedList(const RCPtr<LNonClientList>& list);
  // The name box's items: the no-list item, then the named lists.
  void ShowListNames();
  // No list shown: the name box on the no-list item, no docked part, the expand button off and hidden.
  void ShowNoList();
  // The count label, the part choice's items and the remove button for n docked parts.
  void ShowDockedPartChoice(ULONG count);
  LONG GetChosenPartIndex() const;

  RCPtr<ListHandlers> m_handlers;
  RCPtr<LPanel> m_headerPanel;
  RCPtr<LPanel> m_nameRow;
  RCPtr<LControl> m_editArea;
  RCPtr<LControl> m_partSelection;
  RCPtr<LButton> m_overrideButton;
  RCPtr<LButton> m_expandButton;
  RCPtr<LComboBox> m_nameBox;
  RCPtr<LButton> m_addButton;
  RCPtr<LComboBox> m_partChoice;
  RCPtr<LLabel> m_partCount;
  RCPtr<LButton> m_removeButton;
  RCPtr<LPanel> m_dockingPanel;
  RCPtr<LPartEditPanel> m_partPanel;
  RCPtr<LButton> m_dockingSwitches[DockingFieldCount];
  RCPtr<LNumericUpDown> m_dockingValues[DockingFieldCount];
  RenameMenu m_renameMenu;
  bool m_overrideMode = false;
  RCPtr<LNonClientList> m_currentList;
  bool m_updating = false;
  bool m_partShown = false;
};

}  // namespace Qv
