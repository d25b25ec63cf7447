/*
 * Implements a drop-down that shows a value as text and drops down the "view" child scroll view,
 * which is cached in m_view at Initialize. The value travels both ways. The view's
 * "NID_VALUE_CHANGE" reaches OnViewValueChanged, which calls SetNormalizedValue.
 * SetNormalizedValue writes the value into the view and then stores it through the base.
 * OnValueChanged reformats the text through UpdateValueText. Looks come from the base's
 * ChooseDropDownLook, and LookNames gives their names.
 */
#include "Device/QvFramework/Controls/Lists/ComboView.h"

#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>
#include <iterator>

namespace Qv {

namespace {

constexpr WCHAR ViewName[] = u"view";
// The look names are indexed by look number, and an index outside the table falls through to the
// base in GetLookIndexName.
constexpr const WCHAR* LookNames[] = {u"COMBO_VIEW_CLOSED",         u"COMBO_VIEW_CLOSED_FOCUSED",
                                      u"COMBO_VIEW_CLOSED_HOVER",   u"COMBO_VIEW_CLOSED_HOVER_FOCUSED",
                                      u"COMBO_VIEW_OPEN_FOCUSED",   u"COMBO_VIEW_OPEN_HOVER_FOCUSED",
                                      u"COMBO_VIEW_DISABLED"};

}  // namespace

LComboView::LComboView(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboView::~LComboView() {
  // The reference-counted handler table can outlive this control, so it is told that its owner is
  // gone.
  if (m_comboViewHandlers) m_comboViewHandlers->DetachOwner();
}

QVRESULT LComboView::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  // A missing child, or one that is not a scroll view, leaves m_view null. Initialization still
  // succeeds, but the control never opens and no value is mirrored.
  m_view = RCPtr<LScrollView>(dynamic_cast<LScrollView*>(GetChild(ViewName).Get()));
  if (!m_view) return 0;
  // The view starts hidden, whatever visibility the skin gave it.
  ShowDropDown(false);
  m_comboViewHandlers = RCPtr<ComboViewHandlers>(new ComboViewHandlers(this));
  m_comboViewHandlers->RegisterForNotification(&LComboView::OnViewValueChanged, m_view, NID_VALUE_CHANGE);
  return 0;
}

// --- Notifications ---

void LComboView::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                     const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_comboViewHandlers) {
    const RCPtr<ComboViewHandlers> table = m_comboViewHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LDropDownControl::ReceiveNotification(distributor, notification);
}

QVRESULT LComboView::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_comboViewHandlers) m_comboViewHandlers->UnregisterForNotification(distributor.Get(), name);
  return LDropDownControl::UnregisterForNotification(distributor, name);
}

NHRESULT LComboView::OnViewValueChanged(const NotificationDistributorRCPtr& /*distributor*/,
                                        const ConstNotificationRCPtr& /*notification*/) {
  // The view's value goes back through SetNormalizedValue, which also writes it into the view
  // again before storing it here.
  if (m_view) SetNormalizedValue(m_view->GetNormalizedValue());
  return 1;
}

// --- The value ---

double LComboView::SetNormalizedValue(double value) {
  const RCPtr<LControl> keepAlive(this);
  if (m_view) m_view->SetNormalizedValue(value);
  // The returned value is whatever the base stored, not necessarily the argument.
  return LDropDownControl::SetNormalizedValue(value);
}

void LComboView::OnValueChanged() { UpdateValueText(); }

void LComboView::UpdateValueText() {
  const RCPtr<LControl> keepAlive(this);
  const double value = GetNormalizedValue();
  if (m_view) m_view->SetNormalizedValue(value);
  // A printf format is built from m_decimals: 2 yields "%0.2f", because "%%" gives a literal
  // percent sign. A value mapped to 3.14159 then shows as "3.14". With 0 decimals the format is
  // "%0.0f".
  const String format = m_decimals == 0 ? String(u"%0.0f") : String::Format(u"%%0.%df", static_cast<int>(m_decimals));
  SetText(String::Format(format.GetCString(), NormalizedToValue(value)));
}

// For example, -1 becomes 0 and 20 becomes 17. The shown text is not refreshed until
// UpdateValueText next runs.
void LComboView::SetDecimals(LONG decimals) { m_decimals = std::clamp(decimals, LONG{0}, MaximumDecimals); }

// --- The drop-down ---

bool LComboView::IsShowingDropDown() const { return IsViewShowing(m_view.Get()); }

RCPtr<LControl> LComboView::GetDropDownView() const { return m_view; }

// For example, a room of 250 with a view 400 high gives 250. Without a view the result is 0.
LONG LComboView::GetDropDownExtent(float room) { return m_view ? FitExtent(room, m_view->GetSize().y) : 0; }

QVRESULT LComboView::ShowDropDown(bool open) {
  if (!m_view) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LScrollView> view = m_view;
  if (!open) {
    view->SetVisible(false);
    return 0;
  }
  // "NID_DROPDOWN_OPENING" is sent before the view is positioned or shown.
  Emit(NID_DROPDOWN_OPENING);
  const ConstRCPtr<LControlDescriptor>& descriptor = view->GetDescriptor();
  // The x comes from the skin's layout descriptor, or from the view's current x when there is
  // none. Either way it is multiplied by the scale factor, and keepLeftEdge true also pushes the
  // view right when its left edge would fall left of the top-level control.
  const double skinX = descriptor && descriptor->GetLayoutDescriptor()
                           ? descriptor->GetLayoutDescriptor()->XPosition.AbsoluteOffset
                           : view->GetPosition().x;
  MoveViewToX(*view, FitViewX(skinX * GetScaleFactor(), view->GetSize().x, true));
  PlaceDropDown();
  view->SetVisible(true);
  view->TakeFocus(true);
  return 0;
}

// --- Looks ---

LComboView::String LComboView::GetLookIndexName(LONG index) const {
  if (index >= 0 && index < static_cast<LONG>(std::size(LookNames))) return String(LookNames[index]);
  return LDropDownControl::GetLookIndexName(index);
}

void LComboView::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  const RCPtr<LControl> keepAlive(this);
  // The base runs first because it may open the view on this press, and the look chosen afterwards
  // then reflects the open view.
  LDropDownControl::OnConditionsChanged(conditions);
  SelectLook(ChooseDropDownLook());
}

}  // namespace Qv
