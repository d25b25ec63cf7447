// Interrupt request levels, kept per thread. Code running in a DPC or holding a spin lock is at
// DISPATCH_LEVEL; work items and dispatch routines at PASSIVE_LEVEL. The stand-ins check the
// levels a real kernel requires and fail loudly on misuse.
#pragma once

#include "Platform/Base/Types.h"

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL LOW_LEVEL = 0;
inline constexpr KIRQL APC_LEVEL = 1;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
inline constexpr KIRQL HIGH_LEVEL = 15;

KIRQL KeGetCurrentIrql();
// Raising to a lower level or lowering to a higher one is a driver bug and fails.
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

namespace Platform::Kernel {

// Fails with the caller's name when the current level is above `maximum`.
void RequireIrqlAtMost(KIRQL maximum, const char* caller);

// Runs a scope at `level` on this thread (the stand-in's own DPC and work-item runners use it).
class ScopedIrql {
 public:
  explicit ScopedIrql(KIRQL level);
  ~ScopedIrql();
  ScopedIrql(const ScopedIrql&) = delete;
  ScopedIrql& operator=(const ScopedIrql&) = delete;

 private:
  KIRQL previous_;
};

}  // namespace Platform::Kernel
