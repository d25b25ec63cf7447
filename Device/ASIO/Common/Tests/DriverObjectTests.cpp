/*
 * Exercises the ASIO driver library as a COM in-process server. Each test copies the built library
 * to its install path on the test file system and registers it with a DriverName value. It then
 * creates objects through CoCreateInstance or through the library's own exports. Fixture helpers
 * rewrite or delete DriverName as raw bytes and unload the library, so each read of the name
 * starts fresh. TearDown requires the library to be unloaded, so every test must release every
 * object it made.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include <cstring>
#include <filesystem>
#include <string>

#include "Platform/Asio/Asio.h"
#include "Platform/Asio/Install.h"
#include "Platform/Com/Com.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"

namespace {

constexpr CLSID DriverClassId = Platform::GuidLiteral("56741447-a527-415f-bdb6-8538c7e05d71");
constexpr const char16_t* DriverPath = u"C:\\Program Files\\Orvanta\\KestrelAsio.dll";
constexpr const char16_t* DriverKey = u"Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

class DriverObjectTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The registry store is reset before each test, so each test starts without any driver key
    // from an earlier one.
    Platform::Registry::RegistryStore::Instance().Reset();
    // Host maps the Windows install path onto the test file system, and the built library is
    // copied there so LoadLibrary and CoCreateInstance find it at DriverPath.
    const std::filesystem::path host = Host(DriverPath);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(KESTREL_ASIO_LIBRARY, host, std::filesystem::copy_options::overwrite_existing);
    // COM must be initialised on this thread before any CoCreateInstance call in the tests.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }

  void TearDown() override {
    CoUninitialize();
    // This check runs after CoUninitialize, so a test that leaks a driver object or a server lock
    // fails here.
    EXPECT_FALSE(DriverLoaded());
    FileSystemTest::TearDown();
  }

  static void Install(std::u16string_view driverName) {
    // Registers the class under DriverKey and writes DriverName in the 32-bit registry view, which
    // the other helpers also open.
    ASSERT_EQ(Platform::Asio::InstallAsioDriver({DriverClassId,
                                                 u"Kestrel ASIO",
                                                 DriverPath,
                                                 u"",
                                                 DriverKey,
                                                 {{KEY_WOW64_32KEY, u"DriverName", std::u16string(driverName)}}}),
              ERROR_SUCCESS);
  }

  // Replaces "DriverName" with raw bytes of the given type.
  static void WriteDriverName(const void* data, DWORD size, DWORD type) {
    HKEY key = nullptr;
    // KEY_WOW64_32KEY matches the view that Install writes, so this replaces the same value the
    // driver reads.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, DriverKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The caller chooses size and type, so the bytes may lack a terminator or carry a non-REG_SZ
    // type on purpose.
    ASSERT_EQ(RegSetValueExA(key, "DriverName", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void DeleteDriverName() {
    HKEY key = nullptr;
    // The key must already exist, so Install has to run first.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, DriverKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteValueA(key, "DriverName"), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static IASIO* Create() {
    void* object = nullptr;
    // The class id is passed as the interface id too, as the driver answers its interface under
    // its class id. EXPECT rather than ASSERT lets the caller see a null pointer.
    EXPECT_EQ(CoCreateInstance(DriverClassId, nullptr, CLSCTX_INPROC_SERVER, DriverClassId, &object), S_OK);
    return static_cast<IASIO*>(object);
  }

  // The name a fresh load of the driver reports; the library is unloaded afterwards, so the next
  // call reads the registry again.
  static std::string NameOfFreshDriver() {
    IASIO* driver = Create();
    if (driver == nullptr) return "<no driver>";
    char name[64];
    // Filling with 'x' makes an unterminated or missing write visible, and strnlen caps the result
    // at 64 bytes.
    std::memset(name, 'x', sizeof(name));
    driver->getDriverName(name);
    driver->Release();
    // With the only object released, this lets COM unload the library.
    CoFreeUnusedLibraries();
    return std::string(name, strnlen(name, sizeof(name)));
  }

  template <typename Function>
  static Function Export(HMODULE library, const char* name) {
    // The result of GetProcAddress is first cast to a plain function pointer and then to the
    // exported signature, so both casts are between function pointer types.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
  }

  // The check is true while the copied library at the host path is loaded in this process.
  bool DriverLoaded() { return Platform::Win32::Testing::IsLoadedOnHost(Host(DriverPath)); }
};

TEST_F(DriverObjectTest, WithoutHardwareInitFailsAndTheNameStillAnswers) {
  Install(u"Kestrel");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  // Without hardware, init answers ASIOFalse, yet the other calls below still answer.
  EXPECT_EQ(driver->init(nullptr), ASIOFalse);
  char text[128];
  // The 'x' fill shows that getErrorMessage writes a terminated string.
  std::memset(text, 'x', sizeof(text));
  driver->getErrorMessage(text);
  EXPECT_STREQ(text, "No hardware was found.");
  char name[32];
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Kestrel ASIO") << "the driver reads the host's registry";
  // A null buffer must be tolerated without a crash.
  driver->getDriverName(nullptr);
  EXPECT_EQ(driver->getDriverVersion(), 0);
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 0);
  EXPECT_EQ(outputs, 0);
  // A count of 0 shows that Create's reference was the only one, so the object is gone and
  // TearDown can see the library unloaded.
  EXPECT_EQ(driver->Release(), 0u);
}

// The host's ASIODriverInfo, whose 124-byte errorMessage the host hands to getErrorMessage; sysRef
// follows it at once in a 32-bit host, after 4 bytes of padding in a 64-bit one.
template <class Reference>
struct HostDriverInfo {
  // The field sizes add up to 4 + 4 + 32 + 124 = 164, which is where sysRef starts.
  LONG asioVersion;
  LONG driverVersion;
  char name[32];
  char errorMessage[124];
  Reference sysRef;
};
// ULONG needs 4-byte alignment, so 164 stays. A pointer needs 8, so 164 is padded to 168.
static_assert(offsetof(HostDriverInfo<ULONG>, sysRef) == 164);
static_assert(offsetof(HostDriverInfo<void*>, sysRef) == 168);

// The error text stays inside the host's field: nothing after its terminator is written.
TEST_F(DriverObjectTest, TheErrorTextStaysInsideTheHostsRecord) {
  Install(u"Kestrel");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->init(nullptr), ASIOFalse);
  // The record is taken by value and filled with 0xA5, padding included, so any stray byte the
  // driver writes shows up.
  auto check = [&](auto info, const char* host) {
    SCOPED_TRACE(host);
    std::memset(&info, 0xA5, sizeof(info));
    driver->getErrorMessage(info.errorMessage);
    EXPECT_STREQ(info.errorMessage, "No hardware was found.");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&info);
    // For "No hardware was found." this is 40 + 22 + 1 = 63, so bytes 63 up to the record's end
    // (168 or 176) must keep 0xA5.
    const size_t written = offsetof(decltype(info), errorMessage) + std::strlen(info.errorMessage) + 1;
    for (size_t i = written; i < sizeof(info); ++i) EXPECT_EQ(bytes[i], 0xA5) << "byte " << i << " was written";
  };
  check(HostDriverInfo<ULONG>{}, "32-bit host");
  check(HostDriverInfo<void*>{}, "64-bit host");
  EXPECT_EQ(driver->Release(), 0u);
}

TEST_F(DriverObjectTest, AnswersItsInterfaceForTheClassIdAndNothingElse) {
  Install(u"Kestrel");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  void* asked = nullptr;
  // Querying with the class id returns the same pointer and adds a reference, so the count is 2.
  ASSERT_EQ(driver->QueryInterface(DriverClassId, &asked), S_OK);
  EXPECT_EQ(asked, static_cast<void*>(driver));
  IUnknown* unknown = nullptr;
  // The IUnknown query adds a third reference, which the count at 165 confirms.
  ASSERT_EQ(driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  ASSERT_NE(unknown, nullptr);
  // The non-null preset shows that a failed query clears the out pointer.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(driver->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(driver->QueryInterface(DriverClassId, nullptr), E_POINTER);
  // The count drops from 3 to 2. `asked` is the same object as `driver`, so the two driver
  // Releases below cover its reference too.
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(driver->Release(), 1u);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(DriverLoaded()) << "an object is still alive";
  EXPECT_EQ(driver->Release(), 0u);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(DriverLoaded()) << "with no object left the library unloads";
}

TEST_F(DriverObjectTest, ServesOnlyItsClassAndKnownInterfacesFromTheLibrary) {
  // The library is loaded directly, so its exports can be tested without COM's class lookup.
  HMODULE library = LoadLibraryW(DriverPath);
  ASSERT_NE(library, nullptr);
  const auto getClassObject = Export<DllGetClassObjectFunction>(library, "DllGetClassObject");
  const auto canUnloadNow = Export<DllCanUnloadNowFunction>(library, "DllCanUnloadNow");
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnloadNow, nullptr);
  constexpr CLSID Other = Platform::GuidLiteral("00000000-1111-2222-3333-444444444444");
  // The preset of 1 shows that each refusal nulls the out pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(Other, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(DriverClassId, Other, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(DriverClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(getClassObject(DriverClassId, IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  // The factory answers IUnknown with its own pointer.
  EXPECT_EQ(unknown, static_cast<IUnknown*>(factory));

  // The factory references held here do not count; only a server lock or a live object keeps the
  // library.
  EXPECT_EQ(canUnloadNow(), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "a server lock keeps the library";
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  // The only outer object this call is allowed with asks for IID_IUnknown (see the aggregation
  // test), so a non-null outer with the driver's interface id must be refused.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&object);
  EXPECT_EQ(factory->CreateInstance(outer, DriverClassId, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  IASIO* driver = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, DriverClassId, reinterpret_cast<void**>(&driver)), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "a live object keeps the library";
  driver->Release();
  EXPECT_EQ(canUnloadNow(), S_OK);
  // This balances LoadLibraryW so TearDown can find the library unloaded.
  FreeLibrary(library);
}

TEST_F(DriverObjectTest, AnAggregatedDriverForwardsItsUnknownToTheOuterObject) {
  // An outer object that counts what reaches it.
  struct Outer final : IUnknown {
    // Every query that reaches the outer object fails and is counted, which shows delegation
    // without handing out anything.
    HRESULT QueryInterface(REFIID, void** object) override {
      ++queries;
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }
    // The count starts at 1 for the test's own stake in the object on the stack.
    ULONG references = 1;
    int queries = 0;
  } outer;
  Install(u"Kestrel");
  IUnknown* inner = nullptr;
  // An aggregated object may only be created for IID_IUnknown, which returns the inner,
  // non-delegating unknown.
  ASSERT_EQ(CoCreateInstance(DriverClassId, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&inner)),
            S_OK);
  IASIO* driver = nullptr;
  // The query goes through the inner unknown and does not reach the outer QueryInterface, yet the
  // interface it returns is counted by the outer object.
  ASSERT_EQ(inner->QueryInterface(DriverClassId, reinterpret_cast<void**>(&driver)), S_OK);
  EXPECT_EQ(outer.references, 2u) << "an interface handed out is counted by the outer object";
  EXPECT_EQ(inner->AddRef(), 2u) << "the inner unknown counts its own references";
  inner->Release();
  driver->AddRef();
  EXPECT_EQ(outer.references, 3u) << "the driver's IUnknown calls reach the outer object";
  void* object = nullptr;
  // This query reaches the outer object, which refuses it. The result is ignored because only the
  // count matters.
  driver->QueryInterface(DriverClassId, &object);
  EXPECT_EQ(outer.queries, 1);
  driver->Release();
  driver->Release();
  // The two driver Releases undo the query at 228 and the AddRef at 232, which brings the outer
  // count back to its starting 1.
  EXPECT_EQ(outer.references, 1u);
  // Releasing the inner unknown's own last reference destroys the inner object.
  EXPECT_EQ(inner->Release(), 0u);
  CoFreeUnusedLibraries();
}

TEST_F(DriverObjectTest, NameIsCutSoTheSuffixFitsTheHostsBuffer) {
  struct Case {
    const char* what;
    std::string registryName;
    std::string expected;
  };
  // 26 bytes plus " ASIO" is 31, which with the terminator fills the host's 32-byte name field
  // exactly.
  const std::string longest(26, 'k');
  // "é" is two bytes: the cut never splits it.
  const std::string accented = std::string(25, 'k') + "\xC3\xA9" + "tail";
  // In the accented case, 25 'k' and two bytes for é give 27 bytes. A cut at 26 would split é, so
  // the cut falls back to 25.
  for (const Case& c : {Case{"short", "Kestrel", "Kestrel ASIO"},
                        Case{"exactly fits", longest, longest + " ASIO"},
                        Case{"one too long", longest + "x", longest + " ASIO"},
                        Case{"far too long", std::string(200, 'n'), std::string(26, 'n') + " ASIO"},
                        Case{"cut inside a character", accented, std::string(25, 'k') + " ASIO"}}) {
    SCOPED_TRACE(c.what);
    // Install recreates the key, and WriteDriverName then replaces its DriverName with the case's
    // bytes.
    Install(u"placeholder");
    // The size includes the terminator, so each of these values is a well-formed REG_SZ.
    WriteDriverName(c.registryName.c_str(), static_cast<DWORD>(c.registryName.size() + 1), REG_SZ);
    const std::string name = NameOfFreshDriver();
    EXPECT_EQ(name, c.expected);
    // The name must fit the 32-byte field together with its terminator.
    EXPECT_LT(name.size(), 32u);
  }
}

TEST_F(DriverObjectTest, UnusableDriverNameGivesAnEmptyNameAndIsReadAgain) {
  struct Case {
    const char* what;
    std::string bytes;
    DWORD type;
  };
  const std::string tooLong(260, 'n');
  // The length argument keeps the embedded terminator; only the type is wrong in this case.
  for (const Case& c : {Case{"another type", std::string("Kestrel\0", 8), REG_EXPAND_SZ},
                        Case{"unterminated", "Kestrel", REG_SZ},
                        Case{"260 bytes with its terminator", std::string(259, 'n') + '\0', REG_SZ},
                        Case{"longer than the buffer", tooLong + '\0', REG_SZ}}) {
    SCOPED_TRACE(c.what);
    Install(u"Kestrel");
    // For "unterminated", size() leaves out the string's own terminator, so the registry gets 7
    // bytes with no terminator.
    WriteDriverName(c.bytes.data(), static_cast<DWORD>(c.bytes.size()), c.type);
    EXPECT_EQ(NameOfFreshDriver(), "");
  }
  Install(u"Kestrel");
  // With the value deleted, a driver loaded now cannot read a name.
  DeleteDriverName();
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  char name[32];
  driver->getDriverName(name);
  EXPECT_STREQ(name, "") << "a missing value";
  // The same live object sees the restored value, so a failed read is not cached and is retried on
  // the next call.
  Install(u"Kestrel");
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Kestrel ASIO") << "a name that could not be read is read again";
  driver->Release();
  CoFreeUnusedLibraries();
}

}  // namespace
