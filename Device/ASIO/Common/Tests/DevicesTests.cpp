/*
 * Drives the driver against a simulated machine with one or more devices. The tests check which
 * requests it sends while it is built and released, and how channels add up over several devices.
 * They also cover the choice of the current device, which devices a bad LastPath excludes, where
 * the library is loaded from, and what happens when devices stop, return or are removed. TakeTrace
 * is called before an action so that the next comparison holds only that action's requests.
 * TakeTrace(slots) tags each request with "@n", its slot index from HandlesInOrder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Base/Utf.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Win32/Files/Registry.h"

namespace {

using AsioTesting::AsioMachineTest;
using AsioTesting::Eventually;

std::string ErrorText(IASIO* driver) {
  char text[128];
  // Filling the buffer with 'x' means a message written without a terminator comes back as extra
  // characters instead of matching.
  std::memset(text, 'x', sizeof(text));
  driver->getErrorMessage(text);
  return std::string(text, strnlen(text, sizeof(text)));
}

std::pair<LONG, LONG> Channels(IASIO* driver) {
  // Starting at -1 exposes a count the driver left unwritten.
  LONG inputs = -1;
  LONG outputs = -1;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  return {inputs, outputs};
}

using Trace = std::vector<std::string>;

class DevicesTest : public AsioMachineTest {
 protected:
  // An interface the first Kestrel publishes besides its control filter (an audio filter).
  std::string OtherFilterPath() const {
    const std::string& control = machine_->ControlFilterPaths()[0];
    for (const Platform::Ks::EnabledInterface& item : Platform::Ks::ListEnabledInterfaces()) {
      const std::string path = Platform::ToUtf8(item.Path);
      // Another interface of the same device shares everything before the last '#', while the
      // control filter's own path is excluded.
      if (path != control && path.substr(0, path.rfind('#')) == control.substr(0, control.rfind('#'))) return path;
    }
    // ADD_FAILURE does not return, so the caller goes on with an empty path.
    ADD_FAILURE() << "the Kestrel publishes no other filter";
    return {};
  }

  // The registry's name of the library removed, so the driver looks for it in its own folder.
  static void ForgetLibraryPath() {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, AsioTesting::AsioDriverKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key),
              ERROR_SUCCESS);
    // The result is ignored, so a value that is already missing is not an error.
    RegDeleteValueA(key, "SoftwarePath");
    RegCloseKey(key);
  }
};

TEST_F(DevicesTest, OpensTheKestrelAndAsksInTheOrderOfConstruction) {
  // The body runs once for each width of the device interface, on a fresh machine each time.
  ForBothWidths([&](bool wire32) {
    BringUp(1, wire32);
    TakeTrace();
    IASIO* driver = Create();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(TakeTrace(), (Trace{"D0 GET", "D14 GET", "D15 GET", "D4 SET", "D5 GET", "A6 SET", "A0 GET", "D7 SET",
                                  "D1 GET"}));
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_TRUE(TakeTrace().empty()) << "init asks nothing";
    EXPECT_EQ(ErrorText(driver), "");
    char name[32];
    driver->getDriverName(name);
    EXPECT_STREQ(name, "Kestrel ASIO");
    EXPECT_EQ(driver->getDriverVersion(), 3507);
    EXPECT_EQ(Channels(driver), std::make_pair(LONG{8}, LONG{4}));
    ASIOSampleRate rate = 0;
    EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
    EXPECT_GT(rate, 0.0);
    TakeTrace();
    // Zero means this was the last reference, and releasing it sends the two closing requests
    // checked next.
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(TakeTrace(), (Trace{"A11 SET", "D8 SET"}));
    // Lets COM unload the driver's library once nothing uses it, before the next width.
    CoFreeUnusedLibraries();
  });
}

TEST_F(DevicesTest, TwoKestrelsGiveTheirChannelsInSlotOrder) {
  BringUp(2);
  TakeTrace();
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  const std::vector<HANDLE> slots = HandlesInOrder();
  ASSERT_EQ(slots.size(), 2u);
  // Some requests go to both slots and others only to slot 0.
  EXPECT_EQ(TakeTrace(slots), (Trace{"D0 GET @0", "D0 GET @1", "D14 GET @0", "D15 GET @0", "D4 SET @0", "D4 SET @1",
                                     "D5 GET @0", "D5 GET @1", "A6 SET @0", "A6 SET @1", "A0 GET @0", "D7 SET @0",
                                     "D7 SET @1", "D1 GET @0"}));
  EXPECT_EQ(driver->init(nullptr), ASIOTrue);
  // Two devices of 8 inputs and 4 outputs each give 16 and 8.
  EXPECT_EQ(Channels(driver), std::make_pair(LONG{16}, LONG{8}));
  TakeTrace();
  struct Case {
    ASIOBool isInput;
    LONG channel;
    const char* request;
  };
  // Slot 0 holds inputs 0–7, so input 7 is its last and input 9 is slot 1's second. Slot 0 has
  // outputs 0–3, so output 5 is slot 1's second.
  for (const Case& c : {Case{ASIOTrue, 7, "A16 GET @0"}, Case{ASIOTrue, 9, "A16 GET @1"},
                        Case{ASIOFalse, 5, "A17 GET @1"}}) {
    SCOPED_TRACE(c.request);
    ASIOChannelInfo info{c.channel, c.isInput, 0, 0, 0, {}};
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(TakeTrace(slots), (Trace{c.request})) << "the channel's own device is asked";
  }
  driver->Release();
  // The A11 request goes only to slot 0, while D8 is sent to both.
  EXPECT_EQ(TakeTrace(slots), (Trace{"A11 SET @0", "D8 SET @0", "D8 SET @1"}));
}

// Slot 0 is current while it is open; otherwise the last usable slot is.
TEST_F(DevicesTest, ChoosesTheCurrentDevice) {
  struct Case {
    ULONG stopped;
    const char* rateRequest;
  };
  for (const Case& c : {Case{0, "D14 GET @1"}, Case{1, "D14 GET @0"}}) {
    SCOPED_TRACE("device " + std::to_string(c.stopped) + " cannot be opened");
    // TearDown and SetUp run by hand to give each case a fresh machine within one test.
    TearDown();
    SetUp();
    BringUp(3);
    // The stopped device is still found but cannot be opened, so two of the three devices are
    // usable: 16 inputs and 8 outputs.
    ASSERT_EQ(machine_->pnp.StopDevice(machine_->devices[c.stopped]), STATUS_SUCCESS);
    TakeTrace();
    IASIO* driver = Create();
    ASSERT_NE(driver, nullptr);
    const std::vector<HANDLE> slots = HandlesInOrder();
    ASSERT_EQ(slots.size(), 2u);
    const Trace trace = TakeTrace(slots);
    ASSERT_GE(trace.size(), 3u);
    // The third request goes to the current device, so its slot tag shows which one was chosen.
    EXPECT_EQ(trace[2], c.rateRequest);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(Channels(driver), std::make_pair(LONG{16}, LONG{8}));
    driver->Release();
    CoFreeUnusedLibraries();
  }
}

TEST_F(DevicesTest, SendsMonitoringOffToEveryFoundDevice) {
  BringUp(2);
  // Device 1 is stopped, yet the loop below expects the parameters set on it too.
  ASSERT_EQ(machine_->pnp.StopDevice(machine_->devices[1]), STATUS_SUCCESS);
  const auto getValue = Bind<Linkbay::GetParamValueFunction>("QDCI_GetParamValue");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  for (ULONG device : {0u, 1u}) {
    for (LONG parameter : {-240, -241}) {
      SCOPED_TRACE("device " + std::to_string(device) + ", parameter " + std::to_string(parameter));
      const Linkbay::Variant id = DeviceId(device);
      const Linkbay::ParamRecord record{parameter, {}};
      Linkbay::Variant value;
      // A nonzero result means the parameter was never set on that device.
      ASSERT_EQ(getValue(&id, &record, &value), 0) << "never sent";
      EXPECT_EQ(value.GetType(), Linkbay::Variant::TypeBool);
      EXPECT_FALSE(value.GetBool());
    }
  }
  driver->Release();
}

TEST_F(DevicesTest, UsesNoMoreThanFourDevices) {
  BringUp(5);
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->init(nullptr), ASIOTrue);
  // Five devices of 8 and 4 channels would give 40 and 20; 32 and 16 means only four are used.
  EXPECT_EQ(Channels(driver), std::make_pair(LONG{32}, LONG{16}));
  driver->Release();
}

TEST_F(DevicesTest, WithoutHardwareInitFailsAndTheNameStillAnswers) {
  InstallDriver();
  ASSERT_TRUE(AsioTesting::SimulatedMachine::InstallLibrary(LINKBAY_LIBRARY));
  LoadLibraryStandIn(0);
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->init(nullptr), ASIOFalse);
  EXPECT_EQ(ErrorText(driver), "No hardware was found.");
  char name[32];
  driver->getDriverName(name);
  EXPECT_STREQ(name, "Kestrel ASIO");
  // With no hardware the version is 0 and both channel counts are 0, while the name still answers.
  EXPECT_EQ(driver->getDriverVersion(), 0);
  EXPECT_EQ(Channels(driver), std::make_pair(LONG{0}, LONG{0}));
  driver->Release();
}

// "LastPath" is written by other programs: a device whose value is missing, is not a terminated
// text that fits, or does not name a control filter takes no slot, and the next device takes it.
TEST_F(DevicesTest, SkipsADeviceWithoutAUsableLastPath) {
  struct Case {
    const char* what;
    std::string bytes;
    DWORD type;
    bool terminated = true;
  };
  // Stand-ins for paths known only once the machine is up.
  const std::string otherFilter = "<another filter>";
  const std::string ownFilter = "<its own control filter>";
  const Case cases[] = {
      {"missing", "", REG_NONE},
      {"another type", std::string("\\\\?\\x\0", 6), REG_BINARY},
      {"not a control filter", "\\\\.\\PhysicalDrive0", REG_SZ},
      {"a file", "C:\\Windows\\win.ini", REG_SZ},
      {"another filter of the device", otherFilter, REG_SZ},
      {"its own path, unterminated", ownFilter, REG_SZ, false},
      {"too long", "\\\\?\\" + std::string(300, 'x') + "\\{56741447-A527-415F-BDB6-8538C7E05D71}", REG_SZ},
  };
  // Each case rebuilds a two-device machine and spoils only device 0's LastPath. One slot and 8/4
  // channels then show that device 0 was skipped and device 1 used.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    BringUp(2);
    const std::string key = InstanceKey(0);
    HKEY handle = nullptr;
    // LastPath is written in the instance key's 32-bit view.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &handle),
              ERROR_SUCCESS);
    if (c.type == REG_NONE) {
      ASSERT_EQ(RegDeleteValueA(handle, "LastPath"), ERROR_SUCCESS);
    } else {
      const std::string bytes = c.bytes == otherFilter ? OtherFilterPath()
                                : c.bytes == ownFilter ? machine_->ControlFilterPaths()[0]
                                                       : c.bytes;
      ASSERT_EQ(RegSetValueExA(handle, "LastPath", 0, c.type, reinterpret_cast<const BYTE*>(bytes.c_str()),
                               static_cast<DWORD>(bytes.size() + (c.terminated ? 1 : 0))),
                ERROR_SUCCESS);
    }
    RegCloseKey(handle);
    TakeTrace();
    IASIO* driver = Create();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    EXPECT_EQ(Channels(driver), std::make_pair(LONG{8}, LONG{4}));
    EXPECT_EQ(HandlesInOrder().size(), 1u);
    driver->Release();
    CoFreeUnusedLibraries();
  }
}

// Without the registry's path the library is looked for beside the driver, never beside the host
// program, whose folder anyone may write to.
TEST_F(DevicesTest, LoadsTheLibraryFromTheRegistryOrTheDriversFolderOnly) {
  BringUp(1);
  ForgetLibraryPath();
  CopyInto(LINKBAY_LIBRARY, Platform::Win32::ProgramFolder() + u"\\Linkbay.dll");
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  // The library copied beside the host program must not be loaded, so init fails for lack of it.
  EXPECT_EQ(driver->init(nullptr), ASIOFalse) << "the library beside the host program was loaded";
  driver->Release();
  CoFreeUnusedLibraries();
  // The same library placed in the driver's own folder is loaded, and init succeeds.
  CopyInto(LINKBAY_LIBRARY, u"C:\\Program Files\\Orvanta\\Linkbay.dll");
  driver = Create();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->init(nullptr), ASIOTrue) << "the library beside the driver";
  driver->Release();
}

TEST_F(DevicesTest, ADeviceThatReturnsIsOpenedAgain) {
  BringUp(1);
  ASSERT_EQ(machine_->pnp.StopDevice(machine_->devices[0]), STATUS_SUCCESS);
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  // The device is found while stopped but cannot be opened, so init fails.
  EXPECT_EQ(driver->init(nullptr), ASIOFalse) << "found but not openable";
  WaitLibraryIdle();
  ASSERT_EQ(machine_->pnp.StartDevice(machine_->devices[0]), STATUS_SUCCESS);
  const auto plug = Bind<Linkbay::PlugFunction>("LinkbaySimulation_Plug");
  // Unplugging then plugging in the restarted device makes the library report it again. The same
  // object then shows 8/4 channels without a new init.
  plug(0, false);
  plug(0, true);
  WaitLibraryIdle();
  EXPECT_EQ(Channels(driver), std::make_pair(LONG{8}, LONG{4})) << "the device is open again";
  driver->Release();
}

// KestrelUsb sets the event the driver registered (a 4-byte handle from the 32-bit build).
TEST_F(DevicesTest, UnplugClosesEverySlot) {
  ForBothWidths([&](bool wire32) {
    BringUp(1, wire32);
    IASIO* driver = Create();
    ASSERT_NE(driver, nullptr);
    ASSERT_EQ(driver->init(nullptr), ASIOTrue);
    machine_->pnp.SurpriseRemove(machine_->devices[0]);
    // Polls until the notification from removing the device has closed every slot.
    EXPECT_TRUE(Eventually([&] { return Channels(driver) == std::make_pair(LONG{0}, LONG{0}); }));
    EXPECT_EQ(driver->getDriverVersion(), 0) << "the device is gone";
    driver->Release();
    CoFreeUnusedLibraries();
  });
}

// The notification thread closes every slot while the library's thread reports the device back;
// the device lock keeps the two apart, and whatever order they take, no handle outlives the object
// (the fixture counts them).
TEST_F(DevicesTest, ClosingAndReopeningTogetherLeaveNothingOpen) {
  BringUp(1);
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  const auto plug = Bind<Linkbay::PlugFunction>("LinkbaySimulation_Plug");
  // Twenty reports of the device leaving and returning race the removal on the main thread;
  // releasing afterwards must leave no handle open.
  std::thread library([&] {
    for (int i = 0; i < 20; ++i) {
      plug(0, false);
      plug(0, true);
    }
  });
  machine_->pnp.SurpriseRemove(machine_->devices[0]);
  library.join();
  WaitLibraryIdle();
  EXPECT_EQ(driver->getDriverVersion(), 0) << "the device is gone";
  driver->Release();
}

// The library calls a connected device's callback with the object it was given: an object that
// went without disconnecting would be called after it was freed (the address sanitizer shows it).
TEST_F(DevicesTest, AReleasedDriverIsNoLongerCalledByTheLibrary) {
  BringUp(1);
  ASSERT_EQ(machine_->pnp.StopDevice(machine_->devices[0]), STATUS_SUCCESS);
  // Created while its device is stopped, so the first object is connected but has no open device.
  IASIO* first = Create();
  ASSERT_NE(first, nullptr);
  WaitLibraryIdle();
  // A second object that finds nothing keeps the library's bindings alive.
  Bind<Linkbay::SetFailuresFunction>("LinkbaySimulation_SetFailures")(false, 1, -5, 0);
  IASIO* second = Create();
  ASSERT_NE(second, nullptr);
  // The first object is released before the plug events, so a callback reaching it would touch
  // freed memory.
  first->Release();
  const auto plug = Bind<Linkbay::PlugFunction>("LinkbaySimulation_Plug");
  plug(0, false);
  plug(0, true);
  WaitLibraryIdle();
  second->Release();
  // Restarts the device that the test stopped at its start.
  ASSERT_EQ(machine_->pnp.StartDevice(machine_->devices[0]), STATUS_SUCCESS);
}

}  // namespace
