/*
 * Checks RegistryStore through its public calls, each test starting from a fresh fixture store
 * that holds only the baseline keys. Text and Number build value data in host byte order. The
 * Create, Set and ValueNames helpers wrap the store's calls with gtest checks, and TemporaryFile
 * gives the save and load tests a private folder that TearDown deletes.
 */
#include "Platform/Registry/RegistryStore.h"

#include "Platform/Base/Utf.h"
#include "Platform/Registry/RegistryTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

using Platform::Registry::CreateMode;
using Platform::Registry::KeyRef;
using Platform::Registry::RegistryStore;
using Platform::Registry::Result;
using Platform::Registry::Value;

namespace {

// UTF-16 string data with its terminator, as the string types expect: u"new" gives four units,
// which is eight bytes.
std::vector<BYTE> Text(std::u16string_view text) {
  std::u16string terminated(text);
  terminated.push_back(u'\0');
  const auto* bytes = reinterpret_cast<const BYTE*>(terminated.data());
  return {bytes, bytes + terminated.size() * 2};
}

// The raw bytes of a number in host order; Number<DWORD>(2) is four bytes.
template <typename Word>
std::vector<BYTE> Number(Word word) {
  std::vector<BYTE> bytes(sizeof word);
  std::memcpy(bytes.data(), &word, sizeof word);
  return bytes;
}

// Uses its own store rather than Instance, so no test sees another test's keys.
class RegistryStoreTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT, so the helper can still return the key; a failure reports the path.
  KeyRef Create(std::u16string_view path) {
    KeyRef key;
    EXPECT_EQ(store.Create(nullptr, path, CreateMode::WholePath, &key, nullptr), Result::Success)
        << Platform::ToUtf8(path);
    return key;
  }

  void Set(const KeyRef& key, std::u16string_view name, ULONG type, const std::vector<BYTE>& data) {
    // An ASSERT in a void helper ends only the helper, not the test that called it.
    ASSERT_EQ(store.SetValue(key, name, type, data), Result::Success);
  }

  std::vector<std::u16string> ValueNames(const KeyRef& key) {
    std::vector<Value> values;
    EXPECT_EQ(store.Values(key, &values), Result::Success);
    std::vector<std::u16string> names;
    for (const auto& value : values) names.push_back(value.name);
    return names;
  }

  // A file of this test's own in the temporary folder, removed afterwards.
  std::filesystem::path TemporaryFile() {
    // The folder name holds the test's name and the process id, so parallel runs do not share
    // files.
    auto name = std::string("registry-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                std::to_string(getpid());
    file_ = std::filesystem::temp_directory_path() / name / "registry.txt";
    return file_;
  }

  void TearDown() override {
    // Removes the whole folder, including any .tmp file left by Save.
    if (!file_.empty()) std::filesystem::remove_all(file_.parent_path());
  }

  RegistryStore store;
  std::filesystem::path file_;
};

TEST_F(RegistryStoreTest, NamesMatchWithoutRegardToCaseAndKeepTheirCase) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Orvanta\\\u00C4rger\u00FF");
  struct Case {
    std::u16string path;
    bool found;
  } cases[] = {
      {u"\\Registry\\Machine\\Software\\Orvanta\\\u00C4rger\u00FF", true},
      {u"\\REGISTRY\\MACHINE\\SOFTWARE\\ORVANTA\\\u00C4RGER\u0178", true},
      {u"\\registry\\machine\\software\\orvanta\\\u00E4rger\u00FF", true},
      {u"\\Registry\\Machine\\Software\\Orvanta\\Arger\u00FF", false},  // A-umlaut is not A
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    KeyRef found;
    ASSERT_EQ(store.Open(nullptr, c.path, &found), c.found ? Result::Success : Result::NotFound);
    if (!c.found) continue;
    EXPECT_EQ(found, key);
    std::u16string path;
    ASSERT_EQ(store.PathOf(found, &path), Result::Success);
    EXPECT_EQ(path, u"\\Registry\\Machine\\Software\\Orvanta\\\u00C4rger\u00FF");
  }
  Set(key, u"MidiRenderPortCount", REG_DWORD, Number<DWORD>(2));
  Value value;
  // Value names fold the same way and keep the name they were set with.
  ASSERT_EQ(store.QueryValue(key, u"MIDIRENDERPORTCOUNT", &value), Result::Success);
  EXPECT_EQ(value.name, u"MidiRenderPortCount");
  EXPECT_EQ(value.data, Number<DWORD>(2));
}

