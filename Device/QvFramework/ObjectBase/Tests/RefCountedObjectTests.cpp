/*
 * Pins down the counting rules of LRefCountedObject and its holders ConstRCPtr and RCPtr. A new
 * object starts at zero, each holder adds one, and the last release deletes the object. An
 * unshareable object is copied through CreateCopy for each new holder; a missing or wrongly typed
 * copy raises a logic error and leaves the counts as they were. References marked with
 * AddInternalRefs let an object that holds itself be asked CheckUnique on its last outside
 * release, so it can drop them and go. Threaded cases check that counts stay exact under
 * concurrent acquire, release and atomic replacement.
 */
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace QvTests {

// Tells its test when it goes.
class Probe : public virtual Qv::LRefCountedObject {
 public:
  // A null flag means no one watches for destruction.
  explicit Probe(bool* destroyed = nullptr) : m_destroyed(destroyed) {}
  ~Probe() override {
    if (m_destroyed != nullptr) *m_destroyed = true;
  }

 private:
  bool* m_destroyed;
};

class OtherProbe : public virtual Qv::LRefCountedObject {};

// Copies itself, as a string buffer does.
class Copyable : public Probe {
 public:
  explicit Copyable(int value) : m_value(value) {}
  int Value() const { return m_value; }
  // A holder calls this when it takes an unshareable object; the copy carries the value but gets
  // its own count.
  Qv::ConstRCPtr<Qv::LRefCountedObject> CreateCopy() const override { return new Copyable(m_value); }

 private:
  int m_value;
};

// A copy that is not of its own type.
class MisCopying : public Probe {
 public:
  // The copy is an OtherProbe, so the holder's cast of it to MisCopying fails.
  Qv::ConstRCPtr<Qv::LRefCountedObject> CreateCopy() const override { return new OtherProbe; }
};

// Holds references on itself through its members, as a worker thread's argument or a
// distributor's registrations do, and drops them when asked.
class SelfReferencing : public Probe {
 public:
  SelfReferencing(bool* destroyed, std::atomic<int>* checks) : Probe(destroyed), m_checks(checks) {}

  // Each pass adds one holder and marks it internal, so for count n the total count rises by n and
  // the internal count reaches n. The two must move together.
  void HoldSelf(int count) {
    for (int i = 0; i < count; ++i) {
      m_self.push_back(Qv::ConstRCPtr<SelfReferencing>(this));
      AddInternalRefs();
    }
  }

  // The object may go with the last reference dropped here, so nothing of it is touched after.
  void DropSelf() {
    // Moving out first empties the member before any reference goes; the clear leaves it certainly
    // empty, since a moved-from vector is only valid, not necessarily empty.
    const auto held = std::move(m_self);
    m_self.clear();
    // The internal count drops while the references still keep the object alive. They are released
    // when held leaves scope, which may delete this object.
    RemoveInternalRefs(static_cast<LONG>(held.size()));
  }

  // Counts the call and, unless told otherwise, drops the self references before the base decides.
  QVRESULT CheckUnique() override {
    ++*m_checks;
    if (m_dropOnCheck) DropSelf();
    return LRefCountedObject::CheckUnique();
  }

  // When false, CheckUnique keeps the self references, so the object outlives its last outside
  // holder.
  bool m_dropOnCheck = true;

 private:
  std::atomic<int>* m_checks;
  std::vector<Qv::ConstRCPtr<SelfReferencing>> m_self;
};

class ChildList;

// Owns a child list that holds a reference back to it, as a control's children do.
class Parent : public Probe {
 public:
  Parent(bool* destroyed, std::atomic<int>* checks);
  ChildList& Children() { return *m_children; }
  QVRESULT CheckUnique() override;

 private:
  std::atomic<int>* m_checks;
  // The parent owns its child list, which in turn holds the parent, forming the cycle that
  // CheckUnique breaks.
  Qv::RCPtr<ChildList> m_children;
};

// Keeps its parent alive and counts that reference as the parent's internal one, from outside
// the parent's class.
class ChildList : public virtual Qv::LRefCountedObject {
 public:
  void Attach(Parent* parent) {
    m_parent = parent;
    // This marks the child list's reference as the parent's internal one, from outside the
    // parent's class.
    parent->AddInternalRefs();
  }
  // The parent may go with the reference dropped here.
  void Detach() {
    if (!m_parent) return;
    Parent* parent = m_parent.Get();
    // The internal count is lowered before the reference itself goes, in the same order as
    // DropSelf.
    parent->RemoveInternalRefs();
    m_parent = nullptr;
  }

 private:
  Qv::RCPtr<Parent> m_parent;
};

Parent::Parent(bool* destroyed, std::atomic<int>* checks)
    : Probe(destroyed), m_checks(checks), m_children(new ChildList) {}

QVRESULT Parent::CheckUnique() {
  ++*m_checks;
  // Detaching here breaks the cycle, so the last outside release can delete the parent.
  m_children->Detach();
  return LRefCountedObject::CheckUnique();
}

class Node : public virtual Qv::LRefCountedObject {
 public:
  explicit Node(bool* destroyed) : m_destroyed(destroyed) {}
  ~Node() override { *m_destroyed = true; }
  // Each node owns the next one through this holder.
  Qv::ConstRCPtr<Node> next;

 private:
  bool* m_destroyed;
};

}  // namespace QvTests

