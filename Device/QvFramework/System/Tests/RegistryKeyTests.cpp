/*
 * Exercises LRegistryKey on the platform's registry store, which each test resets. The process is
 * marked 32-bit, so the default view and the 64-bit view differ. Helpers write values and keys
 * straight through the Win32 calls, build the raw bytes of strings and of records for the
 * variant's Deserialize, and read back a variant's bytes or a name list as UTF-8. The tests
 * compare each operation's answer, the data it yields and that the key is closed again afterwards.
 */
#include "Device/QvFramework/System/RegistryKey.h"

#include "Platform/Base/Utf.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/ProcessBitness.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using Qv::LRegistryKey;
using Qv::VariantEx;
using String = LRegistryKey::String;
using Bytes = std::vector<BYTE>;

constexpr const char16_t* Uninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrel";

// UTF-16 bytes of the text, by default with its terminator: "1.4.2" gives 6 units, 12 bytes; an
// unterminated "no end" gives 12 bytes too.
Bytes Wide(std::u16string_view text, bool terminated = true) {
  std::u16string copy(text);
  if (terminated) copy.push_back(u'\0');
  const auto* bytes = reinterpret_cast<const BYTE*>(copy.data());
  return Bytes(bytes, bytes + copy.size() * sizeof(char16_t));
}

// Three 32-bit fields written low byte first (the total length 12 + payload size, then 1, then the
// type), followed by the payload. A 4-byte payload gives a 16-byte record with 16 in its first
// field.
Bytes Record(ULONG type, const Bytes& payload) {
  Bytes record;
  for (ULONG field : {static_cast<ULONG>(12 + payload.size()), 1u, type}) {
    for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<BYTE>(field >> shift));
  }
  record.insert(record.end(), payload.begin(), payload.end());
  return record;
}

Bytes DataOf(const VariantEx& value) {
  ULONG size = 0;
  const auto* data = static_cast<const BYTE*>(value.GetData(size));
  // A variant without data compares as an empty byte list.
  return data == nullptr ? Bytes() : Bytes(data, data + size);
}

std::vector<std::string> Utf8(const Qv::StringArrayT<WCHAR, char>& names) {
  std::vector<std::string> texts;
  for (ULONG i = 0; i < names.GetCount(); ++i) texts.push_back(Platform::ToUtf8(names.GetAt(i).GetCString()));
  return texts;
}

// The Panel is a 32-bit program: its default view of HKLM\Software is the 32-bit one.
class RegistryKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Platform::Registry::RegistryStore::Instance().Reset();
    // Makes view64 false read the 32-bit view; TearDown puts the flag back for later tests.
    Platform::Win32::SetProcessIs32Bit(true);
  }
  void TearDown() override { Platform::Win32::SetProcessIs32Bit(false); }

  static void SetValue(HKEY root, const char16_t* path, REGSAM view, const char16_t* name, DWORD type,
                       const Bytes& data) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static void CreateKey(HKEY root, const std::u16string& path, REGSAM view = 0) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
};

