/*
 * Couples a drop-down control to a slider held in its "dropDownPanel" child. Initialize binds and
 * hides the panel, creates the combo slider's handler table and subscribes to the slider's value
 * changes. Values then flow both ways: SetNormalizedValue and OnValueChanged push the control's
 * value into the slider, and OnSliderValueChange pulls the slider's value back. ShowDropDownPanel
 * sets the panel's x, lets the drop-down base place it, and only then shows it. The handler table
 * is made only once a panel is found, so without a panel every notification goes straight to the
 * base.
 */
#include "Device/QvFramework/Controls/Values/ComboSlider.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"


namespace Qv {

namespace {

constexpr WCHAR DropDownPanelName[] = u"dropDownPanel";
constexpr WCHAR SliderName[] = u"slider";

}  // namespace

LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboSlider::~LComboSlider() {
  if (m_comboSliderHandlers) m_comboSliderHandlers->DetachOwner();
}

void LComboSlider::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                       const ConstNotificationRCPtr& notification) {
  if (IsInitialized() && m_comboSliderHandlers) {
    // A local reference keeps the table alive through dispatch; a handled notification skips the
    // base.
    const RCPtr<ComboSliderHandlers> table = m_comboSliderHandlers;
    const RCPtr<LControl> keepAlive(this);
    if (table->Dispatch(distributor, notification)) return;
  }
  LDropDownControl::ReceiveNotification(distributor, notification);
}

QVRESULT LComboSlider::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_comboSliderHandlers) m_comboSliderHandlers->UnregisterForNotification(distributor.Get(), name);
  return LDropDownControl::UnregisterForNotification(distributor, name);
}

RCPtr<LControl> LComboSlider::GetSliderChild() const {
  // Looked up on every call, so it follows changes to the panel's children; null without a panel.
  return m_dropDownPanel ? m_dropDownPanel->GetChild(SliderName) : nullptr;
}

// The cast gives null when the "slider" child is not an LSlider.
RCPtr<LSlider> LComboSlider::GetSlider() const { return RCPtr<LSlider>(dynamic_cast<LSlider*>(GetSliderChild().Get())); }

double LComboSlider::SetNormalizedValue(double value) {
  const RCPtr<LControl> keepAlive(this);
  // The slider's own result is ignored; the value returned is the base's.
  if (const RCPtr<LControl> slider = GetSliderChild()) slider->SetNormalizedValue(value);
  return LDropDownControl::SetNormalizedValue(value);
}

void LComboSlider::OnValueChanged() {
  const double value = GetNormalizedValue();
  if (const RCPtr<LControl> slider = GetSliderChild()) slider->SetNormalizedValue(value);
  // Shows the value in the control's own range, formatted with no decimal places.
  SetText(String::Format(u"%0.0f", NormalizedToValue(value)));
}

NHRESULT LComboSlider::OnSliderValueChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  const RCPtr<LControl> slider = GetSliderChild();
  // This returns 1 even when there is no slider.
  if (!slider) return 1;
  const double value = slider->GetNormalizedValue();
  // When the values already agree, setting again would change nothing. Instead the value is sent
  // on once more, normalised and in range.
  if (value == GetNormalizedValue()) {
    Emit(NID_VALUE_CHANGE, RCPtr<LValueParam>(new LValueParam(value, NormalizedToValue(value))));
    return 1;
  }
  SetNormalizedValue(value);
  return 1;
}

QVRESULT LComboSlider::OnKey(const RCPtr<LKeyParam>& key) { return OpenOrCloseByKey(key); }

void LComboSlider::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  const RCPtr<LControl> keepAlive(this);
  LDropDownControl::OnConditionsChanged(conditions);
  // The look is chosen after the base has applied the new conditions.
  SelectLook(ChooseDropDownLook());
}

QVRESULT LComboSlider::ProcessKey(const RCPtr<LKeyParam>& key) { return PassKeyFromInside(key); }

QVRESULT LComboSlider::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_dropDownPanel = RCPtr<LPanel>(dynamic_cast<LPanel*>(GetChild(DropDownPanelName).Get()));
  // A missing panel is not a failure; the control simply never opens.
  if (!m_dropDownPanel) return 0;
  m_dropDownPanel->SetVisible(false);
  // The table is created only here, after the panel is found.
  m_comboSliderHandlers = RCPtr<ComboSliderHandlers>(new ComboSliderHandlers(this));
  const RCPtr<LControl> slider = GetSliderChild();
  // Without a slider the panel is still bound and hidden, but nothing is subscribed.
  if (!slider) return 0;
  m_comboSliderHandlers->RegisterForNotification(&LComboSlider::OnSliderValueChange, slider, NID_VALUE_CHANGE);
  // Notify-on-release is set only when the child is an LSlider.
  if (auto* linear = dynamic_cast<LSlider*>(slider.Get())) linear->SetNotifyOnRelease(true);
  return 0;
}

QVRESULT LComboSlider::BindChildren() {
  if (m_dropDownPanel) m_dropDownPanel->SetVisible(false);
  return 0;
}

bool LComboSlider::IsShowingDropDown() const { return IsViewShowing(m_dropDownPanel.Get()); }

QVRESULT LComboSlider::ShowDropDown(bool show) { return ShowDropDownPanel(show); }

RCPtr<LControl> LComboSlider::GetDropDownView() const { return m_dropDownPanel; }

LONG LComboSlider::GetDropDownExtent(float room) {
  return m_dropDownPanel ? FitExtent(room, m_dropDownPanel->GetSize().y) : 0;
}

double LComboSlider::ComputePanelX() {
  const ConstRCPtr<LControlDescriptor>& descriptor = m_dropDownPanel->GetDescriptor();
  // The skin's x is used when there is one, rather than the current x, which an earlier opening
  // may have shifted.
  const double x = descriptor && descriptor->GetLayoutDescriptor()
                       ? descriptor->GetLayoutDescriptor()->XPosition.AbsoluteOffset
                       : m_dropDownPanel->GetPosition().x;
  return FitViewX(x, m_dropDownPanel->GetSize().x, false);
}

QVRESULT LComboSlider::ShowDropDownPanel(bool show) {
  // Without a panel nothing is shown or hidden.
  if (!m_dropDownPanel) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LPanel> panel = m_dropDownPanel;
  if (show) {
    // x is set before the base places the panel, and the panel becomes visible last; closing only
    // hides it.
    MoveViewToX(*panel, ComputePanelX());
    PlaceDropDown();
  }
  panel->SetVisible(show);
  return 0;
}

}  // namespace Qv
