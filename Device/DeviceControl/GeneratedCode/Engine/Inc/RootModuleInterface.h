// The device model as a tree of parameter modules: every parameter has a 32-bit id, each module owns
// a contiguous run of ids from its first parameter id, and reads and writes travel up the tree to the
// root, which keeps the values and talks to the device communication layer.
//
//   IRootModule (root, no own parameters)
//     IDevice (no own parameters; ids F to F+11 through its children)
//       IVersions F, F+1 | IDriverStandardProperties F+2..F+8 | IAudioStatus F+9, F+10
//       | IHardwareConfig F+11
//
// A child's pointer to its parent is not a reference: the parent owns its children. The modules have
// no lock of their own; the root module calls them with its lock held. Checks that fail throw the
// framework's logic error with the texts the model has always used (views compare them).
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"

class LDeviceCommunicationBase;

class LParameterizedModule : public virtual Qv::LRefCountedObject {
 public:
  using Record = Qv::ParamDescriptorT<Qv::VariantFast>;

  // Driver-side parameters: -256 to -129.
  static bool IsDriverParamId(LONG id) { return static_cast<ULONG>(id) + 256u <= 127u; }

  explicit LParameterizedModule(ULONG ownParamCount = 0) : m_ownParamCount(ownParamCount) {}

  // Stores parent (borrowed), first id and the third integer (0 in the Panel).
  virtual void SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number);
  // The module that owns the id below this one; this module itself in the base.
  virtual Qv::RCPtr<LParameterizedModule> GetParamModule(LONG id);
  Qv::ConstRCPtr<LParameterizedModule> GetParamModule(LONG id) const {
    return const_cast<LParameterizedModule*>(this)->GetParamModule(id);
  }
  // A module without own parameters takes only driver-side ids and throws for any other; the value
  // goes to the parent's SetParamValueChild, -1 without a parent.
  virtual LONG SetParamValueLocal(const Record& record, const Qv::VariantFast& value, bool fromDevice);
  // The same id rule; the parent's GetParamValueChild, empty without a parent.
  virtual Qv::VariantFast GetParamValueLocal(const Record& record);
  // Forwarded to the parent (held for the call); -1 or empty without one.
  virtual LONG SetParamValueChild(const Record& record, const Qv::VariantFast& value, bool fromDevice);
  virtual Qv::VariantFast GetParamValueChild(const Record& record);
  // Empty in the base.
  virtual Qv::VariantFast GetParamValueDefault(LONG id) const;
  // The root calls these when parameter -2 arrives as true; nothing in the base.
  virtual void OnDeviceAttached() {}
  virtual void OnDeviceDetached() {}
  // Forwarded to the parent; E_FAIL or empty without one.
  virtual LONG SetCachedParamValue(const Record& record, const Qv::VariantFast& value);
  virtual Qv::VariantFast GetCachedParamValue(const Record& record);
  // The root's device communication layer (borrowed); none below a root without one.
  virtual LDeviceCommunicationBase* GetDeviceCommunication() const { return nullptr; }

  LParameterizedModule* GetParent() const { return m_parent; }
  ULONG GetOwnParamCount() const { return m_ownParamCount; }
  LONG GetFirstParamID() const { return m_firstParamId; }
  LONG GetFirstParamNumber() const { return m_number; }
  // Whether the id is one of this module's own (id - first id, taken unsigned, below the count).
  bool OwnsParamId(LONG id) const { return RelativeId(id) < m_ownParamCount; }
  // id - first id, taken unsigned (no signed overflow for ids from outside).
  ULONG RelativeId(LONG id) const { return static_cast<ULONG>(id) - static_cast<ULONG>(m_firstParamId); }
  // The module at the top of the parent chain: this one when it has no parent.
  LParameterizedModule* GetTopModule();

 private:
  LParameterizedModule* m_parent = nullptr;
  ULONG m_ownParamCount;
  LONG m_firstParamId = 0;
  LONG m_number = 0;
};

class IVersions : public LParameterizedModule {
 public:
  using LParameterizedModule::LParameterizedModule;
};

class IDriverStandardProperties : public LParameterizedModule {
 public:
  using LParameterizedModule::LParameterizedModule;
};

class IAudioStatus : public LParameterizedModule {
 public:
  using LParameterizedModule::LParameterizedModule;
};