namespace {

using QvTests::Copyable;
using QvTests::Probe;
using QvTests::SelfReferencing;

// rfind from position 0 matches only at the start.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(RefCountedObject, NewObjectIsUnheldAndTheLastHolderDeletesIt) {
  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  // A raw new object is held by no one, so its count is zero.
  EXPECT_EQ(probe->GetRefCount(), 0);
  {
    Qv::ConstRCPtr<Probe> holder(probe);
    EXPECT_EQ(probe->GetRefCount(), 1);
    {
      Qv::ConstRCPtr<Probe> second(holder);
      EXPECT_EQ(probe->GetRefCount(), 2);
    }
    EXPECT_EQ(probe->GetRefCount(), 1);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

// AddRef and Release return the count after the change: 1 becomes 2 and 3, then comes back down to
// 1.
TEST(RefCountedObject, AddRefAndReleaseAnswerTheNewCount) {
  Qv::ConstRCPtr<Probe> holder(new Probe);
  auto* object = const_cast<Probe*>(holder.Get());
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->AddRef(), 3);
  EXPECT_EQ(object->Release(), 2);
  EXPECT_EQ(object->Release(), 1);
}

TEST(RefCountedObject, CopyingAnObjectNeverCopiesItsCount) {
  Qv::ConstRCPtr<Copyable> holder(new Copyable(7));
  // Copying the object yields a separate count of zero; the copy is on the stack and never held.
  const Copyable copy(*holder);
  EXPECT_EQ(copy.GetRefCount(), 0);
  EXPECT_EQ(holder->GetRefCount(), 1);
  EXPECT_EQ(copy.Value(), 7);
}

TEST(RefCountedObject, AssigningTheSameObjectLeavesTheCountUnchanged) {
  Qv::ConstRCPtr<Probe> holder(new Probe);
  Qv::ConstRCPtr<Probe> other(holder);
  const Qv::ConstRCPtr<Probe>& self = holder;
  // Self-assignment, and assignment from a holder of the same object, must both leave the count at
  // two.
  holder = self;
  EXPECT_EQ(holder->GetRefCount(), 2);
  holder = other;
  EXPECT_EQ(holder->GetRefCount(), 2);
}

TEST(RefCountedObject, AssignmentAcquiresTheNewObjectBeforeReleasingTheOld) {
  bool firstGone = false;
  bool secondGone = false;
  Qv::ConstRCPtr<QvTests::Node> head(new QvTests::Node(&firstGone));
  const_cast<QvTests::Node*>(head.Get())->next = new QvTests::Node(&secondGone);
  // The holder assigned from belongs to the object the assignment releases.
  head = head->next;
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  EXPECT_EQ(head->GetRefCount(), 1);
  head = nullptr;
  EXPECT_TRUE(secondGone);
}

TEST(RefCountedObject, EmptyHoldersDoNothing) {
  Qv::ConstRCPtr<Probe> empty;
  Qv::ConstRCPtr<Probe> other(empty);
  other = empty;
  // On null holders, Unshare and UnshareForced do nothing.
  other.Unshare();
  other.UnshareForced();
  EXPECT_TRUE(other == nullptr);
  EXPECT_FALSE(other);
}

TEST(RefCountedObject, UnshareableObjectHeldElsewhereIsCopiedForTheNewHolder) {
  Qv::ConstRCPtr<Copyable> first(new Copyable(42));
  const_cast<Copyable*>(first.Get())->SetUnshareable(true);
  // The object is already held elsewhere, so the new holder gets a fresh copy; the first object
  // stays at one.
  Qv::ConstRCPtr<Copyable> second(first);
  ASSERT_NE(second.Get(), first.Get());
  EXPECT_EQ(first->GetRefCount(), 1);
  EXPECT_EQ(second->GetRefCount(), 1);
  EXPECT_EQ(second->Value(), 42);
  EXPECT_TRUE(second->IsShareable()) << "a fresh copy is shareable";

  Qv::ConstRCPtr<Copyable> third;
  // Assignment follows the same rule as construction.
  third = first;
  EXPECT_NE(third.Get(), first.Get());
  EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(RefCountedObject, ShareableObjectIsSharedNotCopied) {
  Qv::ConstRCPtr<Copyable> first(new Copyable(1));
  Qv::ConstRCPtr<Copyable> second(first);
  EXPECT_EQ(second.Get(), first.Get());
  EXPECT_EQ(first->GetRefCount(), 2);
}

TEST(RefCountedObject, UnshareableObjectWithoutCopyRaisesTheBaseCreateCopyErrorAndKeepsItsCount) {
  // Probe does not override CreateCopy, so the base raises its logic error.
  Qv::ConstRCPtr<Probe> first(new Probe);
  const_cast<Probe*>(first.Get())->SetUnshareable(true);
  try {
    Qv::ConstRCPtr<Probe> second(first);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::logic_error& error) {
    const std::string text = error.what();
    EXPECT_TRUE(StartsWith(text,
                           "Logic Error : CreateCopy() not implemented for RefCountedObject : "
                           "Qv::LRefCountedObject::CreateCopy : "))
        << text;
    EXPECT_NE(text.find("\\Device\\QvFramework\\ObjectBase\\RefCountedObject.cpp : Line "), std::string::npos) << text;
  }
  // The failed acquisition gave its reference back.
  EXPECT_EQ(first->GetRefCount(), 1);

  Qv::ConstRCPtr<Probe> kept(new Probe);
  // A failed assignment must keep kept's old object and leave first's count as it was.
  EXPECT_THROW(kept = first, Qv::Exception<std::logic_error>);
  EXPECT_EQ(kept->GetRefCount(), 1) << "a failed assignment keeps the old object";
  EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(RefCountedObject, CopyOfTheWrongTypeRaisesTheUnshareErrorNamingTheHolder) {
  Qv::ConstRCPtr<QvTests::MisCopying> first(new QvTests::MisCopying);
  const_cast<QvTests::MisCopying*>(first.Get())->SetUnshareable(true);
  try {
    Qv::ConstRCPtr<QvTests::MisCopying> second(first);
    ADD_FAILURE() << "nothing thrown";
  } catch (const Qv::ExceptionBase& error) {
    const std::string text = error.What();
    // The text names the object's dynamic type and the holder's InstanceName, and the header is
    // given as its location.
    EXPECT_TRUE(StartsWith(text,
                           "Logic Error : QvTests::MisCopying : "
                           "Qv::ConstRCPtr<QvTests::MisCopying,QvTests::MisCopying*>::Unshare : "))
        << text;
    EXPECT_NE(text.find("\\Device\\QvFramework\\ObjectBase\\RefCountedObject.h : Line "), std::string::npos) << text;
  }
  EXPECT_EQ(first->GetRefCount(), 1);
}

TEST(RefCountedObject, AtomicHolderOwnsLikeThePlainOne) {
  using AtomicHolder = Qv::ConstRCPtr<Copyable, std::atomic<Copyable*>>;
  // The atomic holder must be no bigger than a plain pointer.
  static_assert(sizeof(AtomicHolder) == sizeof(void*));
  bool destroyed = false;
  auto* probe = new Probe(&destroyed);
  {
    Qv::ConstRCPtr<Probe, std::atomic<Probe*>> holder(probe);
    Qv::ConstRCPtr<Probe, std::atomic<Probe*>> second(holder);
    EXPECT_EQ(probe->GetRefCount(), 2);
    second = Qv::ConstRCPtr<Probe, std::atomic<Probe*>>(new Probe);
    EXPECT_EQ(probe->GetRefCount(), 1);
  }
  EXPECT_TRUE(destroyed);

  AtomicHolder first(new Copyable(3));
  const_cast<Copyable*>(first.Get())->SetUnshareable(true);
  AtomicHolder copy(first);
  EXPECT_NE(copy.Get(), first.Get());
  EXPECT_EQ(copy->Value(), 3);

  using AtomicMisCopying = Qv::ConstRCPtr<QvTests::MisCopying, std::atomic<QvTests::MisCopying*>>;
  AtomicMisCopying wrong(new QvTests::MisCopying);
  const_cast<QvTests::MisCopying*>(wrong.Get())->SetUnshareable(true);
  try {
    AtomicMisCopying second(wrong);
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::logic_error& error) {
    EXPECT_TRUE(StartsWith(error.what(),
                           "Logic Error : QvTests::MisCopying : Qv::ConstRCPtr<QvTests::MisCopying,"
                           "std::atomic<QvTests::MisCopying*>>::Unshare : "))
        << error.what();
  }
}

TEST(RefCountedObject, SetUnshareableNeedsTheObjectHeldAtMostOnce) {
  const struct {
    int holders;
    bool unshareable;
    bool throws;
  } cases[] = {
      {0, true, false}, {1, true, false}, {2, true, true}, {0, false, false}, {1, false, false}, {2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.holders << " holders, unshareable " << c.unshareable);
    auto* probe = new Probe;
    std::vector<Qv::ConstRCPtr<Probe>> holders;
    for (int i = 0; i < c.holders; ++i) holders.emplace_back(probe);
    if (c.throws) {
      try {
        probe->SetUnshareable(c.unshareable);
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_TRUE(StartsWith(text, "Runtime Error : Qv::LRefCountedObject::SetUnshareable : ")) << text;
        EXPECT_NE(text.find("\\Device\\QvFramework\\ObjectBase\\RefCountedObject.cpp : Line "), std::string::npos);
      }
      EXPECT_TRUE(probe->IsShareable());
    } else {
      probe->SetUnshareable(c.unshareable);
      EXPECT_EQ(probe->IsShareable(), !c.unshareable);
    }
    // With no holders the probe would never be deleted, so a short-lived holder takes it and
    // releases it.
    if (c.holders == 0) Qv::ConstRCPtr<Probe> last(probe);
  }
}

TEST(RefCountedObject, LastOutsideReleaseDropsInternalReferencesAndDeletesInOneRelease) {
  // With n internal references the count is n + 1. Releasing the one outside holder asks
  // CheckUnique once, which drops all n, and the object is deleted.
  for (const int internal : {1, 2, 5}) {
    SCOPED_TRACE(internal);
    bool destroyed = false;
    std::atomic<int> checks = 0;
    auto* object = new SelfReferencing(&destroyed, &checks);
    {
      Qv::ConstRCPtr<SelfReferencing> outside(object);
      object->HoldSelf(internal);
      EXPECT_EQ(object->GetRefCount(), internal + 1);
      EXPECT_EQ(object->GetInternalRefCount(), internal);
    }
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(destroyed) << "the cycle was broken and the object went";
  }
}

TEST(RefCountedObject, AnotherObjectCanCountItsReferenceAsInternalAndTheCycleStillBreaks) {
  bool destroyed = false;
  std::atomic<int> checks = 0;
  auto* parent = new QvTests::Parent(&destroyed, &checks);
  {
    Qv::ConstRCPtr<QvTests::Parent> outside(parent);
    parent->Children().Attach(parent);
    // The count of two is the outside holder plus the child list's reference.
    EXPECT_EQ(parent->GetRefCount(), 2);
    EXPECT_EQ(parent->GetInternalRefCount(), 1);
  }
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(destroyed) << "the child list let go and the last outside release deleted the parent";
}

// Releases while other outside holders remain never ask CheckUnique; only the release that leaves
// internal references alone does.
TEST(RefCountedObject, ReleasingWhileOtherOutsideReferencesRemainNeverAsksCheckUnique) {
  bool destroyed = false;
  std::atomic<int> checks = 0;
  auto* object = new SelfReferencing(&destroyed, &checks);
  Qv::ConstRCPtr<SelfReferencing> first(object);
  object->HoldSelf(2);
  {
    Qv::ConstRCPtr<SelfReferencing> second(first);
    Qv::ConstRCPtr<SelfReferencing> third(first);
  }
  EXPECT_EQ(checks, 0);
  first = nullptr;
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(destroyed);
}

TEST(RefCountedObject, ObjectKeepingItsInternalReferencesLivesUntilTheyGo) {
  bool destroyed = false;
  std::atomic<int> checks = 0;
  auto* object = new SelfReferencing(&destroyed, &checks);
  // CheckUnique keeps the self references, so after the outside holder goes the object lives on
  // with a count of two.
  object->m_dropOnCheck = false;
  {
    Qv::ConstRCPtr<SelfReferencing> outside(object);
    object->HoldSelf(2);
  }
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(object->GetRefCount(), 2);

  // Still asked on the next last outside release.
  {
    Qv::ConstRCPtr<SelfReferencing> outside(object);
  }
  EXPECT_EQ(checks, 2);
  // Dropping the last internal references deletes the object.
  object->DropSelf();
  EXPECT_TRUE(destroyed);
}

TEST(RefCountedObject, CheckUniqueOfTheBaseWantsOneHolderAndNoInternalReference) {
  Qv::ConstRCPtr<Probe> holder(new Probe);
  auto* object = const_cast<Probe*>(holder.Get());
  // The base returns S_OK only with exactly one holder and no internal reference, and E_FAIL
  // otherwise.
  EXPECT_EQ(object->CheckUnique(), S_OK);
  {
    Qv::ConstRCPtr<Probe> second(holder);
    EXPECT_EQ(object->CheckUnique(), E_FAIL);
  }
  bool destroyed = false;
  std::atomic<int> checks = 0;
  Qv::ConstRCPtr<SelfReferencing> self(new SelfReferencing(&destroyed, &checks));
  const_cast<SelfReferencing*>(self.Get())->HoldSelf(1);
  // The qualified call skips the override, so the self reference stays and the base sees an
  // internal reference.
  EXPECT_EQ(const_cast<SelfReferencing*>(self.Get())->LRefCountedObject::CheckUnique(), E_FAIL);
}

// Two threads keep acquiring and releasing an object that holds a reference on itself, so that
// a release sometimes sees the last outside reference and then loses it to the other thread
// before it reads the count again. Each round ends with a release that must still ask
// CheckUnique: a guard left set by such a lost race would stop it from ever being asked.
TEST(RefCountedObject, LostRaceForTheLastOutsideReferenceDoesNotDisableCheckUnique) {
  bool destroyed = false;
  std::atomic<int> checks = 0;
  auto* object = new SelfReferencing(&destroyed, &checks);
  object->m_dropOnCheck = false;
  Qv::ConstRCPtr<SelfReferencing> keeper(object);
  object->HoldSelf(1);
  // This first release asks CheckUnique once, and the object survives on its internal reference.
  keeper = nullptr;  // only the internal reference remains
  const int before = checks;
  ASSERT_EQ(before, 1);

  constexpr int Rounds = 40;
  constexpr int Iterations = 5000;
  for (int round = 0; round < Rounds; ++round) {
    std::atomic<bool> go{false};
    auto churn = [&] {
      // The threads spin until both have started, so their acquire and release calls overlap.
      while (!go.load()) {
      }
      for (int i = 0; i < Iterations; ++i) Qv::ConstRCPtr<SelfReferencing> holder(object);
    };
    std::thread a(churn);
    std::thread b(churn);
    go = true;
    a.join();
    b.join();
    // Any number of checks may happen during the race; only the single release after it must add
    // exactly one.
    const int racing = checks;
    { Qv::ConstRCPtr<SelfReferencing> last(object); }
    ASSERT_EQ(checks, racing + 1) << "round " << round << ": CheckUnique was not asked";
  }
  // Drops the remaining internal reference, which deletes the object.
  object->DropSelf();
  EXPECT_TRUE(destroyed);
}

TEST(RefCountedObject, CountsStayExactUnderTwoThreads) {
  bool destroyed = false;
  Qv::ConstRCPtr<Probe> holder(new Probe(&destroyed));
  constexpr int Iterations = 200000;
  // Each copy is taken from the shared holder, so both threads keep changing the same count; once
  // they finish it must be one again.
  auto churn = [&holder] {
    for (int i = 0; i < Iterations; ++i) {
      Qv::ConstRCPtr<Probe> copy(holder);
      Qv::ConstRCPtr<Probe> another(copy);
    }
  };
  std::thread a(churn);
  std::thread b(churn);
  a.join();
  b.join();
  EXPECT_EQ(holder->GetRefCount(), 1);
  EXPECT_FALSE(destroyed);
  holder = nullptr;
  EXPECT_TRUE(destroyed);
}

// Two threads keep replacing the object of one shared atomic holder, alternating between two
// objects and null. Every replacement must take exactly one reference on what it stores and give
// back exactly the one it displaced. A base of extra references keeps both objects alive even
// when the counts drift, so a miscount shows as a wrong count instead of a crash.
TEST(RefCountedObject, AtomicHolderReplacedByTwoThreadsKeepsTheCountsExact) {
  using AtomicHolder = Qv::ConstRCPtr<Probe, std::atomic<Probe*>>;
  constexpr LONG Base = 1'000'000;
  constexpr int Iterations = 200'000;
  const AtomicHolder first(new Probe);
  const AtomicHolder second(new Probe);
  const AtomicHolder none;
  Probe* const objects[] = {const_cast<Probe*>(first.Get()), const_cast<Probe*>(second.Get())};
  for (Probe* object : objects) {
    // Adds the base of extra references, one at a time.
    for (LONG i = 0; i < Base; ++i) object->AddRef();
  }
  AtomicHolder shared;
  auto replace = [&shared, &first, &second, &none](int offset) {
    const AtomicHolder* sources[] = {&first, &second, &none};
    // (i + offset) % 3 cycles through first, second and none; offsets 0 and 1 keep the two threads
    // on different sources at the same step.
    for (int i = 0; i < Iterations; ++i) shared = *sources[(i + offset) % 3];
  };
  std::thread a(replace, 0);
  std::thread b(replace, 1);
  a.join();
  b.join();
  for (Probe* object : objects) {
    SCOPED_TRACE(object == first.Get() ? "first" : "second");
    // The shared holder keeps one reference on whichever object it ended on, and none on the
    // other.
    const LONG heldByShared = shared.Get() == object ? 1 : 0;
    EXPECT_EQ(object->GetRefCount(), Base + 1 + heldByShared) << "the base, its own holder and the shared one";
  }
  // This gives back the shared holder's reference; the loop below then releases the base down to
  // the own holder's one.
  shared = none;
  // Back to the one reference of its own holder, whatever the threads left.
  for (Probe* object : objects) {
    while (object->GetRefCount() > 1) object->Release();
  }
}

TEST(RefCountedObject, ToStringOfTheBaseNamesTheDynamicType) {
  // The base ToString names the dynamic type, here Copyable, not the holder's type.
  Qv::ConstRCPtr<Qv::LRefCountedObject> holder(new Copyable(1));
  EXPECT_EQ(holder->ToString(), u"LRefCountedObject::ToString() not overridden. Returning TypeName: QvTests::Copyable");
}

TEST(RefCountedObject, UndoOfTheBaseRaisesItsLogicError) {
  Qv::RCPtr<Probe> holder(new Probe);
  try {
    // Probe does not override Undo, so the base's logic error is expected.
    holder->Undo();
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::logic_error& error) {
    const std::string text = error.what();
    EXPECT_TRUE(StartsWith(text,
                           "Logic Error : Undo() not implemented for RefCountedObject : "
                           "Qv::LRefCountedObject::Undo : "))
        << text;
    EXPECT_NE(text.find("\\Device\\QvFramework\\ObjectBase\\RefCountedObject.cpp : Line "), std::string::npos) << text;
  }
}

TEST(RefCountedObject, IsSameObjectIsAddressIdentity) {
  Qv::ConstRCPtr<Copyable> a(new Copyable(1));
  Qv::ConstRCPtr<Copyable> b(new Copyable(1));
  // IsSameObject compares addresses, so an equal value in another object does not count, and a
  // null pointer gives false.
  EXPECT_TRUE(a->IsSameObject(a.Get()));
  EXPECT_FALSE(a->IsSameObject(b.Get()));
  EXPECT_FALSE(a->IsSameObject(nullptr));
}

TEST(RefCountedObject, DownCastHolderIsNullForAnObjectOfAnotherType) {
  Qv::ConstRCPtr<Qv::LRefCountedObject> general(new Copyable(5));
  // A holder of a derived type built from a base holder is set only when the dynamic type matches,
  // and it then adds one reference.
  const Qv::ConstRCPtr<Copyable> copyable(general);
  ASSERT_TRUE(copyable);
  EXPECT_EQ(copyable->Value(), 5);
  EXPECT_EQ(general->GetRefCount(), 2);

  // With no match the holder stays null and takes no reference, so the count stays at two.
  const Qv::ConstRCPtr<QvTests::OtherProbe> other(general);
  EXPECT_TRUE(other == nullptr);
  EXPECT_EQ(general->GetRefCount(), 2);

  Qv::RCPtr<Probe> writable(new Copyable(6));
  const Qv::RCPtr<Copyable> writableCopyable(writable);
  EXPECT_EQ(writableCopyable->Value(), 6);
  const Qv::ConstRCPtr<Probe> readOnly(writable);
  EXPECT_EQ(readOnly.Get(), writable.Get());
  // The count of three is writable, writableCopyable and readOnly, all on one object.
  EXPECT_EQ(writable->GetRefCount(), 3);
}

}  // namespace
