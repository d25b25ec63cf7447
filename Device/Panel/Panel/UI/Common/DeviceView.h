// The view of the one device: whether the hardware is attached and streaming, the installed driver
// package's version, the support link and the driver standard properties panel. In the device
// model it is the device module: it numbers its children from the first id the main control hands
// it (versions F, the properties panel F + 2, audio status F + 9) and shows the streaming state
// the audio-status module reports. At idle it keeps the engine on the first of several devices.
//
// Texts come from the application's string table; the version from the registry (the driver key's
// "ProductCode" in the process's view, the uninstall entry's "DisplayVersion" in the 64-bit view
// under WOW64). A missing child ends the binding; later updates skip what was not bound.
//
// A panel (a scroll view that groups its children for the keyboard), as the main control is.
//
// UI thread only.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceModules.h"
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Text/Label.h"

namespace Qv {

class LDeviceView : public LPanel, public IDevice {
 public:
  using DeviceViewHandlers = LNotificationHandler<LDeviceView>;

  // Seconds of application time before the first device check, and between checks once several
  // devices were found.
  static constexpr double FirstDeviceCheckInterval = 10.0;
  static constexpr double SeveralDevicesCheckInterval = 2.0;
  // The driver key and the value naming the installed product.
  static constexpr const WCHAR* DriverKeyPath =
      u"Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";
  static constexpr const WCHAR* UninstallKeyPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

  LDeviceView(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}
  ~LDeviceView() override;

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override;
  QVRESULT UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override;
  // Binds the children in order (a missing one ends the binding), makes the versions and
  // audio-status modules, enables idle and reads the version. The "ProductCode" read's result.
  QVRESULT Initialize() override;
  // The device check: past the interval, a fresh search; with several devices, the engine is
  // connected to the first one unless it is already.
  void OnTimer() override;

  // The streaming state (F + 9); the other version and status ids change nothing; any other id
  // throws the logic error. 0.
  LONG SetParamValueChild(const Record& record, const VariantFast& value, bool fromDevice) override;
  RCPtr<IVersions> GetVersions() override { return m_versions; }
  RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override;
  RCPtr<IAudioStatus> GetAudioStatus() override { return m_audioStatus; }
  RCPtr<IHardwareConfig> GetHardwareConfig() override { return nullptr; }
  using IDevice::GetAudioStatus;
  using IDevice::GetDriverStandardProperties;
  using IDevice::GetHardwareConfig;
  using IDevice::GetVersions;

  // "Hardware Connected" (1.0) or "Hardware Not Connected" (0.0), passed on to the properties panel.
  void SetAttachedState(bool attached);

  const RCPtr<LDriverStandardPropertiesPanel>& GetPropertiesPanel() const { return m_propertiesPanel; }
  double GetDeviceCheckInterval() const { return m_deviceCheckInterval; }

 private:
  void BindRequiredChildren();
  void ReadVersion();
  NHRESULT OnSupportClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr& notification);

  RCPtr<DeviceViewHandlers> m_handlers;
  RCPtr<LDriverStandardPropertiesPanel> m_propertiesPanel;
  RCPtr<LVersions> m_versions;
  RCPtr<LAudioStatus> m_audioStatus;
  RCPtr<LLabel> m_productNameLabel;
  RCPtr<LControl> m_streamingStatus;
  RCPtr<LControl> m_sampleRateCaption;
  RCPtr<LControl> m_attachedState;
  RCPtr<LLabel> m_versionLabel;
  RCPtr<LButton> m_supportButton;
  double m_deviceCheckInterval = FirstDeviceCheckInterval;
  double m_lastDeviceCheck = 0.0;
};

}  // namespace Qv
