/*
 * Keeps the device's shared state: the Plug and Play current and saved states as atomically
 * exchanged values, a remove lock with fixed tag, watermark and size, and a notification event
 * that tracks whether any filter is open. Initialize must run before any lock or event call.
 */
#include "Device/Streaming/KsDeviceContext.h"

namespace {

// The remove lock's allocation tag value, as the driver has always passed it ("EDAM" in memory).
constexpr ULONG RemoveLockAllocateTag = 0x4D414445;
constexpr ULONG RemoveLockHighWatermark = 1000;
constexpr ULONG RemoveLockSize = 32;

}  // namespace

KsDeviceContext::KsDeviceContext(PDEVICE_OBJECT functionalDeviceObject, PDEVICE_OBJECT nextDeviceObject)
    : functionalDeviceObject_(functionalDeviceObject), nextDeviceObject_(nextDeviceObject) {}

void KsDeviceContext::Initialize() {
  KeInitializeEvent(&idleEvent_, NotificationEvent, FALSE);
  // Both states start as Added, so SavedState has a value before the first transition.
  InterlockedExchange(&currentState_, static_cast<LONG>(PnpState::Added));
  InterlockedExchange(&savedState_, static_cast<LONG>(PnpState::Added));
  IoInitializeRemoveLockEx(&removeLock_, RemoveLockAllocateTag, 0, RemoveLockHighWatermark, RemoveLockSize);
}

bool KsDeviceContext::AcquireRemoveLock() {
  // Any status but STATUS_SUCCESS, as during removal, reads as false.
  return IoAcquireRemoveLockEx(&removeLock_, nullptr, "", 1, RemoveLockSize) == STATUS_SUCCESS;
}

void KsDeviceContext::ReleaseRemoveLock() { IoReleaseRemoveLockEx(&removeLock_, nullptr, RemoveLockSize); }

void KsDeviceContext::ReleaseRemoveLockAndWait() {
  IoReleaseRemoveLockAndWaitEx(&removeLock_, nullptr, RemoveLockSize);
}

PnpState KsDeviceContext::CurrentState() const {
  return static_cast<PnpState>(__atomic_load_n(&currentState_, __ATOMIC_ACQUIRE));
}

PnpState KsDeviceContext::SavedState() const {
  return static_cast<PnpState>(__atomic_load_n(&savedState_, __ATOMIC_ACQUIRE));
}

void KsDeviceContext::TransitionTo(PnpState state) {
  // Two separate exchanges: a reader between them sees the saved state updated and the current one
  // not yet.
  InterlockedExchange(&savedState_, currentState_);
  InterlockedExchange(&currentState_, static_cast<LONG>(state));
}

void KsDeviceContext::NoteFilterOpened() {
  InterlockedIncrement(&openFilterCount_);
  // Clearing on open makes idle waiters block until the last close.
  KeClearEvent(&idleEvent_);
}

void KsDeviceContext::NoteFilterClosed() {
  // Below 1 rather than equal to 0, so any count at or under zero signals idle.
  if (InterlockedDecrement(&openFilterCount_) < 1) KeSetEvent(&idleEvent_, IO_NO_INCREMENT, FALSE);
}

bool KsDeviceContext::IsIdle() { return KeReadStateEvent(&idleEvent_) != 0; }
