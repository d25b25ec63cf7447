/*
 * Tests the notification queue, the centres built on it, and the centre manager, using Recorder
 * clients that log what each handler receives. A queue must be attached to a distributor with
 * SetDistributor before posting. PostNotification returns the queue's count after posting.
 * ProcessNotifications hands queued records to the distributor in posting order and returns true
 * only when records are still queued afterwards. Records posted during a pass wait for the next
 * call. Later tests cover the posting receiver, latest-only registration, the manager's named
 * centres, and how centres and clients are released when references form cycles.
 */
#include "Device/QvFramework/Notification/NotificationQueue.h"

#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"
#include "Device/QvFramework/ObjectBase/Holder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace QvTests {
namespace {

using Qv::LNotification;
using Qv::LNotificationCenter;
using Qv::LNotificationCenterManager;
using Qv::LNotificationQueue;
using Qv::NotificationDistributorRCPtr;

// A notification whose parameter carries a number.
Qv::NotificationRCPtr Numbered(int number, const WCHAR* name = Qv::NID_VALUE_CHANGE) {
  // The number travels as an LHolder<int> parameter, which NumberOf reads back.
  Qv::RCPtr<Qv::LHolder<int>> holder(new Qv::LHolder<int>);
  holder->GetValue() = number;
  return LNotification::Create(name, holder);
}

int NumberOf(const Qv::ConstNotificationRCPtr& notification) {
  const auto* holder = notification->GetParameterAs<Qv::LHolder<int>>();
  // -1 stands for a record with no int holder, such as the idle notification.
  return holder == nullptr ? -1 : holder->GetValue();
}

std::vector<int> Numbers(const Recorder& recorder, const WCHAR* name = Qv::NID_VALUE_CHANGE) {
  std::vector<int> numbers;
  for (const auto& notification : recorder.received) {
    // Interned names are unique pointers for equal texts, so comparing the pointers picks out
    // exactly the records with this name.
    if (notification->GetInternedName() == LNotification::InternName(name)) numbers.push_back(NumberOf(notification));
  }
  return numbers;
}

// A queue attached to a distributor with one recorder registered for "NID_VALUE_CHANGE" and
// "NID_IDLE". The queue is detached at the end, as its owner's final-release hook would.
struct QueueFixture {
  QueueFixture()
      : distributor(new Qv::LNotificationDistributor), queue(new LNotificationQueue), client(new Recorder("c", &log)) {
    // SetDistributor returns 0 on success.
    EXPECT_EQ(queue->SetDistributor(distributor), 0);
    client->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
    client->RegisterForNotification(distributor, Qv::NID_IDLE);
  }
  ~QueueFixture() {
    // ResetDistributor also empties the queue, so records a test leaves queued are dropped
    // undelivered.
    queue->ResetDistributor();
    client->UnregisterForAllNotifications();
  }

  // log is declared before client, so it exists when client takes its address and is destroyed
  // only after client's pointer is released.
  Log log;
  NotificationDistributorRCPtr distributor;
  Qv::RCPtr<LNotificationQueue> queue;
  Qv::RCPtr<Recorder> client;
};

TEST(NotificationQueue, NotificationsAreDeliveredInTheOrderOfPosting) {
  QueueFixture f;
  // Returns 1, 2, 3: the queue's count after each post.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.queue->PostNotification(Numbered(i)), i);
  EXPECT_TRUE(f.log.empty()) << "nothing before processing";
  // False because nothing is left queued once the three records are delivered.
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*f.client), (std::vector<int>{1, 2, 3}));
}

TEST(NotificationQueue, ThreeHundredPostsAreAllDeliveredInOrderByOneProcessingCall) {
  QueueFixture f;
  std::vector<int> expected;
  for (int i = 0; i < 300; ++i) {
    expected.push_back(i);
    ASSERT_EQ(f.queue->PostNotification(Numbered(i)), i + 1);
  }
  // Posting more than InitialSlots records grows the ring, and order must survive the growth.
  EXPECT_GT(f.queue->GetRingCount(), LNotificationQueue::InitialSlots);
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*f.client), expected);
}

