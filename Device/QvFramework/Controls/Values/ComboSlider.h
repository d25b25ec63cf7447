// The combo slider: a drop-down control that shows its value as text ("%0.0f" of the value in its
// range) and drops down its child "dropDownPanel", a panel holding a slider ("slider") with which
// the user sets the value. The two share the normalised value both ways, each with its own range;
// at the end of a slider drag the slider's notify-on-release reaches the combo slider, which sends
// one more "NID_VALUE_CHANGE" with the final value. The panel opens below or above the control as
// the drop-down base places it, shifted left to stay within the top-level control.
//
// Without the panel the control keeps its value and text and does not open; without the slider the
// panel still opens, with nothing to couple.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

class LPanel;
class LSlider;

class LComboSlider : public LDropDownControl {
 public:
  using ComboSliderHandlers = LNotificationHandler<LComboSlider>;

  LComboSlider(const RCPtr<LControl>& parent, const String& name);
  ~LComboSlider() override;

  // Through the combo slider's own handler table first, then the drop-down base's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The slider's first (while the user drags it, its pending value), then the control's own. The
  // stored value.
  double SetNormalizedValue(double value) override;
  // Hands the value to the slider and shows it as text.
  void OnValueChanged() override;
  // Down or Enter opens the closed control, Escape closes the open one: 0. Others 1.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // The drop-down's handling, then the look the combo box would show.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // A key the open panel's controls left: Escape closes; other keys skip the panels above for the
  // window's and the application's hot keys (PassKeyFromInside).
  QVRESULT ProcessKey(const RCPtr<LKeyParam>& key) override;
  // The base's (E_FAIL when it fails); binds and hides the panel and subscribes to the slider's
  // value, which then notifies once more on release. 0.
  QVRESULT Initialize() override;
  // Hides the panel. 0.
  QVRESULT BindChildren() override;

  bool IsShowingDropDown() const override;
  // ShowDropDownPanel.
  QVRESULT ShowDropDown(bool show) override;
  RCPtr<LControl> GetDropDownView() const override;
  // The smaller of the room and the panel's height, truncated; 0 without panel.
  LONG GetDropDownExtent(float room) override;

  // Opening places the panel at its skin's x, shifted left (never past the top-level control's
  // left edge) when it would reach past the top-level control's right edge, and below or above
  // the control; then shows or hides it. E_FAIL without panel, else 0.
  virtual QVRESULT ShowDropDownPanel(bool show);

  const RCPtr<LPanel>& GetDropDownPanel() const { return m_dropDownPanel; }
  // The panel's "slider" child, looked up at each call; null when there is none.
  RCPtr<LSlider> GetSlider() const;

 private:
  // "NID_VALUE_CHANGE" from the slider: takes its value, or, when the two agree already (the end
  // of a drag), announces the value once more. 1.
  NHRESULT OnSliderValueChange(const NotificationDistributorRCPtr& distributor,
                               const ConstNotificationRCPtr& notification);
  // The panel's "slider" child, of any class.
  RCPtr<LControl> GetSliderChild() const;
  // The x offset the panel takes at opening.
  double ComputePanelX();

  RCPtr<ComboSliderHandlers> m_comboSliderHandlers;
  RCPtr<LPanel> m_dropDownPanel;
};

}  // namespace Qv
