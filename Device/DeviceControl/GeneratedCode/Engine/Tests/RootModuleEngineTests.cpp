/*
 * Tests LRootModuleEngine over FakeDeviceCommunication. The tests mostly run on virtual time and
 * drive the engine through the bench's Idle, MoveUntil and RunMoving, then check the listener's
 * notifications and the layer's recorded calls. They cover the twelve defaults posted at
 * initialisation, pairs versus batches, sets and watched requests with and without a connection,
 * the discovery worker's search schedule, supervised reconnection and stopping the worker. The
 * EngineThreads tests run the worker on real time under their own application. Layer fields must
 * be set before Initialize, because Initialize connects to the first local device.
 */
#include <atomic>
#include <memory>

#include "Device/DeviceControl/GeneratedCode/Engine/Tests/EngineTestSupport.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/ModelTestSupport.h"
#include "Platform/Base/Testing/Soak.h"
#include "Platform/Win32/Objects/Testing/Signal.h"
#include "Platform/Win32/Objects/Time.h"

namespace {

using namespace EngineTests;
using Qv::VariantFast;
using State = LRootModuleEngine::DeviceConnectionState;

// A place where a call waits, on real time, until the test opens it.
struct Gate {
  // arrived is raised before blocking, so the test can wait on arrived to know that the call has
  // reached this point, then raise open to let it continue.
  void Wait() {
    arrived.Raise();
    open.Wait();
  }
  Platform::Win32::Testing::Signal arrived;
  Platform::Win32::Testing::Signal open;
};

class EngineTest : public EngineBench {
 protected:
  void SetUp() override {
    EngineBench::SetUp();
    // Virtual time starts at zero before the engine exists, so its timers count on the clock the
    // tests move.
    Platform::Clock::UseVirtualTime(0);
    layer = new FakeDeviceCommunication;
    engine = new TestEngine(layer);
  }

  // Initialises with one local device, connected.
  void Connect(bool supervised = false) {
    // A supervised id makes the engine keep its worker running after the connection.
    layer->localDevices = {DeviceId(1)};
    if (supervised) layer->supervised.insert(1);
    layer->connected = true;
    ASSERT_EQ(engine->Initialize(0), 0);
    ASSERT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
  }

  std::vector<Received> StateChanges() { return listener->Named(Qv::NID_PARAM_MODULE_STATE_CHANGE); }

