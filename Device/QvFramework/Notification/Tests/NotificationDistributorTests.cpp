/*
 * Tests of LNotificationDistributor and of the registration calls clients make on it: delivery
 * order, registrations changed during a delivery, nested deliveries, result codes, delivery to one
 * client by index, the active-distributor count, disconnection, and the reference cycles between
 * clients and distributors. Most tests build a Fixture, whose Recorder clients write their names
 * into one shared log when a delivery reaches them, so a test states its expected order as a list
 * of names. An action set on a Recorder runs inside the delivery, which is how the tests register,
 * unregister or notify in the middle of one.
 */
#include "Device/QvFramework/Notification/NotificationDistributor.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace QvTests {
namespace {

using Qv::LNotification;
using Qv::LNotificationDistributor;
using Qv::NotificationDistributorRCPtr;

// Creates a new notification on each call. The default name is the one every Fixture client
// registers for.
Qv::ConstNotificationRCPtr Make(const WCHAR* name = Qv::NID_VALUE_CHANGE) { return LNotification::Create(name); }

// A distributor with `count` recorders registered for "NID_VALUE_CHANGE", named "0" (oldest) up.
struct Fixture {
  // Clients register in index order, so client "0" is the oldest registration and the last index
  // the newest.
  explicit Fixture(int count) : distributor(new LNotificationDistributor) {
    for (int i = 0; i < count; ++i) {
      clients.push_back(new Recorder(std::to_string(i), &log));
      clients.back()->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
    }
  }
  // Unregisters every client while the fixture still holds them, so no registration outlives a
  // test.
  ~Fixture() {
    for (auto& client : clients) client->UnregisterForAllNotifications();
  }

  // Declared first so that it is destroyed last: members are destroyed in reverse order, and the
  // clients that write into the log go before it.
  Log log;
  NotificationDistributorRCPtr distributor;
  std::vector<Qv::RCPtr<Recorder>> clients;
};

// With three clients the newest, "2", runs first and the oldest, "0", last. Notify answers 0 when
// a registered client was reached.
TEST(NotificationDistributor, ClientsAreCalledNewestRegistrationFirst) {
  Fixture f(3);
  EXPECT_EQ(f.distributor->Notify(Make()), 0);
  EXPECT_EQ(f.log, (Log{"2", "1", "0"}));
}

// A second RegisterClient for a name already registered answers 1. It keeps one registration and
// replaces its flags with 0x6, and the pool's union of flags follows. RegisterForNotification then
// answers the interned name and sets the flags to 0x2, and one delivery still logs the client
// once.
TEST(NotificationDistributor, RegisteringTwiceKeepsOneRegistrationAndReplacesItsFlags) {
  Fixture f(1);
  Recorder& client = *f.clients[0];
  EXPECT_EQ(f.distributor->RegisterClient(&client, Qv::NID_VALUE_CHANGE, 0x6), 1);
  ULONG flags = 0;
  EXPECT_EQ(f.distributor->GetClientFlags(&client, Qv::NID_VALUE_CHANGE, flags), 0);
  EXPECT_EQ(flags, 0x6u);
  EXPECT_EQ(f.distributor->FindClientPool(LNotification::InternName(Qv::NID_VALUE_CHANGE))->GetFlagsUnion(), 0x6u);
  EXPECT_EQ(client.RegisterForNotification(f.distributor, Qv::NID_VALUE_CHANGE, 0x2),
            LNotification::InternName(Qv::NID_VALUE_CHANGE));
  EXPECT_EQ(f.distributor->GetClientFlags(&client, Qv::NID_VALUE_CHANGE, flags), 0);
  EXPECT_EQ(flags, 0x2u);
  EXPECT_EQ(client.GetRegistrationCount(), 1);
  EXPECT_EQ(f.distributor->GetRegistrationCount(), 1);
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"0"}));
}

