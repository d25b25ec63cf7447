/*
 * Tests the folder side of the Win32 layer against the fixture's host folder: searches with
 * FindFirstFileW, FindNextFileW and FindClose, CreateDirectoryW, GetLongPathNameW and
 * SHGetFolderPathW. The fixture counts open handles in SetUp and requires the same count in
 * TearDown, so every search and event a test opens must be closed. Names turns a whole search into
 * UTF-8 names, or a single "<error n>" entry. MakeSampleFolder builds a folder of mixed-case
 * files, a read-only file and a subfolder that several tests share.
 */
#include "Platform/Win32/Files/Folders.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/ShellFolders.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Platform::ToUtf8;

class FoldersTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Counted after the base SetUp, so handles opened by the base fixture are not taken for leaks.
    handlesBefore_ = Platform::Win32::OpenHandleCount();
  }
  void TearDown() override {
    EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesBefore_) << "search handles left open";
    FileSystemTest::TearDown();
  }

  // Every name a search finds, in order; "<error n>" when it finds nothing.
  static std::vector<std::string> Names(const char16_t* pattern) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern, &data);
    // GetLastError is read right after the failed FindFirstFileW, before another call can change
    // it.
    if (search == INVALID_HANDLE_VALUE) return {"<error " + std::to_string(GetLastError()) + ">"};
    std::vector<std::string> names;
    do {
      names.push_back(ToUtf8(data.cFileName));
    } while (FindNextFileW(search, &data));
    // The loop must have ended because the search ran out of names, not because of some other
    // error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return names;
  }

  void MakeSampleFolder() {
    WriteHostFile(u"C:\\dir\\b.txt", "bbb");
    WriteHostFile(u"C:\\dir\\A.TXT", "a");
    WriteHostFile(u"C:\\dir\\c.dat", "");
    WriteHostFile(u"C:\\dir\\r.txt", "read only");
    // Removing the host write bits is what makes the search report FILE_ATTRIBUTE_READONLY for
    // r.txt.
    chmod(Host(u"C:\\dir\\r.txt").c_str(), 0444);
    std::filesystem::create_directories(Host(u"C:\\dir\\Sub"));
  }

 private:
  // The handle count seen at SetUp, which TearDown compares against.
  size_t handlesBefore_ = 0;
};

using NameList = std::vector<std::string>;

TEST_F(FoldersTest, PatternsMatchWithoutCaseInUpperCaseNameOrder) {
  MakeSampleFolder();
  const struct {
    const char16_t* pattern;
    NameList expected;
  } cases[] = {
      {u"C:\\dir\\*", {".", "..", "A.TXT", "b.txt", "c.dat", "r.txt", "Sub"}},
      {u"C:\\dir\\*.*", {".", "..", "A.TXT", "b.txt", "c.dat", "r.txt", "Sub"}},
      {u"C:\\dir\\*.TxT", {"A.TXT", "b.txt", "r.txt"}},
      {u"c:/DIR/?.dat", {"c.dat"}},
      {u"C:\\dir\\*.", {".", "..", "Sub"}},
      {u"C:\\dir\\sub", {"Sub"}},
      {u"C:\\dir\\B.TXT", {"b.txt"}},
      {u"C:\\dir\\*b*", {"b.txt", "Sub"}},
      {u"C:\\dir\\nothing*", {"<error 2>"}},
      {u"C:\\missing\\*", {"<error 3>"}},
      {u"C:\\dir\\b.txt\\*", {"<error 3>"}},
      {u"C:\\dir\\", {"<error 2>"}},
      {u"C:\\dir\\a|b", {"<error 123>"}},
      {u"C:\\*", {"dir"}},
  };
  // Names come sorted by their upper-cased form, so A.TXT precedes b.txt and Sub follows r.txt.
  // "." and ".." appear only when searching inside a folder, not for C:\*, and "*." matches only
  // names without an extension. A missing name, a missing or non-folder parent, and a forbidden
  // character each give their own error number.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.pattern));
    EXPECT_EQ(Names(c.pattern), c.expected);
  }
}

