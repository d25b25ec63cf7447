/*
 * Tests saving the machine part of the registry to a hive file and loading it back, both into a
 * new RegistryStore here and into a separately started probe program. SetUp and TearDown reset the
 * process-wide RegistryStore, so each test starts and ends with an empty registry. WriteProbe
 * writes through the Win32 registry calls, SetProbe writes straight into a given store at an
 * absolute path, and ProbeInAnotherProcess runs the probe program with this test's root and
 * answers its exit code. The tests write keys, commit them with CommitMachineHive or Save, then
 * compare what LoadMachineHive or the probe sees.
 */
#include "Platform/Win32/Files/MachineHive.h"

#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Files/Registry.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/Testing/ChildProcess.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

using Platform::Registry::RegistryStore;
using Platform::Win32::CommitMachineHive;
using Platform::Win32::LoadMachineHive;
using Platform::Win32::MachineHiveFile;

// Absolute store path of the machine key that the probe program reads.
constexpr std::u16string_view ProbeKey = u"\\Registry\\Machine\\Software\\KestrelHiveTest";
// A user key, kept beside the machine key to show that user keys are neither committed nor loaded
// from the hive.
constexpr std::u16string_view UserKey = u"\\Registry\\User\\S-1-5-21-1000-1000-1000-1001\\Software\\KestrelHiveTest";

class MachineHiveTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The reset follows the base SetUp, so the store starts empty inside the fresh file system
    // root.
    RegistryStore::Instance().Reset();
  }
  void TearDown() override {
    RegistryStore::Instance().Reset();
    FileSystemTest::TearDown();
  }

  // Sets HKLM\Software\KestrelHiveTest "Probe" through the registry calls, as an installer does.
  static void WriteProbe(DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\KestrelHiveTest", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Sets "Probe" at the absolute path of a store.
  static void SetProbe(RegistryStore& store, std::u16string_view path, DWORD value) {
    Platform::Registry::KeyRef key;
    ASSERT_EQ(store.Create(nullptr, path, Platform::Registry::CreateMode::WholePath, &key, nullptr),
              Platform::Registry::Result::Success);
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    store.SetValue(key, u"Probe", REG_DWORD, {bytes, sizeof value});
  }

  // The probe program run in this test's root: the value it read, 255 for none, -1 when it failed.
  int ProbeInAnotherProcess(const char* mode) const {
    // The child learns the root only through KESTREL_WIN32_ROOT in the environment handed to
    // posix_spawn, so it finds the hive file under the same root as this test.
    const Platform::Win32::Testing::ChildEnvironment environment({"KESTREL_WIN32_ROOT=" + Root()});
    std::string program = MACHINE_HIVE_PROBE;
    std::string argument = mode;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.Get()) != 0) return -1;
    int status = 0;
    // A failed wait or a child ended by a signal gives -1, which cannot be confused with the
    // probe's exit codes of 0 to 255.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

// Written keys reach a later program only once committed; a program whose registry was reset
// before its first call (a test fixture) does not read the hive; a program committing before any
// other registry call keeps what the hive held.
TEST_F(MachineHiveTest, CommittedMachineKeysReachAProgramStartedAfter) {
  const struct {
    const char* name;
    bool commit;
    const char* probeMode;
    int seen;
  } cases[] = {
      {"written, not committed", false, "read", 255},
      {"committed", true, "read", 7},
      {"committed, the probe resets first", true, "reset", 255},
      {"committed, the probe commits first", true, "commit", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed each round, so a commit from an earlier row cannot reach a row that does
    // not commit. The value is always 7, so seeing 7 can only mean the probe read the hive.
    std::filesystem::remove(MachineHiveFile());
    WriteProbe(7);
    if (c.commit) {
      ASSERT_TRUE(CommitMachineHive());
    }
    EXPECT_EQ(ProbeInAnotherProcess(c.probeMode), c.seen);
  }
}

TEST_F(MachineHiveTest, ASecondStoreLoadsTheCommittedMachineKeysAndNoUserKeys) {
  WriteProbe(7);
  SetProbe(RegistryStore::Instance(), UserKey, 8);
  // The commit runs while both the machine key and the user key exist in the process-wide store.
  ASSERT_TRUE(CommitMachineHive());

  RegistryStore later;
  ASSERT_TRUE(LoadMachineHive(later));
  Platform::Registry::Value value;
  Platform::Registry::KeyRef key;
  ASSERT_EQ(later.Open(nullptr, ProbeKey, &key), Platform::Registry::Result::Success);
  ASSERT_EQ(later.QueryValue(key, u"Probe", &value), Platform::Registry::Result::Success);
  // The DWORD 7 comes back as its four stored bytes.
  EXPECT_EQ(value.data, (std::vector<BYTE>{7, 0, 0, 0}));
  // An empty dump means the key is absent from the loaded store.
  EXPECT_EQ(later.Dump(UserKey), "") << "the commit wrote user keys";
}

// A hive file holding more than the machine's keys (written by hand) gives only those.
TEST_F(MachineHiveTest, LoadingTakesOnlyTheMachineKeysOfTheFile) {
  RegistryStore written;
  SetProbe(written, ProbeKey, 7);
  SetProbe(written, UserKey, 8);
  // Save writes the whole store, user key included, to the file LoadMachineHive reads.
  ASSERT_TRUE(written.Save(MachineHiveFile()));

  RegistryStore later;
  ASSERT_TRUE(LoadMachineHive(later));
  EXPECT_NE(later.Dump(ProbeKey), "");
  EXPECT_EQ(later.Dump(UserKey), "");
}

TEST_F(MachineHiveTest, NoFileOrADamagedFileLoadsNothing) {
  const struct {
    const char* name;
    std::optional<std::string> content;
  } cases[] = {
      {"no file", std::nullopt},
      {"empty", ""},
      {"another format", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\n"},
      {"a value before any key", "Kestrel registry 1\nvalue 4 07000000 Probe\n"},
      {"odd hex digits", "Kestrel registry 1\nkey \\Registry\\Machine\\Software\\KestrelHiveTest\nvalue 4 070 Probe\n"},
      {"a key outside the registry", "Kestrel registry 1\nkey \\Elsewhere\\KestrelHiveTest\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(MachineHiveFile());
    // When content is absent, the row runs with no file at all.
    if (c.content) std::ofstream(MachineHiveFile(), std::ios::binary) << *c.content;
    RegistryStore later;
    SetProbe(later, ProbeKey, 9);
    const std::string before = later.Dump(u"\\Registry");
    EXPECT_FALSE(LoadMachineHive(later));
    // Each row starts from a store holding Probe = 9, and a refused file must leave that dump
    // exactly as it was. In the odd-hex row a valid key line comes before the bad value, yet no
    // part of it is kept.
    EXPECT_EQ(later.Dump(u"\\Registry"), before);
  }
}

}  // namespace
