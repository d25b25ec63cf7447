/*
 * Tests ShellExecuteW headless and on X11. Headless calls are recorded and succeed, and refused
 * calls record nothing. On X11, a script placed first on PATH takes xdg-open's place and writes
 * its argument count and arguments to a file, so a test can see that the text arrived as one
 * argument. Each fixture drains the record list before its test runs.
 */
#include "Platform/Win32/Shell/Shell.h"

#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using Platform::Win32::ShellExecution;
using Platform::Win32::TakeShellExecutions;

LONG_PTR ResultOf(HINSTANCE result) { return reinterpret_cast<LONG_PTR>(result); }

class ShellTest : public ::testing::Test {
 protected:
  // Drains calls left by earlier tests, so each test sees only its own.
  void SetUp() override { TakeShellExecutions(); }
};

TEST_F(ShellTest, HeadlessOpenIsRecordedAndSucceeds) {
  const HINSTANCE result =
      ShellExecuteW(nullptr, u"open", u"https://example.com/support", nullptr, nullptr, SW_SHOWNORMAL);
  // Any value above 32 means success; the headless result starts at 42.
  EXPECT_GT(ResultOf(result), 32);
  EXPECT_EQ(TakeShellExecutions(),
            (std::vector<ShellExecution>{{u"open", u"https://example.com/support", u"", u"", SW_SHOWNORMAL}}));
}

TEST_F(ShellTest, RefusedCallsStartNothing) {
  struct Case {
    const char* name;
    LPCWSTR operation;
    LPCWSTR file;
    LONG_PTR expected;
  };
  const Case cases[] = {
      {"another verb", u"edit", u"notes.txt", SE_ERR_NOASSOC},
      {"no file", u"open", nullptr, ERROR_FILE_NOT_FOUND},
      {"empty file", u"open", u"", ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ResultOf(ShellExecuteW(nullptr, c.operation, c.file, nullptr, nullptr, SW_SHOWNORMAL)), c.expected);
  }
  // Refusals return before the record step, so nothing was stored.
  EXPECT_TRUE(TakeShellExecutions().empty());
}

// On X11 the text goes to xdg-open; a stand-in of it, put first on the search path, writes down the
// arguments it was given.
class ShellX11Test : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    // A skipped fixture leaves folder_ empty, which tells TearDown there is nothing to restore.
    if (IsSkipped()) return;
    char folderName[] = "/tmp/kestrel-shell-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    folder_ = folderName;
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    // The temporary folder goes first on PATH, so its xdg-open is found before any system one.
    ASSERT_EQ(setenv("PATH", (folder_.string() + ":" + savedPath_).c_str(), 1), 0);
  }
  void TearDown() override {
    if (!folder_.empty()) {
      setenv("PATH", savedPath_.c_str(), 1);
      std::filesystem::remove_all(folder_);
    }
    X11WindowTest::TearDown();
  }

  void InstallXdgOpen() {
    const std::filesystem::path program = folder_ / "xdg-open";
    // The script writes $# and then each argument, one per line, into a file beside itself. The
    // permissions call below makes it executable.
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/arguments\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  std::string Arguments() const {
    std::ostringstream text;
    text << std::ifstream(folder_ / "arguments").rdbuf();
    return text.str();
  }

  std::filesystem::path folder_;
  std::string savedPath_;
};

TEST_F(ShellX11Test, TextReachesXdgOpenAsOneArgumentUntouchedByAShell) {
  InstallXdgOpen();
  // The text holds spaces, a semicolon, command substitution, quotes and a non-ASCII letter, all
  // of which a shell would split or run.
  const std::u16string text = u"https://example.com/a b;touch pwned $(touch pwned2) 'q' \u00e9";
  EXPECT_GT(ResultOf(ShellExecuteW(nullptr, u"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL)), 32);
  // The arguments file is complete only once the script has ended.
  Platform::Win32::WaitForShellPrograms();
  // One argument, the whole text unchanged, with its last letter in UTF-8; the embedded commands
  // would have created the files checked next.
  EXPECT_EQ(Arguments(), "1\nhttps://example.com/a b;touch pwned $(touch pwned2) 'q' \xc3\xa9\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));
  EXPECT_TRUE(TakeShellExecutions().empty()) << "X11 starts the program instead of recording";
}

TEST_F(ShellX11Test, NoXdgOpenMeansNoAssociation) {
  // PATH then holds only the empty folder, so posix_spawnp finds nothing and ENOENT maps to
  // SE_ERR_NOASSOC. A null verb here also counts as open, and TearDown restores PATH.
  ASSERT_EQ(setenv("PATH", folder_.c_str(), 1), 0);
  EXPECT_EQ(ResultOf(ShellExecuteW(nullptr, nullptr, u"https://example.com", nullptr, nullptr, SW_SHOWNORMAL)),
            SE_ERR_NOASSOC);
}

}  // namespace
