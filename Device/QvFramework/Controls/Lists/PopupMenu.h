// The popup menu: one level of a menu descriptor tree shown as a checked list box in drop-down
// mode (the selection follows the pointer, a release or Return chooses, the height follows the
// content). Its rows (LMenuListBoxItem) show the label, the check mark and the hot-key text;
// separators are lower rows that cannot be selected, like disabled entries. It is a control's
// context menu ("contextMenu"), a menu button's popup, or the "submenu" another popup opens for an
// entry with items. The control base reaches it through IPopupMenu (ControlBase/PopupControls.h).
//
// A root popup works on a private clone of the menu it is given and writes hot-key texts and item
// states into it; a submenu shares its parent's entry. Each time the popup shows, the control it
// works for decides the entries' states (LControl::HandleMenuNotification through the item
// updater).
//
// Navigation (PopupMenuNavigation.cpp). A context menu opens at the pointer inside the window. An
// entry with items opens its submenu when the pointer rests on it for more than 250 ms (polled at
// idle steps on the application clock), or with Right or Return; Left closes a submenu, Escape the
// whole menu. Choosing a leaf sends "NID_ITEM_ACTIVATED" from the root popup, then the entry's
// notification with an LMenuActivationParam to the receiver, then "NID_ITEM_ACTIVATED" from the
// popup it was chosen in; a context menu is then taken down at its owner's next idle step.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/PopupControls.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"

namespace Qv {

class LPopupMenu : public LCheckedListBox, public IPopupMenu {
 public:
  using MenuHandlers = LNotificationHandler<LPopupMenu>;

  // A pending submenu timer fires at the first idle step more than this long after its start.
  static constexpr DWORD SubmenuDelayMilliseconds = 250;
  // Free space at the left of a label: after the check box.
  static constexpr LONG LabelGap = 20;

  LPopupMenu(const RCPtr<LControl>& parent, const String& name) : LCheckedListBox(parent, name) {}
  ~LPopupMenu() override;