TEST_F(RegistryStoreTest, CreatingTheLastKeyOnlyNeedsEveryKeyAboveIt) {
  KeyRef key;
  bool created = true;
  // LastComponent refuses because A is missing, and leaves no A behind.
  EXPECT_EQ(store.Create(nullptr, u"\\Registry\\Machine\\Software\\A\\B", CreateMode::LastComponent, &key, &created),
            Result::NotFound);
  EXPECT_EQ(store.Open(nullptr, u"\\Registry\\Machine\\Software\\A", &key), Result::NotFound);

  struct Case {
    std::u16string path;
    CreateMode mode;
    bool created;
  } cases[] = {
      {u"\\Registry\\Machine\\Software\\A\\B", CreateMode::WholePath, true},
      {u"\\Registry\\Machine\\Software\\A\\B", CreateMode::WholePath, false},
      {u"\\Registry\\Machine\\Software\\A\\C", CreateMode::LastComponent, true},
      {u"\\Registry\\Machine\\Software\\a\\c", CreateMode::LastComponent, false},
  };
  // The cases run in order: B is new and then found again, C is new under the now existing A, and
  // a\c finds C whatever its case, so created is false.
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    ASSERT_EQ(store.Create(nullptr, c.path, c.mode, &key, &created), Result::Success);
    EXPECT_EQ(created, c.created);
  }
}

// The cases are an empty path, a relative path, a doubled backslash, a trailing backslash, a
// 256-unit component, a 255-unit component that is accepted, and an absolute path outside
// \Registry.
TEST_F(RegistryStoreTest, MalformedPathsAreRefused) {
  struct Case {
    std::u16string path;
    Result result;
  } cases[] = {
      {u"", Result::InvalidName},
      {u"Registry\\Machine", Result::InvalidName},  // absolute paths start with a backslash
      {u"\\Registry\\\\Machine", Result::InvalidName},
      {u"\\Registry\\Machine\\", Result::InvalidName},
      {u"\\Registry\\Machine\\" + std::u16string(256, u'x'), Result::InvalidName},
      {u"\\Registry\\Machine\\" + std::u16string(255, u'x'), Result::Success},
      {u"\\Device\\Machine", Result::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path));
    KeyRef key;
    EXPECT_EQ(store.Create(nullptr, c.path, CreateMode::WholePath, &key, nullptr), c.result);
  }
}

TEST_F(RegistryStoreTest, RelativePathsStartAtTheBaseKey) {
  KeyRef software = Create(u"\\Registry\\Machine\\Software");
  KeyRef same;
  // An empty relative path names the base itself.
  ASSERT_EQ(store.Open(software, u"", &same), Result::Success);
  EXPECT_EQ(same, software);
  KeyRef key;
  ASSERT_EQ(store.Create(software, u"Orvanta\\Audio", CreateMode::WholePath, &key, nullptr), Result::Success);
  std::u16string path;
  ASSERT_EQ(store.PathOf(key, &path), Result::Success);
  EXPECT_EQ(path, u"\\Registry\\Machine\\Software\\Orvanta\\Audio");
  // A leading backslash in a relative path gives an empty first part.
  EXPECT_EQ(store.Open(software, u"\\Orvanta", &key), Result::InvalidName);
}

