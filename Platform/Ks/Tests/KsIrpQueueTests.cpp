/*
 * Tests a cancelable IRP queue: a filter exposes a property set whose GET pends its request on a
 * global queue and whose SET completes the oldest pended request with a status and value taken
 * from its input. The first fixture drives this from user mode: blocking DeviceIoControl calls run
 * on their own threads, and the test waits on a counter that Pend raises before it completes or
 * cancels anything. The second fixture calls KsAddIrpToCancelableQueue and
 * KsRemoveIrpFromCancelableQueue directly on packets it allocates itself, and records each
 * completion through a completion routine.
 */
#include "Platform/Ks/KsIrpQueue.h"

#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Ks/Tests/RecordingDriver.h"
#include "Platform/Registry/RegistryStore.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Ks;

constexpr GUID QueueSet = GuidLiteral("6B2F1E40-5A1C-4C6E-9D0B-7E3A2C1F0A11");
constexpr GUID ReferenceGuid = GuidLiteral("6B2F1E41-5A1C-4C6E-9D0B-7E3A2C1F0A11");
constexpr ULONG PendId = 1;      // GET of 4 bytes: the request is queued and pends
constexpr ULONG CompleteId = 2;  // SET of 8 bytes {status, value}: completes the oldest with them

// The driver's queue of pended requests, as a filter context would hold it.
struct Queue {
  // head and lock form the KS cancelable queue; countLock, queuedChanged and queued exist only so
  // test threads can wait until a caller's request is really on that queue.
  LIST_ENTRY head;
  KSPIN_LOCK lock;
  std::mutex countLock;
  std::condition_variable queuedChanged;
  // Counts pends since the last reset and is never decremented on completion, so
  // WaitUntilQueued(2) means two pends have happened, not that two are still waiting.
  int queued = 0;
};
// Global because the property handlers receive no context that could lead to it; SetUp
// reinitializes the list, lock and count for each test.
Queue queue;

void WaitUntilQueued(int count) {
  std::unique_lock lock(queue.countLock);
  // The predicate form covers a notify that happened before the wait began, as well as spurious
  // wakeups.
  queue.queuedChanged.wait(lock, [count] { return queue.queued >= count; });
}

NTSTATUS Pend(PIRP irp, PKSIDENTIFIER, PVOID data) {
  // data is the caller's 4-byte GET output buffer; keeping its address on the IRP lets
  // CompleteOldest write the answer there later.
  irp->Tail.Overlay.DriverContext[1] = data;  // where the completion writes its value
  // Marked pending before it is queued, because once on the queue a cancel or a completion on
  // another thread may finish it at any moment.
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&queue.head, &queue.lock, irp, KsListEntryTail, nullptr);
  {
    std::lock_guard lock(queue.countLock);
    // Raised only after the IRP is on the queue, so a waiter woken by it always finds something to
    // complete or cancel.
    ++queue.queued;
  }
  queue.queuedChanged.notify_all();
  return STATUS_PENDING;
}

NTSTATUS CompleteOldest(PIRP, PKSIDENTIFIER, PVOID data) {
  // Head with KsAcquireAndRemove takes the oldest entry, since Pend adds at the tail; on an empty
  // queue it yields null, which CompleteOldestWith reports as false.
  PIRP pended = KsRemoveIrpFromCancelableQueue(&queue.head, &queue.lock, KsListEntryHead, KsAcquireAndRemove);
  if (pended == nullptr) return STATUS_NOT_FOUND;
  ULONG words[2];
  // data is the 8-byte SET buffer {status, value}; memcpy reads it without assuming any alignment.
  std::memcpy(words, data, sizeof(words));
  std::memcpy(pended->Tail.Overlay.DriverContext[1], &words[1], sizeof(words[1]));
  pended->IoStatus.Status = static_cast<NTSTATUS>(words[0]);
  // Becomes the caller's byte count: the tests expect 4 on success and 0 when the status fails.
  pended->IoStatus.Information = sizeof(words[1]);
  KsCompletePendingRequest(pended);
  return STATUS_SUCCESS;
}

