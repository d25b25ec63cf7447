/*
 * Runs a tab control whose selection is stored only as a tab name, and every index is recomputed
 * from it by searching the button holder's children. SelectTab is the single path that changes the
 * selection. Initialize, ApplyDescriptor, button clicks and SelectTabAt all reach it. It emits the
 * leaving notification, hides and shows pages looked up by name, and emits the selected
 * notification. Clicks arrive through the control's own handler table, filled once in Initialize
 * and consulted before the panel's handlers.
 */
#include "Device/QvFramework/Controls/Layout/TabControl.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Layout/TabBecomingUnselectedParams.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <exception>

namespace Qv {

namespace {

constexpr ULONG VisibleCondition = 0x800;

}  // namespace

LTabControl::~LTabControl() {
  if (m_tabHandlers) m_tabHandlers->DetachOwner();
}

void LTabControl::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_tabHandlers) {
    const RCPtr<TabHandlers> table = m_tabHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LPanel::ReceiveNotification(distributor, notification);
}

QVRESULT LTabControl::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_tabHandlers) m_tabHandlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

void LTabControl::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  // Only a change of the VisibleCondition bit from clear to set counts. A repeated notification
  // with the bit already set does not move the focus again.
  const bool shown = conditions && (conditions->Conditions & VisibleCondition) != 0 &&
                     (conditions->PreviousConditions & VisibleCondition) == 0;
  if (shown && GetOwnRootWindow()) FocusPageAt(GetSelectedIndex());
  LPanel::OnConditionsChanged(conditions);
}

QVRESULT LTabControl::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = LPanel::ApplyDescriptor(descriptor);
  // Passes a copy, because SelectTab assigns m_selectedTabName and emits notifications while it
  // still reads the name.
  if (IsInitialized()) SelectTab(String(m_selectedTabName));
  return result;
}

