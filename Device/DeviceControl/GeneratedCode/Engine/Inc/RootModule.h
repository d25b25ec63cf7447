// The top of the device model that the Panel keeps in memory, and the model's only contact with the
// device communication layer. It dispatches each batch the layer delivers to the module owning each
// id and hands values no module owns to its owner (the engine) through a callback; it carries
// changes the other way, from a module to the device; and it keeps the twelve device parameters in
// the parameter cache, reporting every change. While no device answers (offline) it works on the
// cache alone.
//
// Locks: the root lock (recursive) serialises ReceiveParamValues (the layer's thread), SetParamValue
// and GetParamValue (UI or engine thread); the loop-back of parameter -4 takes it again on the same
// thread. The owner's callback runs with it held and must not wait for a thread that takes it. The
// order is the engine lock, then the root lock, then the layer's device-id lock.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceModules.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/ParamCache.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleInterface.h"

namespace Qv {

class LRootModule : public IRootModule, public DeviceCommunicationReceiver {
 public:
  using ValueBatch = Array<ParamValueT<VariantFast>>;
  // Every value that reaches the root: the batch is borrowed for the call; origin 0 for a value
  // from the device or written to the cache, 2 for a device value of an uncached parameter.
  using ValueChangedCallback = void (*)(void* context, const ValueBatch& batch, LONG origin);

  // A root with its device module made; offline as given.
  static RCPtr<LRootModule> Create(bool offline);
  ~LRootModule() override;

  // Binds the owner, cache and layer, numbers the tree from firstId, seeds the cache with the
  // defaults (no change reported) and switches the layer's delivery to this root on. Answers 0.
  LONG Initialize(ValueChangedCallback callback, void* context, const RCPtr<LParamCache>& cache,
                  const RCPtr<LDeviceCommunicationBase>& layer, LONG firstId);
  // Connects the layer to the device: the layer's negative code, or E_INVALIDARG when parameter -11
  // is not 1 (the layer then disconnected again), leave the root offline; on success the twelve
  // values and parameter -8 are requested and the connection's code answered.
  LONG Connect(const VariantBase& deviceId);
  // Switches the layer's delivery off (waiting out a delivery under way); 0.
  LONG StopReceiving();
  const RCPtr<LParamCache>& GetParamCache() const { return m_cache; }
  LDeviceCommunicationBase* GetDeviceCommunication() const override { return m_layer.Get(); }
  // Calls the owner's callback.
  void NotifyParamValues(const ValueBatch& batch, LONG origin);
  virtual bool IsParamVolatile(LONG id) const;
  virtual bool IsParamUncached(LONG id) const;
  // Makes the device module.
  virtual void CreateModules();

  // A value not from the device is cached (and reported) and then sent; when the layer refuses or
  // fails it (a negative answer, returned), the cached value it replaced is put back and reported.
  LONG SetParamValueChild(const Record& record, const VariantFast& value, bool fromDevice) override;
  VariantFast GetParamValueChild(const Record& record) override;
  // -1 for an id outside the device range or a write the cache refused; 1 unchanged; 0 written
  // and reported to the owner.
  LONG SetCachedParamValue(const Record& record, const VariantFast& value) override;
  VariantFast GetCachedParamValue(const Record& record) override;
  // Hands a batch of the one record to the callback.
  void OnParamValueChanged(const Record& record, const VariantFast& value, LONG origin) override;
  // Under the root lock: -4 is looped back through the layer (0 when it was delivered, else 1);
  // every other id as IRootModule does.
  LONG SetParamValue(const Record& record, const VariantFast& value, bool flag = false) override;
  // Under the root lock: negative ids from the layer, others as IRootModule does.
  LONG GetParamValue(const Record& record, VariantFast& value) override;
  RCPtr<IDevice> GetDevice() override { return m_device; }
  using IRootModule::GetDevice;

  // The layer's batches: each record [value, id, descriptor] goes to the module owning the id, else
  // to the owner; an element that is not a three-element array arrives as parameter -1, and a
  // record whose id is not an integer in LONG's range (a text, a NaN) is dropped.
  void ReceiveParamValues(const ParamValuesT<VariantFast>& values) override;

 protected:
  explicit LRootModule(bool offline);

 private:
  RCPtr<IDevice> m_device;
  ValueChangedCallback m_callback = nullptr;
  void* m_context = nullptr;
  RCPtr<LDeviceCommunicationBase> m_layer;
  RCPtr<LParamCache> m_cache;
  Mutex m_lock;
  // The batch handed to the callback; written and handed over under the root lock.
  ValueBatch m_batch;
};

}  // namespace Qv
