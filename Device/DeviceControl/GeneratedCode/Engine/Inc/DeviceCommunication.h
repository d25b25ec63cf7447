// The device communication layer: stands between the parameter model and the device-control
// library. It binds the library, keeps the id of the device it is connected to, turns the model's
// parameter calls into library calls, and carries the batches the library pushes back: the
// library's callback only queues a batch and wakes the layer's thread, which hands the batches,
// oldest first, to the one receiver.
//
// The device-id lock guards only the current id; library calls are made without it and are not
// serialised against each other. The receiving flag and the receiver are read by the layer's
// thread while others change them, so both are atomic.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/LinkbayInterface.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/ParamLists.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrQueue.h"
#include "Device/QvFramework/Utilities/Threading/Event.h"
#include "Device/QvFramework/Utilities/Threading/EventGatedThreader.h"
#include "Device/QvFramework/Utilities/Threading/FastMutex.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Device/QvFramework/Utilities/Threading/ThreadWorker.h"

#include <atomic>
#include <memory>

class DeviceCommunicationReceiver {
 public:
  // One batch of value records [value, parameter id, descriptor], on the layer's thread (or, for
  // a local value, on the caller's).
  virtual void ReceiveParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values) = 0;

 protected:
  ~DeviceCommunicationReceiver() = default;
};

class LDeviceCommunicationBase : public virtual Qv::LRefCountedObject {
 public:
  using VariantList = Qv::Array<Qv::VariantBase>;
  using GuidList = Qv::Array<GUID>;
  using ParamRecord = Qv::ParamDescriptorT<Qv::VariantBase>;

  LDeviceCommunicationBase();
  ~LDeviceCommunicationBase() override;

  virtual LONG GetInterfaceType() const = 0;
  virtual void SetReceiver(DeviceCommunicationReceiver* receiver);
  virtual DeviceCommunicationReceiver* GetReceiver() const;
  virtual LONG Initialize();
  virtual bool AlwaysTrue() const;
  virtual bool PostLocalValue(LONGLONG value);
  virtual void Synchronize();
  virtual void SetReceiving(bool receiving);
  virtual void OnReceivingStarted();
  virtual LONG FindDevices(const GuidList& filter, VariantList& list);
  virtual LONG WaitForRemoteDeviceChange(const GuidList& filter, VariantList& list, ULONG timeoutMs, LONG a, LONG b,
                                         LONG c, LONG d, LONG e);
  virtual LONG GetLocalIPAddresses(const Qv::VariantBase& first, const Qv::VariantBase& second, LONG& firstOut,
                                   LONG& secondOut);
  virtual LONG GetLocalNetworkDeviceInfo(const Qv::VariantBase& device, BYTE* info, ULONG size);
  virtual LONG GetLocalNetworkDevices(const GuidList& filter, VariantList& list);
  virtual LONG FindRemoteDevices(const GuidList& filter, VariantList& list, LONG a, LONG b);
  virtual LONG ConnectDevice(const Qv::VariantBase& deviceId);
  virtual LONG RequestParamRanges(const Qv::VariantBase& ranges);
  virtual LONG RequestParamValues(const Qv::VariantBase& descriptors);
  virtual LONG RequestParamValue(const ParamRecord& record);
  virtual LONG GetParamRanges(const Qv::VariantBase& ranges, Qv::ParamValuesT<Qv::VariantFast>& values);
  virtual LONG GetParamValues(const Qv::VariantBase& descriptors, Qv::ParamValuesT<Qv::VariantFast>& values);
  virtual LONG GetParamValue(const ParamRecord& record, Qv::VariantBase& value);
  virtual LONG SetParamValue(const ParamRecord& record, const Qv::VariantBase& value);
  virtual LONG SetParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values);
  virtual bool IsDeviceConnected(bool wait, ULONG timeoutMs);
  virtual LONG GetConnectedDevice(Qv::VariantBase& deviceId);
  virtual LONG DisconnectDevice();
  virtual LONG GetDeviceInfo(const Qv::VariantBase& deviceId, BYTE (&info)[Linkbay::DeviceInfoSize]);
  virtual LONG GetSpecialValue(Qv::VariantBase& value);
  virtual LONG SetSpecialValue(const Qv::VariantBase& value);
  virtual LONG GetProductIndex(LONG& index);

  bool IsReceiving() const { return m_member.receiving.load(); }

 protected:
  struct MemberData {
    Qv::Mutex idLock;
    std::unique_ptr<Qv::LinkbayInterface> binding;
    Qv::VariantBase currentId;
    std::atomic<bool> receiving{false};
    std::atomic<DeviceCommunicationReceiver*> receiver{nullptr};
    LDeviceCommunicationBase* layer = nullptr;
  };

  // A copy of the current id, taken under the device-id lock.
  Qv::VariantBase CurrentId();
  void SetCurrentId(const Qv::VariantBase& id);
  // The binding when it holds the library; null when none was made or the library did not load.
  Qv::LinkbayInterface* Binding() const {
    return m_member.binding && m_member.binding->IsLoaded() ? m_member.binding.get() : nullptr;
  }
  // Disconnects the current device and destroys the binding, when there is one.
  void ReleaseBinding();

  MemberData m_member;
};