QVRESULT LTabControl::Initialize() {
  if (LPanel::Initialize() < 0) return E_FAIL;
  m_buttonHolder = GetChild(u"buttonHolder");
  m_pageHolder = GetChild(u"pageHolder");
  // Fails before any subscription when there is no tab, or when the first child in tab-stop order
  // is not an LButton.
  const QVRESULT selected = SelectTabAt(0);
  if (selected < 0) return selected;
  try {
    m_tabHandlers = RCPtr<TabHandlers>(new TabHandlers(this));
    const ULONG count = GetTabCount();
    for (ULONG index = 0; index < count; ++index) {
      const RCPtr<LControl>& button = m_buttonHolder->GetChildren().GetAt(index, InsertionOrder);
      if (dynamic_cast<LButton*>(button.Get()) == nullptr) continue;
      // A failed registration throws and is caught below as E_FAIL. The table keeps the
      // registrations made before the failure.
      QV_THROW_IF_FAILED(m_tabHandlers->RegisterForNotification(&LTabControl::OnTabButtonClicked, button, NID_LEFT_CLICK),
                         "Qv::LTabControl::Initialize");
    }
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return selected;
}

ULONG LTabControl::GetTabCount() const { return m_buttonHolder ? m_buttonHolder->GetChildren().Count() : 0; }

LONG LTabControl::GetTabIndex(const String& name) const {
  // Counts down, so with duplicate names the later tab wins. For buttons "a", "b", "a", the name
  // "a" gives index 2.
  for (ULONG index = GetTabCount(); index-- > 0;) {
    if (m_buttonHolder->GetChildren().GetAt(index, InsertionOrder)->GetName() == name) return static_cast<LONG>(index);
  }
  return -1;
}

LControl::String LTabControl::GetTabName(ULONG index) const {
  if (index >= GetTabCount()) return String();
  return m_buttonHolder->GetChildren().GetAt(index, InsertionOrder)->GetName();
}

LONG LTabControl::GetSelectedIndex() const { return GetTabIndex(m_selectedTabName); }

RCPtr<LControl> LTabControl::GetSelectedPage() const {
  const LONG selected = GetSelectedIndex();
  if (selected < 0 || !m_pageHolder) return nullptr;
  const ChildControlList& pages = m_pageHolder->GetChildren();
  if (static_cast<ULONG>(selected) >= pages.Count()) return nullptr;
  return pages.GetAt(static_cast<ULONG>(selected), InsertionOrder);
}

RCPtr<LControl> LTabControl::GetPage(const String& name) {
  if (GetTabIndex(name) < 0 || !m_pageHolder) return nullptr;
  // A local reference keeps the holder alive while FindOrCreateChild may create the page.
  const RCPtr<LControl> pageHolder = m_pageHolder;
  return pageHolder->FindOrCreateChild(name);
}

RCPtr<LControl> LTabControl::GetPageAt(ULONG index) {
  if (index >= GetTabCount()) return nullptr;
  return GetPage(GetTabName(index));
}

RCPtr<LControl> LTabControl::GetTabButton(const String& name) const {
  const LONG index = GetTabIndex(name);
  return index < 0 ? nullptr : GetTabButtonAt(static_cast<ULONG>(index));
}

RCPtr<LControl> LTabControl::GetTabButtonAt(ULONG index) const {
  if (index >= GetTabCount()) return nullptr;
  return m_buttonHolder->GetChildren().GetAt(index, InsertionOrder);
}

QVRESULT LTabControl::SelectTab(const String& name) {
  if (!m_buttonHolder || !m_pageHolder) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const LONG current = GetSelectedIndex();
  const LONG wanted = GetTabIndex(name);
  // A name that no tab bears is refused only while a tab is selected. With nothing selected it
  // goes on, with wanted at -1.
  if (current >= 0 && wanted < 0) return E_FAIL;
  if (current >= 0 && current != wanted) {
    const RCPtr<LTabBecomingUnselectedParams> leaving(new LTabBecomingUnselectedParams(current, wanted));
    Emit(NID_TAB_BECOMING_UNSELECTED, leaving);
    // A receiver that wrote another index restarts the selection through SelectTabAt with that
    // index, which counts in tab-stop order. Writing the current index also takes this path.
    if (leaving->NewIndex != wanted) return SelectTabAt(static_cast<ULONG>(leaving->NewIndex));
  }
  // Goes through GetPageAt, so hiding a tab's page creates it first when it is missing.
  for (ULONG index = GetTabCount(); index-- > 0;) {
    if (static_cast<LONG>(index) == wanted) continue;
    if (const RCPtr<LControl> page = GetPageAt(index)) page->SetVisible(false);
  }
  m_selectedTabName = name;
  OnTabSelected(wanted);
  if (wanted >= 0) {
    if (const RCPtr<LControl> page = GetPageAt(static_cast<ULONG>(wanted))) page->SetVisible(true);
  }
  // Sent even when wanted is -1, and then with a null page.
  Emit(NID_TAB_SELECTED, GetSelectedPage());
  return 0;
}

QVRESULT LTabControl::SelectTabAt(ULONG index) {
  if (!m_buttonHolder || index >= GetTabCount()) return E_FAIL;
  // Tab-stop order here, unlike the insertion order of every other index.
  const RCPtr<LControl>& button = m_buttonHolder->GetChildren().GetAt(index, TabOrder);
  if (dynamic_cast<LButton*>(button.Get()) == nullptr) return E_FAIL;
  return SelectTab(String(button->GetName()));
}

NHRESULT LTabControl::OnTabButtonClicked(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr&) {
  // The distributor of the click is the button itself. Anything that is not a control is ignored.
  const RCPtr<LControl> button(dynamic_cast<LControl*>(distributor.Get()));
  if (!button) return 1;
  const String name = button->GetName();
  const LONG clicked = GetTabIndex(name);
  if (clicked >= 0) Emit(NID_TAB_BUTTON_CLICKED, button);
  SelectTab(name);
  const LONG selected = GetSelectedIndex();
  if (selected < 0) return 1;
  // The selection ended elsewhere because a receiver cancelled or redirected. Setting the
  // normalized value to 1.0 turns the selected tab's button back on, since the click may have
  // changed the clicked button.
  if (selected != clicked) {
    if (const RCPtr<LControl> selectedButton = GetTabButtonAt(static_cast<ULONG>(selected))) {
      selectedButton->SetNormalizedValue(1.0);
    }
  }
  FocusPageAt(selected);
  // 1 ends the dispatch, so the panel's handlers never see a tab button's click.
  return 1;
}

void LTabControl::FocusPageAt(LONG index) {
  if (index < 0) return;
  if (const RCPtr<LControl> page = GetPageAt(static_cast<ULONG>(index))) page->TakeFocus(true);
}

}  // namespace Qv