TEST(NotificationQueue, ARecordCanBePostedAgainOnlyAfterItLeftTheQueue) {
  QueueFixture f;
  const Qv::NotificationRCPtr record = Numbered(7);
  bool postedDuringDelivery = false;
  f.client->action = [&](Recorder&, auto&, const Qv::ConstNotificationRCPtr& notification) {
    if (notification.Get() != record.Get()) return;
    postedDuringDelivery = notification->IsPosted();
    // The record stays marked as posted until its delivery ends, so posting it again is refused
    // even from its own handler.
    EXPECT_EQ(f.queue->PostNotification(notification), E_INVALIDARG) << "still queued during its own delivery";
  };
  EXPECT_EQ(f.queue->PostNotification(record), 1);
  EXPECT_TRUE(record->IsPosted());
  // A duplicate post is refused, and the count stays at 1.
  EXPECT_EQ(f.queue->PostNotification(record), E_INVALIDARG);
  EXPECT_EQ(f.queue->GetCount(), 1u);
  f.queue->ProcessNotifications(false);
  EXPECT_TRUE(postedDuringDelivery);
  EXPECT_FALSE(record->IsPosted());
  EXPECT_EQ(f.queue->PostNotification(record), 1);
  EXPECT_EQ(f.queue->PostNotification(nullptr), E_INVALIDARG);
}

TEST(NotificationQueue, WhatAHandlerPostsWaitsForTheNextCall) {
  QueueFixture f;
  f.client->action = [&](Recorder&, auto&, const Qv::ConstNotificationRCPtr& notification) {
    const int number = NumberOf(notification);
    // Each delivery of 0, 1 or 2 posts the next number, and 3 ends the chain.
    if (number >= 0 && number < 3) f.queue->PostNotification(Numbered(number + 1));
  };
  f.queue->PostNotification(Numbered(0));
  // A call delivers only what was queued when it started: this call delivers 0, then finds 1
  // waiting and returns true. The next two calls deliver 1 and 2. The fourth delivers 3, posts
  // nothing, and returns false.
  EXPECT_TRUE(f.queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*f.client), (std::vector<int>{0}));
  EXPECT_TRUE(f.queue->ProcessNotifications(false));
  EXPECT_TRUE(f.queue->ProcessNotifications(false));
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*f.client), (std::vector<int>{0, 1, 2, 3}));
}

TEST(NotificationQueue, AReentrantCallDeliversNothingQueuedButStillTheIdleNotification) {
  QueueFixture f;
  bool reentered = false;
  f.client->action = [&](Recorder&, auto&, const Qv::ConstNotificationRCPtr& notification) {
    if (NumberOf(notification) != 1) return;
    reentered = true;
    // The nested call, asked for idle, delivers the idle notification but not record 2, which the
    // outer pass still owns.
    EXPECT_TRUE(f.queue->ProcessNotifications(true)) << "record 2 is still queued";
  };
  f.queue->PostNotification(Numbered(1));
  f.queue->PostNotification(Numbered(2));
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_TRUE(reentered);
  EXPECT_EQ(Numbers(*f.client), (std::vector<int>{1, 2}));
  ASSERT_EQ(Numbers(*f.client, Qv::NID_IDLE).size(), 1u);
  // The received order is 1, idle, 2. The idle record is the queue's single object, so it is
  // compared by address.
  EXPECT_EQ(f.client->received[1].Get(), f.queue->GetIdleNotification().Get()) << "idle came between 1 and 2";
}

TEST(NotificationQueue, TheIdleNotificationIsDeliveredOnlyWhenAsked) {
  QueueFixture f;
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_TRUE(f.log.empty());
  // With the idle notification asked for, the registered client receives it once, even though the
  // queue is empty and the call returns false.
  EXPECT_FALSE(f.queue->ProcessNotifications(true));
  EXPECT_EQ(f.log, (Log{"c"}));
  EXPECT_EQ(f.queue->GetIdleNotification()->GetInternedName(), LNotification::InternName(Qv::NID_IDLE));
}