TEST_F(FoldersTest, EntriesCarryAttributesSizesAndTimes) {
  MakeSampleFolder();
  // Access and modification times as utimensat takes them. The second, 1700000000 s plus 500 ns,
  // becomes the last-write time checked at the end.
  const timespec times[2] = {{1'600'000'000, 0}, {1'700'000'000, 500}};
  utimensat(AT_FDCWD, Host(u"C:\\dir\\b.txt").c_str(), times, 0);
  const struct {
    const char16_t* path;
    DWORD attributes;
    DWORD size;
  } cases[] = {
      {u"C:\\dir\\b.txt", FILE_ATTRIBUTE_ARCHIVE, 3},
      {u"C:\\dir\\r.txt", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY, 9},
      {u"C:\\dir\\Sub", FILE_ATTRIBUTE_DIRECTORY, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(c.path, &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    // Plain files carry ARCHIVE, the chmod-ed file adds READONLY, and the folder has DIRECTORY
    // alone. No short 8.3 name is ever filled in.
    EXPECT_EQ(data.dwFileAttributes, c.attributes);
    EXPECT_EQ(data.nFileSizeLow, c.size);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.cAlternateFileName[0], u'\0');
    FindClose(search);
  }
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"C:\\dir\\b.txt", &data);
  // (1700000000 s + 11644473600 s from 1601) in 100-ns units, plus 500 ns.
  const ULONGLONG expected = 133'444'736'000'000'005ull;
  EXPECT_EQ((static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime,
            expected);
  FindClose(search);
}

TEST_F(FoldersTest, SearchHandlesRefuseMisuse) {
  MakeSampleFolder();
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"C:\\dir\\c.dat", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // A search for one exact name has a single result, so the very first FindNextFileW reports
  // ERROR_NO_MORE_FILES.
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  // A second close of the same search fails with ERROR_INVALID_HANDLE, and the closed handle can
  // no longer continue the search.
  EXPECT_FALSE(FindClose(search));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Another kind of handle is no search and stays open.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(FindClose(event));
  EXPECT_FALSE(FindNextFileW(event, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The event must be closed here, or TearDown's handle count would flag it.
  EXPECT_TRUE(CloseHandle(event));
}

TEST_F(FoldersTest, CreateDirectoryReportsWhyItFailed) {
  WriteHostFile(u"C:\\file.txt", "x");
  const struct {
    const char16_t* path;
    BOOL result;
    DWORD error;
  } cases[] = {
      {u"C:\\New", TRUE, 0},
      {u"c:\\NEW", FALSE, ERROR_ALREADY_EXISTS},
      {u"C:\\New\\Deeper\\", TRUE, 0},
      {u"C:\\Missing\\Child", FALSE, ERROR_PATH_NOT_FOUND},
      {u"C:\\file.txt\\Child", FALSE, ERROR_PATH_NOT_FOUND},
      {u"C:\\file.txt", FALSE, ERROR_ALREADY_EXISTS},
      {u"C:\\a*b", FALSE, ERROR_INVALID_NAME},
  };
  // SetLastError(0) lets the successful rows check that no error was set. The rows depend on
  // order: C:\New must exist before the repeat with different case and before Deeper is made
  // inside it. A trailing separator is accepted.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryW(c.path, nullptr), c.result);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The check goes through the host path, proving Deeper was really created under New.
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/C/New/Deeper"));
}

TEST_F(FoldersTest, LongPathOfAnExistingPathIsThePathItself) {
  MakeSampleFolder();
  const std::u16string path = u"C:\\DIR\\b.txt";
  WCHAR buffer[MAX_PATH];
  // On success the count excludes the terminator: 12 for C:\DIR\b.txt. The path comes back as
  // given, upper-case DIR included, and is not respelled from the host.
  EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, MAX_PATH), path.size());
  EXPECT_EQ(std::u16string(buffer), path);

  WCHAR small[4] = {u'x', u'x', u'x', u'\0'};
  // When the buffer is too small, the answer is the size needed with the terminator, 13, and the
  // buffer is not written. A null buffer of size 0 gets the same answer.
  EXPECT_EQ(GetLongPathNameW(path.c_str(), small, 4), path.size() + 1);
  EXPECT_EQ(std::u16string(small), u"xxx") << "a buffer too small is left alone";
  EXPECT_EQ(GetLongPathNameW(path.c_str(), nullptr, 0), path.size() + 1);

  std::u16string inPlace = u"C:\\dir\\Sub";
  inPlace.resize(MAX_PATH);
  // Source and destination may be the same buffer. C:\dir\Sub is 10 characters long.
  EXPECT_EQ(GetLongPathNameW(inPlace.data(), inPlace.data(), MAX_PATH), 10u);
  EXPECT_EQ(std::u16string(inPlace.c_str()), u"C:\\dir\\Sub");
}

TEST_F(FoldersTest, LongPathOfNothingTellsAMissingFileFromAMissingFolder) {
  MakeSampleFolder();
  const struct {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"C:\\dir\\none.txt", ERROR_FILE_NOT_FOUND},
      {u"C:\\none\\none.txt", ERROR_PATH_NOT_FOUND},
      {u"C:\\dir\\b.txt\\x", ERROR_PATH_NOT_FOUND},
  };
  // A missing last component gives ERROR_FILE_NOT_FOUND, while a missing folder, or a file used as
  // a folder, gives ERROR_PATH_NOT_FOUND. The length is 0 in each case.
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetLongPathNameW(c.path, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FoldersTest, KnownFoldersLieOnDriveCAndAreCreatedOnRequest) {
  const struct {
    int folder;
    std::u16string_view prefix;
    std::u16string_view suffix;
  } cases[] = {
      {CSIDL_COMMON_APPDATA, u"C:\\ProgramData", u""},
      {CSIDL_LOCAL_APPDATA, u"C:\\Users\\", u"\\AppData\\Local"},
      {CSIDL_APPDATA, u"C:\\Users\\", u"\\AppData\\Roaming"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    WCHAR path[MAX_PATH] = u"stale";
    // Without a flag the folder must already exist; otherwise the call answers E_FAIL and empties
    // the buffer. CSIDL_FLAG_DONT_VERIFY answers the path without checking it, and
    // CSIDL_FLAG_CREATE makes the folder, after which the plain call succeeds.
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path), E_FAIL) << "not there yet";
    EXPECT_EQ(path[0], u'\0');
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    ASSERT_EQ(SHGetFolderPathW(nullptr, c.folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    std::u16string text(path);
    // The part between prefix and suffix is not fixed by these tests, so only the ends are
    // checked.
    EXPECT_TRUE(text.starts_with(c.prefix)) << ToUtf8(text);
    EXPECT_TRUE(text.ends_with(c.suffix)) << ToUtf8(text);
    EXPECT_TRUE(std::filesystem::is_directory(Host(text)));
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.folder, nullptr, SHGFP_TYPE_CURRENT, path), S_OK) << "there now";
  }
}

