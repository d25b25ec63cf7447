/*
 * Tests the Win32 registry calls against the process's registry store, which SetUp empties, and
 * against the process bitness flag, which picks the 32-bit or 64-bit view when a call names none.
 * The helpers create keys, write REG_SZ text with its terminator, and read text back through a
 * fresh open, so a test can compare what each view or root sees. Each test writes through one path
 * or view and reads through another. Its assertions are checked against stored bytes, sizes,
 * dispositions, enumeration order or error codes.
 */
#include "Platform/Win32/Files/Registry.h"

#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::u16string_view DriverKey = u"Software\\Orvanta\\Audio\\Drivers\\{56741447-a527-415f-bdb6-8538c7e05d71}";

// REG_SZ bytes including the terminator: n units become (n + 1) * sizeof(WCHAR) bytes, so
// "C:\\Kestrel" (10 units) gives 22 bytes.
std::vector<BYTE> Bytes(std::u16string_view text) {
  std::u16string terminated(text);
  terminated.push_back(u'\0');
  const auto* bytes = reinterpret_cast<const BYTE*>(terminated.data());
  return {bytes, bytes + terminated.size() * sizeof(WCHAR)};
}

class Win32RegistryTest : public ::testing::Test {
 protected:
  // The store is a process-wide singleton, so keys from an earlier test would otherwise still be
  // there. Bitness is process-wide too, and some tests switch it to 32-bit.
  void SetUp() override {
    Platform::Registry::RegistryStore::Instance().Reset();
    Platform::Win32::SetProcessIs32Bit(false);
  }
  // Runs even when an ASSERT ends the test body early, so a test left in 32-bit mode cannot change
  // the view of the next one.
  void TearDown() override { Platform::Win32::SetProcessIs32Bit(false); }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT works only in void functions. On failure
  // the returned key is null, and the failure names the path in UTF-8.
  static HKEY CreateKey(HKEY root, std::u16string_view path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, std::u16string(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << Platform::ToUtf8(path);
    return key;
  }

  // An ASSERT here returns only from this helper; the calling test keeps running after a failed
  // write.
  static void SetText(HKEY key, const char16_t* name, std::u16string_view text) {
    auto bytes = Bytes(text);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
  }

  // The text of a REG_SZ value read as a caller of `access` (view flags included) reads it.
  static std::u16string ReadText(HKEY root, std::u16string_view path, const char16_t* name, REGSAM access) {
    // The two markers can never equal real text, so a failed comparison shows whether the open or
    // the query failed.
    HKEY key;
    if (RegOpenKeyExW(root, std::u16string(path).c_str(), 0, access, &key) != ERROR_SUCCESS) return u"<no key>";
    // 256 bytes hold at most 127 units and a terminator. Longer text gets ERROR_MORE_DATA and
    // reads as "<no value>".
    std::vector<BYTE> data(256);
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
    // Relies on the stored terminator to end the string inside the buffer.
    return std::u16string(reinterpret_cast<const char16_t*>(data.data()));
  }
};

TEST_F(Win32RegistryTest, ThirtyTwoBitCallersSeeTheWow6432NodeSubtree) {
  // The driver writes the 32-bit view by its absolute path.
  UNICODE_STRING name;
  // The kernel call names the Wow6432Node path outright, so no view redirection applies to this
  // write.
  RtlInitUnicodeString(&name, u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta");
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE kernelKey;
  ASSERT_EQ(ZwCreateKey(&kernelKey, KEY_SET_VALUE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, nullptr),
            STATUS_SUCCESS);
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, u"DriverName");
  auto text32 = Bytes(u"Kestrel 32");
  ASSERT_EQ(ZwSetValueKey(kernelKey, &valueName, 0, REG_SZ, text32.data(), static_cast<ULONG>(text32.size())),
            STATUS_SUCCESS);
  ZwClose(kernelKey);
  // KEY_WOW64_64KEY forces the native view, so this key differs from the one written above.
  HKEY native = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvanta", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  SetText(native, u"DriverName", u"Kestrel 64");
  RegCloseKey(native);

  // Without a view flag, the process's bitness picks the view. An explicit KEY_WOW64_32KEY or
  // KEY_WOW64_64KEY overrides it in either kind of process.
  struct Case {
    bool process32;
    REGSAM flags;
    std::u16string expected;
  } cases[] = {
      {true, 0, u"Kestrel 32"},  {true, KEY_WOW64_32KEY, u"Kestrel 32"},  {true, KEY_WOW64_64KEY, u"Kestrel 64"},
      {false, 0, u"Kestrel 64"}, {false, KEY_WOW64_32KEY, u"Kestrel 32"}, {false, KEY_WOW64_64KEY, u"Kestrel 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "32-bit process " << c.process32 << ", flags 0x" << std::hex << c.flags);
    Platform::Win32::SetProcessIs32Bit(c.process32);
    // Path and value name differ in case from how they were written, so lookups must ignore case.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, u"SOFTWARE\\orvanta", u"drivername", KEY_READ | c.flags), c.expected);
    // Opened step by step, the view of the first open decides.
    HKEY software;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ | c.flags, &software), ERROR_SUCCESS);
    EXPECT_EQ(ReadText(software, u"Orvanta", u"DriverName", KEY_READ | c.flags), c.expected);
    RegCloseKey(software);
  }
}

