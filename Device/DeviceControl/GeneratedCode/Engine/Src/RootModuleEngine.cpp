/*
 * Runs the device model behind the application's notification centre. Initialize registers for
 * change requests, creates the communication layer, root module and cache, posts all device values
 * and connects to the first local device found. One worker, started through a retriggerable
 * threader, reconnects a supervised device that is pending or lost and, while discovery is on,
 * keeps the remote device list current. Connection state, device count and value changes leave as
 * posted notifications. m_lock guards the current and lost device, the device list, the id list
 * and the state, and the worker is started outside it.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Objects/Time.h"

#include <algorithm>
#include <vector>

namespace {

using Qv::VariantBase;
using Qv::VariantFast;

// An empty GUID filter is passed to every search.
const LDeviceCommunicationBase::GuidList NoFilter;

bool SameDevices(const LRootModuleEngine::DeviceList& a, const LRootModuleEngine::DeviceList& b) {
  // Order-sensitive: the same devices in a different order count as a change.
  if (a.GetCount() != b.GetCount()) return false;
  for (ULONG i = 0; i < a.GetCount(); ++i) {
    if (!a.GetAt(i).IsEqual(b.GetAt(i))) return false;
  }
  return true;
}

// Watched records are kept by id taken unsigned, then by descriptor.
bool RecordIsLess(const LRootModuleEngine::Record& a, const LRootModuleEngine::Record& b) {
  // Comparing unsigned puts negative ids after all non-negative ones; e.g. -1 compares as
  // 0xFFFFFFFF and sorts after 5.
  if (a.paramId != b.paramId) return static_cast<ULONG>(a.paramId) < static_cast<ULONG>(b.paramId);
  return a.descriptor.IsLess(b.descriptor);
}

}  // namespace

Qv::StringT<WCHAR, char> ParamDescriptorToString(const Qv::ParamDescriptorT<VariantFast>& record) {
  return Qv::ParamDescriptorEx(record).ToString();
}

// Hands the threader's runs to the engine without holding it.
class LRootModuleEngine::WorkerLink : public Qv::LThreadWorker {
 public:
  explicit WorkerLink(LRootModuleEngine* engine) : m_engine(engine) {}
  // Holds a raw engine pointer, so the destructor resets the threader before releasing anything
  // the worker uses.
  INT Run(const Qv::ConstRCPtr<Qv::LRefCountedObject>& argument) override { return m_engine->Run(argument); }

 private:
  LRootModuleEngine* const m_engine;
};

LRootModuleEngine::LRootModuleEngine()
    : m_link(new WorkerLink(this)), m_threader(std::make_unique<Qv::RetriggerableThreader>()) {
  m_member.engine = this;
}

LRootModuleEngine::~LRootModuleEngine() {
  m_threader.reset();
  // Members are released only after the threader is gone, starting with stopping the root's
  // delivery.
  if (m_member.root) m_member.root->StopReceiving();
  m_member.layer = nullptr;
  m_member.cache = nullptr;
  m_member.root = nullptr;
  if (m_handlers) m_handlers->DetachOwner();
}

void LRootModuleEngine::ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                                            const Qv::ConstNotificationRCPtr& notification) {
  // Notifications are ignored until Initialize has finished.
  if (m_initialized && m_handlers) m_handlers->Dispatch(distributor, notification);
}

QVRESULT LRootModuleEngine::ReleaseRegistration(const Qv::NotificationDistributorRCPtr& distributor,
                                                const WCHAR* name) {
  if (m_handlers) m_handlers->UnregisterForNotification(distributor.Get(), name);
  return UnregisterForNotification(distributor, name);
}

LONG LRootModuleEngine::Initialize(LONG firstParamId) {
  m_handlers = new Qv::LNotificationHandler<LRootModuleEngine>(this);
  const Qv::RCPtr<Qv::LNotificationCenter> centre = Qv::GetApplicationNotificationCenter();
  const QVRESULT registered =
      centre ? m_handlers->RegisterForNotification(&LRootModuleEngine::OnParamModuleChangeRequest,
                                                   Qv::NotificationDistributorRCPtr(centre),
                                                   Qv::NID_PARAM_MODULE_CHANGE_REQ)
             : E_INVALIDARG;
  // Failure throws, both when there is no notification centre (E_INVALIDARG) and when registration
  // fails.
  if (registered < 0) {
    Qv::ThrowFailedResult("Failed Result : " + Qv::FormatResult(registered) +
                          " : LRootModuleEngine::Initialize : DeviceControl\\GeneratedCode\\Engine\\Src\\"
                          "RootModuleEngine : Line 320");
  }
  m_member.layer = CreateDeviceCommunication();
  m_layerFailed = false;
  DeviceList local;
  // A layer that fails to initialize is recorded; setup continues, and CreateRootModule then
  // builds the root offline.
  if (m_member.layer->Initialize() < 0) {
    m_layerFailed = true;
  } else {
    m_member.layer->FindDevices(NoFilter, local);
  }
  m_member.root = CreateRootModule(false);
  m_member.cache = CreateParamCache();
  m_member.root->Initialize(&RootValueChanged, this, m_member.cache, m_member.layer, firstParamId);
  // Set before the first post so that notifications are dispatched from then on.
  m_initialized = true;
  PostDeviceValues();
  // Connects to the first local device without keeping it on failure.
  if (!m_layerFailed && local.GetCount() > 0) ConnectToDevice(local.GetAt(0), false);
  return 0;
}

LONG LRootModuleEngine::Uninitialize() { return 0; }

LONG LRootModuleEngine::SetParamValue(const Record& record, const VariantFast& value) {
  // Writes are refused unless connected; a failed write makes the engine recheck its connection
  // state.
  if (GetConnectionState() != Connected || !m_member.root) return E_FAIL;
  const LONG answer = m_member.root->SetParamValue(record, value);
  if (answer < 0) UpdateConnectionState();
  return answer;
}

LONG LRootModuleEngine::GetParamValue(const Record& record, VariantFast& value) {
  if (!m_member.root) return E_FAIL;
  return m_member.root->GetParamValue(record, value);
}

LONG LRootModuleEngine::PostParamValues(const VariantFast& descriptors) {
  if (descriptors.GetArrayCount() == 0) return 0;
  RecordArray records;
  for (ULONG i = 0; i < descriptors.GetArrayCount(); ++i) {
    const VariantFast pair = descriptors.GetAt(i);
    Qv::ParamValueT<VariantFast> entry;
    // A pair that is not a two-element array keeps a default entry; uncached ids are skipped.
    if (pair.IsArray() && pair.GetArrayCount() == 2) {
      entry.paramId = pair.GetAt(0).GetInt32();
      entry.descriptor = pair.GetAt(1);
    }
    if (IsParamUncached(entry.paramId)) continue;
    GetParamValue({entry.paramId, entry.descriptor}, entry.value);
    records.InsertItem(records.GetCount(), entry);
  }
  HandleParamValues(records);
  return 0;
}

LONG LRootModuleEngine::GetParamValues(const Qv::ParamRange& range, RecordArray& records, LONG start) {
  if (start < 0) {
    records.SetCount(0);
    start = 0;
  }
  // A negative count reads as 0. The sum is taken in 64 bits so it cannot overflow; e.g. count 10
  // from start 5 needs 15 entries. The array grows but never shrinks.
  const ULONG count = static_cast<ULONG>(std::max<LONG>(range.count, 0));
  const ULONGLONG needed = static_cast<ULONGLONG>(count) + static_cast<ULONG>(start);
  if (needed > records.GetMaxCount()) return E_INVALIDARG;
  if (records.GetCount() < needed) records.SetCount(static_cast<ULONG>(needed));
  for (ULONG k = 0; k < count; ++k) {
    Qv::ParamValueT<VariantFast>& entry = records.GetAt(static_cast<ULONG>(start) + k);
    // Ids run consecutively from range.first in unsigned arithmetic.
    entry.paramId = static_cast<LONG>(static_cast<ULONG>(range.first) + k);
    entry.descriptor.Clear();
    GetParamValue({entry.paramId, {}}, entry.value);
  }
  return 0;
}

LONG LRootModuleEngine::RequestParamValue(const Record& record) {
  ULONG at = 0;
  ULONG end = m_watched.GetCount();
  // Binary search for the first watched record not ordering before this one; an equal record is
  // replaced, otherwise the new one is inserted there, so m_watched stays sorted and free of
  // duplicates.
  while (at < end) {
    const ULONG middle = at + (end - at) / 2;
    if (RecordIsLess(m_watched.GetAt(middle), record)) {
      at = middle + 1;
    } else {
      end = middle;
    }
  }
  if (at < m_watched.GetCount() && !RecordIsLess(record, m_watched.GetAt(at))) {
    m_watched.GetAt(at) = record;
  } else {
    m_watched.InsertItem(at, record);
  }
  const DWORD now = timeGetTime();
  // Returns 1 when not connected or within m_requestInterval of the last request. DWORD
  // subtraction survives the timer's wrap; e.g. last 0xFFFFFF00 and now 0x100 differ by 0x200.
  if (GetConnectionState() != Connected || (m_requested && now - m_lastRequestTime <= m_requestInterval)) return 1;
  m_requested = true;
  m_lastRequestTime = now;
  Qv::ParamDescriptorsT<VariantFast> descriptors;
  // Every request sends the whole watched set, not only the newly added record.
  descriptors.SetDescriptors(m_watched.GetData(), m_watched.GetCount());
  VariantBase list;
  descriptors.CopyTo(list);
  const LONG answer = m_member.layer->RequestParamValues(list);
  return answer < 0 ? answer : 0;
}

LONG LRootModuleEngine::FindDevices(DeviceList& list) {
  return m_member.layer ? m_member.layer->FindDevices(NoFilter, list) : E_FAIL;
}

LONG LRootModuleEngine::GetDeviceList(DeviceList& list) {
  // With discovery off, one search with zero timeouts refreshes the list; with it on, the worker's
  // list is returned as it stands.
  if (!m_discoveryEnabled) {
    DeviceList found;
    const LONG answer = m_member.layer ? m_member.layer->WaitForRemoteDeviceChange(NoFilter, found, 0, 0, 1, 1, 0, 0)
                                       : E_FAIL;
    if (answer < 0) return answer;
    Qv::MutexLock lock(m_lock);
    m_deviceList = found;
  }
  Qv::MutexLock lock(m_lock);
  list = m_deviceList;
  return 0;
}

LONG LRootModuleEngine::SetIdList(const Qv::Array<unsigned long>& ids) {
  Qv::MutexLock lock(m_lock);
  m_idList = ids;
  return 0;
}

LONG LRootModuleEngine::ConnectToDevice(const VariantBase& deviceId, bool keepOnFailure) {
  if (!m_member.root) return E_FAIL;
  // m_connecting makes the Disconnect below skip its state update and worker stop, so both happen
  // once at the end.
  m_connecting = true;
  Disconnect();
  LONG answer = 0;
  bool start = false;
  {
    Qv::MutexLock lock(m_lock);
    answer = m_member.root->Connect(deviceId);
    if (answer >= 0) {
      m_currentDevice = deviceId;
      // On success the worker runs only for a supervised device. A failed supervised device with
      // keepOnFailure becomes a pending reconnect; any other failure clears the current device.
      start = IsSupervisedDevice(m_currentDevice);
    } else if (keepOnFailure) {
      if (IsSupervisedDevice(deviceId)) {
        m_reconnectPending = true;
        m_currentDevice = deviceId;
        start = true;
      }
    } else {
      m_currentDevice.Clear();
    }
  }
  // Outside the lock: a stopping worker may need the lock to finish its pass, and StartWorker
  // waits for it.
  if (start) StartWorker();
  m_connecting = false;
  UpdateConnectionState();
  StopWorkerIfIdle();
  return answer;
}

LONG LRootModuleEngine::Disconnect() {
  LONG answer = E_FAIL;
  {
    Qv::MutexLock lock(m_lock);
    m_lostDevice.Clear();
    m_reconnectPending = false;
    m_currentDevice.Clear();
    // E_FAIL is returned when there is no layer.
    if (m_member.layer) answer = m_member.layer->DisconnectDevice();
  }
  if (!m_connecting) {
    UpdateConnectionState();
    StopWorkerIfIdle();
  }
  return answer;
}

void LRootModuleEngine::GetCurrentDevice(VariantBase& deviceId) {
  Qv::MutexLock lock(m_lock);
  deviceId = m_currentDevice;
}

LRootModuleEngine::DeviceConnectionState LRootModuleEngine::GetConnectionState() {
  Qv::MutexLock lock(m_lock);
  return m_state;
}

LONG LRootModuleEngine::GetDeviceInfo(const VariantBase& deviceId, BYTE (&info)[Linkbay::DeviceInfoSize]) {
  return m_member.layer ? m_member.layer->GetDeviceInfo(deviceId, info) : E_FAIL;
}

LONG LRootModuleEngine::EnableDiscovery(bool enable) {
  // Repeating the current setting does nothing.
  if (m_discoveryEnabled == enable) return 0;
  m_discoveryEnabled = enable;
  if (!enable) {
    StopWorkerIfIdle();
    return 0;
  }
  // The first search runs only once; its result is kept and returned by every later enable, and a
  // failure turns discovery back off each time.
  if (!m_firstSearchDone) {
    DeviceList dropped;
    m_firstSearchResult =
        m_member.layer ? m_member.layer->WaitForRemoteDeviceChange(NoFilter, dropped, 0, 0, 1, 1, 0, 0) : E_FAIL;
    m_firstSearchDone = true;
  }
  if (m_firstSearchResult < 0) {
    m_discoveryEnabled = false;
    return m_firstSearchResult;
  }
  StartWorker();
  return m_firstSearchResult;
}

void LRootModuleEngine::EnableAutoReconnect(bool enable) {
  m_autoReconnect = enable;
  // Turning auto-reconnect off while the worker runs forgets the lost device so that it is not
  // reconnected.
  if (enable || !IsWorkerBusy()) return;
  Qv::MutexLock lock(m_lock);
  m_lostDevice.Clear();
}

bool LRootModuleEngine::IsParamVolatile(LONG id) { return m_member.root && m_member.root->IsParamVolatile(id); }

bool LRootModuleEngine::IsParamUncached(LONG id) { return m_member.root && m_member.root->IsParamUncached(id); }

LONG LRootModuleEngine::PostDeviceValues() {
  const LONG first = GetRootFirstParamID();
  std::vector<VariantFast> pairs;
  // One descriptor per device parameter, starting at the root's first id.
  for (ULONG k = 0; k < IDevice::ParamCount; ++k) pairs.push_back(Qv::ParamDescriptorEx(static_cast<LONG>(static_cast<ULONG>(first) + k)));
  VariantFast list;
  list.SetArray(pairs.data(), static_cast<ULONG>(pairs.size()));
  return PostParamValues(list);
}

Qv::RCPtr<LParamCache> LRootModuleEngine::CreateParamCache() { return new LParamCache; }

// The argument is ignored; the root is created offline when the layer failed to initialize.
Qv::RCPtr<Qv::LRootModule> LRootModuleEngine::CreateRootModule(bool) { return Qv::LRootModule::Create(m_layerFailed); }

Qv::RCPtr<LDeviceCommunicationBase> LRootModuleEngine::CreateDeviceCommunication() {
  return new LDeviceCommunicationInterfaceT<1>;
}

void LRootModuleEngine::RootValueChanged(void* context, const RecordArray& batch, LONG) {
  // Trampoline for the root's callback; the origin is dropped.
  static_cast<LRootModuleEngine*>(context)->HandleParamValues(batch);
}

void LRootModuleEngine::HandleParamValues(const RecordArray& records) {
  const ULONG count = records.GetCount();
  // More than two records are posted as one batch of [value, id, descriptor] triples; one or two
  // records go out as separate pairs. For example, 3 records make one notification, 2 make two,
  // and 0 make none.
  if (count > 2) {
    std::vector<VariantFast> list;
    for (ULONG i = 0; i < count; ++i) {
      const Qv::ParamValueT<VariantFast>& entry = records.GetAt(i);
      const VariantFast fields[] = {entry.value, VariantFast(static_cast<int>(entry.paramId)), entry.descriptor};
      list.emplace_back().SetArray(fields, 3);
    }
    Qv::ParamValuesEx batch;
    batch.SetArray(list.data(), count);
    Post(Qv::NID_PARAM_MODULE_STATE_CHANGE, new ValueBatch(batch));
    return;
  }
  for (ULONG i = 0; i < count; ++i) {
    const Qv::ParamValueT<VariantFast>& entry = records.GetAt(i);
    Post(Qv::NID_PARAM_MODULE_STATE_CHANGE, new ValuePair(Record{entry.paramId, entry.descriptor}, entry.value));
  }
}

bool LRootModuleEngine::IsSupervisedDevice(const VariantBase& deviceId) {
  if (deviceId.IsEmpty() || !m_member.layer) return false;
  BYTE info[Linkbay::DeviceInfoSize] = {};
  // Supervised means GetDeviceInfo succeeded and the byte at the supervised offset is non-zero; an
  // empty id or a missing layer is never supervised.
  return m_member.layer->GetDeviceInfo(deviceId, info) >= 0 && info[Linkbay::DeviceInfoSupervisedOffset] != 0;
}

bool LRootModuleEngine::IsCurrentDeviceSupervised() {
  Qv::MutexLock lock(m_lock);
  return IsSupervisedDevice(m_currentDevice);
}

void LRootModuleEngine::UpdateConnectionState() {
  if (!m_member.layer) return;
  Qv::MutexLock lock(m_lock);
  DeviceConnectionState next = Disconnected;
  // A connection the root did not take (parameter -11 not ready) reaches nothing.
  if (m_member.layer->IsDeviceConnected(true, 500) && m_member.root && !m_member.root->IsOffline()) {
    next = Connected;
  } else if (m_reconnectPending) {
    next = ReconnectPending;
  } else if (m_autoReconnect && IsSupervisedDevice(m_currentDevice)) {
    // Leaving Connected with auto-reconnect on and a supervised device remembers that device as
    // lost; the state stays ConnectionLost while it is remembered.
    if (m_state == Connected) m_lostDevice = m_currentDevice;
    next = m_lostDevice.IsEmpty() ? Disconnected : ConnectionLost;
  }
  // Posts only on a real change.
  if (next == m_state) return;
  m_state = next;
  PostConnectionState(next);
}

bool LRootModuleEngine::IsWorkerBusy() {
  return m_threader && m_threader->IsBusy() && !m_threader->GetThread().HasFinished();
}

LONG LRootModuleEngine::StartWorker() {
  if (IsWorkerBusy()) {
    // A running worker that is not stopping is left alone (1); a stopping one is waited for, and
    // E_FAIL is returned if it does not finish.
    if (!m_stopRequested) return 1;
    if (!StopWorkerAndWait()) return E_FAIL;
  }
  // Cleared before triggering so that the new run's loop proceeds.
  m_stopRequested = false;
  m_threader->Trigger(m_link, nullptr, THREAD_PRIORITY_NORMAL);
  return 0;
}

bool LRootModuleEngine::StopWorkerAndWait() {
  if (!IsWorkerBusy()) return true;
  m_stopRequested = true;
  // Polls up to StopWaitRounds times with 1 ms sleeps, then reports whether the worker finished.
  for (int round = 0; round < StopWaitRounds; ++round) {
    if (!IsWorkerBusy()) return true;
    Sleep(1);
  }
  return !IsWorkerBusy();
}

void LRootModuleEngine::StopWorkerIfIdle() {
  // Only requests a stop and never waits. It stops for Disconnected or for a connection to an
  // unsupervised device; pending and lost states keep the worker alive.
  if (!IsWorkerBusy() || m_stopRequested || m_discoveryEnabled || m_connecting) return;
  const DeviceConnectionState state = GetConnectionState();
  if (state == Disconnected || (state == Connected && !IsCurrentDeviceSupervised())) m_stopRequested = true;
}

INT LRootModuleEngine::Run(const Qv::ConstRCPtr<Qv::LRefCountedObject>&) {
  // Without a notification centre the run ends at once.
  if (!Qv::GetApplicationNotificationCenter()) return 0;
  bool singleSearches = false;
  int waitingSearches = 0;
  DeviceList local;
  while (!m_stopRequested) {
    if (IsCurrentDeviceSupervised()) {
      UpdateConnectionState();
      Qv::MutexLock lock(m_lock);
      const DeviceConnectionState state = m_state;
      if (state == ReconnectPending || state == ConnectionLost) {
        const VariantBase target = state == ReconnectPending ? m_currentDevice : m_lostDevice;
        // Connect runs under m_lock. Success clears the lost device or the pending flag, whichever
        // was the target, and posts Connected.
        if (!target.IsEmpty() && m_member.root->Connect(target) >= 0) {
          if (state == ConnectionLost) {
            m_lostDevice.Clear();
          } else {
            m_reconnectPending = false;
          }
          m_state = Connected;
          PostConnectionState(Connected);
        }
      }
    }
    // With discovery off the loop only sleeps, so reconnect attempts continue.
    if (!m_discoveryEnabled) {
      Sleep(SearchPauseMs);
      continue;
    }
    // Up to WaitingSearches waiting searches in a row, then one direct search. While the direct
    // search answers 1, only direct searches follow.
    if (!singleSearches && waitingSearches < WaitingSearches) {
      ++waitingSearches;
      {
        Qv::MutexLock lock(m_lock);
        local = m_deviceList;
      }
      // The search starts from a copy of the current list; only an answer of 0 replaces the stored
      // list and posts its count.
      const LONG answer = m_member.layer->WaitForRemoteDeviceChange(NoFilter, local, SearchPauseMs, 0, 1, 1, 0, 0);
      // Results are discarded once a stop has been requested.
      if (answer == 0 && !m_stopRequested) {
        {
          Qv::MutexLock lock(m_lock);
          m_deviceList = local;
        }
        PostDeviceCount(local.GetCount());
      }
      continue;
    }
    waitingSearches = 0;
    // The direct search fills an emptied list, and a count is posted only when the result differs
    // from the stored list.
    local.SetCount(0);
    const LONG answer = m_member.layer->FindRemoteDevices(NoFilter, local, 0, 1);
    if (m_stopRequested) continue;
    if (answer >= 0) {
      singleSearches = answer == 1;
      bool changed = false;
      {
        Qv::MutexLock lock(m_lock);
        changed = !SameDevices(local, m_deviceList);
        if (changed) m_deviceList = local;
      }
      if (changed) PostDeviceCount(local.GetCount());
    }
    Sleep(SearchPauseMs);
  }
  return 0;
}

QVRESULT LRootModuleEngine::CheckUnique() {
  // Waits for the worker before uninitializing and running the base check.
  StopWorkerAndWait();
  Uninitialize();
  return LNotificationClient::CheckUnique();
}

LONG LRootModuleEngine::GetRootFirstParamID() const { return m_member.root ? m_member.root->GetFirstParamID() : 0; }

Qv::NHRESULT LRootModuleEngine::OnParamModuleChangeRequest(const Qv::NotificationDistributorRCPtr&,
                                                           const Qv::ConstNotificationRCPtr& notification) {
  // Only a ValuePair parameter causes a write; 1 is returned in every case.
  if (const ValuePair* pair = notification->GetParameterAs<ValuePair>()) SetParamValue(pair->first, pair->second);
  return 1;
}

void LRootModuleEngine::Post(const WCHAR* name, const Qv::ConstRCPtr<Qv::LRefCountedObject>& parameter) {
  // Without a notification centre the notification is dropped.
  if (const Qv::RCPtr<Qv::LNotificationCenter> centre = Qv::GetApplicationNotificationCenter()) {
    centre->PostNotification(Qv::LNotification::Create(name, parameter));
  }
}

void LRootModuleEngine::PostConnectionState(DeviceConnectionState state) {
  // The state travels in a ref-counted holder as the notification parameter.
  const Qv::RCPtr<StateHolder> holder = new StateHolder;
  holder->GetValue() = state;
  Post(Qv::NID_DEVICE_CONNECTION_STATE_CHANGE, holder);
}

void LRootModuleEngine::PostDeviceCount(ULONG count) {
  const Qv::RCPtr<CountHolder> holder = new CountHolder;
  holder->GetValue() = count;
  Post(Qv::NID_REMOTE_DEVICE_LIST_CHANGE, holder);
}
