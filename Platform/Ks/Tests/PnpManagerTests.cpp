/*
 * Tests drive PnpManager through plug-in, start, stop, removal, surprise removal, plugging back
 * in, power, capabilities and unload, checking the exact call sequence the recording driver logs
 * and the device state left behind. Each test builds its own PnpManager, loads
 * RecordingDriver::Entry and mostly works on the one kestrel description. RecordingDriver keeps
 * static state: its log and the statuses it returns. Tests that make the driver refuse something
 * set the status back to success before their closing RemoveDevice, so cleanup goes through.
 */
#include "Platform/Ks/PnpManager.h"

#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/Tests/RecordingDriver.h"

#include <string>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Ks;
using Calls = std::vector<std::string>;

// The single hardware id here comes back from IoGetDeviceProperty after a replug, checked at the
// end of the plug-back-in test.
const DeviceDescription kestrel{{u"USB\\VID_1234&PID_5678"}, nullptr};

class PnpManagerTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // The recording driver's state is static, so without this reset one test's statuses and log
    // would leak into the next.
    RecordingDriver::Reset();
  }

  void Load(PnpManager& pnp) { ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"PnpTest"), STATUS_SUCCESS); }

  // Plugs in and forgets what that sequence logged.
  PKSDEVICE PlugIn(PnpManager& pnp) {
    PKSDEVICE device = nullptr;
    EXPECT_EQ(pnp.PlugIn(kestrel, &device), STATUS_SUCCESS);
    // Dropping the DriverEntry, Add, Start and PostStart entries lets each test's expected log
    // begin at the operation it examines.
    RecordingDriver::state.calls.clear();
    return device;
  }

  const Calls& Log() { return RecordingDriver::state.calls; }
};

