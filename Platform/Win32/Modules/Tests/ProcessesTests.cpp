/*
 * Tests CreateProcessA, which here records each start as a program name and command line and hands
 * back process and thread handles that are already signalled. TakeStartedProcesses returns the
 * records gathered since the last call and empties them. The fixture places a host file at the
 * tool's path so lookups of it succeed. It also compares the open handle count before and after
 * each test, so every test must close each handle it receives.
 */
#include "Platform/Win32/Modules/Processes.h"

#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <gtest/gtest.h>

namespace {

using Platform::Win32::StartedProcess;
using Platform::Win32::TakeStartedProcesses;

class ProcessesTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Drains starts recorded by earlier tests, so this test's comparisons see only its own.
    TakeStartedProcesses();
    // Taken after the base SetUp, so only handles opened by the test body are compared in
    // TearDown.
    handlesBefore_ = Platform::Win32::OpenHandleCount();
    WriteHostFile(u"C:\\Program Files\\Tool\\Tool.exe", "program");
  }
  void TearDown() override {
    EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesBefore_) << "handles left open";
    FileSystemTest::TearDown();
  }

  size_t handlesBefore_ = 0;
};

TEST_F(ProcessesTest, StartRecordsNameAndLineAndTheProgramHasEnded) {
  // A writable array, because CreateProcessA takes a non-const command line; the quotes keep the
  // path with a space as one token.
  char line[] = "\"C:\\Program Files\\Tool\\Tool.exe\" --open";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA("C:\\Program Files\\Tool\\Tool.exe", line, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             nullptr, &info));
  EXPECT_EQ(TakeStartedProcesses(),
            (std::vector<StartedProcess>{{"C:\\Program Files\\Tool\\Tool.exe", line}}));
  // A zero timeout passes only because the handles are already signalled when the call returns.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  EXPECT_NE(info.dwProcessId, 0u);
  EXPECT_TRUE(CloseHandle(info.hProcess));
  EXPECT_TRUE(CloseHandle(info.hThread));
  // The first call emptied the record, so taking again finds nothing.
  EXPECT_TRUE(TakeStartedProcesses().empty());
}

TEST_F(ProcessesTest, ProgramIsTheNameOrElseTheLinesFirstToken) {
  // Without an application name the program is the line's first token, so an unquoted path with a
  // space stops at the space and is not found. With a name, the name alone decides, so a missing
  // file or a folder fails whatever the line says.
  const struct {
    const char* applicationName;
    const char* commandLine;
    bool started;
  } cases[] = {
      {nullptr, "\"C:\\Program Files\\Tool\\Tool.exe\" x", true},
      {nullptr, "C:\\Program Files\\Tool\\Tool.exe", false},
      {nullptr, "C:\\Tool.exe", false},
      {"C:\\Program Files\\Tool\\Missing.exe", "Tool.exe", false},
      {"C:\\Program Files\\Tool", nullptr, false},
      {"C:\\Program Files\\Tool\\Tool.exe", nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.applicationName ? c.applicationName : "(none)") << " | "
                                    << (c.commandLine ? c.commandLine : "(none)"));
    std::string line = c.commandLine != nullptr ? c.commandLine : "";
    PROCESS_INFORMATION info{};
    // Cleared so an error left by an earlier case cannot satisfy the check below.
    SetLastError(0);
    const BOOL started = CreateProcessA(c.applicationName, c.commandLine != nullptr ? line.data() : nullptr, nullptr,
                                        nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info);
    EXPECT_EQ(started != FALSE, c.started);
    EXPECT_EQ(TakeStartedProcesses().size(), c.started ? 1u : 0u);
    if (!started) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
      continue;
    }
    // Closed here so the handle count in TearDown matches the baseline.
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
}

TEST_F(ProcessesTest, WithoutProgramOrInformationNothingStarts) {
  PROCESS_INFORMATION info{};
  char empty[] = "";
  char line[] = "C:\\Program Files\\Tool\\Tool.exe";
  SetLastError(0);
  // An empty line with no name gives nothing to start, and the call reports a parameter error
  // rather than a missing file.
  EXPECT_FALSE(CreateProcessA(nullptr, empty, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Even an existing program is refused when there is no PROCESS_INFORMATION to fill in.
  EXPECT_FALSE(CreateProcessA(line, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(TakeStartedProcesses().empty());
}

}  // namespace