  Qv::RCPtr<FakeDeviceCommunication> layer;
};

TEST_F(EngineTest, InitializePostsTheTwelveDefaultsThenConnectsToTheFirstDevice) {
  // Two local devices are listed, but only the first is connected: one connect call, and the
  // current device is DeviceId(1).
  layer->localDevices = {DeviceId(1), DeviceId(2)};
  layer->connected = true;
  ASSERT_EQ(engine->Initialize(0), 0);
  Idle();
  ASSERT_GE(listener->received.size(), 2u);
  EXPECT_EQ(listener->received[0].name, Qv::NID_PARAM_MODULE_STATE_CHANGE);
  const auto* batch = dynamic_cast<const LRootModuleEngine::ValueBatch*>(listener->received[0].parameter.Get());
  ASSERT_NE(batch, nullptr);
  ASSERT_EQ(batch->GetArrayCount(), 12u);
  Qv::ParamDescriptorValue record;
  batch->GetRecord(4, record);
  // Record 4 holds the default rate, 44100, before any device value arrives.
  EXPECT_EQ(record.value.GetDouble(), 44100.0);
  EXPECT_EQ(listener->States(), std::vector<State>{LRootModuleEngine::Connected});
  EXPECT_EQ(layer->Count("connect"), 1u);
  Qv::VariantBase current;
  engine->GetCurrentDevice(current);
  EXPECT_TRUE(current.IsEqual(DeviceId(1)));
  EXPECT_EQ(engine->GetRootFirstParamID(), 0);
  EXPECT_FALSE(engine->IsWorkerBusy()) << "an unsupervised device needs no worker";
}

TEST_F(EngineTest, OneOrTwoRecordsArePostedAsPairsAndMoreAsOneBatch) {
  ASSERT_EQ(engine->Initialize(0), 0);
  Idle();
  const struct {
    ULONG records;
    size_t notifications;
    bool pairs;
  } cases[] = {{0, 0, false}, {1, 1, true}, {2, 2, true}, {3, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    listener->received.clear();
    LRootModuleEngine::RecordArray records;
    // Record i has id i and value 10 + i, so the pair check ties the nth notification to the nth
    // record in order.
    for (ULONG i = 0; i < c.records; ++i) records.InsertItem(i, {static_cast<LONG>(i), VariantFast(), Int(10 + i)});
    engine->HandleParamValues(records);
    Idle();
    const std::vector<Received> posted = StateChanges();
    ASSERT_EQ(posted.size(), c.notifications);
    for (size_t n = 0; n < posted.size(); ++n) {
      const auto* pair = dynamic_cast<const LRootModuleEngine::ValuePair*>(posted[n].parameter.Get());
      EXPECT_EQ(pair != nullptr, c.pairs);
      if (pair != nullptr) {
        EXPECT_EQ(pair->first.paramId, static_cast<LONG>(n));
        EXPECT_EQ(pair->second.GetInt32(), static_cast<LONG>(10 + n));
      }
    }
  }
}

TEST_F(EngineTest, SetParamValueWhileDisconnectedFailsAndPostsNothing) {
  ASSERT_EQ(engine->Initialize(0), 0);
  Idle();
  listener->received.clear();
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected);
  // No local device was listed, so Initialize leaves the engine disconnected and the set fails
  // with E_FAIL before anything reaches the layer.
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(48000.0)), E_FAIL);
  Idle();
  EXPECT_TRUE(listener->received.empty());
  EXPECT_TRUE(layer->sent.empty());
}

TEST_F(EngineTest, AConnectedSetReachesTheDeviceAndARefusalRechecksTheConnection) {
  Connect();
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(48000.0)), 0);
  ASSERT_EQ(layer->sent.size(), 1u);
  // The set is refused and the layer reports no connection, so the engine rechecks it and is
  // Disconnected without an idle pass.
  layer->setAnswer = -1;
  layer->connected = false;
  EXPECT_EQ(engine->SetParamValue({4, {}}, Double(96000.0)), -1);
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Disconnected) << "a dropped connection shows at once";
}

TEST_F(EngineTest, AChangeRequestNotificationSetsTheValue) {
  Connect();
  centre->PostNotification(Qv::LNotification::Create(
      Qv::NID_PARAM_MODULE_CHANGE_REQ, new LRootModuleEngine::ValuePair(LRootModuleEngine::Record{2, {}}, Int(512))));
  // Only a ValuePair parameter is acted on; the LHolder<int> request is delivered at the same Idle
  // and ignored.
  centre->PostNotification(Qv::LNotification::Create(Qv::NID_PARAM_MODULE_CHANGE_REQ, new Qv::LHolder<int>));
  Idle();
  ASSERT_EQ(layer->sent.size(), 1u) << "a foreign parameter is ignored";
  EXPECT_EQ(layer->sent[0].first, 2);
  EXPECT_EQ(layer->sent[0].second.GetInt32(), 512);
}

TEST_F(EngineTest, DiscoveryIsEnabledOnceAndRemembersTheFirstAnswer) {
  ASSERT_EQ(engine->Initialize(0), 0);
  layer->onWait = [](FakeDeviceCommunication::VariantList& list, ULONG timeout) -> LONG {
    // A zero timeout is the first search, which answers 1 (no remote device) while the list is
    // empty; longer waits sleep for the timeout and answer 1.
    if (timeout == 0) return list.GetCount() == 0 ? 1 : 0;
    Sleep(timeout);
    return 1;
  };
  EXPECT_EQ(engine->EnableDiscovery(true), 1) << "no remote device";
  // Enabling again while on returns 0, and disabling asks the worker to stop. Re-enabling waits
  // for that worker and returns the remembered first answer, 1, and the single "wait 0" shows that
  // the first search is not repeated.
  EXPECT_EQ(engine->EnableDiscovery(true), 0);
  EXPECT_EQ(engine->EnableDiscovery(false), 0);
  // The worker asked to stop is waited for, on virtual time.
  LONG again = -5;
  RunMoving([&] { again = engine->EnableDiscovery(true); });
  EXPECT_EQ(again, 1);
  EXPECT_EQ(layer->Count("wait 0"), 1u) << "the first search is made once";
  EXPECT_TRUE(engine->IsWorkerBusy());
}

