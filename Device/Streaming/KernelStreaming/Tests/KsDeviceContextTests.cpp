/*
 * Tests for the kernel-streaming device context, driven through a simulated PnP manager from the
 * fixture. Each test loads the driver and plugs a device in. It then sends PnP, power and removal
 * requests and checks the context's state pair, the engine stops the harness logged, pool balance
 * and the device model. StatesNow() gives the current state and the one before it, so {Started,
 * Added} reads "started, coming from added". Stops() keeps only the engine stop calls from the
 * log, and tests clear the log first so that only the step under test shows.
 */
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include "Device/Streaming/KernelStreaming/Testing/KsDeviceContextFixture.h"

#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Model/Testing/DeviceModelFixture.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/DpcTimer.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Ks/PnpManager.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace KsDeviceContextFixture;

TEST_F(KsDeviceContextTest, PlugInCreatesTheContextAndBringsTheModelUp) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  ASSERT_NE(device->Context, nullptr);
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::Added}));
  ASSERT_NE(Context().DeviceModel(), nullptr);
  EXPECT_TRUE(Context().DeviceModel()->IsStarted());
  // Exactly one object sits in the device's object bag once plug-in succeeds; the "no room in the
  // bag" case below shows that a failed bag insertion undoes the whole plug-in.
  EXPECT_EQ(Platform::Ks::ObjectBagItemCount(device), 1u);
  EXPECT_EQ(std::u16string(Context().HardwareId()), u"USB\\VID_3A0F&PID_0101&REV_0100&MI_00");
  // The hardware ID is a multi-string: the character just past the first terminator starts a
  // second entry, here beginning with 'U'.
  EXPECT_EQ(Context().HardwareId()[std::char_traits<WCHAR>::length(Context().HardwareId()) + 1], u'U');
  // The short form keeps only the vendor and product parts of the first ID, dropping the revision
  // and interface parts.
  EXPECT_EQ(std::u16string(Context().ShortHardwareId()), u"USB\\VID_3A0F&PID_0101");
}

TEST_F(KsDeviceContextTest, AFailedBringUpStopsTheModelForAFailedStart) {
  // Opening the engine fails, so the start that follows the add fails with that same status.
  harness->engine.openStatus = STATUS_DEVICE_NOT_CONNECTED;
  Load();
  EXPECT_EQ(PlugIn(), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device, nullptr);
  // The manager removes a device that failed to start at once; Remove stops the model again and it
  // finds nothing more to do.
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(0)", "Engine.Stop(5)"}));
}

