/*
 * Tests the mapping between Windows paths and host paths under the fixture's root, covering
 * ToHostPath, NormalizeWindowsPath, WindowsPathOfHostPath and SplitWindowsPath, and how host errno
 * values read as runtime errno and Win32 errors. Host paths put each drive in a folder named by
 * its upper-case letter below the root, and a path with no drive lands on C. The tables fix the
 * accepted spellings, the refused ones with their errno, and the case-insensitive lookup of
 * existing host names.
 */
#include "Platform/Win32/Files/Paths.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Process/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace {

using Platform::ToUtf8;
using Platform::Win32::NormalizeWindowsPath;
using Platform::Win32::SplitWindowsPath;
using Platform::Win32::ToHostPath;

class PathsTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(PathsTest, WindowsPathsMapBelowTheRootOneFolderPerDrive) {
  const struct {
    std::u16string_view path;
    std::string expected;
  } cases[] = {
      {u"C:\\Data\\a.txt", "/C/Data/a.txt"},
      {u"c:/Data/a.txt", "/C/Data/a.txt"},
      {u"\\Data\\a.txt", "/C/Data/a.txt"},
      {u"Data\\a.txt", "/C/Data/a.txt"},
      {u"C:Data\\a.txt", "/C/Data/a.txt"},
      {u"d:\\x", "/D/x"},
      {u"C:\\a\\.\\b\\..\\c", "/C/a/c"},
      {u"C:\\a\\\\b", "/C/a/b"},
      {u"C:\\name.txt. ", "/C/name.txt"},
      {u"\\\\?\\C:\\x", "/C/x"},
      {u"C:\\dir\\", "/C/dir/"},
      {u"C:\\", "/C"},
      {u"C:\\Gr\u00f6\u00dfe\\\U0001F600.txt",
       "/C/Gr\xc3\xb6\xc3\x9f"
       "e/\xf0\x9f\x98\x80.txt"},
  };
  // Paths without a drive all land on C. ".", "..", doubled separators and a name's trailing dot
  // and space are dropped. A trailing separator is kept except on the drive root, and non-ASCII
  // characters become UTF-8, with a character beyond 16 bits taking four bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    std::string host;
    ASSERT_TRUE(ToHostPath(c.path, host));
    EXPECT_EQ(host, Root() + c.expected);
  }
}

TEST_F(PathsTest, DotDotNeverClimbsAboveTheDriveFolder) {
  const std::u16string_view cases[] = {u"C:\\..\\..\\etc\\passwd", u"\\..\\etc\\passwd", u"..\\..\\etc\\passwd",
                                       u"C:\\x\\..\\..\\..\\etc\\passwd", u"C:/../etc/passwd"};
  // ".." at the drive folder stays there, so every spelling ends at C/etc/passwd below the root,
  // never at the host's own /etc.
  for (std::u16string_view path : cases) {
    SCOPED_TRACE(ToUtf8(path));
    std::string host;
    ASSERT_TRUE(ToHostPath(path, host));
    EXPECT_EQ(host, Root() + "/C/etc/passwd");
  }
}

TEST_F(PathsTest, RefusesNetworkDevicePathsAndForbiddenCharacters) {
  const struct {
    std::u16string_view path;
    int error;
  } cases[] = {
      {u"\\\\server\\share\\x", EINVAL},
      {u"//server/share/x", EINVAL},
      {u"\\\\.\\pipe\\x", EINVAL},
      {u"\\\\?\\UNC\\server\\x", EINVAL},
      {u"C:\\a<b", EINVAL},
      {u"C:\\a>b", EINVAL},
      {u"C:\\a:b", EINVAL},
      {u"C:\\a|b", EINVAL},
      {u"C:\\a\"b", EINVAL},
      {u"C:\\a?b", EINVAL},
      {u"C:\\a*b", EINVAL},
      {u"C:\\a\x01"
       u"b",
       EINVAL},
      {u"1:\\x", EINVAL},
      {u"", ENOENT},
  };
  // A refused path leaves host as it was and sets errno. The error is EINVAL for network and
  // device prefixes, forbidden and control characters, and a non-letter drive, and ENOENT for the
  // empty path.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    std::string host = "unchanged";
    errno = 0;
    EXPECT_FALSE(ToHostPath(c.path, host));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(host, "unchanged");
  }
}

