/*
 * Tests LFrameworkApp's life cycle through a CountedApp. It covers publishing with the application
 * notification centre and the framework string table, pooling switched on at startup and off when
 * the application goes, and idle passes that drain the centre's queue. It also covers the exit
 * request, posts from worker threads, and the seconds clock. The fixture makes and starts one
 * application per test and releases the listener, the centre reference and the application in that
 * order, then checks that none survives. Tests that end the application early and later touch the
 * centre manager release its instance.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Qv::LNotification;

// Counts live CountedApp objects across threads, so a test can show that the last reference really
// destroyed the application.
std::atomic<int> g_apps{0};

class CountedApp : public Qv::LTestApplication {
 public:
  CountedApp() { ++g_apps; }
  ~CountedApp() override { --g_apps; }
};

// Writes what it receives into a log; an optional action runs after.
class Listener : public Qv::LNotificationClient {
 public:
  // The name is logged before the action runs, so an action that posts cannot put its own post
  // ahead of this entry.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&,
                           const Qv::ConstNotificationRCPtr& notification) override {
    names.push_back(LNotification::GetName(notification).ToNarrow().GetCString());
    if (action) action(notification);
  }

  std::vector<std::string> names;
  std::function<void(const Qv::ConstNotificationRCPtr&)> action;
};

// A started application and a listener at its centre, both let go at the end; pooling is off
// before and after.
class FrameworkAppTest : public testing::Test {
 protected:
  // Pooling is off before the application exists, so the startup test can see startup switch it
  // on.
  FrameworkAppTest() {
    LNotification::EnablePooling(false);
    app = new CountedApp;
    EXPECT_EQ(app->RunApplicationStartup(), 0);
    centre = Qv::GetApplicationNotificationCenter();
    listener = new Listener;
  }
  // Unregistering first leaves the centre without the listener. Once the application reference is
  // dropped, g_apps must reach 0, which shows the application's registration at its centre did not
  // keep it alive.
  ~FrameworkAppTest() override {
    listener->UnregisterForAllNotifications();
    listener = nullptr;
    centre = nullptr;
    app = nullptr;
    EXPECT_EQ(g_apps.load(), 0) << "its registration at the centre did not keep the application";
    EXPECT_FALSE(LNotification::IsPoolingEnabled());
  }

  // Each accepted post must return a value above 0.
  void Post(const WCHAR* name, const Qv::ConstRCPtr<Qv::LRefCountedObject>& param = nullptr) {
    EXPECT_GT(centre->PostNotification(LNotification::Create(name, param)), 0);
  }

  Qv::RCPtr<CountedApp> app;
  Qv::RCPtr<Qv::LNotificationCenter> centre;
  Qv::RCPtr<Listener> listener;
};

TEST_F(FrameworkAppTest, TheApplicationIsPublishedWithItsCentreAndStringTable) {
  EXPECT_EQ(Qv::GetFrameworkApp(), app.Get());
  ASSERT_TRUE(centre);
  EXPECT_TRUE(centre->GetName() == u"application");
  EXPECT_EQ(Qv::LNotificationCenterManager::GetInstance()->FindCenter(u"application").Get(), centre.Get());
  EXPECT_EQ(app->GetStringTable().Get(), Qv::GetFrameworkStringTable().Get());
  EXPECT_FALSE(app->IsExiting());
}

// The notification from Create is dropped at once, leaving one record in the pool. Ending the
// application empties the pool, switches pooling off and takes the manager's centres with it.
TEST_F(FrameworkAppTest, StartupSwitchesPoolingOnAndTheApplicationSwitchesItOffWhenItGoes) {
  EXPECT_TRUE(LNotification::IsPoolingEnabled());
  LNotification::Create(Qv::NID_VALUE_CHANGE);
  EXPECT_EQ(LNotification::GetPoolCount(), 1u);
  centre = nullptr;
  app = nullptr;
  EXPECT_EQ(Qv::GetFrameworkApp(), nullptr);
  EXPECT_FALSE(LNotification::IsPoolingEnabled());
  EXPECT_EQ(LNotification::GetPoolCount(), 0u);
  EXPECT_FALSE(Qv::LNotificationCenterManager::GetInstance()->FindCenter(u"application"))
      << "the manager and its centres went with the application";
}

// A centre made by a late lookup would take posts that nothing drains, and report them as
// posted.
TEST_F(FrameworkAppTest, AfterTheApplicationEndedLookupsAnswerNullAndMakeNothing) {
  // Both references are dropped, so the application goes before any lookup.
  centre = nullptr;
  app = nullptr;
  // A lookup from a worker thread and one from the UI thread must both answer null and leave zero
  // centres behind.
  std::thread worker([] { EXPECT_FALSE(Qv::GetApplicationNotificationCenter()); });
  worker.join();
  EXPECT_FALSE(Qv::GetApplicationNotificationCenter());
  EXPECT_EQ(Qv::LNotificationCenterManager::GetInstance()->GetCenterCount(), 0u) << "the lookups made a centre";
  // Releases the manager instance used above, so the next test starts without it.
  Qv::LNotificationCenterManager::ReleaseInstance();
}

// Worker threads look the centre up and post into it while the UI thread makes and ends the
// application again and again, as device threads do around the Panel's start and exit.
TEST(FrameworkAppThreads, LookupsFromWorkersRaceTheApplicationBeingMadeAndEnded) {
  // 50 rounds of 3 workers. Each round waits until some worker has found and posted into that
  // round's application.
  constexpr int Rounds = 50;
  constexpr int Workers = 3;
  LNotification::EnablePooling(false);
  std::atomic<bool> stop{false};
  std::atomic<int> found{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w) {
    workers.emplace_back([&] {
      while (!stop) {
        // live is a strong reference held for the duration of the post, so the centre stays valid
        // while it is used even if the application is ending on the UI thread.
        if (const Qv::RCPtr<Qv::LNotificationCenter> live = Qv::GetApplicationNotificationCenter()) {
          live->PostNotification(LNotification::Create(Qv::NID_VALUE_CHANGE));
          ++found;
        }
        std::this_thread::yield();
      }
    });
  }
  for (int round = 0; round < Rounds; ++round) {
    // Made without RunApplicationStartup, yet its centre can still be found by the workers.
    const Qv::RCPtr<CountedApp> app = new CountedApp;
    // Each application is seen by a worker before it ends; the limit only ends a hang.
    const int before = found.load();
    // Ten seconds only bounds a hang; the loop normally leaves as soon as found moves.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (found.load() == before && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    ASSERT_GT(found.load(), before) << "round " << round;
    // One idle pass drains what the workers posted, before the round's application is released at
    // the end of the scope.
    app->OnMessageLoopIdle(0);
  }
  stop = true;
  for (std::thread& worker : workers) worker.join();
  // After the race no application survives, and no late lookup left a centre in the manager.
  EXPECT_EQ(g_apps.load(), 0);
  EXPECT_EQ(Qv::LNotificationCenterManager::GetInstance()->GetCenterCount(), 0u) << "a lookup made a centre";
  Qv::LNotificationCenterManager::ReleaseInstance();
}

// Worked run: every non-idle delivery reposts, so the queue never empties. Call 0 delivers the
// change and NID_IDLE and answers true. Calls 1 and 2 each deliver one change. Call 1 answers true
// and call 2 answers false, which makes 4 names. With the action cleared, a fresh call 0 delivers
// the last change and the centre ends empty.
TEST_F(FrameworkAppTest, IdleCallsAskForMoreOnlyWhileNotificationsRemainUpToThreeCalls) {
  listener->RegisterForNotification(centre, Qv::NID_VALUE_CHANGE);
  listener->RegisterForNotification(centre, Qv::NID_IDLE);
  // Each delivery posts the next, so notifications always remain.
  listener->action = [&](const Qv::ConstNotificationRCPtr& notification) {
    if (notification->GetInternedName() != LNotification::InternName(Qv::NID_IDLE)) Post(Qv::NID_VALUE_CHANGE);
  };
  Post(Qv::NID_VALUE_CHANGE);
  EXPECT_TRUE(app->OnMessageLoopIdle(0));
  EXPECT_EQ(listener->names, (std::vector<std::string>{"NID_VALUE_CHANGE", "NID_IDLE"}));
  EXPECT_TRUE(app->OnMessageLoopIdle(1));
  EXPECT_FALSE(app->OnMessageLoopIdle(2)) << "the third call after a message is the last";
  EXPECT_EQ(listener->names.size(), 4u) << "NID_IDLE only on the first call";
  listener->action = nullptr;
  EXPECT_FALSE(app->OnMessageLoopIdle(0));
  EXPECT_EQ(centre->GetCount(), 0u);
}

// Once NID_APP_EXIT_REQ is delivered, idle passes answer false and deliver nothing. The later
// change stays queued (count 1) and the listener never sees it.
TEST_F(FrameworkAppTest, AfterTheExitRequestNothingIsProcessed) {
  listener->RegisterForNotification(centre, Qv::NID_VALUE_CHANGE);
  Post(Qv::NID_APP_EXIT_REQ);
  EXPECT_FALSE(app->OnMessageLoopIdle(0));
  EXPECT_TRUE(app->IsExiting());
  Post(Qv::NID_VALUE_CHANGE);
  EXPECT_FALSE(app->OnMessageLoopIdle(0));
  EXPECT_FALSE(app->OnMessageLoopIdle(1));
  EXPECT_EQ(centre->GetCount(), 1u) << "it stays queued";
  EXPECT_TRUE(listener->names.empty());
}

// A name that only begins with the exit request's text, other requests, and a null notification
// all leave IsExiting false. The exit request sets it even with a null distributor.
TEST_F(FrameworkAppTest, OnlyTheExitRequestMarksTheApplicationAsExiting) {
  for (const WCHAR* name : {Qv::NID_OPEN_APP_EDITOR_REQ, Qv::NID_VALUE_CHANGE, u"NID_APP_EXIT_REQ_X"}) {
    app->ReceiveNotification(centre, LNotification::Create(name));
  }
  app->ReceiveNotification(centre, nullptr);
  EXPECT_FALSE(app->IsExiting());
  app->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(app->IsExiting());
}

// What a device thread posts: who posted it and its place in that producer's sequence.
class ProducerParam : public Qv::LPointParam {
 public:
  // The producer goes in Point.x and the sequence in Point.y. The alive counter rises on
  // construction and falls on destruction, so the test can see every parameter released.
  ProducerParam(LONG producer, LONG sequence, std::atomic<int>* alive)
      : LPointParam({producer, sequence}), m_alive(alive) {
    ++*m_alive;
  }
  ~ProducerParam() override { --*m_alive; }

 private:
  std::atomic<int>* m_alive;
};

// Four worker threads post into the application centre while the UI thread runs idle passes, as
// the device threads and the message loop do.
TEST_F(FrameworkAppTest, PostsFromFourThreadsAreDeliveredOnceOnTheUIThreadInOrderPerProducer) {
  // 4 producers × 10000 posts give 40000 deliveries to account for.
  constexpr int Producers = 4;
  constexpr LONG PerProducer = 10000;
  std::atomic<int> params{0};
  std::atomic<int> finished{0};
  const std::thread::id uiThread = std::this_thread::get_id();
  std::vector<LONG> next(Producers, 0);
  std::set<const LNotification*> records;
  int delivered = 0;
  int deliveredThisCall = 0;
  ULONG queuedAtFirstDelivery = 0;
  listener->RegisterForNotification(centre, Qv::NID_PARAM_MODULE_STATE_CHANGE);
  // Runs on each delivery. It must be on the UI thread, and the sequence must equal the next
  // expected for its producer, which catches reordering, repeats and gaps. records keeps the
  // distinct notification objects seen.
  listener->action = [&](const Qv::ConstNotificationRCPtr& notification) {
    EXPECT_EQ(std::this_thread::get_id(), uiThread);
    const auto* param = notification->GetParameterAs<ProducerParam>();
    ASSERT_NE(param, nullptr);
    ASSERT_GE(param->Point.x, 0);
    ASSERT_LT(param->Point.x, Producers);
    EXPECT_EQ(param->Point.y, next[param->Point.x]++) << "producer " << param->Point.x;
    records.insert(notification.Get());
    // Read at the first delivery of a call. That delivery is already off the queue, so the call
    // may deliver at most this count plus one.
    if (deliveredThisCall++ == 0) queuedAtFirstDelivery = centre->GetCount();
    ++delivered;
  };
  listener->names.reserve(Producers * PerProducer);

  std::vector<std::thread> threads;
  for (LONG producer = 0; producer < Producers; ++producer) {
    threads.emplace_back([&, producer] {
      // Each producer takes its own strong reference to the centre once and posts 10000 times
      // through it.
      const Qv::RCPtr<Qv::LNotificationCenter> target = Qv::GetApplicationNotificationCenter();
      for (LONG sequence = 0; sequence < PerProducer; ++sequence) {
        const Qv::NotificationRCPtr notification =
            LNotification::Create(Qv::NID_PARAM_MODULE_STATE_CHANGE, new ProducerParam(producer, sequence, &params));
        EXPECT_GT(target->PostNotification(notification), 0);
      }
      ++finished;
    });
  }
  LONG idleCount = 0;
  // Runs until every producer has finished and the queue is empty, so posts that land after a pass
  // are still drained.
  while (finished.load() < Producers || centre->GetCount() > 0) {
    deliveredThisCall = 0;
    const bool more = app->OnMessageLoopIdle(idleCount);
    // The count read after the first delivery bounds the rest of the call: what was posted once
    // the call had begun waits for the next one.
    if (deliveredThisCall > 0) {
      EXPECT_LE(static_cast<ULONG>(deliveredThisCall), queuedAtFirstDelivery + 1);
    }
    // idleCount counts consecutive calls that asked for more, and restarts at 0 once a call
    // answers false.
    idleCount = more ? idleCount + 1 : 0;
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(delivered, Producers * PerProducer);
  EXPECT_EQ(next, std::vector<LONG>(Producers, PerProducer));
  EXPECT_EQ(params.load(), 0) << "every parameter released";
  // Pooled records are reused across posts, so records holds the distinct objects. All of them
  // must be back in the pool.
  EXPECT_EQ(LNotification::GetPoolCount(), records.size()) << "every record is back in the pool";
}

// Virtual time starts 500 ms before 2^32 ms. After 1500 ms the 32-bit reading has wrapped to 1000,
// yet GetTimeSeconds gives 1.5 by adding each step. A second read with no time passed stays 1.5,
// and another 1500 ms gives 3.0.
TEST(FrameworkAppClock, SecondsAddUpTheMillisecondStepsAcrossAWrapOfTheClock) {
  // 500 ms before the 32-bit millisecond clock wraps.
  Platform::Clock::UseVirtualTime((0x100000000LL - 500) * Platform::Clock::TicksPerMillisecond);
  {
    const Qv::RCPtr<CountedApp> app(new CountedApp);
    Platform::Clock::AdvanceBy(1500 * Platform::Clock::TicksPerMillisecond);
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 1.5) << "the step across the wrap";
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 1.5) << "no time passed";
    Platform::Clock::AdvanceBy(1500 * Platform::Clock::TicksPerMillisecond);
    EXPECT_DOUBLE_EQ(app->GetTimeSeconds(), 3.0);
  }
  // Puts back the real clock for later tests.
  Platform::Clock::UseRealTime();
}

}  // namespace