TEST(NotificationQueue, ALatestOnlyClientGetsOnlyTheLastPostedRecord) {
  QueueFixture f;
  const Qv::RCPtr<Recorder> statusBar(new Recorder("status bar", nullptr));
  const Qv::RCPtr<Recorder> plain(new Recorder("plain", nullptr));
  // The status bar registers as LatestOnly, and plain registers for the same name without it.
  statusBar->RegisterForNotification(f.distributor, Qv::NID_SET_STATUS_TEXT, Qv::LNotificationDistributor::LatestOnly);
  plain->RegisterForNotification(f.distributor, Qv::NID_SET_STATUS_TEXT);
  // Notify delivers directly, without the queue.
  f.distributor->Notify(Numbered(0, Qv::NID_SET_STATUS_TEXT));
  EXPECT_TRUE(statusBar->received.empty()) << "a record delivered without posting does not reach it";
  for (int i = 1; i <= 3; ++i) f.queue->PostNotification(Numbered(i, Qv::NID_SET_STATUS_TEXT));
  f.queue->ProcessNotifications(false);
  // Of the three records processed in one pass, the latest-only client gets only the last; the
  // plain client gets every record, including the direct one.
  EXPECT_EQ(Numbers(*statusBar, Qv::NID_SET_STATUS_TEXT), (std::vector<int>{3}));
  EXPECT_EQ(Numbers(*plain, Qv::NID_SET_STATUS_TEXT), (std::vector<int>{0, 1, 2, 3}));
  // These recorders are declared after the fixture, so they are unregistered here before they and
  // the fixture's distributor go.
  statusBar->UnregisterForAllNotifications();
  plain->UnregisterForAllNotifications();
}

TEST(NotificationQueue, ARecordWithoutClientsLeavesTheQueueUndelivered) {
  QueueFixture f;
  const Qv::NotificationRCPtr record = Numbered(1, Qv::NID_MOUSE_MOVE);
  // No client is registered for NID_MOUSE_MOVE.
  f.queue->PostNotification(record);
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  // Even undelivered, the record leaves the queue and its posted mark is cleared.
  EXPECT_FALSE(record->IsPosted());
  EXPECT_EQ(f.queue->GetCount(), 0u);
  EXPECT_TRUE(f.log.empty());
}

TEST(NotificationQueue, AttachingIsOnceAndDetachingIsForGood) {
  std::atomic<int> params{0};
  const Qv::RCPtr<LNotificationQueue> queue(new LNotificationQueue);
  const NotificationDistributorRCPtr distributor(new Qv::LNotificationDistributor);
  EXPECT_EQ(queue->PostNotification(Numbered(1)), E_FAIL) << "no distributor";
  // Setting a null distributor succeeds but leaves the queue unattached.
  EXPECT_EQ(queue->SetDistributor(nullptr), 0);
  EXPECT_FALSE(queue->GetDistributor());
  EXPECT_EQ(queue->SetDistributor(distributor), 0);
  // A second attach is refused while one distributor is set.
  EXPECT_EQ(queue->SetDistributor(new Qv::LNotificationDistributor), E_FAIL);
  // CountedParam keeps params at the number of its live instances, so the test can see when the
  // queued record's parameter is destroyed.
  EXPECT_EQ(queue->PostNotification(LNotification::Create(Qv::NID_VALUE_CHANGE, new CountedParam(&params))), 1);
  const auto receiver = queue->GetPostingReceiver();
  ASSERT_TRUE(receiver);
  queue->ResetDistributor();
  EXPECT_EQ(params.load(), 0) << "detaching clears the queue";
  EXPECT_FALSE(queue->GetPostingReceiver());
  // Once detached, the queue cannot be attached again.
  EXPECT_EQ(queue->SetDistributor(distributor), E_FAIL);
  receiver->ReceiveNotification(nullptr, Numbered(2));
  EXPECT_EQ(queue->GetCount(), 0u) << "posting through the receiver does nothing";
  // The receiver holds no reference of either kind on the detached queue.
  EXPECT_EQ(queue->GetRefCount(), 1) << "the receiver let go of the queue";
  EXPECT_EQ(queue->GetInternalRefCount(), 0);
}

