// The popup menu's opening at the pointer, its submenus and their timer, keys, focus, closing and
// the activation of a chosen entry.
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"

#include <climits>
#include <cmath>

namespace Qv {

namespace {

// ContainsFocusBit joins Conditions::HasFocus in the focus tests of OnConditionsChanged and
// TakeFocus, and VisibleBit is the bit whose set and clear edges OnConditionsChanged reacts to.
constexpr ULONG ContainsFocusBit = 1u << 1;
constexpr ULONG VisibleBit = 1u << 11;
constexpr WCHAR SubmenuName[] = u"submenu";

// Without an app both timer readings are 0, so their difference never exceeds the submenu delay
// and the timer never fires.
DWORD Now() {
  LFrameworkApp* app = GetFrameworkApp();
  return app ? app->GetTimeMilliseconds() : 0;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
LONG Round(double value) { return static_cast<LONG>(std::lround(value)); }

// Only the code field is compared, so the other fields of the pressed key do not affect the match.
bool IsKey(const RCPtr<LKeyParam>& key, ULONG virtualKey) {
  return key->Key.code == KeyCode::FromVirtualKey(virtualKey, 0).code;
}

}  // namespace

// --- Opening ---

QVRESULT LPopupMenu::ShowAtCursor() {
  // Holds a reference to this menu until the method returns, because the placement and focus calls
  // below run other code.
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (rootWindow) {
    const PointT<LONG> pointer = rootWindow->GetCursorPosition();
    const RCPtr<LControl> parent = GetParent();
    const PointT<double> origin = parent ? parent->GetPositionInRoot() : PointT<double>{0, 0};
    const PointT<LONG> extent = rootWindow->GetClientSize();
    // Holds one row per axis: the pointer, the parent's origin in root coordinates, the window's
    // client extent and the menu's size. For example, with the pointer at 280, a size of 50 and
    // room of 300, 280 + 50 > 300 gives v = 250. A menu larger than the window is pinned at 0.
    const LONG along[2][4] = {{pointer.x, Round(origin.x), extent.x, Round(GetSize().x)},
                              {pointer.y, Round(origin.y), extent.y, Round(GetSize().y)}};
    for (LONG axis = 0; axis < 2; ++axis) {
      const auto [place, parentOrigin, room, size] = along[axis];
      LONG v = place;
      if (room < v + size) v = room - size;
      if (v < 0) v = 0;
      LayoutPosition position;
      LayoutSize layoutSize;
      // An axis whose placement cannot be read keeps its current layout.
      if (GetPlacement(axis, position, layoutSize) < 0) continue;
      position.RelativeOffset = 0.0f;
      // The placement is relative to the parent, so the parent's origin is taken off the window
      // position.
      position.AbsoluteOffset = v - parentOrigin;
      position.Docked = true;
      SetPlacement(axis, position, layoutSize);
    }
  }
  SetVisible(true);
  // Calling TakeFocus while the menu already holds focus would close it, so the call is skipped
  // then.
  if (!HasFocus()) TakeFocus(true);
  return 0;
}

// --- Selection and the submenu timer ---

void LPopupMenu::OnSelectionChanged() {
  const RCPtr<LControl> keepAlive(this);
  const LONG current = GetCurrentItem();
  const RCPtr<LMenuItemDescriptor> entry = current >= 0 ? GetEntry(static_cast<ULONG>(current)) : nullptr;
  if (!entry) return;
  // The parent re-selects the row that opened this submenu and cancels its own timer, so a pending
  // close in the parent does not hide this menu.
  if (LPopupMenu* parent = GetParentPopup()) parent->SyncSelectionWithSubmenu();
  if (entry->GetItemCount() == 0) {
    // Resting on a leaf closes the open submenu when the timer fires.
    if (m_openSubmenu) StartSubmenuTimer();
    return;
  }
  // The entry whose submenu is already open keeps that submenu, and any pending close is dropped.
  if (m_openSubmenuItem.Get() == entry.Get()) {
    CancelSubmenuTimer();
    return;
  }
  // An entry reached by the arrow keys while the pointer is elsewhere opens nothing by itself.
  if (IsPointerOverItem(current)) StartSubmenuTimer();
}

void LPopupMenu::SyncSelectionWithSubmenu() {
  const RCPtr<LControl> keepAlive(this);
  const LONG current = GetCurrentItem();
  const RCPtr<LMenuItemDescriptor> entry = current >= 0 ? GetEntry(static_cast<ULONG>(current)) : nullptr;
  if (m_openSubmenuItem && entry.Get() != m_openSubmenuItem.Get()) {
    // `index-- > 0` visits count-1 down to 0, and it visits nothing when there is no menu or the
    // menu is empty.
    for (LONG index = m_menu ? static_cast<LONG>(m_menu->GetItemCount()) : 0; index-- > 0;) {
      if (GetEntry(static_cast<ULONG>(index)).Get() != m_openSubmenuItem.Get()) continue;
      SelectRange(index, index, true);
      break;
    }
  }
  // The timer is cancelled even when no selection changed.
  CancelSubmenuTimer();
}

bool LPopupMenu::IsPointerOverItem(LONG index) const {
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow || index < 0) return false;
  const PointT<LONG> pointer = rootWindow->GetCursorPosition();
  const PointT<double> origin = GetPositionInRoot();
  const RectD client = GetClientRect(-1);
  // Converts the cursor from root coordinates to the menu's client coordinates, the same space as
  // GetItemRect.
  const double x = pointer.x - origin.x - client.x;
  const double y = pointer.y - origin.y - client.y;
  const RectD row = GetItemRect(static_cast<ULONG>(index));
  // The test is half-open: a row at y 20 with height 20 covers 20 up to but not including 40.
  return row.x <= x && x < row.x + row.width && row.y <= y && y < row.y + row.height;
}

QVRESULT LPopupMenu::StartSubmenuTimer() {
  // Each call restarts the delay from now, but idle is enabled only once, so each EnableIdle is
  // paired with the single DisableIdle in CancelSubmenuTimer.
  m_timerStart = Now();
  if (m_timerPending) return 0;
  m_timerPending = true;
  EnableIdle();
  return 0;
}

void LPopupMenu::CancelSubmenuTimer() {
  if (!m_timerPending) return;
  m_timerPending = false;
  DisableIdle();
}

void LPopupMenu::OnTimer() {
  LCheckedListBox::OnTimer();
  const RCPtr<LControl> keepAlive(this);
  // Unsigned: the clock may wrap around between start and now.
  if (m_timerPending && static_cast<DWORD>(Now() - m_timerStart) > SubmenuDelayMilliseconds) {
    // CloseSubmenu also cancels the timer. Only an entry with items opens again, so a timer
    // started on a leaf only closes.
    CloseSubmenu();
    const LONG current = GetCurrentItem();
    const RCPtr<LMenuItemDescriptor> entry = current >= 0 ? GetEntry(static_cast<ULONG>(current)) : nullptr;
    if (entry && entry->GetItemCount() > 0) OpenSubmenu(static_cast<ULONG>(current));
  }
  // A one-shot step that resizes the menu, rebuilds its rows and releases the idle it used.
  if (m_remeasurePending) {
    m_remeasurePending = false;
    AdjustDefaultSize();
    RebuildRows();
    DisableIdle();
  }
}

// --- Submenus ---

QVRESULT LPopupMenu::OpenSubmenu(ULONG index) {
  const RCPtr<LMenuItemDescriptor> entry = GetEntry(index);
  // Rejects a missing entry or a leaf before anything is closed.
  if (!entry || entry->GetItemCount() == 0) return E_INVALIDARG;
  const RCPtr<LControl> keepAlive(this);
  CloseSubmenu();
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const ConstRCPtr<LControlDescriptor>& own = GetDescriptor();
  if (!factory || !own) return E_FAIL;
  // The submenu is described from a copy of this menu's own descriptor and layout, and the copy is
  // given the largest LayoutOrder.
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor(GetLayout() ? *GetLayout() : LLayoutDescriptor()));
  layout->LayoutOrder = INT_MAX;
  const RCPtr<LControlDescriptor> described = LControlFactory::CreateDescriptorFromTemplate(own, layout, SubmenuName);
  // A dismissed submenu still waiting for the idle step goes before the new one comes.
  ClosePopups();
  // Makes the next TakeFocus on this menu skip CloseMenu and clear the flag.
  m_ownSubmenuHandling = true;
  // keepAlive is passed as the new control's parent, so the submenu's offsets below are relative
  // to this menu.
  const RCPtr<LControl> control = factory->CreateControl(described, keepAlive);
  const RCPtr<LPopupMenu> submenu(dynamic_cast<LPopupMenu*>(control.Get()));
  // A control of another class is destroyed, and m_openSubmenu stays empty.
  if (!submenu) {
    if (control) control->Destroy();
    return E_FAIL;
  }
  m_openSubmenu = submenu;
  m_openSubmenuItem = entry;
  submenu->m_receiver = m_receiver;
  submenu->m_removeWhenDismissed = m_removeWhenDismissed;
  submenu->SetMenuFromParentItem(index);

  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  // Without a root window the room is INT_MAX on both axes.
  const PointT<LONG> room = rootWindow ? rootWindow->GetClientSize() : PointT<LONG>{INT_MAX, INT_MAX};
  const RectD row = GetItemRect(index);
  const LONG width = Round(submenu->GetSize().x);
  const LONG height = Round(submenu->GetSize().y);
  const PointT<double> origin = GetPositionInRoot();
  const LONG px = Round(origin.x);
  const LONG py = Round(origin.y);
  // The submenu goes to the right of the row. It flips to the left when it would pass the window's
  // right edge, and it returns to the right if the left side is also outside the window. For
  // example, with room 300, px 200, a row right edge of 100 and a width of 80, 380 > 300 gives x =
  // -80, and 200 - 80 ≥ 0 keeps it there.
  const LONG rightOfRow = static_cast<LONG>(std::trunc(row.x + row.width));
  LONG x = rightOfRow;
  if (room.x < width + x + px) x = -width;
  if (px + x < 0) x = rightOfRow;
  LONG y = static_cast<LONG>(std::trunc(row.y));
  // The submenu is moved up to fit above the bottom edge. If that puts it above the window, it is
  // aligned with this menu's top instead.
  if (room.y < height + y + py) y = room.y - py - height;
  if (py + y < 0) y = 0;
  const LONG offsets[2] = {x, y};
  for (LONG axis = 0; axis < 2; ++axis) {
    LayoutPosition position;
    LayoutSize size;
    // Unlike ShowAtCursor, Docked is left as it was.
    if (submenu->GetPlacement(axis, position, size) < 0) continue;
    position.RelativeOffset = 0.0f;
    position.AbsoluteOffset = offsets[axis];
    submenu->SetPlacement(axis, position, size);
  }
  submenu->m_itemUpdater = m_itemUpdater;
  submenu->SetVisible(true);
  return 0;
}

