/*
 * Keeps the driver's standard settings on screen and sends the user's changes back. Device values
 * arrive through SetParamValueLocal and go to the combo box, the two panels and the labels. A
 * buffer size or clock-source index that arrives before its list is held until the first accepted
 * list. The clock status and the latencies are also read straight from the running engine. User
 * edits raised by the child controls go to the top-level main control, which numbers them from the
 * root's first id.
 */
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"

#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/ObjectBase/Holder.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Qv {

namespace {

// The clock-source type codes the panel knows (the four characters from the most significant byte
// down) and the string id of each one's item text.
struct ClockSourceKind {
  LONG code;
  const WCHAR* stringId;
};

// The only internal code. SelectClockSource and SetAttachedState treat every other known code as
// external, which disables the sample-rate panel.
constexpr LONG InternalClockCode = 0;
// Several codes can share one string id, so two entries can show the same item text. Lookup takes
// the first matching entry.
constexpr ClockSourceKind ClockSourceKinds[] = {
    {InternalClockCode, u"CLOCK_SOURCE_INTERNAL"}, {0x73706466, u"CLOCK_SOURCE_SPDIF"},
    {0x7370646F, u"CLOCK_SOURCE_SPDIF"},           {0x76697274, u"CLOCK_SOURCE_WORDCLOCK"},
    {0x61647439, u"CLOCK_SOURCE_ADAT"},            {0x6164746F, u"CLOCK_SOURCE_ADAT"},
    {0x61736275, u"CLOCK_SOURCE_AES"},
};

// A linear scan of the table. It returns nullptr for a code not listed, and SetClockSourceList
// then stops at that item.
const ClockSourceKind* FindClockSourceKind(LONG code) {
  for (const ClockSourceKind& kind : ClockSourceKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// The parameter indexes, id - P.
enum ParamIndex : ULONG {
  // RelativeId(record.paramId) yields one of these values. Any other result reaches the default
  // branch of SetParamValueLocal and throws.
  BufferSizeIndex = 0,
  BufferSizeListIndex = 1,
  SampleRateIndex = 2,
  SupportedRatesIndex = 3,
  ClockSourceIndex = 4,
  ClockSourceListIndex = 5,
  ClockStatusIndex = 6,
};

// Element 0 of a supported-rates array is the current index, element 1 the locked one, the rates
// follow.
constexpr ULONG FirstRateElement = 2;
// The latencies: two little-endian signed 32-bit integers, input then output.
constexpr ULONG LatencyBlockSize = 8;

// The dynamic_cast means a child with the right name but the wrong type counts as missing too. The
// throw leaves Initialize's try block, so the fields after it stay null.
template <class T>
RCPtr<T> FindRequired(const LControl& panel, const WCHAR* name) {
  RCPtr<T> child(dynamic_cast<T*>(panel.GetChild(name).Get()));
  if (!child) {
    ThrowRuntimeError("Runtime Error : Null Pointer : LDriverStandardPropertiesPanel couldn't find " +
                      std::string(StringT<WCHAR, char>(name).ToNarrow().GetCString()) +
                      QV_FAILURE_TEXT(" : Qv::LDriverStandardPropertiesPanel::Initialize"));
  }
  return child;
}

// Assembles the value low byte first whatever the host's byte order. For example, 40 00 00 00
// gives 64, and FF FF FF FF gives -1 through the signed cast.
LONG LittleEndianInt32(const uint8_t* bytes) {
  const uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  return static_cast<LONG>(value);
}

// A precision of 0 prints no fractional digits, so 160.0 becomes "160".
StringT<WCHAR, char> WholeNumber(double value) { return StringT<WCHAR, char>::Format(u"%.*Lf", 0, value); }

// The engine's value of a parameter; empty without an engine or when the read fails.
VariantFast EngineValue(LONG id) {
  const RCPtr<LRootModuleEngine> engine = LApplication::GetRunningDeviceEngine();
  VariantFast value;
  // A negative result from the engine counts as a failure, so callers get the same empty value as
  // when no engine is running.
  if (!engine || engine->GetParamValue({id, VariantFast()}, value) < 0) return VariantFast();
  return value;
}

}  // namespace

LDriverStandardPropertiesPanel::~LDriverStandardPropertiesPanel() {
  // The handler table outlives nothing of the panel's: it is cut loose here so it no longer refers
  // to this object.
  if (m_handlers) m_handlers->DetachOwner();
}

void LDriverStandardPropertiesPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                         const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LDriverStandardPropertiesPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                   const WCHAR* name) {
  // The panel's own table is dropped first, then the base panel's registration.
  if (m_handlers) m_handlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

void LDriverStandardPropertiesPanel::BindRequiredChildren() {
  m_clockSourceCombo = FindRequired<LComboBox>(*this, u"comboBoxClockSource");
  m_bufferSizePanel = FindRequired<LBufferSizePanel>(*this, u"panelBufferSize");
  m_sampleRatePanel = FindRequired<LSampleRatePanel>(*this, u"panelSampleRate");
  m_bufferInfoLabel = FindRequired<LLabel>(*this, u"labelBufferInfo");
  m_clockExternalAbsentLabel = FindRequired<LLabel>(*this, u"labelClockExternalAbsent");
  m_clockRateMismatchLabel = FindRequired<LLabel>(*this, u"labelClockRateMismatch");
  m_inputLatencyCaption = FindRequired<LLabel>(*this, u"labelInputLatencyLabel");
  m_inputLatencyLabel = FindRequired<LLabel>(*this, u"labelInputLatency");
  m_outputLatencyCaption = FindRequired<LLabel>(*this, u"labelOutputLatencyLabel");
  m_outputLatencyLabel = FindRequired<LLabel>(*this, u"labelOutputLatency");
  m_roundTripLatencyCaption = FindRequired<LLabel>(*this, u"labelRoundTripLatencyLabel");
  m_roundTripLatencyLabel = FindRequired<LLabel>(*this, u"labelRoundTripLatency");
}

QVRESULT LDriverStandardPropertiesPanel::Initialize() {
  QVRESULT result = LPanel::Initialize();
  if (result >= 0) {
    // Holds a reference to the panel while the handler table is built around this and the children
    // are bound.
    const RCPtr<LControl> keepAlive(this);
    m_handlers = RCPtr<PropertiesHandlers>(new PropertiesHandlers(this));
    try {
      // If a child is missing, the registrations below are skipped as well. Initialize then
      // returns the base panel's non-negative result rather than 0.
      BindRequiredChildren();
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LDriverStandardPropertiesPanel::OnBufferSizeChange,
                                                             m_bufferSizePanel, NID_BUFFER_SIZE_CHANGE),
                         "LDriverStandardPropertiesPanel::Initialize");
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LDriverStandardPropertiesPanel::OnSampleRateChange,
                                                             m_sampleRatePanel, NID_SAMPLE_RATE_CHANGE),
                         "LDriverStandardPropertiesPanel::Initialize");
      QV_THROW_IF_FAILED(
          m_handlers->RegisterForNotification(&LDriverStandardPropertiesPanel::OnClockSourceSelectionChange,
                                              m_clockSourceCombo, NID_SELECTION_CHANGE),
          "LDriverStandardPropertiesPanel::Initialize");
      // Reached only when every child was found and all three registrations succeeded.
      result = 0;
    } catch (const std::runtime_error&) {
    }
  }
  // Runs even when binding failed or the base panel failed; labels that were never bound are null
  // and are skipped.
  for (const RCPtr<LLabel>& label : {m_inputLatencyCaption, m_inputLatencyLabel, m_outputLatencyCaption,
                                     m_outputLatencyLabel, m_roundTripLatencyCaption, m_roundTripLatencyLabel}) {
    if (label) label->SetVisible(false);
  }
  return result;
}

