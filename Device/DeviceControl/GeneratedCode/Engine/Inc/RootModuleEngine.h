// The device-control client's top object, one per program: it owns the device communication layer,
// the root module and the parameter cache, connects the model to the first device found, keeps the
// list of devices the library reaches remotely while discovery is on, supervises and reconnects
// supervised devices, and turns every value that reaches the root module into a notification posted
// to the application centre, which the UI thread delivers at idle.
//
// Threads. The UI thread calls the operations and runs the notification handler. The worker (this
// object run by its threader) searches and supervises, pacing itself with Sleep on the platform
// clock. The device layer's thread, and whichever thread sets parameter -4, reach the engine only
// through RootValueChanged and HandleParamValues, which post and touch no engine field.
//
// Locks. The engine lock guards the current and lost devices, the reconnect-pending flag, the
// device list, the id list and the connection state; it is taken before the root module's lock and
// before the notification queue lock, never while the root lock is held. The stop, discovery,
// connecting and auto-reconnect flags are read by the worker without the lock, so they are atomic.
// The watched requests, the interval and the last request time belong to the UI thread.
//
// Lifetime. The threader runs the engine through a link that holds no reference to it, so the last
// release from outside always runs the final release, on the releasing thread: the worker is asked
// to stop and waited for (up to 10 s), the engine unregisters everywhere, and its destruction joins
// the worker's thread (up to 60 s) before anything the worker uses goes. (A reference held by the
// threader would leave the engine to whichever thread dropped it last: a release just after a
// trigger, before the run had counted it, left the engine and its worker alive for good.)
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "Device/QvFramework/Notification/NotificationClient.h"
#include "Device/QvFramework/Notification/NotificationHandler.h"
#include "Device/QvFramework/ObjectBase/Holder.h"
#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Threading/RetriggerableThreader.h"
#include "Device/QvFramework/Utilities/Threading/ThreadWorker.h"

#include <atomic>
#include <memory>

// The text of a descriptor record: "ParamID = <id>, Descriptor = <descriptor>".
Qv::StringT<WCHAR, char> ParamDescriptorToString(const Qv::ParamDescriptorT<Qv::VariantFast>& record);

class LRootModuleEngine : public Qv::LNotificationClient, public Qv::LThreadWorker {
 public:
  enum DeviceConnectionState : LONG { Disconnected = 0, ReconnectPending = 1, ConnectionLost = 2, Connected = 3 };

  using Record = Qv::ParamDescriptorT<Qv::VariantFast>;
  using RecordArray = Qv::Array<Qv::ParamValueT<Qv::VariantFast>>;
  using DeviceList = Qv::Array<Qv::VariantBase>;
  // The parameters of the notifications the engine posts and handles.
  using ValuePair = Qv::LPair<Record, Qv::VariantFast, &ParamDescriptorToString, Qv::LTaggableObject>;
  using ValueBatch = Qv::LWrapper<Qv::ParamValuesEx, Qv::LRefCountedObject>;
  using StateHolder = Qv::LHolder<DeviceConnectionState>;
  using CountHolder = Qv::LHolder<unsigned int>;

  static constexpr DWORD DefaultRequestInterval = 67;
  // A single search, a pass without discovery and a failed search are each followed by this sleep.
  static constexpr DWORD SearchPauseMs = 1500;
  // Waiting searches between two single searches.
  static constexpr int WaitingSearches = 8;
  // StopWorkerAndWait sleeps 1 ms this many times at most.
  static constexpr int StopWaitRounds = 10000;

  LRootModuleEngine();
  ~LRootModuleEngine() override;

  // Once initialised, hands the notification to its handler in the table.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override;
  QVRESULT ReleaseRegistration(const Qv::NotificationDistributorRCPtr& distributor, const WCHAR* name) override;

