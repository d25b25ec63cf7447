/*
 * Tests Qv::File against the fixture's host file system: opening with flag combinations, reads and
 * writes at an offset or the current position, shared ownership with delete-on-close, and the
 * static path helpers. Failing I/O calls raise std::runtime_error. The message starts "Runtime
 * Error : <cause> : Qv::File::<method> : " and names the source file and line, and RuntimeErrorOf
 * captures it for comparison. Paths are written in Windows form, and Host and Root turn them into
 * host paths for direct checks.
 */
#include "Device/QvFramework/Utilities/Storage/QvFile.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Qv::File;
using String = File::String;

// Short names for the flag bits combined with | in the tables.
constexpr ULONG ReadWrite = File::FlagReadWrite;
constexpr ULONG Create = File::FlagCreate;
constexpr ULONG Exclusive = File::FlagExclusive;
constexpr ULONG DeleteOnClose = File::FlagDeleteOnClose;

std::string Utf8(const String& text) { return Platform::ToUtf8(text.GetCString()); }

// The message of the runtime error `action` raises, or "<none>".
template <class Action>
std::string RuntimeErrorOf(Action action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // Reached only when nothing was thrown; exceptions of other types pass through to the test.
  return "<none>";
}

class QvFileTest : public Platform::Win32::Testing::FileSystemTest {};

// Create with Exclusive fails on an existing file, while Create alone opens it. A missing file
// without Create fails. old.txt keeps its text after every row, so no flag truncates.
TEST_F(QvFileTest, OpenFlagsDecideCreationAndNeverTruncate) {
  WriteHostFile(u"C:\\Data\\old.txt", "old text");
  const struct {
    const char16_t* name;
    ULONG flags;
    QVRESULT result;
  } cases[] = {
      {u"old.txt", Create | Exclusive | ReadWrite, E_FAIL},
      {u"old.txt", Create | ReadWrite, S_OK},
      {u"old.txt", File::FlagRead, S_OK},
      {u"missing.txt", ReadWrite, E_FAIL},
      {u"new.txt", Create | Exclusive | ReadWrite, S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    File file;
    EXPECT_EQ(file.Open(u"C:\\Data", c.name, c.flags), c.result);
    EXPECT_EQ(file.IsOpen(), c.result == S_OK);
    // Path and flags are recorded even when Open fails.
    EXPECT_EQ(Utf8(file.GetPath()), "C:\\Data\\" + Platform::ToUtf8(c.name));
    EXPECT_EQ(file.GetFlags(), c.flags);
    EXPECT_EQ(ReadHostFile(u"C:\\Data\\old.txt"), "old text");
  }
}

// The file was opened with the whole path as folder and an empty name, so GetName is empty. A
// second Open returns S_FALSE and keeps the first path, flags and descriptor.
TEST_F(QvFileTest, OpeningAnOpenFileChangesNothing) {
  WriteHostFile(u"C:\\a.txt", "a");
  WriteHostFile(u"C:\\b.txt", "b");
  File file(u"C:\\a.txt", u"", File::FlagRead);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(Utf8(file.GetName()), "");
  EXPECT_EQ(file.Open(u"C:", u"b.txt", ReadWrite), S_FALSE);
  EXPECT_EQ(Utf8(file.GetPath()), "C:\\a.txt");
  EXPECT_EQ(file.GetFlags(), File::FlagRead);
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1, 0), 1);
  EXPECT_EQ(byte, 'a');
}

TEST_F(QvFileTest, AnEmptyFolderStillGetsTheSeparator) {
  // An empty folder still gets a leading backslash, giving "\a.txt", which the fixture places at
  // C:\a.txt.
  File file(u"", u"a.txt", Create | ReadWrite);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(Utf8(file.GetPath()), "\\a.txt");
  EXPECT_EQ(Utf8(file.GetName()), "a.txt");
  EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\a.txt")));
}

// Empty folder and name raise "invalid pathname" and leave the file closed.
TEST_F(QvFileTest, AnEmptyPathIsAnInvalidPathname) {
  File file;
  const std::string message = RuntimeErrorOf([&] { file.Open(u"", u"", ReadWrite); });
  EXPECT_EQ(message.rfind("Runtime Error : invalid pathname : Qv::File::Open : ", 0), 0u) << message;
  EXPECT_NE(message.find("\\Utilities\\Storage\\QvFile.cpp : Line "), std::string::npos) << message;
  EXPECT_FALSE(file.IsOpen());
}

