/*
 * Tests of LNotificationHandler tables and CAutoNotificationDisabler. LDerivedOwner and its base
 * LBaseOwner each keep a table of member-function handlers. On a delivery the derived table is
 * tried first, and a miss, or a handler answering NH_FORWARD_TO_BASE, passes it on to the base
 * table. Both tables register the owner once, as a single client at the distributor. Releasing
 * that registration goes down the same chain, so every table drops its entries. The disabler tests
 * cover suspending one handler for a scope: a suspension that finds nothing to suspend throws
 * FailedResultException, while a failed restore in the destructor is written to the debug output.
 */
#include "Device/QvFramework/Notification/NotificationHandler.h"

#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"
#include "Platform/Win32/Process/Testing/DebugOutputCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace QvTests {
namespace {

using Platform::Win32::Testing::DebugOutputCapture;
using Qv::LNotification;
using Qv::NotificationDistributorRCPtr;

// A class with a handler table, as every control class is.
class LBaseOwner : public Qv::LNotificationClient {
 public:
  // The table is built with the owner's this and typed on its class, so it can hold that class's
  // member functions. The destructor detaches the table from the owner.
  explicit LBaseOwner(Log* log)
      : mNotificationHandlerRCPtr(new Qv::LNotificationHandler<LBaseOwner>(this)), m_log(log) {}
  ~LBaseOwner() override { mNotificationHandlerRCPtr->DetachOwner(); }

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    // Dispatch answers true when a handler in this table took the notification. Otherwise the base
    // client gets it.
    if (mNotificationHandlerRCPtr->Dispatch(distributor, notification)) return;
    LNotificationClient::ReceiveNotification(distributor, notification);
  }

  // Drops this table's entries for the distributor and name before the base level releases the
  // registration itself.
  QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override {
    mNotificationHandlerRCPtr->UnregisterForNotification(distributor.Get(), name);
    return LNotificationClient::ReleaseRegistration(distributor, name);
  }

  Qv::NHRESULT OnBaseValue(const NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    m_log->push_back("base");
    return 1;
  }

  Qv::NHRESULT OnMenu(const NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    m_log->push_back("menu");
    return 1;
  }

  // The derived class declares a member with the same name, which hides this one. The tests reach
  // this table through owner->LBaseOwner::.
  Qv::RCPtr<Qv::LNotificationHandler<LBaseOwner>> mNotificationHandlerRCPtr;

 protected:
  Log* m_log;
};

class LDerivedOwner : public LBaseOwner {
 public:
  explicit LDerivedOwner(Log* log)
      : LBaseOwner(log), mNotificationHandlerRCPtr(new Qv::LNotificationHandler<LDerivedOwner>(this)) {}
  ~LDerivedOwner() override { mNotificationHandlerRCPtr->DetachOwner(); }

  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    // The derived table is tried before any base table. Test 625 shows an NH_FORWARD_TO_BASE
    // answer reaching the base handler.
    if (mNotificationHandlerRCPtr->Dispatch(distributor, notification)) return;
    LBaseOwner::ReceiveNotification(distributor, notification);
  }

  QVRESULT ReleaseRegistration(const NotificationDistributorRCPtr& distributor, const WCHAR* name) override {
    // Same chain as the base level, so a single release clears both tables.
    mNotificationHandlerRCPtr->UnregisterForNotification(distributor.Get(), name);
    return LBaseOwner::ReleaseRegistration(distributor, name);
  }

  Qv::NHRESULT OnDerivedValue(const NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    m_log->push_back("derived");
    return answer;
  }

  Qv::NHRESULT OnOther(const NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    m_log->push_back("other");
    return 1;
  }

  // Tests set this to choose what OnDerivedValue answers. By default it forwards to the base.
  Qv::NHRESULT answer = Qv::NH_FORWARD_TO_BASE;
  Qv::RCPtr<Qv::LNotificationHandler<LDerivedOwner>> mNotificationHandlerRCPtr;
};