TEST(NotificationQueue, TheReceiverPostsACopyWithTheSameNameAndParameter) {
  QueueFixture f;
  const Qv::NotificationRCPtr original = Numbered(4);
  const auto receiver = f.queue->GetPostingReceiver();
  // Through the receiver, the queue posts a new record with the original's name and parameter, so
  // the original remains free to be posted elsewhere.
  receiver->ReceiveNotification(nullptr, original);
  EXPECT_FALSE(original->IsPosted()) << "the record received is not queued itself";
  EXPECT_EQ(f.queue->GetCount(), 1u);
  // Releasing a registration through the receiver is refused.
  EXPECT_EQ(receiver->ReleaseRegistration(f.distributor, Qv::NID_VALUE_CHANGE), E_FAIL);
  f.queue->ProcessNotifications(false);
  ASSERT_EQ(f.client->received.size(), 1u);
  EXPECT_NE(f.client->received[0].Get(), original.Get());
  EXPECT_EQ(f.client->received[0]->GetParameter().Get(), original->GetParameter().Get());
  EXPECT_EQ(f.client->received[0]->GetInternedName(), original->GetInternedName());
}

TEST(NotificationQueue, ClearingTakesEveryRecordOutUndelivered) {
  QueueFixture f;
  const Qv::NotificationRCPtr record = Numbered(1);
  f.queue->PostNotification(record);
  f.queue->PostNotification(Numbered(2));
  // Clear removes both records and clears their posted marks.
  EXPECT_FALSE(f.queue->Clear());
  EXPECT_FALSE(record->IsPosted());
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_TRUE(f.log.empty());
}

TEST(NotificationQueue, AHandlerThatClearsTheQueueEndsThePass) {
  QueueFixture f;
  f.client->action = [&](Recorder&, auto&, const Qv::ConstNotificationRCPtr& notification) {
    // Clearing from inside a handler also drops the records that the running pass has not reached
    // yet.
    if (NumberOf(notification) == 1) f.queue->Clear();
  };
  for (int i = 1; i <= 3; ++i) f.queue->PostNotification(Numbered(i));
  EXPECT_FALSE(f.queue->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*f.client), (std::vector<int>{1}));
}

TEST(NotificationCenters, GetCenterMakesOneCentrePerExactName) {
  // GetInstance hands out the same manager each time.
  const Qv::RCPtr<LNotificationCenterManager> manager = LNotificationCenterManager::GetInstance();
  EXPECT_EQ(LNotificationCenterManager::GetInstance().Get(), manager.Get());
  const ULONG before = manager->GetCenterCount();
  const auto first = manager->GetCenter(u"test centre");
  ASSERT_TRUE(first);
  EXPECT_EQ(manager->GetCenter(u"test centre").Get(), first.Get());
  EXPECT_EQ(manager->FindCenter(u"test centre").Get(), first.Get());
  // Names are compared exactly, so a difference only in case makes a second centre.
  const auto other = manager->GetCenter(u"Test Centre");
  EXPECT_NE(other.Get(), first.Get());
  // An empty name gives no centre.
  EXPECT_FALSE(manager->GetCenter(u""));
  // FindCenter never creates a centre.
  EXPECT_FALSE(manager->FindCenter(u"no such centre"));
  // Only the two new names add centres.
  EXPECT_EQ(manager->GetCenterCount(), before + 2);
  EXPECT_TRUE(first->GetName() == u"test centre");
}

TEST(NotificationCenters, ACentreDeliversWhatIsPostedToItThroughItself) {
  const auto centre = LNotificationCenter::Create(u"delivering");
  Log log;
  const Qv::RCPtr<Recorder> client(new Recorder("c", &log));
  // A centre is both queue and distributor, so clients register with the centre itself.
  client->RegisterForNotification(centre, Qv::NID_PARAM_MODULE_STATE_CHANGE);
  EXPECT_EQ(centre->PostNotification(Numbered(5, Qv::NID_PARAM_MODULE_STATE_CHANGE)), 1);
  // The centre is already attached to itself, so another distributor is refused.
  EXPECT_EQ(centre->SetDistributor(new Qv::LNotificationDistributor), E_FAIL) << "attached to itself";
  EXPECT_FALSE(centre->ProcessNotifications(false));
  EXPECT_EQ(Numbers(*client, Qv::NID_PARAM_MODULE_STATE_CHANGE), (std::vector<int>{5}));
  client->UnregisterForAllNotifications();
}

