/*
 * Wraps the device library binding behind one layer object. Most operations return -1 when no
 * binding exists; otherwise they read the current device id under the id lock and pass it with the
 * call. Array results are copied into variant lists, and range lists are turned into id pairs.
 * Without a binding, the base class answers a few driver-side reads itself, and it sends id -4
 * writes straight to the receiver. The interface specialisation loads the library from a path read
 * from the registry, where the library thread only queues copied batches and sets an event, and
 * the layer's own thread drains them into the receiver while receiving is on.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"

#include "Device/QvFramework/System/RegistryKey.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"
#include "Device/QvFramework/Utilities/Threading/ScopedLock.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Process/DebugOutput.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"

#include <vector>

namespace {

// The library's list result as variants: the elements of an array value, read through the
// variant's bounded element access; anything else gives none.
void CopyElements(const Qv::VariantBase& result, LDeviceCommunicationBase::VariantList& list) {
  // The list is emptied first, so a non-array result gives an empty list. A failed element read
  // stops the copy and keeps what came before it: a three-element array whose second read fails
  // gives one element.
  list.SetCount(0);
  if (!result.IsArray()) return;
  for (ULONG i = 0; i < result.GetArrayCount(); ++i) {
    Qv::VariantBase element;
    if (result.GetArrayElement(i, element) != 0) break;
    list.InsertItem(list.GetCount(), element);
  }
}

// An empty filter goes to the library as a null pointer with count 0.
const GUID* FilterData(const LDeviceCommunicationBase::GuidList& filter) {
  return filter.GetCount() == 0 ? nullptr : &filter.GetAt(0);
}

// The caller's range list as (first id, number of ids) pairs of 32-bit integers; an element that
// is not an array of exactly two gives (-1, 0).
Qv::ParamRangesT<Qv::VariantBase> RangePairs(const Qv::VariantBase& ranges) {
  // There is one pair per input element, so positions match the caller's list: [[100, 12], [5]]
  // gives (100, 12), (-1, 0). A value that is not an array gives no pairs.
  std::vector<Qv::ParamRange> pairs;
  for (ULONG i = 0; ranges.IsArray() && i < ranges.GetArrayCount(); ++i) {
    Qv::VariantBase pair;
    Qv::VariantBase first;
    Qv::VariantBase count;
    ranges.GetArrayElement(i, pair);
    if (pair.IsArray() && pair.GetArrayCount() == 2 && pair.GetArrayElement(0, first) == 0 &&
        pair.GetArrayElement(1, count) == 0) {
      pairs.push_back({first.GetInt32(), count.GetInt32()});
    } else {
      pairs.push_back({-1, 0});
    }
  }
  Qv::ParamRangesT<Qv::VariantBase> list;
  list.SetRanges(pairs.data(), static_cast<ULONG>(pairs.size()));
  return list;
}

constexpr const char* ProductNames[] = {"Veloxa", "Kestrel"};

}  // namespace

LDeviceCommunicationBase::LDeviceCommunicationBase() { m_member.layer = this; }

// Disconnects the current device through the binding before the binding goes, then clears the
// receiver.
LDeviceCommunicationBase::~LDeviceCommunicationBase() {
  ReleaseBinding();
  m_member.receiver = nullptr;
}

// Does nothing once the binding is reset, so the call from CheckUnique and the later one from the
// destructor disconnect only once.
void LDeviceCommunicationBase::ReleaseBinding() {
  if (!m_member.binding) return;
  const Qv::VariantBase id = CurrentId();
  m_member.binding->DisconnectDevice(&id);
  m_member.binding.reset();
}

// Returns a copy taken under the id lock, so the library thread's id check in OnParamValues never
// sees an id half-written by ConnectDevice.
Qv::VariantBase LDeviceCommunicationBase::CurrentId() {
  Qv::ScopedLock lock(m_member.idLock);
  return m_member.currentId;
}

void LDeviceCommunicationBase::SetCurrentId(const Qv::VariantBase& id) {
  Qv::ScopedLock lock(m_member.idLock);
  m_member.currentId = id;
}

void LDeviceCommunicationBase::SetReceiver(DeviceCommunicationReceiver* receiver) { m_member.receiver = receiver; }

DeviceCommunicationReceiver* LDeviceCommunicationBase::GetReceiver() const { return m_member.receiver.load(); }

LONG LDeviceCommunicationBase::Initialize() { return E_FAIL; }

bool LDeviceCommunicationBase::AlwaysTrue() const { return true; }

// Delivers synchronously on the calling thread a one-record batch for id -4 whose value is the
// pair [value, true]: value 7 gives {-4: [7, true]}. The id lock is held during delivery, so
// Synchronize waits for it.
bool LDeviceCommunicationBase::PostLocalValue(LONGLONG value) {
  DeviceCommunicationReceiver* receiver = m_member.receiver.load();
  if (receiver == nullptr) return false;
  Qv::ScopedLock lock(m_member.idLock);
  Qv::VariantFast number;
  number.Set(value);
  Qv::VariantFast flag;
  flag.Set(AlwaysTrue());
  const Qv::VariantFast* elements[] = {&number, &flag};
  Qv::VariantFast pair;
  pair.SetArray(elements, 2);
  Qv::ParamValuesT<Qv::VariantFast> batch;
  batch.SetSingleValue({-4, {}}, pair);
  receiver->ReceiveParamValues(batch);
  return AlwaysTrue();
}

// Taking and releasing the id lock returns only after any PostLocalValue delivery or id access in
// progress has ended.
void LDeviceCommunicationBase::Synchronize() { Qv::ScopedLock lock(m_member.idLock); }

void LDeviceCommunicationBase::SetReceiving(bool receiving) { m_member.receiving = receiving; }

void LDeviceCommunicationBase::OnReceivingStarted() {}

// The list is empty on every failure: -1 without a binding, E_FAIL when the library answers
// negatively.
LONG LDeviceCommunicationBase::FindDevices(const GuidList& filter, VariantList& list) {
  list.SetCount(0);
  if (!Binding()) return -1;
  Qv::VariantBase result;
  if (Binding()->FindDevices(FilterData(filter), filter.GetCount(), &result) < 0) return E_FAIL;
  CopyElements(result, list);
  return 0;
}

// Polls the library's remote search every 250 ms against the list the caller passed in. It returns
// 0 as soon as the count or any element differs, with the list holding the new result, and 1 once
// the sleeps reach the timeout unchanged. A timeout of 1000 gives five searches. A timeout of 0
// gives one. Only the sleeps count toward the timeout.
LONG LDeviceCommunicationBase::WaitForRemoteDeviceChange(const GuidList& filter, VariantList& list, ULONG timeoutMs,
                                                         LONG a, LONG b, LONG c, LONG d, LONG e) {
  if (!Binding()) return -1;
  const VariantList given = list;
  for (ULONG elapsed = 0;; elapsed += 250) {
    Qv::VariantBase result;
    if (Binding()->FindRemoteDevices(FilterData(filter), filter.GetCount(), &result, false, a, b, c, d, e) < 0) {
      return E_FAIL;
    }
    CopyElements(result, list);
    if (list.GetCount() != given.GetCount()) return 0;
    for (ULONG i = 0; i < list.GetCount(); ++i) {
      if (!list.GetAt(i).IsEqual(given.GetAt(i))) return 0;
    }
    if (elapsed >= timeoutMs) return 1;
    Sleep(250);
  }
}

// The outputs are zeroed first, so they hold 0 when there is no binding.
LONG LDeviceCommunicationBase::GetLocalIPAddresses(const Qv::VariantBase& first, const Qv::VariantBase& second,
                                                   LONG& firstOut, LONG& secondOut) {
  firstOut = 0;
  secondOut = 0;
  return Binding() ? Binding()->GetLocalIPAddresses(&first, &second, &firstOut, &secondOut) : -1;
}

LONG LDeviceCommunicationBase::GetLocalNetworkDeviceInfo(const Qv::VariantBase& device, BYTE* info, ULONG size) {
  return Binding() ? Binding()->GetLocalNetworkDeviceInfo(&device, info, size) : -1;
}

LONG LDeviceCommunicationBase::GetLocalNetworkDevices(const GuidList& filter, VariantList& list) {
  list.SetCount(0);
  if (!Binding()) return -1;
  Qv::VariantBase result;
  if (Binding()->GetLocalNetworkDevices(FilterData(filter), filter.GetCount(), &result) < 0) return E_FAIL;
  CopyElements(result, list);
  return 0;
}

// Unlike the other searches, this one does not empty the list on failure: without a binding or on
// a negative answer, the caller's list keeps its previous contents. A non-negative answer is
// returned as the library gave it.
LONG LDeviceCommunicationBase::FindRemoteDevices(const GuidList& filter, VariantList& list, LONG a, LONG b) {
  if (!Binding()) return -1;
  Qv::VariantBase result;
  const LONG answer = Binding()->FindRemoteDevices(FilterData(filter), filter.GetCount(), &result, true, a, b, 1, 0, 0);
  if (answer < 0) return answer;
  CopyElements(result, list);
  return answer;
}

LONG LDeviceCommunicationBase::ConnectDevice(const Qv::VariantBase&) { return -1; }

// Malformed pairs reach the library as (-1, 0) rather than being left out.
LONG LDeviceCommunicationBase::RequestParamRanges(const Qv::VariantBase& ranges) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const Qv::ParamRangesT<Qv::VariantBase> pairs = RangePairs(ranges);
  return Binding()->RequestParamRanges(&id, &pairs);
}

LONG LDeviceCommunicationBase::RequestParamValues(const Qv::VariantBase& descriptors) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const Qv::VariantBase copy(descriptors);
  return Binding()->RequestParamValues(&id, &copy);
}

LONG LDeviceCommunicationBase::RequestParamValue(const ParamRecord& record) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  return Binding()->RequestParamValuesForIds(&id, record);
}

// The values are overwritten with the converted result even when the library's answer is negative.
LONG LDeviceCommunicationBase::GetParamRanges(const Qv::VariantBase& ranges, Qv::ParamValuesT<Qv::VariantFast>& values) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const Qv::ParamRangesT<Qv::VariantBase> pairs = RangePairs(ranges);
  Qv::ParamValuesT<Qv::VariantBase> result;
  const LONG answer = Binding()->GetParamRanges(&id, &pairs, &result);
  values = Qv::ParamValuesT<Qv::VariantFast>(Qv::ParamValuesEx(result));
  return answer;
}

LONG LDeviceCommunicationBase::GetParamValues(const Qv::VariantBase& descriptors,
                                              Qv::ParamValuesT<Qv::VariantFast>& values) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  Qv::ParamValuesT<Qv::VariantBase> result;
  const LONG answer = Binding()->GetParamValues(&id, &descriptors, &result);
  values = Qv::ParamValuesT<Qv::VariantFast>(Qv::ParamValuesEx(result));
  return answer;
}

// With a binding, every id, including those below, goes to the library. Without one, the layer
// answers itself: -11 gives 1, -9 and -10 give names from the table, -8 goes through
// GetSpecialValue, -2 gives true, and any other id gives E_FAIL.
LONG LDeviceCommunicationBase::GetParamValue(const ParamRecord& record, Qv::VariantBase& value) {
  if (Binding()) {
    const Qv::VariantBase id = CurrentId();
    const ParamRecord copy = record;
    return Binding()->GetParamValue(&id, &copy, &value);
  }
  // GetProductIndex gives 0 in the base, so -9 reads the first name and -10 the second.
  LONG product = 0;
  GetProductIndex(product);
  switch (record.paramId) {
    case -11:
      value.Set(ULONG{1});
      return 0;
    case -10:
      value.Set(ProductNames[product + 1]);
      return 0;
    case -9:
      value.Set(ProductNames[product]);
      return 0;
    case -8:
      return GetSpecialValue(value);
    case -2:
      value.Set(AlwaysTrue());
      return 0;
    default:
      return E_FAIL;
  }
}

// Id -4 is handled before the binding check, so it never reaches the library. The result is E_FAIL
// without a receiver and 0 after a delivery, or 1 if the receiver is cleared between this read and
// the one in PostLocalValue.
LONG LDeviceCommunicationBase::SetParamValue(const ParamRecord& record, const Qv::VariantBase& value) {
  if (record.paramId == -4) {
    if (m_member.receiver.load() == nullptr) return E_FAIL;
    return PostLocalValue(value.GetInt64()) ? 0 : 1;
  }
  if (Binding()) {
    const Qv::VariantBase id = CurrentId();
    const ParamRecord copy = record;
    return Binding()->SetParamValue(&id, &copy, &value);
  }
  return record.paramId == -8 ? SetSpecialValue(value) : E_FAIL;
}

LONG LDeviceCommunicationBase::SetParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const Qv::ParamValuesT<Qv::VariantBase> batch(values);
  return Binding()->SetParamValues(&id, &batch);
}

bool LDeviceCommunicationBase::IsDeviceConnected(bool wait, ULONG timeoutMs) {
  if (!Binding()) return false;
  const Qv::VariantBase id = CurrentId();
  return Binding()->IsDeviceConnected(&id, wait, timeoutMs);
}

// The stored current id is returned whether or not the device is connected. The result is -3 when
// the library does not confirm a connection within 500 ms.
LONG LDeviceCommunicationBase::GetConnectedDevice(Qv::VariantBase& deviceId) {
  if (!Binding()) return -1;
  deviceId = CurrentId();
  return IsDeviceConnected(true, 500) ? 0 : -3;
}

LONG LDeviceCommunicationBase::DisconnectDevice() {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  return Binding()->DisconnectDevice(&id);
}

LONG LDeviceCommunicationBase::GetDeviceInfo(const Qv::VariantBase& deviceId, BYTE (&info)[Linkbay::DeviceInfoSize]) {
  return Binding() ? Binding()->GetDeviceInfo(&deviceId, info, false) : -1;
}

LONG LDeviceCommunicationBase::GetSpecialValue(Qv::VariantBase& value) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const ParamRecord record{-8, {}};
  return Binding()->GetParamValue(&id, &record, &value);
}

LONG LDeviceCommunicationBase::SetSpecialValue(const Qv::VariantBase& value) {
  if (!Binding()) return -1;
  const Qv::VariantBase id = CurrentId();
  const ParamRecord record{-8, {}};
  return Binding()->SetParamValue(&id, &record, &value);
}

// The base always reports index 0 and success.
LONG LDeviceCommunicationBase::GetProductIndex(LONG& index) {
  index = 0;
  return 0;
}

// The layer's thread: one drain per wake-up.
class LDeviceCommunicationInterfaceT<1>::Worker : public Qv::LThreadWorker {
 public:
  explicit Worker(const Qv::RCPtr<ThreadData>& data) : m_data(data) {}
  // The argument is the layer given to the threader in the constructor. A failed cast leaves the
  // wake-up without a drain.
  INT Run(const Qv::ConstRCPtr<Qv::LRefCountedObject>& argument) override {
    auto* layer = const_cast<LDeviceCommunicationInterfaceT<1>*>(
        dynamic_cast<const LDeviceCommunicationInterfaceT<1>*>(argument.Get()));
    if (layer != nullptr) layer->Drain(*m_data);
    return 0;
  }

 private:
  const Qv::RCPtr<ThreadData> m_data;
};

// The threader is gated on the wake event, so each Set runs Drain once. The count added here is
// removed in CheckUnique at the same point where the threader is dropped.
LDeviceCommunicationInterfaceT<1>::LDeviceCommunicationInterfaceT()
    : m_thread(new ThreadData), m_wake(new Qv::LEvent) {
  // The thread's hold on the layer belongs to the layer's own structure.
  m_threader = new Qv::LEventGatedThreader(m_wake, Qv::RCPtr<Qv::LThreadWorker>(new Worker(m_thread)),
                                           Qv::ConstRCPtr<Qv::LRefCountedObject>(this), THREAD_PRIORITY_NORMAL);
  AddInternalRefs(1);
}

LDeviceCommunicationInterfaceT<1>::~LDeviceCommunicationInterfaceT() = default;

// Accepts only a drive-letter path such as C:\dir\lib.dll: at least four characters, a letter, a
// colon and a separator. Each segment between either kind of slash is then checked, and a segment
// that is exactly ".." refuses the path: C:\a\..\b fails, C:\a..b passes.
bool LDeviceCommunicationInterfaceT<1>::IsAcceptableLibraryPath(const std::u16string& path) {
  if (path.size() < 4 || path[1] != u':' || (path[2] != u'\\' && path[2] != u'/')) return false;
  const char16_t drive = path[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return false;
  size_t start = 3;
  // The loop ends when start passes the end. A trailing separator adds a final empty segment,
  // which passes.
  while (start <= path.size()) {
    size_t end = path.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = path.size();
    if (path.compare(start, end - start, u"..") == 0) return false;
    start = end + 1;
  }
  return true;
}

// Returns 1 without reloading when a binding exists. When either registry value is missing or not
// a string, the binding is made with a null path. A refused path is logged and the binding gets an
// empty path. Only allocation failure is caught, as E_FAIL.
LONG LDeviceCommunicationInterfaceT<1>::Initialize() {
  if (m_member.binding) return 1;
  const Qv::RCPtr<Qv::LRegistryKey> drivers = Qv::LRegistryKey::Create(Qv::LRegistryKey::LocalMachine, DriversKey, false);
  const Qv::RCPtr<Qv::LRegistryKey> driver = drivers->OpenSubKey(DriverSubKey);
  Qv::VariantEx folder;
  Qv::VariantEx file;
  const bool named = driver && driver->GetValue(u"SoftwarePath", folder) == 0 &&
                     driver->GetValue(u"DeviceInterfaceLib", file) == 0 && folder.GetString() != nullptr &&
                     file.GetString() != nullptr;
  try {
    if (!named) {
      m_member.binding = std::make_unique<Qv::LinkbayInterface>(nullptr);
      return 0;
    }
    // Folder C:\Prog and file lib.dll give C:\Prog\lib.dll.
    const std::u16string path = Platform::ToUtf16(folder.GetString()) + u"\\" + Platform::ToUtf16(file.GetString());
    if (IsAcceptableLibraryPath(path)) {
      m_member.binding = std::make_unique<Qv::LinkbayInterface>(path.c_str());
    } else {
      OutputDebugStringW((u"Device control: library path refused, working without the library: " + path + u"\n").c_str());
      m_member.binding = std::make_unique<Qv::LinkbayInterface>(u"");
    }
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return 0;
}

// Clearing the flag and then taking the drain lock means that, on return, any drain under way has
// ended and the receiver gets no more batches. Queued batches stay in the queue.
void LDeviceCommunicationInterfaceT<1>::SetReceiving(bool receiving) {
  m_member.receiving = receiving;
  if (!receiving) Qv::ScopedLock drain(m_thread->drainLock);
}

// The id is set before connecting, so callbacks that arrive during the connection already pass the
// id check in OnParamValues.
LONG LDeviceCommunicationInterfaceT<1>::ConnectDevice(const Qv::VariantBase& deviceId) {
  if (!Binding()) return -1;
  SetCurrentId(deviceId);
  return Binding()->ConnectDevice(&deviceId, &OnParamValues, this);
}

LONG LDeviceCommunicationInterfaceT<1>::ReservedOperation(void*) { return E_FAIL; }

// Only copies, queues and wakes: the library's thread never waits for the model. A batch of a
// device other than the current one (a late one of the device connected before) is dropped. The
// copy allocates; a failure must not unwind into the library, so the batch is dropped and counted.
void LDeviceCommunicationInterfaceT<1>::OnParamValues(void* context, const Qv::VariantBase* deviceId,
                                                      const Qv::VariantBase* values, void*) {
  // A null context, id or values is ignored. The id read is inside the try because it copies too.
  auto* layer = static_cast<LDeviceCommunicationInterfaceT<1>*>(context);
  if (layer == nullptr || values == nullptr || deviceId == nullptr) return;
  try {
    if (!layer->CurrentId().IsEqual(*deviceId)) return;
    layer->QueueBatch(*values);
  } catch (...) {
    ++layer->m_droppedBatches;
  }
}

// Several batches queued before the worker wakes are all handled by one drain, because Drain
// empties the whole queue.
void LDeviceCommunicationInterfaceT<1>::QueueBatch(const Qv::VariantBase& values) {
  const Qv::ParamValuesT<Qv::VariantBase> copy(values);
  m_thread->queue.Enqueue(Qv::RCPtr<Batch>(new Batch(copy)));
  m_wake->Set();
}

// The drain lock is held for the whole drain, so SetReceiving(false) and IsDrained wait for it.
// With receiving off at the start, the queue is left untouched. The per-batch recheck ends the
// drain after the batch in hand once SetReceiving(false) clears the flag. A batch dequeued while
// no receiver is set is discarded.
void LDeviceCommunicationInterfaceT<1>::Drain(ThreadData& data) {
  Qv::ScopedLock drain(data.drainLock);
  if (!m_member.receiving.load()) return;
  while (data.queue.GetCount() > 0) {
    Qv::RCPtr<Batch> batch;
    data.queue.Dequeue(batch);
    const Qv::ParamValuesT<Qv::VariantFast> values(*batch);
    DeviceCommunicationReceiver* receiver = m_member.receiver.load();
    if (m_member.receiving.load() && receiver != nullptr) receiver->ReceiveParamValues(values);
  }
}

// Batches left queued while receiving is off make this false until a later drain delivers them.
bool LDeviceCommunicationInterfaceT<1>::IsDrained() {
  Qv::ScopedLock drain(m_thread->drainLock);
  return m_thread->queue.GetCount() == 0;
}

// Receiving stops first and waits for a running drain. Then the binding disconnects and goes, and
// the threader is dropped with its internal count. The null check keeps a repeated call from
// removing the count twice.
QVRESULT LDeviceCommunicationInterfaceT<1>::CheckUnique() {
  SetReceiving(false);
  ReleaseBinding();
  if (m_threader) {
    m_threader = nullptr;
    RemoveInternalRefs(1);
  }
  return LRefCountedObject::CheckUnique();
}
