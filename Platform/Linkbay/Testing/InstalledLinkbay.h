// Test fixture: a fresh Windows root holding the library stand-in under its installed name, loaded
// by path as its callers load it, with the simulation's controls bound.
#pragma once

#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Modules.h"

#include <filesystem>
#include <map>
#include <vector>

namespace Linkbay::Testing {

// The value records [value, id, descriptor] of a batch a connection receives, by parameter id.
inline std::map<LONG, Variant> RecordsById(const Variant& values) {
  std::map<LONG, Variant> records;
  for (ULONG i = 0; i < values.GetArrayCount(); ++i) {
    Variant record;
    Variant value;
    Variant id;
    values.GetArrayElement(i, record);
    record.GetArrayElement(0, value);
    record.GetArrayElement(1, id);
    records[id.GetInt32()] = value;
  }
  return records;
}

inline constexpr const char16_t* InstalledFolder = u"C:\\Program Files\\Orvanta\\Kestrel";
inline constexpr const char16_t* InstalledPath = u"C:\\Program Files\\Orvanta\\Kestrel\\Linkbay.dll";

class InstalledLinkbay : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    Install(LINKBAY_LIBRARY, InstalledPath);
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
    reset(1, false);
  }

  void TearDown() override {
    if (module_ != nullptr) {
      ReleaseAllFunction releaseAll = nullptr;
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
    std::filesystem::copy_file(builtLibrary, host, std::filesystem::copy_options::overwrite_existing);
  }

  // The ids of the devices present, in the library's order.
  std::vector<Variant> Devices() {
    Variant list;
    EXPECT_GE(findDevices(nullptr, 0, &list), 0);
    std::vector<Variant> ids(list.GetArrayCount());
    for (ULONG i = 0; i < ids.size(); ++i) list.GetArrayElement(i, ids[i]);
    return ids;
  }

  template <class Function>
  void Bind(Function& function, const char* name) {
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
};

}  // namespace Linkbay::Testing