// Closes depth-first: the submenu first closes its own submenu, then it is hidden and handed to
// AddPopup rather than destroyed here. m_openSubmenuItem is cleared even when nothing was open.
QVRESULT LPopupMenu::CloseSubmenu() {
  CancelSubmenuTimer();
  if (m_openSubmenu) {
    const RCPtr<LControl> keepAlive(this);
    m_ownSubmenuHandling = true;
    const RCPtr<LPopupMenu> submenu = m_openSubmenu;
    m_openSubmenu = nullptr;
    submenu->CloseSubmenu();
    submenu->SetVisible(false);
    AddPopup(submenu);
  }
  m_openSubmenuItem = nullptr;
  return 0;
}

QVRESULT LPopupMenu::CloseMenu() {
  const RCPtr<LControl> keepAlive(this);
  // m_closing is set on every menu up the chain before the climb. This stops Escape, focus loss
  // and activation from starting another close.
  m_closing = true;
  if (LPopupMenu* parent = GetParentPopup()) {
    parent->CloseMenu();
    return 0;
  }
  CancelSubmenuTimer();
  CloseSubmenu();
  const RCPtr<LControl> parent = GetParent();
  // Returns 1 when the top menu has no parent to take it.
  if (!parent) return 1;
  return parent->AddPopup(keepAlive);
}

