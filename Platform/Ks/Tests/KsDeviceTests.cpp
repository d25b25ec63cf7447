/*
 * Checks the KS device layer that `KsInitializeDriver` and `KsAddDevice` set up: the routines
 * installed on the driver object, refusal of bad device descriptors, how an added device joins the
 * physical device's stack, object bag ownership, the recursive device mutex, and the hardware-ID
 * property. The fixture loads `RecordingDriver` through `PnpManager`, and each test plugs in and
 * removes its own device. `FreeItem` logs each value it frees into the global `freedItems`, so
 * tests can check which bag items were freed and in what order. `FailPoolAllocations` makes chosen
 * pool allocations fail to drive the error paths.
 */
#include "Platform/Ks/Ks.h"

#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Ks/Tests/RecordingDriver.h"

#include <string>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Ks;

// A tag of its own, so `PoolUsageOf` counts only the blocks these tests put in bags.
constexpr ULONG ItemTag = PoolTag("Item");

std::vector<int> freedItems;

// Bag free routine: logs the value, then returns the block to the pool.
void FreeItem(PVOID item) {
  freedItems.push_back(*static_cast<int*>(item));
  ExFreePoolWithTag(item, ItemTag);
}

// One pool block holding `value`, used as a bag item.
PVOID NewItem(int value) {
  auto* item = static_cast<int*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(int), ItemTag));
  *item = value;
  return item;
}

class KsDeviceTest : public Testing::KernelTest {
 protected:
  // The recorder and the free log are cleared before the driver loads, so `DriverEntry` is the
  // first recorded call of every test.
  void SetUp() override {
    KernelTest::SetUp();
    RecordingDriver::Reset();
    freedItems.clear();
    ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"KsTest"), STATUS_SUCCESS);
  }

  void TearDown() override {
    pnp.UnloadDriver();
    KernelTest::TearDown();
  }

  // Two hardware IDs by default; the property test passes its own list.
  PKSDEVICE PlugIn(std::vector<std::u16string> ids = {u"USB\\VID_1234&PID_5678&REV_0100", u"USB\\VID_1234&PID_5678"}) {
    PKSDEVICE device = nullptr;
    EXPECT_EQ(pnp.PlugIn(DeviceDescription{std::move(ids), nullptr}, &device), STATUS_SUCCESS);
    return device;
  }

  PnpManager pnp;
};

