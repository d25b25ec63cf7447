/*
 * Keeps a process-wide table of requests from the user-mode side and implements cancelable packet
 * queues under a driver's spin lock. An InFlightRequest adds an entry when a request is
 * dispatched, and Finish blocks on the table's condition variable until KsCompletePendingRequest
 * marks that entry completed. CancelRequestsOf pins the entries it cancels with CancelHolds and
 * calls IoCancelIrp outside the table lock, because the cancel routine completes the packet and
 * takes that same lock. The queue functions store the queue's spin lock in DriverContext[0] so
 * that KsCancelRoutine can unlink a packet it knows nothing else about.
 */
#include "Platform/Ks/KsIrpQueue.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/KsObjects.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace Platform::Ks::Internal {

// One request in the table, found by its packet pointer; Completed goes from false to true once
// and never back.
struct Entry {
  OpenObject* Object;
  PIRP Irp;
  bool Completed = false;
  // Counted up and down only by CancelRequestsOf; the destructor will not erase the entry while it
  // is above zero.
  int CancelHolds = 0;  // cancellations still using the packet
};

namespace {

struct InFlightTable {
  std::mutex Lock;
  std::condition_variable Changed;
  // A list so that the Entry pointers held by InFlightRequest and CancelRequestsOf stay valid
  // while other entries are added or erased.
  std::list<Entry> Entries;
};

// A function-local static, so the table is built on first use.
InFlightTable& Table() {
  static InFlightTable table;
  return table;
}

// Marks the packet completed and wakes its caller; false when it is not a request of the
// user-mode side.
bool CompleteInFlight(PIRP irp) {
  InFlightTable& table = Table();
  std::lock_guard lock(table.Lock);
  for (Entry& entry : table.Entries) {
    if (entry.Irp != irp) continue;
    // A second completion of the same packet stops here.
    PLATFORM_CHECK(!entry.Completed, "KsCompletePendingRequest: packet %p completed twice", static_cast<void*>(irp));
    entry.Completed = true;
    // Every waiter shares one condition variable, so all are woken and each rechecks its own
    // entry.
    table.Changed.notify_all();
    return true;
  }
  // Not in the table, so the caller hands the packet to IoCompleteRequest.
  return false;
}

}  // namespace

InFlightRequest::InFlightRequest(OpenObject* object, PIRP irp) {
  InFlightTable& table = Table();
  std::lock_guard lock(table.Lock);
  // emplace_back returns a reference to the new element, which keeps its address while it stays in
  // the list.
  entry_ = &table.Entries.emplace_back(Entry{object, irp});
}

InFlightRequest::~InFlightRequest() {
  InFlightTable& table = Table();
  std::unique_lock lock(table.Lock);
  // CancelRequestsOf may still hold this entry's address across IoCancelIrp, so erasing it earlier
  // would leave that pointer dangling.
  table.Changed.wait(lock, [this] { return entry_->CancelHolds == 0; });
  for (auto it = table.Entries.begin(); it != table.Entries.end(); ++it) {
    if (&*it == entry_) {
      table.Entries.erase(it);
      break;
    }
  }
}

NTSTATUS InFlightRequest::Finish(NTSTATUS dispatched) {
  InFlightTable& table = Table();
  std::unique_lock lock(table.Lock);
  // A dispatch that answered without pending and without completing the packet gives its own
  // status. For example, STATUS_SUCCESS returns at once, while STATUS_PENDING waits and then
  // returns STATUS_CANCELLED if KsCancelRoutine ran.
  if (dispatched != STATUS_PENDING && !entry_->Completed) return dispatched;
  table.Changed.wait(lock, [this] { return entry_->Completed; });
  return entry_->Irp->IoStatus.Status;
}

bool InFlightRequest::CompletedByDriver() const {
  std::lock_guard lock(Table().Lock);
  return entry_->Completed;
}

size_t CancelRequestsOf(OpenObject* object) {
  InFlightTable& table = Table();
  std::vector<Entry*> cancelled;
  {
    std::lock_guard lock(table.Lock);
    for (Entry& entry : table.Entries) {
      // A completed packet has already woken its caller, so it is not cancelled or counted.
      if (entry.Object != object || entry.Completed) continue;
      ++entry.CancelHolds;
      cancelled.push_back(&entry);
    }
  }
  // Without the lock, since the cancel routine reaches CompleteInFlight, which locks the same
  // non-recursive mutex.
  for (Entry* entry : cancelled) IoCancelIrp(entry->Irp);
  std::lock_guard lock(table.Lock);
  for (Entry* entry : cancelled) --entry->CancelHolds;
  // Wakes destructors that were waiting for CancelHolds to reach zero.
  table.Changed.notify_all();
  return cancelled.size();
}

}  // namespace Platform::Ks::Internal

