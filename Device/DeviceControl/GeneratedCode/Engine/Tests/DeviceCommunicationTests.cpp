/*
 * Tests the device communication layer against an installed test library: how Initialize picks the
 * library from registry values or the program's folder, how devices are found, connected, set and
 * read, and how parameter batches from the library's thread reach a receiver. Receiver records
 * every batch as an id-to-value map and can stall the delivering thread, so tests can queue work
 * behind a single delivery. Before each test the fixture resets the registry store, makes the
 * process report 32-bit and creates a fresh layer.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunication.h"

#include "Platform/Base/Clock.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Objects/Testing/VirtualTimeDriver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using Layer = LDeviceCommunicationInterfaceT<1>;
using Linkbay::Testing::InstalledFolder;
using Qv::VariantBase;

// Records each batch's ids and values; can hold up a delivery until opened.
class Receiver : public DeviceCommunicationReceiver {
 public:
  // Each element is a two-item array, value first and id second; a repeated id within one batch
  // keeps the last value. After storing the batch it wakes waiters, then blocks the delivering
  // thread until Open, releasing the lock while it waits.
  void ReceiveParamValues(const Qv::ParamValuesT<Qv::VariantFast>& values) override {
    std::map<LONG, Qv::VariantFast> batch;
    for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
      Qv::VariantFast record;
      Qv::VariantFast value;
      Qv::VariantFast id;
      values.GetArrayElement(i, record);
      record.GetArrayElement(0, value);
      record.GetArrayElement(1, id);
      batch[id.GetInt32()] = value;
    }
    std::unique_lock lock(m_lock);
    m_batches.push_back(batch);
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
  }

  // The next delivery then blocks once it is recorded, so later batches pile up behind it.
  void Hold() {
    std::lock_guard lock(m_lock);
    m_open = false;
  }
  void Open() {
    std::lock_guard lock(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  // Waits until at least count batches have arrived; answers them.
  std::vector<std::map<LONG, Qv::VariantFast>> WaitFor(size_t count) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_batches.size() >= count; });
    // Returns a copy of every batch so far, which may be more than count.
    return m_batches;
  }
  size_t Count() {
    std::lock_guard lock(m_lock);
    return m_batches.size();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::map<LONG, Qv::VariantFast>> m_batches;
  // Open by default, so deliveries pass straight through until Hold is called.
  bool m_open = true;
};

class DeviceCommunicationTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  void SetUp() override {
    InstalledLinkbay::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    Platform::Win32::SetProcessIs32Bit(true);
    layer_ = new Layer;
  }

  void TearDown() override {
    layer_ = nullptr;
    Platform::Win32::SetProcessIs32Bit(false);
    InstalledLinkbay::TearDown();
  }

  static void SetLibraryValues(const std::u16string& folder, const std::u16string& file) {
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(folder, file));
  }

  // Uses EXPECT rather than ASSERT, so when no device is found it still connects an empty value
  // and the test goes on.
  VariantBase Connect(Receiver& receiver, bool receiving = true) {
    Layer::VariantList devices;
    EXPECT_EQ(layer_->FindDevices({}, devices), 0);
    EXPECT_GE(devices.GetCount(), 1u);
    layer_->SetReceiver(&receiver);
    layer_->SetReceiving(receiving);
    const VariantBase device = devices.GetCount() > 0 ? devices.GetAt(0) : VariantBase();
    EXPECT_EQ(layer_->ConnectDevice(device), 0);
    return device;
  }

  LONG Set(LONG paramId, auto value) {
    VariantBase variant;
    variant.Set(value);
    return layer_->SetParamValue({paramId, {}}, variant);
  }

  Qv::RCPtr<Layer> layer_;
};

// A folder with no library still lets Initialize answer 0. FindDevices then answers -1 and empties
// the list, and the negative ids read here are answered locally without a device. A second
// Initialize answers 1.
TEST_F(DeviceCommunicationTest, WithoutALibraryGivesLocalAnswers) {
  SetLibraryValues(u"C:\\Nowhere", u"Linkbay.dll");
  EXPECT_EQ(layer_->Initialize(), 0);
  Layer::VariantList devices;
  devices.InsertItem(0, VariantBase());
  EXPECT_EQ(layer_->FindDevices({}, devices), -1);
  EXPECT_EQ(devices.GetCount(), 0u);
  VariantBase value;
  EXPECT_EQ(layer_->GetParamValue({-9, {}}, value), 0);
  EXPECT_STREQ(value.GetString(), "Veloxa");
  EXPECT_EQ(layer_->GetParamValue({-10, {}}, value), 0);
  EXPECT_STREQ(value.GetString(), "Kestrel");
  EXPECT_EQ(layer_->GetParamValue({-2, {}}, value), 0);
  EXPECT_TRUE(value.GetBool());
  EXPECT_EQ(layer_->GetParamValue({-11, {}}, value), 0);
  EXPECT_EQ(value.GetUInt32(), 1u);
  EXPECT_EQ(layer_->GetParamValue({3, {}}, value), E_FAIL);
  EXPECT_EQ(Set(-8, LONG{1}), -1);
  EXPECT_EQ(Set(5, LONG{1}), E_FAIL);
  EXPECT_EQ(layer_->Initialize(), 1);
}

TEST_F(DeviceCommunicationTest, RefusedRegistryPathsBindNoLibrary) {
  Platform::Win32::SetProgramFolder(InstalledFolder);
  Install(LINKBAY_LIBRARY, u"C:\\Lib\\Linkbay.dll");
  // Each pair must be refused: a relative folder, a dot-dot step in the folder or the file, a UNC
  // share, a device path and a drive-relative folder. A library exists both at C:\Lib and beside
  // the program, so -1 shows that neither was loaded.
  for (const auto& [folder, file] : {std::pair<std::u16string, std::u16string>{u"Lib", u"Linkbay.dll"},
                                     {u"C:\\Lib\\..\\Lib", u"Linkbay.dll"},
                                     {u"C:\\Lib", u"..\\Lib\\Linkbay.dll"},
                                     {u"\\\\server\\share", u"Linkbay.dll"},
                                     {u"\\\\.\\C:\\Lib", u"Linkbay.dll"},
                                     {u"C:Lib", u"Linkbay.dll"}}) {
    SCOPED_TRACE(Platform::ToUtf8(folder + u" + " + file));
    SetLibraryValues(folder, file);
    const Qv::RCPtr<Layer> layer(new Layer);
    EXPECT_EQ(layer->Initialize(), 0);
    Layer::VariantList devices;
    EXPECT_EQ(layer->FindDevices({}, devices), -1) << "neither the named file nor the one beside the program";
  }
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

TEST_F(DeviceCommunicationTest, BindsBesideTheProgramWithoutRegistryValues) {
  // The program folder counts only while Initialize runs; changing it afterwards does not stop
  // FindDevices from using the library bound then.
  Platform::Win32::SetProgramFolder(InstalledFolder);
  EXPECT_EQ(layer_->Initialize(), 0);
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
  Layer::VariantList devices;
  EXPECT_EQ(layer_->FindDevices({}, devices), 0);
  EXPECT_EQ(devices.GetCount(), 1u);
}

TEST_F(DeviceCommunicationTest, FindConnectGetSetUnplugReplugByRegistryPath) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  const VariantBase device = Connect(receiver);
  // Batch 1 is the connection itself, with id -2 true; unplugging and replugging later add batches
  // with -2 false and then true.
  EXPECT_TRUE(receiver.WaitFor(1)[0].at(-2).GetBool());
  BYTE info[Linkbay::DeviceInfoSize];
  ASSERT_EQ(layer_->GetDeviceInfo(device, info), 0);
  ULONG size = 0;
  EXPECT_EQ(std::memcmp(info, device.GetData(size), Linkbay::DeviceIdSize), 0);
  VariantBase connected;
  EXPECT_EQ(layer_->GetConnectedDevice(connected), 0);
  EXPECT_TRUE(connected.IsEqual(device));
  EXPECT_EQ(Set(4, 88200.0), 0);
  EXPECT_EQ(receiver.WaitFor(2)[1].at(4).GetDouble(), 88200.0);
  VariantBase rate;
  EXPECT_EQ(layer_->GetParamValue({4, {}}, rate), 0);
  EXPECT_EQ(rate.GetDouble(), 88200.0);
  // The library refuses this rate, and the layer answers -1.
  EXPECT_EQ(Set(4, 1000.0), -1);
  ASSERT_EQ(plug(0, false), 0);
  EXPECT_FALSE(receiver.WaitFor(3)[2].at(-2).GetBool());
  EXPECT_FALSE(layer_->IsDeviceConnected(true, 500));
  ASSERT_EQ(plug(0, true), 0);
  EXPECT_TRUE(receiver.WaitFor(4)[3].at(-2).GetBool());
  Qv::ParamValuesT<Qv::VariantFast> values;
  Qv::ParamRangesT<VariantBase> ranges;
  const Qv::ParamRange all{0, 12};
  ranges.SetRanges(&all, 1);
  EXPECT_EQ(layer_->GetParamRanges(ranges, values), 0);
  EXPECT_EQ(values.GetArrayCount(), 12u);
}

// A layer whose queuing fails, as an allocation on the library's thread may, for a number of
// batches.
class FailingLayer : public Layer {
 public:
  // Atomic because the test sets it while the library's thread counts it down in QueueBatch.
  std::atomic<int> failures{0};

 protected:
  void QueueBatch(const VariantBase& values) override {
    if (failures.load() > 0) {
      --failures;
      throw std::bad_alloc();
    }
    Layer::QueueBatch(values);
  }
};

// What the layer cannot queue is dropped and counted; nothing unwinds into the library, whose
// thread goes on delivering.
TEST_F(DeviceCommunicationTest, ABatchThatCannotBeQueuedIsDroppedAndCounted) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  const Qv::RCPtr<FailingLayer> failing = new FailingLayer;
  layer_ = failing;
  ASSERT_EQ(layer_->Initialize(), 0);
  failing->failures = 1;
  Receiver receiver;
  Connect(receiver);
  // The connection's batch is dropped, so nothing reaches the receiver and the drop count is 1.
  // The set after it arrives as the first batch and leaves the count at 1.
  waitIdle();
  EXPECT_EQ(receiver.Count(), 0u);
  EXPECT_EQ(failing->GetDroppedBatchCount(), 1u);
  EXPECT_EQ(Set(4, 88200.0), 0);
  const auto batches = receiver.WaitFor(1);
  EXPECT_EQ(batches[0].at(4).GetDouble(), 88200.0) << "the next batch arrives";
  EXPECT_EQ(batches[0].count(-2), 0u) << "the connection's batch was dropped";
  EXPECT_EQ(failing->GetDroppedBatchCount(), 1u);
}

TEST_F(DeviceCommunicationTest, ReducedLibraryAnswersMinusOneOnlyForRanges) {
  Install(LINKBAY_REDUCED_LIBRARY, u"C:\\Reduced\\Linkbay.dll");
  SetLibraryValues(u"C:\\Reduced", u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  Connect(receiver);
  Qv::ParamValuesT<Qv::VariantFast> values;
  Qv::ParamRangesT<VariantBase> ranges;
  const Qv::ParamRange all{0, 12};
  ranges.SetRanges(&all, 1);
  // The reduced library fails only the range read; sets and their batches still work.
  EXPECT_EQ(layer_->GetParamRanges(ranges, values), -1);
  EXPECT_EQ(Set(2, LONG{512}), 0);
  EXPECT_EQ(receiver.WaitFor(2)[1].at(2).GetInt32(), 512);
}

TEST_F(DeviceCommunicationTest, ThreeHundredBatchesWhileTheReceiverIsBlockedArriveInOrder) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  // Held before connecting, so the receiver blocks inside the connection's batch and all 300 sets
  // queue behind it.
  receiver.Hold();
  Connect(receiver);
  receiver.WaitFor(1);
  std::vector<LONG> sent;
  for (int i = 0; i < 300; ++i) {
    // Values cycle through 64 shifted left by 1 to 6: i = 0 gives 128, i = 5 gives 4096, i = 6
    // gives 128 again, so neighbouring batches always differ.
    sent.push_back(LONG{64} << (1 + i % 6));
    ASSERT_EQ(Set(2, sent.back()), 0);
  }
  waitIdle();
  receiver.Open();
  const auto batches = receiver.WaitFor(301);
  ASSERT_EQ(batches.size(), 301u);
  // Batch 0 is the connection, so sent[i] is compared with batch i + 1.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(batches[i + 1].at(2).GetInt32(), sent[i]) << i;
}

TEST_F(DeviceCommunicationTest, BatchesWaitWhileReceivingIsOff) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  // With receiving off, the connection batch and the 96000 batch are kept, not dropped. Once
  // receiving is on, they arrive in order ahead of the 44100 batch.
  Connect(receiver, false);
  waitIdle();
  EXPECT_EQ(Set(4, 96000.0), 0);
  waitIdle();
  EXPECT_EQ(receiver.Count(), 0u);
  layer_->SetReceiving(true);
  EXPECT_EQ(Set(4, 44100.0), 0);
  const auto batches = receiver.WaitFor(3);
  EXPECT_TRUE(batches[0].at(-2).GetBool());
  EXPECT_EQ(batches[1].at(4).GetDouble(), 96000.0);
  EXPECT_EQ(batches[2].at(4).GetDouble(), 44100.0);
}

TEST_F(DeviceCommunicationTest, ReceivingSwitchedOffDuringADeliveryWaitsForItAndDropsTheRest) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  receiver.Hold();
  Connect(receiver);
  receiver.WaitFor(1);
  for (int i = 0; i < 5; ++i) Set(2, LONG{64} << (1 + i));
  waitIdle();
  std::atomic<bool> returned{false};
  // SetReceiving(false) runs on its own thread because it waits for the held delivery to return.
  // IsReceiving turns false before that wait ends, which the loop below watches for.
  std::thread stopper([&] {
    layer_->SetReceiving(false);
    returned = true;
  });
  while (layer_->IsReceiving()) std::this_thread::yield();
  EXPECT_FALSE(returned) << "returned while a delivery ran";
  receiver.Open();
  stopper.join();
  // Only the connection's batch arrived; the five sets queued at the switch were dropped.
  EXPECT_EQ(receiver.Count(), 1u);
  layer_->SetReceiving(true);
  EXPECT_EQ(Set(2, LONG{4096}), 0);
  const auto batches = receiver.WaitFor(2);
  EXPECT_EQ(batches.size(), 2u) << "the batches queued at the switch must be dropped";
  EXPECT_EQ(batches[1].at(2).GetInt32(), 4096);
}

TEST_F(DeviceCommunicationTest, LateBatchOfThePreviousDeviceIsDropped) {
  reset(2, false);
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  Receiver receiver;
  Layer::VariantList devices;
  ASSERT_EQ(layer_->FindDevices({}, devices), 0);
  ASSERT_EQ(devices.GetCount(), 2u);
  layer_->SetReceiver(&receiver);
  layer_->SetReceiving(true);
  ASSERT_EQ(layer_->ConnectDevice(devices.GetAt(0)), 0);
  receiver.WaitFor(1);
  ASSERT_EQ(layer_->ConnectDevice(devices.GetAt(1)), 0);
  receiver.WaitFor(2);
  // A change on device 0, which is no longer connected, must not reach the receiver; the change on
  // device 1 arrives as the third batch, with id 8 equal to 1.
  ASSERT_EQ(setClockLost(0, true), 0);
  ASSERT_EQ(setClockLost(1, false), 0);
  waitIdle();
  const auto batches = receiver.WaitFor(3);
  ASSERT_EQ(batches.size(), 3u) << "a batch of the device connected before reached the model";
  EXPECT_EQ(batches[2].at(8).GetInt32(), 1);
}

TEST_F(DeviceCommunicationTest, LocalValueNeedsAReceiver) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  // Id -4 fails with E_FAIL until a receiver is set; after that its batch holds the value and true
  // as a two-item array.
  EXPECT_EQ(Set(-4, LONGLONG{7}), E_FAIL);
  Receiver receiver;
  layer_->SetReceiver(&receiver);
  EXPECT_EQ(Set(-4, LONGLONG{7}), 0);
  const auto batches = receiver.WaitFor(1);
  Qv::VariantFast element;
  batches[0].at(-4).GetArrayElement(0, element);
  EXPECT_EQ(element.GetInt64(), 7);
  batches[0].at(-4).GetArrayElement(1, element);
  EXPECT_TRUE(element.GetBool());
}

TEST_F(DeviceCommunicationTest, WaitForRemoteDeviceChangeOnVirtualTime) {
  SetLibraryValues(InstalledFolder, u"Linkbay.dll");
  ASSERT_EQ(layer_->Initialize(), 0);
  setRemoteDevices(2, 1);
  Layer::VariantList list;
  ASSERT_EQ(layer_->FindRemoteDevices({}, list, 0, 1), 1) << "a single search is answered 1";
  ASSERT_EQ(list.GetCount(), 2u);
  // From here the clock moves only when the harness advances it; real time is restored at the end.
  Platform::Clock::UseVirtualTime(0);
  LONG answer = -5;
  ULONG searches = remoteSearches();
  EXPECT_TRUE(Platform::Win32::Testing::ReturnsWithClockStill(
      [&] { answer = layer_->WaitForRemoteDeviceChange({}, list, 0, 0, 1, 1, 0, 0); }));
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(remoteSearches() - searches, 1u) << "time-out 0 searches once";
  searches = remoteSearches();
  const LONGLONG elapsed = Platform::Win32::Testing::RunWhileAdvancing(
      [&] { answer = layer_->WaitForRemoteDeviceChange({}, list, 1500, 0, 1, 1, 0, 0); });
  EXPECT_EQ(answer, 1);
  EXPECT_GE(elapsed, 1500 * Platform::Clock::TicksPerMillisecond);
  EXPECT_EQ(remoteSearches() - searches, 7u) << "a search every 250 ms from 0 to 1500";
  // Once the remote list differs, the wait ends at once with 0.
  setRemoteDevices(2, 2);
  EXPECT_TRUE(Platform::Win32::Testing::ReturnsWithClockStill(
      [&] { answer = layer_->WaitForRemoteDeviceChange({}, list, 1500, 0, 1, 1, 0, 0); }));
  EXPECT_EQ(answer, 0);
  Platform::Clock::UseRealTime();
}

}  // namespace
