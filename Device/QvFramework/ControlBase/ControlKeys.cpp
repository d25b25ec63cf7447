// How a key travels: from the focused control to its own local hot keys and OnKey, then to the
// siblings' local hot keys and the root window's hot keys, or, for Tab, through the tab order.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace Qv {

namespace {

constexpr ULONG TabKey = 9;

// Only the down event of a real key whose virtual-key field is TabKey counts. Modifier bits are
// not tested, so Shift+Tab and Ctrl+Tab count as well.
bool IsTab(const KeyCode& key) {
  return (key.code & KeyCode::DownBit) != 0 && (key.code & KeyCode::NoKeyBit) == 0 &&
         ((key.code & KeyCode::VirtualKeyMask) >> 16) == TabKey;
}

// The control the key comes from: the last of its path.
RCPtr<LControl> GetKeySource(const LKeyParam& key) {
  // With an empty path there is no source. A last entry that is not an LControl also gives null,
  // through the dynamic_cast.
  const ULONG count = key.Path.GetCount();
  if (count == 0) return nullptr;
  return RCPtr<LControl>(dynamic_cast<LControl*>(key.Path.GetAt(count - 1).Get()));
}

// The window's hot keys, then the application's; 1 when none takes the key.
QVRESULT OfferToHotKeyTables(const RCPtr<LRootWindow>& rootWindow, const KeyCode& key) {
  // When a root window exists, only its table is asked; the global manager is consulted only when
  // there is no window.
  if (rootWindow) return rootWindow->HandleHotKey(key);
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  return global ? global->HandleKey(key) : 1;
}

}  // namespace

// Walks the tab order with wraparound and returns the first child that is showing and enabled. On
// the last step it reaches the given child itself. Returns null for a null pointer or a control
// that is not a child.
RCPtr<LControl> LControl::GetNextTabSibling(const LControl* child, bool backward) const {
  if (child == nullptr || child->m_parent.Get() != this) return nullptr;
  const LONG count = static_cast<LONG>(m_children.Count());
  const LONG start = m_children.IndexOf(child, TabOrder);
  for (LONG step = 1; step <= count; ++step) {
    // The double modulo keeps the index non-negative. Example: start 0, backward, count 4: (-1 % 4
    // + 4) % 4 = 3.
    const LONG index = ((backward ? start - step : start + step) % count + count) % count;
    const RCPtr<LControl>& candidate = m_children.GetAt(static_cast<ULONG>(index), TabOrder);
    if (candidate->IsShowing(true) && candidate->IsEnabled(true)) return candidate;
  }
  return nullptr;
}

// This control's own sibling-key handlers come first, then OnKey. Any result from OnKey other than
// 1 consumes the key. A Tab that the control wants stays unhandled at 1 and is not passed up.
QVRESULT LControl::OnKeyInput(const RCPtr<LKeyParam>& key) {
  if (!key || !IsShowing(true) || !IsEnabled(true)) return 1;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LSiblingKeyParam> ownKeys(new LSiblingKeyParam(key->Key, keepAlive));
  ReceiveNotification(nullptr, LNotification::Create(NID_SIBLING_KEY, ownKeys));
  if (ownKeys->Result == 0) return 0;
  if (OnKey(key) != 1) return 0;
  const bool isTab = IsTab(key->Key);
  // Appended before passing up, so the parent sees this control as the key's source.
  key->Path.AddItem(keepAlive);
  if (isTab && m_wantsTab) return 1;
  return PassKeyUp(key, isTab);
}

QVRESULT LControl::PassKeyUp(const RCPtr<LKeyParam>& key, bool isTab) {
  const RCPtr<LControl> parent = m_parent;
  if (parent) return isTab ? parent->MoveFocusByTab(key) : parent->ProcessKey(key);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  if (!isTab) return OfferToHotKeyTables(rootWindow, key->Key);
  return rootWindow ? rootWindow->TabToNextRootWindow(key) : 1;
}

// After the children's sibling keys, only the hot-key tables are asked; the key does not climb
// further.
QVRESULT LControl::ProcessKey(const RCPtr<LKeyParam>& key) {
  const RCPtr<LControl> keepAlive(this);
  if (SendSiblingKey(key) != 1) return 0;
  return OfferToHotKeyTables(GetRootWindow(), key->Key);
}