bool LPopupMenu::IsInChain(const LPopupMenu* popup) const {
  // The chain is the open submenus below this menu plus the menus above it. A null pointer or this
  // menu itself does not count.
  if (popup == nullptr || popup == this) return false;
  for (const LPopupMenu* open = m_openSubmenu.Get(); open != nullptr; open = open->m_openSubmenu.Get()) {
    if (open == popup) return true;
  }
  for (const LPopupMenu* above = GetParentPopup(); above != nullptr; above = above->GetParentPopup()) {
    if (above == popup) return true;
  }
  return false;
}

// --- A held button ---

void LPopupMenu::OnMouseMoveHook(const ConstRCPtr<LPointWithModifiersParam>& param) {
  LCheckedListBox::OnMouseMoveHook(param);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!rootWindow || (GetConditions() & Conditions::LeftDragging) == 0) return;
  const RCPtr<LControl> keepAlive(this);
  const PointT<LONG> pointer = rootWindow->GetCursorPosition();
  const PointT<double> origin = GetPositionInRoot();
  const LONG x = Round(pointer.x - origin.x);
  const LONG y = Round(pointer.y - origin.y);
  // While the left button is dragged inside its own bounds, this menu keeps the capture.
  if (x >= 0 && y >= 0 && x < Round(GetSize().x) && y < Round(GetSize().y)) return;
  PointT<LONG> local;
  RCPtr<LControl> under = rootWindow->GetControlAtPoint(pointer, local, false);
  while (under && dynamic_cast<LPopupMenu*>(under.Get()) == nullptr) under = under->GetParent();
  auto* popup = dynamic_cast<LPopupMenu*>(under.Get());
  if (popup != nullptr && IsInChain(popup)) popup->BeginCapture(LeftButton, 0, 0);
}

