/*
 * Tests the module loader against a small host library copied into the test file system under
 * Windows paths. It covers loading by absolute drive path despite case and separator differences,
 * UTF-8 narrow names, and refusal of every other path form. It also covers reference-counted
 * unloading, GetProcAddress errors, and GetModuleFileName for the program and for libraries,
 * including truncation to short buffers. The library exports TinyAnswer, expected to return 42,
 * and TinyLoadCount, expected to rise with each load and start over after an unload.
 */
#include "Platform/Win32/Modules.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Testing/FileSystemTest.h"
#include "Platform/Win32/Testing/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Platform::Win32::Testing::FileSystemTest;

using AnswerFunction = int (*)();

class ModulesTest : public FileSystemTest {
 protected:
  // Puts the tiny library into the root under a Windows name.
  void Install(std::u16string_view windowsPath) {
    // Host gives the place on the host file system that the Windows path maps to.
    const std::filesystem::path host = Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    // TINY_LIBRARY names the built library on the host; a second Install of the same path
    // overwrites the copy.
    std::filesystem::copy_file(TINY_LIBRARY, host, std::filesystem::copy_options::overwrite_existing);
  }

  static int Call(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    EXPECT_NE(address, nullptr) << name;
    // FARPROC goes through a plain function pointer before the cast to the real signature; -1
    // marks a missing export after the EXPECT has already failed.
    return address == nullptr ? -1 : reinterpret_cast<AnswerFunction>(reinterpret_cast<void (*)()>(address))();
  }

  bool LoadedOnHost(std::u16string_view windowsPath) {
    // Asks the host whether the file is still mapped, which shows whether FreeLibrary really
    // unloaded it.
    return Platform::Win32::Testing::IsLoadedOnHost(Host(windowsPath));
  }
};