TEST_F(PnpManagerTest, PlugInAddsStartsThenPostStarts) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = nullptr;
  EXPECT_EQ(pnp.PlugIn(kestrel, &device), STATUS_SUCCESS);
  // DriverEntry is present because nothing cleared the log after Load. Start sees no resources and
  // a device not yet started; only PostStart sees it started.
  EXPECT_EQ(Log(), (Calls{"DriverEntry", "Add", "Start resources=0 not-started", "PostStart started"}));
  EXPECT_TRUE(device->Started);
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, FailedStartRemovesTheDevice) {
  PnpManager pnp;
  Load(pnp);
  RecordingDriver::state.startStatus = STATUS_INSUFFICIENT_RESOURCES;
  // A non-null seed proves that PlugIn writes nullptr back on failure instead of leaving the
  // output untouched.
  PKSDEVICE device = reinterpret_cast<PKSDEVICE>(1);
  EXPECT_EQ(pnp.PlugIn(kestrel, &device), STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(device, nullptr);
  // A failed start is followed by Remove with no Stop, since the device never became started.
  EXPECT_EQ(Log(), (Calls{"DriverEntry", "Add", "Start resources=0 not-started", "Remove"}));
  EXPECT_EQ(pnp.DeviceCount(), 0u);
}

TEST_F(PnpManagerTest, FailedAddLeavesNoDevice) {
  PnpManager pnp;
  Load(pnp);
  RecordingDriver::state.addStatus = STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = STATUS_SUCCESS;
  EXPECT_EQ(pnp.AddDevice(kestrel, &status), nullptr);
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(pnp.DeviceCount(), 0u);
  // The driver object's device list is empty too, so the failed Add left no device object behind.
  EXPECT_EQ(pnp.DriverObject()->DeviceObject, nullptr);
}

TEST_F(PnpManagerTest, StopIsQueriedFirstAndARefusalStopsNothing) {
  struct Case {
    const char* name;
    NTSTATUS queryStatus;
    Calls expected;
    bool startedAfter;
  };
  // An accepted query goes on to Stop and clears Started. A refusal returns the query's own status
  // and sends no Stop.
  const Case cases[] = {
      {"accepted", STATUS_SUCCESS, {"QueryStop", "Stop"}, false},
      {"refused", STATUS_UNSUCCESSFUL, {"QueryStop"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnpManager pnp;
    Load(pnp);
    PKSDEVICE device = PlugIn(pnp);
    RecordingDriver::state.queryStopStatus = c.queryStatus;
    EXPECT_EQ(pnp.StopDevice(device), c.queryStatus);
    EXPECT_EQ(Log(), c.expected);
    EXPECT_EQ(device->Started != 0, c.startedAfter);
    // Restored here because the state is shared across loop iterations and the closing
    // RemoveDevice.
    RecordingDriver::state.queryStopStatus = STATUS_SUCCESS;
    pnp.RemoveDevice(device);
  }
}

TEST_F(PnpManagerTest, QueriesCanBeCancelled) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = PlugIn(pnp);
  EXPECT_EQ(pnp.QueryStop(device), STATUS_SUCCESS);
  pnp.CancelStop(device);
  EXPECT_EQ(pnp.QueryRemove(device), STATUS_SUCCESS);
  pnp.CancelRemove(device);
  EXPECT_EQ(Log(), (Calls{"QueryStop", "CancelStop", "QueryRemove", "CancelRemove"}));
  EXPECT_TRUE(device->Started);
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, RemovalFollowsTheChosenOrder) {
  struct Case {
    const char* name;
    RemovalOrder order;
    bool stopFirst;
    Calls expected;
  };
  // Stop is sent only for a device that is still started under StopThenRemove. An already stopped
  // device goes straight to Remove under either order.
  const Case cases[] = {
      {"started, stop then remove", RemovalOrder::StopThenRemove, false, {"QueryRemove", "Stop", "Remove"}},
      {"started, remove only", RemovalOrder::RemoveOnly, false, {"QueryRemove", "Remove"}},
      {"stopped, stop then remove", RemovalOrder::StopThenRemove, true, {"QueryRemove", "Remove"}},
      {"stopped, remove only", RemovalOrder::RemoveOnly, true, {"QueryRemove", "Remove"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnpManager pnp(c.order);
    Load(pnp);
    PKSDEVICE device = PlugIn(pnp);
    if (c.stopFirst) {
      pnp.StopDevice(device);
      // Clearing after the manual stop keeps its QueryStop and Stop out of the removal log.
      RecordingDriver::state.calls.clear();
    }
    EXPECT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Log(), c.expected);
    EXPECT_EQ(pnp.DeviceCount(), 0u);
  }
}

TEST_F(PnpManagerTest, RefusedQueryRemoveKeepsTheDevice) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = PlugIn(pnp);
  RecordingDriver::state.queryRemoveStatus = STATUS_UNSUCCESSFUL;
  EXPECT_EQ(pnp.RemoveDevice(device), STATUS_UNSUCCESSFUL);
  // After the refusal neither Stop nor Remove follows, and the device count stays at 1.
  EXPECT_EQ(Log(), (Calls{"QueryRemove"}));
  EXPECT_EQ(pnp.DeviceCount(), 1u);
  RecordingDriver::state.queryRemoveStatus = STATUS_SUCCESS;
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, SurpriseRemovalIsFollowedByStopAndRemoveWithoutQuery) {
  struct Case {
    const char* name;
    RemovalOrder order;
    Calls expected;
  };
  // After a surprise removal, RemoveDevice sends no QueryRemove. SurpriseRemoval heads the log
  // because nothing cleared it.
  const Case cases[] = {
      {"stop then remove", RemovalOrder::StopThenRemove, {"SurpriseRemoval", "Stop", "Remove"}},
      {"remove only", RemovalOrder::RemoveOnly, {"SurpriseRemoval", "Remove"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PnpManager pnp(c.order);
    Load(pnp);
    PKSDEVICE device = PlugIn(pnp);
    pnp.SurpriseRemove(device);
    EXPECT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Log(), c.expected);
  }
}

// A device that returns is a new device instance: the gone one is stopped and removed first, and
// the new one keeps the hardware ids.
TEST_F(PnpManagerTest, PlugBackInRemovesTheGoneDeviceAndAddsANewOneWithItsIds) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE gone = PlugIn(pnp);
  pnp.SurpriseRemove(gone);
  // Clears the SurpriseRemoval entry so the log starts at PlugBackIn.
  RecordingDriver::state.calls.clear();
  PKSDEVICE device = nullptr;
  ASSERT_EQ(pnp.PlugBackIn(gone, nullptr, &device), STATUS_SUCCESS);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(Log(), (Calls{"Stop", "Remove", "Add", "Start resources=0 not-started", "PostStart started"}));
  EXPECT_EQ(pnp.DeviceCount(), 1u);
  ULONG size = 0;
  // A zero-length buffer makes the call fail with STATUS_BUFFER_TOO_SMALL and report the needed
  // size in bytes.
  EXPECT_EQ(IoGetDeviceProperty(device->PhysicalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &size),
            STATUS_BUFFER_TOO_SMALL);
  // The byte count is halved into UTF-16 characters so the string exactly fits the property.
  std::u16string ids(size / sizeof(WCHAR), u'\0');
  ASSERT_EQ(IoGetDeviceProperty(device->PhysicalDeviceObject, DevicePropertyHardwareID, size, ids.data(), &size),
            STATUS_SUCCESS);
  // The ids come back as a multi-string: the one id, its terminator, then the empty string that
  // ends the list.
  EXPECT_EQ(ids, std::u16string(u"USB\\VID_1234&PID_5678") + u'\0' + u'\0');
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, PowerDownIsQueriedAndPowerUpIsNot) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = PlugIn(pnp);
  // Going down to D3 is queried first. The query reports a matching system state of S3, which the
  // device then keeps.
  EXPECT_EQ(pnp.SetDevicePower(device, PowerDeviceD3), STATUS_SUCCESS);
  EXPECT_EQ(device->DevicePowerState, PowerDeviceD3);
  EXPECT_EQ(device->SystemPowerState, PowerSystemSleeping3);
  // Powering up to D0 sends no query and is logged at dispatch level.
  EXPECT_EQ(pnp.SetDevicePower(device, PowerDeviceD0, DISPATCH_LEVEL), STATUS_SUCCESS);
  EXPECT_EQ(device->DevicePowerState, PowerDeviceD0);
  EXPECT_EQ(Log(), (Calls{"QueryPower D3 from D0 S3 from S0 action 2", "SetPower D3 from D0 at passive",
                          "SetPower D0 from D3 at dispatch"}));
  // The IRQL raised for the D0 call is back at passive once it returns.
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, RefusedPowerQueryLeavesThePowerState) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = PlugIn(pnp);
  RecordingDriver::state.queryPowerStatus = STATUS_UNSUCCESSFUL;
  EXPECT_EQ(pnp.SetDevicePower(device, PowerDeviceD2), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(device->DevicePowerState, PowerDeviceD0);
  // Only the refused query is logged; no SetPower follows it.
  EXPECT_EQ(Log().size(), 1u);
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, CapabilitiesPassThroughTheDriver) {
  PnpManager pnp;
  Load(pnp);
  PKSDEVICE device = PlugIn(pnp);
  DEVICE_CAPABILITIES capabilities{};
  EXPECT_EQ(pnp.QueryCapabilities(device, &capabilities), STATUS_SUCCESS);
  // The capabilities start zeroed, so the 1 must have been written during the query.
  EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u);
  pnp.RemoveDevice(device);
}

TEST_F(PnpManagerTest, UnloadCallsTheDriversUnloadRoutine) {
  PnpManager pnp;
  Load(pnp);
  pnp.DriverObject()->DriverUnload = RecordingDriver::Unload;
  // The log shows the unload routine ran, and the manager then holds no driver object.
  pnp.UnloadDriver();
  EXPECT_EQ(Log(), (Calls{"DriverEntry", "DriverUnload"}));
  EXPECT_EQ(pnp.DriverObject(), nullptr);
}

TEST_F(PnpManagerTest, FailedDriverEntryLeavesNoDriver) {
  PnpManager pnp;
  // The failing entry's own status is returned, and no driver object is kept afterwards.
  EXPECT_EQ(pnp.LoadDriver([](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_UNSUCCESSFUL; }, u"Broken"),
            STATUS_UNSUCCESSFUL);
  EXPECT_EQ(pnp.DriverObject(), nullptr);
}

}  // namespace
