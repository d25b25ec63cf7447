#include "Device/QvFramework/Controls/Values/ComboSlider.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Values/Slider.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <algorithm>
#include <limits>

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
  return m_dropDownPanel ? m_dropDownPanel->GetChild(SliderName) : nullptr;
}

RCPtr<LSlider> LComboSlider::GetSlider() const { return RCPtr<LSlider>(dynamic_cast<LSlider*>(GetSliderChild().Get())); }

double LComboSlider::SetNormalizedValue(double value) {
  const RCPtr<LControl> keepAlive(this);
  if (const RCPtr<LControl> slider = GetSliderChild()) slider->SetNormalizedValue(value);
  return LDropDownControl::SetNormalizedValue(value);
}

void LComboSlider::OnValueChanged() {
  const double value = GetNormalizedValue();
  if (const RCPtr<LControl> slider = GetSliderChild()) slider->SetNormalizedValue(value);
  SetText(String::Format(u"%0.0f", NormalizedToValue(value)));
}

NHRESULT LComboSlider::OnSliderValueChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  const RCPtr<LControl> slider = GetSliderChild();
  if (!slider) return 1;
  const double value = slider->GetNormalizedValue();
  if (value == GetNormalizedValue()) {
    Emit(NID_VALUE_CHANGE, RCPtr<LValueParam>(new LValueParam(value, NormalizedToValue(value))));
    return 1;
  }
  SetNormalizedValue(value);
  return 1;
}

QVRESULT LComboSlider::OnKey(const RCPtr<LKeyParam>& key) { return OpenOrCloseByKey(key); }

QVRESULT LComboSlider::ProcessKey(const RCPtr<LKeyParam>& key) {
  CloseOnEscape(key);
  return 0;
}

QVRESULT LComboSlider::Initialize() {
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_dropDownPanel = RCPtr<LPanel>(dynamic_cast<LPanel*>(GetChild(DropDownPanelName).Get()));
  if (!m_dropDownPanel) return 0;
  m_dropDownPanel->SetVisible(false);
  m_comboSliderHandlers = RCPtr<ComboSliderHandlers>(new ComboSliderHandlers(this));
  const RCPtr<LControl> slider = GetSliderChild();
  if (!slider) return 0;
  m_comboSliderHandlers->RegisterForNotification(&LComboSlider::OnSliderValueChange, slider, NID_VALUE_CHANGE);
  if (auto* linear = dynamic_cast<LSlider*>(slider.Get())) linear->SetNotifyOnRelease(true);
  return 0;
}

QVRESULT LComboSlider::BindChildren() {
  if (m_dropDownPanel) m_dropDownPanel->SetVisible(false);
  return 0;
}

bool LComboSlider::IsShowingDropDown() const { return m_dropDownPanel && m_dropDownPanel->IsVisible(); }

QVRESULT LComboSlider::ShowDropDown(bool show) { return ShowDropDownPanel(show); }

RCPtr<LControl> LComboSlider::GetDropDownView() const { return m_dropDownPanel; }

LONG LComboSlider::GetDropDownExtent(float room) {
  if (!m_dropDownPanel) return 0;
  const float extent = std::min(room, static_cast<float>(m_dropDownPanel->GetSize().y));
  // A room from outside may be anything; the extent stays a height.
  if (!(extent > 0.0f)) return 0;
  return extent >= static_cast<float>(std::numeric_limits<LONG>::max()) ? std::numeric_limits<LONG>::max()
                                                                         : static_cast<LONG>(extent);
}

double LComboSlider::ComputePanelX() const {
  const ConstRCPtr<LControlDescriptor>& descriptor = m_dropDownPanel->GetDescriptor();
  const double x = descriptor && descriptor->GetLayoutDescriptor()
                       ? descriptor->GetLayoutDescriptor()->XPosition.AbsoluteOffset
                       : m_dropDownPanel->GetPosition().x;
  const RCPtr<LControl> top = const_cast<LComboSlider*>(this)->GetTopLevelControl();
  if (!top) return x;
  PointT<double> point{x, 0.0};
  top->MapRectToControl(*this, point);
  const double width = m_dropDownPanel->GetSize().x;
  const double topWidth = top->GetSize().x;
  if (!(point.x + width > topWidth)) return x;
  point.x = std::max(topWidth - width, 0.0);
  MapRectToControl(*top, point);
  return point.x;
}

QVRESULT LComboSlider::ShowDropDownPanel(bool show) {
  if (!m_dropDownPanel) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LPanel> panel = m_dropDownPanel;
  if (show) {
    const double x = ComputePanelX();
    LayoutPosition position;
    LayoutSize size;
    if (panel->GetPlacement(0, position, size) >= 0 && position.AbsoluteOffset != x) {
      position.AbsoluteOffset = x;
      panel->SetPlacement(0, position, size);
    }
    PlaceDropDown();
  }
  panel->SetVisible(show);
  return 0;
}

}  // namespace Qv