// KSPROPERTY_ITEM fields in order are id, GET handler, minimum property size, minimum data size
// and SET handler, so Pend needs 4 output bytes and CompleteOldest needs 8 input bytes.
const KSPROPERTY_ITEM propertyItems[] = {
    {PendId, Pend, sizeof(KSPROPERTY), 4, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {CompleteId, nullptr, sizeof(KSPROPERTY), 8, CompleteOldest, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET propertySets[] = {{&QueueSet, 2, propertyItems, 0, nullptr}};
const KSAUTOMATION_TABLE automation = {1, sizeof(KSPROPERTY_ITEM), propertySets, 0, 0, nullptr, 0, 0, nullptr};
const GUID categories[] = {KSCATEGORY_AUDIO};
// A filter with no pins, this automation table and the single audio category.
const KSFILTER_DESCRIPTOR filterDescriptor = {nullptr, &automation, KSFILTER_DESCRIPTOR_VERSION, 0, &ReferenceGuid,
                                              0,       0,           nullptr, 1, categories, 0, 0, nullptr, 0, nullptr,
                                              nullptr};

// Result of one SendPend call; value is the output buffer that the pended GET's completion fills.
struct Answer {
  BOOL ok = FALSE;
  DWORD error = 0;
  DWORD returned = 0;
  ULONG value = 0;
};

class KsIrpQueueTest : public Testing::KernelTest {
 protected:
  // Order matters: the registry and recording driver are reset and the queue is rebuilt before the
  // driver loads. The factory is created while the device is acquired, and the filter is opened by
  // the factory's user path only after its interfaces are enabled.
  void SetUp() override {
    KernelTest::SetUp();
    Registry::RegistryStore::Instance().Reset();
    RecordingDriver::Reset();
    InitializeListHead(&queue.head);
    KeInitializeSpinLock(&queue.lock);
    queue.queued = 0;
    ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"KsIrpQueueTest"), STATUS_SUCCESS);
    ASSERT_EQ(pnp.PlugIn(DeviceDescription{{u"USB\\VID_1234&PID_5679"}, nullptr}, &device), STATUS_SUCCESS);
    KsAcquireDevice(device);
    ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &filterDescriptor, u"QUEUEFILTER", nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory),
              STATUS_SUCCESS);
    KsReleaseDevice(device);
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    filter = CreateFileW(Platform::Ks::UserPathOf(factory).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  }

  // The handle is closed before the device is removed. Afterwards no kernel object may remain and
  // no request may be left on the queue.
  void TearDown() override {
    if (filter != INVALID_HANDLE_VALUE) CloseHandle(filter);
    if (device != nullptr) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    EXPECT_EQ(LiveObjectCount(), 0u);
    EXPECT_TRUE(IsListEmpty(&queue.head));
    KernelTest::TearDown();
  }

  // Static and blocking, without OVERLAPPED, so it returns on the caller thread only once the
  // pended request is completed or cancelled. The error is read at once because later calls on
  // that thread would overwrite it.
  static Answer SendPend(HANDLE handle) {
    KSPROPERTY request{QueueSet, PendId, KSPROPERTY_TYPE_GET};
    Answer answer;
    answer.ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof(request), &answer.value,
                                sizeof(answer.value), &answer.returned, nullptr);
    answer.error = answer.ok ? ERROR_SUCCESS : GetLastError();
    return answer;
  }

  // Completes the oldest pended request with `status` and `value`; false when none was pending.
  bool CompleteOldestWith(NTSTATUS status, ULONG value) {
    KSPROPERTY request{QueueSet, CompleteId, KSPROPERTY_TYPE_SET};
    // The NTSTATUS goes through ULONG and is cast back in CompleteOldest, so negative codes such
    // as STATUS_UNSUCCESSFUL survive the round trip.
    ULONG words[2] = {static_cast<ULONG>(status), value};
    DWORD returned = 0;
    return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), words, sizeof(words), &returned,
                           nullptr) != FALSE;
  }

  PnpManager pnp;
  PKSDEVICE device = nullptr;
  PKSFILTERFACTORY factory = nullptr;
  HANDLE filter = INVALID_HANDLE_VALUE;
};

TEST_F(KsIrpQueueTest, PendedRequestWaitsForItsCompletionAndGetsItsAnswer) {
  struct Case {
    NTSTATUS status;
    BOOL ok;
    DWORD error;
    DWORD returned;
  };
  const Case cases[] = {
      {STATUS_SUCCESS, TRUE, ERROR_SUCCESS, 4},
      {STATUS_UNSUCCESSFUL, FALSE, ERROR_GEN_FAILURE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.status);
    // queued counts from zero in every case; otherwise the second case's WaitUntilQueued(1) would
    // pass before its request was queued.
    queue.queued = 0;
    std::atomic<bool> returned{false};
    Answer answer;
    std::thread caller([&] {
      answer = SendPend(filter);
      returned = true;
    });
    WaitUntilQueued(1);
    // The caller must still be blocked, since nothing has completed its request yet.
    EXPECT_FALSE(returned.load());
    ASSERT_TRUE(CompleteOldestWith(c.status, 0xA5A5F00D));
    caller.join();
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.error, c.error);
    EXPECT_EQ(answer.returned, c.returned);
    // On failure the caller sees 0, so the value CompleteOldest wrote for the pended request does
    // not come back with a failing status.
    EXPECT_EQ(answer.value, c.ok ? 0xA5A5F00Du : 0u);
  }
}

