/*
 * Keeps the interrupt request level in a thread_local variable, so every thread starts at
 * PASSIVE_LEVEL and no thread sees another's level. Raise and lower check their direction before
 * storing the new level. ScopedIrql stores any level unchecked and restores the saved one when it
 * is destroyed, so nested scopes unwind in reverse order.
 */
#include "Platform/Kernel/Irql.h"

#include "Platform/Base/Fail.h"

namespace {
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
}

KIRQL KeGetCurrentIrql() { return currentIrql; }

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  PLATFORM_CHECK(oldIrql != nullptr, "KeRaiseIrql: null old-level pointer");
  // An equal level passes, so KeRaiseIrqlToDpcLevel also works when the thread is already at
  // DISPATCH_LEVEL.
  PLATFORM_CHECK(newIrql >= currentIrql, "KeRaiseIrql: raising from %u to lower level %u", currentIrql, newIrql);
  *oldIrql = currentIrql;
  currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  PLATFORM_CHECK(newIrql <= currentIrql, "KeLowerIrql: lowering from %u to higher level %u", currentIrql, newIrql);
  currentIrql = newIrql;
}

KIRQL KeRaiseIrqlToDpcLevel() {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  return old;
}

namespace Platform::Kernel {

void RequireIrqlAtMost(KIRQL maximum, const char* caller) {
  PLATFORM_CHECK(currentIrql <= maximum, "%s called at IRQL %u, above %u", caller, currentIrql, maximum);
}

ScopedIrql::ScopedIrql(KIRQL level) : previous_(currentIrql) { currentIrql = level; }

ScopedIrql::~ScopedIrql() { currentIrql = previous_; }

}  // namespace Platform::Kernel