namespace {

// The packet's own list link is what the queue threads through.
PLIST_ENTRY LinkOf(PIRP irp) { return &irp->Tail.Overlay.ListEntry; }

PIRP PacketOf(PLIST_ENTRY link) { return CONTAINING_RECORD(link, IRP, Tail.Overlay.ListEntry); }

}  // namespace

void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                               KSLIST_ENTRY_LOCATION listLocation, PDRIVER_CANCEL cancelRoutine) {
  PLATFORM_CHECK(queueHead != nullptr && spinLock != nullptr && irp != nullptr,
                 "KsAddIrpToCancelableQueue: null queue, lock or packet");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsAddIrpToCancelableQueue");
  PDRIVER_CANCEL routine = cancelRoutine != nullptr ? cancelRoutine : KsCancelRoutine;
  KIRQL irql;
  KeAcquireSpinLock(spinLock, &irql);
  // KsCancelRoutine reads the lock back from here to unlink the packet.
  irp->Tail.Overlay.DriverContext[0] = spinLock;
  if (listLocation == KsListEntryHead) {
    InsertHeadList(queueHead, LinkOf(irp));
  } else {
    InsertTailList(queueHead, LinkOf(irp));
  }
  // Set only after the packet is linked, so a cancel routine that runs always finds it on the
  // queue.
  IoSetCancelRoutine(irp, routine);
  // A cancel that came first found no routine to call; when the routine can still be taken back,
  // nobody else runs it, so it runs here.
  const bool cancelledAlready = __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) && IoSetCancelRoutine(irp, nullptr) != nullptr;
  // Released before the routine runs, since KsCancelRoutine takes this same spin lock.
  KeReleaseSpinLock(spinLock, irql);
  if (!cancelledAlready) return;
  // The routine expects the cancel spin lock held and releases it with irp->CancelIrql, as it
  // would when called by IoCancelIrp.
  IoAcquireCancelSpinLock(&irp->CancelIrql);
  routine(nullptr, irp);
}

PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, KSLIST_ENTRY_LOCATION listLocation,
                                    KSIRP_REMOVAL_OPERATION removalOperation) {
  PLATFORM_CHECK(queueHead != nullptr && spinLock != nullptr, "KsRemoveIrpFromCancelableQueue: null queue or lock");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsRemoveIrpFromCancelableQueue");
  const bool fromHead = listLocation == KsListEntryHead;
  PIRP taken = nullptr;
  KIRQL irql;
  KeAcquireSpinLock(spinLock, &irql);
  // Walks forward from the head or backward from the tail.
  for (PLIST_ENTRY link = fromHead ? queueHead->Flink : queueHead->Blink; link != queueHead;
       link = fromHead ? link->Flink : link->Blink) {
    PIRP irp = PacketOf(link);
    // A packet whose routine is gone is being cancelled; its routine takes it off the queue.
    if (IoSetCancelRoutine(irp, nullptr) != nullptr) {
      RemoveEntryList(link);
      taken = irp;
      break;
    }
    // The single-item form gives up at the end packet when it is being cancelled and answers null.
    if (removalOperation == KsAcquireAndRemoveOnlySingleItem) break;
  }
  KeReleaseSpinLock(spinLock, irql);
  return taken;
}

void KsCancelRoutine(PDEVICE_OBJECT, PIRP irp) {
  // The cancel spin lock is released before the queue's lock is taken.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  auto spinLock = static_cast<PKSPIN_LOCK>(irp->Tail.Overlay.DriverContext[0]);
  KIRQL irql;
  KeAcquireSpinLock(spinLock, &irql);
  // The packet is still linked here because removal passes over packets whose routine is already
  // cleared.
  RemoveEntryList(LinkOf(irp));
  KeReleaseSpinLock(spinLock, irql);
  irp->IoStatus.Status = STATUS_CANCELLED;
  irp->IoStatus.Information = 0;
  KsCompletePendingRequest(irp);
}

void KsCompletePendingRequest(PIRP irp) {
  PLATFORM_CHECK(irp != nullptr, "KsCompletePendingRequest: null packet");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsCompletePendingRequest");
  // Finish returns this status to the caller, so it must be final.
  PLATFORM_CHECK(irp->IoStatus.Status != STATUS_PENDING, "KsCompletePendingRequest: packet %p completed with STATUS_PENDING",
                 static_cast<void*>(irp));
  // A user-mode request is handed back to the thread waiting in Finish and is not passed to
  // IoCompleteRequest.
  if (Platform::Ks::Internal::CompleteInFlight(irp)) return;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}
