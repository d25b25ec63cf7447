/*
 * Checks that ParseScenario fills a Scenario from JSON text, and that the Linkbay library sets
 * itself up from the file named by LINKBAY_SCENARIO when it loads. The first test sets every
 * member once and reads each one back, including the nested "failures" object, whose keys land in
 * fields with other names. The second feeds one bad member per case and checks both the reason
 * text and that the target is left as it was. The third loads a copy of the library and queries it
 * through its exported QDCI_ functions.
 */
#include "Platform/Linkbay/Scenario.h"

#include "Platform/Linkbay/Testing/InstalledLinkbay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using Linkbay::ParseScenario;
using Linkbay::Scenario;

TEST(ScenarioTest, ReadsEveryMember) {
  Scenario scenario;
  std::string reason;
  // "rates" mixes an integer and a double, and both read as doubles (44100 comes back as 44100.0).
  // The clock source 1936745574 is written in decimal here and compared below as 0x73706466, which
  // is the same value.
  ASSERT_TRUE(ParseScenario(R"({"devices": 3, "supervised": true, "unplugged": [2], "clockLost": [0, 1],
      "remoteDevices": 2, "remoteSerial": 9, "bufferSizes": [64, 4096, 64], "rates": [44100, 48000.0],
      "lockedRate": 1, "clockSources": [0, 1936745574], "clockStatus": -3, "streaming": true, "refuseSets": 2,
      "failures": {"refuseConnect": true, "minus11": 2, "findDevices": -5, "slowIsDeviceConnectedMs": 200,
                   "dropConnectionOnUnplug": true, "driverInterfaceMissing": true}})",
                            scenario, reason))
      << reason;
  EXPECT_EQ(scenario.devices, 3u);
  EXPECT_TRUE(scenario.supervised);
  EXPECT_EQ(scenario.unplugged, std::vector<ULONG>{2});
  EXPECT_EQ(scenario.clockLost, (std::vector<ULONG>{0, 1}));
  EXPECT_EQ(scenario.remoteDevices, 2u);
  EXPECT_EQ(scenario.remoteSerial, 9u);
  EXPECT_TRUE(scenario.refuseConnect);
  // Under "failures", "minus11" fills connectionCheckValue, "findDevices" fills findDevicesAnswer,
  // "slowIsDeviceConnectedMs" fills slowConnectedMs and "dropConnectionOnUnplug" fills
  // dropOnUnplug.
  EXPECT_EQ(scenario.connectionCheckValue, 2u);
  EXPECT_EQ(scenario.findDevicesAnswer, -5);
  EXPECT_EQ(scenario.slowConnectedMs, 200u);
  EXPECT_TRUE(scenario.dropOnUnplug);
  // bufferSizes is optional and stays empty unless the file has it; the three array elements are
  // minimum, maximum and step, in that order.
  ASSERT_TRUE(scenario.bufferSizes.has_value());
  EXPECT_EQ(scenario.bufferSizes->minimum, 64);
  EXPECT_EQ(scenario.bufferSizes->maximum, 4096);
  EXPECT_EQ(scenario.bufferSizes->step, 64);
  EXPECT_EQ(scenario.rates, (std::vector<double>{44100.0, 48000.0}));
  EXPECT_EQ(scenario.lockedRate, 1u);
  EXPECT_EQ(scenario.clockSources, (std::vector<ULONG>{0, 0x73706466}));
  EXPECT_EQ(scenario.clockStatus, -3);
  EXPECT_TRUE(scenario.streaming);
  EXPECT_EQ(scenario.refuseSets, 2u);
  EXPECT_TRUE(scenario.driverInterfaceMissing);
}