TEST_F(KsDeviceContextTest, AddFailuresLeaveNoContextBehind) {
  struct Case {
    const char* name;
    ULONG tag;
    bool noModel;
    NTSTATUS status;
  };
  // Each case makes one part of the add fail: the first pool allocation under the context's tag,
  // the first under the object bag's tag, or model creation through the harness; a tag of 0 means
  // no pool failure is injected.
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
    // The injected failure is cleared before teardown so that the manager's own frees and the next
    // case run normally.
    FailPoolAllocations(0, 0);
    // Destroying the manager releases whatever it still holds, so the pool check that follows sees
    // only what the failed add left behind, which must be nothing.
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
  // Steps run in order on one device, each starting from the state the previous one left. Cancels
  // with no query pending change nothing. A cancelled remove returns to Started even though the
  // device was stopped before the query. A second sleep, or a wake while already in D0, does
  // nothing and logs no stop.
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
    // Clearing the log for each step keeps the stops of earlier steps out of the comparison.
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
  // The sync poll timer's armed state must follow IsStarted: each stopping step disarms it and
  // each starting step arms it again.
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
  // QueryStop leaves the context in StopPending while KS still regards the device as started.
  pnp->QueryStop(device);
  harness->log.clear();
  // The null IRP and resource lists are never looked at here: the start only records Started, as
  // the empty log shows.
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
      // Remove stops again; the model, already stopped, finds nothing more to do.
      {"stop, then remove", RemovalOrder::StopThenRemove, {"Engine.Stop(5)", "Engine.Stop(5)"}},
      // Without a Stop the model's armed timers would keep the remove lock forever.
      {"remove alone", RemovalOrder::RemoveOnly, {"Engine.Stop(5)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Load takes the order in which the manager sends stop and remove, so both paths go through
    // the same checks.
    Load(c.order);
    ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
    ASSERT_TRUE(Context().DeviceModel()->SyncPollTimer().IsArmed());
    harness->log.clear();
    EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
    EXPECT_EQ(Stops(), c.stops);
    // No device remains and nothing is left scheduled; a model still holding armed timers would
    // show up here.
    EXPECT_EQ(pnp->DeviceCount(), 0u);
    EXPECT_EQ(ScheduledEventCount(), 0u);
    pnp.reset();
    ExpectPoolAsBefore();
  }
}

// A power-up whose bring-up fails after the MIDI configuration leaves the port-name writer retrying
// (the shared driver key does not exist here) with the model not started; Remove alone must still
// stop it, or its wait for the remove lock never ends. A watchdog stands in for that stop after a
// minute, so that the failure shows instead of hanging.
TEST_F(KsDeviceContextTest, RemoveStopsAModelThatFailedToComeBackFromPowerDown) {
  Load(RemovalOrder::RemoveOnly);
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  // Power down stops the model; the failed open then makes the power-up bring-up fail while the
  // power request itself still succeeds.
  ASSERT_EQ(pnp->SetDevicePower(device, PowerDeviceD3), STATUS_SUCCESS);
  harness->engine.openStatus = STATUS_DEVICE_NOT_CONNECTED;
  ASSERT_EQ(pnp->SetDevicePower(device, PowerDeviceD0), STATUS_SUCCESS);
  StreamingDevice* model = Context().DeviceModel();
  ASSERT_FALSE(model->IsStarted());
  ASSERT_TRUE(model->PortNameWriter().IsArmed());
  bool watchdogStopped = false;
  const LONGLONG aMinuteOn = Platform::Clock::Now() + 60 * Platform::Clock::TicksPerSecond;
  // If Remove blocked on the remove lock, this stop would release it after a minute of simulated
  // time and set the flag, turning a hang into a failed expectation.
  const uint64_t watchdog = ScheduleDispatchCallback(aMinuteOn, [&] {
    watchdogStopped = true;
    model->Stop(STOP_REASON_PNP_STOP);
  });
  harness->log.clear();
  Context().Remove();
  EXPECT_FALSE(watchdogStopped) << "Remove waited until the watchdog stopped the model";
  EXPECT_EQ(Stops(), (Calls{"Engine.Stop(5)"}));
  EXPECT_FALSE(model->PortNameWriter().IsArmed());
  // Cancelled once Remove has returned, so the watchdog cannot stop the model later during the
  // manager's own removal.
  CancelScheduledCallback(watchdog);
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
}

TEST_F(KsDeviceContextTest, RemoveAfterARaisedSurpriseRemovalStopsTheModelAsGone) {
  Load(RemovalOrder::RemoveOnly);
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  harness->log.clear();
  {
    // At DISPATCH_LEVEL the surprise removal only records the state; no stop is logged until
    // Remove runs afterwards at the caller's level.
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
    // The same raised surprise removal, now followed by Stop, which logs the same stop that Remove
    // logs in the test above.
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
  // Static because the lambda below captures nothing and so can only reach a variable with static
  // storage.
  static bool ran;
  ran = false;
  ASSERT_TRUE(QueueDeviceWork(Context(), workTag, [](DeviceWorkRecord&) { ran = true; }, nullptr));
  ASSERT_TRUE(QueueDeviceWork(Context(), workTag, [](DeviceWorkRecord&) {}, nullptr));
  // Each item holds a pool block under the work tag until it has run; the count dropping to zero
  // after removal shows that Remove waited for and freed both.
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
  // Both statics are used by the captureless work routine below, which IoQueueWorkItem takes as a
  // plain function pointer.
  static std::vector<std::string> order;
  order.clear();
  static DpcTimer* pinTimer;
  DpcTimer timer(Context(), 1, [](PVOID) {}, nullptr);
  pinTimer = &timer;
  timer.Start(0);
  // The work item is handed itself as its context, so its routine can free it after cancelling the
  // timer.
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
  // The order proves that RemoveDevice returned only after the work item had cancelled the timer.
  EXPECT_EQ(order, (std::vector<std::string>{"timer cancelled", "removed"}));
  EXPECT_FALSE(timer.IsArmed());
}

TEST_F(KsDeviceContextTest, RaisedPowerRequestsRunInOrderInWorkItems) {
  Load();
  ASSERT_EQ(PlugIn(), STATUS_SUCCESS);
  harness->log.clear();
  // At DISPATCH_LEVEL the transition does not run inline: it is queued as a work item, and the
  // state stays unchanged until the queue runs.
  pnp->SetDevicePower(device, PowerDeviceD3, DISPATCH_LEVEL);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 1);
  EXPECT_EQ(Context().CurrentState(), PnpState::Started);
  // A passive request while one is queued goes behind it instead of overtaking it.
  pnp->SetDevicePower(device, PowerDeviceD0);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 2);
  EXPECT_TRUE(Stops().empty());
  // The queue drains in order: the D3 item stops the model, then the D0 item brings it back,
  // leaving {Started, PoweredDown}.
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
  // The single allocation under the device tag that queuing the power request needs fails, so the
  // request has nowhere to go.
  FailPoolAllocations(KsDeviceContext::DeviceTag, 1);
  pnp->SetDevicePower(device, PowerDeviceD3, DISPATCH_LEVEL);
  EXPECT_EQ(Context().PendingPowerWorkItems(), 0);
  RunPending();
  // Nothing ran, so the state pair is still the one left by plug-in.
  EXPECT_EQ(StatesNow(), (States{PnpState::Started, PnpState::Added}));
  EXPECT_TRUE(Stops().empty());
  // The remove lock it took was given back: removal completes.
  EXPECT_EQ(pnp->RemoveDevice(device), STATUS_SUCCESS);
}

}  // namespace
