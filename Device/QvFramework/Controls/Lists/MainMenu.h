// The menu bar of a window: a row of combo menus, one per top menu. The skin may give some top
// menus as children ("fixed"); the others are made at run time from a template child
// "templateMenu" (or, without one, from a fixed top menu), from the bar's string table
// ("MENU_LABEL.<n>" labels with the "CONTEXT_MENU" menus) or by code. Added top menus survive a
// skin change. The bar routes its menus' commands to its root window's queue, remembers which
// control had the focus before the user entered the bar (the menus' edit commands act on it and
// it gets the focus back when a command is chosen), and lets one control decide for all its menus
// which commands are enabled or checked (its item updater).
//
// Two index spaces: absolute indexes count all top menus in child order, added indexes only the
// added ones (absolute = added + fixed count).
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

class LComboMenu;
class LMenuDescriptor;

class LMainMenu : public LControl {
 public:
  // Label numbers above this are left out: the label array grows to the largest number.
  static constexpr LONG MaxLabelNumber = 65535;

  LMainMenu(const RCPtr<LControl>& parent, const String& name);
  ~LMainMenu() override;

  // --- Top menus ---
  // The number of combo-menu children.
  LONG GetTopMenuCount() const;
  // The index-th combo-menu child; null outside the top menus.
  RCPtr<LComboMenu> GetTopMenuControl(LONG index) const;
  // The name of the added top menu; empty outside the added ones.
  String GetTopMenuName(LONG addedIndex) const;
  // The menu the top menu's popup shows; null outside the top menus or without popup.
  RCPtr<LMenuDescriptor> GetTopMenu(LONG index) const;
  // The top menu's popup shows a clone of the menu: its SetMenuDescriptor answer. E_INVALIDARG
  // outside the top menus, E_FAIL for a top menu without popup.
  QVRESULT SetTopMenu(LONG index, const ConstRCPtr<LMenuDescriptor>& menu);
  // Appends a top menu made from the template under the name, right of the last: 0. E_INVALIDARG
  // for an empty name or one a child bears; E_FAIL without template or when the template makes no
  // combo menu (nothing is kept).
  QVRESULT AddTopMenu(const String& name);
  // InsertTopMenuBefore the added top menu at the index (at the end for the count of added ones):
  // the new added index, or E_INVALIDARG for an index outside 0 ... that count.
  LONG InsertTopMenu(LONG addedIndex, const String& name, const String& text, const ConstRCPtr<LMenuDescriptor>& menu);
  // Adds a top menu at the end, then moves the menus, texts and names from the one named before
  // (the end for an empty name) one place to the right, and gives that place the new ones: the
  // new added index. E_INVALIDARG when before names no top menu or a fixed one; AddTopMenu's
  // failure, nothing moved.
  LONG InsertTopMenuBefore(const String& before, const String& name, const String& text,
                           const ConstRCPtr<LMenuDescriptor>& menu);
  LONG GetFixedTopMenuCount() const { return m_fixedCount; }
  const ConstRCPtr<LControlDescriptor>& GetTemplate() const { return m_template; }

  // --- Item states and edit target ---
  // Stores the updater through which HandleMenuNotification answers for every menu of the bar;
  // true when it was that updater already.
  bool SetMenuItemUpdater(const RCPtr<LMenuItemUpdater>& updater);
  // 1 without updater (the items keep their states) or when the updater is the bar's own; E_FAIL
  // when the updater's control has gone; else that control's answer.
  QVRESULT HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                  MenuItemState& state) override;
  // The control that had the focus before the bar, when it is an edit target; else the parent's.
  RCPtr<LControl> GetEditTarget() override;
  const RCPtr<LControl>& GetFocusReturnControl() const { return m_focusReturn; }

  // --- Overrides ---
  // The focus entering the bar: the focus-return control becomes the root window's saved focus.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // Every top menu's popup posts its commands to the root window's queue unless it has a receiver.
  void OnIdle() override;
  // Keeps the added top menus (menu, text, name) across the re-application.
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // The control base's result. The bar leaves focus navigation; a "templateMenu" child becomes
  // the template and goes; the fixed top menus are counted and hold the focus themselves; the
  // string table's labels and menus become top menus.
  QVRESULT Initialize() override;
  // At a re-application: "templateMenu" is kept as the template, not made; otherwise the first
  // combo menu's descriptor is the template while there is none.
  QVRESULT CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) override;

 private:
  // The top menu's popup takes the bar's updater and, in a window, posts to its queue.
  void ConnectTopMenu(LComboMenu& topMenu);
  // The string table's "MENU_LABEL.<n>" labels and "CONTEXT_MENU" menus, paired in order when
  // their counts agree.
  void AddStringTableMenus();

  RCPtr<LControl> m_focusReturn;
  ConstRCPtr<LControlDescriptor> m_template;
  RCPtr<LMenuItemUpdater> m_itemUpdater;
  LONG m_fixedCount = 0;
  bool m_hasTemplateChild = false;
};

}  // namespace Qv