// --- Keys and focus ---

QVRESULT LPopupMenu::OnKey(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  if (IsKey(key, VK_LEFT)) {
    // Left hides the submenu this menu is, through the parent. On a top menu it does nothing, but
    // the key is still consumed.
    if (LPopupMenu* parent = GetParentPopup()) parent->CloseSubmenu();
    return 0;
  }
  if (IsKey(key, VK_RIGHT)) {
    const LONG current = GetCurrentItem();
    const RCPtr<LMenuItemDescriptor> entry = current >= 0 ? GetEntry(static_cast<ULONG>(current)) : nullptr;
    // Right opens the current entry's submenu and selects in it. The key is consumed even when no
    // submenu opens.
    if (entry && entry->GetItemCount() > 0 && OpenSubmenu(static_cast<ULONG>(current)) >= 0 && m_openSubmenu) {
      m_openSubmenu->SelectRange(0, -1, true);
    }
    return 0;
  }
  if (IsKey(key, VK_ESCAPE)) {
    if (m_removeWhenDismissed && !m_closing) CloseMenu();
    return 0;
  }
  return LCheckedListBox::OnKey(key);
}

void LPopupMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  LCheckedListBox::OnConditionsChanged(conditions);
  if (!conditions) return;
  const RCPtr<LControl> keepAlive(this);
  const ULONG before = conditions->PreviousConditions;
  const ULONG now = conditions->Conditions;
  constexpr ULONG FocusBits = Conditions::HasFocus | ContainsFocusBit;
  // Closes only a top menu, and only when a focus bit changed and both bits are now clear, while
  // it is visible, has a nonzero size, can be dismissed and is not already closing.
  if (((before ^ now) & FocusBits) != 0 && !IsSubmenu() && (now & FocusBits) == 0 && IsVisible() &&
      GetSize().x > 0 && GetSize().y > 0 && m_removeWhenDismissed && !m_closing) {
    CloseMenu();
  }
  if (Conditions::BecameSet(before, now, VisibleBit)) UpdateItemStates();
  // A top menu that is hidden closes its submenus. A submenu leaves that to its parent's
  // CloseSubmenu.
  if (Conditions::BecameClear(before, now, VisibleBit) && !IsSubmenu()) CloseSubmenu();
}

