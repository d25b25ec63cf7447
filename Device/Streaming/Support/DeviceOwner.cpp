/*
 * Implements DeviceOwner's remove lock and Plug and Play state. The lock calls pass one fixed
 * size. Both states are LONGs written with interlocked exchanges and read with acquire loads.
 */
#include "Device/Streaming/Support/DeviceOwner.h"

#include "Platform/Kernel/Sync.h"

namespace {

// The remove lock's allocation tag value, as the driver has always passed it ("EDAM" in memory).
constexpr ULONG RemoveLockAllocateTag = 0x4D414445;
constexpr ULONG RemoveLockHighWatermark = 1000;
// Passed to every remove lock call alongside the initialization.
constexpr ULONG RemoveLockSize = 32;

}  // namespace

void DeviceOwner::InitializeOwner() {
  SetStates(PnpState::Added, PnpState::Added);
  IoInitializeRemoveLockEx(&removeLock_, RemoveLockAllocateTag, 0, RemoveLockHighWatermark, RemoveLockSize);
}

bool DeviceOwner::AcquireRemoveLock() {
  return IoAcquireRemoveLockEx(&removeLock_, nullptr, "", 1, RemoveLockSize) == STATUS_SUCCESS;
}

void DeviceOwner::ReleaseRemoveLock() { IoReleaseRemoveLockEx(&removeLock_, nullptr, RemoveLockSize); }

void DeviceOwner::ReleaseRemoveLockAndWait() { IoReleaseRemoveLockAndWaitEx(&removeLock_, nullptr, RemoveLockSize); }

PnpState DeviceOwner::CurrentState() const {
  return static_cast<PnpState>(__atomic_load_n(&currentState_, __ATOMIC_ACQUIRE));
}

PnpState DeviceOwner::SavedState() const {
  return static_cast<PnpState>(__atomic_load_n(&savedState_, __ATOMIC_ACQUIRE));
}

void DeviceOwner::TransitionTo(PnpState state) {
  // Saved is written before current, so between the two exchanges a reader can see both holding
  // the old current state.
  InterlockedExchange(&savedState_, currentState_);
  InterlockedExchange(&currentState_, static_cast<LONG>(state));
}

void DeviceOwner::SetStates(PnpState saved, PnpState current) {
  InterlockedExchange(&savedState_, static_cast<LONG>(saved));
  InterlockedExchange(&currentState_, static_cast<LONG>(current));
}