// Client "1" unregisters itself while it is being called. "0" still runs in that delivery, and the
// next delivery skips only "1".
TEST(NotificationDistributor, AClientUnregisteringItselfDuringDeliveryLetsTheOlderOnesRun) {
  Fixture f(3);
  f.clients[1]->action = [&](Recorder& self, const NotificationDistributorRCPtr& distributor, auto&) {
    EXPECT_EQ(self.UnregisterForNotification(distributor, Qv::NID_VALUE_CHANGE), 0);
  };
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"2", "1", "0"}));
  f.log.clear();
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"2", "0"}));
}

// The newest client, "3", runs first and unregisters a victim before the delivery reaches it. For
// victim 2 the log is "3", "1", "0": only the victim is skipped, wherever it stands.
TEST(NotificationDistributor, AClientUnregisteringAnOlderOneDuringDeliverySkipsOnlyThatOne) {
  struct Case {
    int victim;
    Log expected;
  } cases[] = {{2, {"3", "1", "0"}}, {1, {"3", "2", "0"}}, {0, {"3", "2", "1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.victim);
    Fixture f(4);
    f.clients[3]->action = [&](Recorder&, const NotificationDistributorRCPtr& distributor, auto&) {
      f.clients[c.victim]->UnregisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
    };
    f.distributor->Notify(Make());
    EXPECT_EQ(f.log, c.expected);
  }
}

// "late" registers while "1" is being called and is not reached by that delivery. In the next one
// it is the newest registration, so it runs first.
TEST(NotificationDistributor, AClientRegisteredDuringDeliveryIsNotCalledByIt) {
  Fixture f(2);
  const Qv::RCPtr<Recorder> late(new Recorder("late", &f.log));
  f.clients[1]->action = [&](Recorder&, const NotificationDistributorRCPtr& distributor, auto&) {
    late->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  };
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"1", "0"}));
  f.log.clear();
  f.clients[1]->action = nullptr;
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"late", "1", "0"}));
  late->UnregisterForAllNotifications();
}

// The nested delivery reaches the oldest client, so the outer one ends when the handler returns.
TEST(NotificationDistributor, ANestedDeliveryOfTheSameNameEndsTheOuterOneBelowItsLastClient) {
  // depth guards the nesting to a single level; without it each nested delivery would start
  // another. Trace: outer "2", "1", then nested "2", "1", "0". After that the outer delivery stops
  // without a second "0".
  Fixture f(3);
  int depth = 0;
  f.clients[1]->action = [&](Recorder&, const NotificationDistributorRCPtr& distributor, auto&) {
    if (depth++ == 0) distributor->Notify(Make());
  };
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"2", "1", "2", "1", "0"}));
}

// A nested delivery for NID_MOUSE_MOVE reaches only "other". The outer NID_VALUE_CHANGE delivery
// then goes on to "0".
TEST(NotificationDistributor, ANestedDeliveryOfAnotherNameLeavesTheOuterOneOnCourse) {
  Fixture f(3);
  const Qv::RCPtr<Recorder> other(new Recorder("other", &f.log));
  other->RegisterForNotification(f.distributor, Qv::NID_MOUSE_MOVE);
  f.clients[1]->action = [&](Recorder&, const NotificationDistributorRCPtr& distributor, auto&) {
    distributor->Notify(Make(Qv::NID_MOUSE_MOVE));
  };
  f.distributor->Notify(Make());
  EXPECT_EQ(f.log, (Log{"2", "1", "other", "0"}));
  other->UnregisterForAllNotifications();
}

// Notify answers E_INVALIDARG for null and 1 when no client is reached, whether no pool exists for
// the name or its pool has no clients left. A pool stays at the distributor after its last client
// leaves.
TEST(NotificationDistributor, NotifyAnswersByWhetherAnyClientIsRegistered) {
  Fixture f(1);
  EXPECT_EQ(f.distributor->Notify(nullptr), E_INVALIDARG);
  EXPECT_EQ(f.distributor->Notify(Make(Qv::NID_MOUSE_MOVE)), 1) << "no pool for the name";
  f.clients[0]->UnregisterForNotification(f.distributor, Qv::NID_VALUE_CHANGE);
  EXPECT_EQ(f.distributor->Notify(Make()), 1) << "a pool whose clients left";
  EXPECT_TRUE(f.distributor->FindClientPool(LNotification::InternName(Qv::NID_VALUE_CHANGE))) << "pools stay";
  EXPECT_TRUE(f.log.empty());
}