QVRESULT LPopupMenu::TakeFocus(bool forward) {
  const RCPtr<LControl> keepAlive(this);
  const bool holdsFocus = (GetConditions() & (Conditions::HasFocus | ContainsFocusBit)) != 0;
  // When focus is already held, a take-focus not flagged by m_ownSubmenuHandling closes the menu.
  // The flag is cleared on every call, and the base TakeFocus still runs.
  if (holdsFocus && !m_ownSubmenuHandling && m_removeWhenDismissed && !m_closing) CloseMenu();
  m_ownSubmenuHandling = false;
  return LCheckedListBox::TakeFocus(forward);
}

// --- Activation ---

bool LPopupMenu::CanActivateItems() {
  const RCPtr<LControl> keepAlive(this);
  const LONG current = GetCurrentItem();
  const RCPtr<LMenuItemDescriptor> entry = current >= 0 ? GetEntry(static_cast<ULONG>(current)) : nullptr;
  // With no current entry there is nothing to send, and true is returned.
  if (!entry) return true;
  if (entry->GetItemCount() > 0 && entry->GetNotification().IsEmpty()) {
    // Chosen like a leaf, an opener acts as the Right key: its submenu opens and nothing is sent.
    if (m_timerPending || m_openSubmenuItem.Get() == entry.Get()) return false;
    if (OpenSubmenu(static_cast<ULONG>(current)) >= 0 && m_openSubmenu) m_openSubmenu->SelectRange(0, -1, true);
    return false;
  }
  // Flags the parent so that its next TakeFocus does not close the menu.
  if (LPopupMenu* parent = GetParentPopup()) parent->m_ownSubmenuHandling = true;
  ActivateMenuItem(entry);
  return true;
}

QVRESULT LPopupMenu::ActivateMenuItem(const ConstRCPtr<LMenuItemDescriptor>& entry) {
  const RCPtr<LControl> keepAlive(this);
  // Focus goes back before the menu is hidden. The top menu emits NID_ITEM_ACTIVATED before the
  // entry's own notification is sent, and the menu is closed last.
  ReturnFocusFromMenuBar();
  if (m_removeWhenDismissed && !m_closing) SetVisible(false);
  const RCPtr<LNotificationReceiver> receiver = GetMenuReceiver();
  if (receiver && entry) {
    const LONG current = GetCurrentItem();
    // A current item out of range is reported as -1: with 5 items, an index of 5 gives -1.
    const LONG index = current >= 0 && current < static_cast<LONG>(GetItemCount()) ? current : -1;
    RCPtr<LPopupMenu> root(this);
    while (LPopupMenu* parent = root->GetParentPopup()) root = parent;
    root->Emit(NID_ITEM_ACTIVATED);
    const ConstRCPtr<LRefCountedObject> param(new LMenuActivationParam(m_menu, index));
    const ConstNotificationRCPtr notification = LNotification::Create(entry->GetNotification().GetCString(), param);
    if (notification) receiver->ReceiveNotification(nullptr, notification);
  }
  if (m_removeWhenDismissed && !m_closing) CloseMenu();
  return 0;
}

void LPopupMenu::ReturnFocusFromMenuBar() {
  for (LControl* ancestor = this; ancestor != nullptr; ancestor = ancestor->GetParent().Get()) {
    const auto* bar = dynamic_cast<const LMainMenu*>(ancestor);
    if (bar == nullptr) continue;
    const RCPtr<LControl> focusReturn = bar->GetFocusReturnControl();
    // Only the nearest menu bar is used. Its focus-return control takes focus only while it is
    // attached to a root window, and the search stops at that bar either way.
    if (focusReturn && focusReturn->GetRootWindow()) focusReturn->TakeFocus(true);
    return;
  }
}

}  // namespace Qv
