/*
 * Checks that Linkbay::RecordArrivals watches the topology category for a filter with the given
 * reference string. For each one that arrives, it writes that filter's path as the "LastPath" of
 * the first device that is gone, under DriverKey, and does so before the device is reported
 * present again. The PnpManager loads a kernel-streaming driver whose devices each carry two
 * topology filters. PlugDevice plugs one such device, waits until both the interface notifications
 * and the library are idle, and answers the control filter's path. LastPathKeys answers one key
 * per simulated device, in device order. PathReader reads a key from inside the callback, as a
 * driver would.
 */
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"

#include "Platform/Base/Utf.h"
#include "Platform/Ks/ConfigManager.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Linkbay::Variant;

// Every key LastPathKeys answers starts with this root, as the first test checks.
constexpr const char* DriverKey = "Software\\Driver";
// The two GUIDs differ in a single digit, so only the filter that carries ControlReference matches
// the reference string given to RecordArrivals.
constexpr GUID ControlReference = Platform::GuidLiteral("1B2C3D4E-0000-1111-2222-333344445555");
constexpr GUID OtherReference = Platform::GuidLiteral("1B2C3D4F-0000-1111-2222-333344445555");

// A device with two filters in the topology category: the control filter the library listens for,
// and another whose reference string is not the one it was given.
const GUID categories[] = {KSCATEGORY_TOPOLOGY};
constexpr KSFILTER_DESCRIPTOR Filter(const GUID* reference) {
  // The two filters differ only in their reference GUID: each has one category (topology), no pins
  // and no nodes, with the pin and node descriptor sizes set to their structures' sizes.
  return {nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, reference, 0, sizeof(KSPIN_DESCRIPTOR_EX), nullptr,
          1,       categories, 0, sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr};
}
const KSFILTER_DESCRIPTOR otherFilter = Filter(&OtherReference);
const KSFILTER_DESCRIPTOR controlFilter = Filter(&ControlReference);
// The other filter comes first, so the control filter is not the first one the device enables.
const KSFILTER_DESCRIPTOR* const filters[] = {&otherFilter, &controlFilter};
const KSDEVICE_DESCRIPTOR deviceDescriptor = {nullptr, 2, filters, KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  // The PnpManager calls this as the driver's entry; KsInitializeDriver registers
  // deviceDescriptor, so every PlugIn creates both filters.
  return KsInitializeDriver(driver, registryPath, &deviceDescriptor);
}

// What "LastPath" says each time the library reports the device present, as a driver reopening it
// from the callback would read it.
struct PathReader {
  std::string key;
  std::vector<std::string> paths;

  // Runs on the library's delivery thread. A batch without -2, or one announcing absence, is
  // skipped, so paths grows by one for each reported presence; a key with no LastPath adds an
  // empty string.
  static void OnValues(void* context, const Variant*, const Variant* values, void*) {
    auto* self = static_cast<PathReader*>(context);
    const std::map<LONG, Variant> records = Linkbay::Testing::RecordsById(*values);
    const auto presence = records.find(-2);
    if (presence == records.end() || !presence->second.GetBool()) return;
    std::string path;
    self->paths.push_back(Linkbay::ReadLastPath(self->key, path) ? path : "");
  }
};

class ArrivalRecorderTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  void SetUp() override {
    InstalledLinkbay::SetUp();
    // The registry store is shared across tests, so without this Reset, LastPath values from an
    // earlier test would still be present.
    Platform::Registry::RegistryStore::Instance().Reset();
    Bind(connect, "QDCI_ConnectDevice");
    Bind(disconnect, "QDCI_DisconnectDevice");
    Bind(getValue, "QDCI_GetParamValue");
    ASSERT_EQ(pnp.LoadDriver(Entry, u"ArrivalRecorderTest"), STATUS_SUCCESS);
  }

  void TearDown() override {
    // Devices are removed before the driver unloads, and both happen before the base TearDown
    // releases and frees the library.
    for (PKSDEVICE device : devices) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    InstalledLinkbay::TearDown();
  }

  bool RecordArrivals() {
    // This is the same formatted reference string that PlugDevice compares against the enabled
    // interfaces.
    return Linkbay::RecordArrivals(module_, KSCATEGORY_TOPOLOGY, Platform::FormatGuidWide(ControlReference, true),
                                   DriverKey);
  }

  // Plugs a device and waits until the library has heard it: answers its control filter's path.
  std::string PlugDevice() {
    PKSDEVICE device = nullptr;
    EXPECT_EQ(pnp.PlugIn(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, nullptr}, &device),
              STATUS_SUCCESS);
    devices.push_back(device);
    // The wait for interface notifications comes first so the library has heard the arrival;
    // waitIdle then lets it finish the deliveries that follow.
    Platform::Ks::WaitForInterfaceNotifications();
    waitIdle();
    const std::u16string reference = Platform::FormatGuidWide(ControlReference, true);
    std::string path;
    for (const Platform::Ks::EnabledInterface& item : Platform::Ks::ListEnabledInterfaces()) {
      // The answer stays empty when no enabled interface carries the control reference string.
      if (item.ReferenceString == reference) path = Platform::ToUtf8(item.Path);
    }
    return path;
  }

  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    EXPECT_TRUE(Linkbay::LastPathKeys(module_, DriverKey, keys));
    return keys;
  }

  static std::string LastPathOf(const std::string& key) {
    std::string path;
    // "(none)" tells a key with no LastPath apart from one that holds an empty path.
    return Linkbay::ReadLastPath(key, path) ? path : "(none)";
  }

  bool Present(const Variant& id) {
    Variant value;
    // -2 is the presence parameter; a device counts as present only when the get answers 0 and the
    // value is true.
    const Linkbay::ParamRecord record{-2, {}};
    return getValue(&id, &record, &value) == 0 && value.GetBool();
  }

  Platform::Ks::PnpManager pnp;
  std::vector<PKSDEVICE> devices;
  Linkbay::ConnectDeviceFunction connect = nullptr;
  Linkbay::DisconnectDeviceFunction disconnect = nullptr;
  Linkbay::GetParamValueFunction getValue = nullptr;
};