TEST_F(RegistryStoreTest, SubKeysListInUpperCaseOrderAndValuesInTheOrderFirstSet) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Order");
  for (auto name : {u"beta", u"\u00E4", u"Alpha", u"_x", u"Gamma"}) {
    KeyRef child;
    ASSERT_EQ(store.Create(key, name, CreateMode::LastComponent, &child, nullptr), Result::Success);
  }
  std::vector<std::u16string> names;
  ASSERT_EQ(store.SubKeyNames(key, &names), Result::Success);
  // '_' sorts after the upper-case letters, a-umlaut (upper case 0xC4) after all of ASCII.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"Gamma", u"_x", u"\u00E4"}));

  Set(key, u"zeta", REG_DWORD, Number<DWORD>(1));
  Set(key, u"Alpha", REG_DWORD, Number<DWORD>(2));
  Set(key, u"mid", REG_DWORD, Number<DWORD>(3));
  // The same name in another case replaces the type and data but keeps the name and place.
  Set(key, u"ALPHA", REG_SZ, Text(u"new"));
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  Value value;
  ASSERT_EQ(store.QueryValue(key, u"alpha", &value), Result::Success);
  EXPECT_EQ(value.type, REG_SZ);
  EXPECT_EQ(value.data, Text(u"new"));

  EXPECT_EQ(store.DeleteValue(key, u"ZETA"), Result::Success);
  // A second delete finds nothing.
  EXPECT_EQ(store.DeleteValue(key, u"zeta"), Result::NotFound);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"Alpha", u"mid"}));
}

// Reaches each branch of DataText, plus nested keys in the dump.
TEST_F(RegistryStoreTest, DumpShowsEveryTypeReadably) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Orvanta");
  Set(key, u"", REG_SZ, Text(u"Kestrel"));
  Set(key, u"Count", REG_DWORD, Number<DWORD>(2));
  Set(key, u"Big", REG_QWORD, Number<ULONGLONG>(0x100000000ull));
  Set(key, u"Display", REG_BINARY, {0, 0, 0, 0});
  // Text adds the list's final terminator, so the data is In, Out and an empty string.
  Set(key, u"Ports", REG_MULTI_SZ, Text(std::u16string(u"In\0Out\0", 7)));
  // A lone terminator is the empty list.
  Set(key, u"None", REG_MULTI_SZ, Text(u""));
  Set(key, u"Raw", REG_SZ, {0x41, 0x00});  // no terminator: shown as bytes
  // Two bytes are not a DWORD, so they show as hex:.
  Set(key, u"Short", REG_DWORD, {1, 2});
  // The backslash and quotes are escaped, the newline becomes \x0A, and % passes through.
  Set(key, u"Path", REG_EXPAND_SZ, Text(u"%ProgramFiles%\\K \"x\"\n"));
  Set(key, u"Nothing", REG_NONE, {});
  // An unknown type shows as type 4660 with plain hex and no hex: prefix.
  Set(key, u"Odd", 0x1234, {0xAB});
  KeyRef audio;
  // Creating Audio\Drivers relative to the key adds Audio on the way.
  ASSERT_EQ(store.Create(key, u"Audio\\Drivers", CreateMode::WholePath, &audio, nullptr), Result::Success);
  KeyRef audioKey;
  ASSERT_EQ(store.Open(key, u"Audio", &audioKey), Result::Success);
  // The u-umlaut shows as its UTF-8 bytes C3 BC.
  Set(audioKey, u"Name", REG_SZ, Text(u"Line 1/2 \u00FC"));

  EXPECT_EQ(store.Dump(u"\\registry\\machine\\software\\orvanta"),
            "\\Registry\\Machine\\Software\\Orvanta\n"
            "  (Default) REG_SZ \"Kestrel\"\n"
            "  \"Count\" REG_DWORD 0x00000002 (2)\n"
            "  \"Big\" REG_QWORD 0x0000000100000000 (4294967296)\n"
            "  \"Display\" REG_BINARY 00 00 00 00\n"
            "  \"Ports\" REG_MULTI_SZ \"In\" \"Out\"\n"
            "  \"None\" REG_MULTI_SZ (empty)\n"
            "  \"Raw\" REG_SZ hex:41 00\n"
            "  \"Short\" REG_DWORD hex:01 02\n"
            "  \"Path\" REG_EXPAND_SZ \"%ProgramFiles%\\\\K \\\"x\\\"\\x0A\"\n"
            "  \"Nothing\" REG_NONE\n"
            "  \"Odd\" type 4660 AB\n"
            "  Audio\n"
            "    \"Name\" REG_SZ \"Line 1/2 \xC3\xBC\"\n"
            "    Drivers\n");
  // A missing key dumps as an empty string.
  EXPECT_EQ(store.Dump(u"\\Registry\\Machine\\Software\\Missing"), "");
}