template <int N>
class LDeviceCommunicationInterfaceT;

template <>
class LDeviceCommunicationInterfaceT<1> : public LDeviceCommunicationBase {
 public:
  // Where the installation names the library: HKLM, in the process's own (32-bit) view.
  static constexpr const WCHAR* DriversKey = u"Software\\Orvanta\\Audio\\Drivers";
  static constexpr const WCHAR* DriverSubKey = u"{56741447-a527-415f-bdb6-8538c7e05d71}";

  LDeviceCommunicationInterfaceT();
  ~LDeviceCommunicationInterfaceT() override;

  LONG GetInterfaceType() const override { return 1; }
  // Binds the library named by the registry ("SoftwarePath" + "\" + "DeviceInterfaceLib"), or
  // beside the program when a value is missing. A named path that is not an absolute drive path
  // free of ".." is not loaded at all: the layer then works without a library and says so in the
  // debug output.
  LONG Initialize() override;
  void SetReceiving(bool receiving) override;
  LONG ConnectDevice(const Qv::VariantBase& deviceId) override;
  virtual LONG ReservedOperation(void* argument);
  // Final release: stops receiving, disconnects, lets the library go and stops the thread.
  QVRESULT CheckUnique() override;

  // Whether a library path from the registry may be loaded.
  static bool IsAcceptableLibraryPath(const std::u16string& path);

  // Batches of the library dropped because queuing them failed (out of memory).
  ULONG GetDroppedBatchCount() const { return m_droppedBatches.load(); }
  // Whether every batch the library has handed over has reached the receiver; waits out a delivery
  // under way. False while receiving is off and batches wait.
  bool IsDrained();

 protected:
  // Copies a batch of the current device into the queue and wakes the layer's thread, on the
  // library's thread; throws when it cannot (an allocation).
  virtual void QueueBatch(const Qv::VariantBase& values);

 private:
  using Batch = Qv::LWrapper<Qv::ParamValuesEx, Qv::LRefCountedObject>;
  class Worker;

  // What the layer's thread uses: counted, and held by the worker, so a thread that outlives its
  // join still finds it.
  struct ThreadData : public Qv::LRefCountedObject {
    ThreadData() : queue(&queueLock) {}
    Qv::FastMutex queueLock;
    Qv::RCPtrQueue<Batch, 256, Qv::FastMutex> queue;
    Qv::FastMutex drainLock;
  };

  static void OnParamValues(void* context, const Qv::VariantBase* deviceId, const Qv::VariantBase* values, void* extra);
  void Drain(ThreadData& data);

  Qv::RCPtr<ThreadData> m_thread;
  Qv::RCPtr<Qv::LEvent> m_wake;
  Qv::RCPtr<Qv::LEventGatedThreader> m_threader;
  std::atomic<ULONG> m_droppedBatches{0};
};
