/*
 * Routes keyboard input through a panel, its children and its ancestors. ProcessKey first calls
 * SendSiblingKey and stops unless that answers 1; otherwise it appends the panel to the key's path
 * and climbs to the parent, and at the top it reaches the global hot key manager. MoveFocusByTab
 * walks tab siblings from the key's source. For a nested panel it relies on GetNextTabSibling
 * returning null at the panel's ends. Initialize creates the handler table and registers for the
 * parent's sibling-key notifications, which OnSiblingKey answers by offering a confined copy of
 * the key to this panel's children.
 */
#include "Device/QvFramework/Controls/Containers/Panel.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <exception>

namespace Qv {

namespace {

// The control the key comes from: the last of its path; null for an empty path.
const LControl* GetKeySource(const LKeyParam& key) {
  // Each panel that passes a key up appends itself to the path, so the last entry is the control
  // the key came up from.
  const ULONG count = key.Path.GetCount();
  // A last entry that is not an LControl also gives null.
  return count == 0 ? nullptr : dynamic_cast<const LControl*>(key.Path.GetAt(count - 1).Get());
}

// The confine flag of a key handed down to a panel's children.
constexpr ULONG ConfinedKey = 1;

}  // namespace

LPanel::~LPanel() {
  // Detaches the handler table from the panel before the panel goes.
  if (m_panelHandlers) m_panelHandlers->DetachOwner();
}

void LPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                 const ConstNotificationRCPtr& notification) {
  // The panel's table is only consulted once initialized; an unhandled notification falls through
  // to the scroll view's tables.
  if (DispatchThroughClassTable(*this, m_panelHandlers, IsInitialized(), distributor, notification)) return;
  LScrollView::ReceiveNotification(distributor, notification);
}

QVRESULT LPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_panelHandlers) m_panelHandlers->UnregisterForNotification(distributor.Get(), name);
  return LScrollView::UnregisterForNotification(distributor, name);
}

QVRESULT LPanel::Initialize() {
  const QVRESULT result = LScrollView::Initialize();
  // A failed base initialization returns its negative result; a panel without a parent has no
  // sibling keys to listen to and keeps the scroll view's result.
  if (result < 0 || !GetParent()) return result;
  try {
    m_panelHandlers = RCPtr<PanelHandlers>(new PanelHandlers(this));
    QV_THROW_IF_FAILED(m_panelHandlers->RegisterForNotification(&LPanel::OnSiblingKey, GetParent(), NID_SIBLING_KEY),
                       "Qv::LPanel::Initialize");
  } catch (const std::exception&) {
    // Any std::exception, including the one QV_THROW_IF_FAILED raises on a failed registration,
    // becomes E_FAIL.
    return E_FAIL;
  }
  return 0;
}

NHRESULT LPanel::OnSiblingKey(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const auto* sibling = notification ? notification->GetParameterAs<LSiblingKeyParam>() : nullptr;
  if (sibling == nullptr) return 1;
  // A fresh key carrying the ConfinedKey flag, so the original key object is not touched by the
  // children's handling.
  const RCPtr<LKeyParam> key(new LKeyParam(sibling->Key, ConfinedKey));
  const QVRESULT result = SendSiblingKey(key);
  // The parameter arrives const, but its Result field is written so the sender can read the
  // children's answer.
  const_cast<LSiblingKeyParam*>(sibling)->Result = result;
  return 1;
}

RCPtr<LControl> LPanel::GetNextTabSibling(const LControl* child, bool backward) const {
  RCPtr<LControl> next = LScrollView::GetNextTabSibling(child, backward);
  if (!next || !GetParent()) return next;
  const ChildControlList& children = GetChildren();
  const LONG from = children.IndexOf(child, TabOrder);
  const LONG to = children.IndexOf(next.Get(), TabOrder);
  // Detects wrap-around by tab index. With tab order 0 to 3, forward from 3 the base returns 0 (to
  // <= from), and backward from 0 it returns 3 (to >= from); both give null. A lone child
  // returning itself does too.
  const bool wrapped = backward ? to >= from : to <= from;
  return wrapped ? nullptr : next;
}

QVRESULT LPanel::ProcessKey(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  // Holds the panel while handlers run, since they may remove it from its parent.
  const RCPtr<LControl> keepAlive(this);
  // Any answer other than 1 counts as handled and ends the walk with 0.
  if (SendSiblingKey(key) != 1) return 0;
  const RCPtr<LControl> parent = GetParent();
  if (parent) {
    key->Path.AddItem(keepAlive);
    return parent->ProcessKey(key);
  }
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  // 1 when no global hot key manager exists.
  return global ? global->HandleKey(key->Key) : 1;
}

QVRESULT LPanel::MoveFocusByTab(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const bool backward = (key->Key.code & KeyCode::ShiftBit) != 0;
  // With Ctrl the children are skipped and the key goes straight up.
  if ((key->Key.code & KeyCode::CtrlBit) == 0) {
    RCPtr<LControl> start(const_cast<LControl*>(GetKeySource(*key)));
    RCPtr<LControl> candidate = GetNextTabSibling(start.Get(), backward);
    // Stops at null (a nested panel's end) or on coming back round to the start (a top panel
    // wrapping).
    while (candidate && candidate != start) {
      if (candidate->IsFocusTarget() || candidate->HasFocusableDescendant()) return candidate->TakeFocus(!backward);
      // A hidden or disabled start may never come round again as a candidate; moving the stop
      // point onto a candidate keeps a wrapping walk from looping for ever.
      if (start && (!start->IsShowing(true) || !start->IsEnabled(true))) start = candidate;
      candidate = GetNextTabSibling(candidate.Get(), backward);
    }
  }
  // At the top the window wraps the focus round: a top panel whose one focusable child holds the
  // rest would otherwise keep Tab there for good.
  key->Path.AddItem(keepAlive);
  return PassKeyUp(key, true);
}

}  // namespace Qv
