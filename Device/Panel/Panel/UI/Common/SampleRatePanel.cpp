/*
 * Binds a combo box and up to eight fixed-rate radio buttons found among the panel's children,
 * keeps the device's rate list, current index and reported rate, and mirrors them onto those
 * controls. The device side calls SetSupportedRates, SetSampleRate and SetExternalClock; each
 * writes to the combo box with m_updating set, so the selection changes that follow are dropped by
 * OnComboSelectionChange. The user's picks arrive through the handler table made in Initialize and
 * go out as NID_SAMPLE_RATE_CHANGE. Initialize must run first, since it finds the controls and
 * registers the handlers.
 */
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/Holder.h"

#include <stdexcept>

namespace Qv {

namespace {

// Names of children looked up with GetChild in Initialize.
constexpr WCHAR ComboBoxName[] = u"comboBoxSampleRate";
// Indexed like ButtonRates: slot 2 is "button44100" and rate 44100.0.
constexpr const WCHAR* ButtonNames[LSampleRatePanel::RateButtonCount] = {
    u"button8000", u"button22050", u"button44100", u"button48000",
    u"button88200", u"button96000", u"button176400", u"button192000"};

// String-table ids: ReportUnsupportedRate joins segment 1, the rate and segment 2 with spaces, and
// uses the title id for the caption.
constexpr WCHAR TitleId[] = u"SAMPLE_RATE_NOT_SUPPORTED_TITLE";
constexpr WCHAR Segment1Id[] = u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_1";
constexpr WCHAR Segment2Id[] = u"SAMPLE_RATE_NOT_SUPPORTED_MESSAGE_SEGMENT_2";

// The button slot of a rate that one of the buttons stands for; -1 for any other rate.
LONG ButtonSlotOf(double rate) {
  for (ULONG slot = 0; slot < LSampleRatePanel::RateButtonCount; ++slot) {
    // Exact comparison: 44100.0 finds slot 2, while 44100.5 or NaN finds none, so such a rate
    // never reaches a button or the report.
    if (LSampleRatePanel::ButtonRates[slot] == rate) return static_cast<LONG>(slot);
  }
  return -1;
}

// Order matters, so a reordered list counts as changed and rebuilds the items; a list holding NaN
// never equals itself and counts as changed on every call.
bool SameRates(const Array<double>& left, const Array<double>& right) {
  if (left.GetCount() != right.GetCount()) return false;
  for (ULONG index = 0; index < left.GetCount(); ++index) {
    if (left.GetAt(index) != right.GetAt(index)) return false;
  }
  return true;
}

}  // namespace

LSampleRatePanel::~LSampleRatePanel() {
  // The table exists only when Initialize got past the base initialisation.
  if (m_handlers) m_handlers->DetachOwner();
}

void LSampleRatePanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                           const ConstNotificationRCPtr& notification) {
  // Whether the panel is initialised goes along, so the handler table is used only after
  // Initialize; before that m_handlers is null.
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LSampleRatePanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                     const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LSampleRatePanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // A failing base initialisation returns before any child is looked up or any handler made.
  if (result < 0) return result;
  // A reference of its own keeps the panel alive to the end of this method, whatever the calls
  // below do with other references.
  const RCPtr<LControl> keepAlive(this);
  m_handlers = RCPtr<SampleRateHandlers>(new SampleRateHandlers(this));
  try {
    // A child that is missing or not a combo box leaves m_comboBox null; the methods using it
    // check for that.
    m_comboBox = RCPtr<LComboBox>(dynamic_cast<LComboBox*>(GetChild(ComboBoxName).Get()));
    if (m_comboBox) {
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LSampleRatePanel::OnComboSelectionChange, m_comboBox,
                                                             NID_SELECTION_CHANGE),
                         "LSampleRatePanel::Initialize");
    }
    for (ULONG slot = 0; slot < RateButtonCount; ++slot) {
      RCPtr<LButton>& button = m_rateButtons[slot];
      button = RCPtr<LButton>(dynamic_cast<LButton*>(GetChild(ButtonNames[slot]).Get()));
      if (!button) continue;
      button->SetIsRadio(true);
      QV_THROW_IF_FAILED(
          m_handlers->RegisterForNotification(&LSampleRatePanel::OnRateButtonClick, button, NID_LEFT_CLICK),
          "LSampleRatePanel::Initialize");
    }
  } catch (const std::runtime_error&) {
    // A failed registration throws; the base result, non-negative here, is returned and the
    // controls bound so far are kept.
    return result;
  }
  return 0;
}

