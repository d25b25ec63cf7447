/*
 * Owns the nonpaged, zeroed peak array, keeping the pointer and the count consistent whether
 * allocation succeeds, fails or is empty.
 */
#include "Device/Streaming/Audio/PeakArray.h"

#include "Device/Streaming/Audio/AudioPoolTags.h"
#include "Device/Streaming/Support/PoolObject.h"

bool PeakArray::Allocate(ULONGLONG count) {
  Free();
  ULONGLONG bytes = 0;
  if (count == 0) return true;
  // Rejects counts whose byte size would overflow 64 bits.
  if (__builtin_mul_overflow(count, sizeof(ULONG), &bytes)) return false;
  peaks_ = static_cast<ULONG*>(AllocateZeroed(NonPagedPool, bytes, RoutingTag));
  if (peaks_ == nullptr) return false;
  count_ = count;
  return true;
}

void PeakArray::Free() {
  if (peaks_ != nullptr) ExFreePoolWithTag(peaks_, RoutingTag);
  peaks_ = nullptr;
  count_ = 0;
}