// A device that returns has its new path written before the library tells anyone it is back.
TEST_F(ArrivalRecorderTest, AReturningDeviceHasItsNewPathRecordedBeforeItIsReportedBack) {
  // One simulated device gives one key. Seeding that key with "before" shows what a callback reads
  // while no arrival has been recorded.
  const std::vector<std::string> keys = Keys();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].rfind("Software\\Driver\\", 0), 0u) << keys[0];
  ASSERT_TRUE(Linkbay::WriteLastPath(keys[0], "before"));
  const Variant device = Devices().at(0);
  PathReader reader{keys[0], {}};
  ASSERT_EQ(connect(&device, PathReader::OnValues, &reader), 0);
  waitIdle();
  // The absence batch is skipped by PathReader, and recording starts only once the device is gone.
  EXPECT_EQ(plug(0, false), 0);
  waitIdle();
  ASSERT_TRUE(RecordArrivals());
  const std::string path = PlugDevice();
  ASSERT_FALSE(path.empty());
  // "before" is read on the first presence after connecting. The second read, on return, already
  // equals the new interface path, so the write came before the presence batch.
  EXPECT_EQ(reader.paths, (std::vector<std::string>{"before", path}));
  EXPECT_EQ(disconnect(&device), 0);
}

// Each control filter that arrives takes back the first device that is gone; other filters, and
// arrivals while no device is gone or after the recording stopped, change nothing.
TEST_F(ArrivalRecorderTest, TakesBackTheFirstDeviceGoneForEachControlFilterOnly) {
  // Two devices give two keys in device order, and both devices are unplugged before recording
  // starts.
  reset(2, false);
  const std::vector<std::string> keys = Keys();
  const std::vector<Variant> ids = Devices();
  ASSERT_EQ(keys.size(), 2u);
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(plug(0, false), 0);
  ASSERT_EQ(plug(1, false), 0);
  ASSERT_TRUE(RecordArrivals());
  // One PlugIn enables both filters, but only the control filter counts, so only device 0 is taken
  // back and device 1 stays gone.
  const std::string first = PlugDevice();
  EXPECT_EQ(LastPathOf(keys[0]), first);
  EXPECT_EQ(LastPathOf(keys[1]), "(none)") << "the other filter is not a control filter";
  EXPECT_TRUE(Present(ids[0]));
  EXPECT_FALSE(Present(ids[1]));
  const std::string second = PlugDevice();
  EXPECT_NE(second, first);
  EXPECT_EQ(LastPathOf(keys[1]), second);
  EXPECT_TRUE(Present(ids[1]));
  // A third arrival finds no device gone, so it overwrites neither key.
  PlugDevice();
  EXPECT_EQ(LastPathOf(keys[0]), first) << "no device was gone";
  EXPECT_EQ(LastPathOf(keys[1]), second);
  Linkbay::RecordArrivalsFunction recordArrivals = nullptr;
  Bind(recordArrivals, "LinkbaySimulation_RecordArrivals");
  // Null arguments stop the recording. Device 1 is then gone again, yet the next arrival leaves
  // both its path and its absence as they were.
  EXPECT_EQ(recordArrivals(nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(plug(1, false), 0);
  PlugDevice();
  EXPECT_EQ(LastPathOf(keys[1]), second) << "the recording stopped";
  EXPECT_FALSE(Present(ids[1]));
}

}  // namespace
