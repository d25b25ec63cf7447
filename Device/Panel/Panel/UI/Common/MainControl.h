// The panel's main control, the root of the main window's tree, where the control tree meets the
// device model. Toward the views it is the model's root module: the view modules number their
// parameters from its first id and send the user's changes through its SetParamValue. Toward the
// device engine it is a listener: each value the engine posts ("NID_PARAM_MODULE_STATE_CHANGE", one
// pair or a batch) goes to the view module owning its id; the root ids -2 and -4 are the attached
// state, and an empty -2 whose device list fails ends the program after an error box.
//
// A view that echoes the value being applied (same id and descriptor) sends nothing. A change the
// engine refuses is undone on screen: the engine's current value of that id is posted back.
//
// A panel, so that Tab and Shift+Tab go round the window's controls from the top.
//
// UI thread only.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"
#include "Device/Panel/Panel/UI/Common/DeviceView.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Notification/NotificationHandler.h"

namespace Qv {

class LMainControl : public LPanel, public IRootModule {
 public:
  using MainControlHandlers = LNotificationHandler<LMainControl>;

  // Flags of the box about a missing driver interface: the error icon and one OK button.
  static constexpr UINT HardwareConfigErrorBoxFlags = 0x10;

  LMainControl(const RCPtr<LControl>& parent, const String& name);
  ~LMainControl() override;

  // Through the own handler table first (once initialised), then the panel's.
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Binds "viewDevice", listens to the application centre and numbers the modules from the
  // engine's root id; discovery is enabled whatever happened before. The control's result.
  QVRESULT Initialize() override;

  // Sent to the engine unless it echoes the value being applied. A refusal posts the engine's
  // current value of the id back, so that the next idle pass restores the view. The engine's
  // answer, 0 for a dropped echo.
  LONG SetParamValue(const Record& record, const VariantFast& value, bool flag = false) override;
  RCPtr<IDevice> GetDevice() override;
  using IRootModule::GetDevice;
  // Values that reach the root from below: the views send through SetParamValue instead.
  void OnParamValueChanged(const Record&, const VariantFast&, LONG) override {}

  // Asked by the application before it exits: always true.
  virtual bool QueryExit() const;

  const RCPtr<LDeviceView>& GetDeviceView() const { return m_deviceView; }
  // [-1, empty] except while a value is being applied.
  const ParamDescriptorEx& GetApplyingDescriptor() const { return m_applying; }

 private:
  NHRESULT OnParamModuleStateChange(const NotificationDistributorRCPtr& distributor,
                                    const ConstNotificationRCPtr& notification);
  void OnRootParamValueChanged(const ParamDescriptorEx& descriptor, const VariantFast& value);
  void SetAttachedState(bool attached);
  // The error box, then the exit request.
  void ReportMissingDriverInterface();

  RCPtr<MainControlHandlers> m_handlers;
  ParamDescriptorEx m_applying{-1};
  RCPtr<LDeviceView> m_deviceView;
};

}  // namespace Qv