// Each case's call runs inside the braced initializer, and those run left to right. Every call
// therefore sees the state the earlier ones left. Registering with a null or empty name answers 1
// but registers nothing, as the zero count afterwards shows.
TEST(NotificationDistributor, BadArgumentsGiveTheirCodes) {
  const NotificationDistributorRCPtr distributor(new LNotificationDistributor);
  const Qv::RCPtr<Recorder> client(new Recorder("c", nullptr));
  ULONG flags = 0;
  struct Case {
    const char* call;
    LONG result;
    LONG expected;
  } cases[] = {
      {"RegisterClient(null)", distributor->RegisterClient(nullptr, Qv::NID_VALUE_CHANGE, 0), E_INVALIDARG},
      {"RegisterClient(null name)", distributor->RegisterClient(client.Get(), nullptr, 0), 1},
      {"RegisterClient(empty name)", distributor->RegisterClient(client.Get(), u"", 0), 1},
      {"UnregisterClient(null)", distributor->UnregisterClient(nullptr, Qv::NID_VALUE_CHANGE), E_INVALIDARG},
      {"UnregisterClient(null name)", distributor->UnregisterClient(client.Get(), nullptr), E_INVALIDARG},
      {"UnregisterClient(empty name)", distributor->UnregisterClient(client.Get(), u""), E_INVALIDARG},
      {"UnregisterClient(unknown name)", distributor->UnregisterClient(client.Get(), u"NID_TEST_NONE"), 1},
      {"UnregisterClientFromAll(null)", distributor->UnregisterClientFromAll(nullptr), E_INVALIDARG},
      {"GetClientFlags(empty name)", distributor->GetClientFlags(client.Get(), u"", flags), E_FAIL},
      {"GetClientFlags(not registered)", distributor->GetClientFlags(client.Get(), Qv::NID_VALUE_CHANGE, flags),
       E_FAIL},
      {"UnregisterForNotification without registrations",
       client->UnregisterForNotification(nullptr, Qv::NID_VALUE_CHANGE), 1},
      {"UnregisterForAllNotifications without registrations", client->UnregisterForAllNotifications(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(c.result, c.expected);
  }
  EXPECT_EQ(distributor->GetRegistrationCount(), 0);
  // A failed RegisterForNotification answers null rather than an interned name.
  EXPECT_EQ(client->RegisterForNotification(nullptr, Qv::NID_VALUE_CHANGE), nullptr);
  EXPECT_EQ(client->RegisterForNotification(distributor, nullptr), nullptr);
  EXPECT_EQ(client->RegisterForNotification(distributor, u""), nullptr);
  EXPECT_EQ(client->GetRegistrationCount(), 0);
  client->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  // A null distributor gives E_INVALIDARG once the client holds a registration, while the same
  // call without registrations answered 1.
  EXPECT_EQ(client->UnregisterForNotification(nullptr, Qv::NID_VALUE_CHANGE), E_INVALIDARG);
  EXPECT_EQ(client->UnregisterForNotification(distributor, nullptr), E_INVALIDARG);
  EXPECT_EQ(client->UnregisterForNotification(distributor, Qv::NID_MOUSE_MOVE), 1);
  EXPECT_EQ(client->UnregisterForNotification(distributor, Qv::NID_VALUE_CHANGE), 0);
}

// Indexes count from the oldest client, so index 2 reaches the newest, "2". An index out of range,
// 3 or -1, reaches no client and answers the number of clients, 3.
TEST(NotificationDistributor, NotifyClientOffersToOneClientAndAnswersTheIndexUsed) {
  Fixture f(3);
  const auto pool = f.distributor->FindClientPool(LNotification::InternName(Qv::NID_VALUE_CHANGE));
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->NotifyClient(f.distributor, 1, Make()), 1);
  EXPECT_EQ(f.log, (Log{"1"}));
  EXPECT_EQ(pool->NotifyClient(f.distributor, 3, Make()), 3) << "out of range: the number of clients";
  EXPECT_EQ(pool->NotifyClient(f.distributor, -1, Make()), 3);
  // Client "2" unregisters "0" during its call and clears its own action so that it runs only
  // once. The list shrinks to two and "2" now stands at index 1, which is what NotifyClient
  // answers.
  f.clients[2]->action = [&](Recorder& self, const NotificationDistributorRCPtr& distributor, auto&) {
    f.clients[0]->UnregisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
    self.action = nullptr;
  };
  EXPECT_EQ(pool->NotifyClient(f.distributor, 2, Make()), 1) << "the list shrank below the client";
  EXPECT_EQ(f.log, (Log{"1", "2"}));
}

// The count rises by one while the fixture's distributor holds a registration. It falls back once
// the last registration leaves, before the fixture itself is destroyed.
TEST(NotificationDistributor, ActiveDistributorsAreThoseHoldingRegistrations) {
  const ULONG before = LNotificationDistributor::GetActiveDistributorCount();
  {
    Fixture f(2);
    EXPECT_EQ(LNotificationDistributor::GetActiveDistributorCount(), before + 1);
    f.clients[0]->UnregisterForAllNotifications();
    EXPECT_EQ(LNotificationDistributor::GetActiveDistributorCount(), before + 1);
    f.clients[1]->UnregisterForAllNotifications();
    EXPECT_EQ(LNotificationDistributor::GetActiveDistributorCount(), before);
  }
  EXPECT_EQ(LNotificationDistributor::GetActiveDistributorCount(), before);
}

// Registrations were made in the order "a value", "b value", "a move". DisconnectAllClients asks
// their clients to release them newest first, so the log runs in reverse. Afterwards only the
// local pointer holds the distributor: its count is 1 and its internal count 0.
TEST(NotificationDistributor, DisconnectAllClientsReleasesEveryRegistrationNewestFirst) {
  Log released;
  struct Releasing : Recorder {
    Releasing(std::string name, Log* log) : Recorder(name, nullptr), name(std::move(name)), log(log) {}
    QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* pool) override {
      log->push_back(name + (pool == LNotification::InternName(Qv::NID_VALUE_CHANGE) ? " value" : " move"));
      return Recorder::ReleaseRegistration(distributor, pool);
    }
    std::string name;
    Log* log;
  };
  const NotificationDistributorRCPtr distributor(new LNotificationDistributor);
  const Qv::RCPtr<Releasing> a(new Releasing("a", &released));
  const Qv::RCPtr<Releasing> b(new Releasing("b", &released));
  a->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  b->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  a->RegisterForNotification(distributor, Qv::NID_MOUSE_MOVE);
  EXPECT_EQ(distributor->DisconnectAllClients(), 0);
  EXPECT_EQ(released, (Log{"a move", "b value", "a value"}));
  EXPECT_EQ(distributor->GetRegistrationCount(), 0);
  EXPECT_EQ(a->GetRegistrationCount(), 0);
  EXPECT_EQ(b->GetRegistrationCount(), 0);
  EXPECT_EQ(distributor->GetRefCount(), 1) << "the registrations' references are gone";
  EXPECT_EQ(distributor->GetInternalRefCount(), 0);
}

