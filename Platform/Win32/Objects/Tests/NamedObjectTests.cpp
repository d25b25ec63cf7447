/*
 * Checks that a named mutex can be seen from a separate process exactly while this process holds a
 * handle to it. A probe program is spawned to create the same name, and its exit status carries
 * the last error it got. Ownership is released partway through to show that handle lifetime, not
 * ownership, keeps the name alive.
 */
#include "Platform/Win32/Objects/Synchronization.h"

#include "Platform/Win32/Objects/Testing/Win32Test.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace {

using NamedObjectTest = Platform::Win32::Testing::Win32Test;

// Runs the probe, a second process that creates a named mutex, and answers its last error.
int LastErrorSeenByAnotherProcess(const std::string& name) {
  // The argument vector must end in null, and its first entry is the program path; the probe
  // expects the name as its only argument.
  const char* arguments[] = {NAMED_MUTEX_PROBE, name.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, NAMED_MUTEX_PROBE, nullptr, nullptr, const_cast<char**>(arguments), environ) != 0) return -1;
  int status = 0;
  // A failed spawn, a different child or an abnormal exit all answer -1, which matches neither
  // ERROR_SUCCESS nor ERROR_ALREADY_EXISTS.
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string UniqueName(const std::string& stem) {
  // The pid and a serial keep names apart across runs and cases. A name still held elsewhere would
  // make the first check see ERROR_ALREADY_EXISTS.
  static int serial = 0;
  return "Kestrel.Test." + stem + "." + std::to_string(getpid()) + "." + std::to_string(serial++);
}

TEST_F(NamedObjectTest, AnotherProcessSeesANamedMutexWhileAHandleIsOpen) {
  const std::string names[] = {
      UniqueName("ControlPanelPrevent"),
      "../" + UniqueName("slashes/and/dots") + "/..",  // names never reach outside the folder
      UniqueName(std::string(300, 'x')),             // longer than a file name may be
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_EQ(LastErrorSeenByAnotherProcess(name), ERROR_SUCCESS);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(LastErrorSeenByAnotherProcess(name), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(LastErrorSeenByAnotherProcess(name), ERROR_ALREADY_EXISTS) << "existence does not need ownership";
    CloseHandle(mutex);
    // Closing the last handle here frees the name, so the probe creates it afresh again.
    EXPECT_EQ(LastErrorSeenByAnotherProcess(name), ERROR_SUCCESS);
  }
}

}  // namespace
