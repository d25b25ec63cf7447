#include "Device/QvFramework/Controls/Values/ComboSlider.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Qv {

namespace {

constexpr WCHAR DropDownPanelName[] = u"dropDownPanel";

}  // namespace

LComboSlider::LComboSlider(const RCPtr<LControl>& parent, const String& name) : LDropDownControl(parent, name) {}

LComboSlider::~LComboSlider() = default;

QVRESULT LComboSlider::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  if (LDropDownControl::Initialize() < 0) return E_FAIL;
  m_dropDownPanel = RCPtr<LPanel>(dynamic_cast<LPanel*>(GetChild(DropDownPanelName).Get()));
  if (m_dropDownPanel) m_dropDownPanel->SetVisible(false);
  return 0;
}

QVRESULT LComboSlider::BindChildren() {
  if (m_dropDownPanel) m_dropDownPanel->SetVisible(false);
  return 0;
}

bool LComboSlider::IsShowingDropDown() const {
  return m_dropDownPanel && m_dropDownPanel->IsVisible() && m_dropDownPanel->GetSize().x > 0 &&
         m_dropDownPanel->GetSize().y > 0;
}

QVRESULT LComboSlider::ShowDropDown(bool show) {
  if (!m_dropDownPanel) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LPanel> panel = m_dropDownPanel;
  if (show) PlaceDropDown();
  panel->SetVisible(show);
  return 0;
}

LONG LComboSlider::GetDropDownExtent(float room) {
  if (!m_dropDownPanel) return 0;
  const double extent = std::min(static_cast<double>(room), m_dropDownPanel->GetSize().y);
  // A room from a window of no height is negative; NaN reads as none.
  if (!(extent > 0.0)) return 0;
  return static_cast<LONG>(std::min(extent, static_cast<double>(LONG_MAX)));
}

}  // namespace Qv
