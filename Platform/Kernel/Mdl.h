// Memory descriptor lists over the stand-in's user address space (Platform/Kernel/UserSpace.h):
// IoAllocateMdl, MmProbeAndLockPages, MmMapLockedPagesSpecifyCache, MmUnlockPages, IoFreeMdl.
//
// Probing: a user-mode probe accepts only pages of user allocations, all of them, and writable
// ones for IoWriteAccess and IoModifyAccess; null, unmapped, partly unmapped, read-only (for write)
// and kernel memory (pool, stacks, system mappings, anything else in the process) are refused. A
// kernel-mode probe trusts its caller's addresses but not the page protection: user pages are
// locked as above (read-only ones refused for write), anything else is taken as kernel memory
// that is already resident.
//
// Windows raises an exception from a failed probe, which the driver catches; kernel code here is
// built without exceptions, so MmProbeAndLockPages answers the status instead: STATUS_SUCCESS, or
// STATUS_ACCESS_VIOLATION with the MDL left unlocked.
//
// Mapping: locked user pages get a second, real mapping at a system address, so a write through
// it lands in the caller's buffer. Unlocking removes it: the system range is then filled with
// UnmappedViewFill and kept reserved, so a write through a system address after its unlock is
// counted by WritesAfterUnmap instead of landing anywhere. Kernel memory maps to itself.
//
// MDLs come from the pool under MdlTag, so a leaked MDL shows in the pool's tag counts. Leaves out
// partial MDLs, page frame numbers, user-mode mappings and MmBuildMdlForNonPagedPool.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

namespace Platform::Kernel {
struct MdlPages;
}

inline constexpr CSHORT MDL_MAPPED_TO_SYSTEM_VA = 0x0001;
inline constexpr CSHORT MDL_PAGES_LOCKED = 0x0002;
inline constexpr CSHORT MDL_SOURCE_IS_NONPAGED_POOL = 0x0004;

struct MDL {
  MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID StartVa;  // the page that holds the first byte
  ULONG ByteCount;
  ULONG ByteOffset;  // of the first byte within StartVa's page
  PVOID MappedSystemVa;
  Platform::Kernel::MdlPages* Pages;  // the stand-in's record of the locked pages
};

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MEMORY_CACHING_TYPE { MmNonCached = 0, MmCached = 1, MmWriteCombined = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };
inline constexpr ULONG MdlMappingNoExecute = 0x40000000;

inline constexpr ULONG MdlTag = PoolTag("Mdl ");

// An MDL describing [virtualAddress, virtualAddress + length); null for a length of 0 or when the
// pool is exhausted. With an IRP and not `secondaryBuffer`, it becomes the IRP's MdlAddress (or is
// chained after it). `chargeQuota` is ignored. IRQL <= DISPATCH_LEVEL.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, PIRP irp);
// Frees an unlocked MDL; freeing one whose pages are still locked fails loudly. IRQL <= DISPATCH_LEVEL.
void IoFreeMdl(PMDL mdl);

// Probes the described range in `accessMode` for `operation` and locks its pages (see above for
// the answer). IRQL <= APC_LEVEL. Locking an MDL twice fails loudly.
NTSTATUS MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation);
// Removes the system mapping, if any, and unlocks the pages. The MDL must be locked. IRQL <=
// DISPATCH_LEVEL.
void MmUnlockPages(PMDL mdl);

// The system address of the first described byte; an MDL already mapped keeps its address. Only
// KernelMode mappings; a UserMode one, or an unlocked MDL, answers null. The caching type,
// priority and bug-check flag are accepted and do not change the mapping. IRQL <= DISPATCH_LEVEL.
PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cacheType,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority);

// In integers: a caller's buffer may start in page 0, where StartVa is null.
inline PVOID MmGetMdlVirtualAddress(PMDL mdl) {
  return reinterpret_cast<PVOID>(reinterpret_cast<uintptr_t>(mdl->StartVa) + mdl->ByteOffset);
}
inline ULONG MmGetMdlByteCount(PMDL mdl) { return mdl->ByteCount; }

namespace Platform::Kernel {

inline constexpr unsigned char UnmappedViewFill = 0xD7;

// Bytes that differ from UnmappedViewFill in the system ranges unmapped so far: writes made
// through a system address after its pages were unlocked.
size_t WritesAfterUnmap();
// Gives the kept system ranges back (between tests); WritesAfterUnmap starts again from 0.
void ForgetUnmappedViews();
// MDLs whose pages are locked now.
size_t LockedMdlCount();

}  // namespace Platform::Kernel