TEST_F(FoldersTest, FontsFolderHoldsLinksToTheInstalledTrueTypeFiles) {
  const std::u16string_view fonts[] = {u"DejaVuSans.ttf", u"DejaVuSans-Bold.ttf", u"LiberationSans-Regular.ttf",
                                       u"LiberationSans-Italic.ttf"};
  // Twice: links made by the first call stay as they are.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    WCHAR path[MAX_PATH] = u"stale";
    // The call succeeds with a token of -1 and the default type, and it answers the same path on
    // both passes.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, path), S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\Fonts");
    for (std::u16string_view font : fonts) {
      SCOPED_TRACE(ToUtf8(font));
      const std::filesystem::path file = Host(std::u16string(path) + u"\\" + std::u16string(font));
      // On the host each font entry is a symbolic link, and file_size follows it. A size over
      // 10000 therefore shows the link resolves to a real file.
      EXPECT_TRUE(std::filesystem::is_symlink(file));
      EXPECT_GT(std::filesystem::file_size(file), 10000u) << "the link reaches the font file";
    }
  }
}

TEST_F(FoldersTest, UnknownFolderIdsAreInvalidArguments) {
  const int folders[] = {0x0006, 0x0024, CSIDL_APPDATA | 0x1000, -1};
  for (int folder : folders) {
    SCOPED_TRACE(folder);
    WCHAR path[MAX_PATH];
    // Each id, including CSIDL_APPDATA combined with 0x1000, is refused with E_INVALIDARG even
    // when creation is requested.
    EXPECT_EQ(SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
  }
}

}  // namespace