TEST_F(ModulesTest, LoadsByAbsoluteDrivePathAndBindsByName) {
  Install(u"C:\\Program Files\\Tiny\\Tiny.dll");
  // Lower case and forward slashes still find the file that was installed with other case and
  // backslashes.
  const HMODULE module = LoadLibraryW(u"c:/program files/TINY/tiny.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Call(module, "TinyAnswer"), 42);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(LoadedOnHost(u"C:\\Program Files\\Tiny\\Tiny.dll"));
}

TEST_F(ModulesTest, LoadLibraryAReadsUtf8) {
  Install(u"C:\\Bibliothèken\\Tiny.dll");
  // The narrow name carries its non-ASCII letter as UTF-8 bytes and must reach the file installed
  // under the UTF-16 path.
  const HMODULE module = LoadLibraryA("C:\\Bibliothèken\\Tiny.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Call(module, "TinyAnswer"), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, RefusesAnythingButAnAbsoluteDrivePath) {
  Install(u"C:\\Tiny.dll");
  Install(u"C:\\Lib\\Tiny.dll");
  // Relative, drive-relative, rootless, UNC and device paths, .. segments, a missing file and an
  // empty name all give ERROR_MOD_NOT_FOUND, even though both installed files exist. A . segment
  // is accepted in a later test.
  for (const char16_t* path : {u"Tiny.dll", u"Lib\\Tiny.dll", u"C:Lib\\Tiny.dll", u"\\Lib\\Tiny.dll", u"C:\\Lib\\..\\Lib\\Tiny.dll",
                               u"C:\\..\\Tiny.dll", u"\\\\server\\share\\Tiny.dll", u"\\\\.\\C:\\Lib\\Tiny.dll",
                               u"\\\\?\\C:\\Lib\\Tiny.dll", u"C:\\Lib\\Missing.dll", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(path));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryW(path), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  // A null name fails as well; its error is not checked.
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST_F(ModulesTest, FreeLibraryUnloadsOnlyWithTheLastReference) {
  Install(u"C:\\Lib\\Tiny.dll");
  const HMODULE first = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Call(first, "TinyLoadCount"), 1);
  const HMODULE second = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  // A second load of the same path returns the same handle and adds a reference.
  ASSERT_EQ(second, first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(LoadedOnHost(u"C:\\Lib\\Tiny.dll"));
  EXPECT_EQ(Call(second, "TinyLoadCount"), 2) << "the library must stay loaded while one reference is left";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(LoadedOnHost(u"C:\\Lib\\Tiny.dll"));
  SetLastError(ERROR_SUCCESS);
  // Freeing a handle whose last reference is gone fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(FreeLibrary(second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  const HMODULE again = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Call(again, "TinyLoadCount"), 1) << "a fresh load starts from a fresh library";
  EXPECT_TRUE(FreeLibrary(again));
}

TEST_F(ModulesTest, GetProcAddressRefusesUnknownNamesAndModules) {
  Install(u"C:\\Lib\\Tiny.dll");
  const HMODULE module = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  ASSERT_NE(module, nullptr);
  struct Case {
    HMODULE module;
    LPCSTR name;
    LONG error;
  };
  int local = 0;
  // An unknown name and an ordinal, a name value that IS_INTRESOURCE accepts, give
  // ERROR_PROC_NOT_FOUND. A stack address or null as the module gives ERROR_INVALID_HANDLE.
  for (const Case& c : {Case{module, "NotThere", ERROR_PROC_NOT_FOUND}, Case{module, reinterpret_cast<LPCSTR>(1), ERROR_PROC_NOT_FOUND},
                        Case{reinterpret_cast<HMODULE>(&local), "TinyAnswer", ERROR_INVALID_HANDLE},
                        Case{nullptr, "TinyAnswer", ERROR_INVALID_HANDLE}}) {
    // An ordinal is not a string, so the trace labels it instead of printing it.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? "ordinal" : c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ModuleFileNameOfTheProgramLiesInTheProgramFolder) {
  // The program's file name is the program folder joined with the test executable's name.
  Platform::Win32::SetProgramFolder(u"D:\\Apps\\Panel");
  WCHAR wide[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  const std::u16string path(wide, length);
  EXPECT_EQ(path, u"D:\\Apps\\Panel\\PlatformWin32Tests");
  char narrow[MAX_PATH] = {};
  // The path is ASCII here, so the narrow form has the same length.
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), length);
  EXPECT_EQ(Platform::ToUtf16(narrow), path);
  // Puts back the folder the other tests expect.
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

TEST_F(ModulesTest, ModuleFileNameOfALibraryIsItsNormalisedPath) {
  Install(u"C:\\Lib\\Tiny.dll");
  // ./ and forward slashes are normalised away; the 15 counted below excludes the terminator.
  const HMODULE module = LoadLibraryW(u"C:/Lib/./Tiny.dll");
  ASSERT_NE(module, nullptr);
  WCHAR path[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH), 15u);
  EXPECT_EQ(std::u16string(path), u"C:\\Lib\\Tiny.dll");
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(ERROR_SUCCESS);
  // After the last free, the handle names no module.
  EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModulesTest, ModuleFileNameIsCutToTheBuffer) {
  Platform::Win32::SetProgramFolder(u"C:\\Ä");
  struct Case {
    DWORD size;
    DWORD answer;
    std::string narrow;
    LONG error;
  };
  // "C:\Ä\PlatformWin32Tests": the narrow form holds "Ä" as two bytes.
  for (const Case& c : {Case{6, 6, "C:\\Ä", ERROR_INSUFFICIENT_BUFFER}, Case{5, 5, "C:\\", ERROR_INSUFFICIENT_BUFFER},
                        Case{7, 7, "C:\\Ä\\", ERROR_INSUFFICIENT_BUFFER}, Case{1, 1, "", ERROR_INSUFFICIENT_BUFFER},
                        Case{0, 0, "", ERROR_INSUFFICIENT_BUFFER}, Case{100, 24, "C:\\Ä\\PlatformWin32Tests", ERROR_SUCCESS}}) {
    SCOPED_TRACE(c.size);
    char buffer[100];
    // Filled with 'x' so that a missing terminator would show in the compare.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // A cut result returns the buffer size and sets ERROR_INSUFFICIENT_BUFFER. The text stops at
    // the last whole character that leaves room for the terminator. Size 6 holds the 5 bytes of
    // C:\Ä; size 5 holds only C:\, because the two bytes of Ä would leave no room. A full fit
    // returns 24, the length without terminator.
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.answer);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    // Size 0 writes nothing, so there is no string to compare.
    if (c.size > 0) {
      EXPECT_EQ(std::string(buffer), c.narrow);
    }
  }
  WCHAR wide[4];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4), 4u);
  EXPECT_EQ(std::u16string(wide), u"C:\\");
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

}  // namespace
