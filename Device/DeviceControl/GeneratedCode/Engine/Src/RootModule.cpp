/*
 * Forms the top of the parameter tree and links the device model to a parameter cache and a device
 * communication layer. Initialize numbers the tree, seeds the cache with every module's defaults
 * and then registers the root as the layer's receiver. Connect opens a device, checks it is usable
 * and requests its parameter ranges and values. Values from the device arrive through
 * ReceiveParamValues and are routed to their modules. Writes from the model pass through
 * SetParamValueChild, which updates the cache, forwards the value to the layer and restores the
 * old value on failure. Changes reach the registered callback as one-entry batches through
 * OnParamValueChanged.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"

#include <limits>

namespace Qv {

namespace {

VariantBase ToBase(const VariantFast& value) {
  VariantBase copy;
  value.CopyTo(copy);
  return copy;
}

LDeviceCommunicationBase::ParamRecord ToLayerRecord(const LParameterizedModule::Record& record) {
  return {record.paramId, ToBase(record.descriptor)};
}

// The parameter a record names: an integer of up to 32 bits, or of 64 bits within LONG's range.
// Any other id names none: a text would read as its number (often 0), a NaN or a fraction as a
// rounded number, a wide integer as its low bits.
bool ReadParamId(const VariantFast& id, LONG& paramId) {
  switch (id.GetType()) {
    case IVariant::TypeInt8:
    case IVariant::TypeUInt8:
    case IVariant::TypeInt16:
    case IVariant::TypeUInt16:
    case IVariant::TypeInt32:
    case IVariant::TypeUInt32:
      paramId = id.GetInt32();
      return true;
    case IVariant::TypeInt64:
      // A 64-bit id outside LONG's range is refused rather than cut; e.g. 2^32 + 5 would otherwise
      // read as 5.
      if (id.GetInt64() < std::numeric_limits<LONG>::min() || id.GetInt64() > std::numeric_limits<LONG>::max()) {
        return false;
      }
      paramId = id.GetInt32();
      return true;
    case IVariant::TypeUInt64:
      if (id.GetUInt64() > static_cast<ULONGLONG>(std::numeric_limits<LONG>::max())) return false;
      paramId = id.GetInt32();
      return true;
    default:
      return false;
  }
}

}  // namespace

// The batch holds exactly one entry, which OnParamValueChanged overwrites for each report.
LRootModule::LRootModule(bool offline) : IRootModule(offline) { m_batch.SetCount(1); }

RCPtr<LRootModule> LRootModule::Create(bool offline) {
  const RCPtr<LRootModule> root(new LRootModule(offline));
  // The device tree is built here, before Initialize numbers it.
  root->CreateModules();
  return root;
}

LRootModule::~LRootModule() {
  if (!m_layer) return;
  // Delivery stops before the receiver is cleared and the device disconnected.
  m_layer->SetReceiving(false);
  // The layer may outlive this root in other hands; it must not call a receiver that is gone.
  if (m_layer->GetReceiver() == this) m_layer->SetReceiver(nullptr);
  m_layer->DisconnectDevice();
}

void LRootModule::CreateModules() { m_device = LDevice::Create(); }

// Order matters: the tree is numbered before defaults are looked up by id, and the layer is
// attached last, so its delivery starts only after the cache holds defaults.
LONG LRootModule::Initialize(ValueChangedCallback callback, void* context, const RCPtr<LParamCache>& cache,
                             const RCPtr<LDeviceCommunicationBase>& layer, LONG firstId) {
  m_callback = callback;
  m_context = context;
  m_cache = cache;
  m_layer = layer;
  SetFirstParamID(nullptr, firstId, 0);
  if (m_cache) {
    for (ULONG relative = 0; relative < IDevice::ParamCount; ++relative) {
      // Ids are formed in unsigned arithmetic from firstId; ids that no module owns are skipped.
      const LONG id = static_cast<LONG>(static_cast<ULONG>(firstId) + relative);
      if (const RCPtr<LParameterizedModule> module = GetParamModule(id)) {
        // Seeded with notify false, so the cache's OnValueChanged is not called and nothing
        // reaches the callback.
        m_cache->SetValue(ParamDescriptorEx(static_cast<LONG>(relative)), module->GetParamValueDefault(id), false);
      }
    }
    m_cache->NoOp(true);
  }
  if (m_layer) {
    m_layer->SetReceiver(this);
    m_layer->SetReceiving(true);
    m_layer->OnReceivingStarted();
  }
  return 0;
}

LONG LRootModule::Connect(const VariantBase& deviceId) {
  if (!m_layer) return E_FAIL;
  // Any earlier connection is dropped first; a negative connect code leaves the root offline and
  // is returned.
  m_layer->DisconnectDevice();
  const LONG code = m_layer->ConnectDevice(deviceId);
  if (code < 0) {
    SetOffline(true);
    return code;
  }
  VariantFast ready;
  GetParamValue({-11, {}}, ready);
  // Driver parameter -11, read from the layer through GetParamValue's negative-id path, must read
  // 1.
  if (ready.GetUInt32() != 1) {
    // A connection the model cannot use is not kept: nothing may be sent through it.
    m_layer->DisconnectDevice();
    SetOffline(true);
    return E_INVALIDARG;
  }
  SetOffline(false);
  ParamRangesT<VariantBase> ranges;
  // One range covers all device parameters, starting at the root's first id.
  const ParamRange all{GetFirstParamID(), static_cast<LONG>(IDevice::ParamCount)};
  ranges.SetRanges(&all, 1);
  m_layer->RequestParamRanges(ranges);
  VariantFast session;
  GetParamValue({-3, {}}, session);
  // The value read for -3 becomes the descriptor of a request for -8.
  m_layer->RequestParamValue({-8, ToBase(session)});
  // Returns the layer's connect code, which may be positive.
  return code;
}

LONG LRootModule::StopReceiving() {
  if (m_layer) m_layer->SetReceiving(false);
  return 0;
}

void LRootModule::NotifyParamValues(const ValueBatch& batch, LONG origin) {
  if (m_callback != nullptr) m_callback(m_context, batch, origin);
}

// Both hooks answer false here, so every parameter goes through the cache and none is requested
// again on read.
bool LRootModule::IsParamVolatile(LONG) const { return false; }

bool LRootModule::IsParamUncached(LONG) const { return false; }

void LRootModule::ReceiveParamValues(const ParamValuesT<VariantFast>& values) {
  MutexLock lock(m_lock);
  for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
    const VariantFast element = values.GetAt(i);
    Record record;
    VariantFast value;
    // An element that is not a three-element array keeps a default-constructed record and an empty
    // value.
    if (element.IsArray() && element.GetArrayCount() == 3) {
      if (!ReadParamId(element.GetAt(1), record.paramId)) continue;
      value = element.GetAt(0);
      record.descriptor = element.GetAt(2);
    }
    RCPtr<LParameterizedModule> module;
    // Non-negative ids go to their parameter module and driver ids to their driver module. A -2
    // carrying true calls OnDeviceAttached. Anything left without a module, including -2, is
    // reported directly with origin 0.
    if (record.paramId >= 0) {
      module = GetParamModule(record.paramId);
    } else if (IsDriverParamId(record.paramId)) {
      module = GetDriverModule(record.paramId);
    } else if (record.paramId == -2 && value.GetBool()) {
      OnDeviceAttached();
    }
    if (module) {
      // fromDevice is true, so the value updates the cache and is not sent back to the layer.
      module->SetParamValueLocal(record, value, true);
    } else {
      OnParamValueChanged(record, value, 0);
    }
  }
}

void LRootModule::OnParamValueChanged(const Record& record, const VariantFast& value, LONG origin) {
  MutexLock lock(m_lock);
  // Overwrites the single reused entry; the callback always sees a batch of one.
  ParamValueT<VariantFast>& entry = m_batch.GetAt(0);
  entry.paramId = record.paramId;
  entry.descriptor = record.descriptor;
  entry.value = value;
  NotifyParamValues(m_batch, origin);
}

LONG LRootModule::SetParamValue(const Record& record, const VariantFast& value, bool flag) {
  MutexLock lock(m_lock);
  if (record.paramId == -4) {
    if (!m_layer) return E_FAIL;
    // Parameter -4 bypasses the tree: 0 when the layer accepts the local value, 1 when it does
    // not, E_FAIL without a layer.
    return m_layer->PostLocalValue(value.GetInt64()) ? 0 : 1;
  }
  return IRootModule::SetParamValue(record, value, flag);
}

LONG LRootModule::GetParamValue(const Record& record, VariantFast& value) {
  MutexLock lock(m_lock);
  if (record.paramId >= 0) return IRootModule::GetParamValue(record, value);
  // Negative ids are read from the layer; value is cleared first, so it stays empty without a
  // layer.
  value.Clear();
  if (!m_layer) return E_FAIL;
  VariantBase read;
  const LONG code = m_layer->GetParamValue(ToLayerRecord(record), read);
  value.Set(read);
  return code;
}

LONG LRootModule::SetParamValueChild(const Record& record, const VariantFast& value, bool fromDevice) {
  if (IsParamUncached(record.paramId)) {
    // An uncached parameter is only reported, with origin 2, when it came from the device; a model
    // write is dropped and returns 0.
    if (fromDevice) OnParamValueChanged(record, value, 2);
    return 0;
  }
  // Device values update the cache only and are never forwarded.
  if (fromDevice) return SetCachedParamValue(record, value);
  // The model shows the value at once; a write the device refuses, or that fails, puts the value
  // it had back and reports that, so the model never keeps what the device does not have.
  const VariantFast previous = GetCachedParamValue(record);
  const LONG cached = SetCachedParamValue(record, value);
  const LONG answer = m_layer ? m_layer->SetParamValue(ToLayerRecord(record), ToBase(value)) : E_FAIL;
  // Rolls back only when the cache really changed (0); that restoring write is itself reported.
  // After a 1 there is nothing to restore.
  if (answer < 0 && cached == 0) SetCachedParamValue(record, previous);
  return answer;
}

VariantFast LRootModule::GetParamValueChild(const Record& record) {
  // A volatile parameter triggers a request to the layer, but the call returns what the cache
  // holds now.
  if (IsParamVolatile(record.paramId) && m_layer) m_layer->RequestParamValue(ToLayerRecord(record));
  return GetCachedParamValue(record);
}

LONG LRootModule::SetCachedParamValue(const Record& record, const VariantFast& value) {
  const ULONG relative = RelativeId(record.paramId);
  // -1 for an id outside the device's parameters or when there is no cache.
  if (relative >= IDevice::ParamCount || !m_cache) return -1;
  const ParamDescriptorEx key({static_cast<LONG>(relative), record.descriptor});
  VariantFast cached;
  m_cache->GetValue(key, cached);
  // An equal cached value returns 1 with no write and no report.
  if (cached.IsEqual(value)) return 1;
  // A write the cache refuses (a path it cannot take) is no change: nothing is reported.
  const LONG written = m_cache->SetValue(key, value, true);
  if (written != 0) return written;
  OnParamValueChanged(record, value, 0);
  return 0;
}

VariantFast LRootModule::GetCachedParamValue(const Record& record) {
  VariantFast value;
  // Returns empty without a cache or when the key has no entry.
  if (m_cache) m_cache->GetValue(ParamDescriptorEx({static_cast<LONG>(RelativeId(record.paramId)), record.descriptor}), value);
  return value;
}

}  // namespace Qv
