/*
 * Tests run-time library loading against a small library copied into the root under Windows names.
 * Most tests install the library with Install, load it through the Windows calls, and call its
 * exports through Call. LoadedOnHost then checks whether the host still holds the library, so
 * reference counting shows up as real unloading. Tests that change the program folder set it back
 * to the default at the end.
 */
#include "Platform/Win32/Modules/Modules.h"

#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/SystemModules.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Process/Wow64.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Platform::Win32::Testing::FileSystemTest;

using AnswerFunction = int (*)();

class ModulesTest : public FileSystemTest {
 protected:
  // Puts the tiny library into the root under a Windows name.
  void Install(std::u16string_view windowsPath) {
    // Host maps the Windows path into the root; the parent folders are made first so that
    // copy_file can create the file.
    const std::filesystem::path host = Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(TINY_LIBRARY, host, std::filesystem::copy_options::overwrite_existing);
  }

  static int Call(HMODULE module, const char* name) {
    const FARPROC address = GetProcAddress(module, name);
    EXPECT_NE(address, nullptr) << name;
    // Answering -1 after the failed expectation lets a missing export fail the test without
    // calling null. The detour through void(*)() converts between function pointer types.
    return address == nullptr ? -1 : reinterpret_cast<AnswerFunction>(reinterpret_cast<void (*)()>(address))();
  }

  bool LoadedOnHost(std::u16string_view windowsPath) {
    // RTLD_NOLOAD asks without loading, so the check adds no reference of its own.
    return Platform::Win32::Testing::IsLoadedOnHost(Host(windowsPath));
  }

  static std::string FileName(HMODULE module) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
    // The length answered, not the terminator, bounds the string.
    return std::string(path, length);
  }
};