bool LSampleRatePanel::HasRateButtons() const {
  for (const RCPtr<LButton>& button : m_rateButtons) {
    if (button) return true;
  }
  return false;
}

void LSampleRatePanel::ShowRateInComboBox(double rate) {
  if (!m_comboBox) return;
  const RCPtr<LControl> keepAlive(this);
  // Set around the change so OnComboSelectionChange takes any notification it causes as the
  // panel's own.
  m_updating = true;
  // The control's text alone: the combo box's own SetText would select the item of that text.
  m_comboBox->LControl::SetText(String(rate, 0));
  m_updating = false;
}

QVRESULT LSampleRatePanel::SetSampleRate(double rate) {
  // Stored even with no control, so GetSampleRate reports it when E_NOTIMPL is returned.
  m_sampleRate = rate;
  if (!m_comboBox && !HasRateButtons()) return E_NOTIMPL;
  // Following needs a list: before the first SetSupportedRates the rate is not shown, and
  // ReselectCurrentRate does nothing on an empty list.
  if (m_followDeviceRate && m_rates.GetCount() > 0) {
    ShowRateInComboBox(rate);
  } else {
    ReselectCurrentRate();
  }
  return 0;
}

void LSampleRatePanel::ReselectCurrentRate() {
  // Nothing to do without a combo box, with the index past the list (an empty list included), or
  // when the selection already matches.
  if (!m_comboBox || m_currentIndex >= m_rates.GetCount() ||
      m_comboBox->GetSelectedIndex() == static_cast<LONG>(m_currentIndex)) {
    return;
  }
  const RCPtr<LControl> keepAlive(this);
  m_updating = true;
  m_comboBox->SetSelectedIndex(static_cast<LONG>(m_currentIndex));
  m_comboBox->LControl::SetText(String(m_rates.GetAt(m_currentIndex), 0));
  m_updating = false;
}

void LSampleRatePanel::SetExternalClock(bool external) {
  // Only a panel without buttons follows the device; with any rate button it keeps showing the
  // listed rate even on an external clock.
  if (external && !HasRateButtons()) {
    m_followDeviceRate = true;
    return;
  }
  m_followDeviceRate = false;
  // With no list there is no rate to go back to: following stops but m_sampleRate keeps the
  // device's last value.
  if (m_currentIndex >= m_rates.GetCount()) return;
  m_sampleRate = m_rates.GetAt(m_currentIndex);
  ShowRateInComboBox(m_sampleRate);
}

QVRESULT LSampleRatePanel::SetSupportedRates(const Array<double>& rates, ULONG index, bool selectable) {
  // Checked before anything is stored, so a refused call leaves the panel as it was.
  if (rates.GetCount() == 0 || index >= rates.GetCount()) return E_INVALIDARG;
  if (!m_comboBox && !HasRateButtons()) return E_NOTIMPL;
  const RCPtr<LControl> keepAlive(this);
  // Compared before m_rates is overwritten.
  const bool listChanged = !SameRates(rates, m_rates);
  m_rates = rates;
  // A new list counts as a new index even at the same position, since the item there may differ.
  const bool indexChanged = index != m_currentIndex || listChanged;
  m_currentIndex = index;
  // While following, the device's rate stays unless none came yet (0.0): following at 48000 with
  // rates {44100, 48000} and index 0 keeps 48000.
  if (!m_followDeviceRate || m_sampleRate == 0.0) m_sampleRate = m_rates.GetAt(index);
  if (m_comboBox) {
    if (listChanged) {
      // The old selection and items are cleared only when a list box exists; the new count is set
      // either way.
      if (m_comboBox->GetListBox()) {
        m_comboBox->SetSelectedIndex(-1);
        m_comboBox->SetItemCount(0);
      }
      m_comboBox->SetItemCount(m_rates.GetCount());
      for (ULONG item = 0; item < m_rates.GetCount(); ++item) m_comboBox->SetItemText(item, String(m_rates.GetAt(item), 0));
    }
    if (indexChanged) {
      m_updating = true;
      m_comboBox->SetSelectedIndex(static_cast<LONG>(m_currentIndex));
      m_comboBox->LControl::SetText(String(m_sampleRate, 0));
      m_updating = false;
    }
    // One rate leaves nothing to choose: a single item disables the combo box even when
    // selectable.
    m_comboBox->SetEnabled(selectable && m_rates.GetCount() > 1);
  }
  if (HasRateButtons()) UpdateRateButtons(!selectable);
  // 1 marks a call that changed neither list nor index; the enabled states were refreshed either
  // way.
  return listChanged || indexChanged ? 0 : 1;
}

