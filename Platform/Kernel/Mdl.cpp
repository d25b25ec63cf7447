/*
 * Implements the MDL calls over real mmap views. A probe records the locked range in an MdlPages
 * object: user page runs, or no runs for kernel memory. A mapping builds one contiguous system
 * view of those runs, and an unlock retires that view and closes the run descriptors. Retired
 * views stay in a shared list under unmappedLock, so WritesAfterUnmap can count bytes changed
 * after unlock until ForgetUnmappedViews releases them. Calls go in this order: allocate, probe
 * and lock, optionally map, unlock, then free.
 */
#include "Platform/Kernel/Mdl.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/UserSpace.h"

namespace Platform::Kernel {

// Owned by the MDL through Pages from a successful probe until MmUnlockPages deletes it; the view
// fields stay empty until user runs are first mapped.
struct MdlPages {
  std::vector<UserPageRun> runs;  // empty for kernel memory, which maps to itself
  void* view = nullptr;           // the system mapping of the runs
  size_t viewLength = 0;
};

namespace {

struct UnmappedView {
  void* base;
  size_t length;
};

std::mutex unmappedLock;
std::vector<UnmappedView>& UnmappedViews() {
  static std::vector<UnmappedView> views;
  return views;
}

// Rises once for each successful lock and falls once for each unlock, so it reads 0 when every
// locked MDL has been unlocked.
std::atomic<size_t> lockedMdls{0};

// sysconf is asked once; every later call returns the cached size.
uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  return size;
}

// Maps the runs one after the other into one reserved range; null when the system has no room.
void* MapRuns(const std::vector<UserPageRun>& runs, size_t length) {
  // Reserves the whole length with no access first, so the runs land back to back in a single
  // range; MAP_NORESERVE takes no swap space for this placeholder.
  void* view = mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (view == MAP_FAILED) return nullptr;
  char* at = static_cast<char*>(view);
  for (const UserPageRun& run : runs) {
    // MAP_FIXED replaces this part of the reservation with a shared mapping of the run's memory at
    // its offset, so writes through the view reach the same pages as the caller's mapping.
    if (mmap(at, run.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, run.memory,
             static_cast<off_t>(run.offset)) == MAP_FAILED) {
      // Unmapping the whole reservation also drops the runs already placed in it, so a failure
      // leaves nothing mapped.
      munmap(view, length);
      return nullptr;
    }
    at += run.length;
  }
  return view;
}

// The view stops naming the caller's pages but stays reserved and filled, so a late write shows.
void RetireView(void* view, size_t length) {
  // MAP_FIXED swaps the shared pages for private anonymous ones in place, so the address range
  // stays taken and nothing else can be mapped there.
  void* filled = mmap(view, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  PLATFORM_CHECK(filled == view, "cannot retire the system mapping at %p", view);
  // Every byte starts equal to the fill, so WritesAfterUnmap can tell any later change apart.
  std::memset(view, UnmappedViewFill, length);
  std::lock_guard lock(unmappedLock);
  UnmappedViews().push_back(UnmappedView{view, length});
}

}  // namespace
}  // namespace Platform::Kernel

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, PIRP irp) {
  UNREFERENCED_PARAMETER(chargeQuota);
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoAllocateMdl");
  // A zero length yields no MDL, and no pool is used.
  if (length == 0) return nullptr;
  auto* mdl = static_cast<PMDL>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(MDL), MdlTag));
  if (mdl == nullptr) return nullptr;
  const uintptr_t address = reinterpret_cast<uintptr_t>(virtualAddress);
  const uintptr_t pageSize = Platform::Kernel::PageSize();
  *mdl = MDL{};
  mdl->Size = static_cast<CSHORT>(sizeof(MDL));
  // With 4096-byte pages, address 0x12345 gives StartVa 0x12000 and ByteOffset 0x345;
  // MmGetMdlVirtualAddress adds the two back to 0x12345.
  mdl->StartVa = reinterpret_cast<PVOID>(address / pageSize * pageSize);
  mdl->ByteOffset = static_cast<ULONG>(address % pageSize);
  mdl->ByteCount = length;
  // Only a primary MDL is chained. The walk follows Next to the end of the IRP's list, so a second
  // primary MDL is appended after the first instead of replacing it.
  if (irp != nullptr && !secondaryBuffer) {
    PMDL* link = &irp->MdlAddress;
    while (*link != nullptr) link = &(*link)->Next;
    *link = mdl;
  }
  return mdl;
}