TEST_F(KsIrpQueueTest, CompletesTheOldestFirst) {
  Answer first, second;
  std::thread a([&] { first = SendPend(filter); });
  // b starts only after a is queued, which fixes a as the oldest; the two completions must then
  // answer a with 1 and b with 2.
  WaitUntilQueued(1);
  std::thread b([&] { second = SendPend(filter); });
  WaitUntilQueued(2);
  ASSERT_TRUE(CompleteOldestWith(STATUS_SUCCESS, 1));
  ASSERT_TRUE(CompleteOldestWith(STATUS_SUCCESS, 2));
  a.join();
  b.join();
  EXPECT_EQ(first.value, 1u);
  EXPECT_EQ(second.value, 2u);
  // Both requests are gone, so the queue is empty and the SET fails.
  EXPECT_FALSE(CompleteOldestWith(STATUS_SUCCESS, 3));
}

TEST_F(KsIrpQueueTest, CancelIoAbortsThePendedRequestAndEmptiesTheQueue) {
  Answer answer;
  std::thread caller([&] { answer = SendPend(filter); });
  WaitUntilQueued(1);
  // Cancelling takes the request off the queue and completes it aborted; a second CancelIoEx then
  // finds no I/O and fails with ERROR_NOT_FOUND.
  EXPECT_TRUE(CancelIoEx(filter, nullptr));
  caller.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_TRUE(IsListEmpty(&queue.head));
  EXPECT_FALSE(CompleteOldestWith(STATUS_SUCCESS, 1));
  EXPECT_FALSE(CancelIoEx(filter, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(KsIrpQueueTest, ClosingTheHandleAbortsThePendedRequestThenClosesTheFilter) {
  Answer answer;
  std::thread caller([&] { answer = SendPend(filter); });
  WaitUntilQueued(1);
  // Counted while the request still pends; after the close and its return, exactly one object, the
  // filter, must be gone.
  const size_t objectsOpen = LiveObjectCount();
  EXPECT_TRUE(CloseHandle(filter));
  // Cleared so TearDown does not close the handle again.
  filter = INVALID_HANDLE_VALUE;
  caller.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(LiveObjectCount(), objectsOpen - 1);  // the filter is gone once its request came back
}

// Callers pend while others complete and cancel, all at once: every request comes back exactly
// once, answered or aborted, and the queue ends empty.
TEST_F(KsIrpQueueTest, PendingCompletingAndCancellingFromManyThreadsLosesNoRequest) {
  constexpr int Callers = 6;
  constexpr int PerCaller = 40;
  std::atomic<int> answered{0}, aborted{0}, finished{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < Callers; ++i) {
    // Each caller blocks in turn on 40 pends. Any error other than an abort is counted nowhere, so
    // it would show up as a shortfall in the sum checked below.
    threads.emplace_back([&] {
      for (int n = 0; n < PerCaller; ++n) {
        Answer answer = SendPend(filter);
        if (answer.ok) {
          ++answered;
        } else if (answer.error == static_cast<DWORD>(ERROR_OPERATION_ABORTED)) {
          ++aborted;
        }
      }
      ++finished;
    });
  }
  std::thread completer([&] {
    while (finished.load() < Callers) CompleteOldestWith(STATUS_SUCCESS, 7);
  });
  std::thread canceller([&] {
    while (finished.load() < Callers) CancelIoEx(filter, nullptr);
  });
  for (auto& t : threads) t.join();
  completer.join();
  canceller.join();
  // 6 callers times 40 pends: all 240 requests must come back either answered or aborted.
  EXPECT_EQ(answered.load() + aborted.load(), Callers * PerCaller);
  EXPECT_TRUE(IsListEmpty(&queue.head));
}

// Queue order and cancellation on packets of a driver's own, completed back to their owner.
class CancelableQueueTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    InitializeListHead(&head);
    KeInitializeSpinLock(&lock);
  }

  static NTSTATUS OwnerCompletion(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    // Records each completion. Returning STATUS_MORE_PROCESSING_REQUIRED stops completion here, so
    // the packet stays with the test until TearDown frees it.
    static_cast<CancelableQueueTest*>(context)->completed.push_back({irp, irp->IoStatus.Status});
    return STATUS_MORE_PROCESSING_REQUIRED;
  }

  PIRP NewPacket() {
    PIRP irp = IoAllocateIrp(1, FALSE);
    // The routine is set in the next stack location and the IRP is then moved onto that location,
    // so completing the packet calls OwnerCompletion with this fixture as its context.
    IoSetCompletionRoutine(irp, OwnerCompletion, this, TRUE, TRUE, TRUE);
    IoSetNextIrpStackLocation(irp);
    packets.push_back(irp);
    return irp;
  }

  void TearDown() override {
    for (PIRP irp : packets) IoFreeIrp(irp);
    KernelTest::TearDown();
  }

  PIRP Take(KSLIST_ENTRY_LOCATION from, KSIRP_REMOVAL_OPERATION operation) {
    return KsRemoveIrpFromCancelableQueue(&head, &lock, from, operation);
  }

  struct Completion {
    PIRP irp;
    NTSTATUS status;
  };
  LIST_ENTRY head;
  KSPIN_LOCK lock;
  std::vector<PIRP> packets;
  std::vector<Completion> completed;
};

TEST_F(CancelableQueueTest, TakesFromTheEndAsked) {
  PIRP a = NewPacket(), b = NewPacket(), c = NewPacket();
  KsAddIrpToCancelableQueue(&head, &lock, a, KsListEntryTail, nullptr);
  KsAddIrpToCancelableQueue(&head, &lock, b, KsListEntryTail, nullptr);
  KsAddIrpToCancelableQueue(&head, &lock, c, KsListEntryHead, nullptr);  // c, a, b
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), c);
  EXPECT_EQ(Take(KsListEntryTail, KsAcquireAndRemove), b);
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), a);
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), nullptr);
  // A removed packet no longer has a cancel routine, so a later cancel cannot reach into the
  // queue; nothing was completed.
  EXPECT_EQ(a->CancelRoutine, nullptr);
  EXPECT_TRUE(completed.empty());
}

