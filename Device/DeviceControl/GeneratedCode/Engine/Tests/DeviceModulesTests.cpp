/*
 * Tests the parameter-module tree: a root module built over a fake communication layer, a device
 * below it, and four leaf modules that between them own ids 0 through 11. The fixture builds a
 * fresh tree for each test. The tests then check which module owns an id, how first ids and counts
 * are laid out, what default each id yields, the logic-error texts a leaf throws for ids it does
 * not own, and when negative driver-side ids reach the layer. LogicErrorOf turns a thrown
 * std::logic_error into its message, so error texts can be compared with EXPECT_EQ.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/DeviceModules.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModule.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/FakeDeviceCommunication.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using namespace EngineTests;
using Qv::VariantFast;

// The message of the logic error the call throws; empty when it throws none.
std::string LogicErrorOf(const std::function<void()>& call) {
  // Only std::logic_error is caught here, so any other exception escapes and fails the test
  // instead of being read as "no error".
  try {
    call();
  } catch (const std::logic_error& error) {
    return error.what();
  }
  // An empty string means the call threw no logic error, so expecting "" asserts that the call
  // completed.
  return {};
}

// A root module (first id 0) over a fake layer, so the leaves have a whole tree above them.
class DeviceModulesTest : public testing::Test {
 protected:
  void SetUp() override {
    layer = new FakeDeviceCommunication;
    root = Qv::LRootModule::Create(false);
    // Initialize must answer 0; ASSERT_EQ in SetUp stops the test, so no test body runs on a
    // half-built tree. The final 0 is the first id, and the leaves' ids are counted up from it.
    ASSERT_EQ(root->Initialize(nullptr, nullptr, new LParamCache, layer, 0), 0);
    // The device is fetched only after Initialize, because the tests compare it with the parent of
    // each leaf.
    device = root->GetDevice();
  }

  // The fixture keeps references to all three objects, so the tree lives through each test body
  // and tests can read what the layer was sent.
  Qv::RCPtr<FakeDeviceCommunication> layer;
  Qv::RCPtr<Qv::LRootModule> root;
  Qv::RCPtr<IDevice> device;
};

// Each id is looked up from the device and from the root, and both must agree. Ids 12, -1 and the
// lowest LONG lie outside the twelve owned ids and must find no module.
TEST_F(DeviceModulesTest, TheDeviceFindsTheModuleOwningEachOfItsTwelveIds) {
  const struct {
    LONG id;
    LParameterizedModule* module;
  } cases[] = {{0, device->GetVersions().Get()},
               {1, device->GetVersions().Get()},
               {2, device->GetDriverStandardProperties().Get()},
               {8, device->GetDriverStandardProperties().Get()},
               {9, device->GetAudioStatus().Get()},
               {10, device->GetAudioStatus().Get()},
               {11, device->GetHardwareConfig().Get()},
               {12, nullptr},
               {-1, nullptr},
               {LONG(0x80000000), nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(device->GetParamModule(c.id).Get(), c.module);
    EXPECT_EQ(root->GetParamModule(c.id).Get(), c.module);
  }
}

// The first ids follow from the counts laid end to end: 0+2=2, 2+7=9, 9+2=11, 11+1=12. That is why
// 12 has no owner in the lookup test.
TEST_F(DeviceModulesTest, ChildrenAreNumberedFromTheDevicesFirstId) {
  const struct {
    LParameterizedModule* module;
    LONG first;
    ULONG count;
  } cases[] = {{device->GetVersions().Get(), 0, 2},
               {device->GetDriverStandardProperties().Get(), 2, 7},
               {device->GetAudioStatus().Get(), 9, 2},
               {device->GetHardwareConfig().Get(), 11, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(c.module->GetFirstParamID(), c.first);
    EXPECT_EQ(c.module->GetOwnParamCount(), c.count);
    EXPECT_EQ(c.module->GetParent(), device.Get());
  }
  EXPECT_EQ(device->GetParent(), root.Get());
}

// Ids 0 and 1 belong to Versions and have empty defaults. Every other id yields a typed value or a
// nested array.
TEST_F(DeviceModulesTest, DefaultsAreTheTablesBuiltFreshEachTime) {
  const VariantFast defaults[] = {VariantFast(),
                                  VariantFast(),
                                  Int(256),
                                  ArrayOf({Int(64), Int(4096), Int(32)}),
                                  Double(44100.0),
                                  ArrayOf({Int(0), Bool(false), Double(44100.0)}),
                                  Int(0),
                                  ArrayOf({ArrayOf({Int(0), Int(0x73706466)})}),
                                  Bool(true),
                                  Bool(false),
                                  Bool(false),
                                  Int(0)};
  for (LONG id = 0; id < 12; ++id) {
    SCOPED_TRACE(id);
    const VariantFast value = root->GetParamModule(id)->GetParamValueDefault(id);
    EXPECT_EQ(value.GetType(), defaults[id].GetType());
    EXPECT_TRUE(value.IsEqual(defaults[id])) << Text(value);
    // Empty values are skipped because they have no contents to compare.
    if (!value.IsEmpty()) {
      // Two calls must return different contents, which shows each default is built anew and is
      // not a shared table.
      EXPECT_NE(value.GetContents(), root->GetParamModule(id)->GetParamValueDefault(id).GetContents())
          << "a caller may keep a default; the next one is a new value";
    }
  }
}

// Each leaf is handed the first id past its own range (2, 9, 11, 12). The getters throw a text
// naming the class, the function, the source and the line. The setters answer -1 instead of
// throwing.
TEST_F(DeviceModulesTest, LeavesThrowTheirOwnTextsForForeignIds) {
  const std::string source = "DeviceControl\\GeneratedCode\\Engine\\Src\\";
  const struct {
    LParameterizedModule* module;
    LONG foreignId;
    std::string getLocal;
    std::string getDefault;
  } cases[] = {
      {device->GetVersions().Get(), 2, "Logic Error : Qv::LVersions::GetParamValueLocal : " + source + "Versions : Line 103",
       "Logic Error : Qv::LVersions::GetParamValueDefault : " + source + "Versions : Line 233"},
      {device->GetDriverStandardProperties().Get(), 9,
       "Logic Error : Qv::LDriverStandardProperties::GetParamValueLocal : " + source + "DriverStandardProperties : Line 128",
       "Logic Error : Qv::LDriverStandardProperties::GetParamValueDefault : " + source +
           "DriverStandardProperties : Line 329"},
      {device->GetAudioStatus().Get(), 11,
       "Logic Error : Qv::LAudioStatus::GetParamValueLocal : " + source + "AudioStatus : Line 103",
       "Logic Error : Qv::LAudioStatus::GetParamValueDefault : " + source + "AudioStatus : Line 233"},
      {device->GetHardwareConfig().Get(), 12,
       "Logic Error : Qv::LHardwareConfig::GetParamValueLocal : " + source + "HardwareConfig : Line 98",
       "Logic Error : Qv::LHardwareConfig::GetParamValueDefault : " + source + "HardwareConfig : Line 218"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.foreignId);
    EXPECT_EQ(LogicErrorOf([&] { c.module->GetParamValueLocal({c.foreignId, {}}); }), c.getLocal);
    EXPECT_EQ(LogicErrorOf([&] { c.module->GetParamValueDefault(c.foreignId); }), c.getDefault);
    EXPECT_EQ(c.module->SetParamValueLocal({c.foreignId, {}}, Int(1), false), -1) << "an id of another module";
    // -100 is negative but is still rejected, unlike -200 in the driver-side test.
    EXPECT_EQ(c.module->SetParamValueLocal({-100, {}}, Int(1), false), -1) << "neither own nor driver-side";
  }
}

// The device owns no parameters of its own, so get and set on an own id throw from the base class.
// A driver-side id such as -200 throws nothing.
TEST_F(DeviceModulesTest, AModuleWithoutOwnParametersThrowsForAnythingButDriverIds) {
  EXPECT_EQ(LogicErrorOf([&] { device->SetParamValueLocal({5, {}}, Int(1), false); }),
            "Logic Error : LParameterizedModule::SetParamValueLocal : "
            "DeviceControl\\GeneratedCode\\Engine\\Inc\\RootModuleInterface : Line 109");
  EXPECT_EQ(LogicErrorOf([&] { device->GetParamValueLocal({5, {}}); }),
            "Logic Error : LParameterizedModule::GetParamValueLocal : "
            "DeviceControl\\GeneratedCode\\Engine\\Inc\\RootModuleInterface : Line 123");
  EXPECT_EQ(LogicErrorOf([&] { device->GetParamValueLocal({-200, {}}); }), "");
}

// Setting -200 answers 1 either way. With the from-device flag true the layer is sent nothing;
// with it false the layer receives exactly one (id, value) pair. -100 answers -1 and adds nothing,
// so the count stays 1.
TEST_F(DeviceModulesTest, DriverSideIdsGoToTheDeviceLayerOnlyWhenNotFromTheDevice) {
  const VariantFast value = Int(5);
  const auto audio = device->GetAudioStatus();
  EXPECT_EQ(audio->SetParamValueLocal({-200, {}}, value, true), 1);
  EXPECT_TRUE(layer->sent.empty()) << "a value from the device is not sent back";
  EXPECT_EQ(audio->SetParamValueLocal({-200, {}}, value, false), 1);
  ASSERT_EQ(layer->sent.size(), 1u);
  EXPECT_EQ(layer->sent[0].first, -200);
  EXPECT_EQ(layer->sent[0].second.GetInt32(), 5);
  EXPECT_EQ(audio->SetParamValueLocal({-100, {}}, value, false), -1);
  EXPECT_EQ(layer->sent.size(), 1u);
}

TEST_F(DeviceModulesTest, AFirstIdOffTheModulesOffsetThrowsItsText) {
  const std::string source = "DeviceControl\\GeneratedCode\\Engine\\Src\\";
  const struct {
    LParameterizedModule* module;
    std::string text;
  } cases[] = {
      {device->GetVersions().Get(),
       "Logic Error : Invalid FirstParamID : Qv::LVersions::SetFirstParamID : " + source + "Versions : Line 79"},
      {device->GetDriverStandardProperties().Get(),
       "Logic Error : Invalid FirstParamID : Qv::LDriverStandardProperties::SetFirstParamID : " + source +
           "DriverStandardProperties : Line 79"},
      {device->GetAudioStatus().Get(),
       "Logic Error : Invalid FirstParamID : Qv::LAudioStatus::SetFirstParamID : " + source + "AudioStatus : Line 79"},
      {device->GetHardwareConfig().Get(), "Logic Error : Invalid FirstParamID : Qv::LHardwareConfig::SetFirstParamID : " +
                                              source + "HardwareConfig : Line 79"},
      {device.Get(), "Logic Error : Invalid FirstParamID : Qv::LDevice::SetFirstParamID : " + source + "Device : Line 79"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The device is handed the root as its parent, and each leaf is handed the device, so only the
    // first id is wrong.
    LParameterizedModule* parent = c.module == device.Get() ? static_cast<LParameterizedModule*>(root.Get()) : device.Get();
    EXPECT_EQ(LogicErrorOf([&] { c.module->SetFirstParamID(parent, 10, 0); }), c.text);
  }
  // Moving the root to 40 renumbers the whole tree without an error: AudioStatus sits at offset 9,
  // so it lands on 40+9=49.
  EXPECT_EQ(LogicErrorOf([&] { root->SetFirstParamID(nullptr, 40, 0); }), "") << "the whole tree moves together";
  EXPECT_EQ(device->GetAudioStatus()->GetFirstParamID(), 49);
}

// A Versions module made on its own has no parent. An own-id set answers -1 and an own-id get
// gives an empty value, while a -200 set still answers 1 and a cached set answers E_FAIL.
TEST(DeviceModules, AParentlessLeafAnswersMinusOneAndAnEmptyValue) {
  const auto versions = Qv::LVersions::Create();
  EXPECT_EQ(versions->GetParent(), nullptr);
  EXPECT_EQ(versions->SetParamValueLocal({1, {}}, Int(3), false), -1);
  EXPECT_TRUE(versions->GetParamValueLocal({1, {}}).IsEmpty());
  EXPECT_EQ(versions->SetParamValueLocal({-200, {}}, Int(3), false), 1) << "no layer to hand it to";
  EXPECT_EQ(versions->SetCachedParamValue({1, {}}, Int(3)), E_FAIL);
}

}  // namespace
