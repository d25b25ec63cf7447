#include "Device/DeviceControl/GeneratedCode/Engine/Tests/EngineTestSupport.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/ModelTestSupport.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/ProcessBitness.h"

namespace {

using namespace EngineTests;
using Layer = LDeviceCommunicationInterfaceT<1>;
using Qv::VariantFast;

// The engine over the real device layer, which binds the installed library stand-in by the
// registry's path, on virtual time.
class EngineDeviceTest : public EngineBenchT<Linkbay::Testing::InstalledLinkbay> {
 protected:
  void SetUp() override {
    EngineBenchT::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    Platform::Win32::SetProcessIs32Bit(true);
    Platform::Clock::UseVirtualTime(0);
    engine = new TestEngine(nullptr);
  }
  void TearDown() override {
    EngineBenchT::TearDown();
    Platform::Win32::SetProcessIs32Bit(false);
  }

  static void NameLibrary(const std::u16string& folder) {
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(folder, u"Linkbay.dll"));
  }

  // The pairs posted for the id since `from`.
  std::vector<VariantFast> PostedValues(LONG id, size_t from = 0) {
    std::vector<VariantFast> values;
    const auto posted = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE);
    for (size_t i = from; i < posted.size(); ++i) {
      const auto* pair = dynamic_cast<const LRootModuleEngine::ValuePair*>(posted[i].parameter.Get());
      if (pair != nullptr && pair->first.paramId == id) values.push_back(pair->second);
    }
    return values;
  }

  // Delivers what the library and the layer have under way, then what the centre holds. The
  // library's callback only queues for the layer's thread, so the library being idle is not enough.
  void Settle() {
    auto* layer = dynamic_cast<Layer*>(engine->GetRootModule()->GetDeviceCommunication());
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(MoveUntil([&] {
      waitIdle();
      const bool drained = layer->IsDrained();
      Idle();
      return drained && centre->GetCount() == 0;
    }));
  }

  void StartConnected() {
    NameLibrary(Linkbay::Testing::InstalledFolder);
    ASSERT_EQ(engine->Initialize(0), 0);
    ASSERT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
    // Parameter -8 comes with the connection's batch and once more, last, when the connection asks
    // for it: after that the initial values are all in.
    ASSERT_TRUE(MoveUntil([&] {
      Idle();
      return PostedValues(-8).size() >= 2;
    }));
    Settle();
  }

  // Runs idle passes until the last value posted for the id since `from` is the expected bool.
  bool IdleUntilBool(LONG id, size_t from, bool expected) {
    return MoveUntil([&] {
      Idle();
      const std::vector<VariantFast> values = PostedValues(id, from);
      return !values.empty() && values.back().GetBool() == expected;
    });
  }
};

TEST_F(EngineDeviceTest, TheDevicesValuesReplaceTheDefaults) {
  StartConnected();
  EXPECT_EQ(listener->States(), std::vector<LRootModuleEngine::DeviceConnectionState>{LRootModuleEngine::Connected});
  VariantFast rate;
  ASSERT_EQ(engine->GetParamValue({4, {}}, rate), 0);
  EXPECT_EQ(rate.GetDouble(), 48000.0);
  ASSERT_FALSE(PostedValues(4).empty());
  ASSERT_FALSE(PostedValues(7).empty());
  EXPECT_EQ(PostedValues(4).back().GetDouble(), 48000.0);
  EXPECT_EQ(PostedValues(7).back().GetArrayCount(), 2u) << "internal and S/PDIF";
  EXPECT_EQ(PostedValues(-244).size(), 1u) << "the latencies arrive as a root parameter";
  VariantFast maker;
  ASSERT_EQ(engine->GetParamValue({-9, {}}, maker), 0);
  EXPECT_STREQ(maker.GetString(), "Veloxa");
}

TEST_F(EngineDeviceTest, AClockLossArrivesAsOneNotificationAtIdleOnTheMainThread) {
  StartConnected();
  listener->received.clear();
  ASSERT_EQ(setClockLost(0, true), 0);
  waitIdle();
  ASSERT_TRUE(MoveUntil([&] { return centre->GetCount() > 0; }));
  EXPECT_TRUE(PostedValues(8).empty()) << "delivered before the idle pass";
  ASSERT_TRUE(MoveUntil([&] {
    Idle();
    return !PostedValues(8).empty();
  }));
  Settle();
  const auto posted = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE);
  ASSERT_EQ(PostedValues(8).size(), 1u);
  EXPECT_EQ(PostedValues(8)[0].GetInt32(), 0);
  for (const Received& entry : posted) EXPECT_EQ(entry.thread, GetCurrentThreadId());
}

