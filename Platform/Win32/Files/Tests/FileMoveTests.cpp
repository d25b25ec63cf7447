// Replacing a file in one step (MoveFileExW) and flushing one to the disk (_commit): what writers
// that save through a temporary file rely on.
#include "Platform/Win32/Files/Files.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Objects/Handles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace {

class FileMoveTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  bool Exists(std::u16string_view path) const { return std::filesystem::exists(Host(path)); }

  // Opens with no sharing restriction; on failure the test is marked failed and -1 is returned.
  int OpenExisting(const char16_t* path) {
    int fd = -1;
    EXPECT_EQ(_wsopen_s(&fd, path, _O_RDONLY | _O_BINARY, _SH_DENYNO, 0), 0);
    return fd;
  }
};

TEST_F(FileMoveTest, ReplaceExistingPutsTheNewFileInPlace) {
  WriteHostFile(u"C:\\Data\\a.ini.tmp", "new");
  WriteHostFile(u"C:\\Data\\a.ini", "old");
  ASSERT_TRUE(MoveFileExW(u"C:\\Data\\a.ini.tmp", u"C:\\Data\\a.ini", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadHostFile(u"C:\\Data\\a.ini"), "new");
  EXPECT_FALSE(Exists(u"C:\\Data\\a.ini.tmp"));
  // A new name needs no replace flag; an existing name found in another letter case is replaced.
  WriteHostFile(u"C:\\Data\\b.tmp", "b");
  ASSERT_TRUE(MoveFileExW(u"C:\\Data\\b.tmp", u"C:\\Data\\b.ini", 0));
  EXPECT_EQ(ReadHostFile(u"C:\\Data\\b.ini"), "b");
  WriteHostFile(u"C:\\Data\\c.tmp", "c");
  // The target is given in another letter case. The existing a.ini is the file replaced, not a
  // second file beside it.
  ASSERT_TRUE(MoveFileExW(u"C:\\Data\\c.tmp", u"C:\\DATA\\A.INI", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHostFile(u"C:\\Data\\a.ini"), "c");
}

TEST_F(FileMoveTest, RefusedMovesChangeNothing) {
  WriteHostFile(u"C:\\Data\\source.txt", "source");
  WriteHostFile(u"C:\\Data\\target.txt", "target");
  WriteHostFile(u"C:\\Data\\readonly.txt", "read-only");
  // The file is left owner-read-only; the fixture's clean-up restores the permissions so it can be
  // removed.
  std::filesystem::permissions(Host(u"C:\\Data\\readonly.txt"), std::filesystem::perms::owner_read);
  std::filesystem::create_directories(Host(u"C:\\Data\\Folder"));
  struct Case {
    const char16_t* from;
    const char16_t* to;
    DWORD flags;
    DWORD error;
  };
  // The refusals cover a taken name without the replace flag, a missing source, a missing target
  // folder, a read-only target, a folder as target, an unknown flag bit, a null source and a
  // forbidden character.
  const Case cases[] = {
      {u"C:\\Data\\source.txt", u"C:\\Data\\target.txt", 0, ERROR_ALREADY_EXISTS},
      {u"C:\\Data\\missing.txt", u"C:\\Data\\new.txt", 0, ERROR_FILE_NOT_FOUND},
      {u"C:\\Data\\source.txt", u"C:\\Nowhere\\new.txt", 0, ERROR_PATH_NOT_FOUND},
      {u"C:\\Data\\source.txt", u"C:\\Data\\readonly.txt", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Data\\source.txt", u"C:\\Data\\Folder", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"C:\\Data\\source.txt", u"C:\\Data\\new.txt", 0x4, ERROR_INVALID_PARAMETER},
      {nullptr, u"C:\\Data\\new.txt", 0, ERROR_INVALID_PARAMETER},
      {u"C:\\Data\\source.txt", u"C:\\Data\\bad|name.txt", 0, ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.to));
    // Reset so the error checked is the one this call set.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(MoveFileExW(c.from, c.to, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
    // Every file is re-read after each case, so a refused move that still touched something is
    // caught.
    EXPECT_EQ(ReadHostFile(u"C:\\Data\\source.txt"), "source");
    EXPECT_EQ(ReadHostFile(u"C:\\Data\\target.txt"), "target");
    EXPECT_EQ(ReadHostFile(u"C:\\Data\\readonly.txt"), "read-only");
    EXPECT_FALSE(Exists(u"C:\\Data\\new.txt"));
  }
}

TEST_F(FileMoveTest, FilesOpenInTheProcessCannotBeMovedOrReplaced) {
  WriteHostFile(u"C:\\source.txt", "source");
  WriteHostFile(u"C:\\target.txt", "target");
  // Either end of the move being open in this process is enough for ERROR_SHARING_VIOLATION, even
  // though it was opened with no sharing restriction.
  for (const char16_t* open : {u"C:\\source.txt", u"C:\\target.txt"}) {
    SCOPED_TRACE(Platform::ToUtf8(open));
    const int fd = OpenExisting(open);
    EXPECT_FALSE(MoveFileExW(u"C:\\source.txt", u"C:\\target.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    _close(fd);
  }
  // With the descriptor closed, the same move succeeds.
  EXPECT_TRUE(MoveFileExW(u"C:\\source.txt", u"C:\\target.txt", MOVEFILE_REPLACE_EXISTING));
}

TEST_F(FileMoveTest, CommitFlushesAnOpenDescriptorOnly) {
  int fd = -1;
  ASSERT_EQ(_wsopen_s(&fd, u"C:\\c.bin", _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE), 0);
  ASSERT_EQ(_write(fd, "abc", 3), 3);
  EXPECT_EQ(_commit(fd), 0);
  EXPECT_EQ(_close(fd), 0);
  EXPECT_EQ(ReadHostFile(u"C:\\c.bin"), "abc");
  errno = 0;
  // The number was closed above, so flushing it again fails with EBADF instead of reaching another
  // file.
  EXPECT_EQ(_commit(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