// The count of 4 is one outside reference plus one internal reference for each of the three
// registrations. Dropping the outside reference destroys the client, and with it go its
// registrations at both distributors.
TEST(NotificationCycles, AClientHeldOnlyByItsRegistrationsGoesWithItsLastOutsideReference) {
  std::atomic<int> clients{0};
  const NotificationDistributorRCPtr first(new LNotificationDistributor);
  const NotificationDistributorRCPtr second(new LNotificationDistributor);
  const ULONG active = LNotificationDistributor::GetActiveDistributorCount();
  Qv::RCPtr<Recorder> client(new Recorder("c", nullptr, &clients));
  client->RegisterForNotification(first, Qv::NID_VALUE_CHANGE);
  client->RegisterForNotification(first, Qv::NID_MOUSE_MOVE);
  client->RegisterForNotification(second, Qv::NID_VALUE_CHANGE);
  EXPECT_EQ(client->GetRefCount(), 4);
  EXPECT_EQ(client->GetInternalRefCount(), 3);
  EXPECT_EQ(client->GetDistributors().GetCount(), 2u);
  client = nullptr;
  EXPECT_EQ(clients.load(), 0) << "the registrations did not keep it";
  EXPECT_EQ(first->GetRegistrationCount(), 0);
  EXPECT_EQ(second->GetRegistrationCount(), 0);
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(first->GetInternalRefCount(), 0);
  EXPECT_EQ(LNotificationDistributor::GetActiveDistributorCount(), active);
  // The pool is still there but empty, so Notify answers 1.
  EXPECT_EQ(first->Notify(Make()), 1);
}

