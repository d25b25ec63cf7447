/*
 * Exercises memory descriptor lists against user pages the tests allocate: probing and locking
 * them in user or kernel mode, mapping locked pages at a second system address, then unlocking and
 * freeing them. The MdlTest fixture wraps allocate-probe-lock in Lock, the kernel mapping in Map
 * and unlock-then-free in Release, and hands out tracked user pages that TearDown frees. Each test
 * must Release every MDL it locks, because TearDown fails the test if any stay locked. Death tests
 * check that misuse, such as probing at dispatch level or freeing a locked MDL, aborts with a
 * message naming it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Platform/Base/AddressSanitizer.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/UserSpace.h"

namespace {

using Platform::Kernel::AllocateUserPages;
using Platform::Kernel::FreeUserPages;
using Platform::Kernel::UserPlacement;

// Read at run time so that page-boundary cases land on real boundaries whatever the host's page
// size.
const size_t PageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

class MdlTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  // The locked count is checked before the pages are freed, so a leaked lock is reported against
  // the test that leaked it; the base TearDown runs last.
  void TearDown() override {
    EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 0u) << "MDLs left locked";
    for (void* pages : userPages_) FreeUserPages(pages);
    Platform::Kernel::ForgetUnmappedViews();
    KernelTest::TearDown();
  }

  // Only pages from here are freed in TearDown; tests that free pages themselves call
  // AllocateUserPages directly, so no page is freed twice.
  char* UserPages(size_t bytes, UserPlacement placement = UserPlacement::Anywhere) {
    void* pages = AllocateUserPages(bytes, placement);
    EXPECT_NE(pages, nullptr);
    userPages_.push_back(pages);
    return static_cast<char*>(pages);
  }

  // Allocates, probes and locks; the status of the probe, with the MDL freed when it failed.
  static NTSTATUS Lock(const void* address, ULONG length, KPROCESSOR_MODE mode, LOCK_OPERATION operation,
                       PMDL* locked) {
    // A null IRP leaves the MDL unchained; it is freed only through IoFreeMdl.
    PMDL mdl = IoAllocateMdl(const_cast<void*>(address), length, FALSE, FALSE, nullptr);
    if (mdl == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = MmProbeAndLockPages(mdl, mode, operation);
    // A failed probe must not leave the MDL marked locked; it is freed here, so the caller's
    // pointer keeps whatever it held, nullptr in these tests.
    if (!NT_SUCCESS(status)) {
      EXPECT_EQ(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
      IoFreeMdl(mdl);
      return status;
    }
    *locked = mdl;
    return status;
  }

  // Asks for a kernel-mode, cached view and passes FALSE for bug-check-on-failure, so a failed
  // mapping comes back as null rather than stopping the process.
  static char* Map(PMDL mdl) {
    return static_cast<char*>(
        MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
  }

  // Unlock must come first: freeing an MDL that is still locked aborts, as the last test shows.
  static void Release(PMDL mdl) {
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }

 private:
  std::vector<void*> userPages_;
};

TEST_F(MdlTest, UserModeProbeRefusesWhatIsNotTheCallersWritablePages) {
  char* writable = UserPages(2 * PageSize);
  char* readOnly = UserPages(PageSize);
  ASSERT_TRUE(Platform::Kernel::ProtectUserPages(readOnly, false));
  char* freed = static_cast<char*>(AllocateUserPages(PageSize, UserPlacement::Anywhere));
  ASSERT_TRUE(FreeUserPages(freed));
  void* pool = ExAllocatePoolWithTag(NonPagedPoolNx, 64, PoolTag("Test"));
  int onStack = 0;
  // An address in the upper, kernel half of the 64-bit space, which a user-mode probe must refuse
  // even though nothing checks whether it is mapped.
  const auto signExtendedKernel = reinterpret_cast<const void*>(static_cast<uintptr_t>(0xFFFFFFFF80001000ull));
  struct Case {
    const char* what;
    const void* address;
    ULONG length;
    LOCK_OPERATION operation;
  };
  // Each case must fail the probe as an access violation: no address, the page at 8, freed pages,
  // read-only pages asked for write or modify, a range whose last byte (PageSize + 1 bytes from
  // the second of two pages) falls past the allocation, pool and stack memory that
  // AllocateUserPages never gave out, and a length that runs far past the two pages.
  for (const Case& c :
       {Case{"null", nullptr, 16, IoWriteAccess}, Case{"null page", reinterpret_cast<const void*>(8), 16, IoReadAccess},
        Case{"unmapped", freed, 16, IoWriteAccess}, Case{"read-only for write", readOnly + 8, 16, IoWriteAccess},
        Case{"read-only for modify", readOnly, 16, IoModifyAccess},
        Case{"partly unmapped", writable + PageSize, static_cast<ULONG>(PageSize + 1), IoWriteAccess},
        Case{"pool", pool, 64, IoReadAccess}, Case{"stack", &onStack, sizeof onStack, IoWriteAccess},
        Case{"kernel half", signExtendedKernel, 16, IoReadAccess},
        Case{"wrapping", writable + 8, 0xFFFFFFFF, IoReadAccess}}) {
    SCOPED_TRACE(c.what);
    PMDL mdl = nullptr;
    EXPECT_EQ(Lock(c.address, c.length, UserMode, c.operation, &mdl), STATUS_ACCESS_VIOLATION);
  }
  ExFreePoolWithTag(pool, PoolTag("Test"));
}

TEST_F(MdlTest, UserModeProbeLocksTheCallersPagesForTheirAccess) {
  char* writable = UserPages(3 * PageSize);
  char* readOnly = UserPages(PageSize);
  ASSERT_TRUE(Platform::Kernel::ProtectUserPages(readOnly, false));
  struct Case {
    const char* what;
    const void* address;
    ULONG length;
    LOCK_OPERATION operation;
  };
  // The boundary case spans two pages with 4 bytes on each, so a probe must lock both; a read-only
  // page locks for reading only.
  for (const Case& c : {Case{"whole pages", writable, static_cast<ULONG>(3 * PageSize), IoWriteAccess},
                        Case{"across a page boundary", writable + PageSize - 4, 8, IoModifyAccess},
                        Case{"read-only for read", readOnly + 100, 100, IoReadAccess}}) {
    SCOPED_TRACE(c.what);
    PMDL mdl = nullptr;
    ASSERT_EQ(Lock(c.address, c.length, UserMode, c.operation, &mdl), STATUS_SUCCESS);
    EXPECT_NE(mdl->MdlFlags & MDL_PAGES_LOCKED, 0);
    // The MDL keeps the exact address and length asked for, not those rounded to pages.
    EXPECT_EQ(MmGetMdlVirtualAddress(mdl), c.address);
    EXPECT_EQ(MmGetMdlByteCount(mdl), c.length);
    Release(mdl);
  }
}

TEST_F(MdlTest, SystemAddressNamesTheSameBytesAsTheUserAddress) {
  char* user = UserPages(2 * PageSize);
  // The 200 bytes straddle a page boundary, 100 in each page, so the mapping must join two pages
  // into one contiguous view.
  char* buffer = user + PageSize - 100;
  PMDL mdl = nullptr;
  ASSERT_EQ(Lock(buffer, 200, UserMode, IoWriteAccess, &mdl), STATUS_SUCCESS);
  char* system = Map(mdl);
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system, buffer) << "a system mapping is a second mapping of the pages";
  // The view keeps the buffer's offset within its page, so both addresses name the same byte at
  // every index.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(system) % PageSize, reinterpret_cast<uintptr_t>(buffer) % PageSize);
  for (int i = 0; i < 200; ++i) system[i] = static_cast<char>(i);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(buffer[i], static_cast<char>(i)) << i;
  buffer[150] = 'u';
  EXPECT_EQ(system[150], 'u');
  EXPECT_EQ(Map(mdl), system) << "an MDL already mapped keeps its address";
  // A user-mode mapping is refused and returns null here, while the kernel-mode one above
  // succeeds.
  EXPECT_EQ(MmMapLockedPagesSpecifyCache(mdl, UserMode, MmCached, nullptr, FALSE, NormalPagePriority), nullptr);
  Release(mdl);
}

TEST_F(MdlTest, AWriteThroughASystemAddressAfterUnlockIsCountedAndMissesTheBuffer) {
  char* user = UserPages(PageSize);
  std::memset(user, 0, PageSize);
  PMDL mdl = nullptr;
  ASSERT_EQ(Lock(user, 64, UserMode, IoWriteAccess, &mdl), STATUS_SUCCESS);
  char* system = Map(mdl);
  ASSERT_NE(system, nullptr);
  system[0] = 1;
  Release(mdl);
  // Release unmaps the view, so the 4 bytes memset writes through it next are counted as late
  // writes instead of landing in the user page.
  EXPECT_EQ(Platform::Kernel::WritesAfterUnmap(), 0u);
  std::memset(system + 8, 0x11, 4);
  EXPECT_EQ(Platform::Kernel::WritesAfterUnmap(), 4u);
  EXPECT_EQ(user[8], 0) << "the late write must not reach the caller's buffer";
  // The write made while the MDL was locked still reaches the buffer.
  EXPECT_EQ(user[0], 1);
}

TEST_F(MdlTest, LockedPagesOutliveTheCallersFree) {
  // Allocated without tracking, because the test frees it itself while the pages are locked.
  char* user = static_cast<char*>(AllocateUserPages(PageSize, UserPlacement::Anywhere));
  ASSERT_NE(user, nullptr);
  PMDL mdl = nullptr;
  ASSERT_EQ(Lock(user, 32, UserMode, IoWriteAccess, &mdl), STATUS_SUCCESS);
  char* system = Map(mdl);
  ASSERT_NE(system, nullptr);
  ASSERT_TRUE(FreeUserPages(user));
  // The locked pages stay usable through the system view after the caller frees its address.
  system[0] = 5;
  EXPECT_EQ(system[0], 5);
  Release(mdl);
  PMDL again = nullptr;
  // After unlocking, the freed address is no longer the caller's, so a new probe is refused.
  EXPECT_EQ(Lock(user, 32, UserMode, IoReadAccess, &again), STATUS_ACCESS_VIOLATION);
}

TEST_F(MdlTest, KernelModeProbeTakesKernelMemoryAsItIsButKeepsPageProtection) {
  auto* pool = static_cast<char*>(ExAllocatePoolWithTag(NonPagedPoolNx, 256, PoolTag("Test")));
  ASSERT_NE(pool, nullptr);
  PMDL mdl = nullptr;
  ASSERT_EQ(Lock(pool, 256, KernelMode, IoWriteAccess, &mdl), STATUS_SUCCESS);
  // Kernel memory probed in kernel mode maps back to its own address, with no second view.
  EXPECT_EQ(Map(mdl), pool);
  Release(mdl);
  PMDL none = nullptr;
  EXPECT_EQ(Lock(nullptr, 16, KernelMode, IoReadAccess, &none), STATUS_ACCESS_VIOLATION);
  char* readOnly = UserPages(PageSize);
  ASSERT_TRUE(Platform::Kernel::ProtectUserPages(readOnly, false));
  // Kernel mode skips the user-address check but still honours page protection.
  EXPECT_EQ(Lock(readOnly, 16, KernelMode, IoWriteAccess, &none), STATUS_ACCESS_VIOLATION)
      << "kernel mode does not make read-only pages writable";
  ASSERT_EQ(Lock(readOnly, 16, KernelMode, IoReadAccess, &mdl), STATUS_SUCCESS);
  EXPECT_NE(Map(mdl), readOnly) << "user pages locked in kernel mode get a system mapping too";
  Release(mdl);
  ExFreePoolWithTag(pool, PoolTag("Test"));
}

TEST_F(MdlTest, ThirtyTwoBitPagesLieBelow4GBSoFourBytePointersNameThem) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    char* pages = UserPages(64 * 1024, UserPlacement::Below4GB);
    ASSERT_NE(pages, nullptr);
    const auto address = reinterpret_cast<uintptr_t>(pages);
    // The whole 64 KB block must end below 4 GB, so every byte has an address that fits in 32
    // bits.
    EXPECT_LT(address + 64 * 1024, 0x100000000ull);
    EXPECT_GE(address, Platform::Kernel::Below4GBWindowStart());
    const uint32_t narrow = static_cast<uint32_t>(address);
    PMDL mdl = nullptr;
    // Truncating to 32 bits and zero-extending gives back the same pointer, so the probe must
    // succeed.
    ASSERT_EQ(Lock(reinterpret_cast<void*>(static_cast<uintptr_t>(narrow)), 1024, UserMode, IoWriteAccess, &mdl),
              STATUS_SUCCESS)
        << "the zero-extended pointer names the caller's pages";
    Release(mdl);
    // With the top bit set, sign extension fills the upper 32 bits, e.g. 0x80010000 becomes
    // 0xFFFFFFFF80010000, an upper-half address that the user-mode probe refuses.
    if (narrow >= 0x80000000u) {
      const auto signExtended = static_cast<uintptr_t>(static_cast<int64_t>(static_cast<int32_t>(narrow)));
      EXPECT_EQ(Lock(reinterpret_cast<void*>(signExtended), 1024, UserMode, IoWriteAccess, &mdl),
                STATUS_ACCESS_VIOLATION);
    }
  }
}

#if !defined(KESTREL_ADDRESS_SANITIZER)
TEST_F(MdlTest, ThirtyTwoBitPagesLieAbove2GBWhereTheRangeIsFree) {
  // Without the sanitizer the window starts at 2 GB, so each Below4GB page has its top bit set and
  // the sign-extension branch above always runs.
  EXPECT_EQ(Platform::Kernel::Below4GBWindowStart(), 0x80000000u);
  EXPECT_GE(reinterpret_cast<uintptr_t>(UserPages(PageSize, UserPlacement::Below4GB)), 0x80000000u);
}
#endif

TEST_F(MdlTest, AnMdlOfAnIrpChainsOnItsMdlAddress) {
  char* user = UserPages(PageSize);
  PIRP irp = IoAllocateIrp(1, FALSE);
  ASSERT_NE(irp, nullptr);
  // With an IRP given, the first primary MDL becomes its MdlAddress and the next is linked through
  // Next.
  PMDL first = IoAllocateMdl(user, 16, FALSE, FALSE, irp);
  PMDL second = IoAllocateMdl(user + 16, 16, FALSE, FALSE, irp);
  PMDL secondary = IoAllocateMdl(user + 32, 16, TRUE, FALSE, irp);
  EXPECT_EQ(irp->MdlAddress, first);
  EXPECT_EQ(first->Next, second);
  // The secondary-buffer MDL is not linked after the second primary one.
  EXPECT_EQ(second->Next, nullptr);
  // A zero length is refused with null.
  EXPECT_EQ(IoAllocateMdl(user, 0, FALSE, FALSE, nullptr), nullptr);
  // The chain is detached and each MDL freed by hand before the IRP itself is freed.
  irp->MdlAddress = nullptr;
  for (PMDL mdl : {first, second, secondary}) IoFreeMdl(mdl);
  IoFreeIrp(irp);
}

TEST_F(MdlTest, MappingRunsAtDispatchLevelWhileProbingAndMisuseFailLoudly) {
  char* user = UserPages(PageSize);
  PMDL mdl = nullptr;
  ASSERT_EQ(Lock(user, 64, UserMode, IoWriteAccess, &mdl), STATUS_SUCCESS);
  KIRQL old = 0;
  // Mapping and unlocking must work at DISPATCH_LEVEL, where a completion path runs; probing must
  // not.
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  char* system = Map(mdl);
  EXPECT_NE(system, nullptr) << "the completion path maps and unmaps at dispatch level";
  MmUnlockPages(mdl);
  // EXPECT_DEATH runs its statement in a child process, so the parent's MDL stays unlocked and the
  // IRQL is still lowered afterwards.
  EXPECT_DEATH(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess), "MmProbeAndLockPages");
  KeLowerIrql(old);
  EXPECT_DEATH(MmUnlockPages(mdl), "not locked");
  // The real relock here is what the closing Release undoes; the two deaths after it happen only
  // in child processes.
  ASSERT_EQ(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess), STATUS_SUCCESS);
  EXPECT_DEATH(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess), "already locked");
  EXPECT_DEATH(IoFreeMdl(mdl), "still locked");
  Release(mdl);
}

// Callers allocate and free user pages while a driver thread probes them: a probe either locks
// pages that stay the caller's until unlocked or is refused, and the table stays whole.
TEST_F(MdlTest, ProbesRaceAllocationsAndFreesOnRealThreads) {
  // The caller thread publishes each page's address in current only between allocation and free,
  // clearing it before FreeUserPages, so the driver loop sees either a live address or null.
  std::atomic<bool> done{false};
  std::atomic<void*> current{nullptr};
  std::thread caller([&] {
    for (int round = 0; round < 2000; ++round) {
      void* pages = AllocateUserPages(PageSize, round % 2 == 0 ? UserPlacement::Anywhere : UserPlacement::Below4GB);
      ASSERT_NE(pages, nullptr);
      current = pages;
      std::memset(pages, 0, 64);
      current = nullptr;
      ASSERT_TRUE(FreeUserPages(pages));
    }
    done = true;
  });
  int locked = 0;
  while (!done) {
    void* target = current.load();
    // Spins until the caller publishes pages; the loop ends once the caller has done all 2000
    // rounds.
    if (target == nullptr) continue;
    PMDL mdl = nullptr;
    // The pages can be freed between the load and the probe; a refused probe is an expected
    // outcome and the loop just tries again.
    if (Lock(target, 64, UserMode, IoWriteAccess, &mdl) != STATUS_SUCCESS) continue;
    char* system = Map(mdl);
    ASSERT_NE(system, nullptr);
    // This write through the system view comes before Release, so it must land while mapped; a
    // zero late-write count after the join shows no racing free made a view outlive its lock.
    system[0] = 7;
    ++locked;
    Release(mdl);
  }
  caller.join();
  EXPECT_EQ(Platform::Kernel::WritesAfterUnmap(), 0u);
  // The number of successful locks is recorded as a property of the test, with no bound checked on
  // it.
  RecordProperty("locked", locked);
}

}  // namespace
