/*
 * Tests the LinkbayInterface binding, which loads the Linkbay library and exposes its operations,
 * against a test copy installed by the InstalledLinkbay fixture. The tests cover where the library
 * is found when no path is given, the -1 each operation answers when nothing loaded, and that a
 * missing entry point disables only its own operation. They also check that a single-id request
 * brings one callback batch carrying that id, and how separate bindings hold and release the
 * library. Counter receives the value callbacks and records how many batches arrived and the id of
 * the first record in the latest batch.
 */
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/LinkbayInterface.h"

#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

using Linkbay::Testing::InstalledPath;
using Qv::LinkbayInterface;
using Qv::VariantBase;

struct Counter {
  std::atomic<int> batches{0};
  std::atomic<LONG> lastId{0};
  // values is read as an array whose element 0 is a record, and element 1 of that record is taken
  // as the id. The fields are atomic so the test thread can read them while callbacks write them.
  static void OnValues(void* context, const VariantBase*, const VariantBase* values, void*) {
    auto* self = static_cast<Counter*>(context);
    VariantBase record;
    VariantBase id;
    values->GetArrayElement(0, record);
    record.GetArrayElement(1, id);
    self->lastId = id.GetInt32();
    ++self->batches;
  }
};

class LinkbayInterfaceTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  // EXPECT_GE is used because ASSERT macros cannot appear in a function that returns a value. The
  // first listed device is returned.
  static VariantBase FirstDevice(LinkbayInterface& binding) {
    VariantBase list;
    VariantBase device;
    EXPECT_GE(binding.FindDevices(nullptr, 0, &list), 1);
    list.GetArrayElement(0, device);
    return device;
  }

  bool LibraryLoaded(std::u16string_view path) { return Platform::Win32::Testing::IsLoadedOnHost(Host(path)); }
};

TEST_F(LinkbayInterfaceTest, WithoutAPathBindsTheLibraryBesideTheProgram) {
  // The program folder points at the installed copy only while the binding is constructed. The
  // binding stays loaded after the folder moves, so the path is resolved at construction.
  Platform::Win32::SetProgramFolder(Linkbay::Testing::InstalledFolder);
  LinkbayInterface binding(nullptr);
  Platform::Win32::SetProgramFolder(u"C:\\Program Files\\Kestrel");
  ASSERT_TRUE(binding.IsLoaded());
  EXPECT_EQ(FirstDevice(binding).GetType(), Qv::IVariant::TypeData);
}

TEST_F(LinkbayInterfaceTest, WithoutALibraryEveryOperationAnswersMinusOne) {
  // The path names no file, so all sixteen operations below must answer -1 and IsDeviceConnected
  // must answer false.
  LinkbayInterface binding(u"C:\\Nowhere\\Linkbay.dll");
  EXPECT_FALSE(binding.IsLoaded());
  VariantBase value;
  const LinkbayInterface::ParamRecord record{-9, {}};
  LONG a = 5;
  LONG b = 5;
  BYTE info[Linkbay::DeviceInfoSize];
  const LONG answers[] = {binding.FindDevices(nullptr, 0, &value),
                          binding.FindRemoteDevices(nullptr, 0, &value, true, 0, 1, 1, 0, 0),
                          binding.GetLocalIPAddresses(&value, &value, &a, &b),
                          binding.GetLocalNetworkDevices(nullptr, 0, &value),
                          binding.ConnectDevice(&value, Counter::OnValues, nullptr),
                          binding.RequestParamRanges(&value, &value),
                          binding.RequestParamValues(&value, &value),
                          binding.RequestParamValuesForIds(&value, record),
                          binding.GetParamRanges(&value, &value, &value),
                          binding.GetParamValues(&value, &value, &value),
                          binding.GetParamValue(&value, &record, &value),
                          binding.SetParamValue(&value, &record, &value),
                          binding.SetParamValues(&value, &value),
                          binding.DisconnectDevice(&value),
                          binding.GetDeviceInfo(&value, info, false),
                          binding.GetLocalNetworkDeviceInfo(&value, info, sizeof info)};
  for (size_t i = 0; i < std::size(answers); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i], -1);
  }
  EXPECT_FALSE(binding.IsDeviceConnected(&value, true, 500));
}

