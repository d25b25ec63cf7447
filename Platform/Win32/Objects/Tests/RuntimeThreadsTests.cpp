/*
 * Tests thread starts through _beginthreadex on the Win32 layer. The routine's return value
 * becomes the exit code read through the handle, a suspended thread runs only after ResumeThread,
 * and refused starts report through errno without running the routine.
 */
#include "Platform/Win32/Objects/RuntimeThreads.h"

#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

namespace {

struct Started {
  // Both fields are written by the started thread and read by the test once it has waited on the
  // handle; they are atomic because two threads touch them.
  std::atomic<DWORD> id{0};
  std::atomic<int> runs{0};
};

unsigned Record(void* argument) {
  auto* started = static_cast<Started*>(argument);
  started->id = GetCurrentThreadId();
  ++started->runs;
  // The test expects this value back as the exit code through GetExitCodeThread.
  return 7;
}

class RuntimeThreadsTest : public Platform::Win32::Testing::Win32Test {};

TEST_F(RuntimeThreadsTest, TheRoutinesResultIsTheThreadsExitCode) {
  Started started;
  unsigned id = 0;
  // _beginthreadex answers the handle as an unsigned integer, so it is cast back to HANDLE. The
  // new thread's id is written into `id`.
  const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Record, &started, 0, &id));
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeThread(handle, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(started.runs, 1);
  EXPECT_EQ(started.id.load(), id) << "the id it reports is the thread's";
  CloseHandle(handle);
}

TEST_F(RuntimeThreadsTest, ASuspendedThreadRunsOnceResumed) {
  Started started;
  const auto handle = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Record, &started, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(handle, nullptr);
  // The thread is created suspended, so the routine has not yet run; it runs once ResumeThread is
  // called.
  EXPECT_EQ(started.runs, 0);
  ResumeThread(handle);
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(started.runs, 1);
  CloseHandle(handle);
}

TEST_F(RuntimeThreadsTest, RefusalsSetErrno) {
  Started started;
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, &started, 0, nullptr), 0u);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  // A flag value the call does not accept is refused with EINVAL, just as a null routine is.
  EXPECT_EQ(_beginthreadex(nullptr, 0, Record, &started, 0x8, nullptr), 0u);
  EXPECT_EQ(errno, EINVAL);
  // The next creation is made to fail, which shows as EAGAIN. The final check proves that none of
  // the three refusals ran the routine.
  Platform::Win32::FailNextThreadCreations(1);
  errno = 0;
  EXPECT_EQ(_beginthreadex(nullptr, 0, Record, &started, 0, nullptr), 0u);
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_EQ(started.runs, 0);
}

}  // namespace
