/*
 * Implements a menu button whose drop-down is the "popupMenu" child, looked up by name on each use
 * rather than cached. Initialize registers for the popup's visibility and item-activation
 * notifications, and ReceiveNotification routes them through that handler table before the
 * drop-down base. OnConditionsChanged keeps the look current and records a left press relative to
 * the popup. Because the base opens the menu on that same press, the press point is recorded
 * first. When the pointer enters this button while a sibling's menu is open, the sibling's menu
 * closes and this one opens. BindChildren captures the popup's skin x, and ShowMenu reuses it on
 * every opening.
 */
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>
#include <climits>

namespace Qv {

namespace {

constexpr WCHAR PopupMenuName[] = u"popupMenu";

}  // namespace

LComboMenu::LComboMenu(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboMenu::~LComboMenu() {
  // The handler table is reference counted and can outlive this control, so it is told that its
  // owner is gone.
  if (m_comboMenuHandlers) m_comboMenuHandlers->DetachOwner();
}

RCPtr<LPopupMenu> LComboMenu::GetPopupMenu() const {
  // A "popupMenu" child of another class gives null here, so every caller treats it as absent.
  return RCPtr<LPopupMenu>(dynamic_cast<LPopupMenu*>(GetChild(PopupMenuName).Get()));
}

// --- Creation ---

QVRESULT LComboMenu::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  // A missing popup menu is not an error, but no handler table is created, so nothing is ever
  // dispatched to the handlers below.
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  if (!popup) return 0;
  m_comboMenuHandlers = RCPtr<ComboMenuHandlers>(new ComboMenuHandlers(this));
  m_comboMenuHandlers->RegisterForNotification(&LComboMenu::OnMenuVisibilityChanged, popup,
                                               NID_VISIBLITY_CONDITION_CHANGE);
  m_comboMenuHandlers->RegisterForNotification(&LComboMenu::OnItemActivated, popup, NID_ITEM_ACTIVATED);
  // A dismissed menu stays here, hidden, for the next opening.
  popup->SetRemoveWhenDismissed(false);
  return 0;
}

QVRESULT LComboMenu::BindChildren() {
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  LayoutPosition position;
  LayoutSize size;
  // The skin's x offset is read from placement 0. Without a popup, or when that read fails,
  // m_menuX keeps its previous value, 0 at first.
  if (popup && popup->GetPlacement(0, position, size) >= 0) m_menuX = position.AbsoluteOffset;
  return 0;
}

// --- Notifications ---

void LComboMenu::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_comboMenuHandlers) {
    // Local references keep the table and this control alive while a handler runs. A notification
    // the table handles stops here, and any other goes on to the drop-down base.
    const RCPtr<ComboMenuHandlers> table = m_comboMenuHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LDropDownControl::ReceiveNotification(distributor, notification);
}

QVRESULT LComboMenu::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_comboMenuHandlers) m_comboMenuHandlers->UnregisterForNotification(distributor.Get(), name);
  return LDropDownControl::UnregisterForNotification(distributor, name);
}

NHRESULT LComboMenu::OnMenuVisibilityChanged(const NotificationDistributorRCPtr& /*distributor*/,
                                             const ConstNotificationRCPtr& /*notification*/) {
  // The popup can also hide without an item being chosen, so the look is recomputed from whether
  // it still shows.
  SelectEnabledLook();
  return 0;
}

NHRESULT LComboMenu::OnItemActivated(const NotificationDistributorRCPtr& /*distributor*/,
                                     const ConstNotificationRCPtr& /*notification*/) {
  const RCPtr<LControl> keepAlive(this);
  // Choosing an item closes the menu here directly, not through ShowMenu, so the look is reset on
  // the next line as ShowMenu's closing branch would do.
  if (const RCPtr<LPopupMenu> popup = GetPopupMenu()) popup->SetVisible(false);
  SelectLook(IsPointerInside() ? HoverLook : NormalLook);
  return 1;
}