QVRESULT LDriverStandardPropertiesPanel::BindChildren() {
  // The status's absolute id: the device model numbers it so whatever P is.
  SetClockStatus(EngineValue(ClockStatusId).GetInt32());
  if (m_bufferInfoLabel) m_bufferInfoLabel->SetVisible(true);
  return 0;
}

// The third argument is ignored: device values and local ones are handled alike.
LONG LDriverStandardPropertiesPanel::SetParamValueLocal(const Record& record, const VariantFast& value, bool) {
  const RCPtr<LControl> keepAlive(this);
  switch (RelativeId(record.paramId)) {
    case BufferSizeIndex:
      // Before any list has been accepted the size is only stored. For example, 256 arriving first
      // is held and later applied by the list branch.
      if (m_bufferSizeListReceived) {
        if (m_bufferSizePanel) m_bufferSizePanel->SetBufferSize(static_cast<ULONG>(value.GetInt32()));
      } else {
        m_pendingBufferSize = value.GetInt32();
      }
      // Latencies are refreshed here only once a non-zero rate is on the panel.
      if (m_sampleRatePanel && m_sampleRatePanel->GetSampleRate() != 0.0) UpdateLatencies();
      return 0;
    case BufferSizeListIndex: {
      if (!m_bufferSizePanel) return 0;
      VariantEx list;
      value.ToVariantEx(list);
      // A refused list returns early, so m_bufferSizeListReceived stays false and the held size
      // waits for the next list.
      if (m_bufferSizePanel->SetBufferSizeList(list) < 0) return 0;
      // The held size is applied once, on the first accepted list, and only when it is positive.
      if (!m_bufferSizeListReceived && m_pendingBufferSize > 0) {
        m_bufferSizePanel->SetBufferSize(static_cast<ULONG>(m_pendingBufferSize));
      }
      m_bufferSizeListReceived = true;
      return 0;
    }
    case SampleRateIndex: {
      const double rate = value.GetDouble();
      if (m_sampleRatePanel) m_sampleRatePanel->SetSampleRate(rate);
      UpdateLatencies();
      // Listeners of NID_SAMPLE_RATE_CHANGED receive the new rate in a holder.
      const RCPtr<LHolder<double>> holder(new LHolder<double>());
      holder->GetValue() = rate;
      Emit(NID_SAMPLE_RATE_CHANGED, holder);
      return 0;
    }
    case SupportedRatesIndex: {
      const ULONG count = value.GetArrayCount();
      // Two elements or fewer means no rates, and the panel is left as it was.
      if (count <= FirstRateElement) return 0;
      Array<double> rates;
      for (ULONG element = FirstRateElement; element < count; ++element) rates.AddItem(value.GetAt(element).GetDouble());
      const LONG current = value.GetAt(0).GetInt32();
      const LONG locked = value.GetAt(1).GetInt32();
      // A negative locked index wraps to a large ULONG and so counts as not locked. With [1, -1,
      // 44100, 48000, 96000] the rates are three, the current index 1 (48000) is used and the last
      // argument is true. With locked 2, index 2 (96000) is used and the last argument is false.
      const bool isLocked = static_cast<ULONG>(locked) < rates.GetCount();
      if (m_sampleRatePanel) {
        m_sampleRatePanel->SetSupportedRates(rates, static_cast<ULONG>(isLocked ? locked : current), !isLocked);
      }
      return 0;
    }
    case ClockSourceIndex:
      // -1 in m_pendingClockSourceIndex means no index is waiting.
      if (m_clockSourceListValid) {
        SelectClockSource(value.GetInt32());
      } else {
        m_pendingClockSourceIndex = value.GetInt32();
      }
      return 0;
    case ClockSourceListIndex: {
      // A refused list leaves m_clockSourceListValid as it was, so a held index keeps waiting.
      if (SetClockSourceList(value) < 0) return 0;
      const bool wasValid = m_clockSourceListValid;
      m_clockSourceListValid = true;
      // The held index is applied only on the first valid list, and only if the combo box has that
      // many items.
      if (!wasValid && m_pendingClockSourceIndex >= 0 && m_clockSourceCombo && m_clockSourceCombo->GetListBox() &&
          static_cast<ULONG>(m_pendingClockSourceIndex) < m_clockSourceCombo->GetListBox()->GetItemCount()) {
        SelectClockSource(m_pendingClockSourceIndex);
      }
      return 0;
    }
    case ClockStatusIndex:
      SetClockStatus(value.GetInt32());
      return 0;
    default:
      // Every id of the seven is handled above, so reaching here means the record was routed to
      // the wrong module.
      ThrowLogicError(QV_FAILURE_TEXT("Logic Error : Qv::LDriverStandardPropertiesPanel::SetParamValueLocal"));
  }
}