void IoFreeMdl(PMDL mdl) {
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoFreeMdl");
  PLATFORM_CHECK(mdl != nullptr, "IoFreeMdl of a null MDL");
  // IoFreeMdl never touches Pages, so the MDL must go through MmUnlockPages first.
  PLATFORM_CHECK((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0, "IoFreeMdl of MDL %p whose pages are still locked",
                 static_cast<void*>(mdl));
  ExFreePoolWithTag(mdl, MdlTag);
}

NTSTATUS MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE accessMode, LOCK_OPERATION operation) {
  Platform::Kernel::RequireIrqlAtMost(APC_LEVEL, "MmProbeAndLockPages");
  PLATFORM_CHECK(mdl != nullptr, "MmProbeAndLockPages of a null MDL");
  PLATFORM_CHECK((mdl->MdlFlags & MDL_PAGES_LOCKED) == 0, "MmProbeAndLockPages of MDL %p already locked",
                 static_cast<void*>(mdl));
  const uintptr_t address = reinterpret_cast<uintptr_t>(MmGetMdlVirtualAddress(mdl));
  // IoModifyAccess counts as a write, just like IoWriteAccess.
  const bool forWrite = operation != IoReadAccess;
  auto* pages = new (std::nothrow) Platform::Kernel::MdlPages;
  if (pages == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // A true result means the range was taken as user pages, with their runs recorded in
  // pages->runs.
  const bool user = Platform::Kernel::LockUserRange(address, mdl->ByteCount, forWrite, &pages->runs);
  // Kernel mode skips the address check, not the page protection.
  const bool readOnlyUser =
      !user && forWrite && Platform::Kernel::LockUserRange(address, mdl->ByteCount, false, nullptr);
  // This refuses three cases: any failed user-mode probe, a null address, and a kernel-mode write
  // to user pages that are readable but not writable. Any other kernel-mode range is accepted with
  // no runs.
  if (!user && (accessMode == UserMode || address == 0 || readOnlyUser)) {
    delete pages;
    return STATUS_ACCESS_VIOLATION;
  }
  mdl->Pages = pages;
  // Kernel memory also gets MDL_SOURCE_IS_NONPAGED_POOL; the mapping call instead tells it apart
  // by its empty run list.
  mdl->MdlFlags |= user ? MDL_PAGES_LOCKED : static_cast<CSHORT>(MDL_PAGES_LOCKED | MDL_SOURCE_IS_NONPAGED_POOL);
  ++Platform::Kernel::lockedMdls;
  return STATUS_SUCCESS;
}

void MmUnlockPages(PMDL mdl) {
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "MmUnlockPages");
  PLATFORM_CHECK(mdl != nullptr && (mdl->MdlFlags & MDL_PAGES_LOCKED) != 0,
                 "MmUnlockPages of an MDL that is not locked");
  Platform::Kernel::MdlPages* pages = mdl->Pages;
  // A mapped user view is retired into the kept list rather than released.
  if (pages->view != nullptr) Platform::Kernel::RetireView(pages->view, pages->viewLength);
  for (const Platform::Kernel::UserPageRun& run : pages->runs) close(run.memory);
  delete pages;
  mdl->Pages = nullptr;
  mdl->MappedSystemVa = nullptr;
  // All three flags are cleared, so the MDL can be probed again or freed.
  mdl->MdlFlags &= static_cast<CSHORT>(~(MDL_PAGES_LOCKED | MDL_MAPPED_TO_SYSTEM_VA | MDL_SOURCE_IS_NONPAGED_POOL));
  --Platform::Kernel::lockedMdls;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE accessMode, MEMORY_CACHING_TYPE cacheType,
                                   PVOID requestedAddress, ULONG bugCheckOnFailure, ULONG priority) {
  UNREFERENCED_PARAMETER(cacheType);
  UNREFERENCED_PARAMETER(requestedAddress);
  UNREFERENCED_PARAMETER(bugCheckOnFailure);
  UNREFERENCED_PARAMETER(priority);
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "MmMapLockedPagesSpecifyCache");
  // An unlocked MDL has no Pages record, so these cases answer null before Pages is read.
  if (mdl == nullptr || accessMode != KernelMode || (mdl->MdlFlags & MDL_PAGES_LOCKED) == 0) return nullptr;
  // A repeated call returns the same address and builds no second view.
  if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) != 0) return mdl->MappedSystemVa;
  Platform::Kernel::MdlPages* pages = mdl->Pages;
  // Kernel memory was recorded with no runs, so its system address is its own virtual address.
  if (pages->runs.empty()) {
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
  } else {
    size_t length = 0;
    // The view is as long as all the runs together; for example, runs of 4096 and 8192 bytes make
    // a 12288-byte view.
    for (const Platform::Kernel::UserPageRun& run : pages->runs) length += run.length;
    void* view = Platform::Kernel::MapRuns(pages->runs, length);
    // On failure the MDL stays unmapped and unflagged, so a later call can try again.
    if (view == nullptr) return nullptr;
    pages->view = view;
    pages->viewLength = length;
    // With ByteOffset 0x345, the returned address is view + 0x345.
    mdl->MappedSystemVa = static_cast<char*>(view) + mdl->ByteOffset;
  }
  mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
  return mdl->MappedSystemVa;
}

namespace Platform::Kernel {

size_t WritesAfterUnmap() {
  std::lock_guard lock(unmappedLock);
  size_t written = 0;
  for (const UnmappedView& view : UnmappedViews()) {
    const auto* bytes = static_cast<const unsigned char*>(view.base);
    // Each byte that differs from the fill counts once, so an 8-byte write after unlock adds 8,
    // minus any written bytes that happen to equal the fill.
    for (size_t i = 0; i < view.length; ++i) written += bytes[i] != UnmappedViewFill ? 1 : 0;
  }
  return written;
}

void ForgetUnmappedViews() {
  std::lock_guard lock(unmappedLock);
  // The ranges are released and the list emptied under one lock, so the next count starts from
  // zero.
  for (const UnmappedView& view : UnmappedViews()) munmap(view.base, view.length);
  UnmappedViews().clear();
}

size_t LockedMdlCount() { return lockedMdls.load(); }

}  // namespace Platform::Kernel