// Offset -1 means the current position. Writing "W" at 6 overwrites in place, so the length stays
// 11. Reading 5 bytes at 0 leaves the position at 5, so the next read returns the remaining 6
// bytes.
TEST_F(QvFileTest, ReadsAndWritesAtOffsetsOrTheCurrentPosition) {
  File file(u"C:\\", u"data.bin", Create | ReadWrite);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Write("hello world", 11, -1), 11);
  EXPECT_EQ(file.Write("W", 1, 6), 1);
  EXPECT_EQ(file.GetLength(), 11);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 5, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file.Read(buffer, 16, -1), 6) << "short at the end";
  EXPECT_EQ(std::string(buffer, 6), " World");
  EXPECT_EQ(file.Read(buffer, 16, -1), 0);
  // The origins work like lseek: 2 is the end (11 - 5 = 6), 1 is the current position (6 + 1 = 7),
  // 0 is the start. A negative result gives -1.
  EXPECT_EQ(file.Seek(-5, 2), 6);
  EXPECT_EQ(file.Seek(1, 1), 7);
  EXPECT_EQ(file.Seek(-100, 0), -1);
  EXPECT_EQ(file.Trunc(5), S_OK);
  EXPECT_EQ(file.GetLength(), 5);
  EXPECT_EQ(file.Read(buffer, 16, 0), 5);
}

