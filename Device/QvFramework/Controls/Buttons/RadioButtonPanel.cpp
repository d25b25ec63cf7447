/*
 * Turns the panel's child buttons into one radio group. Initialize creates a handler table owned
 * by the panel, registers each child LButton in tab order for NID_VALUE_CHANGE and keeps the
 * buttons in m_buttons. ReceiveNotification sends incoming notifications through that table before
 * LPanel. OnButtonValueChange answers a button turning on by emitting NID_SELECTION_CHANGE with
 * FindFirstOn's index. The destructor detaches the table from the panel.
 */
#include "Device/QvFramework/Controls/Buttons/RadioButtonPanel.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Holder.h"

namespace Qv {

LRadioButtonPanel::~LRadioButtonPanel() {
  // The table exists only when Initialize ran, so a panel that was never initialized has nothing
  // to detach.
  if (m_radioHandlers) m_radioHandlers->DetachOwner();
}

void LRadioButtonPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                            const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_radioHandlers) {
    // These local references keep the table and this panel alive while a handler runs, even if the
    // handler drops m_radioHandlers or the last outside reference to the panel.
    const RCPtr<RadioHandlers> table = m_radioHandlers;
    const RCPtr<LControl> keepAlive(this);
    // A handled notification stops here. An unhandled one, or any that arrives before the panel is
    // initialized, goes to LPanel.
    if (table->Dispatch(distributor, notification)) return;
  }
  LPanel::ReceiveNotification(distributor, notification);
}

QVRESULT LRadioButtonPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                      const WCHAR* name) {
  // Removing the entry from the panel's own table too stops a later notification of that name from
  // that distributor from reaching OnButtonValueChange.
  if (m_radioHandlers) m_radioHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

QVRESULT LRadioButtonPanel::Initialize() {
  // A failing panel set-up still leaves a working group.
  LPanel::Initialize();
  // The table is created even when LPanel::Initialize failed, and before the loop that registers
  // into it.
  m_radioHandlers = RCPtr<RadioHandlers>(new RadioHandlers(this));
  const ChildControlList& children = GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    // Tab order fixes each button's selection index. Children that are not LButtons are skipped
    // and get no index.
    const RCPtr<LButton> button(dynamic_cast<LButton*>(children.GetAt(index, TabOrder).Get()));
    if (!button) continue;
    button->SetIsRadio(true);
    button->SetAutoValueSet(true);
    m_buttons.AddItem(button);
    m_radioHandlers->RegisterForNotification(&LRadioButtonPanel::OnButtonValueChange, button, NID_VALUE_CHANGE);
  }
  // IsInitialized is still false here, so the value change this causes falls through to LPanel in
  // ReceiveNotification and nothing is emitted.
  if (m_buttons.GetCount() > 0) m_buttons.GetAt(0)->SetOn(true);
  return 0;
}

NHRESULT LRadioButtonPanel::OnButtonValueChange(const NotificationDistributorRCPtr& distributor,
                                                const ConstNotificationRCPtr&) {
  const auto* button = dynamic_cast<const LButton*>(distributor.Get());
  // A sibling that is cleared sends a value change as well. Only a turn-on emits, so a click that
  // moves the selection emits once.
  if (button == nullptr || !button->IsOn()) return 0;
  const RCPtr<LHolder<unsigned int>> selection(new LHolder<unsigned int>());
  // The index comes from a scan, not from the sender's position. For example, with buttons 0 to 2
  // and only button 2 on, it is 2.
  selection->GetValue() = FindFirstOn();
  Emit(NID_SELECTION_CHANGE, selection);
  return 0;
}

ULONG LRadioButtonPanel::FindFirstOn() const {
  for (ULONG index = 0; index < m_buttons.GetCount(); ++index) {
    if (m_buttons.GetAt(index)->IsOn()) return index;
  }
  return 0xFFFFFFFFu;
}

}  // namespace Qv