class IHardwareConfig : public LParameterizedModule {
 public:
  using LParameterizedModule::LParameterizedModule;
};

class IDevice : public LParameterizedModule {
 public:
  // Offsets of the children from the device's first id, and how many ids the device spans.
  static constexpr LONG VersionsOffset = 0;
  static constexpr LONG DriverStandardPropertiesOffset = 2;
  static constexpr LONG AudioStatusOffset = 9;
  static constexpr LONG HardwareConfigOffset = 11;
  static constexpr ULONG ParamCount = 12;

  // Stores, then numbers the children from the first id with their offsets.
  void SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) override;
  // The child owning the id (0-1 versions, 2-8 driver standard properties, 9-10 audio status, 11
  // hardware configuration, relative to the first id); none for any other id.
  Qv::RCPtr<LParameterizedModule> GetParamModule(LONG id) override;
  using LParameterizedModule::GetParamModule;
  // Passed to the four children in order.
  void OnDeviceAttached() override;
  void OnDeviceDetached() override;

  virtual Qv::RCPtr<IVersions> GetVersions() = 0;
  virtual Qv::RCPtr<IDriverStandardProperties> GetDriverStandardProperties() = 0;
  virtual Qv::RCPtr<IAudioStatus> GetAudioStatus() = 0;
  virtual Qv::RCPtr<IHardwareConfig> GetHardwareConfig() = 0;
  Qv::ConstRCPtr<IVersions> GetVersions() const { return const_cast<IDevice*>(this)->GetVersions(); }
  Qv::ConstRCPtr<IDriverStandardProperties> GetDriverStandardProperties() const {
    return const_cast<IDevice*>(this)->GetDriverStandardProperties();
  }
  Qv::ConstRCPtr<IAudioStatus> GetAudioStatus() const { return const_cast<IDevice*>(this)->GetAudioStatus(); }
  Qv::ConstRCPtr<IHardwareConfig> GetHardwareConfig() const {
    return const_cast<IDevice*>(this)->GetHardwareConfig();
  }

 private:
  // The four children in order, for the calls passed to all of them.
  Qv::RCPtr<LParameterizedModule> Child(ULONG index);
};

// The root of a parameter tree: the model's root module, and the panel's main control for the tree
// of views. Ids are sorted into the device range (first id to first id + 11), the driver range
// (-256 to -129) and root parameters (every other id).
class IRootModule : public LParameterizedModule {
 public:
  explicit IRootModule(bool offline) : m_offline(offline) {}

  // Stores, then gives the device module (this, first id, 0).
  void SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) override;
  // The device module's answer for an id in the device range; else none.
  Qv::RCPtr<LParameterizedModule> GetParamModule(LONG id) override;
  using LParameterizedModule::GetParamModule;
  void OnDeviceAttached() override;
  void OnDeviceDetached() override;

  // A value that reached the root and belongs to no module of the tree.
  virtual void OnParamValueChanged(const Record& record, const Qv::VariantFast& value, LONG origin) = 0;
  // The module owning a driver-side id; the model has none.
  virtual Qv::RCPtr<LParameterizedModule> GetDriverModule(LONG id);
  Qv::ConstRCPtr<LParameterizedModule> GetDriverModule(LONG id) const {
    return const_cast<IRootModule*>(this)->GetDriverModule(id);
  }
  // Offline: into the cache. Otherwise to the owning module (not from the device); E_FAIL when no
  // module owns the id. The flag is not used.
  virtual LONG SetParamValue(const Record& record, const Qv::VariantFast& value, bool flag = false);
  // Offline: from the cache, 0. Otherwise the owning module's value, 0; E_FAIL (value empty) when no
  // module owns the id.
  virtual LONG GetParamValue(const Record& record, Qv::VariantFast& value);
  virtual Qv::RCPtr<IDevice> GetDevice() = 0;
  Qv::ConstRCPtr<IDevice> GetDevice() const { return const_cast<IRootModule*>(this)->GetDevice(); }

  bool IsOffline() const { return m_offline.load(); }
  bool IsDeviceParamId(LONG id) const { return RelativeId(id) < IDevice::ParamCount; }

 protected:
  void SetOffline(bool offline) { m_offline.store(offline); }

 private:
  // Read by the UI and engine threads while a connection sets it.
  std::atomic<bool> m_offline;
};