  // Registers for "NID_PARAM_MODULE_CHANGE_REQ" (a refusal is thrown as a failed result), makes
  // the layer, root module and cache, posts the twelve values and connects to the first local
  // device found. UI thread, once.
  virtual LONG Initialize(LONG firstParamId);
  virtual LONG Uninitialize();
  virtual bool AlwaysTrue() const { return true; }
  // E_FAIL unless Connected; else the root module's answer, a negative one followed by
  // UpdateConnectionState.
  virtual LONG SetParamValue(const Record& record, const Qv::VariantFast& value);
  virtual LONG GetParamValue(const Record& record, Qv::VariantFast& value);
  // Posts the current values of the descriptor pairs [id, descriptor] of the list.
  virtual LONG PostParamValues(const Qv::VariantFast& descriptors);
  // Records start to start + count - 1 get ids first to first + count - 1 and their values; a
  // negative start empties the array and counts as 0.
  virtual LONG GetParamValues(const Qv::ParamRange& range, RecordArray& records, LONG start);
  // Adds the record to the watched set; while Connected and more than the interval after the last
  // request, asks the device for every watched record at once (0, or the layer's negative code);
  // otherwise 1.
  virtual LONG RequestParamValue(const Record& record);
  virtual void SetRequestInterval(DWORD milliseconds) { m_requestInterval = milliseconds; }
  virtual DWORD GetRequestInterval() const { return m_requestInterval; }
  virtual LONG FindDevices(DeviceList& list);
  // Discovery on: the worker's list. Off: one search now (its negative answer is returned).
  virtual LONG GetDeviceList(DeviceList& list);
  virtual LONG SetIdList(const Qv::Array<unsigned long>& ids);
  virtual LONG ConnectToDevice(const Qv::VariantBase& deviceId, bool keepOnFailure);
  virtual LONG Disconnect();
  virtual void GetCurrentDevice(Qv::VariantBase& deviceId);
  virtual DeviceConnectionState GetConnectionState();
  virtual LONG GetDeviceInfo(const Qv::VariantBase& deviceId, BYTE (&info)[Linkbay::DeviceInfoSize]);
  // The first enabling makes one search and remembers its answer: negative leaves discovery off.
  virtual LONG EnableDiscovery(bool enable);
  virtual void EnableAutoReconnect(bool enable);
  virtual bool IsParamVolatile(LONG id);
  virtual bool IsParamUncached(LONG id);
  // Posts the twelve device parameters.
  virtual LONG PostDeviceValues();
  virtual Qv::RCPtr<LParamCache> CreateParamCache();
  virtual Qv::RCPtr<Qv::LRootModule> CreateRootModule(bool flag);
  virtual Qv::RCPtr<LDeviceCommunicationBase> CreateDeviceCommunication();
  // One or two records: one notification each with a ValuePair; more: one with a ValueBatch.
  virtual void HandleParamValues(const RecordArray& records);
  // True when the device's information record has a non-zero supervised byte.
  virtual bool IsSupervisedDevice(const Qv::VariantBase& deviceId);
  virtual bool IsCurrentDeviceSupervised();
  // Connected while the layer's device is connected and the root module online; otherwise as the
  // reconnection settings say. A change is posted.
  virtual void UpdateConnectionState();
  // 1 when the worker already runs; E_FAIL when a stopping worker did not end; else 0.
  virtual LONG StartWorker();
  virtual void StopWorkerIfIdle();
  // Requests a stop and waits up to StopWaitRounds ms; false when the worker did not end.
  virtual bool StopWorkerAndWait();

  // The worker loop, on the threader's thread.
  INT Run(const Qv::ConstRCPtr<Qv::LRefCountedObject>& argument) override;
  // Final release: stops the worker and unregisters everywhere.
  QVRESULT CheckUnique() override;

  // The root module's first parameter id, for the views.
  LONG GetRootFirstParamID() const;
  // Whether a worker run is under way (a threader whose thread has ended counts as idle).
  bool IsWorkerBusy();
  const Qv::RCPtr<Qv::LRootModule>& GetRootModule() const { return m_member.root; }

 protected:
  Qv::NHRESULT OnParamModuleChangeRequest(const Qv::NotificationDistributorRCPtr& distributor,
                                          const Qv::ConstNotificationRCPtr& notification);

 private:
  class WorkerLink;

  struct MemberData {
    Qv::RCPtr<LDeviceCommunicationBase> layer;
    Qv::RCPtr<LParamCache> cache;
    Qv::RCPtr<Qv::LRootModule> root;
    LRootModuleEngine* engine = nullptr;
  };

  static void RootValueChanged(void* context, const RecordArray& batch, LONG origin);
  static void Post(const WCHAR* name, const Qv::ConstRCPtr<Qv::LRefCountedObject>& parameter);
  void PostConnectionState(DeviceConnectionState state);
  void PostDeviceCount(ULONG count);

  Qv::RCPtr<Qv::LNotificationHandler<LRootModuleEngine>> m_handlers;
  bool m_initialized = false;
  bool m_layerFailed = false;
  std::atomic<bool> m_stopRequested{true};
  bool m_reconnectPending = false;
  std::atomic<bool> m_autoReconnect{false};
  std::atomic<bool> m_discoveryEnabled{false};
  bool m_firstSearchDone = false;
  std::atomic<bool> m_connecting{false};
  LONG m_firstSearchResult = 0;
  DeviceConnectionState m_state = Disconnected;
  DeviceList m_deviceList;
  Qv::VariantBase m_currentDevice;
  Qv::VariantBase m_lostDevice;
  Qv::Mutex m_lock;
  Qv::Array<Record> m_watched;
  DWORD m_requestInterval = DefaultRequestInterval;
  DWORD m_lastRequestTime = 0;
  bool m_requested = false;
  Qv::Array<unsigned long> m_idList;
  MemberData m_member;
  const Qv::RCPtr<WorkerLink> m_link;
  // Joined first in the destructor, before the members the worker uses go.
  std::unique_ptr<Qv::RetriggerableThreader> m_threader;
};