TEST_F(CancelableQueueTest, CancelTakesThePacketOffAndCompletesItCancelled) {
  PIRP a = NewPacket(), b = NewPacket();
  KsAddIrpToCancelableQueue(&head, &lock, a, KsListEntryTail, nullptr);
  KsAddIrpToCancelableQueue(&head, &lock, b, KsListEntryTail, nullptr);
  // The queue's cancel routine unlinks a and completes it STATUS_CANCELLED, and b is left queued.
  EXPECT_TRUE(IoCancelIrp(a));
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].irp, a);
  EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), b);
  EXPECT_TRUE(IsListEmpty(&head));
}

TEST_F(CancelableQueueTest, PacketCancelledBeforeQueuingIsCompletedAtOnce) {
  PIRP a = NewPacket();
  EXPECT_FALSE(IoCancelIrp(a));  // no routine yet
  // IoCancelIrp found no routine but still marked the packet cancelled, so queuing it completes it
  // immediately instead of leaving it on the list.
  KsAddIrpToCancelableQueue(&head, &lock, a, KsListEntryTail, nullptr);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].status, STATUS_CANCELLED);
  EXPECT_TRUE(IsListEmpty(&head));
}

// A packet whose routine was taken by a cancel in progress is passed over; the single-item form
// does not look past it.
TEST_F(CancelableQueueTest, PassesOverAPacketBeingCancelled) {
  PIRP a = NewPacket(), b = NewPacket();
  KsAddIrpToCancelableQueue(&head, &lock, a, KsListEntryTail, nullptr);
  KsAddIrpToCancelableQueue(&head, &lock, b, KsListEntryTail, nullptr);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(a, nullptr);  // what a cancel does first
  // The head has lost its routine, and the single-item form gives up instead of looking further;
  // KsAcquireAndRemove skips a and returns b.
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemoveOnlySingleItem), nullptr);
  EXPECT_EQ(Take(KsListEntryHead, KsAcquireAndRemove), b);
  KIRQL irql;
  // Finishes the cancel as IoCancelIrp would: the routine is entered holding the cancel spin lock,
  // with the IRQL saved in CancelIrql for it to release.
  IoAcquireCancelSpinLock(&irql);
  a->CancelIrql = irql;
  routine(nullptr, a);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].irp, a);
  EXPECT_TRUE(IsListEmpty(&head));
}

TEST_F(CancelableQueueTest, CompletingAPacketOfADriverGoesBackToItsOwner) {
  PIRP a = NewPacket();
  a->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
  // Completing a driver-allocated packet runs the owner's completion routine, which sees the
  // status set here.
  KsCompletePendingRequest(a);
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0].status, STATUS_DEVICE_NOT_CONNECTED);
}

}  // namespace
