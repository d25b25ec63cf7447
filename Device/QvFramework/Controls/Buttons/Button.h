// The framework's push, toggle and radio button in one class. Its state is the normalised value
// (on from 0.5); it shows one of fourteen looks, 7 x state + sub-look, chosen from that state and
// its conditions. With "AUTO_VALUE_SET" a click toggles the value (a radio button always turns on
// and clears its radio siblings); with auto-repeat, holding the left button emits
// "NID_BUTTON_AUTOREPEAT" at once, after the repeat delay and then every period while the pointer
// stays inside; Enter and "NID_SIMULATE_CLICK" show the pressed look for a moment and then click.
//
// Timing runs on the application's idle passes (OnTimer) through idle requests, one while a
// repeat runs and one while a simulated press shows.
//
// Reentry. Handlers of "NID_BUTTON_AUTOREPEAT", "NID_LEFT_CLICK" and "NID_VALUE_CHANGE" may destroy
// the button: every entry that emits holds the button for the call and stops once it left its
// place in the tree.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"

#include <functional>

namespace Qv {

class LButton : public LControl {
 public:
  using ButtonHandlers = LNotificationHandler<LButton>;

  // Sub-looks of a state; the look index is LooksPerState x state + sub-look.
  static constexpr LONG NormalLook = 0;
  static constexpr LONG HoverLook = 1;
  static constexpr LONG PressedLook = 2;
  static constexpr LONG FocusedLook = 3;
  static constexpr LONG FocusedHoverLook = 4;
  static constexpr LONG FocusedPressedLook = 5;
  static constexpr LONG DisabledLook = 6;
  static constexpr LONG LooksPerState = 7;

  LButton(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}
  ~LButton() override;

  // Through the button's own handler table first, then the base's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Radio exclusivity, then the look.
  void OnValueChanged() override;
  // Starts, re-bases and stops the auto-repeat; then the look.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override;
  // "BUTTON_OFF" ... "BUTTON_ON_DISABLED" for 0 to 13, else the base's names.
  String GetLookIndexName(LONG index) const override;
  QVRESULT SetEnabled(bool enabled) override;
  // With auto value set: a radio button turns on, another toggles.
  void LeftClickAction(const ConstRCPtr<LMouseButtonParam>& param) override;
  // A display-only button takes no hits.
  bool ContainsPoint(PointT<LONG> point) const override;
  // Enter without modifier: a simulated click, 0. Other keys: 1.
  QVRESULT OnKey(const RCPtr<LKeyParam>& key) override;
  // Ends a simulated press once its duration passed, then steps the auto-repeat.
  void OnTimer() override;
  // The base's; then the table with "NID_SIMULATE_CLICK" and the create parameters
  // "AUTO_VALUE_SET" and "IS_RADIO". A failing base result is returned at once.
  QVRESULT Initialize() override;
  // The button's text while it is clipped, else the tooltip text.
  String GetToolTipText() const override;

  // 0.
  virtual QVRESULT SetAutoValueSet(bool autoValueSet);
  // 0.
  virtual QVRESULT SetIsRadio(bool radio);
  // Value 1.0 for true, 0.0 for false: whether the button is on afterwards.
  virtual bool SetOn(bool on);
  // Selects the look of the present state and conditions. 0.
  virtual QVRESULT UpdateLook();
  // Shows the pressed look, takes the focus and clicks at the first idle pass after the press
  // duration; a press still showing is completed at once first. The invalidation's result.
  virtual QVRESULT SimulateClick();

  // Also stops a repeat that runs.
  void SetAutoRepeat(bool autoRepeat);
  // Seconds between repeats and before the first one.
  void SetAutoRepeatTiming(double period, double delay);
  void SetDisplayOnly(bool displayOnly) { m_displayOnly = displayOnly; }
  void SetKeepPressedOutside(bool keep) { m_keepPressedOutside = keep; }

  bool IsOn() const { return GetNormalizedValue() >= 0.5; }
  bool GetAutoValueSet() const { return m_autoValueSet; }
  bool IsRadio() const { return m_radio; }
  bool IsAutoRepeat() const { return m_autoRepeat; }
  bool IsRepeating() const { return m_repeating; }
  bool IsDisplayOnly() const { return m_displayOnly; }
  bool IsSimulatedPressShowing() const { return m_simulatedPress; }

 protected:
  // The sub-look for the conditions, pressing or not (what counts as pressing is the class's):
  // pressed while pressing inside (anywhere with keep pressed outside), else hover while inside,
  // else normal; the focused forms with focus, disabled when disabled up the tree.
  LONG ChooseSubLook(ULONG conditions, bool pressing) const;
  // Selects look LooksPerState x state + sub-look; an index past every look (a huge state) is
  // refused as SelectLook refuses one past the look list.
  void SelectStateLook(LONG state, LONG subLook);
  // The look a simulated press shows: the pressed look of the state, without focus.
  virtual void SelectSimulatedPressLook();
  // Emits the notification, holding the button: false when a handler took the button out of its
  // place in the tree (destroyed or moved), so the caller stops.
  bool EmitAndStay(const WCHAR* name);
  // A left click at (0, 0) with the modifier keys the root window reports, as a simulated click
  // completes: false when a handler took the button out of its place.
  bool ClickFromCode();

 private:
  // Runs the call holding the button: false when the button left its place in the tree meanwhile.
  bool StaysPlacedAfter(const std::function<void()>& call);
  // "NID_SIMULATE_CLICK": a simulated click when enabled up the tree. 1.
  NHRESULT OnSimulateClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);
  // Reads the two boolean create parameters.
  void ApplyButtonParams();
  void ClearRadioSiblings();

  RCPtr<ButtonHandlers> m_buttonHandlers;
  bool m_autoValueSet = false;
  bool m_radio = false;
  bool m_autoRepeat = false;
  bool m_displayOnly = false;
  bool m_repeating = false;
  bool m_keepPressedOutside = false;
  double m_repeatPeriod = 0.1;
  double m_repeatDelay = 0.3;
  double m_repeatLastTime = 0.0;
  double m_repeatCountdown = 0.0;
  double m_pressDuration = 0.15;
  double m_pressStart = 0.0;
  bool m_simulatedPress = false;
};

}  // namespace Qv
