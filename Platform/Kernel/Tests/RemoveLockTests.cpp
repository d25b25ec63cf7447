/*
 * Tests the remove lock's acquire, release and release-and-wait calls. A remover blocks until
 * every other holder releases, acquires made after removal begins are refused with
 * STATUS_DELETE_PENDING, and over-release ends the process.
 */
#include "Platform/Kernel/RemoveLock.h"

#include "Platform/Kernel/Testing/KernelTest.h"

#include <atomic>
#include <thread>

namespace {

using namespace Platform::Kernel;
using RemoveLockTest = Testing::KernelTest;

TEST_F(RemoveLockTest, ReleaseAndWaitBlocksUntilTheLastHolderReleases) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // a holder: some I/O in flight
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);  // the remover's own reference
  std::atomic<bool> removed = false;
  std::thread remover([&] {
    IoReleaseRemoveLockAndWait(&lock, nullptr);
    removed = true;
  });
  while (!lock.Common.Removed) std::this_thread::yield();
  // Removed is already set, so new acquires are refused. A refused acquire leaves no reference
  // behind, as IoCount ends at 0 below.
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
  // The remover is still waiting because the first holder's reference remains.
  EXPECT_FALSE(removed.load());
  // Dropping the last holder's reference lets the remover's wait return.
  IoReleaseRemoveLock(&lock, nullptr);
  remover.join();
  EXPECT_TRUE(removed.load());
  EXPECT_EQ(lock.Common.IoCount, 0);
}

TEST_F(RemoveLockTest, ReleaseAndWaitWithoutHoldersReturnsAtOnce) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  ASSERT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_SUCCESS);
  IoReleaseRemoveLockAndWait(&lock, nullptr);
  EXPECT_EQ(IoAcquireRemoveLock(&lock, nullptr), STATUS_DELETE_PENDING);
}

using RemoveLockDeathTest = RemoveLockTest;

// Two releases with no acquire must end the process with the message below.
TEST_F(RemoveLockDeathTest, ReleasingMoreThanAcquiredFailsLoudly) {
  IO_REMOVE_LOCK lock;
  IoInitializeRemoveLock(&lock, 0, 0, 0);
  EXPECT_DEATH(
      {
        IoReleaseRemoveLock(&lock, nullptr);
        IoReleaseRemoveLock(&lock, nullptr);
      },
      "released more often than acquired");
}

}  // namespace
