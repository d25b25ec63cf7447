/*
 * Tests Event and the shared LEvent: auto-reset events give up their signal when polled,
 * manual-reset ones stay set until Reset, and timed waits run on the fixture's virtual clock.
 */
#include "Device/QvFramework/Utilities/Threading/Event.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <future>
#include <thread>

namespace QvTests {

using EventTest = Platform::Win32::Testing::Win32Test;

constexpr LONGLONG Ms = Platform::Clock::TicksPerMillisecond;

TEST_F(EventTest, IsSetOnAnAutoResetEventConsumesTheSignal) {
  Qv::ConstRCPtr<Qv::LEvent> shared(new Qv::LEvent);
  Qv::Event automatic(true);
  EXPECT_FALSE(shared->IsSet());
  EXPECT_TRUE(shared->Set());
  EXPECT_TRUE(shared->IsSet());
  // The first IsSet took the auto-reset signal, so a second poll finds the event clear.
  EXPECT_FALSE(shared->IsSet());
  EXPECT_TRUE(automatic.Set());
  EXPECT_TRUE(automatic.IsSet());
  EXPECT_FALSE(automatic.IsSet());
}

TEST_F(EventTest, ManualResetEventsStaySetUntilReset) {
  Qv::Event manual(false);
  Qv::TrafficLight light;
  // TrafficLight, used through its Event base, gets the same manual-reset checks.
  for (Qv::Event* event : {&manual, static_cast<Qv::Event*>(&light)}) {
    EXPECT_FALSE(event->IsSet());
    EXPECT_TRUE(event->Set());
    EXPECT_TRUE(event->IsSet());
    EXPECT_EQ(event->Wait(0), WAIT_OBJECT_0);
    event->Reset();
    EXPECT_FALSE(event->IsSet());
  }
}

TEST_F(EventTest, ZeroWaitOnAnUnsetEventTimesOutAtOnce) {
  Qv::Event event(true);
  Qv::ConstRCPtr<Qv::LEvent> shared(new Qv::LEvent);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(shared->Wait(0), WAIT_TIMEOUT);
  // A zero wait does not move virtual time: the clock still reads 0.
  EXPECT_EQ(Platform::Clock::Now(), 0);
}

TEST_F(EventTest, TimedWaitFollowsVirtualTimeAndSetWakesTheWaiter) {
  Qv::ConstRCPtr<Qv::LEvent> shared(new Qv::LEvent);
  auto timedOut = std::async(std::launch::async, [&] { return shared->Wait(20); });
  while (timedOut.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) Platform::Clock::AdvanceBy(Ms);
  EXPECT_EQ(timedOut.get(), WAIT_TIMEOUT);
  EXPECT_GE(Platform::Clock::Now(), 20 * Ms);
  auto woken = std::async(std::launch::async, [&] { return shared->Wait(INFINITE); });
  // Whether Set lands before or after the waiter blocks, the auto-reset event stays set until the
  // wait takes it.
  EXPECT_TRUE(shared->Set());
  EXPECT_EQ(woken.get(), WAIT_OBJECT_0);
}

TEST_F(EventTest, SharedEventLivesUntilItsLastHolderGoes) {
  Qv::ConstRCPtr<Qv::LEvent> first(new Qv::LEvent);
  Qv::ConstRCPtr<Qv::LEvent> second = first;
  EXPECT_EQ(first->GetRefCount(), 2);
  // Dropping one holder leaves the event working through the other.
  first = nullptr;
  EXPECT_TRUE(second->Set());
  EXPECT_TRUE(second->IsSet());
}

}  // namespace QvTests
