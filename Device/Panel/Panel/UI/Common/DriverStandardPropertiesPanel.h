// The panel of the driver's standard settings: the clock source (a combo box), the sample rate and
// buffer size (their own panels), the clock status and the latencies. In the device model it is
// the driver-standard-properties module: it owns seven parameters from its first id P (absolute 2
// to 8) and shows every value the main control hands it; the user's changes go back through the
// main control's SetParamValue as the root's first id + 2 (buffer size), + 4 (sample rate) and + 6
// (clock source).
//
// A buffer size or clock-source index that comes before its list is held and applied when the
// first list that the receiver takes arrives. The latency labels stay hidden; their texts are kept
// current. Clock-source codes outside the known table are refused.
//
// UI thread only.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"
#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Text/Label.h"

namespace Qv {

class LDriverStandardPropertiesPanel : public LPanel, public IDriverStandardProperties {
 public:
  using PropertiesHandlers = LNotificationHandler<LDriverStandardPropertiesPanel>;

  static constexpr ULONG ParamCount = 7;
  // Offsets from the root's first id of the values the user changes.
  static constexpr LONG BufferSizeOffset = 2;
  static constexpr LONG SampleRateOffset = 4;
  static constexpr LONG ClockSourceOffset = 6;
  // The absolute id of the clock status and the root id of the latencies, read from the engine.
  static constexpr LONG ClockStatusId = 8;
  static constexpr LONG LatenciesId = -244;

  LDriverStandardPropertiesPanel(const RCPtr<LControl>& parent, const String& name)
      : LPanel(parent, name), IDriverStandardProperties(ParamCount) {}
  ~LDriverStandardPropertiesPanel() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Binds the combo box, the two panels and the labels (a missing one ends the binding, and the
  // panel's result is returned) and listens to them; the latency labels are hidden either way.
  QVRESULT Initialize() override;
  // The engine's clock status applied; "labelBufferInfo" shown. 0.
  QVRESULT BindChildren() override;

  // A device value of one of the seven parameters. Throws the logic error for any other id. 0.
  LONG SetParamValueLocal(const Record& record, const VariantFast& value, bool fromDevice) override;
  // Enables the combo box and, on the internal clock, the sample-rate panel while attached; the
  // latencies are read again.
  void SetAttachedState(bool attached);

  // The combo box's items from [[type code, value], ...]: E_FAIL at the first unknown code (the
  // items from there keep their texts), else 0.
  QVRESULT SetClockSourceList(const VariantFast& list);
  // Selects the item when the list has it, and follows its clock kind.
  void SelectClockSource(LONG index);
  // 0 external clock absent, 1 fine, 2 rate mismatch; other values change nothing.
  void SetClockStatus(LONG status);
  // The latency labels from the engine's root value -244 while attached; else 0, 0 and 0.
  void UpdateLatencies();

  bool IsAttached() const { return m_attached; }
  bool IsClockSourceListValid() const { return m_clockSourceListValid; }
  const Array<LONG>& GetClockSourceTypes() const { return m_clockSourceTypes; }

 private:
  void BindRequiredChildren();
  // The top-level main control's SetParamValue of the root's first id + offset.
  void SendToDevice(LONG offset, const VariantFast& value);

  NHRESULT OnBufferSizeChange(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  NHRESULT OnSampleRateChange(const NotificationDistributorRCPtr& distributor,
                              const ConstNotificationRCPtr& notification);
  NHRESULT OnClockSourceSelectionChange(const NotificationDistributorRCPtr& distributor,
                                        const ConstNotificationRCPtr& notification);

  RCPtr<PropertiesHandlers> m_handlers;
  RCPtr<LComboBox> m_clockSourceCombo;
  RCPtr<LLabel> m_bufferInfoLabel;
  RCPtr<LLabel> m_clockExternalAbsentLabel;
  RCPtr<LLabel> m_clockRateMismatchLabel;
  RCPtr<LLabel> m_inputLatencyCaption;
  RCPtr<LLabel> m_inputLatencyLabel;
  RCPtr<LLabel> m_outputLatencyCaption;
  RCPtr<LLabel> m_outputLatencyLabel;
  RCPtr<LLabel> m_roundTripLatencyCaption;
  RCPtr<LLabel> m_roundTripLatencyLabel;
  RCPtr<LSampleRatePanel> m_sampleRatePanel;
  RCPtr<LBufferSizePanel> m_bufferSizePanel;
  LONG m_pendingBufferSize = 0;
  bool m_bufferSizeListReceived = false;
  LONG m_pendingClockSourceIndex = -1;
  bool m_clockSourceListValid = false;
  bool m_attached = false;
  Array<LONG> m_clockSourceTypes;
};

}  // namespace Qv