TEST_F(EngineTest, DiscoveryWaitsEightTimesThenSearchesOnceAndStaysWithSingleSearchesAfterAnAnswerOfOne) {
  ASSERT_EQ(engine->Initialize(0), 0);
  // The worker goes on searching after this test's frame is gone, until the fixture releases it.
  auto singles = std::make_shared<std::atomic<int>>(0);
  {
    auto lock = layer->Lock();
    // The first single search answers 0 and every later one answers 1.
    layer->onSingle = [singles](FakeDeviceCommunication::VariantList&) { return ++*singles == 1 ? 0 : 1; };
  }
  ASSERT_EQ(engine->EnableDiscovery(true), 1);
  // Expected schedule: the first search, eight 1500 ms waits, a single search answering 0, eight
  // more waits, then a single search answering 1, after which only single searches follow.
  const std::vector<std::string> eight(8, "wait 1500");
  std::vector<std::string> expected{"wait 0"};
  expected.insert(expected.end(), eight.begin(), eight.end());
  expected.push_back("single");
  expected.insert(expected.end(), eight.begin(), eight.end());
  expected.insert(expected.end(), {"single", "single", "single"});
  const auto searches = [&] {
    std::vector<std::string> calls;
    for (const std::string& call : layer->Calls()) {
      // rfind at position 0 is a starts-with test, keeping only the search calls.
      if (call.rfind("wait", 0) == 0 || call == "single") calls.push_back(call);
    }
    return calls;
  };
  const LONGLONG start = Platform::Clock::Now();
  ASSERT_TRUE(MoveUntil([&] { return searches().size() >= expected.size(); }));
  EXPECT_EQ(searches(), expected);
  // 16 waiting searches of 1500 ms and two single searches each followed by 1500 ms.
  EXPECT_GE(Platform::Clock::Now() - start, 18 * 1500 * Platform::Clock::TicksPerMillisecond);
}

TEST_F(EngineTest, AChangedRemoteListIsKeptAndAnnounced) {
  ASSERT_EQ(engine->Initialize(0), 0);
  {
    auto lock = layer->Lock();
    layer->onWait = [](FakeDeviceCommunication::VariantList& list, ULONG timeout) -> LONG {
      // The zero-timeout first search answers 0, so remote devices count as reached, but it adds
      // no device.
      if (timeout == 0) return 0;
      if (list.GetCount() == 2) {
        Sleep(timeout);
        return 1;
      }
      // The change is seen at the second poll, so the test looks before the clock moves.
      Sleep(250);
      list.SetCount(0);
      list.InsertItem(0, DeviceId(7));
      list.InsertItem(1, DeviceId(8));
      return 0;
    };
  }
  EXPECT_EQ(engine->EnableDiscovery(true), 0) << "remote devices are reached";
  LRootModuleEngine::DeviceList devices;
  ASSERT_EQ(engine->GetDeviceList(devices), 0);
  // The first search answered 0 without filling the list, and the engine keeps no list from it.
  EXPECT_EQ(devices.GetCount(), 0u) << "the first search's list is dropped";
  ASSERT_TRUE(IdleUntil(Qv::NID_REMOTE_DEVICE_LIST_CHANGE, 0));
  const auto changes = listener->Named(Qv::NID_REMOTE_DEVICE_LIST_CHANGE);
  // The notification's CountHolder carries the size of the new list, 2.
  EXPECT_EQ(dynamic_cast<const LRootModuleEngine::CountHolder&>(*changes[0].parameter).GetValue(), 2u);
  ASSERT_EQ(engine->GetDeviceList(devices), 0);
  ASSERT_EQ(devices.GetCount(), 2u);
  EXPECT_TRUE(devices.GetAt(1).IsEqual(DeviceId(8)));
}