TEST_F(KsDeviceTest, InitializeDriverInstallsAddDeviceAndTheNullUnload) {
  PDRIVER_OBJECT driver = pnp.DriverObject();
  EXPECT_EQ(driver->DriverExtension->AddDevice, KsAddDevice);
  EXPECT_EQ(driver->DriverUnload, KsNullDriverUnload);
  EXPECT_TRUE(IsDriverInitialized(driver));
  // `Length` is in bytes, so it is divided by `sizeof(WCHAR)`, and the buffer is not assumed to be
  // terminated; the path is built from the service name given to `LoadDriver`.
  EXPECT_EQ(std::u16string(RecordingDriver::state.registryPath->Buffer,
                           RecordingDriver::state.registryPath->Length / sizeof(WCHAR)),
            u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\KsTest");
}

TEST_F(KsDeviceTest, InitializeDriverRefusesOtherVersionsAndFilterCountsWithoutList) {
  // A bare driver object not loaded through `PnpManager`, so a refused initialization can be seen
  // to change nothing on it.
  DRIVER_EXTENSION extension{};
  DRIVER_OBJECT driver{};
  driver.DriverExtension = &extension;
  const KSDEVICE_DESCRIPTOR otherVersion = {&RecordingDriver::dispatch, 0, nullptr, 0x200, 0};
  // A filter count of one with a null filter list.
  const KSDEVICE_DESCRIPTOR countWithoutList = {&RecordingDriver::dispatch, 1, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};
  EXPECT_EQ(KsInitializeDriver(&driver, nullptr, &otherVersion), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(KsInitializeDriver(&driver, nullptr, &countWithoutList), STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(IsDriverInitialized(&driver));
  EXPECT_EQ(driver.DriverUnload, nullptr);
}

TEST_F(KsDeviceTest, AddedDeviceSitsOnItsPhysicalDevice) {
  PKSDEVICE device = PlugIn();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Descriptor, &RecordingDriver::descriptor);
  // Nothing else sits on the physical device, so the next object down is the physical device
  // itself.
  EXPECT_EQ(device->NextDeviceObject, device->PhysicalDeviceObject);
  EXPECT_EQ(device->PhysicalDeviceObject->AttachedDevice, device->FunctionalDeviceObject);
  EXPECT_EQ(device->FunctionalDeviceObject->DriverObject, pnp.DriverObject());
  EXPECT_EQ(pnp.DriverObject()->DeviceObject, device->FunctionalDeviceObject);
  EXPECT_EQ(device->FunctionalDeviceObject->Flags & DO_DEVICE_INITIALIZING, 0u);
  EXPECT_EQ(KsGetDeviceForDeviceObject(device->FunctionalDeviceObject), device);
  // The physical device object belongs to no KS device, so no device is found for it.
  EXPECT_EQ(KsGetDeviceForDeviceObject(device->PhysicalDeviceObject), nullptr);
  EXPECT_EQ(device->DevicePowerState, PowerDeviceD0);
  EXPECT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
  // Removal takes the functional device object off the driver's device list.
  EXPECT_EQ(pnp.DriverObject()->DeviceObject, nullptr);
}

// A filter driver may already sit on the bus's device: requests of the added device go to it.
TEST_F(KsDeviceTest, AddedDeviceSendsToTheTopOfTheStackItJoins) {
  DRIVER_OBJECT bus{};
  PDEVICE_OBJECT physical = nullptr;
  PDEVICE_OBJECT filter = nullptr;
  ASSERT_EQ(IoCreateDevice(&bus, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &physical), STATUS_SUCCESS);
  ASSERT_EQ(IoCreateDevice(&bus, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &filter), STATUS_SUCCESS);
  // Attaching returns the object it was attached to, here the bus's device, so the stack is
  // physical ← filter.
  ASSERT_EQ(IoAttachDeviceToDeviceStack(filter, physical), physical);
  // Called directly rather than through `PnpManager`, so the test can build the stack beforehand.
  ASSERT_EQ(KsAddDevice(pnp.DriverObject(), physical), STATUS_SUCCESS);
  PKSDEVICE device = KsGetDeviceForDeviceObject(filter->AttachedDevice);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->PhysicalDeviceObject, physical);
  EXPECT_EQ(device->NextDeviceObject, filter);
  // One stack location more than the object it forwards to.
  EXPECT_EQ(device->FunctionalDeviceObject->StackSize, filter->StackSize + 1);
  // Removed directly, because `pnp` did not plug this device in and so does not know it.
  Platform::Ks::RemoveDevice(device);
  EXPECT_EQ(filter->AttachedDevice, nullptr) << "the removed device leaves the stack";
  // The filter is detached from the bus's device before either is deleted.
  IoDetachDevice(physical);
  IoDeleteDevice(filter);
  IoDeleteDevice(physical);
}

TEST_F(KsDeviceTest, DeviceObjectThatCannotBeAllocatedAddsNothing) {
  DRIVER_OBJECT bus{};
  PDEVICE_OBJECT physical = nullptr;
  ASSERT_EQ(IoCreateDevice(&bus, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &physical), STATUS_SUCCESS);
  // Fails the next pool allocation tagged "Devi", which leaves `KsAddDevice` without its device
  // object.
  FailPoolAllocations(PoolTag("Devi"), 1);
  EXPECT_EQ(KsAddDevice(pnp.DriverObject(), physical), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(physical->AttachedDevice, nullptr);
  EXPECT_EQ(pnp.DriverObject()->DeviceObject, nullptr);
  // The driver's own Add is not reached when KS cannot make the device object.
  EXPECT_EQ(RecordingDriver::state.calls, (std::vector<std::string>{"DriverEntry"})) << "Add is never called";
  IoDeleteDevice(physical);
}

TEST_F(KsDeviceTest, BagItemsAreFreedWhenTheDeviceGoesMostRecentFirst) {
  PKSDEVICE device = PlugIn();
  // Items are added with the device mutex held.
  KsAcquireDevice(device);
  EXPECT_EQ(KsAddItemToObjectBag(device->Bag, NewItem(1), FreeItem), STATUS_SUCCESS);
  EXPECT_EQ(KsAddItemToObjectBag(device->Bag, NewItem(2), FreeItem), STATUS_SUCCESS);
  // An item without a free routine goes back to the pool.
  EXPECT_EQ(KsAddItemToObjectBag(device->Bag, ExAllocatePoolWithTag(NonPagedPoolNx, 8, ItemTag), nullptr),
            STATUS_SUCCESS);
  KsReleaseDevice(device);
  // The item without a free routine counts in the bag and in the pool, but never shows in
  // `freedItems`.
  EXPECT_EQ(ObjectBagItemCount(device), 3u);
  EXPECT_EQ(PoolUsageOf(ItemTag).blocks, 3u);
  pnp.RemoveDevice(device);
  // Freed in reverse order of adding: 2 before 1; the routine-less block is still returned, so no
  // blocks remain.
  EXPECT_EQ(freedItems, (std::vector<int>{2, 1}));
  EXPECT_EQ(PoolUsageOf(ItemTag).blocks, 0u);
}

TEST_F(KsDeviceTest, BagEntryThatCannotBeAllocatedLeavesTheItemOut) {
  PKSDEVICE device = PlugIn();
  PVOID item = NewItem(7);
  // Fails the allocation of the bag's own entry, tagged "KSbg".
  FailPoolAllocations(PoolTag("KSbg"), 1);
  KsAcquireDevice(device);
  EXPECT_EQ(KsAddItemToObjectBag(device->Bag, item, FreeItem), STATUS_INSUFFICIENT_RESOURCES);
  KsReleaseDevice(device);
  EXPECT_EQ(ObjectBagItemCount(device), 0u);
  pnp.RemoveDevice(device);
  // A refused item stays the caller's, so removal frees nothing and the test frees it itself.
  EXPECT_TRUE(freedItems.empty());
  FreeItem(item);
}

TEST_F(KsDeviceTest, DeviceMutexIsRecursive) {
  PKSDEVICE device = PlugIn();
  KsAcquireDevice(device);
  // Held twice, released once: the mutex is still held when the item is added.
  KsAcquireDevice(device);
  KsReleaseDevice(device);
  EXPECT_EQ(KsAddItemToObjectBag(device->Bag, NewItem(3), FreeItem), STATUS_SUCCESS);
  KsReleaseDevice(device);
  pnp.RemoveDevice(device);
  EXPECT_EQ(freedItems, (std::vector<int>{3}));
}

TEST_F(KsDeviceTest, HardwareIdPropertyAnswersItsSizeFirst) {
  PKSDEVICE device = PlugIn({u"USB\\VID_1", u"USB\\X"});
  // Multi-string: each ID ends in a terminator and a final one ends the list, 9+1 + 5+1 + 1 = 17
  // units, so `needed` is 34 bytes.
  const std::u16string expected(u"USB\\VID_1\0USB\\X\0\0", 17);
  ULONG needed = 0;
  EXPECT_EQ(IoGetDeviceProperty(device->PhysicalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &needed),
            STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(needed, expected.size() * sizeof(WCHAR));

  struct Case {
    ULONG bytes;
    NTSTATUS status;
  };
  // Two bytes short, exact, and ten bytes spare; each case reports the full size in `length`.
  const Case cases[] = {{needed - 2, STATUS_BUFFER_TOO_SMALL}, {needed, STATUS_SUCCESS}, {needed + 10, STATUS_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Filled with '#' so that only bytes actually written match `expected`.
    std::u16string buffer(40, u'#');
    ULONG length = 0;
    EXPECT_EQ(IoGetDeviceProperty(device->PhysicalDeviceObject, DevicePropertyHardwareID, c.bytes, buffer.data(),
                                  &length),
              c.status);
    EXPECT_EQ(length, needed);
    if (c.status == STATUS_SUCCESS) {
      EXPECT_EQ(buffer.substr(0, expected.size()), expected);
    }
  }
  // Only the hardware ID is answered: other properties, the functional device object, and a
  // removed physical device are refused.
  EXPECT_EQ(IoGetDeviceProperty(device->PhysicalDeviceObject, DevicePropertyCompatibleIDs, 0, nullptr, &needed),
            STATUS_INVALID_PARAMETER);
  EXPECT_EQ(IoGetDeviceProperty(device->FunctionalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &needed),
            STATUS_INVALID_DEVICE_REQUEST);
  PDEVICE_OBJECT pdo = device->PhysicalDeviceObject;
  pnp.RemoveDevice(device);
  EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &needed), STATUS_INVALID_DEVICE_REQUEST);
}

// The driver is reloaded so that `TearDown`'s unload has a driver to unload.
TEST_F(KsDeviceTest, DriverUnloadReachesTheNullUnload) {
  PDRIVER_OBJECT driver = pnp.DriverObject();
  pnp.UnloadDriver();
  EXPECT_FALSE(IsDriverInitialized(driver));
  ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"KsTest"), STATUS_SUCCESS);
}

}  // namespace