struct Owners {
  // Both tables register the same name at the same distributor, each answering 0.
  Owners() : distributor(new Qv::LNotificationDistributor), owner(new LDerivedOwner(&log)) {
    EXPECT_EQ(owner->LBaseOwner::mNotificationHandlerRCPtr->RegisterForNotification(&LBaseOwner::OnBaseValue,
                                                                                    distributor, Qv::NID_VALUE_CHANGE),
              0);
    EXPECT_EQ(owner->mNotificationHandlerRCPtr->RegisterForNotification(&LDerivedOwner::OnDerivedValue, distributor,
                                                                        Qv::NID_VALUE_CHANGE),
              0);
  }
  ~Owners() {
    // Tested because one test drops the owner before Owners is destroyed.
    if (owner) owner->UnregisterForAllNotifications();
  }

  Log log;
  NotificationDistributorRCPtr distributor;
  Qv::RCPtr<LDerivedOwner> owner;
};

// NH_FORWARD_TO_BASE gives "derived" then "base". Any other answer, 1 or -5, stops at "derived".
TEST(NotificationHandler, ForwardToBaseLetsTheBaseHandlerRunAndAnyOtherAnswerStopsIt) {
  struct Case {
    Qv::NHRESULT answer;
    Log expected;
  } cases[] = {{Qv::NH_FORWARD_TO_BASE, {"derived", "base"}}, {1, {"derived"}}, {-5, {"derived"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Owners o;
    o.owner->answer = c.answer;
    EXPECT_EQ(o.distributor->Notify(LNotification::Create(Qv::NID_VALUE_CHANGE)), 0);
    EXPECT_EQ(o.log, c.expected);
  }
}

// Two tables give one registration, both at the owner and at the distributor. FindHandler finds
// nothing for another name or for a null distributor.
TEST(NotificationHandler, BothTablesRegisterTheOwnerOnceAtTheDistributor) {
  Owners o;
  EXPECT_EQ(o.owner->GetRegistrationCount(), 1);
  EXPECT_EQ(o.distributor->GetRegistrationCount(), 1);
  EXPECT_NE(o.owner->mNotificationHandlerRCPtr->FindHandler(o.distributor.Get(), Qv::NID_VALUE_CHANGE), nullptr);
  EXPECT_EQ(o.owner->mNotificationHandlerRCPtr->FindHandler(o.distributor.Get(), Qv::NID_MOUSE_MOVE), nullptr);
  EXPECT_EQ(o.owner->mNotificationHandlerRCPtr->FindHandler(nullptr, Qv::NID_VALUE_CHANGE), nullptr);
}

// Registering OnOther for a name the derived table already holds answers 0 but keeps
// OnDerivedValue, so "derived" is logged. answer = 1 keeps the base handler out of the log.
TEST(NotificationHandler, AnEntryAlreadyThereStaysInPlace) {
  Owners o;
  EXPECT_EQ(o.owner->mNotificationHandlerRCPtr->RegisterForNotification(&LDerivedOwner::OnOther, o.distributor,
                                                                        Qv::NID_VALUE_CHANGE),
            0);
  o.owner->answer = 1;
  o.distributor->Notify(LNotification::Create(Qv::NID_VALUE_CHANGE));
  EXPECT_EQ(o.log, (Log{"derived"}));
}

// A null distributor gives E_INVALIDARG, a null or empty name E_FAIL, and none of them adds a
// registration. UnregisterForNotification is true only for an entry that exists, so a second call
// for the same entry is false.
TEST(NotificationHandler, RegistrationRefusesBadArguments) {
  Owners o;
  auto& table = *o.owner->mNotificationHandlerRCPtr;
  EXPECT_EQ(table.RegisterForNotification(&LDerivedOwner::OnOther, nullptr, Qv::NID_MOUSE_MOVE), E_INVALIDARG);
  EXPECT_EQ(table.RegisterForNotification(&LDerivedOwner::OnOther, o.distributor, nullptr), E_FAIL);
  EXPECT_EQ(table.RegisterForNotification(&LDerivedOwner::OnOther, o.distributor, u""), E_FAIL);
  EXPECT_EQ(table.RegisterForNotificationByName(&LDerivedOwner::OnOther, nullptr), E_FAIL);
  EXPECT_EQ(table.RegisterForNotificationByName(&LDerivedOwner::OnOther, u""), E_FAIL);
  EXPECT_EQ(o.owner->GetRegistrationCount(), 1);
  EXPECT_FALSE(table.UnregisterForNotification(o.distributor.Get(), Qv::NID_MOUSE_MOVE));
  EXPECT_FALSE(table.UnregisterForNotification(o.distributor.Get(), nullptr));
  EXPECT_TRUE(table.UnregisterForNotification(o.distributor.Get(), Qv::NID_VALUE_CHANGE));
  EXPECT_FALSE(table.UnregisterForNotification(o.distributor.Get(), Qv::NID_VALUE_CHANGE));
}

// Menu entries hand their notification to the owner without a distributor.
TEST(NotificationHandler, AHandlerByNameAnswersOnlyADispatchWithoutDistributor) {
  // A handler registered by name adds no registration at any distributor.
  Owners o;
  EXPECT_EQ(o.owner->LBaseOwner::mNotificationHandlerRCPtr->RegisterForNotificationByName(&LBaseOwner::OnMenu,
                                                                                          Qv::NID_EDIT_COPY_REQ),
            0);
  EXPECT_EQ(o.owner->GetRegistrationCount(), 1) << "registered nowhere";
  const Qv::RCPtr<Recorder> other(new Recorder("other", &o.log));
  other->RegisterForNotification(o.distributor, Qv::NID_EDIT_COPY_REQ);
  // The owner is now registered at the distributor for the name, yet its by-name handler ignores
  // the delivery there: only "other" is logged.
  o.owner->RegisterForNotification(o.distributor, Qv::NID_EDIT_COPY_REQ);
  o.distributor->Notify(LNotification::Create(Qv::NID_EDIT_COPY_REQ));
  EXPECT_EQ(o.log, (Log{"other"})) << "a delivery from a distributor does not reach it";
  o.log.clear();
  // Handed over directly with a null distributor, the notification reaches OnMenu.
  o.owner->ReceiveNotification(nullptr, LNotification::Create(Qv::NID_EDIT_COPY_REQ));
  EXPECT_EQ(o.log, (Log{"menu"}));
  other->UnregisterForAllNotifications();
}

// Disconnecting releases the owner's single registration, and each level of ReleaseRegistration
// clears its own table. A later direct delivery from that distributor then finds no handler in
// either table.
TEST(NotificationHandler, ReleasingARegistrationRemovesTheEntriesOfEveryTable) {
  Owners o;
  EXPECT_EQ(o.distributor->DisconnectAllClients(), 0);
  EXPECT_EQ(o.owner->GetRegistrationCount(), 0);
  EXPECT_EQ(o.owner->mNotificationHandlerRCPtr->FindHandler(o.distributor.Get(), Qv::NID_VALUE_CHANGE), nullptr);
  EXPECT_EQ(o.owner->LBaseOwner::mNotificationHandlerRCPtr->FindHandler(o.distributor.Get(), Qv::NID_VALUE_CHANGE),
            nullptr);
  o.owner->ReceiveNotification(o.distributor, LNotification::Create(Qv::NID_VALUE_CHANGE));
  EXPECT_TRUE(o.log.empty());
}

TEST(NotificationDisabler, TheSuspendedHandlerIsNotCalledAndReturnsWithItsFlags) {
  Owners o;
  o.owner->answer = 1;
  // Re-registers the owner with flags 0x6, replacing its flags. The disabler must restore these.
  o.owner->RegisterForNotification(o.distributor, Qv::NID_VALUE_CHANGE, 0x6);
  {
    const Qv::CAutoNotificationDisabler<LDerivedOwner> disabler(o.owner->mNotificationHandlerRCPtr, o.distributor,
                                                                Qv::NID_VALUE_CHANGE);
    // While suspended, the owner holds no registration, so Notify reaches no one and answers 1.
    EXPECT_EQ(o.owner->GetRegistrationCount(), 0);
    EXPECT_EQ(o.distributor->Notify(LNotification::Create(Qv::NID_VALUE_CHANGE)), 1);
    EXPECT_TRUE(o.log.empty());
  }
  ULONG flags = 0;
  // After the scope the registration is back, with its 0x6 flags, and the handler runs again.
  EXPECT_EQ(o.distributor->GetClientFlags(o.owner.Get(), Qv::NID_VALUE_CHANGE, flags), 0);
  EXPECT_EQ(flags, 0x6u);
  o.distributor->Notify(LNotification::Create(Qv::NID_VALUE_CHANGE));
  EXPECT_EQ(o.log, (Log{"derived"}));
}

// Each case lacks what the disabler needs: a matching entry in the table, a distributor or a
// table. Its constructor then throws FailedResultException, and the text names the constructor and
// the file and line it came from.
TEST(NotificationDisabler, SuspendingAHandlerThatIsNotThereRaisesFailedResult) {
  Owners o;
  struct Case {
    const char* what;
    Qv::RCPtr<Qv::LNotificationHandler<LDerivedOwner>> table;
    NotificationDistributorRCPtr distributor;
    const WCHAR* name;
  } cases[] = {
      {"other name", o.owner->mNotificationHandlerRCPtr, o.distributor, Qv::NID_MOUSE_MOVE},
      {"other distributor", o.owner->mNotificationHandlerRCPtr, new Qv::LNotificationDistributor, Qv::NID_VALUE_CHANGE},
      {"no distributor", o.owner->mNotificationHandlerRCPtr, nullptr, Qv::NID_VALUE_CHANGE},
      {"no table", nullptr, o.distributor, Qv::NID_VALUE_CHANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const Qv::CAutoNotificationDisabler<LDerivedOwner> disabler(c.table, c.distributor, c.name);
      ADD_FAILURE() << "nothing raised";
    } catch (const Qv::FailedResultException& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.rfind("Failed Result : QVRESULT = 80004005 : "
                           "Qv::CAutoNotificationDisabler<class T>::CAutoNotificationDisabler : ",
                           0),
                0u)
          << text;
      EXPECT_NE(text.find("NotificationHandler.h : Line "), std::string::npos) << text;
    }
  }
  // A failed suspension leaves the owner's registration as it was.
  EXPECT_EQ(o.owner->GetRegistrationCount(), 1) << "nothing was unregistered";
}

// A handler can end its owner while one of the owner's handlers is suspended (a dialog closing
// itself). Registering that handler again then fails; the destructor reports it instead of
// throwing, which would end the program.
TEST(NotificationDisabler, AFailedRestoreIsReportedToTheDebugOutputNotThrown) {
  Owners o;
  const DebugOutputCapture capture;
  {
    const Qv::CAutoNotificationDisabler<LDerivedOwner> disabler(o.owner->mNotificationHandlerRCPtr, o.distributor,
                                                                Qv::NID_VALUE_CHANGE);
    // Unregistering and then dropping the last outside pointer destroys the owner inside the
    // disabler's scope. The restore at the scope's end therefore fails.
    o.owner->UnregisterForAllNotifications();
    o.owner = nullptr;
  }
  // Exactly one debug text, naming the destructor. The distributor is left with no registrations.
  const auto texts = capture.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Failed Result : QVRESULT = 80004005 : "
                           "Qv::CAutoNotificationDisabler<class T>::~CAutoNotificationDisabler",
                           0),
            0u)
      << texts[0];
  EXPECT_EQ(o.distributor->GetRegistrationCount(), 0);
}

}  // namespace
}  // namespace QvTests
