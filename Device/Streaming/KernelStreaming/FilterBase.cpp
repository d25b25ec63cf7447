/*
 * Keeps the per-filter context. It is allocated from nonpaged pool and handed to the filter's
 * object bag, so KS frees it along with the filter. Two singly linked lists of capture and render
 * pins share one spin lock. Pins are pushed at the head and removed by pointer, and every query
 * walks the lists under that lock.
 */
#include "Device/Streaming/KernelStreaming/FilterBase.h"

#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Ks/Ks.h"
#include "Platform/Ks/KsStreaming.h"

FilterBase::FilterBase(PKSFILTER filter) : filter_(filter) { KeInitializeSpinLock(&listLock_); }

NTSTATUS FilterBase::Attach(PKSFILTER filter) {
  // The pool-placed new can yield null, which is checked below.
  auto* base = new (NonPagedPoolNx, ContextTag) FilterBase(filter);
  if (base == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PKSDEVICE device = KsGetDevice(filter);
  // The bag is changed with the device mutex held.
  KsAcquireDevice(device);
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, base, FreeFromBag);
  KsReleaseDevice(device);
  if (!NT_SUCCESS(status)) {
    // If the bag refuses the context it is deleted here and Context is never set, so the filter
    // keeps no dangling pointer.
    delete base;
    return status;
  }
  filter->Context = base;
  return STATUS_SUCCESS;
}

void FilterBase::FreeFromBag(PVOID base) { delete static_cast<FilterBase*>(base); }

// Frees the nodes only; the pins they named are not touched.
FilterBase::~FilterBase() {
  FreeList(capturePins_);
  FreeList(renderPins_);
}

void FilterBase::FreeList(PinNode* head) {
  while (head != nullptr) {
    PinNode* next = head->Next;
    ExFreePoolWithTag(head, ContextTag);
    head = next;
  }
}

void FilterBase::Push(PinNode** head, PKSPIN pin) {
  // The node is allocated before the lock is taken. If it cannot be had, the pin goes unlisted
  // with no error.
  auto* node = static_cast<PinNode*>(AllocateZeroed(NonPagedPoolNx, sizeof(PinNode), ContextTag));
  if (node == nullptr) return;
  QueuedSpinLockHold hold(listLock_);
  *node = PinNode{*head, pin};
  *head = node;
}

// Unlinks only the first node for `pin` and frees it after the lock is released. A pin that is not
// listed is a no-op.
void FilterBase::Remove(PinNode** head, PKSPIN pin) {
  PinNode* found = nullptr;
  {
    QueuedSpinLockHold hold(listLock_);
    for (PinNode** link = head; *link != nullptr; link = &(*link)->Next) {
      if ((*link)->Pin != pin) continue;
      found = *link;
      *link = found->Next;
      break;
    }
  }
  if (found != nullptr) ExFreePoolWithTag(found, ContextTag);
}

void FilterBase::AddCapturePin(PKSPIN pin) { Push(&capturePins_, pin); }
void FilterBase::AddRenderPin(PKSPIN pin) { Push(&renderPins_, pin); }
void FilterBase::RemoveCapturePin(PKSPIN pin) { Remove(&capturePins_, pin); }
void FilterBase::RemoveRenderPin(PKSPIN pin) { Remove(&renderPins_, pin); }

bool FilterBase::HasActivePin() {
  QueuedSpinLockHold hold(listLock_);
  for (PinNode* list : {capturePins_, renderPins_}) {
    for (PinNode* node = list; node != nullptr; node = node->Next) {
      // A pin whose Context is null is skipped rather than counted as active.
      auto* activity = static_cast<PinActivity*>(node->Pin->Context);
      if (activity != nullptr && activity->IsActive()) return true;
    }
  }
  return false;
}

bool FilterBase::HasCapturePin(PKSPIN pin) {
  QueuedSpinLockHold hold(listLock_);
  for (PinNode* node = capturePins_; node != nullptr; node = node->Next) {
    if (node->Pin == pin) return true;
  }
  return false;
}

void FilterBase::AttemptProcessingLater(bool capturePins) {
  QueuedSpinLockHold hold(listLock_);
  // When `capturePins` is false the first list is null, so only render pins are walked. TRUE asks
  // KS to process asynchronously instead of here.
  for (PinNode* list : {capturePins ? capturePins_ : nullptr, renderPins_}) {
    for (PinNode* node = list; node != nullptr; node = node->Next) KsPinAttemptProcessing(node->Pin, TRUE);
  }
}
