// A drop-down control that shows a value as text and drops down its child "view", a scroll view
// that edits the value (a panel with a slider, say). The two share one normalised value both ways:
// a change in the view sets the combo view's, and setting the combo view's sets the view's. The
// text is the value in the control's range with a chosen number of decimals.
//
// Without a "view" scroll view the control still initialises but never opens, and its value is
// not mirrored.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Lists/DropDownControl.h"

namespace Qv {

class LScrollView;

class LComboView : public LDropDownControl {
 public:
  using ComboViewHandlers = LNotificationHandler<LComboView>;
  // More digits than a double holds are never shown.
  static constexpr LONG MaximumDecimals = 17;

  LComboView(const RCPtr<LControl>& parent, const String& name);
  ~LComboView() override;

  // --- The drop-down ---
  bool IsShowingDropDown() const override;
  // Closing hides the view: 0. Opening sends "NID_DROPDOWN_OPENING", moves the view to its skin's
  // x within the top-level control, places it below or above, shows it and gives it the focus: 0.
  // E_FAIL without view.
  QVRESULT ShowDropDown(bool open) override;
  RCPtr<LControl> GetDropDownView() const override;
  // The smaller of the room and the view's height.
  LONG GetDropDownExtent(float room) override;
  const RCPtr<LScrollView>& GetView() const { return m_view; }

  // --- The value ---
  // The view takes the value first; then the control stores it (a change sends
  // "NID_VALUE_CHANGE" and updates the text). The stored value.
  double SetNormalizedValue(double value) override;
  // UpdateValueText.
  void OnValueChanged() override;
  // The view takes the value; the text shows it in the control's range, with the decimals.
  void UpdateValueText();
  // Digits after the decimal point, kept within 0 ... MaximumDecimals.
  void SetDecimals(LONG decimals);
  LONG GetDecimals() const { return m_decimals; }

  // --- Overrides ---
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The drop-down's handling, then the combo box's look.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  String GetLookIndexName(LONG index) const override;
  // E_FAIL when the drop-down's fails. With a "view": closed, its value changes followed. 0.
  QVRESULT Initialize() override;

 private:
  NHRESULT OnViewValueChanged(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);

  RCPtr<ComboViewHandlers> m_comboViewHandlers;
  RCPtr<LScrollView> m_view;
  LONG m_decimals = 0;
};

}  // namespace Qv