TEST_F(EngineDeviceTest, ASupervisedDeviceShowsItsUnplugAndReplug) {
  reset(1, true);
  StartConnected();
  EXPECT_TRUE(engine->IsWorkerBusy());
  const size_t seen = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE).size();
  ASSERT_EQ(plug(0, false), 0);
  ASSERT_TRUE(MoveUntil([&] {
    Idle();
    return engine->GetConnectionState() == LRootModuleEngine::Disconnected;
  }));
  EXPECT_TRUE(IdleUntilBool(-2, seen, false));
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(96000.0)), E_FAIL) << "not connected";
  ASSERT_EQ(plug(0, true), 0);
  ASSERT_TRUE(MoveUntil([&] {
    Idle();
    return engine->GetConnectionState() == LRootModuleEngine::Connected;
  }));
  EXPECT_TRUE(IdleUntilBool(-2, seen, true));
  EXPECT_EQ(listener->States(), (std::vector<LRootModuleEngine::DeviceConnectionState>{
                                    LRootModuleEngine::Connected, LRootModuleEngine::Disconnected,
                                    LRootModuleEngine::Connected}));
}

TEST_F(EngineDeviceTest, AChangedRateIsEchoedWithItsRateList) {
  StartConnected();
  const size_t seen = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE).size();
  ASSERT_EQ(engine->SetParamValue({4, {}}, Double(96000.0)), 0);
  ASSERT_EQ(engine->SetParamValue({2, {}}, Int(512)), 0);
  Settle();
  ASSERT_TRUE(MoveUntil([&] {
    Idle();
    return !PostedValues(5, seen).empty() && !PostedValues(-244, seen).empty();
  }));
  ASSERT_FALSE(PostedValues(4, seen).empty());
  EXPECT_EQ(PostedValues(4, seen).back().GetDouble(), 96000.0);
  EXPECT_EQ(PostedValues(5, seen).back().GetAt(0).GetInt32(), 3) << "96000 is the fourth rate";
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(1000.0)), -1) << "the device refuses a rate it lacks";
}

// The model must not show a rate the device does not run at: the refused one is taken back.
TEST_F(EngineDeviceTest, ARateTheDeviceRefusesIsTakenBackAndTheDevicesRateAnnounced) {
  StartConnected();
  const size_t seen = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE).size();
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(12345.0)), -1);
  Settle();
  const std::vector<VariantFast> rates = PostedValues(4, seen);
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].GetDouble(), 12345.0);
  EXPECT_EQ(rates[1].GetDouble(), 48000.0) << "the device's rate is announced again";
  VariantFast rate;
  ASSERT_EQ(engine->GetParamValue({4, {}}, rate), 0);
  EXPECT_EQ(rate.GetDouble(), 48000.0);
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
}

// A device whose parameter -11 is not ready is let go: the library's connection is closed and the
// engine never reports it connected, so nothing is sent to it.
TEST_F(EngineDeviceTest, ADeviceNotReadyIsLetGoAndNeverReportedConnected) {
  setFailures(false, 2, 0, 0);
  NameLibrary(Linkbay::Testing::InstalledFolder);
  ASSERT_EQ(engine->Initialize(0), 0);
  Settle();
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected);
  EXPECT_TRUE(listener->States().empty());
  LRootModuleEngine::DeviceList devices;
  ASSERT_EQ(engine->FindDevices(devices), 0);
  ASSERT_EQ(devices.GetCount(), 1u);
  Linkbay::IsDeviceConnectedFunction isConnected = nullptr;
  Bind(isConnected, "QDCI_IsDeviceConnected");
  EXPECT_EQ(isConnected(&devices.GetAt(0), false, 0), 1) << "the library's connection is still open";
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(96000.0)), E_FAIL);
  EXPECT_EQ(paramSets(0, 4), 0u);
}