// Software\\Classes and Software\\Wow6432Node are not redirected: writes through the 64-bit view
// must read the same through the 32-bit one.
TEST_F(Win32RegistryTest, Wow6432NodeAndClassesAreTheSameInBothViews) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Kestrel", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  SetText(key, u"", u"shared");
  RegCloseKey(key);
  key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Orvanta", KEY_ALL_ACCESS | KEY_WOW64_64KEY);
  SetText(key, u"", u"thirty-two");
  RegCloseKey(key);
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    SCOPED_TRACE(view);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Kestrel", nullptr, KEY_READ | view), u"shared");
    // HKEY_CLASSES_ROOT reaches the same key as HKLM\\Software\\Classes.
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, u"Kestrel", nullptr, KEY_READ | view), u"shared");
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, u"Software\\Wow6432Node\\Orvanta", u"", KEY_READ | view), u"thirty-two");
  }
  HKEY both;
  // Asking for both views at once is rejected, not resolved to either one.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &both),
            ERROR_INVALID_PARAMETER);
}

TEST_F(Win32RegistryTest, CreateKeyMakesEveryMissingKeyInTheCallersView) {
  // No view flag is given below, so this 32-bit process creates under Wow6432Node.
  Platform::Win32::SetProcessIs32Bit(true);
  DWORD disposition = 0;
  HKEY key;
  std::u16string path(DriverKey);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, &disposition),
            ERROR_SUCCESS);
  // The second create of the same path opens the key and reports that through the disposition.
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  RegCloseKey(key);
  auto& store = Platform::Registry::RegistryStore::Instance();
  // The test treats an empty Dump as "no such key". The 32-bit node sits between Software and the
  // rest of the path.
  EXPECT_NE(store.Dump(u"\\Registry\\Machine\\Software\\Wow6432Node\\" + path.substr(9)), "");
  EXPECT_EQ(store.Dump(u"\\Registry\\Machine\\" + path), "");
}