// A read-only file refuses Write and Trunc with "file is read only". A negative offset other than
// -1 fails at lseek. A closed file fails at read when offset is -1, because no seek happens, and
// at lseek otherwise.
TEST_F(QvFileTest, FailuresRaiseRuntimeErrorsNamingTheCall) {
  WriteHostFile(u"C:\\ro.txt", "read only");
  File reader(u"C:\\ro.txt", u"", File::FlagRead);
  File closed;
  char buffer[4];
  const struct {
    const char* name;
    std::function<void()> action;
    std::string head;
  } cases[] = {
      {"write without read-write", [&] { reader.Write("x", 1, 0); },
       "Runtime Error : file is read only : Qv::File::Write"},
      {"trunc without read-write", [&] { reader.Trunc(0); }, "Runtime Error : file is read only : Qv::File::Trunc"},
      {"read at a bad offset", [&] { reader.Read(buffer, 1, -5); }, "Runtime Error : lseek : Qv::File::Read"},
      {"read of a closed file", [&] { closed.Read(buffer, 1, -1); }, "Runtime Error : read : Qv::File::Read"},
      {"read of a closed file at an offset", [&] { closed.Read(buffer, 1, 0); },
       "Runtime Error : lseek : Qv::File::Read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = RuntimeErrorOf(c.action);
    EXPECT_EQ(message.rfind(c.head + " : ", 0), 0u) << message;
    EXPECT_NE(message.find("\\QvFile.cpp : Line "), std::string::npos) << message;
  }
  EXPECT_EQ(ReadHostFile(u"C:\\ro.txt"), "read only") << "nothing was written";
  // Length and Seek on a closed file report 0 and -1 instead of raising.
  EXPECT_EQ(closed.GetLength(), 0);
  EXPECT_EQ(closed.Seek(0, 0), -1);
}

// On a writable file, offset -3 fails at lseek and a negative length fails at ftruncate. Opening
// inside a missing folder leaves the file closed, so a later write fails at write.
TEST_F(QvFileTest, ReadWriteFilesRaiseOnBadWritesAndTruncations) {
  File file(u"C:\\", u"w.bin", Create | ReadWrite);
  const std::string write = RuntimeErrorOf([&] { file.Write("x", 1, -3); });
  EXPECT_EQ(write.rfind("Runtime Error : lseek : Qv::File::Write : ", 0), 0u) << write;
  const std::string trunc = RuntimeErrorOf([&] { file.Trunc(-1); });
  EXPECT_EQ(trunc.rfind("Runtime Error : ftruncate : Qv::File::Trunc : ", 0), 0u) << trunc;
  File closed;
  closed.Open(u"C:\\missing", u"x", ReadWrite);
  const std::string closedWrite = RuntimeErrorOf([&] { closed.Write("x", 1, -1); });
  EXPECT_EQ(closedWrite.rfind("Runtime Error : write : Qv::File::Write : ", 0), 0u) << closedWrite;
}

// A copy shares the descriptor. Closing one owner leaves the file open and on disk. The last Close
// closes the descriptor and deletes the file, and a further Close still returns S_OK.
TEST_F(QvFileTest, TheLastOfTwoOwnersClosesAndDeletes) {
  File first(u"C:\\", u"temp.bin", Create | ReadWrite | DeleteOnClose);
  ASSERT_TRUE(first.IsOpen());
  File second(first);
  EXPECT_EQ(first.Close(), S_OK);
  EXPECT_FALSE(first.IsOpen());
  EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\temp.bin"))) << "the other owner still has it";
  EXPECT_EQ(second.Write("still open", 10, 0), 10);
  EXPECT_EQ(Platform::Win32::OpenDescriptorCount(), 1u);
  EXPECT_EQ(second.Close(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\temp.bin")));
  EXPECT_EQ(Platform::Win32::OpenDescriptorCount(), 0u);
  EXPECT_EQ(second.Close(), S_OK);
}

// Destructors release ownership the same way Close does.
TEST_F(QvFileTest, DestroyingTheLastOwnerClosesTheDescriptor) {
  {
    File file(u"C:\\", u"scoped.bin", Create | ReadWrite | DeleteOnClose);
    File copy(file);
    ASSERT_TRUE(copy.IsOpen());
  }
  EXPECT_EQ(Platform::Win32::OpenDescriptorCount(), 0u);
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\scoped.bin")));
}

// Each of the fifteen characters in the second row becomes '_'. Braces, brackets, quotes, '#', '-'
// and spaces pass through unchanged.
TEST(QvFilePaths, MakeValidFileNameReplacesTheFifteenCharacters) {
  const struct {
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"a/b:c", u"a_b_c"},
      {u"\\/:*?\"<>|&;,^()", u"_______________"},
      {u"Orvanta Audio {x} [y] 'z' #1 - ok.txt", u"Orvanta Audio {x} [y] 'z' #1 - ok.txt"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    EXPECT_EQ(File::MakeValidFileName(c.name), String(c.expected));
  }
}

// GetFileName cuts after the last backslash or slash, but returns the whole path when it ends in a
// separator. GetDirectory cuts only at the last backslash, so "a\b/c" gives "a" and a path without
// one is returned whole.
TEST(QvFilePaths, SplittingFollowsEachFunctionsSeparators) {
  const struct {
    const char16_t* path;
    const char16_t* fileName;
    const char16_t* directory;
    const char16_t* withoutExtension;
    bool endsWithSeparator;
  } cases[] = {
      {u"D:\\dir\\file.txt", u"file.txt", u"D:\\dir", u"D:\\dir\\file", false},
      {u"D:\\dir\\", u"D:\\dir\\", u"D:\\dir", u"D:\\dir\\", true},
      {u"a/b\\c", u"c", u"a/b", u"a/b\\c", false},
      {u"a\\b/c", u"c", u"a", u"a\\b/c", false},
      {u"name", u"name", u"name", u"name", false},
      {u".profile", u".profile", u".profile", u".profile", false},
      {u"D:\\x.y\\file", u"file", u"D:\\x.y", u"D:\\x", false},
      {u"a.b.c", u"a.b.c", u"a.b.c", u"a.b", false},
      {u"dir/", u"dir/", u"dir/", u"dir/", false},
      {u"", u"", u"", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    EXPECT_EQ(File::GetFileName(c.path), String(c.fileName));
    EXPECT_EQ(File::GetDirectory(c.path), String(c.directory));
    // RemoveExtension cuts at the last dot anywhere after the first character, even inside a
    // folder name ("D:\x.y\file" gives "D:\x"). It leaves ".profile" alone. EndsWithSeparator
    // checks only for a backslash, so "dir/" gives false.
    EXPECT_EQ(File::RemoveExtension(c.path), String(c.withoutExtension));
    EXPECT_EQ(File::EndsWithSeparator(c.path), c.endsWithSeparator);
  }
}

// A backslash is added unless the folder already ends in a backslash or a slash. An empty folder
// gives the name alone, and an empty name still gets the separator.
TEST(QvFilePaths, JoinPutsOneBackslashBetweenFolderAndName) {
  const struct {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;
  } cases[] = {
      {u"C:\\Skins", u"Images", u"C:\\Skins\\Images"},
      {u"C:\\Skins\\", u"Images", u"C:\\Skins\\Images"},
      {u"C:/Skins/", u"a.png", u"C:/Skins/a.png"},
      {u"::", u"a.png", u"::\\a.png"},
      {u"", u"a.png", u"a.png"},
      {u"C:\\Skins", u"", u"C:\\Skins\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.folder));
    EXPECT_EQ(File::JoinPath(c.folder, c.name), String(c.joined));
  }
}

// The comparison is case-sensitive. An empty suffix always matches, and a suffix longer than the
// text never does.
TEST(QvFilePaths, EndsWithComparesTheTailUnitByUnit) {
  const struct {
    const char16_t* text;
    const char16_t* suffix;
    bool expected;
  } cases[] = {
      {u"abc", u"bc", true},  {u"abc", u"BC", false}, {u"abc", u"", true},    {u"", u"", true},
      {u"bc", u"abc", false}, {u"abc", u"abc", true}, {u"abc", u"ab", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.text) + " / " + Platform::ToUtf8(c.suffix));
    EXPECT_EQ(String(c.text).EndsWith(c.suffix), c.expected);
  }
}

// A trailing backslash is dropped before the check, except after a drive such as "D:\", which
// counts as a directory with nothing in it. Matching ignores case, accepts non-ASCII names and
// does not expand wildcards. A file followed by a separator is neither a file nor a directory.
TEST_F(QvFileTest, IsDirectoryDropsATrailingSeparatorExceptAfterADrive) {
  WriteHostFile(u"C:\\data\\file.txt", "x");
  WriteHostFile(u"C:\\Gr\u00f6\u00dfe \u20ac\\file.txt", "x");
  const struct {
    const char16_t* path;
    bool isDirectory;
    bool isFile;
  } cases[] = {
      {u"C:\\Gr\u00f6\u00dfe \u20ac\\", true, false},
      {u"D:\\", true, false},         {u"C:\\data\\", true, false},         {u"C:\\data", true, false},
      {u"c:\\DATA", true, false},     {u"C:\\data\\file.txt", false, true}, {u"C:\\data\\file.txt\\", false, false},
      {u"C:\\missing", false, false}, {u"C:\\data\\*.txt", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    EXPECT_EQ(File::IsDirectory(c.path), c.isDirectory);
    EXPECT_EQ(File::IsFile(c.path), c.isFile);
  }
}

// S_OK when something was created and S_FALSE when the whole chain already exists. Forward slashes
// and a different case reuse the existing folders. A file in the chain or an invalid character
// gives E_FAIL.
TEST_F(QvFileTest, CreateDirectoryChainMakesEveryMissingFolder) {
  WriteHostFile(u"C:\\file.txt", "x");
  const struct {
    const char16_t* path;
    QVRESULT result;
  } cases[] = {
      {u"C:\\a\\b\\c", S_OK},    {u"C:\\a\\b\\c", S_FALSE},      {u"c:/A/b/d", S_OK},
      {u"C:\\file.txt", E_FAIL}, {u"C:\\file.txt\\sub", E_FAIL}, {u"C:\\bad|name\\x", E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    EXPECT_EQ(File::CreateDirectoryChain(c.path), c.result);
  }
  // "c:/A/b/d" added d beside c inside the existing a\b.
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/C/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(Root() + "/C/a/b/d"));
}

// The result is the number of matches, and the output is cleared first, so "stale" never survives.
// Matching ignores case, and the Sub.ttf folder is left out. A missing folder, or a file given as
// the folder, returns E_NOTIMPL.
TEST_F(QvFileTest, ListDirectoryGivesTheFullPathsOfMatchingPlainFiles) {
  WriteHostFile(u"C:\\Fonts\\b.ttf", "");
  WriteHostFile(u"C:\\Fonts\\A.TTF", "");
  WriteHostFile(u"C:\\Fonts\\c.otf", "");
  std::filesystem::create_directories(Host(u"C:\\Fonts\\Sub.ttf"));
  const struct {
    const char16_t* folder;
    const char16_t* pattern;
    QVRESULT result;
    std::vector<std::string> files;
  } cases[] = {
      {u"C:\\Fonts", u"*.ttf", 2, {"C:\\Fonts\\A.TTF", "C:\\Fonts\\b.ttf"}},
      {u"C:\\Fonts", u"*", 3, {"C:\\Fonts\\A.TTF", "C:\\Fonts\\b.ttf", "C:\\Fonts\\c.otf"}},
      {u"C:\\Fonts", u"*.fon", 0, {}},
      {u"C:\\Missing", u"*", E_NOTIMPL, {}},
      {u"C:\\Fonts\\b.ttf", u"*", E_NOTIMPL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.folder) + " " + Platform::ToUtf8(c.pattern));
    Qv::StringArrayT<WCHAR, char> files;
    files.Add(u"stale");
    EXPECT_EQ(File::ListDirectory(c.folder, c.pattern, files), c.result);
    std::vector<std::string> listed;
    for (ULONG i = 0; i < files.GetCount(); ++i) listed.push_back(Utf8(files.GetAt(i)));
    EXPECT_EQ(listed, c.files);
  }
}

// An existing path comes back unchanged, and a missing one is returned as given.
TEST_F(QvFileTest, TheLongPathOfAnExistingPathIsItself) {
  WriteHostFile(u"C:\\Program Files\\Orvanta\\x.dll", "");
  EXPECT_EQ(File::GetLongPath(u"C:\\Program Files\\Orvanta\\x.dll"), String(u"C:\\Program Files\\Orvanta\\x.dll"));
  EXPECT_EQ(File::GetLongPath(u"C:\\Nowhere\\x.dll"), String(u"C:\\Nowhere\\x.dll"));
}

}  // namespace
