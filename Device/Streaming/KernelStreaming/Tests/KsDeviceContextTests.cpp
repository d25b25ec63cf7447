#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Model/Tests/DeviceModelFixture.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/PnpManager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace DeviceModelDoubles;
using namespace Platform::Kernel;
using Platform::Ks::DeviceDescription;
using Platform::Ks::PnpManager;
using Platform::Ks::RemovalOrder;
using Calls = std::vector<std::string>;

// What the test driver's device models are built over; one per test.
struct Harness {
  CallLog log;
  FakeEngine engine{log};
  bool noModel = false;
};
Harness* harness = nullptr;

NTSTATUS CreateTestModel(DeviceOwner& context, PCWSTR registryPath, StreamingDevice** model) {
  *model = nullptr;
  if (harness->noModel) return STATUS_INSUFFICIENT_RESOURCES;
  *model = new (NonPagedPoolNx, TestTag) TestDevice(context, registryPath, NewKestrelParser(harness->log), &harness->engine);
  return STATUS_SUCCESS;
}

NTSTATUS TestAdd(PKSDEVICE device) { return KsDeviceContext::Create(device, CreateTestModel); }

// The driver's own dispatch table, with an Add that builds the model over the doubles.
KSDEVICE_DISPATCH WithTestAdd(KSDEVICE_DISPATCH dispatch) {
  dispatch.Add = TestAdd;
  return dispatch;
}
const KSDEVICE_DISPATCH testDispatch = WithTestAdd(*KestrelDeviceDescriptor().Dispatch);
const KSDEVICE_DESCRIPTOR testDescriptor = {&testDispatch, 0, nullptr, KSDEVICE_DESCRIPTOR_VERSION, 0};

NTSTATUS TestDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &testDescriptor);
}

const DeviceDescription kestrel{{u"USB\\VID_3A0F&PID_0101&REV_0100&MI_00", u"USB\\VID_3A0F&PID_0101"}, nullptr};

struct States {
  PnpState current;
  PnpState saved;
  bool operator==(const States&) const = default;
};

std::string StateText(const States& s) {
  return std::to_string(static_cast<int>(s.current)) + "/" + std::to_string(static_cast<int>(s.saved));
}

class KsDeviceContextTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    harness = harnessStorage.get();
  }

  void TearDown() override {
    if (pnp != nullptr && pnp->DeviceCount() != 0) pnp->RemoveDevice(device);
    pnp.reset();
    harness = nullptr;
    KernelTest::TearDown();
  }

  void Load(RemovalOrder order = RemovalOrder::StopThenRemove) {
    pnp = std::make_unique<PnpManager>(order);
    ASSERT_EQ(pnp->LoadDriver(TestDriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
  }

  NTSTATUS PlugIn() { return pnp->PlugIn(kestrel, &device); }

  KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(device->Context); }
  States StatesNow() const { return States{Context().CurrentState(), Context().SavedState()}; }
  Calls Stops() const {
    Calls stops;
    for (const auto& call : harness->log) {
      if (call.rfind("Engine.Stop", 0) == 0) stops.push_back(call);
    }
    return stops;
  }

  std::unique_ptr<Harness> harnessStorage = std::make_unique<Harness>();
  std::unique_ptr<PnpManager> pnp;
  PKSDEVICE device = nullptr;
};

TEST_F(KsDeviceContextTest, PlugInCreatesTheContextAndBringsTheModelUp) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  ASSERT_NE(device->Context, nullptr);
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::Added}));
  ASSERT_NE(Context().DeviceModel(), nullptr);
  EXPECT_TRUE(Context().DeviceModel()->IsStarted());
  EXPECT_EQ(Platform::Ks::ObjectBagItemCount(device), 1u);
  EXPECT_EQ(std::u16string(Context().HardwareId()), u"USB\\VID_3A0F&PID_0101&REV_0100&MI_00");
  EXPECT_EQ(Context().HardwareId()[std::char_traits<WCHAR>::length(Context().HardwareId()) + 1], u'U');
  EXPECT_EQ(std::u16string(Context().ShortHardwareId()), u"USB\\VID_3A0F&PID_0101");
}