TEST_F(EngineTest, WatchedValuesAreRequestedAtMostOncePerInterval) {
  Connect();
  layer->ClearCalls();
  EXPECT_EQ(engine->RequestParamValue({4, {}}), 0);
  // Within the interval a request returns 1 and is only watched, so 5, and 4 again, send nothing.
  EXPECT_EQ(engine->RequestParamValue({5, {}}), 1);
  EXPECT_EQ(engine->RequestParamValue({4, {}}), 1);
  EXPECT_EQ(layer->Calls(), std::vector<std::string>{"requests 1"});
  Platform::Clock::AdvanceBy(67 * Platform::Clock::TicksPerMillisecond);
  // At 67 ms a request is still held, and at 68 ms one is sent carrying every watched record (4, 5
  // and 6).
  EXPECT_EQ(engine->RequestParamValue({6, {}}), 1) << "67 ms is not more than the interval";
  Platform::Clock::AdvanceBy(Platform::Clock::TicksPerMillisecond);
  EXPECT_EQ(layer->Calls().size(), 1u) << "nothing is sent on a timer";
  EXPECT_EQ(engine->RequestParamValue({6, {}}), 0);
  EXPECT_EQ(layer->Calls(), (std::vector<std::string>{"requests 1", "requests 3"})) << "every watched record, once";
}

TEST_F(EngineTest, StopWorkerAndWaitGivesUpAfterTenSecondsWhenAPassNeverEnds) {
  ASSERT_EQ(engine->Initialize(0), 0);
  Gate gate;
  {
    auto lock = layer->Lock();
    layer->onWait = [&gate](FakeDeviceCommunication::VariantList&, ULONG timeout) -> LONG {
      // Only waits with a timeout block, so the worker's pass cannot end until the gate opens.
      if (timeout > 0) gate.Wait();
      return 1;
    };
  }
  ASSERT_EQ(engine->EnableDiscovery(true), 1);
  gate.arrived.Wait();
  bool stopped = true;
  // On virtual time StopWorkerAndWait gives up after at least ten seconds and returns false;
  // opening the gate afterwards lets the pass end and the worker stop.
  const LONGLONG elapsed = RunMoving([&] { stopped = engine->StopWorkerAndWait(); });
  EXPECT_FALSE(stopped);
  EXPECT_GE(elapsed, 10 * Platform::Clock::TicksPerSecond);
  gate.open.Raise();
  EXPECT_TRUE(MoveUntil([&] { return !engine->IsWorkerBusy(); })) << "the stop takes effect after the pass";
}

TEST_F(EngineTest, GetParamValuesFromStartMinusOneEmptiesTheArrayFirst) {
  ASSERT_EQ(engine->Initialize(0), 0);
  LRootModuleEngine::RecordArray records;
  records.SetCount(5);
  // {2, 3} reads three records from id 2: ids 2, 3 and 4, with id 4 holding the default 44100.
  // Start -1 first drops the five empty records.
  ASSERT_EQ(engine->GetParamValues({2, 3}, records, -1), 0);
  ASSERT_EQ(records.GetCount(), 3u);
  EXPECT_EQ(records.GetAt(0).paramId, 2);
  EXPECT_EQ(records.GetAt(0).value.GetInt32(), 256);
  EXPECT_EQ(records.GetAt(2).value.GetDouble(), 44100.0);
  // Start 4 on a three-record array puts ids 9 and 10 at indexes 4 and 5, grows the array to 6 and
  // leaves index 3 an empty record with id -1.
  ASSERT_EQ(engine->GetParamValues({9, 2}, records, 4), 0);
  ASSERT_EQ(records.GetCount(), 6u);
  EXPECT_EQ(records.GetAt(4).paramId, 9);
  EXPECT_EQ(records.GetAt(3).paramId, -1) << "a record between is left empty";
}