// Names with %, a newline and spaces, odd-length data and empty data must all survive the text
// file.
TEST_F(RegistryStoreTest, SaveAndLoadRestoreTheTreeExactly) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Wow6432Node\\Orvanta\\K\u00FCche 100%");
  Set(key, u"", REG_SZ, Text(u"default"));
  Set(key, u"name with spaces", REG_DWORD, Number<DWORD>(7));
  Set(key, u"line\nbreak %41", REG_BINARY, {0x00, 0xFF, 0x25});
  Set(key, u"odd", REG_SZ, {0x41});
  Set(key, u"empty", REG_BINARY, {});
  Create(u"\\Registry\\User\\S-1-5-21-1000-1000-1000-1001\\Software\\Orvanta");
  std::string before = store.Dump(u"\\Registry");

  auto file = TemporaryFile();
  ASSERT_TRUE(store.Save(file));
  store.Reset();
  // Makes sure Reset changed the tree, so the final check cannot pass without Load.
  ASSERT_NE(store.Dump(u"\\Registry"), before);
  ASSERT_TRUE(store.Load(file));
  EXPECT_EQ(store.Dump(u"\\Registry"), before);
}

// With no data, the string and number types fail their shape checks and show hex: with nothing
// after it, while REG_BINARY and REG_NONE show no data text at all. The lines follow the order in
// which the values were set.
TEST_F(RegistryStoreTest, DumpShowsValuesWithoutData) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Empty");
  const ULONG types[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY, REG_NONE};
  for (ULONG type : types) Set(key, Platform::ToUtf16(std::to_string(type)), type, {});
  EXPECT_EQ(store.Dump(u"\\Registry\\Machine\\Software\\Empty"),
            "\\Registry\\Machine\\Software\\Empty\n"
            "  \"1\" REG_SZ hex:\n"
            "  \"2\" REG_EXPAND_SZ hex:\n"
            "  \"7\" REG_MULTI_SZ hex:\n"
            "  \"4\" REG_DWORD hex:\n"
            "  \"11\" REG_QWORD hex:\n"
            "  \"3\" REG_BINARY\n"
            "  \"0\" REG_NONE\n");
}

// The root's own key line is saved, so values set on \Registry come back.
TEST_F(RegistryStoreTest, ValuesOfTheRootKeySurviveSaveAndLoad) {
  KeyRef root;
  ASSERT_EQ(store.Open(nullptr, u"\\Registry", &root), Result::Success);
  Set(root, u"AtRoot", REG_DWORD, Number<DWORD>(5));
  Set(root, u"", REG_SZ, Text(u"root default"));
  Set(Create(u"\\Registry\\Machine\\Software\\Below"), u"Below", REG_DWORD, Number<DWORD>(6));
  std::string before = store.Dump(u"\\Registry");

  auto file = TemporaryFile();
  ASSERT_TRUE(store.Save(file));
  store.Reset();
  ASSERT_TRUE(store.Load(file));
  EXPECT_EQ(store.Dump(u"\\Registry"), before);
  // Opened again, because Reset marked the earlier root KeyRef deleted.
  ASSERT_EQ(store.Open(nullptr, u"\\Registry", &root), Result::Success);
  Value value;
  ASSERT_EQ(store.QueryValue(root, u"AtRoot", &value), Result::Success);
  EXPECT_EQ(value.data, Number<DWORD>(5));
}

