/*
 * Exercises the C runtime file calls (_wsopen_s, _read, _write, _lseek, _chsize, _close, _waccess,
 * _wunlink and the stat family) with Windows-style paths, against a host folder that the
 * FileSystemTest fixture maps drive paths into. Each test seeds files with WriteHostFile or
 * std::filesystem, drives the runtime calls, and then checks return values, errno and the host
 * file's bytes through ReadHostFile. Open, OpenError and ReadAll wrap, in turn, an open that
 * reports its error, an open-and-close probe that answers only the error, and a read to end of
 * file. Most tests are tables, and SCOPED_TRACE names the failing row.
 */
#include "Platform/Win32/Files/Files.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

// Binary mode on every open turns off text translation, so the bytes read and written match the
// compared strings exactly.
constexpr int ReadWrite = _O_RDWR | _O_BINARY;
constexpr int ReadOnly = _O_RDONLY | _O_BINARY;
// This is the default permission for created files, readable and writable. Passing only _S_IREAD
// instead makes the new file read-only for later opens.
constexpr int Permission = _S_IREAD | _S_IWRITE;

class FilesTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Opens and answers the descriptor, or -1 with the error in `error`.
  static int Open(const char16_t* path, int flags, int share = _SH_DENYNO, int* error = nullptr,
                  int permission = Permission) {
    // fd starts at 0 rather than -1, so the EXPECT below can only pass if a failed open really
    // sets the descriptor to -1.
    int fd = 0;
    errno_t result = _wsopen_s(&fd, path, flags, share, permission);
    if (error != nullptr) *error = result;
    if (result != 0) {
      EXPECT_EQ(fd, -1);
    }
    return fd;
  }

  // Answers only the errno_t from the open. Any descriptor it got is closed at once, so a
  // successful probe leaves nothing open that could block a later open or unlink.
  static int OpenError(const char16_t* path, int flags, int share = _SH_DENYNO) {
    int error = 0;
    int fd = Open(path, flags, share, &error);
    if (fd != -1) _close(fd);
    return error;
  }

  static std::string ReadAll(int fd) {
    char buffer[256];
    std::string text;
    // _read answers 0 at end of file and -1 on error, and either one ends the loop. An error
    // therefore shows up as a short result, not a failure.
    for (int done; (done = _read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(done));
    return text;
  }
};

TEST_F(FilesTest, CreatesWritesAndReadsBackThroughTheWidePath) {
  // The path passes through C:\Data\.. and so resolves to C:\Größe.bin. After 11 bytes are
  // written, seeking to 6 leaves "world" for ReadAll.
  int fd = Open(u"C:\\Data\\..\\Gr\u00f6\u00dfe.bin", ReadWrite | _O_CREAT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "hello world", 11), 11);
  EXPECT_EQ(_lseek(fd, 6, SEEK_SET), 6);
  EXPECT_EQ(ReadAll(fd), "world");
  EXPECT_EQ(_close(fd), 0);
  // The case match pairs ö with Ö but does not treat ß as SS. GRÖSSE.bin is therefore another,
  // missing name that reads back empty, while GRÖßE.BIN finds the file.
  EXPECT_EQ(ReadHostFile(u"C:\\GR\u00d6SSE.bin").size(), 0u) << "a different name";
  EXPECT_EQ(ReadHostFile(u"c:\\GR\u00d6\u00dfE.BIN"), "hello world");
}