QVRESULT LDriverStandardPropertiesPanel::SetClockSourceList(const VariantFast& list) {
  if (!m_clockSourceCombo) return E_FAIL;
  const ULONG count = list.GetArrayCount();
  // The item count is set before the codes are checked. After an early E_FAIL the combo box has
  // more items than m_clockSourceTypes has codes.
  m_clockSourceCombo->SetItemCount(count);
  m_clockSourceTypes.RemoveAll();
  for (ULONG item = 0; item < count; ++item) {
    // Each list item is an array whose element 0 is the type code.
    const LONG code = list.GetAt(item).GetAt(0).GetInt32();
    const ClockSourceKind* kind = FindClockSourceKind(code);
    if (kind == nullptr) return E_FAIL;
    m_clockSourceCombo->SetItemText(item, GetLocalizedString(kind->stringId));
    m_clockSourceTypes.AddItem(code);
  }
  return 0;
}

void LDriverStandardPropertiesPanel::SelectClockSource(LONG index) {
  // A negative index wraps to a large ULONG and fails the bound check. For example, -1 selects
  // nothing and returns here.
  if (!m_clockSourceCombo || !m_clockSourceCombo->GetListBox() ||
      static_cast<ULONG>(index) >= m_clockSourceCombo->GetListBox()->GetItemCount()) {
    return;
  }
  const RCPtr<LControl> keepAlive(this);
  m_clockSourceCombo->SetSelectedIndex(index);
  // A list cut short by an unknown code has items without a known kind: nothing to follow.
  if (static_cast<ULONG>(index) >= m_clockSourceTypes.GetCount() || !m_sampleRatePanel) return;
  const bool external = m_clockSourceTypes.GetAt(static_cast<ULONG>(index)) != InternalClockCode;
  m_sampleRatePanel->SetExternalClock(external);
  // The sample-rate panel is editable only on the internal clock while the hardware is attached.
  m_sampleRatePanel->SetEnabled(!external && m_attached);
}