TEST_F(RegistryStoreTest, LoadRefusesDamagedFilesAndKeepsTheStore) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Kept");
  Set(key, u"Value", REG_DWORD, Number<DWORD>(1));
  std::string before = store.Dump(u"\\Registry");
  auto file = TemporaryFile();
  std::filesystem::create_directories(file.parent_path());
  const std::string header = "Kestrel registry 1\n";
  const std::string key1 = "key \\Registry\\Machine\\Software\\X\n";
  // Each entry hits one refusal: an empty file, a wrong header, a value before any key, an odd hex
  // length, a bad hex digit, a non-numeric type, a type over 32 bits, a missing name field, a bad
  // escape, a duplicate name in another case, a relative key path, an empty path component, and an
  // unknown line.
  const std::string damaged[] = {
      "",
      "Other registry 1\n" + key1,
      header + "value 4 01000000 Early\n",  // a value before any key
      header + key1 + "value 4 0100000 Odd\n",
      header + key1 + "value 4 zz000000 Hex\n",
      header + key1 + "value x 01000000 Type\n",
      header + key1 + "value 4294967296 01000000 Type\n",
      header + key1 + "value 4 01000000\n",
      header + key1 + "value 1 - Name%G1\n",
      header + key1 + "value 1 - Same\nvalue 1 - SAME\n",
      header + "key Registry\\Relative\n",
      header + "key \\Registry\\Machine\\\\Empty\n",
      header + key1 + "unknown line\n",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    // Each refusal must leave the earlier tree as it was.
    EXPECT_FALSE(store.Load(file));
    EXPECT_EQ(store.Dump(u"\\Registry"), before);
  }
  std::filesystem::remove(file);
  // A missing file is refused the same way.
  EXPECT_FALSE(store.Load(file));
  EXPECT_EQ(store.Dump(u"\\Registry"), before);
}

TEST_F(RegistryStoreTest, ResetLeavesTheBaselineAndDeletesHeldKeys) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Orvanta");
  store.Reset();
  // The held key now answers KeyDeleted for writes, for PathOf and when used as a base.
  EXPECT_EQ(store.SetValue(key, u"Value", REG_DWORD, Number<DWORD>(1)), Result::KeyDeleted);
  std::u16string path;
  EXPECT_EQ(store.PathOf(key, &path), Result::KeyDeleted);
  KeyRef found;
  EXPECT_EQ(store.Open(key, u"", &found), Result::KeyDeleted);
  // The new tree holds only the baseline keys, so the key is also gone by path.
  EXPECT_EQ(store.Open(nullptr, u"\\Registry\\Machine\\Software\\Orvanta", &found), Result::NotFound);
  const std::u16string baselines[] = {u"\\Registry\\Machine\\Software\\Classes", u"\\Registry\\Machine\\Software\\Wow6432Node",
                                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\MediaCategories",
                                  u"\\Registry\\Machine\\System\\CurrentControlSet\\Services",
                                  std::u16string(Platform::Registry::CurrentUserPath) + u"\\Software"};
  for (const auto& baseline : baselines) {
    SCOPED_TRACE(Platform::ToUtf8(baseline));
    EXPECT_EQ(store.Open(nullptr, baseline, &found), Result::Success);
  }
}

// Two threads set 300 values each under distinct prefixes; all 600 names must appear, so no insert
// may be lost.
TEST_F(RegistryStoreTest, ConcurrentWritersAllLand) {
  KeyRef key = Create(u"\\Registry\\Machine\\Software\\Busy");
  auto writer = [&](char16_t prefix) {
    for (int i = 0; i < 300; ++i) {
      std::u16string name = std::u16string(1, prefix) + Platform::ToUtf16(std::to_string(i));
      EXPECT_EQ(store.SetValue(key, name, REG_DWORD, Number<DWORD>(static_cast<DWORD>(i))), Result::Success);
    }
  };
  std::thread first(writer, u'a');
  std::thread second(writer, u'b');
  first.join();
  second.join();
  EXPECT_EQ(ValueNames(key).size(), 600u);
}

}  // namespace
