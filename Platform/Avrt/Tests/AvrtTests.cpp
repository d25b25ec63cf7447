/*
 * Tests the avrt library the way a program uses it: installed into the test's Windows root, loaded
 * from the system folder and bound by name. AvrtTest installs it, loads it and binds each export
 * before every test, clears the library's records, and frees the load afterwards. The tests drive
 * the task calls on one or several threads and then check what the records say.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Avrt/Avrt.h"
#include "Platform/Avrt/Install.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Modules.h"

namespace {

class AvrtTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Clearing the records last lets each test count only the threads it made itself.
  void SetUp() override {
    FileSystemTest::SetUp();
    ASSERT_TRUE(Platform::Avrt::InstallAvrt());
    module_ = LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(module_, nullptr);
    Bind(setCharacteristics, "AvSetMmThreadCharacteristicsA");
    Bind(setPriority, "AvSetMmThreadPriority");
    Bind(revert, "AvRevertMmThreadCharacteristics");
    Bind(recordsOf, "AvrtTesting_Records");
    AvrtTestingResetFunction reset = nullptr;
    Bind(reset, "AvrtTesting_Reset");
    reset();
  }

  // module_ stays null when SetUp stopped before the load, and then there is nothing to free.
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
    FileSystemTest::TearDown();
  }

  // GetProcAddress answers a generic function pointer, and casting through void (*)() turns it
  // into the typed pointer. A failed ASSERT here returns from Bind only, so SetUp goes on with
  // that function left null.
  template <class Function>
  void Bind(Function& function, const char* name) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    ASSERT_NE(function, nullptr) << name;
  }

  // Asks once with no room to learn the count, then copies that many records into a vector of that
  // size.
  std::vector<AvrtThreadRecord> Records() {
    std::vector<AvrtThreadRecord> records(recordsOf(nullptr, 0));
    recordsOf(records.data(), static_cast<DWORD>(records.size()));
    return records;
  }

  HMODULE module_ = nullptr;
  AvSetMmThreadCharacteristicsAFunction setCharacteristics = nullptr;
  AvSetMmThreadPriorityFunction setPriority = nullptr;
  AvRevertMmThreadCharacteristicsFunction revert = nullptr;
  AvrtTestingRecordsFunction recordsOf = nullptr;
};

using AvrtInstallTest = Platform::Win32::Testing::FileSystemTest;

// Before the install, a system-folder load must fail. After it, a bare-name LoadLibraryA must
// still fail, so only the system-folder search finds the library.
TEST_F(AvrtInstallTest, TheLibraryLoadsFromTheSystemFolderOnlyOnceInstalled) {
  EXPECT_EQ(LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), nullptr) << "a root without the library";
  ASSERT_TRUE(Platform::Avrt::InstallAvrt());
  EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Windows\\System32\\avrt.dll")));
  EXPECT_EQ(LoadLibraryA("avrt.dll"), nullptr) << "a bare name is never searched";
  const HMODULE module = LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "AvSetMmThreadCharacteristicsA"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}

// Three threads each join a task. Records are matched by the gettid each thread saw, because their
// order across threads is not fixed. "pro audio" is accepted and kept in the spelling it was
// given.
TEST_F(AvrtTest, RecordsTaskIndexAndPriorityPerThread) {
  struct Case {
    const char* task;
    AVRT_PRIORITY priority;
  };
  const std::vector<Case> cases = {
      {"Pro Audio", AVRT_PRIORITY_HIGH}, {"Audio", AVRT_PRIORITY_CRITICAL}, {"pro audio", AVRT_PRIORITY_LOW}};
  std::vector<LONG> threadIds(cases.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      threadIds[i] = static_cast<LONG>(gettid());
      DWORD index = 0;
      HANDLE task = setCharacteristics(cases[i].task, &index);
      // A failed ASSERT inside the lambda ends only that thread's body.
      ASSERT_NE(task, nullptr);
      EXPECT_NE(index, 0u);
      EXPECT_TRUE(setPriority(task, cases[i].priority));
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<AvrtThreadRecord> records = Records();
  ASSERT_EQ(records.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].task);
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const AvrtThreadRecord& r) { return r.threadId == threadIds[i]; });
    ASSERT_NE(record, records.end());
    EXPECT_EQ(std::string(record->taskName), cases[i].task);
    EXPECT_EQ(record->priority, cases[i].priority);
    EXPECT_FALSE(record->reverted);
  }
}

// An index of 0 asks for a fresh one, so two such calls get different indices. The value 7 is
// handed back unchanged.
TEST_F(AvrtTest, AGivenTaskIndexIsKeptAndANewOneIsFresh) {
  DWORD first = 0;
  DWORD second = 0;
  DWORD given = 7;
  ASSERT_NE(setCharacteristics("Pro Audio", &first), nullptr);
  ASSERT_NE(setCharacteristics("Pro Audio", &second), nullptr);
  ASSERT_NE(setCharacteristics("Pro Audio", &given), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(given, 7u);
}

// Refused calls leave no record. After revert the handle is dead, so a second revert and
// setPriority both fail. The record still holds AVRT_PRIORITY_NORMAL because no priority call
// succeeded.
TEST_F(AvrtTest, RefusesUnknownTasksBadPrioritiesAndDeadHandles) {
  DWORD index = 0;
  EXPECT_EQ(setCharacteristics("Realtime", &index), nullptr);
  EXPECT_EQ(setCharacteristics(nullptr, &index), nullptr);
  EXPECT_EQ(setCharacteristics("Pro Audio", nullptr), nullptr);
  EXPECT_EQ(Records().size(), 0u);

  HANDLE task = setCharacteristics("Pro Audio", &index);
  ASSERT_NE(task, nullptr);
  // 3 and -3 lie just outside VERYLOW..CRITICAL.
  EXPECT_FALSE(setPriority(task, static_cast<AVRT_PRIORITY>(3)));
  EXPECT_FALSE(setPriority(task, static_cast<AVRT_PRIORITY>(-3)));
  // 99 is not a handle this test received.
  EXPECT_FALSE(setPriority(reinterpret_cast<HANDLE>(99), AVRT_PRIORITY_HIGH));
  EXPECT_TRUE(revert(task));
  EXPECT_FALSE(revert(task));
  EXPECT_FALSE(setPriority(task, AVRT_PRIORITY_HIGH));
  const std::vector<AvrtThreadRecord> records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].reverted);
  EXPECT_EQ(records[0].priority, AVRT_PRIORITY_NORMAL);
}

}  // namespace
