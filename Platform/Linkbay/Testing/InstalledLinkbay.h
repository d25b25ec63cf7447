// Test fixture: a fresh Windows root holding the library stand-in under its installed name, loaded
// by path as its callers load it, with the simulation's controls bound.
#pragma once

#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Modules.h"

#include <filesystem>
#include <map>
#include <utility>
#include <vector>

namespace Linkbay::Testing {

// Element `index` of an array, empty when there is none.
inline Variant ElementOf(const Variant& array, ULONG index) {
  Variant element;
  // GetArrayElement's answer is ignored, so an index past the end, or a value that is no array,
  // yields a default-constructed Variant.
  array.GetArrayElement(index, element);
  return element;
}

// The value records [value, id, descriptor] of a batch a connection receives, by parameter id.
inline std::map<LONG, Variant> RecordsById(const Variant& values) {
  std::map<LONG, Variant> records;
  for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
    const Variant record = ElementOf(values, i);
    // Element 1 of each record is the parameter id and element 0 the value. A later record with
    // the same id overwrites an earlier one, and the map iterates ids in ascending order, so a
    // batch's id list always comes out sorted.
    records[ElementOf(record, 1).GetInt32()] = ElementOf(record, 0);
  }
  return records;
}

inline constexpr const char16_t* InstalledFolder = u"C:\\Program Files\\Orvanta\\Kestrel";
inline constexpr const char16_t* InstalledPath = u"C:\\Program Files\\Orvanta\\Kestrel\\Linkbay.dll";

// Each test gets a new file-system root from FileSystemTest, installs the built library at
// InstalledPath, loads it and binds the simulation controls. Subclasses call Bind for further
// entry points after this SetUp has loaded module_.
class InstalledLinkbay : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    Install(LINKBAY_LIBRARY, InstalledPath);
    // Install must run first: LoadLibraryW resolves the Windows path inside the root that Install
    // just wrote to.
    module_ = LoadLibraryW(InstalledPath);
    ASSERT_NE(module_, nullptr);
    Bind(findDevices, "QDCI_FindDevices");
    Bind(reset, "LinkbaySimulation_Reset");
    Bind(plug, "LinkbaySimulation_Plug");
    Bind(setClockLost, "LinkbaySimulation_SetClockLost");
    Bind(setFailures, "LinkbaySimulation_SetFailures");
    Bind(setRemoteDevices, "LinkbaySimulation_SetRemoteDevices");
    Bind(waitIdle, "LinkbaySimulation_WaitIdle");
    Bind(remoteSearches, "LinkbaySimulation_RemoteSearches");
    Bind(paramSets, "LinkbaySimulation_ParamSets");
    Bind(setDropOnUnplug, "LinkbaySimulation_SetDropOnUnplug");
    Bind(recordedSets, "LinkbaySimulation_RecordedSets");
    Bind(setBufferSizes, "LinkbaySimulation_SetBufferSizes");
    Bind(setRates, "LinkbaySimulation_SetRates");
    Bind(setClockSources, "LinkbaySimulation_SetClockSources");
    Bind(setClockStatus, "LinkbaySimulation_SetClockStatus");
    Bind(setStreaming, "LinkbaySimulation_SetStreaming");
    Bind(refuseSets, "LinkbaySimulation_RefuseSets");
    Bind(setDriverInterfaceMissing, "LinkbaySimulation_SetDriverInterfaceMissing");
    // Each test starts from one device that is not supervised; tests that need more devices, or
    // supervised ones, call reset again.
    reset(1, false);
  }

  void TearDown() override {
    // module_ stays null when SetUp stopped before loading, and then nothing is released or freed.
    if (module_ != nullptr) {
      ReleaseAllFunction releaseAll = nullptr;
      // All connections are released, and their deliveries waited out, before FreeLibrary unloads
      // the code the delivery thread runs.
      Bind(releaseAll, "QDCI_ReleaseAll");
      releaseAll();
      EXPECT_TRUE(FreeLibrary(module_));
    }
    FileSystemTest::TearDown();
  }

  // Copies a built library into the root under a Windows name.
  void Install(const char* builtLibrary, std::u16string_view windowsPath) {
    const std::filesystem::path host = Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    // Overwriting lets Install be called again for a Windows path that already holds a file in the
    // same root.
    std::filesystem::copy_file(builtLibrary, host, std::filesystem::copy_options::overwrite_existing);
  }

  // The [id, value] pairs of every set of device `index`, in order.
  std::vector<std::pair<LONG, Variant>> RecordedSets(ULONG index = 0) {
    Variant list;
    // A negative answer, such as for no such device, fails the test but still returns whatever
    // list came back, which may be empty.
    EXPECT_GE(recordedSets(index, &list), 0);
    std::vector<std::pair<LONG, Variant>> sets;
    for (ULONG i = 0; i < list.GetArrayCount(); ++i) {
      const Variant pair = ElementOf(list, i);
      // Element 0 of each pair is the parameter id and element 1 the value as recorded.
      sets.emplace_back(ElementOf(pair, 0).GetInt32(), ElementOf(pair, 1));
    }
    return sets;
  }

  // The ids of the devices present, in the library's order.
  std::vector<Variant> Devices() {
    Variant list;
    // Unplugged devices are not listed, so with the single device unplugged this answers an empty
    // vector.
    EXPECT_GE(findDevices(nullptr, 0, &list), 0);
    std::vector<Variant> ids(list.GetArrayCount());
    for (ULONG i = 0; i < ids.size(); ++i) list.GetArrayElement(i, ids[i]);
    return ids;
  }

  template <class Function>
  void Bind(Function& function, const char* name) {
    // The cast goes through void(*)() so any export fits the typed pointer. A missing export
    // leaves it null; ASSERT_NE then returns only from Bind, and the caller goes on binding the
    // rest.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    ASSERT_NE(function, nullptr) << name;
  }

  HMODULE module_ = nullptr;
  FindDevicesFunction findDevices = nullptr;
  ResetFunction reset = nullptr;
  PlugFunction plug = nullptr;
  SetClockLostFunction setClockLost = nullptr;
  SetFailuresFunction setFailures = nullptr;
  SetRemoteDevicesFunction setRemoteDevices = nullptr;
  WaitIdleFunction waitIdle = nullptr;
  RemoteSearchesFunction remoteSearches = nullptr;
  ParamSetsFunction paramSets = nullptr;
  SetDropOnUnplugFunction setDropOnUnplug = nullptr;
  RecordedSetsFunction recordedSets = nullptr;
  SetBufferSizesFunction setBufferSizes = nullptr;
  SetRatesFunction setRates = nullptr;
  SetClockSourcesFunction setClockSources = nullptr;
  SetClockStatusFunction setClockStatus = nullptr;
  SetStreamingFunction setStreaming = nullptr;
  RefuseSetsFunction refuseSets = nullptr;
  SetDriverInterfaceMissingFunction setDriverInterfaceMissing = nullptr;
};

}  // namespace Linkbay::Testing