// The reverse case: once its outside pointer is dropped, the distributor is kept alive only by the
// client's two registrations. It is destroyed when the last of them goes.
TEST(NotificationCycles, ADistributorHeldOnlyByRegistrationsGoesWithTheLastOne) {
  std::atomic<int> distributors{0};
  NotificationDistributorRCPtr distributor(new CountedDistributor(&distributors));
  const Qv::RCPtr<Recorder> client(new Recorder("c", nullptr));
  client->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  client->RegisterForNotification(distributor, Qv::NID_MOUSE_MOVE);
  distributor = nullptr;
  EXPECT_EQ(distributors.load(), 1) << "the client's registrations keep it";
  // The test's own pointer is gone, so the distributor is reached through the client's list of
  // distributors.
  EXPECT_EQ(client->UnregisterForNotification(client->GetDistributors().GetAtUnchecked(0), Qv::NID_VALUE_CHANGE), 0);
  EXPECT_EQ(distributors.load(), 1);
  // UnregisterForAllNotifications answers 1 here, with one registration left, where it answered 0
  // with none.
  EXPECT_EQ(client->UnregisterForAllNotifications(), 1);
  EXPECT_EQ(distributors.load(), 0);
  EXPECT_EQ(client->GetDistributors().GetCount(), 0u);
}

// As the classes that contain a distributor do: disconnect in the final-release hook.
class DisconnectingDistributor : public CountedDistributor {
 public:
  using CountedDistributor::CountedDistributor;
  // Disconnects every client in the final-release hook, then defers to the base hook. This breaks
  // the references the registrations hold on the distributor.
  QVRESULT CheckUnique() override {
    DisconnectAllClients();
    return CountedDistributor::CheckUnique();
  }
};

// Unlike the previous test, dropping the outside pointer destroys the distributor. Both clients
// survive, each left with no registrations and no internal references.
TEST(NotificationCycles, ADistributorThatDisconnectsInItsHookGoesWithItsLastOutsideReference) {
  std::atomic<int> distributors{0};
  std::atomic<int> clients{0};
  NotificationDistributorRCPtr distributor(new DisconnectingDistributor(&distributors));
  const Qv::RCPtr<Recorder> first(new Recorder("first", nullptr, &clients));
  const Qv::RCPtr<Recorder> second(new Recorder("second", nullptr, &clients));
  first->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  second->RegisterForNotification(distributor, Qv::NID_VALUE_CHANGE);
  second->RegisterForNotification(distributor, Qv::NID_MOUSE_MOVE);
  distributor = nullptr;
  EXPECT_EQ(distributors.load(), 0) << "its registrations did not keep it";
  EXPECT_EQ(clients.load(), 2);
  for (const Recorder* client : {first.Get(), second.Get()}) {
    EXPECT_EQ(client->GetRegistrationCount(), 0);
    EXPECT_EQ(client->GetDistributors().GetCount(), 0u);
    EXPECT_EQ(client->GetRefCount(), 1);
    EXPECT_EQ(client->GetInternalRefCount(), 0);
  }
}

}  // namespace
}  // namespace QvTests