TEST(NotificationCenters, ProcessQueuesDrainsEveryCentreTheLastMadeFirst) {
  const Qv::RCPtr<LNotificationCenterManager> manager(LNotificationCenterManager::GetInstance());
  Log log;
  const Qv::RCPtr<Recorder> first(new Recorder("first", &log));
  const Qv::RCPtr<Recorder> second(new Recorder("second", &log));
  const auto older = manager->GetCenter(u"older");
  const auto newer = manager->GetCenter(u"newer");
  first->RegisterForNotification(older, Qv::NID_VALUE_CHANGE);
  second->RegisterForNotification(newer, Qv::NID_VALUE_CHANGE);
  older->PostNotification(Numbered(1));
  newer->PostNotification(Numbered(2));
  second->action = [&](Recorder&, auto&, auto&) { newer->PostNotification(Numbered(3)); };
  // ProcessQueues drains the newest centre first, hence "second" is logged before "first". It
  // returns true because record 3, posted by second's handler, is still waiting.
  EXPECT_TRUE(manager->ProcessQueues(false)) << "the newer centre holds what its handler posted";
  EXPECT_EQ(log, (Log{"second", "first"}));
  second->action = nullptr;
  // With the action cleared, this pass delivers record 3 without posting more, so nothing remains.
  EXPECT_FALSE(manager->ProcessQueues(false));
  first->UnregisterForAllNotifications();
  second->UnregisterForAllNotifications();
}

class CountedCenter : public LNotificationCenter {
 public:
  // m_instance ties the counter to this object's lifetime, which lets the test see when the centre
  // is destroyed.
  CountedCenter(const String& name, std::atomic<int>* instances) : LNotificationCenter(name), m_instance(instances) {}

 private:
  InstanceCount m_instance;
};

TEST(NotificationCycles, ACentreWithClientsGoesWithItsLastOutsideReference) {
  std::atomic<int> centres{0};
  std::atomic<int> clients{0};
  std::atomic<int> params{0};
  Qv::RCPtr<LNotificationCenter> centre(new CountedCenter(u"cycle", &centres));
  const Qv::RCPtr<Recorder> kept(new Recorder("kept", nullptr, &clients));
  kept->RegisterForNotification(centre, Qv::NID_VALUE_CHANGE);
  kept->RegisterForNotification(centre, Qv::NID_MOUSE_MOVE);
  centre->PostNotification(LNotification::Create(Qv::NID_VALUE_CHANGE, new CountedParam(&params)));
  const auto receiver = centre->GetPostingReceiver();
  EXPECT_EQ(centre->GetInternalRefCount(), 2 + 2 + 1) << "receiver, itself, two registrations, the active list";
  // Dropping the only outside reference destroys the centre despite the references held by its
  // receiver, its registrations and its queue.
  centre = nullptr;
  EXPECT_EQ(centres.load(), 0);
  EXPECT_EQ(params.load(), 0) << "what was queued went with it";
  // The client survives through kept, loses both registrations, and is back to the single
  // reference kept holds.
  EXPECT_EQ(clients.load(), 1);
  EXPECT_EQ(kept->GetRegistrationCount(), 0);
  EXPECT_EQ(kept->GetRefCount(), 1);
  // Posting through a receiver whose centre is gone does nothing.
  receiver->ReceiveNotification(nullptr, Numbered(1));
  EXPECT_EQ(receiver->GetRefCount(), 1) << "the receiver outlives its centre harmlessly";
}

TEST(NotificationCycles, ReleasingTheManagerEndsItsCentres) {
  std::atomic<int> clients{0};
  Qv::RCPtr<Recorder> client(new Recorder("c", nullptr, &clients));
  {
    const Qv::RCPtr<LNotificationCenterManager> manager = LNotificationCenterManager::GetInstance();
    client->RegisterForNotification(manager->GetCenter(u"ending"), Qv::NID_VALUE_CHANGE);
    manager->GetCenter(u"ending")->PostNotification(Numbered(1));
  }
  // Releasing the manager ends its centres, and with them the client's registration.
  LNotificationCenterManager::ReleaseInstance();
  EXPECT_EQ(client->GetRegistrationCount(), 0);
  // GetInstance after the release makes a new manager, which has no "ending" centre.
  EXPECT_FALSE(LNotificationCenterManager::GetInstance()->FindCenter(u"ending")) << "a new manager";
  client = nullptr;
  // Nothing else held the client, so releasing this last reference destroys it.
  EXPECT_EQ(clients.load(), 0);
}

}  // namespace
}  // namespace QvTests