// --- The drop-down ---

bool LComboMenu::IsShowingDropDown() const { return IsViewShowing(GetPopupMenu().Get()); }

RCPtr<LControl> LComboMenu::GetDropDownView() const { return GetPopupMenu(); }

LONG LComboMenu::GetDropDownExtent(float room) {
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  if (!popup) return 0;
  // The clamp keeps a negative or oversized fitting height inside LONG before the cast. For
  // example, 1e12 becomes LONG_MAX and -5 becomes 0.
  return static_cast<LONG>(std::clamp(popup->GetFittingHeight(room), 0.0, static_cast<double>(LONG_MAX)));
}

QVRESULT LComboMenu::ShowMenu(bool open) {
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  if (!popup) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  if (!open) {
    popup->SetVisible(false);
    SelectLook(IsPointerInside() ? HoverLook : NormalLook);
    return 0;
  }
  // The horizontal position is set first, then PlaceDropDown picks above or below. With
  // keepLeftEdge false, the menu is only pulled left when its right edge would pass the top-level
  // control.
  MoveViewToX(*popup, FitViewX(m_menuX, popup->GetSize().x, false));
  PlaceDropDown();
  popup->SetVisible(true);
  popup->TakeFocus(true);
  SelectLook(OpenLook);
  // The capture happens only when the opening came from a held left press, not from a key.
  if ((GetConditions() & Conditions::LeftPressed) != 0) {
    // Press, drag onto an item and release there choose it.
    const PointT<LONG> press = ToIntPoint(m_pressPoint);
    // m_pressPoint was taken relative to the popup's position at press time, so the capture starts
    // where the pointer is over the menu.
    popup->LControl::BeginCapture(LeftButton, press.x, press.y);
  }
  return 0;
}

// --- Looks and the pointer ---

void LComboMenu::SelectEnabledLook() {
  if (IsShowingDropDown()) {
    SelectLook(OpenLook);
    return;
  }
  SelectLook(IsPointerInside() ? HoverLook : NormalLook);
}

RCPtr<LComboMenu> LComboMenu::FindOpenSibling() const {
  const RCPtr<LControl> parent = GetParent();
  if (!parent) return nullptr;
  const ChildControlList& children = parent->GetChildren();
  // Counting down with index-- > 0 avoids unsigned wraparound: a count of 3 visits 2, 1, 0, and a
  // count of 0 visits nothing. The result may be this control itself.
  for (ULONG index = children.Count(); index-- > 0;) {
    auto* sibling = dynamic_cast<LComboMenu*>(children.GetAt(index, 0).Get());
    if (sibling != nullptr && sibling->IsShowingDropDown()) return RCPtr<LComboMenu>(sibling);
  }
  return nullptr;
}

void LComboMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  const RCPtr<LControl> keepAlive(this);
  if (IsEnabled(true)) {
    SelectEnabledLook();
    // This runs only when PointerInside just changed and is now set, that is, when the pointer has
    // just entered.
    if (conditions && ((conditions->PreviousConditions ^ conditions->Conditions) & Conditions::PointerInside) != 0 &&
        IsPointerInside()) {
      const RCPtr<LComboMenu> open = FindOpenSibling();
      // If the open menu is this control's own, nothing moves.
      if (open && open.Get() != this) {
        open->ShowMenu(false);
        ShowMenu(true);
      }
    }
  } else {
    SelectLook(DisabledLook);
  }
  const RCPtr<LPopupMenu> popup = GetPopupMenu();
  // The press point must be stored before the base call below, because that call opens the menu on
  // this same press and ShowMenu reads m_pressPoint.
  if (conditions && popup &&
      Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::LeftPressed)) {
    m_pressPoint = {conditions->Point.x - popup->GetPosition().x, conditions->Point.y - popup->GetPosition().y};
  }
  LDropDownControl::OnConditionsChanged(conditions);
}

}  // namespace Qv