void LDriverStandardPropertiesPanel::SetClockStatus(LONG status) {
  bool externalAbsent = false;
  bool rateMismatch = false;
  switch (status) {
    case 0:
      externalAbsent = true;
      break;
    case 1:
      break;
    case 2:
      rateMismatch = true;
      break;
    default:
      // An unknown status returns before either label is touched, leaving their last visibility.
      return;
  }
  if (m_clockExternalAbsentLabel) m_clockExternalAbsentLabel->SetVisible(externalAbsent);
  if (m_clockRateMismatchLabel) m_clockRateMismatchLabel->SetVisible(rateMismatch);
}

void LDriverStandardPropertiesPanel::SetAttachedState(bool attached) {
  const RCPtr<LControl> keepAlive(this);
  // Stored first, so that UpdateLatencies below and later SelectClockSource calls see the new
  // state.
  m_attached = attached;
  // Enabling follows the current selection only when a valid list exists and the selection has a
  // known code. Otherwise the sample-rate panel's enabled state is left unchanged.
  if (m_clockSourceListValid && m_clockSourceCombo && m_sampleRatePanel) {
    const LONG selected = m_clockSourceCombo->GetSelectedIndex();
    if (selected >= 0 && static_cast<ULONG>(selected) < m_clockSourceTypes.GetCount()) {
      m_sampleRatePanel->SetEnabled(m_clockSourceTypes.GetAt(static_cast<ULONG>(selected)) == InternalClockCode &&
                                    attached);
    }
  }
  if (m_clockSourceCombo) m_clockSourceCombo->SetEnabled(attached);
  UpdateLatencies();
}