TEST_F(KsDeviceContextTest, AFailedBringUpStopsTheModelForAFailedStart) {
  harness->engine.openStatus = STATUS_DEVICE_NOT_CONNECTED;
  Load();
  EXPECT_EQ(PlugIn(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(0)"}));
}

TEST_F(KsDeviceContextTest, AddFailuresLeaveNoContextBehind) {
  struct Case {
    const char* name;
    ULONG tag;
    bool noModel;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"no memory for the context", KsDeviceContext::ContextTag, false, STATUS_INSUFFICIENT_RESOURCES},
      {"no room in the bag", PoolTag("KSbg"), false, STATUS_INSUFFICIENT_RESOURCES},
      {"no device model", 0, true, STATUS_INSUFFICIENT_RESOURCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load();
    harness->noModel = c.noModel;
    if (c.tag != 0) FailPoolAllocations(c.tag, 1);
    EXPECT_EQ(PlugIn(), c.status);
    EXPECT_EQ(device, nullptr);
    FailPoolAllocations(0, 0);
    pnp.reset();
    ExpectPoolAsBefore();
  }
}

TEST_F(KsDeviceContextTest, PnpRequestsMoveTheStateMachine) {
  struct Step {
    const char* name;
    void (*request)(PnpManager&, PKSDEVICE);
    States after;
    Calls stops;  // model stops the step caused
  };
  const Step steps[] = {
      {"query stop", [](PnpManager& p, PKSDEVICE d) { p.QueryStop(d); }, {PnpState::StopPending, PnpState::Started}, {}},
      {"cancel stop", [](PnpManager& p, PKSDEVICE d) { p.CancelStop(d); }, {PnpState::Started, PnpState::Started}, {}},
      {"cancel stop again: no query pending",
       [](PnpManager& p, PKSDEVICE d) { p.CancelStop(d); }, {PnpState::Started, PnpState::Started}, {}},
      {"cancel remove: no query pending",
       [](PnpManager& p, PKSDEVICE d) { p.CancelRemove(d); }, {PnpState::Started, PnpState::Started}, {}},
      {"stop", [](PnpManager& p, PKSDEVICE d) { p.StopDevice(d); }, {PnpState::Stopped, PnpState::StopPending},
       {"Engine.Stop(5)"}},
      {"query remove while stopped", [](PnpManager& p, PKSDEVICE d) { p.QueryRemove(d); },
       {PnpState::RemovePending, PnpState::Stopped}, {}},
      {"cancel remove: back to started", [](PnpManager& p, PKSDEVICE d) { p.CancelRemove(d); },
       {PnpState::Started, PnpState::RemovePending}, {}},
      {"start again", [](PnpManager& p, PKSDEVICE d) { p.StartDevice(d); }, {PnpState::Started, PnpState::Started}, {}},
      {"power down", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD3); },
       {PnpState::PoweredDown, PnpState::Started}, {"Engine.Stop(8)"}},
      {"sleep to sleep: nothing", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD2); },
       {PnpState::PoweredDown, PnpState::Started}, {}},
      {"power up", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD0); },
       {PnpState::Started, PnpState::PoweredDown}, {}},
      {"D0 to D0: nothing", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD0); },
       {PnpState::Started, PnpState::PoweredDown}, {}},
      {"surprise removal", [](PnpManager& p, PKSDEVICE d) { p.SurpriseRemove(d); },
       {PnpState::DeviceGone, PnpState::SurpriseRemoved}, {"Engine.Stop(6)"}},
  };
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    harness->log.clear();
    s.request(*pnp, device);
    EXPECT_EQ(StatesNow(), s.after) << StateText(StatesNow());
    EXPECT_EQ(Stops(), s.stops);
  }
}

TEST_F(KsDeviceContextTest, ARestartAfterStopAndAPowerUpBringTheModelUpAgain) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  StreamingDevice* model = Context().DeviceModel();
  struct Step {
    const char* name;
    void (*request)(PnpManager&, PKSDEVICE);
    bool started;
  };
  const Step steps[] = {
      {"stop", [](PnpManager& p, PKSDEVICE d) { p.StopDevice(d); }, false},
      {"start", [](PnpManager& p, PKSDEVICE d) { p.StartDevice(d); }, true},
      {"power down", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD3); }, false},
      {"power up", [](PnpManager& p, PKSDEVICE d) { p.SetDevicePower(d, PowerDeviceD0); }, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.request(*pnp, device);
    EXPECT_EQ(model->IsStarted(), s.started);
    EXPECT_EQ(model->SyncPollTimer().IsArmed(), s.started);
  }
}

TEST_F(KsDeviceContextTest, AStartOfADeviceKsAlreadyStartedOnlySetsTheState) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  pnp->QueryStop(device);
  harness->log.clear();
  EXPECT_EQ(KsDeviceContext::DispatchStart(device, nullptr, nullptr, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::StopPending}));
  EXPECT_TRUE(harness->log.empty());
}

TEST_F(KsDeviceContextTest, CapabilitiesAllowSurpriseRemoval) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  DEVICE_CAPABILITIES capabilities{};
  EXPECT_EQ(pnp->QueryCapabilities(device, &capabilities), STATUS_SUCCESS);
  EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u);
}

