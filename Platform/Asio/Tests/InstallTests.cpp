/*
 * Tests InstallAsioDriver against the fixture's registry and file system. A full two-build
 * installation is read back value by value in each view, and a one-build installation and seven
 * spoiled ones check what is left unwritten. A last test has COM create the installed server from
 * the registration alone. The registry store is reset before each test, so every test starts empty
 * and the refusal cases can check that no key exists.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Asio/Asio.h"
#include "Platform/Asio/Install.h"
#include "Platform/Com/Com.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

namespace {

using Platform::Asio::DriverInstallation;
using Platform::Asio::InstallAsioDriver;

constexpr CLSID ClassId = Platform::GuidLiteral("6f1d1f5e-8f0a-4c55-9a55-0b5d1c2e7a01");
// The same class id in the text form the installer writes: uppercase, in braces.
constexpr const char16_t* ClassKey = u"{6F1D1F5E-8F0A-4C55-9A55-0B5D1C2E7A01}";
constexpr const char16_t* DriverKey = u"Software\\Maker\\Audio\\Drivers\\{6F1D1F5E-8F0A-4C55-9A55-0B5D1C2E7A01}";

class InstallTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Registry contents live in a single store, so each test starts from an empty registry.
    Platform::Registry::RegistryStore::Instance().Reset();
  }

  // Both builds are installed, with values split over both views. SoftwarePath appears in both
  // views with different text, so a value written to the wrong view reads back as the wrong text.
  static DriverInstallation Both() {
    return DriverInstallation{ClassId,
                              u"Test ASIO",
                              u"C:\\Program Files\\Maker\\Driver64.dll",
                              u"C:\\Program Files (x86)\\Maker\\Driver32.dll",
                              DriverKey,
                              {{KEY_WOW64_32KEY, u"DriverName", u"Test"},
                               {KEY_WOW64_32KEY, u"SoftwarePath", u"C:\\Program Files (x86)\\Maker"},
                               {KEY_WOW64_64KEY, u"SoftwarePath", u"C:\\Program Files\\Maker"},
                               {KEY_WOW64_64KEY, u"DeviceInterfaceLib", u"Linkbay.dll"}}};
  }

  // A REG_SZ value as read back in `view`, or nothing.
  static std::optional<std::u16string> Read(HKEY root, const std::u16string& path, REGSAM view, const char16_t* name) {
    HKEY key = nullptr;
    // A missing key reads as nothing, the same as a missing value.
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return std::nullopt;
    char16_t text[300] = {};
    DWORD type = 0;
    // The size given leaves the last char16_t unwritten, so the zero-filled array stays
    // terminated: 600 bytes less 2 gives 598.
    DWORD size = sizeof text - sizeof(char16_t);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    // A value of another type also reads as nothing.
    if (status != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    return std::u16string(text);
  }
};

TEST_F(InstallTest, RegistersEachBuildForComAndForHostsInItsView) {
  ASSERT_EQ(InstallAsioDriver(Both()), ERROR_SUCCESS);
  struct Case {
    const char* what;
    HKEY root;
    std::u16string path;
    REGSAM view;
    const char16_t* name;
    std::u16string expected;
  };
  const std::u16string clsid64 = std::u16string(u"CLSID\\") + ClassKey;
  const std::u16string clsid32 = std::u16string(u"Wow6432Node\\CLSID\\") + ClassKey;
  // Twelve reads cover the class description, both builds' server entries, both ASIO keys and the
  // four driver values, each in the view it belongs to.
  for (const Case& c :
       {Case{"64 class", HKEY_CLASSES_ROOT, clsid64, 0, nullptr, u"Test ASIO"},
        Case{"64 server", HKEY_CLASSES_ROOT, clsid64 + u"\\InprocServer32", 0, nullptr,
             u"C:\\Program Files\\Maker\\Driver64.dll"},
        Case{"64 model", HKEY_CLASSES_ROOT, clsid64 + u"\\InprocServer32", 0, u"ThreadingModel", u"Apartment"},
        Case{"32 server", HKEY_CLASSES_ROOT, clsid32 + u"\\InprocServer32", 0, nullptr,
             u"C:\\Program Files (x86)\\Maker\\Driver32.dll"},
        Case{"32 model", HKEY_CLASSES_ROOT, clsid32 + u"\\InprocServer32", 0, u"ThreadingModel", u"Apartment"},
        Case{"64 asio id", HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Test ASIO", KEY_WOW64_64KEY, u"CLSID", ClassKey},
        Case{"64 asio text", HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Test ASIO", KEY_WOW64_64KEY, u"Description",
             u"Test ASIO"},
        Case{"32 asio id", HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Test ASIO", KEY_WOW64_32KEY, u"CLSID", ClassKey},
        Case{"32 name", HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_32KEY, u"DriverName", u"Test"},
        Case{"32 software", HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_32KEY, u"SoftwarePath",
             u"C:\\Program Files (x86)\\Maker"},
        Case{"64 software", HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_64KEY, u"SoftwarePath",
             u"C:\\Program Files\\Maker"},
        Case{"64 library", HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_64KEY, u"DeviceInterfaceLib", u"Linkbay.dll"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.root, c.path, c.view, c.name), c.expected);
  }
  // DriverName was written only in the 32-bit view and DeviceInterfaceLib only in the 64-bit view,
  // so reading each one in the other view finds nothing.
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_64KEY, u"DriverName"), std::nullopt)
      << "each value only in its view";
  EXPECT_EQ(Read(HKEY_LOCAL_MACHINE, DriverKey, KEY_WOW64_32KEY, u"DeviceInterfaceLib"), std::nullopt);
}

TEST_F(InstallTest, AOneWidthInstallationRegistersOnlyThatView) {
  DriverInstallation only64 = Both();
  // With the 32-bit library cleared, the installation is still valid and has one build.
  only64.library32.clear();
  ASSERT_EQ(InstallAsioDriver(only64), ERROR_SUCCESS);
  EXPECT_TRUE(Read(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Test ASIO", KEY_WOW64_64KEY, u"CLSID").has_value());
  EXPECT_FALSE(Read(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO\\Test ASIO", KEY_WOW64_32KEY, u"CLSID").has_value());
  // The optional converts to bool, so this checks that the 32-bit server entry is absent.
  EXPECT_FALSE(
      Read(HKEY_CLASSES_ROOT, std::u16string(u"Wow6432Node\\CLSID\\") + ClassKey + u"\\InprocServer32", 0, nullptr));
}

TEST_F(InstallTest, RefusesBadInstallationsAndWritesNothing) {
  struct Case {
    const char* what;
    void (*spoil)(DriverInstallation&);
  };
  // Each case spoils one field of the valid installation. The registry is reset only once per
  // test, so a case that wrote anything would also fail the checks of every later case.
  for (const Case& c :
       {Case{"no description", [](DriverInstallation& i) { i.description.clear(); }},
        Case{"description with a separator", [](DriverInstallation& i) { i.description = u"..\\Other"; }},
        Case{"no build",
             [](DriverInstallation& i) {
               i.library64.clear();
               i.library32.clear();
             }},
        Case{"relative library", [](DriverInstallation& i) { i.library64 = u"Driver64.dll"; }},
        Case{"library without a drive", [](DriverInstallation& i) { i.library32 = u"\\Maker\\Driver32.dll"; }},
        Case{"values without a key", [](DriverInstallation& i) { i.driverKey.clear(); }},
        Case{"value in no view", [](DriverInstallation& i) { i.driverValues[0].view = 0; }}}) {
    SCOPED_TRACE(c.what);
    DriverInstallation installation = Both();
    c.spoil(installation);
    EXPECT_EQ(InstallAsioDriver(installation), ERROR_INVALID_PARAMETER);
    HKEY key = nullptr;
    // Registration writes begin under these two keys, so their absence shows the refusal came
    // before any write.
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  }
}

TEST_F(InstallTest, AnInstalledServerIsCreatedThroughCom) {
  // Host maps the Windows path into the fixture's host folder, so the registered InprocServer32
  // path names a real file.
  const std::filesystem::path host = Host(u"C:\\Program Files\\Maker\\Driver64.dll");
  std::filesystem::create_directories(host.parent_path());
  // The test server library is copied to the place the 64-bit registration points to.
  std::filesystem::copy_file(TEST_SERVER_LIBRARY, host);
  ASSERT_EQ(InstallAsioDriver(Both()), ERROR_SUCCESS);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IUnknown* object = nullptr;
  // COM finds the library only through the class key just written.
  EXPECT_EQ(CoCreateInstance(ClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object)),
            S_OK);
  ASSERT_NE(object, nullptr);
  // Release answering 0 shows the created object held a single reference.
  EXPECT_EQ(object->Release(), 0u);
  CoUninitialize();
}

}  // namespace