TEST_F(Win32RegistryTest, QueryValueProbesTypeAndSize) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, DriverKey);
  SetText(key, u"SoftwarePath", u"C:\\Kestrel");  // 11 units with the terminator: 22 bytes
  struct Case {
    bool buffer;
    DWORD size;
    LSTATUS status;
  } cases[] = {
      {false, 0, ERROR_SUCCESS}, {true, 0, ERROR_MORE_DATA}, {true, 21, ERROR_MORE_DATA},
      {true, 22, ERROR_SUCCESS}, {true, 64, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << ", size " << c.size);
    // Filling with 0xCD shows whether a call wrote into the buffer: a failed query must leave it
    // untouched.
    std::vector<BYTE> data(64, 0xCD);
    DWORD size = c.size;
    DWORD type = 0;
    // Sizes in, status out: null buffer with size 0 gives success; size 0 or 21 with a buffer
    // gives ERROR_MORE_DATA; 22 or 64 succeed. Every case reports size 22.
    ASSERT_EQ(RegQueryValueExW(key, u"softwarepath", nullptr, &type, c.buffer ? data.data() : nullptr, &size),
              c.status);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 22u);
    std::vector<BYTE> expected = c.buffer && c.status == ERROR_SUCCESS ? Bytes(u"C:\\Kestrel") : std::vector<BYTE>{};
    expected.resize(64, 0xCD);
    EXPECT_EQ(data, expected);
  }
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  BYTE byte;
  // A data buffer without a size pointer is a parameter error, not a read.
  EXPECT_EQ(RegQueryValueExW(key, u"SoftwarePath", nullptr, nullptr, &byte, nullptr), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Win32RegistryTest, NarrowCallsConvertStringsAndCountConvertedBytes) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, DriverKey);
  SetText(key, u"Name", u"Gr\u00FC\u00DFe");  // 12 bytes stored, "Gr\xC3\xBC\xC3\x9F" "e" and NUL: 8 bytes narrow
  const BYTE raw[] = {1, 2, 3};
  ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_BINARY, raw, 3), ERROR_SUCCESS);
  const char multi[] = "\xC3\xA4\0b\0";  // two strings and the list's end: 6 bytes
  ASSERT_EQ(RegSetValueExA(key, "Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi), 6), ERROR_SUCCESS);

  struct Case {
    const char* name;
    DWORD narrowSize;
    std::string narrowData;
  } cases[] = {
      {"Name", 8, std::string("Gr\xC3\xBC\xC3\x9F" "e", 8)},
      {"Raw", 3, std::string("\x01\x02\x03", 3)},
      {"Multi", 6, std::string("\xC3\xA4\0b\0\0", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD size = 0;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.narrowSize);
    // One byte short on purpose: the call must refuse and report the full narrow size, not the
    // wide one.
    std::vector<BYTE> data(size - 1);
    size = static_cast<DWORD>(data.size());
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data.data(), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, c.narrowSize);
    data.resize(size);
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(size, c.narrowSize);
    EXPECT_EQ(std::string(data.begin(), data.end()), c.narrowData);
  }
  DWORD size = 0;
  // The wide form keeps the stored UTF-16 size: ä, NUL, b, NUL, list end is 5 units, 10 bytes.
  ASSERT_EQ(RegQueryValueExW(key, u"Multi", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 10u);  // u"\u00E4\0b\0\0"
  // Written by another program without a byte, not even its terminator.
  ASSERT_EQ(RegSetValueExW(key, u"Empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
  BYTE none[1] = {0xFF};
  size = sizeof none;
  // A value stored with no bytes reads back as zero bytes; the narrow call adds no terminator.
  EXPECT_EQ(RegQueryValueExA(key, "Empty", nullptr, nullptr, none, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  RegCloseKey(key);
}

TEST_F(Win32RegistryTest, EnumerationFollowsTheRegistrysOrder) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Orvanta");
  // Names are created in this order, but enumeration must return them sorted without regard to
  // case.
  for (auto name : {u"Instances", u"beta", u"ALPHA"}) RegCloseKey(CreateKey(key, name));
  SetText(key, u"Zeta", u"z");
  SetText(key, u"LastPath", u"\\\\?\\usb#vid_1234");

  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0, classLength = 260;
  // Prefilled with 'x' so the check below proves the call wrote an empty class string; classLength
  // goes in as 260 and must come back 0.
  char16_t keyClass[260] = {u'x'};
  ASSERT_EQ(RegQueryInfoKeyW(key, keyClass, &classLength, nullptr, &subKeys, &maxSubKey, nullptr, &values,
                             &maxValueName, &maxValue, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(keyClass), u"");
  EXPECT_EQ(classLength, 0u);
  EXPECT_EQ(subKeys, 3u);
  EXPECT_EQ(maxSubKey, 9u);  // "Instances"
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxValueName, 8u);  // "LastPath"
  EXPECT_EQ(maxValue, 34u);     // 16 units and the terminator

  std::vector<std::u16string> names;
  // Indexes rise until ERROR_NO_MORE_ITEMS. On success, length comes back as the name's units
  // without its terminator.
  for (DWORD index = 0;; ++index) {
    char16_t name[255];
    DWORD length = 255;
    LSTATUS status = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    names.emplace_back(name, length);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"ALPHA", u"beta", u"Instances"}));

  char narrow[6];
  DWORD length = 5;  // "ALPHA" needs a sixth place for its terminator
  EXPECT_EQ(RegEnumKeyExA(key, 0, narrow, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  length = 6;
  ASSERT_EQ(RegEnumKeyExA(key, 0, narrow, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(narrow), "ALPHA");
  EXPECT_EQ(length, 5u);

  std::vector<std::u16string> valueNames;
  for (DWORD index = 0;; ++index) {
    char16_t name[32];
    DWORD nameLength = 32;
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer, only the type and size are reported.
    LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    valueNames.emplace_back(name, nameLength);
  }
  // Values come back in the order they were written, unlike subkeys.
  EXPECT_EQ(valueNames, (std::vector<std::u16string>{u"Zeta", u"LastPath"}));
  RegCloseKey(key);
}

TEST_F(Win32RegistryTest, HandlesAllowOnlyTheAccessTheyWereOpenedWith) {
  RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, DriverKey));
  HKEY key;
  // Only KEY_QUERY_VALUE is granted, so every call below that writes or enumerates subkeys must be
  // denied.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(DriverKey).c_str(), 0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  const BYTE one[] = {1, 0, 0, 0};
  EXPECT_EQ(RegSetValueExW(key, u"DriverName", 0, REG_DWORD, one, 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(key, u"DriverName"), ERROR_ACCESS_DENIED);
  char16_t name[16];
  DWORD length = 16;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  HKEY sub;
  EXPECT_EQ(RegCreateKeyExW(key, u"Instances", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr, &sub, nullptr),
            ERROR_ACCESS_DENIED);
  DWORD size = 0;
  // Querying is allowed, so the missing value gives ERROR_FILE_NOT_FOUND rather than an access
  // error.
  EXPECT_EQ(RegQueryValueExW(key, u"DriverName", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Win32RegistryTest, MissingKeysValuesAndBadHandlesAnswerTheirErrors) {
  HKEY key = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvanta");
  HKEY closed = CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvanta");
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  // Preset to a live handle so the check below proves a failed open clears the output.
  HKEY result = key;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &result), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(result, nullptr);
  // A subkey path may not begin with a separator.
  EXPECT_EQ(RegOpenKeyExW(key, u"\\Leading", 0, KEY_READ, &result), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegDeleteValueA(key, "Missing"), ERROR_FILE_NOT_FOUND);

  // Covers a non-handle value, an already closed handle, PLATFORM_PREDEFINED_HKEY(0x80000005u) and
  // null.
  HKEY bad[] = {reinterpret_cast<HKEY>(static_cast<intptr_t>(-1)), closed, PLATFORM_PREDEFINED_HKEY(0x80000005u),
                nullptr};
  for (HKEY handle : bad) {
    SCOPED_TRACE(handle);
    DWORD size = 0;
    EXPECT_EQ(RegOpenKeyExW(handle, u"Software", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExW(handle, u"Value", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(handle), ERROR_INVALID_HANDLE);
  }
  // Closing a predefined root key answers success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(Win32RegistryTest, CurrentUserIsTheUsersOwnHive) {
  HKEY key = CreateKey(HKEY_CURRENT_USER, u"Software\\Orvanta\\Panel");
  SetText(key, u"WP", u"placement");
  RegCloseKey(key);
  // Keeps CurrentUserPath after its first 15 units and appends the key's path; the result is read
  // relative to HKEY_USERS.
  std::u16string userPath = std::u16string(Platform::Registry::CurrentUserPath).substr(15) + u"\\Software\\Orvanta\\Panel";
  EXPECT_EQ(ReadText(HKEY_USERS, userPath, u"WP", KEY_READ), u"placement");
  // HKEY_CURRENT_USER is not redirected into the machine hive.
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, u"Software\\Orvanta\\Panel", u"WP", KEY_READ), u"<no key>");
  Platform::Win32::SetProcessIs32Bit(true);  // the user's Software key has no 32-bit view
  EXPECT_EQ(ReadText(HKEY_CURRENT_USER, u"Software\\Orvanta\\Panel", u"WP", KEY_READ), u"placement");
}

}  // namespace