TEST_F(KsDeviceContextTest, RemovalStopsAStartedModelWhateverTheOrder) {
  struct Case {
    const char* name;
    RemovalOrder order;
    Calls stops;
  };
  const Case cases[] = {
      {"stop, then remove", RemovalOrder::StopThenRemove, {"Engine.Stop(5)"}},
      // Without a Stop the model's armed timers would keep the remove lock forever.
      {"remove alone", RemovalOrder::RemoveOnly, {"Engine.Stop(5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.order);
    ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
    ASSERT_TRUE(Context().DeviceModel()->SyncPollTimer().IsArmed());
    harness->log.clear();
    EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Stops(), c.stops);
    EXPECT_EQ(pnp->DeviceCount(), 0u);
    EXPECT_EQ(ScheduledEventCount(), 0u);
    pnp.reset();
    ExpectPoolAsBefore();
  }
}

TEST_F(KsDeviceContextTest, RemoveAfterARaisedSurpriseRemovalStopsTheModelAsGone) {
  Load(RemovalOrder::RemoveOnly);
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  harness->log.clear();
  {
    ScopedIrql raised(DISPATCH_LEVEL);
    KsDeviceContext::DispatchSurpriseRemoval(device, nullptr);
  }
  EXPECT_EQ(StatesNow(), (States{PnpState::SurpriseRemoved, PnpState::Started}));
  EXPECT_TRUE(Stops().empty());
  Context().Remove();
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(6)"}));
  EXPECT_EQ(StatesNow(), (States{PnpState::Removed, PnpState::SurpriseRemoved}));
  // A second Remove finds removal under way: its refused acquisition gives nothing back (a release
  // there would fail loudly), and the manager's own removal still completes.
  Context().Remove();
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
}

TEST_F(KsDeviceContextTest, StopAfterARaisedSurpriseRemovalStopsTheModelAsGone) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  {
    ScopedIrql raised(DISPATCH_LEVEL);
    Context().SurpriseRemoval();
  }
  harness->log.clear();
  Context().Stop();
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(6)"}));
  EXPECT_EQ(StatesNow(), (States{PnpState::Stopped, PnpState::DeviceGone}));
}

TEST_F(KsDeviceContextTest, RemoveWaitsForQueuedWorkItems) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  constexpr ULONG workTag = PoolTag("Wait");
  static bool ran;
  ran = false;
  ASSERT_TRUE(QueueDeviceWork(Context(), workTag, [](DeviceWorkRecord&) { ran = true; }, nullptr));
  ASSERT_TRUE(QueueDeviceWork(Context(), workTag, [](DeviceWorkRecord&) {}, nullptr));
  EXPECT_EQ(PoolUsageOf(workTag).blocks, 2u);
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
  // Remove's wait ran both items (their routines saw the device no longer started) before returning.
  EXPECT_FALSE(ran);
  EXPECT_EQ(PoolUsageOf(workTag).blocks, 0u);
  EXPECT_TRUE(IsIdle());
}

// A timer armed by someone other than the model (a pin's, say) keeps removal waiting until its owner
// cancels it; here a work item queued before the removal does.
TEST_F(KsDeviceContextTest, RemoveWaitsUntilArmedTimersAreCancelled) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  static std::vector<std::string> order;
  order.clear();
  static DpcTimer* pinTimer;
  DpcTimer timer(Context(), 1, [](PVOID) {}, nullptr);
  pinTimer = &timer;
  timer.Start(0);
  PIO_WORKITEM item = IoAllocateWorkItem(device->FunctionalDeviceObject);
  IoQueueWorkItem(
      item,
      [](PDEVICE_OBJECT, PVOID context) {
        pinTimer->Cancel();
        order.push_back("timer cancelled");
        IoFreeWorkItem(static_cast<PIO_WORKITEM>(context));
      },
      DelayedWorkQueue, item);
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
  order.push_back("removed");
  EXPECT_EQ(order, (std::vector<std::string>{"timer cancelled", "removed"}));
  EXPECT_FALSE(timer.IsArmed());
}

TEST_F(KsDeviceContextTest, RaisedPowerRequestsRunInOrderInWorkItems) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  harness->log.clear();
  pnp->SetDevicePower(device, PowerDeviceD3, DISPATCH_LEVEL);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 1);
  EXPECT_EQ(Context().CurrentState(), PnpState::Started);
  // A passive request while one is queued goes behind it instead of overtaking it.
  pnp->SetDevicePower(device, PowerDeviceD0);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 2);
  EXPECT_TRUE(Stops().empty());
  RunPending();
  EXPECT_EQ(Context().PendingPowerWorkItems(), 0);
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(8)"}));
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::PoweredDown}));
  EXPECT_TRUE(Context().DeviceModel()->IsStarted());
}

TEST_F(KsDeviceContextTest, APowerTransitionThatCannotBeQueuedIsDropped) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  harness->log.clear();
  FailPoolAllocations(KsDeviceContext::DeviceTag, 1);
  pnp->SetDevicePower(device, PowerDeviceD3, DISPATCH_LEVEL);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 0);
  RunPending();
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::Added}));
  EXPECT_TRUE(Stops().empty());
  // The remove lock it took was given back: removal completes.
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
}

}  // namespace