TEST_F(PathsTest, ExistingNamesAreFoundWhateverTheirLetterCase) {
  // The host names differ in case from the Windows spellings below. Existing components take the
  // host's spelling, while components not found, even a whole new folder, keep the caller's.
  std::filesystem::create_directories(Root() + "/C/Program Data/Orvanta");
  std::ofstream(Root() + "/C/Program Data/Orvanta/Readme.TXT") << "x";
  const struct {
    std::u16string_view path;
    std::string expected;
  } cases[] = {
      {u"c:\\PROGRAM DATA\\orvanta\\readme.txt", "/C/Program Data/Orvanta/Readme.TXT"},
      {u"C:\\Program Data\\ORVANTA\\New File.txt", "/C/Program Data/Orvanta/New File.txt"},
      {u"C:\\program data\\New\\Deeper.txt", "/C/Program Data/New/Deeper.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(Host(c.path), Root() + c.expected);
  }
}

TEST_F(PathsTest, AnExactNameWinsOverOneThatDiffersInCase) {
  std::filesystem::create_directories(Root() + "/C");
  std::ofstream(Root() + "/C/a.txt") << "lower";
  std::ofstream(Root() + "/C/A.TXT") << "upper";
  // Where both spellings exist, an exact match picks its own file.
  EXPECT_EQ(Host(u"C:\\A.TXT"), Root() + "/C/A.TXT");
  EXPECT_EQ(Host(u"C:\\a.txt"), Root() + "/C/a.txt");
  // Neither matches exactly: the choice is the same on every run.
  EXPECT_EQ(Host(u"C:\\A.txt"), Root() + "/C/A.TXT");
}

TEST_F(PathsTest, NormalizesToTheDriveRootedBackslashForm) {
  const struct {
    std::u16string_view path;
    std::u16string_view expected;
  } cases[] = {
      {u"c:/a/./b\\..\\C", u"C:\\a\\C"},
      {u"\\x\\y\\", u"C:\\x\\y\\"},
      {u"rel", u"C:\\rel"},
      {u"D:", u"D:\\"},
      {u"C:\\..", u"C:\\"},
      {u"e:\\\\", u"E:\\"},
  };
  // Each result has an upper-case drive and backslashes. A path without a drive gets C:, and ".."
  // at the root stays at the root.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    std::u16string normalized;
    ASSERT_TRUE(NormalizeWindowsPath(c.path, normalized));
    EXPECT_EQ(normalized, c.expected);
  }
}

TEST_F(PathsTest, HostPathsInsideTheRootBecomeTheirWindowsPathsOthersNone) {
  const std::string root = Platform::Win32::FileSystemRoot();
  const struct {
    std::string host;
    std::u16string_view expected;  // empty: no Windows path
  } cases[] = {
      {root + "/C/Data/a.txt", u"C:\\Data\\a.txt"},
      {root + "/D/My Song \xC3\xA9.wav", u"D:\\My Song \u00E9.wav"},
      {root + "/C", u"C:\\"},
      {root + "/C/dir/", u"C:\\dir\\"},
      {root + "/C/../../etc/passwd", u""},
      {root + "/C/./a", u""},
      {root + "/C//a", u""},
      {root + "/C/a?b", u""},
      {root + "/C/a.", u""},
      {root + "/C/\xFF", u""},
      {root + "/c/a", u""},
      {root + "/CD/a", u""},
      {root + "/", u""},
      {root + "x/C/a", u""},
      {"/etc/passwd", u""},
  };
  // Only host paths spelled the way ToHostPath makes them convert back. ".", "..", a doubled
  // slash, a forbidden character, a trailing dot, invalid UTF-8, a lower-case or two-letter drive
  // folder, the bare root, and anything outside the root all give false. The root followed by "x"
  // shares its text but lies outside it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::u16string windowsPath = u"unchanged";
    EXPECT_EQ(Platform::Win32::WindowsPathOfHostPath(c.host, windowsPath), !c.expected.empty());
    EXPECT_EQ(windowsPath, c.expected.empty() ? u"unchanged" : c.expected);
  }
}

TEST(Paths, SplitKeepsTheSeparatorOfARootOnly) {
  const struct {
    std::u16string_view path;
    std::u16string_view folder;
    std::u16string_view name;
  } cases[] = {
      {u"C:\\dir\\*.ttf", u"C:\\dir", u"*.ttf"},
      {u"C:\\*", u"C:\\", u"*"},
      {u"\\x", u"\\", u"x"},
      {u"a/b\\c", u"a/b", u"c"},
      {u"name", u"", u"name"},
      {u"C:\\dir\\", u"C:\\dir", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    std::u16string_view folder;
    std::u16string_view name;
    SplitWindowsPath(c.path, folder, name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
}

TEST(Paths, HostErrorsReadAsTheWindowsOnes) {
  const struct {
    int hostErrno;
    int runtimeErrno;
    DWORD win32Error;
  } cases[] = {
      {ENOENT, ENOENT, ERROR_FILE_NOT_FOUND},      {ENOTDIR, ENOENT, ERROR_PATH_NOT_FOUND},
      {EISDIR, EACCES, ERROR_ACCESS_DENIED},       {EPERM, EACCES, ERROR_ACCESS_DENIED},
      {EEXIST, EEXIST, ERROR_ALREADY_EXISTS},      {EINVAL, EINVAL, ERROR_INVALID_NAME},
      {ENOSPC, ENOSPC, ERROR_DISK_FULL},           {ENAMETOOLONG, ENOENT, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {EMFILE, EMFILE, ERROR_TOO_MANY_OPEN_FILES},
  };
  // Several host errors merge for the runtime: ENOTDIR and ENAMETOOLONG become ENOENT, and EISDIR
  // and EPERM become EACCES. The Win32 codes keep some of them apart, so ENOTDIR gives
  // ERROR_PATH_NOT_FOUND, not ERROR_FILE_NOT_FOUND.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostErrno);
    EXPECT_EQ(Platform::Win32::RuntimeErrno(c.hostErrno), c.runtimeErrno);
    EXPECT_EQ(Platform::Win32::Win32ErrorOfErrno(c.hostErrno), c.win32Error);
  }
}

}  // namespace