TEST_F(EngineTest, ASupervisedDeviceThatDropsIsLostThenReconnected) {
  // Auto-reconnect is on before connecting, so a drop seen by the worker is reported as
  // ConnectionLost rather than Disconnected.
  engine->EnableAutoReconnect(true);
  Connect(true);
  EXPECT_TRUE(engine->IsWorkerBusy()) << "a supervised device keeps the worker running";
  layer->connectAnswer = -1;
  layer->connected = false;
  ASSERT_TRUE(MoveUntil([&] { return engine->GetConnectionState() == LRootModuleEngine::ConnectionLost; }));
  {
    auto lock = layer->Lock();
    layer->connectAnswer = 0;
    // Connecting now succeeds and marks the layer connected, which the worker's retry needs to
    // reach Connected again.
    layer->onConnect = [this] { layer->connected = true; };
  }
  ASSERT_TRUE(MoveUntil([&] { return engine->GetConnectionState() == LRootModuleEngine::Connected; }));
  Idle();
  EXPECT_EQ(listener->States(), (std::vector<State>{LRootModuleEngine::Connected, LRootModuleEngine::ConnectionLost,
                                                    LRootModuleEngine::Connected}));
  // Every notification, including those caused on the worker, reaches the listener on the test's
  // thread.
  for (const Received& entry : listener->received) EXPECT_EQ(entry.thread, GetCurrentThreadId());
  Qv::VariantBase current;
  engine->GetCurrentDevice(current);
  EXPECT_TRUE(current.IsEqual(DeviceId(1)));
}

TEST_F(EngineTest, AFailedSupervisedConnectionIsRetriedByTheWorkerWhenKept) {
  layer->supervised.insert(3);
  ASSERT_EQ(engine->Initialize(0), 0);
  layer->connectAnswer = -1;
  // Keeping a failed supervised connection leaves the state ReconnectPending, so the worker
  // retries it once the layer accepts.
  EXPECT_EQ(engine->ConnectToDevice(DeviceId(3), true), -1);
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::ReconnectPending);
  {
    auto lock = layer->Lock();
    layer->connectAnswer = 0;
    layer->onConnect = [this] { layer->connected = true; };
  }
  ASSERT_TRUE(MoveUntil([&] { return engine->GetConnectionState() == LRootModuleEngine::Connected; }));
  EXPECT_EQ(engine->ConnectToDevice(DeviceId(4), false), 0) << "an unsupervised device";
  Qv::VariantBase current;
  engine->GetCurrentDevice(current);
  EXPECT_TRUE(current.IsEqual(DeviceId(4)));
}

// A worker that has passed its stop check and waits for the engine lock while a connection holds it:
// starting the worker again must not wait for that worker under the lock.
TEST_F(EngineTest, ConnectingWhileAWorkerPassWaitsForTheLockStartsTheWorker) {
  layer->supervised.insert(5);
  ASSERT_EQ(engine->Initialize(0), 0);
  Gate passStarted;
  Gate passGoesOn;
  // The worker calls the hook on every later pass, also after this test's frame is gone.
  auto hold = std::make_shared<std::atomic<bool>>(true);
  // The first pass waits at passStarted, then waits until the connection below reaches passGoesOn
  // before taking the engine lock.
  engine->workerHook = [&passStarted, &passGoesOn, hold] {
    if (hold->exchange(false)) {
      passStarted.Wait();
      passGoesOn.arrived.Wait();
    }
  };
  ASSERT_EQ(engine->EnableDiscovery(true), 1);
  passStarted.arrived.Wait();
  // The view disconnects: nothing to supervise and no discovery, so the worker is asked to stop.
  ASSERT_EQ(engine->EnableDiscovery(false), 0);
  {
    auto lock = layer->Lock();
    // Inside the connection, with the engine lock held, the worker goes on to take the lock.
    layer->onConnect = [&] {
      passStarted.open.Raise();
      passGoesOn.Wait();
      layer->connected = true;
    };
  }
  LONG answer = -5;
  RunMoving([&] {
    std::thread opener([&] { passGoesOn.open.Raise(); });
    // ConnectToDevice must start the worker again without waiting, under the lock, for the worker
    // that is waiting on that lock.
    answer = engine->ConnectToDevice(DeviceId(5), false);
    opener.join();
  });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
  // The worker that was asked to stop ends within a pass; a started one supervises on.
  const LONGLONG later = Platform::Clock::Now() + 5 * Platform::Clock::TicksPerSecond;
  // Five seconds leave the old worker time to end within its pass, so a worker still busy is the
  // newly started one.
  ASSERT_TRUE(MoveUntil([&] { return Platform::Clock::Now() >= later; }));
  EXPECT_TRUE(engine->IsWorkerBusy()) << "a supervised device was left without its worker";
}