TEST_F(ModulesTest, LoadsByAbsoluteDrivePathAndBindsByName) {
  Install(u"C:\\Program Files\\Tiny\\Tiny.dll");
  // The case and separators differ from the installed name, yet the same file loads.
  const HMODULE module = LoadLibraryW(u"c:/program files/TINY/tiny.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Call(module, "TinyAnswer"), 42);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(LoadedOnHost(u"C:\\Program Files\\Tiny\\Tiny.dll"));
}

TEST_F(ModulesTest, LoadLibraryAReadsUtf8) {
  // The path holds a non-ASCII letter, so the narrow call must decode UTF-8 to reach the installed
  // file.
  Install(u"C:\\Bibliothèken\\Tiny.dll");
  const HMODULE module = LoadLibraryA("C:\\Bibliothèken\\Tiny.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(Call(module, "TinyAnswer"), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, RefusesAnythingButAnAbsoluteDrivePath) {
  Install(u"C:\\Tiny.dll");
  Install(u"C:\\Lib\\Tiny.dll");
  for (const char16_t* path : {u"Tiny.dll", u"Lib\\Tiny.dll", u"C:Lib\\Tiny.dll", u"\\Lib\\Tiny.dll", u"C:\\Lib\\..\\Lib\\Tiny.dll",
                               u"C:\\..\\Tiny.dll", u"\\\\server\\share\\Tiny.dll", u"\\\\.\\C:\\Lib\\Tiny.dll",
                               u"\\\\?\\C:\\Lib\\Tiny.dll", u"C:\\Lib\\Missing.dll", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(path));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryW(path), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
}

TEST_F(ModulesTest, FreeLibraryUnloadsOnlyWithTheLastReference) {
  Install(u"C:\\Lib\\Tiny.dll");
  const HMODULE first = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  ASSERT_NE(first, nullptr);
  // The library answers 1 here, 2 after the second load, and 1 again after a full unload; the last
  // shows that its state went with the unload.
  EXPECT_EQ(Call(first, "TinyLoadCount"), 1);
  const HMODULE second = LoadLibraryW(u"C:\\Lib\\Tiny.dll");
  ASSERT_EQ(second, first);
  EXPECT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(LoadedOnHost(u"C:\\Lib\\Tiny.dll"));
  EXPECT_EQ(Call(second, "TinyLoadCount"), 2) << "the library must stay loaded while one reference is left";
  EXPECT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(LoadedOnHost(u"C:\\Lib\\Tiny.dll"));
  SetLastError(ERROR_SUCCESS);
  // A third FreeLibrary finds no module left and must fail.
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
  // The cases are an unknown name, ordinal 1 (refused, as ordinals are unsupported), a stack
  // address that no load gave, and a null module.
  for (const Case& c : {Case{module, "NotThere", ERROR_PROC_NOT_FOUND}, Case{module, reinterpret_cast<LPCSTR>(1), ERROR_PROC_NOT_FOUND},
                        Case{reinterpret_cast<HMODULE>(&local), "TinyAnswer", ERROR_INVALID_HANDLE},
                        Case{nullptr, "TinyAnswer", ERROR_INVALID_HANDLE}}) {
    // An ordinal is a small integer, not text, so it must not be printed as a string.
    SCOPED_TRACE(IS_INTRESOURCE(c.name) ? "ordinal" : c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(ModulesTest, ModuleFileNameOfTheProgramLiesInTheProgramFolder) {
  Platform::Win32::SetProgramFolder(u"D:\\Apps\\Panel");
  WCHAR wide[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  const std::u16string path(wide, length);
  // The path is the folder just set plus the test program's file name.
  EXPECT_EQ(path, u"D:\\Apps\\Panel\\PlatformWin32Tests");
  char narrow[MAX_PATH] = {};
  EXPECT_EQ(GetModuleFileNameA(nullptr, narrow, MAX_PATH), length);
  EXPECT_EQ(Platform::ToUtf16(narrow), path);
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

TEST_F(ModulesTest, ModuleFileNameOfALibraryIsItsNormalisedPath) {
  Install(u"C:\\Lib\\Tiny.dll");
  const HMODULE module = LoadLibraryW(u"C:/Lib/./Tiny.dll");
  ASSERT_NE(module, nullptr);
  WCHAR path[MAX_PATH] = {};
  // 15 is the length of C:\Lib\Tiny.dll; the "./" and the forward slashes are gone from the stored
  // path.
  EXPECT_EQ(GetModuleFileNameW(module, path, MAX_PATH), 15u);
  EXPECT_EQ(std::u16string(path), u"C:\\Lib\\Tiny.dll");
  EXPECT_TRUE(FreeLibrary(module));
  SetLastError(ERROR_SUCCESS);
  // Once the last reference is dropped, the handle is unknown.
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
    // If a terminator were left out, the fill would show up in the string read back.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, c.size), c.answer);
    // The last error is not reset between cases, so the final case checks that success sets
    // ERROR_SUCCESS over the previous case's error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    if (c.size > 0) {
      EXPECT_EQ(std::string(buffer), c.narrow);
    }
  }
  WCHAR wide[4];
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, 4), 4u);
  EXPECT_EQ(std::u16string(wide), u"C:\\");
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

TEST_F(ModulesTest, SystemFolderFlagFindsABareNameInTheSystemFolderOnly) {
  Install(u"C:\\Windows\\System32\\tiny.dll");
  // The library is installed as tiny.dll and asked for as TINY.DLL; the path reported is the
  // system folder with the name appended as asked.
  const HMODULE module = LoadLibraryExA("TINY.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(FileName(module), "C:\\Windows\\System32\\TINY.DLL");
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(LoadedOnHost(u"C:\\Windows\\System32\\tiny.dll"));

  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(LoadLibraryExA("tiny.dll", nullptr, 0), nullptr) << "without the flag a bare name is not searched";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ModulesTest, SystemFolderFlagSearchesNoOtherFolder) {
  Install(u"C:\\Program Files\\Kestrel\\tiny.dll");
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
  // tiny.dll is bare but lies only in the program folder, which the flag does not search; the
  // other names are relative, drive-relative or empty.
  for (const char* name : {"tiny.dll", "..\\tiny.dll", "System32\\tiny.dll", "C:tiny.dll", ".", ""}) {
    SCOPED_TRACE(name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  const HMODULE byPath = LoadLibraryExA("C:\\Program Files\\Kestrel\\tiny.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(byPath, nullptr) << "an absolute path is taken as it stands";
  EXPECT_TRUE(FreeLibrary(byPath));
}

TEST_F(ModulesTest, LoadLibraryExRefusesOtherFlagsAndFileHandles) {
  Install(u"C:\\Windows\\System32\\tiny.dll");
  struct Case {
    HANDLE file;
    DWORD flags;
  };
  int local = 0;
  // Flags 0x1 and 0x8 are unsupported, an added 0x100 spoils the supported flag, and any file
  // handle is refused, even though tiny.dll lies in the system folder.
  for (const Case& c : {Case{nullptr, 0x1}, Case{nullptr, 0x8}, Case{nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32 | 0x100},
                        Case{&local, LOAD_LIBRARY_SEARCH_SYSTEM32}}) {
    SCOPED_TRACE(c.flags);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryExA("tiny.dll", c.file, c.flags), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
}

TEST_F(ModulesTest, ALibraryFindsItsOwnModuleFromAnAddressInside) {
  Install(u"D:\\Drivers\\Tiny.dll");
  const HMODULE loaded = LoadLibraryA("D:\\Drivers\\Tiny.dll");
  ASSERT_NE(loaded, nullptr);
  const FARPROC inside = GetProcAddress(loaded, "TinyAnswer");
  ASSERT_NE(inside, nullptr);

  HMODULE own = nullptr;
  // The address from GetProcAddress lies inside the library; UNCHANGED_REFCOUNT finds the module
  // without adding a reference.
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCSTR>(inside), &own));
  EXPECT_EQ(own, loaded);
  EXPECT_EQ(FileName(own), "D:\\Drivers\\Tiny.dll");

  HMODULE referenced = nullptr;
  // Without UNCHANGED_REFCOUNT the lookup adds a reference, so two FreeLibrary calls are needed
  // before the host unloads the library.
  ASSERT_TRUE(
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(inside), &referenced));
  EXPECT_EQ(referenced, loaded);
  EXPECT_TRUE(FreeLibrary(loaded));
  EXPECT_TRUE(LoadedOnHost(u"D:\\Drivers\\Tiny.dll")) << "the reference taken from the address keeps the library";
  EXPECT_TRUE(FreeLibrary(referenced));
  EXPECT_FALSE(LoadedOnHost(u"D:\\Drivers\\Tiny.dll"));
}

TEST_F(ModulesTest, AnAddressOfTheProgramNamesTheProgram) {
  Platform::Win32::SetProgramFolder(u"C:\\Hosts");
  HMODULE own = nullptr;
  static int inProgram = 0;
  // A static variable lies in the program's own image, not in a loaded library.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&inProgram), &own));
  EXPECT_EQ(own, GetModuleHandleW(nullptr));
  EXPECT_EQ(FileName(own), "C:\\Hosts\\PlatformWin32Tests");
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
}

TEST_F(ModulesTest, GetModuleHandleExRefusesNamesUnknownAddressesAndFlags) {
  int onStack = 0;
  struct Case {
    DWORD flags;
    const void* name;
    LONG error;
  };
  // Flag 0 asks for a name lookup, which is refused; 0x1 is an unsupported flag; a stack address
  // and null lie in no module.
  for (const Case& c : {Case{0, "Tiny.dll", ERROR_INVALID_PARAMETER},
                        Case{GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | 0x1, &onStack, ERROR_INVALID_PARAMETER},
                        Case{GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, &onStack, ERROR_MOD_NOT_FOUND},
                        Case{GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, nullptr, ERROR_MOD_NOT_FOUND}}) {
    SCOPED_TRACE(c.flags);
    // The module starts non-null, so the test sees that a failure clears it.
    HMODULE module = reinterpret_cast<HMODULE>(&onStack);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(GetModuleHandleExA(c.flags, static_cast<LPCSTR>(c.name), &module));
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
}

// kernel32 is there without loading; IsWow64Process answers the process's bitness through it.
TEST_F(ModulesTest, Kernel32GivesIsWow64ProcessAnsweringTheProcessBitness) {
  const HMODULE kernel = GetModuleHandleW(u"kernel32");
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"KERNEL32.DLL"), kernel);
  EXPECT_NE(kernel, GetModuleHandleW(nullptr));
  using IsWow64ProcessFunction = BOOL (*)(HANDLE, BOOL*);
  const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
  ASSERT_NE(isWow64Process, nullptr);
  for (const bool is32Bit : {true, false}) {
    SCOPED_TRACE(is32Bit);
    Platform::Win32::SetProcessIs32Bit(is32Bit);
    // 2 is neither TRUE nor FALSE, so a result left unwritten would fail the check.
    BOOL wow64 = 2;
    EXPECT_TRUE(isWow64Process(GetCurrentProcess(), &wow64));
    EXPECT_EQ(wow64, is32Bit ? TRUE : FALSE);
  }
  BOOL wow64 = FALSE;
  // A handle other than GetCurrentProcess() is refused.
  EXPECT_FALSE(isWow64Process(reinterpret_cast<HANDLE>(INT_PTR{4}), &wow64));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(isWow64Process(GetCurrentProcess(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ModulesTest, Kernel32ExportsNothingElseAndTheTestSwitchHidesIsWow64Process) {
  const HMODULE kernel = GetModuleHandleW(u"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  // CreateFileW is a real kernel32 name, yet only IsWow64Process is exported here.
  EXPECT_EQ(GetProcAddress(kernel, "CreateFileW"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  Platform::Win32::SetIsWow64ProcessExported(false);
  EXPECT_EQ(GetProcAddress(kernel, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Restored so that later tests find the export.
  Platform::Win32::SetIsWow64ProcessExported(true);
  EXPECT_NE(GetProcAddress(kernel, "IsWow64Process"), nullptr);
  EXPECT_EQ(GetModuleHandleW(u"user32"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