  // --- Overrides ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Closes the menu when it takes the focus while holding it (not while it moves the focus for a
  // submenu), then the control base's.
  QVRESULT TakeFocus(bool forward) override;
  // A root popup closes when the focus leaves its chain; becoming visible asks for item states.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // A press on the popup or one of its rows never moves the focus: 0.
  QVRESULT TakeFocusOnPress() override { return 0; }
  QVRESULT ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) override;
  // The drop-down drag of the list; then, with the pointer outside, a popup of the chain under the
  // pointer takes the held button over, so that a release there chooses its entry.
  void OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) override;
  void Rescale(float oldFactor, float newFactor) override;
  // Left, Right and Escape; other keys as the list box has them.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // The submenu timer and re-measuring, at each idle step while requested.
  void OnTimer() override;
  QVRESULT Initialize() override;
  // Drawn outside its parent, hidden until opened.
  QVRESULT BindChildren() override;
  void OnSelectionChanged() override;
  bool CanActivateItems() override;
  QVRESULT AddRow() override;
  QVRESULT BindItemToRow(LONG index, LONG& row) override;
  // Rows for entries, lower ones for separators.
  double GetContentHeight() const override;
  // Enabled entries that are no separators.
  bool CanSelectItem(ULONG index) const override;
  // The entries keep their menu's order: E_NOTIMPL.
  QVRESULT SwapItems(ULONG first, ULONG second) override;
  // MeasureItemWidth.
  LONG GetItemWidth(ULONG index) const override;

  // --- IPopupMenu ---
  void SetNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver) override { m_receiver = receiver; }
  // A private clone of the menu with its hot-key texts, and the rows rebuilt: RebuildRows' result;
  // E_INVALIDARG for null.
  QVRESULT SetMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& menu) override;
  // Places the popup at the pointer inside the window, shows it and gives it the focus. 0.
  QVRESULT ShowAtCursor() override;

  // --- The menu (PopupMenu.cpp) ---
  // A submenu shows its parent popup's entry at the index, shared. E_INVALIDARG when the parent is
  // no popup menu or its entry there has no items.
  QVRESULT SetMenuFromParentItem(ULONG index);
  // The menu of the string table's entries (LMenuDescriptor::CreateFromStringPairs): 1 without
  // table, E_INVALIDARG when none was built, else RebuildRows' result.
  QVRESULT LoadMenuFromStringTable();
  const RCPtr<LMenuDescriptor>& GetMenu() const { return m_menu; }
  // The explicit receiver, else the nearest ancestor that is no popup menu; null when none.
  RCPtr<LNotificationReceiver> GetMenuReceiver() const;
  const RCPtr<LNotificationReceiver>& GetReceiver() const { return m_receiver; }
  // Posts the entries' notifications to the window's queue unless a receiver is set: E_INVALIDARG
  // for null, E_FAIL with a receiver; 0.
  QVRESULT SetReceiverIfNone(const RCPtr<LRootWindow>& rootWindow);
  void SetItemUpdater(const RCPtr<LMenuItemUpdater>& updater) override { m_itemUpdater = updater; }
  const RCPtr<LMenuItemUpdater>& GetItemUpdater() const { return m_itemUpdater; }
  void SetRemoveWhenDismissed(bool remove) { m_removeWhenDismissed = remove; }
  bool GetRemoveWhenDismissed() const { return m_removeWhenDismissed; }

  // One record per entry, measured on the last row: 0; 1 without entries or rows; E_FAIL when
  // the last row is no menu row.
  QVRESULT RebuildRows();
  // The label's and hot-key text's widths plus the base width; 0 past the entries.
  virtual LONG MeasureItemWidth(ULONG index) const;
  // The size limits taken from the current size where the layout gives none. 0.
  QVRESULT AdjustDefaultSize();
  // The row control as a menu row; null past the rows or for another class.
  RCPtr<LMenuListBoxItem> GetMenuRow(ULONG row) const;
  LONG GetSeparatorHeight() const { return m_separatorHeight; }

  // Hot-key texts for the leaves whose text is empty, from the receiver control's, the window's
  // and the application's tables: 0; E_FAIL without menu or receiver.
  QVRESULT AssignHotKeyTexts(const ConstRCPtr<LMenuDescriptor>& menu);
  // Asks the updater's control about every leaf, the last first. 0.
  QVRESULT UpdateItemStates();
  // Writes the state into the entry and rebinds its row: 1 when unchanged, E_INVALIDARG past the
  // end, else 0.
  QVRESULT ApplyItemState(ULONG index, const MenuItemState& state);

  // --- Navigation (PopupMenuNavigation.cpp) ---
  // Opens the submenu of the entry at the index: E_INVALIDARG for an entry without items, E_FAIL
  // when the factory gives no popup menu. 0.
  QVRESULT OpenSubmenu(ULONG index);
  // Closes the open submenu (its own first) and cancels the timer. 0.
  QVRESULT CloseSubmenu();
  // Closes the whole chain from its root: 1 for a root popup without parent, else 0 or the
  // parent's DismissChild result.
  QVRESULT CloseMenu();
  // Keeps the opener of the open submenu selected and cancels a pending timer.
  void SyncSelectionWithSubmenu();
  QVRESULT StartSubmenuTimer();
  void CancelSubmenuTimer();
  // Whether the popup is an open submenu of this one at any depth or a popup ancestor.
  bool IsInChain(const LPopupMenu* popup) const;
  bool IsSubmenu() const;
  // Chooses a leaf: hides and closes the menu around sending its notifications. 0.
  QVRESULT ActivateMenuItem(const ConstRCPtr<LMenuItemDescriptor>& entry);
  // In a menu bar, the control that had the focus before the bar gets it back (when it is still in
  // a window); only the nearest bar is asked.
  void ReturnFocusFromMenuBar();
  const RCPtr<LPopupMenu>& GetOpenSubmenu() const { return m_openSubmenu; }
  bool IsSubmenuTimerPending() const { return m_timerPending; }
  bool IsClosing() const { return m_closing; }

 private:
  // The popup's table, made on first use: rows may come while the list initialises, before this
  // class's Initialize runs.
  const RCPtr<MenuHandlers>& GetMenuHandlers();
  NHRESULT OnRowHoverChange(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // The entry at the index; null past the end or without menu.
  RCPtr<LMenuItemDescriptor> GetEntry(ULONG index) const;
  // The popup's parent as a popup menu; null for a root popup.
  LPopupMenu* GetParentPopup() const;
  // Whether the pointer lies inside the row showing the item.
  bool IsPointerOverItem(LONG index) const;

  RCPtr<MenuHandlers> m_menuHandlers;
  RCPtr<LMenuDescriptor> m_menu;
  RCPtr<LPopupMenu> m_openSubmenu;
  ConstRCPtr<LMenuDescriptor> m_openSubmenuItem;
  RCPtr<LNotificationReceiver> m_receiver;
  RCPtr<LMenuItemUpdater> m_itemUpdater;
  bool m_timerPending = false;
  DWORD m_timerStart = 0;
  bool m_ownSubmenuHandling = false;
  bool m_removeWhenDismissed = true;
  bool m_closing = false;
  bool m_remeasurePending = false;
  LONG m_separatorHeight = 0;
  LONG m_separatorCount = 0;
};

}  // namespace Qv