// The reasons echo the bad value in compact JSON, so input "[64, 4096]" shows up as "[64,4096]".
// Some checks span members: "unplugged" must stay below "devices", and "lockedRate" must fit
// "rates". A long string is cut to its first 39 characters followed by "...".
TEST(ScenarioTest, RejectsTheWholeFileForOneBadMemberAndSaysWhy) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "parse error"},
      {"{", "parse error at line 1, column 2"},
      {R"({"devices": 1e999})", "number overflow"},
      {"[]", "the file holds array, not an object"},
      {R"({"devices": 17})", R"(member "devices" is 17, not a whole number from 0 to 16)"},
      {R"({"devices": -1})", R"(member "devices" is -1)"},
      {R"({"devices": "2"})", R"(member "devices" is "2")"},
      {R"({"supervised": 1})", R"(member "supervised" is 1, not true or false)"},
      {R"({"devices": 2, "unplugged": [2]})", R"(member "unplugged" is [2], not a list of device indices below 2)"},
      {R"({"clockLost": [0.5]})", R"(member "clockLost" is [0.5])"},
      {R"({"unplugged": 0})", R"(member "unplugged" is 0)"},
      {R"({"failures": []})", R"(member "failures" is [], not an object)"},
      {R"({"failures": {"findDevices": 3}})", R"(member "failures.findDevices" is 3, not a whole number from)"},
      {R"({"failures": {"findDevices": -9999999999}})", R"(member "failures.findDevices" is -9999999999)"},
      {R"({"failures": {"slowIsDeviceConnectedMs": 60001}})", R"(member "failures.slowIsDeviceConnectedMs")"},
      {R"({"failures": {"dropConnectionOnUnplug": "yes"}})", R"(member "failures.dropConnectionOnUnplug")"},
      {R"({"remoteDevices": 99})", R"(member "remoteDevices" is 99)"},
      {R"({"bufferSizes": [64, 4096]})", R"(member "bufferSizes" is [64,4096], not [minimum, maximum, step])"},
      {R"({"bufferSizes": [0, 4096, -1]})", R"(member "bufferSizes" is [0,4096,-1])"},
      {R"({"bufferSizes": [64, 65537, 64]})", R"(member "bufferSizes")"},
      {R"({"bufferSizes": [64, 4096, 0]})", R"(member "bufferSizes")"},
      {R"({"bufferSizes": [64, 4096, 2.5]})", R"(member "bufferSizes")"},
      {R"({"rates": []})", R"(member "rates" is [], not a list of 1 to 32 rates above 0)"},
      {R"({"rates": [44100, -1]})", R"(member "rates")"},
      {R"({"rates": ["44100"]})", R"(member "rates")"},
      {R"({"rates": [44100], "lockedRate": 1})", R"(member "rates" is [44100], not a list of 1 to 32 rates above 0 holding)"},
      {R"({"lockedRate": 0})", R"(member "lockedRate" is 0, not an index into "rates")"},
      {R"({"clockSources": [0, -1]})", R"(member "clockSources" is [0,-1], not a list of 1 to 16 type codes)"},
      {R"({"clockSources": [0, 4294967296]})", R"(member "clockSources")"},
      {R"({"clockStatus": 2147483648})", R"(member "clockStatus" is 2147483648, not a whole number of 32 bits)"},
      {R"({"streaming": 1})", R"(member "streaming" is 1, not true or false)"},
      {R"({"refuseSets": -1})", R"(member "refuseSets" is -1)"},
      {R"({"failures": {"driverInterfaceMissing": 0}})", R"(member "failures.driverInterfaceMissing" is 0)"},
      {R"({"remoteSerial": "0123456789012345678901234567890123456789ABCDEF"})",
       R"(is "012345678901234567890123456789012345678..., not)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario scenario;
    // This is a marker value that no case sets, so the last check shows that a rejected file
    // writes nothing into the target.
    scenario.devices = 7;
    std::string reason;
    EXPECT_FALSE(ParseScenario(c.text, scenario, reason));
    // This is a substring match, so each expected reason may be only the start or a fragment of
    // the full message.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(scenario.devices, 7u) << "a rejected file changes nothing";
  }
}

// FileSystemTest supplies Host, which maps a Windows path to its host path, and WriteHostFile.
class ScenarioFileTest : public Platform::Win32::Testing::FileSystemTest {};

// The file is read when the library loads: a fresh copy of the library starts from it.
TEST_F(ScenarioFileTest, LibraryStartsFromTheFileNamedByTheEnvironment) {
  WriteHostFile(u"C:\\Scenario\\scenario.json", R"({"devices": 3, "unplugged": [1], "failures": {"findDevices": 0},
                                                            "bufferSizes": [64, 4096, 64], "streaming": true})");
  const std::filesystem::path library = Host(u"C:\\Scenario\\Linkbay.dll");
  std::filesystem::copy_file(LINKBAY_LIBRARY, library);
  // The file is read only while the library loads, so the variable is set just for LoadLibraryW
  // and removed at once, before any other test can see it.
  setenv("LINKBAY_SCENARIO", Host(u"C:\\Scenario\\scenario.json").c_str(), 1);
  const HMODULE module = LoadLibraryW(u"C:\\Scenario\\Linkbay.dll");
  unsetenv("LINKBAY_SCENARIO");
  ASSERT_NE(module, nullptr);
  // GetProcAddress's result goes through a plain function pointer on its way to the typed pointer.
  const auto findDevices = reinterpret_cast<Linkbay::FindDevicesFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "QDCI_FindDevices")));
  ASSERT_NE(findDevices, nullptr);
  Linkbay::Variant list;
  // The list goes to the first device; the file sets the same device values for every index.
  EXPECT_EQ(findDevices(nullptr, 0, &list), 2) << "three devices, one unplugged";
  const auto getValue = reinterpret_cast<Linkbay::GetParamValueFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "QDCI_GetParamValue")));
  ASSERT_NE(getValue, nullptr);
  Linkbay::Variant device;
  list.GetArrayElement(0, device);
  const struct {
    LONG paramId;
    ULONG count;
  } arrays[] = {{3, 3}, {5, 8}, {7, 2}};
  // Parameter 3's three elements come from "bufferSizes", and its element 2 is the step, 64.
  for (const auto& a : arrays) {
    Linkbay::Variant value;
    const Linkbay::ParamRecord record{a.paramId, {}};
    ASSERT_EQ(getValue(&device, &record, &value), 0);
    EXPECT_EQ(value.GetArrayCount(), a.count) << a.paramId;
    if (a.paramId == 3) {
      Linkbay::Variant step;
      value.GetArrayElement(2, step);
      EXPECT_EQ(step.GetInt32(), 64);
    }
  }
  // Parameter 9 reads back the file's "streaming": true.
  Linkbay::Variant streaming;
  const Linkbay::ParamRecord streamingRecord{9, {}};
  ASSERT_EQ(getValue(&device, &streamingRecord, &streaming), 0);
  EXPECT_TRUE(streaming.GetBool());
  const auto releaseAll =
      reinterpret_cast<Linkbay::ReleaseAllFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "QDCI_ReleaseAll")));
  // The library's held objects are released before it is unloaded.
  releaseAll();
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
