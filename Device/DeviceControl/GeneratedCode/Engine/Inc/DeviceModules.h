// The modules of the device model below the root: the device and its four leaves (versions, driver
// standard properties, audio status, hardware configuration). The leaves differ only in their place
// below the device and their failure texts, so one template carries their behaviour:
//
//   - an own id is passed up to the parent (the root stores it and, unless it came from the device,
//     sends it); an id outside the run answers -1;
//   - a driver-side id (-256 to -129) not from the device goes straight to the root's device layer;
//   - reads of own ids come from the parent (the root's cache); defaults are built fresh each time.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

namespace Qv {

// What sets one leaf apart.
struct LeafModuleDescription {
  LONG offset;         // first id relative to the device's
  ULONG paramCount;    // own parameters
  const char* invalidFirstParamIdText;
  const char* getParamValueLocalText;
  const char* getParamValueDefaultText;
};

// The default of device parameter F + relativeId, built fresh; empty for an id without one.
VariantFast GetDeviceParamDefault(ULONG relativeId);

template <class Interface>
class LLeafModule : public Interface {
 public:
  explicit LLeafModule(const LeafModuleDescription& description)
      : Interface(description.paramCount), m_description(description) {}

  // Stores, then throws unless the first id sits at the leaf's offset from the topmost module's.
  void SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) override;
  LONG SetParamValueLocal(const LParameterizedModule::Record& record, const VariantFast& value,
                          bool fromDevice) override;
  // Throws for an id that is not the leaf's own.
  VariantFast GetParamValueLocal(const LParameterizedModule::Record& record) override;
  // Throws for an id that is not the leaf's own.
  VariantFast GetParamValueDefault(LONG id) const override;
  // Leaves have no children.
  virtual void CreateChildren() {}

 private:
  const LeafModuleDescription& m_description;
};

class LVersions : public LLeafModule<IVersions> {
 public:
  LVersions();
  static RCPtr<LVersions> Create();
};

class LDriverStandardProperties : public LLeafModule<IDriverStandardProperties> {
 public:
  LDriverStandardProperties();
  static RCPtr<LDriverStandardProperties> Create();
};

class LAudioStatus : public LLeafModule<IAudioStatus> {
 public:
  LAudioStatus();
  static RCPtr<LAudioStatus> Create();
};

class LHardwareConfig : public LLeafModule<IHardwareConfig> {
 public:
  LHardwareConfig();
  static RCPtr<LHardwareConfig> Create();
};

// The device module: owns its four children and has no parameters of its own.
class LDevice : public IDevice {
 public:
  // With its children made.
  static RCPtr<LDevice> Create();

  // Stores and numbers the children, then throws unless the device sits at offset 0 from the
  // topmost module.
  void SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) override;
  RCPtr<IVersions> GetVersions() override { return m_versions; }
  RCPtr<IDriverStandardProperties> GetDriverStandardProperties() override { return m_driverStandardProperties; }
  RCPtr<IAudioStatus> GetAudioStatus() override { return m_audioStatus; }
  RCPtr<IHardwareConfig> GetHardwareConfig() override { return m_hardwareConfig; }
  using IDevice::GetAudioStatus;
  using IDevice::GetDriverStandardProperties;
  using IDevice::GetHardwareConfig;
  using IDevice::GetVersions;
  // Makes the four children, releasing any held before.
  virtual void CreateChildren();

 private:
  RCPtr<IVersions> m_versions;
  RCPtr<IDriverStandardProperties> m_driverStandardProperties;
  RCPtr<IAudioStatus> m_audioStatus;
  RCPtr<IHardwareConfig> m_hardwareConfig;
};

}  // namespace Qv
