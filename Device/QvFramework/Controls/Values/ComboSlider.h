// The combo slider: a drop-down control that shows a value as text and, opened, shows its
// "dropDownPanel" child (a panel holding a slider). Its least form: the panel is bound, hidden
// until the drop-down opens and placed below or above the box by the drop-down base; the slider
// coupling, the value text and the keys come later.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

class LComboSlider : public LDropDownControl {
 public:
  LComboSlider(const RCPtr<LControl>& parent, const String& name);
  ~LComboSlider() override;

  // The panel exists, is visible and has a size.
  bool IsShowingDropDown() const override;
  // Opening places the panel below or above the box and shows it; closing hides it. E_FAIL
  // without panel, else 0.
  QVRESULT ShowDropDown(bool show) override;
  RCPtr<LControl> GetDropDownView() const override { return m_dropDownPanel; }
  // The smaller of the room and the panel's height, truncated; 0 without panel.
  LONG GetDropDownExtent(float room) override;

  // The drop-down base's; then the "dropDownPanel" child when it is a panel, hidden.
  QVRESULT Initialize() override;
  // Hides the panel. 0.
  QVRESULT BindChildren() override;

  const RCPtr<LPanel>& GetDropDownPanel() const { return m_dropDownPanel; }

 private:
  RCPtr<LPanel> m_dropDownPanel;
};

}  // namespace Qv
