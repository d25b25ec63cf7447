/*
 * Tests in-process object creation against a test server library copied into the test file system
 * and registered under HKEY_CLASSES_ROOT. They cover QueryInterface, unloading by
 * CoFreeUnusedLibraries only once no object is alive, and errors for absent or malformed
 * registrations and libraries. They also cover apartment rules, the 32-bit registry view, and
 * creations that run while servers are freed. Each test starts from an empty registry with COM
 * initialized apartment-threaded, and ends by checking that CoUninitialize unloaded the server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Base/Utf.h"
#include "Platform/Com/Com.h"
#include "Platform/Com/Tests/TestServer/TestServer.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"
#include "Platform/Win32/Process/ProcessBitness.h"

namespace {

using ComTestServer::ITestAnswer;
using ComTestServer::ITestAnswerId;
using ComTestServer::TestClassId;

constexpr const char16_t* ServerPath = u"C:\\Program Files\\Test\\TestServer.dll";

class ComTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    // ServerPath is a Windows path. The library is copied to where that path lands on the host,
    // overwriting any copy an earlier test left.
    const std::filesystem::path host = Host(ServerPath);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(TEST_SERVER_LIBRARY, host, std::filesystem::copy_options::overwrite_existing);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }

  void TearDown() override {
    CoUninitialize();
    EXPECT_FALSE(ServerLoaded()) << "the last CoUninitialize unloads every server";
    // A test may switch the process to 32-bit, so 64-bit is restored for the next one.
    Platform::Win32::SetProcessIs32Bit(false);
    FileSystemTest::TearDown();
  }

  // Writes the class's InprocServer32 default value, as bytes of the given type.
  static void Register(std::u16string_view classesKey, const void* data, DWORD size, DWORD type = REG_SZ) {
    const std::u16string keyPath =
        std::u16string(classesKey) + Platform::FormatGuidWide(TestClassId, false) + u"\\InprocServer32";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void RegisterPath(std::u16string_view path, std::u16string_view classesKey = u"CLSID\\") {
    const std::u16string text(path);
    // The size counts the terminator, so the value is a terminated REG_SZ.
    Register(classesKey, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  }

  bool ServerLoaded() { return Platform::Win32::Testing::IsLoadedOnHost(Host(ServerPath)); }

  static ITestAnswer* Create(HRESULT expected = S_OK) {
    // Seeded non-null, so a failing case shows that CoCreateInstance cleared the out pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(TestClassId, nullptr, CLSCTX_INPROC_SERVER, ITestAnswerId, &object), expected);
    if (FAILED(expected)) {
      EXPECT_EQ(object, nullptr);
    }
    return static_cast<ITestAnswer*>(object);
  }
};

TEST_F(ComTest, CreatesAnObjectFromTheRegisteredServer) {
  RegisterPath(ServerPath);
  ITestAnswer* answer = Create();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Answer(), 42);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(answer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // The IUnknown pointer added a reference, so 1 remains, answer's own, until the next Release.
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(answer->Release(), 0u);
}

TEST_F(ComTest, FreeUnusedLibrariesUnloadsAServerOnlyWhenItAllows) {
  RegisterPath(ServerPath);
  ITestAnswer* first = Create();
  ITestAnswer* second = Create();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->Release();
  // Only the first object is gone, so the server has to stay loaded.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded()) << "an object is still alive";
  EXPECT_EQ(second->Answer(), 42);
  second->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());

  ITestAnswer* again = Create();
  ASSERT_NE(again, nullptr) << "a class is loaded again after its server was unloaded";
  again->Release();
}

TEST_F(ComTest, ServerErrorsPassThroughAndLeaveNoObject) {
  RegisterPath(ServerPath);
  void* object = reinterpret_cast<void*>(1);
  constexpr IID Unknown = Platform::GuidLiteral("00000000-1111-2222-3333-444444444444");
  EXPECT_EQ(CoCreateInstance(TestClassId, nullptr, CLSCTX_INPROC_SERVER, Unknown, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // Any non-null outer asks for aggregation, which the server refuses.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&object);
  EXPECT_EQ(CoCreateInstance(TestClassId, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object), CLASS_E_NOAGGREGATION);
  // A null out pointer is refused before anything is created.
  EXPECT_EQ(CoCreateInstance(TestClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ComTest, RefusesMissingOrMalformedRegistrations) {
  // Nothing is registered yet.
  Create(REGDB_E_CLASSNOTREG);
  struct Case {
    const char* what;
    std::u16string data;
    DWORD type;
    HRESULT expected;
  };
  const std::u16string path(ServerPath);
  const std::u16string tooLong = u"C:\\" + std::u16string(MAX_PATH, u'x') + u".dll";
  // Each case overwrites the same default value. The first four are rejected as unusable
  // registrations; the last two pass the registry checks, but no library is found at the name.
  for (const Case& c :
       {Case{"unterminated", path, REG_SZ, REGDB_E_CLASSNOTREG},
        Case{"another type", path + u'\0', REG_EXPAND_SZ, REGDB_E_CLASSNOTREG},
        Case{"too long", tooLong + u'\0', REG_SZ, REGDB_E_CLASSNOTREG},
        Case{"empty", std::u16string(1, u'\0'), REG_SZ, REGDB_E_CLASSNOTREG},
        Case{"bare name", std::u16string(u"TestServer.dll") + u'\0', REG_SZ, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)},
        Case{"missing library", std::u16string(u"C:\\Nowhere\\TestServer.dll") + u'\0', REG_SZ,
             HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)}}) {
    SCOPED_TRACE(c.what);
    Register(u"CLSID\\", c.data.data(), static_cast<DWORD>(c.data.size() * sizeof(WCHAR)), c.type);
    Create(c.expected);
  }
}

TEST_F(ComTest, ALibraryWithoutDllGetClassObjectIsAnErrorInTheLibrary) {
  const std::filesystem::path host = Host(u"C:\\Lib\\Plain.dll");
  std::filesystem::create_directories(host.parent_path());
  std::filesystem::copy_file(PLAIN_LIBRARY, host);
  RegisterPath(u"C:\\Lib\\Plain.dll");
  // Without the export the creation fails, and the library is not left loaded.
  Create(CO_E_ERRORINDLL);
  EXPECT_FALSE(Platform::Win32::Testing::IsLoadedOnHost(host.string()));
}

TEST_F(ComTest, NeedsCoInitializeAndAnInProcessContext) {
  RegisterPath(ServerPath);
  void* object = nullptr;
  // A local-server request finds no class, even though an in-process one is registered.
  EXPECT_EQ(CoCreateInstance(TestClassId, nullptr, CLSCTX_LOCAL_SERVER, ITestAnswerId, &object), REGDB_E_CLASSNOTREG);
  // The thread is already apartment-threaded from SetUp, so the multithreaded model is refused.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  // A repeat in the same model answers S_FALSE and still needs its own CoUninitialize.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  HRESULT onOtherThread = S_OK;
  // A thread that never initialized COM cannot create objects.
  std::thread([&] {
    onOtherThread = CoCreateInstance(TestClassId, nullptr, CLSCTX_INPROC_SERVER, ITestAnswerId, &object);
  }).join();
  EXPECT_EQ(onOtherThread, CO_E_NOTINITIALIZED);
}

TEST_F(ComTest, AThirtyTwoBitProcessReadsTheThirtyTwoBitRegistrations) {
  // The 64-bit view names a missing library and the 32-bit view the real one, so each result shows
  // which view was read.
  RegisterPath(u"C:\\Elsewhere\\Missing.dll");
  RegisterPath(ServerPath, u"Wow6432Node\\CLSID\\");
  Platform::Win32::SetProcessIs32Bit(true);
  ITestAnswer* answer = Create();
  ASSERT_NE(answer, nullptr);
  answer->Release();
  Platform::Win32::SetProcessIs32Bit(false);
  Create(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
}

// COM holds the server from the first creation; a later creation runs inside it while
// CoFreeUnusedLibraries, called from within DllGetClassObject, finds no object alive. The
// creation's own load must keep the library mapped until the server has answered.
TEST_F(ComTest, ACreationInProgressKeepsItsServerLoaded) {
  RegisterPath(ServerPath);
  // COM loads the server and keeps holding it after the object is gone.
  Create()->Release();
  // The test's own load, only to reach the hook export.
  const HMODULE ours = LoadLibraryW(ServerPath);
  ASSERT_NE(ours, nullptr);
  using SetHookFunction = void (*)(void (*)());
  const auto setHook = reinterpret_cast<SetHookFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(ours, "TestServerSetClassObjectHook")));
  ASSERT_NE(setHook, nullptr);
  // Static because the hook is a lambda without captures, converted to a plain function pointer.
  static std::string hostPath;
  hostPath = Host(ServerPath);
  setHook([] {
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Platform::Win32::Testing::IsLoadedOnHost(hostPath)) << "the server went while COM was inside it";
  });
  // Drops the test's load, so during the next creation the server stays mapped only by COM's hold
  // and that creation's own load.
  EXPECT_TRUE(FreeLibrary(ours));
  ITestAnswer* answer = Create();
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->Answer(), 42);
  answer->Release();
  // With the object released, freeing now has to unload the server.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

// Threads create objects while another frees unused libraries over and over: the table of servers
// is shared under COM's lock, and a creation in progress holds its own load of the library, so no
// creation runs in a server that was unloaded under it. (Objects are released after the freeing
// stops: a server's Release still running while its library goes is the race Windows answers
// with an unload delay.)
TEST_F(ComTest, CreationsRaceFreeUnusedLibrariesOnRealThreads) {
  RegisterPath(ServerPath);
  std::atomic<bool> creating{true};
  std::atomic<int> answers{0};
  std::mutex createdLock;
  std::vector<ITestAnswer*> created;
  // Frees over and over in its own multithreaded apartment until every creator has finished.
  std::thread freer([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    while (creating) CoFreeUnusedLibraries();
    CoUninitialize();
  });
  std::vector<std::thread> creators;
  for (int t = 0; t < 4; ++t) {
    creators.emplace_back([&] {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      for (int round = 0; round < 300; ++round) {
        void* object = nullptr;
        ASSERT_EQ(CoCreateInstance(TestClassId, nullptr, CLSCTX_INPROC_SERVER, ITestAnswerId, &object), S_OK);
        auto* answer = static_cast<ITestAnswer*>(object);
        if (answer->Answer() == 42) ++answers;
        // Creators push from their own threads, so the shared list is locked.
        std::lock_guard lock(createdLock);
        created.push_back(answer);
      }
      CoUninitialize();
    });
  }
  for (std::thread& creator : creators) creator.join();
  creating = false;
  freer.join();
  // Every one of the 4 × 300 = 1200 creations reached a working object.
  EXPECT_EQ(answers.load(), 4 * 300);
  // Released only after the freer stopped; one final free must then unload the server.
  for (ITestAnswer* answer : created) answer->Release();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

}  // namespace
