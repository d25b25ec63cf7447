#include "Platform/Win32/Files/Console.h"

#include "Platform/Win32/Files/Files.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/Testing/PipeConsoleTest.h"
#include "Platform/Win32/Objects/Handles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

using ConsoleTest = Platform::Win32::Testing::PipeConsoleTest;

// No AllocConsole here, so the output handle is a real handle but not a console buffer. Id 7 is no
// standard id, and FreeConsole fails with nothing attached.
TEST_F(ConsoleTest, TheInheritedStreamsAreNoConsole) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  ASSERT_NE(output, nullptr);
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  EXPECT_FALSE(GetConsoleScreenBufferInfo(output, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(FreeConsole());
}

TEST_F(ConsoleTest, AStreamNotInheritedStaysNullAndAskingForItOpensNothing) {
  ASSERT_TRUE(AllocConsole());
  // Descriptor 0 is saved and closed while the console is attached. After FreeConsole the
  // process's own input is gone, so STD_INPUT_HANDLE must answer null.
  const int savedInput = fcntl(0, F_DUPFD_CLOEXEC, 3);
  ASSERT_GE(savedInput, 0);
  close(0);
  ASSERT_TRUE(FreeConsole());
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const size_t handlesOpen = Platform::Win32::OpenHandleCount();
  // Repeating the request checks that a missing stream is not reopened or cached as a fresh
  // handle; the open-handle count stays fixed.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), nullptr);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), output);
    EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesOpen);
  }
  // Puts the process's input back before the fixture's own restore.
  dup2(savedInput, 0);
  close(savedInput);
}

TEST_F(ConsoleTest, AllocConsoleAttachesOnceUntilFreed) {
  ASSERT_TRUE(AllocConsole());
  // A second AllocConsole while one is attached is refused with ERROR_ACCESS_DENIED.
  EXPECT_FALSE(AllocConsole());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(FreeConsole());
  EXPECT_TRUE(AllocConsole());
}

TEST_F(ConsoleTest, TheScreenBufferCanGrowButNotShrinkBelowTheWindow) {
  ASSERT_TRUE(AllocConsole());
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
  EXPECT_EQ(info.dwSize.X, 80);
  EXPECT_EQ(info.dwSize.Y, 25);
  EXPECT_EQ(info.srWindow.Right, 79);
  EXPECT_EQ(info.srWindow.Bottom, 24);
  const struct {
    COORD size;
    BOOL result;
    SHORT widthAfter;
    SHORT heightAfter;
  } cases[] = {
      {{80, 500}, TRUE, 80, 500},
      {{120, 30}, TRUE, 120, 30},
      {{79, 500}, FALSE, 120, 30},
      {{80, 24}, FALSE, 120, 30},
  };
  // The cases build on each other. The buffer grows to 80x500, then changes to 120x30. Width 79 is
  // narrower than the 80-column window and height 24 is shorter than its 25 rows, so both are
  // refused and the size stays 120x30.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.X) + "x" + std::to_string(c.size.Y));
    EXPECT_EQ(SetConsoleScreenBufferSize(output, c.size), c.result);
    ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &info));
    EXPECT_EQ(info.dwSize.X, c.widthAfter);
    EXPECT_EQ(info.dwSize.Y, c.heightAfter);
  }
}

TEST_F(ConsoleTest, RunTimeStreamsOnConsoleHandlesReachTheConsole) {
  ASSERT_TRUE(AllocConsole());
  const struct {
    DWORD id;
    const char* mode;
    int stream;
  } cases[] = {{STD_OUTPUT_HANDLE, "w", 1}, {STD_ERROR_HANDLE, "wt", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Wraps the console handle in a run-time descriptor; "w" and "wt" both open it for writing.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(c.id)), _O_TEXT);
    ASSERT_GE(fd, 0);
    FILE* file = _fdopen(fd, c.mode);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(_fileno(file), fd);
    std::fputs("to the console\n", file);
    std::fflush(file);
    EXPECT_EQ(Written(c.stream), "to the console\n");
  }
  // The fixture's pipes are non-blocking, so the text has to be in the input pipe before fgets
  // reads it.
  Feed("typed\n");
  FILE* input = _fdopen(_open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(STD_INPUT_HANDLE)), _O_TEXT), "r");
  ASSERT_NE(input, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, input), nullptr);
  EXPECT_STREQ(line, "typed\n");
}

TEST_F(ConsoleTest, RunTimeCallsRefuseWhatTheyCannotBind) {
  // errno is cleared before each call so each check sees only that call's result. 12345 is not a
  // handle, _O_CREAT is not accepted when binding, 9999 is not an open descriptor, and "x" is not
  // a mode.
  errno = 0;
  EXPECT_EQ(_open_osfhandle(12345, _O_TEXT), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(_open_osfhandle(reinterpret_cast<intptr_t>(GetStdHandle(STD_OUTPUT_HANDLE)), _O_CREAT), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(_fdopen(9999, "w"), nullptr);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_EQ(_fdopen(1, "x"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST(WideStandardError, WritesUtf8AndKeepsSurrogatePairsSplitAcrossWrites) {
  testing::internal::CaptureStderr();
  auto& stream = Platform::Win32::WideStandardError();
  const char16_t pair[] = u"\U0001F600";
  stream << u"caf\u00e9 ";
  // The pair is written one unit at a time, yet it comes out as one four-byte UTF-8 sequence. The
  // stream must therefore hold the high surrogate until the low one arrives.
  stream.write(pair, 1);
  stream.write(pair + 1, 1);
  stream << u'\n';
  EXPECT_TRUE(stream.good());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caf\xc3\xa9 \xf0\x9f\x98\x80\n");
}

}  // namespace
