// A menu button: a drop-down control whose drop-down is its child "popupMenu", a popup menu.
// Pressing the button opens the menu below (or above) it; choosing an item closes it. Combo menus
// side by side act as a menu bar: while one is open, moving the pointer onto another closes the
// first and opens the second. The main menu builds its top menus from them.
//
// The popup menu stays a hidden child when dismissed. Without a "popupMenu" the button never
// opens: the showing test answers false and ShowMenu E_FAIL.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

class LPopupMenu;

class LComboMenu : public LDropDownControl {
 public:
  using ComboMenuHandlers = LNotificationHandler<LComboMenu>;

  // Looks.
  static constexpr LONG NormalLook = 0;
  static constexpr LONG HoverLook = 1;
  static constexpr LONG OpenLook = 2;
  static constexpr LONG DisabledLook = 3;

  LComboMenu(const RCPtr<LControl>& parent, const String& name);
  ~LComboMenu() override;

  // The "popupMenu" child as a popup menu; null when absent or of another class.
  RCPtr<LPopupMenu> GetPopupMenu() const;
  // Closing hides the menu (look 1 under the pointer, else 0). Opening moves the menu to its skin's
  // x within the top-level control (never left of where it starts), places it below or above,
  // shows it with the focus (look 2) and hands it a held left button at the press point. E_FAIL
  // without popup menu, else 0.
  QVRESULT ShowMenu(bool open);

  // --- The drop-down ---
  bool IsShowingDropDown() const override;
  QVRESULT ShowDropDown(bool open) override { return ShowMenu(open); }
  RCPtr<LControl> GetDropDownView() const override;
  // The popup menu's fitting height for the room; 0 without it.
  LONG GetDropDownExtent(float room) override;

  // --- Overrides ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The look; the pointer arriving while a sibling combo menu is open moves the open menu here;
  // a left press notes the press point; then the drop-down's handling.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // E_FAIL when the drop-down's fails. With a popup menu: its visibility and activation followed,
  // and it stays a hidden child when dismissed. 0.
  QVRESULT Initialize() override;
  // Reads the popup menu's x as its skin gives it. 0.
  QVRESULT BindChildren() override;

 private:
  NHRESULT OnMenuVisibilityChanged(const NotificationDistributorRCPtr& distributor,
                                   const ConstNotificationRCPtr& notification);
  NHRESULT OnItemActivated(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Look 2 while the menu shows, else 1 under the pointer, else 0.
  void SelectEnabledLook();
  // The sibling combo menu whose menu shows, searched from the last; null when none.
  RCPtr<LComboMenu> FindOpenSibling() const;

  RCPtr<ComboMenuHandlers> m_comboMenuHandlers;
  double m_menuX = 0.0;
  PointT<double> m_pressPoint;
};

}  // namespace Qv
