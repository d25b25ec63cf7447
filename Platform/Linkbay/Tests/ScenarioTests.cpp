#include "Platform/Linkbay/Scenario.h"

#include "Platform/Linkbay/Testing/InstalledLinkbay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Linkbay::ParseScenario;
using Linkbay::Scenario;

TEST(ScenarioTest, ReadsEveryMember) {
  Scenario scenario;
  ASSERT_TRUE(ParseScenario(R"({"devices": 3, "supervised": true, "unplugged": [2], "clockLost": [0, 1],
      "remoteDevices": 2, "remoteSerial": 9,
      "failures": {"refuseConnect": true, "minus11": 2, "findDevices": -5, "slowIsDeviceConnectedMs": 200}})",
                            scenario));
  EXPECT_EQ(scenario.devices, 3u);
  EXPECT_TRUE(scenario.supervised);
  EXPECT_EQ(scenario.unplugged, std::vector<ULONG>{2});
  EXPECT_EQ(scenario.clockLost, (std::vector<ULONG>{0, 1}));
  EXPECT_EQ(scenario.remoteDevices, 2u);
  EXPECT_EQ(scenario.remoteSerial, 9u);
  EXPECT_TRUE(scenario.refuseConnect);
  EXPECT_EQ(scenario.minus11, 2u);
  EXPECT_EQ(scenario.findDevicesAnswer, -5);
  EXPECT_EQ(scenario.slowConnectedMs, 200u);
}

TEST(ScenarioTest, RejectsTheWholeFileForOneBadMember) {
  for (const char* text : {"", "[]", "{", R"({"devices": 17})", R"({"devices": -1})", R"({"devices": "2"})",
                           R"({"supervised": 1})", R"({"devices": 2, "unplugged": [2]})", R"({"clockLost": [0.5]})",
                           R"({"unplugged": 0})", R"({"failures": []})", R"({"failures": {"findDevices": 3}})",
                           R"({"failures": {"findDevices": -9999999999}})",
                           R"({"failures": {"slowIsDeviceConnectedMs": 60001}})", R"({"remoteDevices": 99})"}) {
    SCOPED_TRACE(text);
    Scenario scenario;
    scenario.devices = 7;
    EXPECT_FALSE(ParseScenario(text, scenario));
    EXPECT_EQ(scenario.devices, 7u) << "a rejected file changes nothing";
  }
}

class ScenarioFileTest : public Platform::Win32::Testing::FileSystemTest {};

// The file is read when the library loads: a fresh copy of the library starts from it.
TEST_F(ScenarioFileTest, LibraryStartsFromTheFileNamedByTheEnvironment) {
  WriteHostFile(u"C:\\Scenario\\scenario.json", R"({"devices": 3, "unplugged": [1], "failures": {"findDevices": 0}})");
  const std::filesystem::path library = Host(u"C:\\Scenario\\Linkbay.dll");
  std::filesystem::copy_file(LINKBAY_LIBRARY, library);
  setenv("LINKBAY_SCENARIO", Host(u"C:\\Scenario\\scenario.json").c_str(), 1);
  const HMODULE module = LoadLibraryW(u"C:\\Scenario\\Linkbay.dll");
  unsetenv("LINKBAY_SCENARIO");
  ASSERT_NE(module, nullptr);
  const auto findDevices = reinterpret_cast<Linkbay::FindDevicesFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "QDCI_FindDevices")));
  ASSERT_NE(findDevices, nullptr);
  Linkbay::Variant list;
  EXPECT_EQ(findDevices(nullptr, 0, &list), 2) << "three devices, one unplugged";
  const auto releaseAll =
      reinterpret_cast<Linkbay::ReleaseAllFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "QDCI_ReleaseAll")));
  releaseAll();
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