TEST_F(RegistryKeyTest, ValuesArriveAsTheirFrameworkTypes) {
  const DWORD one = 1;
  const Bytes dword(reinterpret_cast<const BYTE*>(&one), reinterpret_cast<const BYTE*>(&one) + 4);
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"DisplayVersion", REG_SZ, Wide(u"1.4.2"));
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Unterminated", REG_SZ, Wide(u"no end", false));
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Publisher", REG_SZ, Wide(u"Gr\u00f6\u00dfe \U0001F600"));
  // A string value with no bytes at all reads as an empty text, one zero byte in the variant.
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Empty", REG_SZ, Bytes{});
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Installed", REG_DWORD, dword);
  // Two records that the variant accepts, and three loose bytes, which leave it holding its old
  // value.
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Serialised", REG_BINARY, Record(7, {5, 0, 0, 0}));
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Text record", REG_BINARY, Record(15, {'h', 'i'}));
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"Raw", REG_BINARY, Bytes{1, 2, 3});
  const struct {
    const char16_t* name;
    QVRESULT result;
    LONG tag;
    Bytes data;
  } cases[] = {
      {u"DisplayVersion", S_OK, VariantEx::TypeString, {'1', '.', '4', '.', '2', 0}},
      {u"Unterminated", S_OK, VariantEx::TypeString, {'n', 'o', ' ', 'e', 'n', 'd', 0}},
      {u"Publisher",
       S_OK,
       VariantEx::TypeString,
       {'G', 'r', 0xC3, 0xB6, 0xC3, 0x9F, 'e', ' ', 0xF0, 0x9F, 0x98, 0x80, 0}},
      {u"Empty", S_OK, VariantEx::TypeString, {0}},
      {u"Installed", S_OK, VariantEx::TypeUInt32, {1, 0, 0, 0}},
      {u"Serialised", S_OK, VariantEx::TypeUInt32, {5, 0, 0, 0}},
      {u"Text record", S_OK, VariantEx::TypeString, {'h', 'i', 0}},
      // Not in the serialised form: the variant stays as it was, the answer is still 0.
      {u"Raw", S_OK, VariantEx::TypeString, {'o', 'l', 'd', 0}},
      {u"Missing", E_FAIL, VariantEx::TypeString, {'o', 'l', 'd', 0}},
  };
  // Each case starts from a variant holding "old", so a case that leaves the variant alone expects
  // that string back.
  auto key = LRegistryKey::Create(LRegistryKey::LocalMachine, Uninstall, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    VariantEx value;
    value.Set(Qv::StringT<char, WCHAR>("old"));
    EXPECT_EQ(key->GetValue(c.name, value), c.result);
    EXPECT_EQ(value.GetType(), c.tag);
    EXPECT_EQ(DataOf(value), c.data);
    // Each call's scope has closed the handle again, whether the call succeeded or not.
    EXPECT_FALSE(key->IsOpen());
  }
}

TEST_F(RegistryKeyTest, EachKeyReadsItsRegistryView) {
  // The same path holds a different value in each view, so the value read shows which view the key
  // used.
  SetValue(HKEY_LOCAL_MACHINE, u"Software\\Orvanta\\Kestrel", KEY_WOW64_32KEY, u"SoftwarePath", REG_SZ, Wide(u"32"));
  SetValue(HKEY_LOCAL_MACHINE, u"Software\\Orvanta\\Kestrel", KEY_WOW64_64KEY, u"SoftwarePath", REG_SZ, Wide(u"64"));
  const struct {
    bool view64;
    const char* expected;
  } cases[] = {{false, "32"}, {true, "64"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view64);
    auto key = LRegistryKey::Create(LRegistryKey::LocalMachine, u"Software\\Orvanta\\Kestrel", c.view64);
    VariantEx value;
    ASSERT_EQ(key->GetValue(u"SoftwarePath", value), S_OK);
    EXPECT_STREQ(value.GetString(), c.expected);
    auto parent = LRegistryKey::Create(LRegistryKey::LocalMachine, u"Software\\Orvanta", c.view64);
    auto child = parent->OpenSubKey(u"Kestrel");
    ASSERT_TRUE(child);
    ASSERT_EQ(child->GetValue(u"SoftwarePath", value), S_OK);
    EXPECT_STREQ(value.GetString(), c.expected) << "a sub-key keeps its parent's view";
  }
}

TEST_F(RegistryKeyTest, AnUnknownRootFailsEveryOperation) {
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"DisplayVersion", REG_SZ, Wide(u"1"));
  // None of these ids is one of the four roots.
  for (int root : {4, -1, 100}) {
    SCOPED_TRACE(root);
    auto key = LRegistryKey::Create(root, Uninstall, false);
    VariantEx value;
    EXPECT_EQ(key->GetValue(u"DisplayVersion", value), E_FAIL);
    Qv::StringArrayT<WCHAR, char> names;
    EXPECT_EQ(key->GetSubKeyNames(names), E_FAIL);
    EXPECT_FALSE(key->OpenSubKey(u"x"));
    EXPECT_FALSE(key->IsOpen());
  }
}

TEST_F(RegistryKeyTest, SubKeyNamesComeInTheRegistrysOrder) {
  // Created out of order and in mixed case; the expected listing sorts them without regard to
  // case, and beta's nested key is not a direct child.
  const std::u16string base = u"Software\\Orvanta\\Devices";
  for (const char16_t* name : {u"beta", u"Alpha", u"gamma 2", u"Gamma 1"})
    CreateKey(HKEY_CURRENT_USER, base + u"\\" + name);
  CreateKey(HKEY_CURRENT_USER, base + u"\\beta\\nested");
  CreateKey(HKEY_CURRENT_USER, u"Software\\Orvanta\\Empty");
  Qv::StringArrayT<WCHAR, char> names;
  auto key = LRegistryKey::Create(LRegistryKey::CurrentUser, base.c_str(), false);
  EXPECT_EQ(key->GetSubKeyNames(names), S_OK);
  EXPECT_EQ(Utf8(names), (std::vector<std::string>{"Alpha", "beta", "Gamma 1", "gamma 2"}));
  auto empty = LRegistryKey::Create(LRegistryKey::CurrentUser, u"Software\\Orvanta\\Empty", false);
  // The same array is reused: the listing sets its count to the new number of sub-keys, here 0.
  EXPECT_EQ(empty->GetSubKeyNames(names), S_OK);
  EXPECT_EQ(names.GetCount(), 0u);
  EXPECT_FALSE(key->IsOpen());
}