TEST_F(FilesTest, OpenFlagsDecideCreationAndTruncation) {
  WriteHostFile(u"C:\\old.txt", "old text");
  // Applied in order to the one file "C:\old.txt"; opens of other names must not touch it.
  const struct {
    const char16_t* path;
    int flags;
    int error;
    std::string oldTextAfter;
  } cases[] = {
      {u"C:\\old.txt", ReadWrite | _O_CREAT | _O_EXCL, EEXIST, "old text"},
      {u"C:\\old.txt", ReadWrite | _O_CREAT, 0, "old text"},
      {u"C:\\old.txt", ReadOnly, 0, "old text"},
      {u"C:\\missing.txt", ReadWrite, ENOENT, "old text"},
      {u"C:\\no folder\\new.txt", ReadWrite | _O_CREAT, ENOENT, "old text"},
      {u"C:\\old.txt\\", ReadOnly, ENOENT, "old text"},
      {u"C:\\old.txt", ReadOnly | _O_TRUNC, EACCES, "old text"},
      {u"C:\\old.txt", ReadWrite | _O_TRUNC, 0, ""},
  };
  // All rows act on one file, so each row's oldTextAfter depends on the rows before it. The
  // truncating row comes last; any row after it would find the text already emptied.
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path) + " flags " + std::to_string(c.flags));
    EXPECT_EQ(OpenError(c.path, c.flags), c.error);
    EXPECT_EQ(ReadHostFile(u"C:\\old.txt"), c.oldTextAfter);
  }
  // The opens that failed for lack of _O_CREAT or of a parent folder must not have created the
  // file or the folder either.
  EXPECT_EQ(_waccess(u"C:\\missing.txt", 0), -1);
  EXPECT_EQ(_waccess(u"C:\\no folder", 0), -1);
}

TEST_F(FilesTest, AppendWritesAtTheEnd) {
  WriteHostFile(u"C:\\log.txt", "one ");
  // With _O_APPEND each write goes to the end whatever the position, so the seek to 0 below still
  // produces "one two".
  int fd = Open(u"C:\\log.txt", _O_WRONLY | _O_APPEND | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_lseek(fd, 0, SEEK_SET), 0);
  EXPECT_EQ(_write(fd, "two", 3), 3);
  _close(fd);
  EXPECT_EQ(ReadHostFile(u"C:\\log.txt"), "one two");
}

TEST_F(FilesTest, RefusesUnknownOrContradictoryFlags) {
  const struct {
    int flags;
    int share;
  } cases[] = {
      {_O_RDWR | _O_WRONLY | _O_BINARY, _SH_DENYNO},
      {_O_RDWR | _O_TEXT | _O_BINARY, _SH_DENYNO},
      {_O_RDWR | 0x0040, _SH_DENYNO},
      {_O_RDWR | _O_BINARY, 0x50},
      {_O_RDWR | _O_BINARY, 0},
  };
  // The file exists, so the EINVAL expected from each row can only come from its flags or its
  // sharing mode, not from a missing path.
  WriteHostFile(u"C:\\f.txt", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.flags) + " share " + std::to_string(c.share));
    EXPECT_EQ(OpenError(u"C:\\f.txt", c.flags, c.share), EINVAL);
  }
  int fd = 0;
  // A null path is refused with EINVAL and still sets the descriptor to -1.
  EXPECT_EQ(_wsopen_s(&fd, nullptr, ReadOnly, _SH_DENYNO, Permission), EINVAL);
  EXPECT_EQ(fd, -1);
}

TEST_F(FilesTest, SharingModesDecideWhetherASecondOpenSucceeds) {
  const struct {
    int firstFlags;
    int firstShare;
    int secondFlags;
    int secondShare;
    int error;
  } cases[] = {
      {ReadOnly, _SH_DENYNO, ReadWrite, _SH_DENYNO, 0},
      {ReadOnly, _SH_DENYWR, ReadOnly, _SH_DENYNO, 0},
      {ReadOnly, _SH_DENYWR, ReadWrite, _SH_DENYNO, EACCES},
      {ReadOnly, _SH_DENYWR, ReadOnly, _SH_DENYWR, 0},
      {ReadWrite, _SH_DENYNO, ReadOnly, _SH_DENYWR, EACCES},
      {ReadOnly, _SH_DENYRD, ReadOnly, _SH_DENYNO, EACCES},
      {ReadOnly, _SH_DENYRD, _O_WRONLY | _O_BINARY, _SH_DENYNO, 0},
      {ReadOnly, _SH_DENYRW, ReadOnly, _SH_DENYNO, EACCES},
      {_O_WRONLY | _O_BINARY, _SH_DENYNO, ReadOnly, _SH_DENYRD, 0},
      {_O_WRONLY | _O_BINARY, _SH_DENYNO, ReadOnly, _SH_DENYWR, EACCES},
  };
  WriteHostFile(u"C:\\shared.txt", "x");
  // The first open holds the file while the second is tried. For example, in the third row the
  // first open denies writers, so a second open asking for write access fails with EACCES. In the
  // fifth row the first open already writes, so a second open that wants to deny writers fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.firstFlags) + "/" + std::to_string(c.firstShare) + " then " +
                 std::to_string(c.secondFlags) + "/" + std::to_string(c.secondShare));
    // After this open is closed, the same second open must succeed. That proves the share lock is
    // released on close and is not left behind by the failed attempt.
    int first = Open(u"C:\\shared.txt", c.firstFlags, c.firstShare);
    ASSERT_GE(first, 0);
    // A different spelling of the same file is the same file.
    EXPECT_EQ(OpenError(u"c:/SHARED.TXT", c.secondFlags, c.secondShare), c.error);
    _close(first);
    EXPECT_EQ(OpenError(u"C:\\shared.txt", c.secondFlags, c.secondShare), 0) << "free again after close";
  }
}