// The flags the worker reads without the lock, changed on the UI thread while it runs on real time;
// each round waits for the worker's pass, so the soak's 200 rounds take half a minute.
TEST(EngineThreads, FlagsChangedWhileTheWorkerRunsAreSeen) {
  // 20 rounds in the suite, 200 in a soak.
  const int rounds = Platform::Testing::SuiteOrSoak(20, 200);
  Qv::LNotification::EnablePooling(false);
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  const Qv::RCPtr<FakeDeviceCommunication> layer = new FakeDeviceCommunication;
  layer->onWait = [](FakeDeviceCommunication::VariantList&, ULONG) -> LONG { return 1; };
  layer->onSingle = [](FakeDeviceCommunication::VariantList&) -> LONG {
    Sleep(1);
    return 0;
  };
  Qv::RCPtr<TestEngine> engine = new TestEngine(layer);
  ASSERT_EQ(engine->Initialize(0), 0);
  for (int round = 0; round < rounds; ++round) {
    // Discovery is on in even rounds and auto-reconnect in every third, so the combinations change
    // from round to round while the worker runs.
    engine->EnableDiscovery(round % 2 == 0);
    engine->EnableAutoReconnect(round % 3 == 0);
    engine->StartWorker();
  }
  EXPECT_TRUE(engine->StopWorkerAndWait());
  EXPECT_FALSE(engine->IsWorkerBusy());
  engine = nullptr;
}

// The application lets the engine go just after its worker was started: the engine and its worker
// go with that release, whatever point the worker's run has reached (the soak's 100 rounds reach
// more of those points).
TEST(EngineThreads, ReleasedRightAfterItsWorkerStartsTheEngineGoes) {
  Qv::LNotification::EnablePooling(false);
  const Qv::RCPtr<Qv::LFrameworkApp> app = new Qv::LTestApplication();
  const int rounds = Platform::Testing::SuiteOrSoak(20, 100);
  for (int round = 0; round < rounds; ++round) {
    const Qv::RCPtr<FakeDeviceCommunication> layer = new FakeDeviceCommunication;
    layer->onWait = [](FakeDeviceCommunication::VariantList&, ULONG) -> LONG { return 1; };
    Qv::RCPtr<TestEngine> engine = new TestEngine(layer);
    ASSERT_EQ(engine->Initialize(0), 0);
    // The engine is dropped right after discovery started its worker; alive at 0 and a layer count
    // of 1 show that both engine and worker let go.
    ASSERT_EQ(engine->EnableDiscovery(true), 1);
    engine = nullptr;
    ASSERT_EQ(TestEngine::alive.load(), 0) << "round " << round;
    EXPECT_EQ(layer->GetRefCount(), 1);
  }
}

TEST_F(EngineTest, FinalReleaseStopsTheWorkerAndLetsTheModelGo) {
  Connect(true);
  ASSERT_TRUE(engine->IsWorkerBusy());
  // Releasing a supervised, connected engine stops its worker and detaches it from the layer as
  // receiver.
  Release();
  EXPECT_EQ(TestEngine::alive.load(), 0);
  EXPECT_EQ(layer->GetReceiver(), nullptr);
  EXPECT_FALSE(layer->IsReceiving());
  EXPECT_EQ(layer->GetRefCount(), 1) << "only the test holds the layer";
}

}  // namespace