TEST_F(RegistryKeyTest, TheLongestKeyNameIsListed) {
  // 255 units fill the 256-unit name buffer but for its terminator.
  const std::u16string longest(255, u'k');
  CreateKey(HKEY_CURRENT_USER, u"Software\\Long\\" + longest);
  CreateKey(HKEY_CURRENT_USER, u"Software\\Long\\short");
  auto key = LRegistryKey::Create(LRegistryKey::CurrentUser, u"Software\\Long", false);
  Qv::StringArrayT<WCHAR, char> names;
  ASSERT_EQ(key->GetSubKeyNames(names), S_OK);
  EXPECT_EQ(Utf8(names), (std::vector<std::string>{std::string(255, 'k'), "short"}));
  EXPECT_TRUE(key->OpenSubKey(u"short"));
}

TEST_F(RegistryKeyTest, OpenSubKeyNeedsTheExactName) {
  CreateKey(HKEY_LOCAL_MACHINE, u"Software\\Orvanta\\Kestrel");
  auto parent = LRegistryKey::Create(LRegistryKey::LocalMachine, u"Software\\Orvanta", false);
  const struct {
    const char16_t* name;
    bool found;
  } cases[] = {{u"Kestrel", true}, {u"kestrel", false}, {u"KESTREL", false}, {u"Missing", false}, {u"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    auto child = parent->OpenSubKey(c.name);
    EXPECT_EQ(static_cast<bool>(child), c.found);
    if (child) {
      EXPECT_FALSE(child->IsOpen()) << "a new key is closed until used";
      Qv::StringArrayT<WCHAR, char> names;
      // A found child is a usable key whose path is the parent's path and the name.
      EXPECT_EQ(child->GetSubKeyNames(names), S_OK);
    }
    EXPECT_FALSE(parent->IsOpen());
  }
  auto missing = LRegistryKey::Create(LRegistryKey::LocalMachine, u"Software\\Nobody", false);
  // The parent itself cannot be opened, so the lookup stops before any listing.
  EXPECT_FALSE(missing->OpenSubKey(u"Kestrel"));
}

TEST_F(RegistryKeyTest, AKeyAtTheRootOpensSubKeysByTheirNameAlone) {
  SetValue(HKEY_CURRENT_USER, u"Orvanta", 0, u"Value", REG_SZ, Wide(u"top"));
  // An empty path is the root key itself, so the child's path is the bare name.
  auto root = LRegistryKey::Create(LRegistryKey::CurrentUser, u"", false);
  auto child = root->OpenSubKey(u"Orvanta");
  ASSERT_TRUE(child);
  VariantEx value;
  ASSERT_EQ(child->GetValue(u"Value", value), S_OK);
  EXPECT_STREQ(value.GetString(), "top");
}

// Four threads share one key for 200 rounds each. The key's lock keeps their opens and closes from
// crossing, and OpenSubKey's inner listing reuses its handle.
TEST_F(RegistryKeyTest, OneKeyServesSeveralThreads) {
  SetValue(HKEY_LOCAL_MACHINE, Uninstall, 0, u"DisplayVersion", REG_SZ, Wide(u"2.0"));
  CreateKey(HKEY_LOCAL_MACHINE, std::u16string(Uninstall) + u"\\Child");
  auto key = LRegistryKey::Create(LRegistryKey::LocalMachine, Uninstall, false);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        VariantEx value;
        if (key->GetValue(u"DisplayVersion", value) != S_OK || std::string(value.GetString()) != "2.0") ++failures[t];
        if (!key->OpenSubKey(u"Child")) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
  // Every scope has closed the handle once the threads are joined.
  EXPECT_FALSE(key->IsOpen());
}

}  // namespace
