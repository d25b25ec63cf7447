/*
 * Routes parameter reads and writes through a tree of modules: a root holds a device, and the
 * device holds four child modules, each with an id base at an offset from the device's first id.
 * SetFirstParamID runs top-down and sets every parent link and id base, so it must run before ids
 * can be resolved. The root's SetParamValue and GetParamValue find the owning module by id and
 * call its Local methods, which check ownership and then pass the request up the parent chain.
 * When the root is offline, both use the cached-value methods instead.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

#include "Device/QvFramework/ObjectBase/Exception.h"

namespace {

// The texts views and logs have always seen for these checks.
constexpr char SetParamValueLocalText[] =
    "Logic Error : LParameterizedModule::SetParamValueLocal : DeviceControl\\GeneratedCode\\Engine\\Inc\\"
    "RootModuleInterface : Line 109";
constexpr char GetParamValueLocalText[] =
    "Logic Error : LParameterizedModule::GetParamValueLocal : DeviceControl\\GeneratedCode\\Engine\\Inc\\"
    "RootModuleInterface : Line 123";

}  // namespace

// Stores only this module's link and id base; the IDevice and IRootModule overrides call this
// first and then pass the base down to their children.
void LParameterizedModule::SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) {
  m_parent = parent;
  m_firstParamId = firstId;
  m_number = number;
}

Qv::RCPtr<LParameterizedModule> LParameterizedModule::GetParamModule(LONG) { return this; }

// A module with no parameters of its own may still take driver ids; any other id reaching it
// throws a logic error. Otherwise the base form hands the write to SetParamValueChild, which
// climbs the parent chain.
LONG LParameterizedModule::SetParamValueLocal(const Record& record, const Qv::VariantFast& value, bool fromDevice) {
  if (m_ownParamCount == 0 && !IsDriverParamId(record.paramId)) Qv::ThrowLogicError(SetParamValueLocalText);
  return SetParamValueChild(record, value, fromDevice);
}

Qv::VariantFast LParameterizedModule::GetParamValueLocal(const Record& record) {
  if (m_ownParamCount == 0 && !IsDriverParamId(record.paramId)) Qv::ThrowLogicError(GetParamValueLocalText);
  return GetParamValueChild(record);
}

// The base form forwards to the parent until some module overrides it; a module with no parent
// answers -1.
LONG LParameterizedModule::SetParamValueChild(const Record& record, const Qv::VariantFast& value, bool fromDevice) {
  if (m_parent == nullptr) return -1;
  const Qv::RCPtr<LParameterizedModule> parent(m_parent);
  return parent->SetParamValueChild(record, value, fromDevice);
}

Qv::VariantFast LParameterizedModule::GetParamValueChild(const Record& record) {
  if (m_parent == nullptr) return {};
  const Qv::RCPtr<LParameterizedModule> parent(m_parent);
  return parent->GetParamValueChild(record);
}

Qv::VariantFast LParameterizedModule::GetParamValueDefault(LONG) const { return {}; }

// Climbs to whichever module keeps the cache; E_FAIL when the top is reached without one.
LONG LParameterizedModule::SetCachedParamValue(const Record& record, const Qv::VariantFast& value) {
  return m_parent == nullptr ? E_FAIL : m_parent->SetCachedParamValue(record, value);
}

Qv::VariantFast LParameterizedModule::GetCachedParamValue(const Record& record) {
  return m_parent == nullptr ? Qv::VariantFast() : m_parent->GetCachedParamValue(record);
}

LParameterizedModule* LParameterizedModule::GetTopModule() {
  LParameterizedModule* top = this;
  while (top->m_parent != nullptr) top = top->m_parent;
  return top;
}

void IDevice::SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) {
  LParameterizedModule::SetFirstParamID(parent, firstId, number);
  // Child i gets this device as parent and firstId + offsets[i] as its base, so this order must
  // match Child's switch.
  const LONG offsets[] = {VersionsOffset, DriverStandardPropertiesOffset, AudioStatusOffset, HardwareConfigOffset};
  for (ULONG i = 0; i < 4; ++i) {
    const Qv::RCPtr<LParameterizedModule> child = Child(i);
    // Unsigned, so an id near the end of the range wraps instead of overflowing.
    if (child) child->SetFirstParamID(this, static_cast<LONG>(static_cast<ULONG>(firstId) + offsets[i]), 0);
  }
}

// Any index of 3 or more gives the hardware configuration.
Qv::RCPtr<LParameterizedModule> IDevice::Child(ULONG index) {
  switch (index) {
    case 0:
      return GetVersions();
    case 1:
      return GetDriverStandardProperties();
    case 2:
      return GetAudioStatus();
    default:
      return GetHardwareConfig();
  }
}

// The relative index picks the owning child: 0-1 versions, 2-8 standard properties, 9-10 audio
// status, 11 hardware configuration. For example index 9 goes to audio status, which resolves the
// id further; 12 or more gives nullptr.
Qv::RCPtr<LParameterizedModule> IDevice::GetParamModule(LONG id) {
  const ULONG index = RelativeId(id);
  Qv::RCPtr<LParameterizedModule> child;
  if (index < 2) {
    child = GetVersions();
  } else if (index < 9) {
    child = GetDriverStandardProperties();
  } else if (index < 11) {
    child = GetAudioStatus();
  } else if (index < 12) {
    child = GetHardwareConfig();
  }
  return child ? child->GetParamModule(id) : nullptr;
}

void IDevice::OnDeviceAttached() {
  for (ULONG i = 0; i < 4; ++i) {
    if (const Qv::RCPtr<LParameterizedModule> child = Child(i)) child->OnDeviceAttached();
  }
}

void IDevice::OnDeviceDetached() {
  for (ULONG i = 0; i < 4; ++i) {
    if (const Qv::RCPtr<LParameterizedModule> child = Child(i)) child->OnDeviceDetached();
  }
}

void IRootModule::SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) {
  LParameterizedModule::SetFirstParamID(parent, firstId, number);
  // The device shares the root's first id, so the device's offsets count from the root's base.
  if (const Qv::RCPtr<IDevice> device = GetDevice()) device->SetFirstParamID(this, firstId, 0);
}

Qv::RCPtr<LParameterizedModule> IRootModule::GetParamModule(LONG id) {
  if (!IsDeviceParamId(id)) return nullptr;
  const Qv::RCPtr<IDevice> device = GetDevice();
  return device ? device->GetParamModule(id) : nullptr;
}

void IRootModule::OnDeviceAttached() {
  if (const Qv::RCPtr<IDevice> device = GetDevice()) device->OnDeviceAttached();
}

void IRootModule::OnDeviceDetached() {
  if (const Qv::RCPtr<IDevice> device = GetDevice()) device->OnDeviceDetached();
}

// The base root has no driver modules, so a driver id written through SetParamValue ends in
// E_FAIL.
Qv::RCPtr<LParameterizedModule> IRootModule::GetDriverModule(LONG) { return nullptr; }

// The caller's flag is ignored and the module always sees fromDevice false. A negative id that is
// not a driver id gives E_FAIL.
LONG IRootModule::SetParamValue(const Record& record, const Qv::VariantFast& value, bool) {
  if (IsOffline()) return SetCachedParamValue(record, value);
  Qv::RCPtr<LParameterizedModule> module;
  if (record.paramId >= 0) {
    module = GetParamModule(record.paramId);
  } else if (IsDriverParamId(record.paramId)) {
    module = GetDriverModule(record.paramId);
  }
  return module ? module->SetParamValueLocal(record, value, false) : E_FAIL;
}

// An offline read always answers 0 with whatever the cache gives. An online read resolves only
// through GetParamModule, so an id the root does not treat as a device id clears value and answers
// E_FAIL.
LONG IRootModule::GetParamValue(const Record& record, Qv::VariantFast& value) {
  if (IsOffline()) {
    value = GetCachedParamValue(record);
    return 0;
  }
  const Qv::RCPtr<LParameterizedModule> module = GetParamModule(record.paramId);
  if (!module) {
    value.Clear();
    return E_FAIL;
  }
  value = module->GetParamValueLocal(record);
  return 0;
}