TEST_F(LinkbayInterfaceTest, AMissingEntryPointAffectsOnlyItsOperation) {
  Install(LINKBAY_REDUCED_LIBRARY, u"C:\\Reduced\\Linkbay.dll");
  LinkbayInterface binding(u"C:\\Reduced\\Linkbay.dll");
  ASSERT_TRUE(binding.IsLoaded());
  const VariantBase device = FirstDevice(binding);
  Qv::ParamRangesT<VariantBase> ranges;
  const Qv::ParamRange all{0, 12};
  ranges.SetRanges(&all, 1);
  VariantBase values;
  // -1 here, while GetParamValue below still answers 0 on the same binding, shows that the failure
  // is confined to the operation whose entry point is absent.
  EXPECT_EQ(binding.GetParamRanges(&device, &ranges, &values), -1);
  const LinkbayInterface::ParamRecord record{-10, {}};
  VariantBase name;
  EXPECT_EQ(binding.GetParamValue(&device, &record, &name), 0);
  EXPECT_STREQ(name.GetString(), "Kestrel");
}

TEST_F(LinkbayInterfaceTest, RequestForOneIdSendsADescriptorListOfOne) {
  LinkbayInterface binding(InstalledPath);
  const VariantBase device = FirstDevice(binding);
  Counter counter;
  ASSERT_EQ(binding.ConnectDevice(&device, Counter::OnValues, &counter), 0);
  waitIdle();
  EXPECT_EQ(binding.RequestParamValuesForIds(&device, {4, {}}), 0);
  waitIdle();
  // Two batches arrive: one after connecting and one for the request. The latest batch carries id
  // 4.
  EXPECT_EQ(counter.batches.load(), 2);
  EXPECT_EQ(counter.lastId.load(), 4);
  EXPECT_TRUE(binding.IsDeviceConnected(&device, true, 500));
  EXPECT_EQ(binding.DisconnectDevice(&device), 0);
}

// Each binding holds the library by its own load; the last one releases the library's state and
// with it the library goes.
TEST_F(LinkbayInterfaceTest, EachBindingFreesItsOwnHandleAndTheLastReleasesAll) {
  // The fixture's own load is freed first, so the bindings' loads are the only ones left and the
  // final unload can be observed.
  ASSERT_TRUE(FreeLibrary(module_));
  module_ = nullptr;
  auto first = std::make_unique<LinkbayInterface>(InstalledPath);
  auto second = std::make_unique<LinkbayInterface>(InstalledPath);
  EXPECT_EQ(LinkbayInterface::GetInstanceCount(), 2);
  const VariantBase device = FirstDevice(*second);
  Counter counter;
  ASSERT_EQ(second->ConnectDevice(&device, Counter::OnValues, &counter), 0);
  // The first binding goes while the second is connected. The library must stay loaded, and the
  // second binding must still set values and report the device as connected.
  first.reset();
  EXPECT_TRUE(LibraryLoaded(InstalledPath));
  VariantBase rate;
  rate.Set(96000.0);
  const LinkbayInterface::ParamRecord record{4, {}};
  EXPECT_EQ(second->SetParamValue(&device, &record, &rate), 0);
  EXPECT_TRUE(second->IsDeviceConnected(&device, true, 500)) << "the first binding must not release the library's state";
  second.reset();
  EXPECT_EQ(LinkbayInterface::GetInstanceCount(), 0);
  // With both bindings gone the instance count is 0 and the library must no longer be loaded.
  EXPECT_FALSE(LibraryLoaded(InstalledPath)) << "a binding kept its load of the library";
}

}  // namespace