TEST_F(FilesTest, AConflictingOpenLeavesTheFileUntouched) {
  WriteHostFile(u"C:\\keep.txt", "precious");
  int holder = Open(u"C:\\keep.txt", ReadOnly, _SH_DENYWR);
  ASSERT_GE(holder, 0);
  // The creating, truncating open collides with the holder's deny-write and must fail before it
  // truncates, so the content is still "precious".
  EXPECT_EQ(OpenError(u"C:\\keep.txt", ReadWrite | _O_CREAT | _O_TRUNC), EACCES);
  EXPECT_EQ(ReadHostFile(u"C:\\keep.txt"), "precious");
  _close(holder);
}

TEST_F(FilesTest, ReadOnlyFilesRefuseWritingAndDeletionForEveryUser) {
  // The file is created with _S_IREAD only. The permission limits later opens, while this creating
  // descriptor may still write.
  int fd = Open(u"C:\\ro.txt", ReadWrite | _O_CREAT, _SH_DENYNO, nullptr, _S_IREAD);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "data", 4), 4) << "the creating open keeps its access";
  _close(fd);
  EXPECT_EQ(OpenError(u"C:\\ro.txt", ReadWrite), EACCES);
  EXPECT_EQ(OpenError(u"C:\\ro.txt", ReadOnly), 0);
  const struct {
    int mode;
    int result;
  } access[] = {{0, 0}, {4, 0}, {2, -1}, {6, -1}};
  // Modes 0 (existence) and 4 (read) succeed on the read-only file, while 2 (write) and 6 (read
  // and write) answer -1.
  for (const auto& c : access) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(_waccess(u"C:\\ro.txt", c.mode), c.result);
  }
  errno = 0;
  // Deleting a read-only file is refused with EACCES, and its content survives.
  EXPECT_EQ(_wunlink(u"C:\\ro.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadHostFile(u"C:\\ro.txt"), "data");
}

TEST_F(FilesTest, AnOpenFileCannotBeUnlinked) {
  WriteHostFile(u"C:\\busy.txt", "x");
  int fd = Open(u"C:\\busy.txt", ReadOnly);
  ASSERT_GE(fd, 0);
  errno = 0;
  // An unlink fails with EACCES while a descriptor is open. After the close it succeeds even
  // through the upper-case spelling, and a repeat reports ENOENT.
  EXPECT_EQ(_wunlink(u"C:\\busy.txt"), -1);
  EXPECT_EQ(errno, EACCES);
  _close(fd);
  EXPECT_EQ(_wunlink(u"C:\\BUSY.TXT"), 0);
  // _waccess on the removed file sets errno to ENOENT, which the next line checks before the
  // second unlink resets it.
  EXPECT_EQ(_waccess(u"C:\\busy.txt", 0), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(_wunlink(u"C:\\busy.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, FoldersCannotBeOpenedOrUnlinkedAsFiles) {
  std::filesystem::create_directories(Host(u"C:\\folder"));
  // A folder cannot be opened as a file in either mode. It still passes _waccess for mode 6, as
  // the last line checks.
  EXPECT_EQ(OpenError(u"C:\\folder", ReadOnly), EACCES);
  EXPECT_EQ(OpenError(u"C:\\folder", ReadWrite), EACCES);
  errno = 0;
  EXPECT_EQ(_wunlink(u"C:\\folder"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(_waccess(u"C:\\folder", 6), 0);
}

TEST_F(FilesTest, SeekAnswersPositionsAndRefusesBadOnes) {
  WriteHostFile(u"C:\\ten.bin", "0123456789");
  int fd = Open(u"C:\\ten.bin", ReadOnly);
  ASSERT_GE(fd, 0);
  const struct {
    LONG offset;
    int origin;
    LONG result;
    int error;
  } cases[] = {
      {4, SEEK_SET, 4, 0},         {2, SEEK_CUR, 6, 0},        {-1, SEEK_END, 9, 0}, {5, SEEK_END, 15, 0},
      {-20, SEEK_CUR, -1, EINVAL}, {-1, SEEK_SET, -1, EINVAL}, {0, 3, -1, EINVAL},   {0, SEEK_CUR, 15, 0},
  };
  // Positions chain from row to row in the ten-byte file: 4, then +2 gives 6, end-1 gives 9, and
  // end+5 gives 15, past the end. A seek to 15-20 = -5, or to -1 from the start, fails with EINVAL
  // and does not move, so the last row still reads 15.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
    errno = 0;
    EXPECT_EQ(_lseek(fd, c.offset, c.origin), c.result);
    EXPECT_EQ(errno, c.error);
  }
  char byte = 0;
  // Position 15 lies past the 10-byte end, so the read answers 0 and does not fail.
  EXPECT_EQ(_read(fd, &byte, 1), 0) << "reading past the end";
  _close(fd);
}

TEST_F(FilesTest, SizesBeyondThirtyTwoBitsAreRefusedNotWrapped) {
  WriteHostFile(u"C:\\big.bin", "");
  // 0x90000000 bytes is more than the largest positive 32-bit value. The end offset cannot fit the
  // LONG that _lseek returns or the 32-bit st_size, so the calls below must fail with EINVAL and
  // EOVERFLOW rather than wrap.
  std::filesystem::resize_file(Host(u"C:\\big.bin"), 0x90000000ull);
  int fd = Open(u"C:\\big.bin", ReadOnly);
  ASSERT_GE(fd, 0);
  errno = 0;
  EXPECT_EQ(_lseek(fd, 0, SEEK_END), -1);
  EXPECT_EQ(errno, EINVAL);
  struct _stat64i32 status;
  EXPECT_EQ(_fstat64i32(fd, &status), -1);
  EXPECT_EQ(errno, EOVERFLOW);
  EXPECT_EQ(_wstat64i32(u"C:\\big.bin", &status), -1);
  _close(fd);
}

TEST_F(FilesTest, ChsizeExtendsWithZerosKeepsThePositionAndNeedsWriteAccess) {
  int fd = Open(u"C:\\grow.bin", ReadWrite | _O_CREAT);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(_write(fd, "abc", 3), 3);
  // Growing from 3 to 6 bytes appends three zero bytes and leaves the position at 3, which the
  // next line checks.
  EXPECT_EQ(_chsize(fd, 6), 0);
  EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 3);
  EXPECT_EQ(ReadHostFile(u"C:\\grow.bin"), std::string("abc\0\0\0", 6));
  EXPECT_EQ(_chsize(fd, 2), 0);
  EXPECT_EQ(ReadHostFile(u"C:\\grow.bin"), "ab");
  errno = 0;
  // A negative size is refused with EINVAL, and the file stays at 2 bytes.
  EXPECT_EQ(_chsize(fd, -1), -1);
  EXPECT_EQ(errno, EINVAL);
  _close(fd);
  int reader = Open(u"C:\\grow.bin", ReadOnly);
  // A descriptor opened read-only cannot resize the file; the call fails with EACCES, and "ab" is
  // unchanged.
  EXPECT_EQ(_chsize(reader, 0), -1);
  EXPECT_EQ(errno, EACCES);
  _close(reader);
  EXPECT_EQ(ReadHostFile(u"C:\\grow.bin"), "ab");
}

TEST_F(FilesTest, UnknownOrClosedDescriptorsFailWithEbadf) {
  int fd = Open(u"C:\\x.bin", ReadWrite | _O_CREAT);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(_close(fd), 0);
  char buffer[4];
  struct _stat64i32 status;
  // The three descriptors are one just closed, -1, and 4096, which was never opened. errno is
  // cleared before each call so that a value left by an earlier call cannot satisfy the check.
  const int descriptors[] = {fd, -1, 4096};
  for (int bad : descriptors) {
    SCOPED_TRACE(bad);
    errno = 0;
    EXPECT_EQ(_read(bad, buffer, 4), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_write(bad, buffer, 4), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_lseek(bad, 0, SEEK_SET), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_chsize(bad, 0), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_fstat64i32(bad, &status), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_close(bad), -1);
    EXPECT_EQ(errno, EBADF);
  }
}

TEST_F(FilesTest, StatReportsWindowsModesAndRefusesATrailingSeparatorBelowARoot) {
  WriteHostFile(u"C:\\dir\\file.txt", "12345");
  // Created with _S_IREAD only, so its mode differs from file.txt's.
  int ro = Open(u"C:\\dir\\ro.txt", ReadWrite | _O_CREAT, _SH_DENYNO, nullptr, _S_IREAD);
  _close(ro);
  const struct {
    const char16_t* path;
    int result;
    unsigned short mode;
    LONG size;
    unsigned int drive;
  } cases[] = {
      {u"C:\\dir\\file.txt", 0, 0x81B6, 5, 2},
      {u"C:\\dir\\ro.txt", 0, 0x8124, 0, 2},
      {u"C:\\dir", 0, 0x41FF, 0, 2},
      {u"C:\\dir\\", -1, 0, 0, 0},
      {u"C:\\", 0, 0x41FF, 0, 2},
      {u"\\", 0, 0x41FF, 0, 2},
      {u"D:\\", 0, 0x41FF, 0, 3},
      {u"C:\\dir\\file.txt\\", -1, 0, 0, 0},
      {u"C:\\nothing", -1, 0, 0, 0},
  };
  // The wide call and the narrow call, given the UTF-8 spelling, must agree. Both fail with ENOENT
  // on a trailing separator after a folder or file name below a root, but not on a drive root
  // itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    struct _stat64i32 wide = {};
    struct _stat64i32 narrow = {};
    EXPECT_EQ(_wstat64i32(c.path, &wide), c.result);
    EXPECT_EQ(_stat64i32(Platform::ToUtf8(c.path).c_str(), &narrow), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, ENOENT);
      continue;
    }
    EXPECT_EQ(wide.st_mode, c.mode);
    // Size is compared for regular files only; the size of a directory row is not checked.
    if ((c.mode & _S_IFMT) == _S_IFREG) {
      EXPECT_EQ(wide.st_size, c.size);
    }
    // The table expects st_dev 2 for drive C and 3 for D. "\" with no drive counts as C.
    EXPECT_EQ(wide.st_dev, c.drive);
    EXPECT_EQ(narrow.st_mode, wide.st_mode);
    EXPECT_EQ(narrow.st_mtime, wide.st_mtime);
  }
}

TEST_F(FilesTest, NarrowStatReadsItsPathAsUtf8) {
  WriteHostFile(u"C:\\\u00c4rger \u20ac.txt", "abc");
  struct _stat64i32 status;
  // The narrow path holds, as UTF-8 bytes, the name written through the wide path above. It is
  // found only if the narrow stat decodes its argument as UTF-8.
  ASSERT_EQ(_stat64i32("C:\\\xc3\x84rger \xe2\x82\xac.txt", &status), 0);
  EXPECT_EQ(status.st_size, 3);
}

TEST_F(FilesTest, FstatMeasuresAnOpenFile) {
  WriteHostFile(u"C:\\seven.bin", "1234567");
  int fd = Open(u"C:\\seven.bin", ReadOnly);
  struct _stat64i32 status;
  ASSERT_EQ(_fstat64i32(fd, &status), 0);
  EXPECT_EQ(status.st_size, 7);
  EXPECT_EQ(status.st_mode & _S_IFMT, _S_IFREG);
  _close(fd);
}

TEST_F(FilesTest, AccessRefusesUnknownModes) {
  WriteHostFile(u"C:\\a.txt", "");
  // Only modes 0, 2, 4 and 6 succeed earlier in this file; each of these others fails with EINVAL.
  const int modes[] = {1, 3, 8, -1};
  for (int mode : modes) {
    SCOPED_TRACE(mode);
    errno = 0;
    EXPECT_EQ(_waccess(u"C:\\a.txt", mode), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

}  // namespace
