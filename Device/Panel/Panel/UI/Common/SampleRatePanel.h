// The panel that shows the device's sample rate and lets the user choose one of the rates the
// device supports, from a combo box of rates ("comboBoxSampleRate"), from up to eight radio
// buttons of fixed rates ("button8000" ... "button192000"), or both; every part is optional.
// The user's choice is announced as "NID_SAMPLE_RATE_CHANGE" with a LHolder<double> holding the
// rate; the panel's own changes of the combo box announce nothing.
//
// While it follows the device's rate (a combo box alone on an external clock) it shows the rate
// the device reports; otherwise the rate chosen from the list. A rate the device offers that has
// a button in the panel's range but no button in the skin is reported in a message box, once
// per rate and list.
//
// Rates come from the device: NaN, infinite or negative rates and long lists are shown as they
// come, and a selection that names no stored rate is ignored.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"

namespace Qv {

class LSampleRatePanel : public LPanel {
 public:
  using SampleRateHandlers = LNotificationHandler<LSampleRatePanel>;

  static constexpr ULONG RateButtonCount = 8;
  // The rate of each button, in the order of the button names.
  static constexpr double ButtonRates[RateButtonCount] = {8000.0,  22050.0, 44100.0,  48000.0,
                                                          88200.0, 96000.0, 176400.0, 192000.0};
  // Flags of the message box about an unsupported rate: the error icon and one OK button.
  static constexpr UINT UnsupportedRateBoxFlags = 0x10;

  LSampleRatePanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LSampleRatePanel() override;

  // Through the panel's own handler table first (once initialised), then the panel level.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // The panel's (its failure returned); then binds the combo box and the rate buttons (radio
  // buttons) that the skin has. 0.
  QVRESULT Initialize() override;

  // Stores the device's rate (always) and, while following it, shows it in the combo box;
  // otherwise puts the combo box back on the current index, which a pick the device refused left:
  // 0. E_NOTIMPL with neither combo box nor buttons.
  virtual QVRESULT SetSampleRate(double rate);
  // The device's rates, the index of the current (or locked) one, and whether the user may
  // choose. E_INVALIDARG for no rates or an index past them, E_NOTIMPL with neither combo box nor
  // buttons: nothing stored. 1 when neither the list nor the index changed, else 0.
  virtual QVRESULT SetSupportedRates(const Array<double>& rates, ULONG index, bool selectable);
  // An external clock with a combo box alone follows the device's rate; otherwise the panel
  // shows the rate at the current index.
  virtual void SetExternalClock(bool external);

  double GetSampleRate() const { return m_sampleRate; }
  bool HasRateButtons() const;
  bool IsFollowingDeviceRate() const { return m_followDeviceRate; }
  ULONG GetCurrentIndex() const { return m_currentIndex; }
  const Array<double>& GetRates() const { return m_rates; }

 private:
  // The combo box shows the rate ("44100"), its notifications not taken as the user's.
  void ShowRateInComboBox(double rate);
  // The combo box selects the current index and shows its rate again, unannounced, when the user's
  // pick moved it off.
  void ReselectCurrentRate();
  // Enables the buttons of the listed rates (locked: only the current one), switches the current
  // one on and, while the focus is in the panel, gives it the focus.
  void UpdateRateButtons(bool locked);
  // The message box about a rate the skin has no button for.
  void ReportUnsupportedRate(double rate);
  QVRESULT PostSampleRateChange(double rate);

  NHRESULT OnComboSelectionChange(const NotificationDistributorRCPtr& distributor,
                                  const ConstNotificationRCPtr& notification);
  NHRESULT OnRateButtonClick(const NotificationDistributorRCPtr& distributor,
                             const ConstNotificationRCPtr& notification);

  RCPtr<SampleRateHandlers> m_handlers;
  RCPtr<LComboBox> m_comboBox;
  RCPtr<LButton> m_rateButtons[RateButtonCount];
  Array<double> m_rates;
  ULONG m_currentIndex = 0;
  double m_sampleRate = 0.0;
  bool m_followDeviceRate = true;
  bool m_updating = false;
};

}  // namespace Qv