// The clients are copied first, so changes to the pool during delivery do not disturb the walk.
// The sorted list is walked from its end, the source is skipped, and the first receiver to set
// Result to 0 stops delivery.
QVRESULT LControl::SendSiblingKey(const RCPtr<LKeyParam>& key) {
  const RCPtr<LNotificationClientPool> pool = FindClientPool(LNotification::InternName(NID_SIBLING_KEY));
  if (!key || !pool || pool->GetClientCount() == 0) return 1;
  const RCPtr<LControl> keepAlive(this);
  RCPtrArray<LNotificationClient, 1, 0> receivers;
  for (ULONG index = 0; index < pool->GetClientCount(); ++index) {
    const RCPtr<LNotificationClient> client = pool->GetClientAt(index);
    if (client) receivers.AddItem(client);
  }
  const RCPtr<LControl> source = GetKeySource(*key);
  RCPtrArray<LNotificationClient, 1, 0> sorted;
  SortByTabOrder(receivers, source.Get(), sorted);
  const RCPtr<LSiblingKeyParam> parameter(new LSiblingKeyParam(key->Key, source));
  const ConstNotificationRCPtr notification = LNotification::Create(NID_SIBLING_KEY, parameter);
  for (ULONG index = sorted.GetCount(); index-- > 0;) {
    const RCPtr<LNotificationClient> receiver = sorted.GetAt(index);
    if (source && dynamic_cast<LControl*>(receiver.Get()) == source.Get()) continue;
    receiver->ReceiveNotification(keepAlive, notification);
    if (parameter->Result == 0) return 0;
  }
  return 1;
}

// Children are keyed by their tab index. Other receivers get rising keys from INT_MIN, so they
// sort first, in the order they came.
void LControl::SortByTabOrder(const RCPtrArray<LNotificationClient, 1, 0>& receivers, const LControl* source,
                              RCPtrArray<LNotificationClient, 1, 0>& sorted) const {
  struct Entry {
    LONG sortKey;
    bool focusable;
    RCPtr<LNotificationClient> receiver;
  };
  std::vector<Entry> entries;
  LONG stranger = INT_MIN;
  for (ULONG index = 0; index < receivers.GetCount(); ++index) {
    const RCPtr<LNotificationClient> receiver = receivers.GetAt(index);
    const auto* control = dynamic_cast<const LControl*>(receiver.Get());
    const bool isChild = control != nullptr && control->m_parent.Get() == this;
    entries.push_back({isChild ? m_children.IndexOf(control, TabOrder) : stranger++,
                       control != nullptr && !control->m_notFocusable, receiver});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& left, const Entry& right) {
    return left.sortKey < right.sortKey;
  });
  const auto firstFocusable =
      std::find_if(entries.begin(), entries.end(), [](const Entry& entry) { return entry.focusable; });
  const LONG sourcePosition =
      source != nullptr && source->m_parent.Get() == this ? m_children.IndexOf(source, TabOrder) : -1;
  const auto after = std::find_if(firstFocusable, entries.end(),
                                  [sourcePosition](const Entry& entry) { return entry.sortKey > sourcePosition; });
  // The leading entries, then the focusable ones from just after the source round to it.
  std::rotate(firstFocusable, after, entries.end());
  for (const Entry& entry : entries) sorted.AddItem(entry.receiver);
}

// A Ctrl+Tab leaves this container as a fresh Tab, or Shift+Tab, whose source is this control. A
// Flag of 0 gives up at the wrap and passes the key up. A non-zero Flag cycles within the
// container and returns 1 when nothing is found.
QVRESULT LControl::MoveFocusByTab(const RCPtr<LKeyParam>& key) {
  if (!key) return 1;
  const RCPtr<LControl> keepAlive(this);
  const bool backward = (key->Key.code & KeyCode::ShiftBit) != 0;
  if ((key->Key.code & KeyCode::CtrlBit) != 0) {
    KeyCode tab;
    tab.code = TabKey | (backward ? KeyCode::ShiftBit : 0);
    const RCPtr<LKeyParam> leaving(new LKeyParam(tab, 0));
    leaving->Path.AddItem(keepAlive);
    return PassKeyUp(leaving, true);
  }
  RCPtr<LControl> start = GetKeySource(*key);
  RCPtr<LControl> candidate = GetNextTabSibling(start.Get(), backward);
  while (candidate && candidate != start) {
    const LONG startPosition = m_children.IndexOf(start.Get(), TabOrder);
    const LONG candidatePosition = m_children.IndexOf(candidate.Get(), TabOrder);
    // Example, forward: start 3 and candidate 0 give 0 <= 3, so the walk has wrapped.
    const bool wrapped = backward ? candidatePosition >= startPosition : candidatePosition <= startPosition;
    if (key->Flag == 0 && wrapped) break;
    if (candidate->IsFocusTarget() || candidate->HasFocusableDescendant()) return candidate->TakeFocus(!backward);
    // A start that has become hidden or disabled is replaced, so the wrap test measures from a
    // live control.
    if (!start->IsShowing(true) || !start->IsEnabled(true)) start = candidate;
    candidate = GetNextTabSibling(candidate.Get(), backward);
  }
  if (key->Flag != 0) return 1;
  key->Path.AddItem(keepAlive);
  return PassKeyUp(key, true);
}

}  // namespace Qv