void LDriverStandardPropertiesPanel::UpdateLatencies() {
  double input = 0.0;
  double output = 0.0;
  if (m_attached) {
    const VariantFast block = EngineValue(LatenciesId);
    ULONG size = 0;
    // Any other type, or a size other than 8 bytes, leaves both values at 0.
    const void* data = block.GetType() == 14 ? block.GetData(size) : nullptr;
    if (data != nullptr && size == LatencyBlockSize) {
      input = LittleEndianInt32(static_cast<const uint8_t*>(data));
      output = LittleEndianInt32(static_cast<const uint8_t*>(data) + 4);
    }
  }
  if (m_inputLatencyLabel) m_inputLatencyLabel->SetText(WholeNumber(input));
  if (m_outputLatencyLabel) m_outputLatencyLabel->SetText(WholeNumber(output));
  // For example, an input of 64 and an output of 96 show "64", "96" and "160". While detached, all
  // three show "0".
  if (m_roundTripLatencyLabel) m_roundTripLatencyLabel->SetText(WholeNumber(input + output));
}

void LDriverStandardPropertiesPanel::SendToDevice(LONG offset, const VariantFast& value) {
  // If the top-level control is not an LMainControl, the change is dropped without notice.
  auto* mainControl = dynamic_cast<LMainControl*>(GetTopLevelControl().Get());
  if (mainControl == nullptr) return;
  // Holds the main control alive for the duration of the call.
  const RCPtr<LControl> held(mainControl);
  // The id is the root's first id plus the offset, so with a first id of 0 a buffer size goes out
  // as id 2. The descriptor's second element is left empty.
  mainControl->SetParamValue({mainControl->GetFirstParamID() + offset, VariantFast()}, value, false);
}

NHRESULT LDriverStandardPropertiesPanel::OnBufferSizeChange(const NotificationDistributorRCPtr&,
                                                            const ConstNotificationRCPtr& notification) {
  const auto* size = notification->GetParameterAs<LHolder<long>>();
  // A notification without an LHolder<long> parameter sends nothing but is still answered with 1,
  // as in the other two handlers.
  if (size == nullptr) return 1;
  VariantFast value;
  value.Set(static_cast<LONG>(size->GetValue()));
  SendToDevice(BufferSizeOffset, value);
  return 1;
}

NHRESULT LDriverStandardPropertiesPanel::OnSampleRateChange(const NotificationDistributorRCPtr&,
                                                            const ConstNotificationRCPtr& notification) {
  const auto* rate = notification->GetParameterAs<LHolder<double>>();
  if (rate == nullptr) return 1;
  VariantFast value;
  value.Set(rate->GetValue());
  SendToDevice(SampleRateOffset, value);
  return 1;
}

NHRESULT LDriverStandardPropertiesPanel::OnClockSourceSelectionChange(const NotificationDistributorRCPtr&,
                                                                      const ConstNotificationRCPtr&) {
  if (!m_clockSourceCombo) return 1;
  VariantFast value;
  // The selected position is sent as the value, not the type code stored in m_clockSourceTypes.
  value.Set(static_cast<LONG>(m_clockSourceCombo->GetSelectedIndex()));
  SendToDevice(ClockSourceOffset, value);
  return 1;
}

}  // namespace Qv