void LSampleRatePanel::UpdateRateButtons(bool locked) {
  if (!HasRateButtons()) return;
  const RCPtr<LControl> keepAlive(this);
  for (const RCPtr<LButton>& button : m_rateButtons) {
    // All disabled first, so a button whose rate left the list stays disabled.
    if (button) button->SetEnabled(false);
  }
  // A device may list a rate more than once: each unsupported one is reported once.
  bool reported[RateButtonCount] = {};
  for (ULONG index = 0; index < m_rates.GetCount(); ++index) {
    const LONG slot = ButtonSlotOf(m_rates.GetAt(index));
    // Rates outside the eight button rates are neither shown on a button nor reported.
    if (slot < 0) continue;
    const RCPtr<LButton> button = m_rateButtons[slot];
    if (!button) {
      // The flags are local, so each call reports a missing button's rate again.
      if (!reported[slot]) ReportUnsupportedRate(m_rates.GetAt(index));
      reported[slot] = true;
      continue;
    }
    const bool current = index == m_currentIndex;
    // Locked with rates {44100, 48000} and index 1: only button48000 is enabled, and it is
    // switched on.
    if (!locked || current) button->SetEnabled(true);
    if (!current) continue;
    button->SetOn(true);
    // Focus moves only when it is already inside the panel, so a device update never takes it from
    // elsewhere.
    if (ContainsFocus()) button->TakeFocus(true);
  }
}

void LSampleRatePanel::ReportUnsupportedRate(double rate) {
  LFrameworkApp* app = GetFrameworkApp();
  // Without an application no box is shown.
  if (app == nullptr) return;
  const String text = GetLocalizedString(Segment1Id) + u" " + String(rate, -1) + u" " + GetLocalizedString(Segment2Id);
  app->ShowMessageBox(text, GetLocalizedString(TitleId), UnsupportedRateBoxFlags);
}

QVRESULT LSampleRatePanel::PostSampleRateChange(double rate) {
  const RCPtr<LHolder<double>> holder(new LHolder<double>());
  holder->GetValue() = rate;
  return Emit(NID_SAMPLE_RATE_CHANGE, holder);
}

NHRESULT LSampleRatePanel::OnComboSelectionChange(const NotificationDistributorRCPtr& distributor,
                                                  const ConstNotificationRCPtr&) {
  // Drops the panel's own changes and any distributor other than the bound combo box; returns 1
  // whether it acted or not.
  if (m_updating || !m_comboBox || distributor.Get() != static_cast<LNotificationDistributor*>(m_comboBox.Get())) {
    return 1;
  }
  const LONG index = m_comboBox->GetSelectedIndex();
  // An item the skin gave the combo box before the rates came, or a cleared selection.
  if (index < 0 || static_cast<ULONG>(index) >= m_rates.GetCount()) return 1;
  const RCPtr<LControl> keepAlive(this);
  // The emit result is not used.
  PostSampleRateChange(m_rates.GetAt(static_cast<ULONG>(index)));
  return 1;
}

NHRESULT LSampleRatePanel::OnRateButtonClick(const NotificationDistributorRCPtr& distributor,
                                             const ConstNotificationRCPtr&) {
  // Finds the slot whose button sent the click; the rate posted is that slot's fixed rate from
  // ButtonRates, not a value from m_rates.
  for (ULONG slot = 0; slot < RateButtonCount; ++slot) {
    if (!m_rateButtons[slot] || distributor.Get() != static_cast<LNotificationDistributor*>(m_rateButtons[slot].Get())) {
      continue;
    }
    const RCPtr<LControl> keepAlive(this);
    PostSampleRateChange(ButtonRates[slot]);
    return 1;
  }
  return 1;
}

}  // namespace Qv
