/*
 * Builds the device parameter tree: an LDevice module with four leaf modules, each leaf set up
 * from a constant description holding its offset from the device's first id, a second value, and
 * the texts it throws on failure. LLeafModule checks a leaf's numbering against that offset. It
 * hands writes of its own ids to the child handler and writes of driver ids to the top module's
 * device communication layer. It answers defaults by adding its relative id to its offset and
 * looking the sum up in GetDeviceParamDefault. Every module is made by Create, which constructs it
 * and then calls CreateChildren, so LDevice's four children exist once Create returns.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceModules.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <initializer_list>
#include <vector>

namespace Qv {

namespace {

// Pastes a module name onto the source folder text; it serves only the error texts below and is
// undefined after them.
#define QV_MODULE_SOURCE(name) "DeviceControl\\GeneratedCode\\Engine\\Src\\" name

// Leaf descriptions: the first field is the leaf's offset, read by CheckOffset and
// GetParamValueDefault, and the three texts are thrown by SetFirstParamID, GetParamValueLocal and
// GetParamValueDefault in that order.
constexpr LeafModuleDescription VersionsDescription{
    IDevice::VersionsOffset, 2,
    "Logic Error : Invalid FirstParamID : Qv::LVersions::SetFirstParamID : " QV_MODULE_SOURCE("Versions") " : Line 79",
    "Logic Error : Qv::LVersions::GetParamValueLocal : " QV_MODULE_SOURCE("Versions") " : Line 103",
    "Logic Error : Qv::LVersions::GetParamValueDefault : " QV_MODULE_SOURCE("Versions") " : Line 233"};

constexpr LeafModuleDescription DriverStandardPropertiesDescription{
    IDevice::DriverStandardPropertiesOffset, 7,
    "Logic Error : Invalid FirstParamID : Qv::LDriverStandardProperties::SetFirstParamID : " QV_MODULE_SOURCE(
        "DriverStandardProperties") " : Line 79",
    "Logic Error : Qv::LDriverStandardProperties::GetParamValueLocal : " QV_MODULE_SOURCE(
        "DriverStandardProperties") " : Line 128",
    "Logic Error : Qv::LDriverStandardProperties::GetParamValueDefault : " QV_MODULE_SOURCE(
        "DriverStandardProperties") " : Line 329"};

constexpr LeafModuleDescription AudioStatusDescription{
    IDevice::AudioStatusOffset, 2,
    "Logic Error : Invalid FirstParamID : Qv::LAudioStatus::SetFirstParamID : " QV_MODULE_SOURCE("AudioStatus") " : Line 79",
    "Logic Error : Qv::LAudioStatus::GetParamValueLocal : " QV_MODULE_SOURCE("AudioStatus") " : Line 103",
    "Logic Error : Qv::LAudioStatus::GetParamValueDefault : " QV_MODULE_SOURCE("AudioStatus") " : Line 233"};

constexpr LeafModuleDescription HardwareConfigDescription{
    IDevice::HardwareConfigOffset, 1,
    "Logic Error : Invalid FirstParamID : Qv::LHardwareConfig::SetFirstParamID : " QV_MODULE_SOURCE(
        "HardwareConfig") " : Line 79",
    "Logic Error : Qv::LHardwareConfig::GetParamValueLocal : " QV_MODULE_SOURCE("HardwareConfig") " : Line 98",
    "Logic Error : Qv::LHardwareConfig::GetParamValueDefault : " QV_MODULE_SOURCE("HardwareConfig") " : Line 218"};

// The device has no leaf description; this text goes with the offset 0 that
// LDevice::SetFirstParamID checks.
constexpr char DeviceInvalidFirstParamIdText[] =
    "Logic Error : Invalid FirstParamID : Qv::LDevice::SetFirstParamID : " QV_MODULE_SOURCE("Device") " : Line 79";

#undef QV_MODULE_SOURCE

// Wraps each value as an int variant and returns them as one array variant, so {64, 4096, 32}
// gives a three-element array.
VariantFast Int32Array(std::initializer_list<LONG> values) {
  std::vector<VariantFast> elements;
  for (LONG value : values) elements.emplace_back(static_cast<int>(value));
  VariantFast array;
  array.SetArray(elements.data(), static_cast<ULONG>(elements.size()));
  return array;
}

// Throws the text unless the module's first id lies at offset from the topmost module's.
void CheckOffset(LParameterizedModule& module, LONG offset, const char* text) {
  const LParameterizedModule* top = module.GetTopModule();
  // The difference is taken unsigned and compared with the offset taken unsigned; e.g. a top first
  // id of 100 and a module first id of 107 pass only for offset 7.
  if (static_cast<ULONG>(module.GetFirstParamID()) - static_cast<ULONG>(top->GetFirstParamID()) !=
      static_cast<ULONG>(offset)) {
    ThrowLogicError(text);
  }
}

}  // namespace

// Defaults keyed by the id relative to the device's first id. Relative ids 0, 1 and anything above
// 11 fall to default and get an empty variant. A leaf's request arrives as its offset plus its own
// relative id, so a leaf at offset 7 asking for its relative id 1 lands on case 8 and gets true.
VariantFast GetDeviceParamDefault(ULONG relativeId) {
  VariantFast value;
  switch (relativeId) {
    case 2:
      return VariantFast(256);
    case 3:
      return Int32Array({64, 4096, 32});
    case 4:
      value.Set(44100.0);
      return value;
    case 5: {
      // The second and third elements start empty and are then set to false and 44100.0, giving
      // the array [0, false, 44100.0].
      VariantFast elements[3] = {VariantFast(0), VariantFast(), VariantFast()};
      elements[1].Set(false);
      elements[2].Set(44100.0);
      value.SetArray(elements, 3);
      return value;
    }
    case 6:
    case 11:
      return VariantFast(0);
    case 7: {
      // Case 7 nests arrays: a one-element array whose only element is itself a two-element int
      // array.
      const VariantFast source = Int32Array({0, 0x73706466});
      value.SetArray(&source, 1);
      return value;
    }
    case 8:
      value.Set(true);
      return value;
    case 9:
    case 10:
      value.Set(false);
      return value;
    default:
      return value;
  }
}

template <class Interface>
void LLeafModule<Interface>::SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) {
  // The base numbering runs first so that GetFirstParamID already reports the new id when the
  // offset is checked.
  Interface::SetFirstParamID(parent, firstId, number);
  CheckOffset(*this, m_description.offset, m_description.invalidFirstParamIdText);
}

template <class Interface>
LONG LLeafModule<Interface>::SetParamValueLocal(const LParameterizedModule::Record& record, const VariantFast& value,
                                                bool fromDevice) {
  // Non-negative ids must belong to this leaf, or the write returns -1; owned ones go to
  // SetParamValueChild as fresh copies of the record and value.
  if (record.paramId >= 0) {
    if (!this->OwnsParamId(record.paramId)) return -1;
    return this->SetParamValueChild(LParameterizedModule::Record(record), VariantFast(value), fromDevice);
  }
  if (!LParameterizedModule::IsDriverParamId(record.paramId)) return -1;
  // A driver value that came from the device is accepted with 1 and not passed back to the layer.
  if (fromDevice) return 1;
  // The device layer answers for itself; the module only hands the value over.
  if (LDeviceCommunicationBase* layer = this->GetTopModule()->GetDeviceCommunication()) {
    VariantBase copy;
    value.CopyTo(copy);
    VariantBase descriptor;
    record.descriptor.CopyTo(descriptor);
    layer->SetParamValue({record.paramId, descriptor}, copy);
  }
  // Returns 1 whether or not a layer exists and whatever the layer answered.
  return 1;
}

template <class Interface>
VariantFast LLeafModule<Interface>::GetParamValueLocal(const LParameterizedModule::Record& record) {
  if (!this->OwnsParamId(record.paramId)) ThrowLogicError(m_description.getParamValueLocalText);
  return VariantFast(this->GetParamValueChild(record));
}

template <class Interface>
VariantFast LLeafModule<Interface>::GetParamValueDefault(LONG id) const {
  if (!this->OwnsParamId(id)) ThrowLogicError(m_description.getParamValueDefaultText);
  // Maps the leaf's relative id onto the device-wide table by adding the leaf's offset.
  return GetDeviceParamDefault(static_cast<ULONG>(m_description.offset) + this->RelativeId(id));
}

// Explicit instantiations for the four leaf interfaces, so that the template members defined in
// this file exist for them.
template class LLeafModule<IVersions>;
template class LLeafModule<IDriverStandardProperties>;
template class LLeafModule<IAudioStatus>;
template class LLeafModule<IHardwareConfig>;

LVersions::LVersions() : LLeafModule(VersionsDescription) {}
LDriverStandardProperties::LDriverStandardProperties() : LLeafModule(DriverStandardPropertiesDescription) {}
LAudioStatus::LAudioStatus() : LLeafModule(AudioStatusDescription) {}
LHardwareConfig::LHardwareConfig() : LLeafModule(HardwareConfigDescription) {}

namespace {

template <class Module>
RCPtr<Module> CreateLeaf() {
  // The module is held by RCPtr before CreateChildren runs, and children are created only after
  // construction has finished.
  const RCPtr<Module> module(new Module);
  module->CreateChildren();
  return module;
}

}  // namespace

RCPtr<LVersions> LVersions::Create() { return CreateLeaf<LVersions>(); }
RCPtr<LDriverStandardProperties> LDriverStandardProperties::Create() {
  return CreateLeaf<LDriverStandardProperties>();
}
RCPtr<LAudioStatus> LAudioStatus::Create() { return CreateLeaf<LAudioStatus>(); }
RCPtr<LHardwareConfig> LHardwareConfig::Create() { return CreateLeaf<LHardwareConfig>(); }

RCPtr<LDevice> LDevice::Create() { return CreateLeaf<LDevice>(); }

void LDevice::SetFirstParamID(LParameterizedModule* parent, LONG firstId, LONG number) {
  // The device's own place is checked before its children are numbered from it.
  LParameterizedModule::SetFirstParamID(parent, firstId, number);
  // Offset 0 requires the device's first id to equal the top module's first id.
  CheckOffset(*this, 0, DeviceInvalidFirstParamIdText);
  IDevice::SetFirstParamID(parent, firstId, number);
}

// Each call assigns new children over any held before.
void LDevice::CreateChildren() {
  m_versions = LVersions::Create();
  m_driverStandardProperties = LDriverStandardProperties::Create();
  m_audioStatus = LAudioStatus::Create();
  m_hardwareConfig = LHardwareConfig::Create();
}

}  // namespace Qv
