// A device communication layer without a library for the model's and the engine's tests: it answers
// from settings, records each call it gets as a short text, and lets a test run code inside the
// calls the engine's worker makes. Any thread may call it.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace EngineTests {

// A 16-byte device id whose first byte is n.
inline Qv::VariantBase DeviceId(BYTE n) {
  // Aggregate initialisation leaves the other fifteen bytes zero, so the ids differ only in the
  // byte that GetDeviceInfo reads.
  BYTE bytes[16] = {n};
  Qv::VariantBase id;
  id.SetData(bytes, sizeof bytes);
  return id;
}

// The answer codes and hooks are public fields. Each hook is copied under m_lock and called
// outside it, so a hook may block or call back into the fake without deadlocking on the lock.
class FakeDeviceCommunication : public LDeviceCommunicationBase {
 public:
  using VariantList = LDeviceCommunicationBase::VariantList;

  LONG GetInterfaceType() const override { return 1; }
  LONG Initialize() override { return initializeAnswer; }

  LONG FindDevices(const GuidList&, VariantList& list) override {
    // Log is called before m_lock is taken, because Log locks the same non-recursive mutex.
    Log("find");
    std::lock_guard guard(m_lock);
    // The list is rebuilt from localDevices on each call, so a test sees the current device set.
    list.SetCount(0);
    for (const Qv::VariantBase& id : localDevices) list.InsertItem(list.GetCount(), id);
    return findAnswer;
  }
  LONG WaitForRemoteDeviceChange(const GuidList&, VariantList& list, ULONG timeoutMs, LONG, LONG, LONG, LONG,
                                 LONG) override {
    Log("wait " + std::to_string(timeoutMs));
    std::function<LONG(VariantList&, ULONG)> hook;
    {
      std::lock_guard guard(m_lock);
      hook = onWait;
    }
    if (hook) return hook(list, timeoutMs);
    // Without a hook, the wait sleeps for the whole timeout and answers 1.
    Sleep(timeoutMs);
    return 1;
  }
  LONG FindRemoteDevices(const GuidList&, VariantList& list, LONG, LONG) override {
    Log("single");
    std::function<LONG(VariantList&)> hook;
    {
      std::lock_guard guard(m_lock);
      hook = onSingle;
    }
    // Without a hook, the call answers 0 and leaves the list untouched.
    return hook ? hook(list) : 0;
  }
  LONG ConnectDevice(const Qv::VariantBase& deviceId) override {
    Log("connect");
    SetCurrentId(deviceId);
    std::function<void()> hook;
    {
      std::lock_guard guard(m_lock);
      hook = onConnect;
    }
    // The hook runs after the id is recorded and before connectAnswer is returned.
    if (hook) hook();
    return connectAnswer;
  }
  LONG DisconnectDevice() override {
    Log("disconnect");
    return 0;
  }
  LONG GetParamValue(const ParamRecord& record, Qv::VariantBase& value) override {
    std::lock_guard guard(m_lock);
    const auto found = rootValues.find(record.paramId);
    // Ids missing from rootValues answer E_FAIL and leave value unchanged.
    if (found == rootValues.end()) return E_FAIL;
    value = found->second;
    return 0;
  }
  LONG SetParamValue(const ParamRecord& record, const Qv::VariantBase& value) override {
    // Id -4 goes to the base class and is neither logged nor recorded. Every other id is logged as
    // "set <id>" and appended to sent.
    if (record.paramId == -4) return LDeviceCommunicationBase::SetParamValue(record, value);
    Log("set " + std::to_string(record.paramId));
    std::lock_guard guard(m_lock);
    sent.emplace_back(record.paramId, value);
    return setAnswer;
  }
  LONG RequestParamRanges(const Qv::VariantBase& ranges) override {
    Log("ranges " + std::to_string(ranges.GetArrayCount()));
    return 0;
  }
  LONG RequestParamValue(const ParamRecord& record) override {
    Log("request " + std::to_string(record.paramId));
    return 0;
  }
  LONG RequestParamValues(const Qv::VariantBase& descriptors) override {
    Log("requests " + std::to_string(descriptors.GetArrayCount()));
    return 0;
  }
  // connected is atomic, so a test can flip it without taking Lock().
  bool IsDeviceConnected(bool, ULONG) override { return connected.load(); }
  LONG GetDeviceInfo(const Qv::VariantBase& deviceId, BYTE (&info)[Linkbay::DeviceInfoSize]) override {
    // info is zeroed first, so every byte except the supervised flag is 0, and it stays zeroed
    // when the id has no data and -1 is returned.
    std::memset(info, 0, sizeof info);
    std::lock_guard guard(m_lock);
    ULONG size = 0;
    const BYTE* bytes = static_cast<const BYTE*>(deviceId.GetData(size));
    if (bytes == nullptr || size == 0) return -1;
    // The flag is 1 when the id's first byte is in supervised; for example, DeviceId(3) reads as
    // supervised once 3 is added.
    info[Linkbay::DeviceInfoSupervisedOffset] = supervised.count(bytes[0]) != 0 ? 1 : 0;
    return 0;
  }

  // Returns a copy, so a test can inspect the log while the worker keeps appending to it.
  std::vector<std::string> Calls() {
    std::lock_guard guard(m_lock);
    return m_calls;
  }
  size_t Count(const std::string& call) {
    std::lock_guard guard(m_lock);
    size_t count = 0;
    // Only exact texts match, so "wait 500" and "wait 100" are counted separately.
    for (const std::string& made : m_calls) count += made == call ? 1 : 0;
    return count;
  }
  void ClearCalls() {
    std::lock_guard guard(m_lock);
    m_calls.clear();
  }
  // Settings and hooks; change them under Lock() while other threads may call.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(m_lock); }

  LONG initializeAnswer = 0;
  LONG findAnswer = 0;
  LONG connectAnswer = 0;
  LONG setAnswer = 0;
  std::vector<Qv::VariantBase> localDevices;
  std::set<BYTE> supervised;
  // Only ids -11, -3 and -2 start with values, so GetParamValue answers E_FAIL for any other id
  // until a test adds one.
  std::map<LONG, Qv::VariantBase> rootValues = Defaults();
  std::vector<std::pair<LONG, Qv::VariantBase>> sent;
  std::atomic<bool> connected{false};
  std::function<LONG(VariantList&, ULONG)> onWait;
  std::function<LONG(VariantList&)> onSingle;
  std::function<void()> onConnect;

 private:
  static std::map<LONG, Qv::VariantBase> Defaults() {
    std::map<LONG, Qv::VariantBase> values;
    values[-11].Set(ULONG{1});
    values[-3].Set(ULONG{77});
    values[-2].Set(true);
    return values;
  }
  void Log(const std::string& call) {
    std::lock_guard guard(m_lock);
    m_calls.push_back(call);
  }

  // Guards m_calls, sent and the settings changed through Lock(). It is not recursive, so code
  // holding it must not call Log.
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

}  // namespace EngineTests