// With the stand-in dropping the connection on unplug, only the engine's own reconnection brings
// the device back.
TEST_F(EngineDeviceTest, AConnectionDroppedOnUnplugComesBackOnlyWithAutoReconnect) {
  for (const bool autoReconnect : {false, true}) {
    SCOPED_TRACE(autoReconnect ? "auto-reconnect on" : "auto-reconnect off");
    Release();
    listener->received.clear();
    engine = new TestEngine(nullptr);
    reset(1, true);
    setDropOnUnplug(true);
    StartConnected();
    engine->EnableAutoReconnect(autoReconnect);
    ASSERT_EQ(plug(0, false), 0);
    ASSERT_TRUE(MoveUntil([&] {
      Idle();
      return engine->GetConnectionState() != LRootModuleEngine::Connected;
    }));
    ASSERT_EQ(plug(0, true), 0);
    if (autoReconnect) {
      ASSERT_TRUE(MoveUntil([&] {
        Idle();
        return engine->GetConnectionState() == LRootModuleEngine::Connected;
      }));
      Settle();
      EXPECT_EQ(listener->States(), (std::vector<LRootModuleEngine::DeviceConnectionState>{
                                        LRootModuleEngine::Connected, LRootModuleEngine::ConnectionLost,
                                        LRootModuleEngine::Connected}));
      EXPECT_EQ(engine->SetParamValue({4, {}}, Double(96000.0)), 0) << "the new connection reaches the device";
      continue;
    }
    // Several supervision passes, with the device back all the while.
    const LONGLONG until =
        Platform::Clock::Now() + 4 * LRootModuleEngine::SearchPauseMs * Platform::Clock::TicksPerMillisecond;
    ASSERT_TRUE(MoveUntil([&] {
      Idle();
      return Platform::Clock::Now() >= until;
    }));
    EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected);
    EXPECT_EQ(listener->States(), (std::vector<LRootModuleEngine::DeviceConnectionState>{
                                      LRootModuleEngine::Connected, LRootModuleEngine::Disconnected}));
  }
}

// The worker is stopped and started again, and the device reconnected, round after round while
// the stand-in streams batches from a thread of its own: the library's delivery thread, the
// layer's thread, the worker and the streaming thread are all real.
TEST_F(EngineDeviceTest, TheWorkerStopsStartsAndReconnectsWhileTheDeviceStreams) {
  constexpr int Rounds = 10;
  reset(1, true);
  StartConnected();
  LRootModuleEngine::DeviceList devices;
  ASSERT_EQ(engine->FindDevices(devices), 0);
  ASSERT_EQ(devices.GetCount(), 1u);
  const Qv::VariantBase device = devices.GetAt(0);
  std::atomic<bool> stop{false};
  std::atomic<int> streamed{0};
  std::thread stream([&] {
    for (bool lost = true; !stop; lost = !lost) {
      setClockLost(0, lost);
      waitIdle();
      ++streamed;
    }
  });
  for (int round = 0; round < Rounds; ++round) {
    SCOPED_TRACE(round);
    RunMoving([&] { engine->Disconnect(); });
    EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected);
    RunMoving([&] { EXPECT_EQ(engine->ConnectToDevice(device, false), 0); });
    EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
    EXPECT_TRUE(engine->IsWorkerBusy()) << "a supervised device has its worker running";
    Idle();
  }
  stop = true;
  stream.join();
  EXPECT_GT(streamed.load(), 0);
  ASSERT_EQ(setClockLost(0, false), 0);
  Settle();
  VariantFast status;
  ASSERT_EQ(engine->GetParamValue({8, {}}, status), 0);
  EXPECT_EQ(status.GetInt32(), 1) << "the model ends with the device's last word";
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
}

TEST_F(EngineDeviceTest, WithoutTheLibraryTheDefaultsArePostedAndDiscoveryIsRefused) {
  NameLibrary(u"C:\\Nowhere");
  ASSERT_EQ(engine->Initialize(0), 0);
  Idle();
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected);
  const auto posted = listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE);
  ASSERT_EQ(posted.size(), 1u);
  const auto* batch = dynamic_cast<const LRootModuleEngine::ValueBatch*>(posted[0].parameter.Get());
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->GetArrayCount(), 12u);
  EXPECT_TRUE(listener->States().empty());
  EXPECT_EQ(engine->EnableDiscovery(true), -1);
  EXPECT_EQ(engine->EnableDiscovery(true), -1);
  EXPECT_FALSE(engine->IsWorkerBusy());
  LRootModuleEngine::DeviceList devices;
  EXPECT_EQ(engine->GetDeviceList(devices), -1);
  VariantFast product;
  ASSERT_EQ(engine->GetParamValue({-10, {}}, product), 0);
  EXPECT_STREQ(product.GetString(), "Kestrel");
}

}  // namespace
