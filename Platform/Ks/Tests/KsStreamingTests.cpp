/*
 * Tests KS streaming through a filter with three pins that share one dispatch: render, capture,
 * and a render pin processed on every arrival. Process, SetDeviceState and the clone cancel
 * callback act on the global TestPins, which SetUp points at the fixture's state; the test's Mode
 * selects what Process does with the frames. Each test opens pins with CreatePin, steps their
 * state, writes or reads frames held in StreamFrames, and inspects the pin's leading edge and
 * clones. TearDown then requires that no kernel objects and no locked MDLs remain. Most tests run
 * pumped on a virtual clock; the last two switch to threaded execution on real time and switch
 * back before they end.
 */
#include "Platform/Ks/KsStreaming.h"

#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/UserSpace.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Ks/Tests/RecordingDriver.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Ks;

constexpr GUID ReferenceGuid = GuidLiteral("5C0E7A10-2B3D-4E5F-8A9B-0C1D2E3F4A5B");
// Pin ids are indices into pinDescriptors.
constexpr ULONG RenderPinId = 0;
constexpr ULONG CapturePinId = 1;
constexpr ULONG EveryArrivalPinId = 2;  // a render pin processed on every frame's arrival

// What the test pins do in Process.
enum class Mode {
  Consume,           // take every frame's bytes and move on
  HoldClones,        // also keep a clone of every frame (no cancel callback)
  CancelableClones,  // keep a clone with a cancel callback, which deletes it
  Idle,              // leave the frames queued
  KeepLocked,        // lock the leading edge and leave it locked
};

// State shared between the pin callbacks and the test body; lock matters only when the dispatch
// thread runs apart from the clients.
struct TestPins {
  Mode mode = Mode::Consume;
  std::mutex lock;  // the fields below, for the threaded test
  std::vector<unsigned char> consumed;
  std::vector<PKSSTREAM_POINTER> clones;
  std::vector<std::string> transitions;
  int processCalls = 0;
  int cancelCallbacks = 0;
  KIRQL processLevel = PASSIVE_LEVEL;
  // Outside the KSSTATE values, so by default no transition is refused.
  KSSTATE refusedState = static_cast<KSSTATE>(99);
  // The status a STOP gives frames held by clones.
  NTSTATUS releaseStatus = STATUS_SUCCESS;
  // Capture fills continue this count across frames, so two frames of 8 bytes get 1..8 and 9..16.
  unsigned char nextByte = 1;
};
// Global because the dispatch callbacks receive only the pin; it is null outside a test.
TestPins* pins = nullptr;

void OnCloneCancelled(PKSSTREAM_POINTER clone) {
  {
    std::lock_guard lock(pins->lock);
    ++pins->cancelCallbacks;
    // Erased under the lock before the delete, so a STOP that swaps out the clone list cannot
    // delete this clone a second time.
    std::erase(pins->clones, clone);
  }
  // Deleting the clone gives its frame back, which lets the frame's request complete.
  KsStreamPointerDelete(clone);
}

// Called from Process with pins->lock already held. Each clone carries 8 bytes of context and is
// unlocked, so it holds its frame without keeping it locked.
void KeepClone(PKSSTREAM_POINTER leading) {
  if (pins->mode != Mode::HoldClones && pins->mode != Mode::CancelableClones) return;
  PKSSTREAM_POINTER clone = nullptr;
  PFNKSSTREAMPOINTER callback = pins->mode == Mode::CancelableClones ? OnCloneCancelled : nullptr;
  ASSERT_EQ(KsStreamPointerClone(leading, callback, 8, &clone), STATUS_SUCCESS);
  KsStreamPointerUnlock(clone, FALSE);
  pins->clones.push_back(clone);
}

// Consumes (render) or fills (capture) every frame at the leading edge.
NTSTATUS Process(PKSPIN pin) {
  std::lock_guard lock(pins->lock);
  ++pins->processCalls;
  pins->processLevel = KeGetCurrentIrql();
  if (pins->mode == Mode::Idle) return STATUS_PENDING;
  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
  if (pins->mode == Mode::KeepLocked) return STATUS_PENDING;
  while (leading != nullptr) {
    KeepClone(leading);
    const ULONG remaining = leading->Offset->Remaining;
    if (pin->DataFlow == KSPIN_DATAFLOW_IN) {
      pins->consumed.insert(pins->consumed.end(), leading->Offset->Data, leading->Offset->Data + remaining);
      // Advancing by all remaining bytes moves to the next frame; any status other than success,
      // as when no frame is left, ends the pass.
      if (KsStreamPointerAdvanceOffsets(leading, remaining, 0, FALSE) != STATUS_SUCCESS) return STATUS_SUCCESS;
      continue;
    }
    for (ULONG i = 0; i < remaining; ++i) leading->Offset->Data[i] = pins->nextByte++;
    PIKSREFERENCECLOCK clock = nullptr;
    if (NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &clock))) {
      // A numerator and denominator of 1 pass the clock's time through unscaled.
      leading->StreamHeader->PresentationTime = KSTIME{clock->GetTime(), 1, 1};
      leading->StreamHeader->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID;
      clock->Release();
    }
    if (KsStreamPointerAdvanceOffsets(leading, 0, remaining, FALSE) != STATUS_SUCCESS) return STATUS_SUCCESS;
  }
  return STATUS_SUCCESS;
}

// Logs each step as "from>to" in numbers (STOP 0, ACQUIRE 1, PAUSE 2, RUN 3) and fails the step
// whose target is refusedState. On STOP it takes every held clone under the lock, then sets its
// status and deletes it outside the lock, so the status is on the frame before the delete releases
// it.
NTSTATUS SetDeviceState(PKSPIN, KSSTATE to, KSSTATE from) {
  std::vector<PKSSTREAM_POINTER> held;
  {
    std::lock_guard lock(pins->lock);
    pins->transitions.push_back(std::to_string(from) + ">" + std::to_string(to));
    if (to == pins->refusedState) return STATUS_UNSUCCESSFUL;
    if (to == KSSTATE_STOP) held.swap(pins->clones);
  }
  for (PKSSTREAM_POINTER clone : held) {
    KsStreamPointerSetStatusCode(clone, pins->releaseStatus);
    KsStreamPointerDelete(clone);
  }
  return STATUS_SUCCESS;
}

// KSPIN_DISPATCH order puts Process third and SetDeviceState sixth; no other callback is set.
const KSPIN_DISPATCH pinDispatch = {nullptr, nullptr, Process, nullptr, nullptr, SetDeviceState,
                                    nullptr, nullptr, nullptr, nullptr};

// FormatSize is sizeof(KSDATARANGE); CreatePin passes this range as the connection format, and the
// pin keeps an identical copy.
const KSDATARANGE streamRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                                 KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE ranges[] = {const_cast<PKSDATARANGE>(&streamRange)};
const KSPIN_INTERFACE interfaces[] = {{KSINTERFACESETID_Standard, 0, 0}};
const KSPIN_MEDIUM mediums[] = {{KSMEDIUMSETID_Standard, 0, 0}};

KSPIN_DESCRIPTOR_EX MakePin(KSPIN_DATAFLOW flow, ULONG flags = 0) {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = &pinDispatch;
  pin.PinDescriptor = KSPIN_DESCRIPTOR{1, interfaces, 1, mediums, 1, ranges, flow, KSPIN_COMMUNICATION_SINK,
                                       &KSCATEGORY_AUDIO, nullptr, {}};
  // Every pin processes at DISPATCH_LEVEL and only in RUN, which is why frames written in PAUSE
  // stay queued.
  pin.Flags = KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING | KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY | flags;
  pin.InstancesPossible = 4;
  return pin;
}

const KSPIN_DESCRIPTOR_EX pinDescriptors[] = {MakePin(KSPIN_DATAFLOW_IN), MakePin(KSPIN_DATAFLOW_OUT),
                                              MakePin(KSPIN_DATAFLOW_IN, KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL)};
const GUID categories[] = {KSCATEGORY_AUDIO};
// Three pins described by KSPIN_DESCRIPTOR_EX entries and one category; no automation table.
const KSFILTER_DESCRIPTOR filterDescriptor = {nullptr, nullptr,   KSFILTER_DESCRIPTOR_VERSION,
                                              0,       &ReferenceGuid, 3,
                                              sizeof(KSPIN_DESCRIPTOR_EX), pinDescriptors, 1,
                                              categories, 0, 0, nullptr, 0, nullptr, nullptr};

class KsStreamingTest : public Testing::KernelTest {
 protected:
  // The factory is created while the device is acquired, and its interfaces are enabled before the
  // filter is opened by its user path.
  void SetUp() override {
    KernelTest::SetUp();
    pins = &state;
    Registry::RegistryStore::Instance().Reset();
    RecordingDriver::Reset();
    ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"KsStreamingTest"), STATUS_SUCCESS);
    ASSERT_EQ(pnp.PlugIn(DeviceDescription{{u"USB\\VID_1234&PID_5679"}, nullptr}, &device), STATUS_SUCCESS);
    KsAcquireDevice(device);
    ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &filterDescriptor, u"STREAMTEST", nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory),
              STATUS_SUCCESS);
    KsReleaseDevice(device);
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    filter = CreateFileW(Platform::Ks::UserPathOf(factory).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  }

  void TearDown() override {
    if (filter != INVALID_HANDLE_VALUE) CloseHandle(filter);
    if (device != nullptr) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    EXPECT_EQ(LiveObjectCount(), 0u);
    // A locked MDL left behind would mean some frame's buffer was never released.
    EXPECT_EQ(LockedMdlCount(), 0u);
    pins = nullptr;
    KernelTest::TearDown();
  }

  HANDLE OpenPin(ULONG id) {
    HANDLE pin = nullptr;
    // EXPECT rather than ASSERT, so a failure returns a null handle and the test goes on.
    EXPECT_EQ(CreatePin(filter, id, &streamRange, &pin), static_cast<DWORD>(ERROR_SUCCESS));
    return pin;
  }

  // Frames of `sizes` bytes filled with 1, 2, 3, ... across the frames, each fully used.
  static void FillForWrite(StreamFrames& frames, const std::vector<ULONG>& used, std::vector<unsigned char>* sent) {
    // The count continues across frames, so sizes {16, 5, 0} give 1..16, then 17..21, and nothing
    // for the empty frame; sent gets the same order in which a render pin consumes them.
    unsigned char value = 1;
    for (ULONG i = 0; i < frames.Count(); ++i) {
      frames.Header(i).DataUsed = used[i];
      for (ULONG j = 0; j < used[i]; ++j) {
        frames.Data(i)[j] = value;
        sent->push_back(value++);
      }
    }
  }

  // With wait FALSE this polls: ERROR_IO_INCOMPLETE means the request is still pending.
  static DWORD ResultOf(HANDLE pin, OVERLAPPED* overlapped, BOOL wait, DWORD* bytes = nullptr) {
    DWORD transferred = 0;
    if (GetOverlappedResult(pin, overlapped, &transferred, wait)) {
      if (bytes != nullptr) *bytes = transferred;
      return ERROR_SUCCESS;
    }
    return GetLastError();
  }

  TestPins state;
  PnpManager pnp;
  PKSDEVICE device = nullptr;
  PKSFILTERFACTORY factory = nullptr;
  HANDLE filter = INVALID_HANDLE_VALUE;
};

TEST_F(KsStreamingTest, CreatePinMakesThePinWithTheFormatGiven) {
  HANDLE pin = OpenPin(CapturePinId);
  PKSPIN kspin = PinOfHandle(pin);
  ASSERT_NE(kspin, nullptr);
  EXPECT_EQ(kspin->Id, CapturePinId);
  EXPECT_EQ(std::memcmp(kspin->ConnectionFormat, &streamRange, sizeof(streamRange)), 0);
  KSDATAFORMAT shortFormat = streamRange;
  // A FormatSize of 8 is shorter than the format's own header, so creation is refused.
  shortFormat.FormatSize = 8;
  HANDLE none = nullptr;
  EXPECT_EQ(CreatePin(filter, CapturePinId, &shortFormat, &none), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, WrittenFramesReachThePinInOrderWithTheirDataUsed) {
  HANDLE pin = OpenPin(RenderPinId);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamFrames frames(3, 16);
  std::vector<unsigned char> sent;
  FillForWrite(frames, {16, 5, 0}, &sent);
  DWORD returned = 0;
  // A synchronous write: Process runs inside the call at DISPATCH_LEVEL and consumes every frame
  // before it returns the header bytes.
  ASSERT_TRUE(DeviceIoControl(pin, IOCTL_KS_WRITE_STREAM, nullptr, 0, frames.Headers(), frames.HeadersSize(),
                              &returned, nullptr));
  EXPECT_EQ(returned, 3 * sizeof(KSSTREAM_HEADER));
  EXPECT_EQ(state.consumed, sent);
  EXPECT_EQ(state.processLevel, DISPATCH_LEVEL);
  EXPECT_EQ(PendingStreamRequests(PinOfHandle(pin)), 0u);
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, ReadFramesComeBackFilledWithDataUsedAndTheClocksTime) {
  HANDLE pin = OpenPin(CapturePinId);
  SetPinClock(PinOfHandle(pin), [] { return LONGLONG{123456}; });
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamFrames frames(2, 8);
  ASSERT_TRUE(ReadStream(pin, frames, nullptr));
  for (ULONG i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frames.Header(i).DataUsed, 8u);
    EXPECT_EQ(frames.Header(i).PresentationTime.Time, 123456);
    EXPECT_EQ(frames.Header(i).OptionsFlags, KSSTREAM_HEADER_OPTIONSF_TIMEVALID);
    // Frame i byte j holds i*8+j+1, as nextByte counted up from 1 across both frames.
    for (ULONG j = 0; j < 8; ++j) EXPECT_EQ(frames.Data(i)[j], i * 8 + j + 1);
  }
  // Without a clock the pin has none to give.
  SetPinClock(PinOfHandle(pin), nullptr);
  PIKSREFERENCECLOCK clock = nullptr;
  EXPECT_EQ(KsPinGetReferenceClockInterface(PinOfHandle(pin), &clock), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(clock, nullptr);
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, AClockReferenceOutlivesTheClockBeingReplaced) {
  HANDLE pin = OpenPin(CapturePinId);
  SetPinClock(PinOfHandle(pin), [] { return LONGLONG{7}; });
  PIKSREFERENCECLOCK held = nullptr;
  // The reference taken here keeps the clock that returns 7, even after the pin's clock is
  // replaced.
  ASSERT_EQ(KsPinGetReferenceClockInterface(PinOfHandle(pin), &held), STATUS_SUCCESS);
  SetPinClock(PinOfHandle(pin), [] { return LONGLONG{9}; });
  EXPECT_EQ(held->GetTime(), 7);
  LONGLONG system = -1;
  Clock::AdvanceBy(500);
  EXPECT_EQ(held->GetCorrelatedTime(&system), 7);
  // The correlated system time is the virtual clock, which was advanced to 500.
  EXPECT_EQ(system, 500);
  held->Release();
  PIKSREFERENCECLOCK current = nullptr;
  ASSERT_EQ(KsPinGetReferenceClockInterface(PinOfHandle(pin), &current), STATUS_SUCCESS);
  EXPECT_EQ(current->GetTime(), 9);
  current->Release();
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, StateChangesGoOneStepAtATimeBothWays) {
  HANDLE pin = OpenPin(RenderPinId);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  KSSTATE now = KSSTATE_STOP;
  ASSERT_EQ(GetPinState(pin, &now), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(now, KSSTATE_RUN);
  EXPECT_EQ(PinOfHandle(pin)->DeviceState, KSSTATE_RUN);
  ASSERT_EQ(SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  // A change from STOP to RUN passes through every state in between, and so does the way back.
  EXPECT_EQ(state.transitions, (std::vector<std::string>{"0>1", "1>2", "2>3", "3>2", "2>1", "1>0"}));
  // 4 lies beyond RUN and is refused as a parameter.
  EXPECT_EQ(SetPinState(pin, static_cast<KSSTATE>(4)), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, ARefusedStepEndsTheChangeInTheStateBefore) {
  HANDLE pin = OpenPin(RenderPinId);
  state.refusedState = KSSTATE_PAUSE;
  // The step to PAUSE fails, so the pin stays in ACQUIRE and the step to RUN is never attempted.
  EXPECT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_GEN_FAILURE));
  KSSTATE now = KSSTATE_RUN;
  ASSERT_EQ(GetPinState(pin, &now), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(now, KSSTATE_ACQUIRE);
  EXPECT_EQ(state.transitions, (std::vector<std::string>{"0>1", "1>2"}));
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, ClosingThePinTakesItDownToStopFirst) {
  HANDLE pin = OpenPin(RenderPinId);
  ASSERT_EQ(SetPinState(pin, KSSTATE_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
  state.transitions.clear();
  // Closing from PAUSE steps down through ACQUIRE to STOP, calling the dispatch for each step.
  CloseHandle(pin);
  EXPECT_EQ(state.transitions, (std::vector<std::string>{"2>1", "1>0"}));
}

TEST_F(KsStreamingTest, FramesAreRefusedInStopAndInTheWrongDirection) {
  HANDLE render = OpenPin(RenderPinId);
  HANDLE capture = OpenPin(CapturePinId);
  StreamFrames frames(1, 16);
  EXPECT_FALSE(WriteStream(render, frames, nullptr));
  // A stopped pin refuses frames with ERROR_BUSY. Reading a render pin, writing a capture pin or
  // writing the filter handle fails with ERROR_INVALID_FUNCTION, and Process never runs.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  ASSERT_EQ(SetPinState(render, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetPinState(capture, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(ReadStream(render, frames, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(WriteStream(capture, frames, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_FALSE(WriteStream(filter, frames, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(state.processCalls, 0);
  CloseHandle(capture);
  CloseHandle(render);
}

TEST_F(KsStreamingTest, ClonesHoldTheirFramesUntilDeleted) {
  HANDLE pin = OpenPin(RenderPinId);
  state.mode = Mode::HoldClones;
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamFrames frames(2, 32);
  std::vector<unsigned char> sent;
  FillForWrite(frames, {32, 32}, &sent);
  OVERLAPPED overlapped{};
  EXPECT_FALSE(WriteStream(pin, frames, &overlapped));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // Both frames were consumed, but the clones still hold them, so the write stays pending; the
  // clone list runs in creation order.
  EXPECT_EQ(state.consumed, sent);
  ASSERT_EQ(state.clones.size(), 2u);
  EXPECT_EQ(KsPinGetFirstCloneStreamPointer(PinOfHandle(pin)), state.clones[0]);
  EXPECT_EQ(KsStreamPointerGetNextClone(state.clones[0]), state.clones[1]);
  EXPECT_EQ(KsStreamPointerGetNextClone(state.clones[1]), nullptr);
  EXPECT_NE(state.clones[0]->Context, nullptr);

  KsStreamPointerDelete(state.clones[0]);
  // One clone still holds a frame, so the request is not yet complete.
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  KsStreamPointerDelete(state.clones[1]);
  state.clones.clear();
  DWORD bytes = 0;
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE, &bytes), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(bytes, 2 * sizeof(KSSTREAM_HEADER));
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, StopCompletesHeldAndQueuedFramesWithAnErrorStatus) {
  struct Case {
    const char* name;
    Mode mode;
    KSSTATE runningState;  // PAUSE: the run-only pin never processes, the frames stay queued
    NTSTATUS releaseStatus;
    DWORD error;
  };
  // queued: a PAUSE pin never processes, so STOP aborts its queued frames. Held: the status
  // SetDeviceState puts on the clones becomes the request's result, and STATUS_SUCCESS lets the
  // write succeed.
  const Case cases[] = {
      {"queued", Mode::Consume, KSSTATE_PAUSE, STATUS_SUCCESS, ERROR_OPERATION_ABORTED},
      {"held by clones", Mode::HoldClones, KSSTATE_RUN, STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
      {"held, no status", Mode::HoldClones, KSSTATE_RUN, STATUS_SUCCESS, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.mode = c.mode;
    state.releaseStatus = c.releaseStatus;
    HANDLE pin = OpenPin(RenderPinId);
    ASSERT_EQ(SetPinState(pin, c.runningState), static_cast<DWORD>(ERROR_SUCCESS));
    StreamFrames frames(2, 16);
    std::vector<unsigned char> sent;
    FillForWrite(frames, {16, 16}, &sent);
    OVERLAPPED overlapped{};
    EXPECT_FALSE(WriteStream(pin, frames, &overlapped));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), c.error);
    EXPECT_TRUE(state.clones.empty());
    CloseHandle(pin);
  }
}

TEST_F(KsStreamingTest, APendingReadIsCancelledByCancelIoExOrByClosingTheHandle) {
  for (const bool byClose : {false, true}) {
    for (const Mode mode : {Mode::Idle, Mode::CancelableClones}) {
      // Four runs. In Idle the frames wait on the queue; in CancelableClones Process clones both
      // frames, and the cancel runs the callback once per clone to delete it.
      SCOPED_TRACE(std::string(byClose ? "close" : "CancelIoEx") + (mode == Mode::Idle ? ", queued" : ", cloned"));
      state.mode = mode;
      state.cancelCallbacks = 0;
      HANDLE pin = OpenPin(CapturePinId);
      ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
      StreamFrames frames(2, 16);
      OVERLAPPED overlapped{};
      overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      EXPECT_FALSE(ReadStream(pin, frames, &overlapped));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      if (mode == Mode::CancelableClones) {
        // The clones hold both frames; the pin keeps them until the cancellation takes them back.
        EXPECT_EQ(state.clones.size(), 2u);
      }
      // Nothing completes the read before the cancel.
      EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      if (byClose) {
        CloseHandle(pin);
      } else {
        EXPECT_TRUE(CancelIoEx(pin, &overlapped));
      }
      // The event is already set when the close or CancelIoEx returns, so the cancel completed the
      // request within that call.
      EXPECT_EQ(WaitForSingleObject(overlapped.hEvent, 0), static_cast<DWORD>(WAIT_OBJECT_0));
      EXPECT_EQ(ResultOf(pin, &overlapped, TRUE), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
      EXPECT_EQ(state.cancelCallbacks, mode == Mode::CancelableClones ? 2 : 0);
      EXPECT_TRUE(state.clones.empty());
      if (!byClose) {
        // The request is gone, so there is no I/O left to cancel.
        EXPECT_FALSE(CancelIoEx(pin, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
        CloseHandle(pin);
      }
      CloseHandle(overlapped.hEvent);
    }
  }
}

// A capture pin that fills its frames only when a timer 5 ms away fires: both a waiting read and
// GetOverlappedResult on the pump thread run the kernel, and virtual time, until they complete.
TEST_F(KsStreamingTest, AWaitOnThePumpThreadRunsTheKernelUntilTheFramesComplete) {
  HANDLE pin = OpenPin(CapturePinId);
  PKSPIN kspin = PinOfHandle(pin);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  for (const bool overlappedRead : {false, true}) {
    SCOPED_TRACE(overlappedRead ? "overlapped" : "waiting");
    state.mode = Mode::Idle;
    const LONGLONG start = Clock::Now();
    ScheduleDispatchCallback(start + 5 * Clock::TicksPerMillisecond, [kspin] {
      pins->mode = Mode::Consume;
      KsPinAttemptProcessing(kspin, FALSE);
    });
    StreamFrames frames(1, 4);
    OVERLAPPED overlapped{};
    if (overlappedRead) {
      EXPECT_FALSE(ReadStream(pin, frames, &overlapped));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      DWORD bytes = 0;
      EXPECT_EQ(ResultOf(pin, &overlapped, TRUE, &bytes), static_cast<DWORD>(ERROR_SUCCESS));
      EXPECT_EQ(bytes, sizeof(KSSTREAM_HEADER));
    } else {
      EXPECT_TRUE(ReadStream(pin, frames, nullptr));
    }
    // The wait moved virtual time exactly to the timer's firing and no further.
    EXPECT_EQ(Clock::Now() - start, 5 * Clock::TicksPerMillisecond);
    EXPECT_EQ(frames.Header(0).DataUsed, 4u);
  }
  CloseHandle(pin);
}

// A cancel leaves the frame a running pin has locked at its leading edge; STOP takes it.
TEST_F(KsStreamingTest, ALockedLeadingEdgeKeepsItsFrameFromACancelUntilStop) {
  state.mode = Mode::KeepLocked;
  HANDLE pin = OpenPin(RenderPinId);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  StreamFrames frames(1, 16);
  std::vector<unsigned char> sent;
  FillForWrite(frames, {16}, &sent);
  OVERLAPPED overlapped{};
  EXPECT_FALSE(WriteStream(pin, frames, &overlapped));
  // CancelIoEx succeeds, yet the frame held locked at the leading edge keeps its request pending
  // until STOP aborts it and empties the leading edge.
  EXPECT_TRUE(CancelIoEx(pin, nullptr));
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  ASSERT_EQ(SetPinState(pin, KSSTATE_STOP), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(PinOfHandle(pin), KSSTREAM_POINTER_STATE_UNLOCKED), nullptr);
  CloseHandle(pin);
}

// The leading edge walked by hand: partial advances keep the frame, the end of a frame moves on,
// and the end of the queue leaves the leading edge empty until the next frame.
TEST_F(KsStreamingTest, TheLeadingEdgeAdvancesWithinAndAcrossFrames) {
  HANDLE pin = OpenPin(RenderPinId);
  PKSPIN kspin = PinOfHandle(pin);
  // PAUSE keeps the run-only pin from processing, so the test moves the leading edge itself.
  // Frames {10, 4, 6} hold bytes 1..10, 11..14 and 15..20.
  ASSERT_EQ(SetPinState(pin, KSSTATE_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
  StreamFrames frames(3, 10);
  std::vector<unsigned char> sent;
  FillForWrite(frames, {10, 4, 6}, &sent);
  OVERLAPPED overlapped{};
  EXPECT_FALSE(WriteStream(pin, frames, &overlapped));

  PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_LOCKED);
  ASSERT_NE(leading, nullptr);
  // On a render pin the offset in use is the input offset.
  EXPECT_EQ(leading->Offset, &leading->OffsetIn);
  EXPECT_EQ(leading->Offset->Count, 10u);
  EXPECT_EQ(leading->StreamHeader->DataUsed, 10u);
  EXPECT_EQ(leading->Offset->Data[0], 1);
  // 3 of 10 bytes: 7 remain and the next byte is 4; advancing the other 7 ends the frame and moves
  // to the 4-byte frame starting at 11.
  EXPECT_EQ(KsStreamPointerAdvanceOffsets(leading, 3, 0, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(leading->Offset->Remaining, 7u);
  EXPECT_EQ(leading->Offset->Data[0], 4);
  EXPECT_EQ(KsStreamPointerAdvanceOffsets(leading, 7, 0, FALSE), STATUS_SUCCESS);
  EXPECT_EQ(leading->Offset->Count, 4u);
  EXPECT_EQ(leading->Offset->Data[0], 11);
  EXPECT_EQ(KsStreamPointerAdvance(leading), STATUS_SUCCESS);
  EXPECT_EQ(leading->Offset->Data[0], 15);
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
  // Advancing past the last frame leaves no leading edge, and only then does the write complete.
  EXPECT_EQ(KsStreamPointerAdvance(leading), STATUS_DEVICE_NOT_READY);
  EXPECT_EQ(KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_LOCKED), nullptr);
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_SUCCESS));

  StreamFrames next(1, 10);
  FillForWrite(next, {2}, &sent);
  EXPECT_FALSE(WriteStream(pin, next, &overlapped));
  leading = KsPinGetLeadingEdgeStreamPointer(kspin, KSSTREAM_POINTER_STATE_UNLOCKED);
  ASSERT_NE(leading, nullptr);
  EXPECT_EQ(leading->Offset->Count, 2u);
  // Unlocking with eject set releases the 2-byte frame, which completes the second write.
  KsStreamPointerUnlock(leading, TRUE);
  EXPECT_EQ(ResultOf(pin, &overlapped, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(pin);
}

TEST_F(KsStreamingTest, AnAsynchronousAttemptRunsProcessAsADpc) {
  HANDLE pin = OpenPin(RenderPinId);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  const int before = state.processCalls;
  // The asynchronous form only queues a DPC; RunPending runs Process at DISPATCH_LEVEL.
  KsPinAttemptProcessing(PinOfHandle(pin), TRUE);
  EXPECT_EQ(state.processCalls, before);
  RunPending();
  EXPECT_EQ(state.processCalls, before + 1);
  EXPECT_EQ(state.processLevel, DISPATCH_LEVEL);
  // One still queued when the pin closes finds it gone and does nothing.
  KsPinAttemptProcessing(PinOfHandle(pin), TRUE);
  CloseHandle(pin);
  RunPending();
  EXPECT_EQ(state.processCalls, before + 1);
}

// A frame arriving behind frames that wait starts no processing unless the pin asks for every
// arrival: a pin that answered "pending" attempts processing itself once it can go on.
TEST_F(KsStreamingTest, OnlyAFrameArrivingInAnEmptyQueueStartsProcessingUnlessThePinAsksForEvery) {
  struct Case {
    ULONG pinId;
    int callsForTheSecondFrame;
  };
  // The plain render pin skips Process for the second write because a frame is already waiting;
  // the every-arrival pin calls it again.
  const Case cases[] = {{RenderPinId, 0}, {EveryArrivalPinId, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pinId);
    HANDLE pin = OpenPin(c.pinId);
    ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    state.mode = Mode::Idle;
    StreamFrames frames[2] = {StreamFrames(1, 16), StreamFrames(1, 16)};
    OVERLAPPED overlapped[2] = {};
    std::vector<unsigned char> sent;
    const int before = state.processCalls;
    for (int i = 0; i < 2; ++i) {
      FillForWrite(frames[i], {16}, &sent);
      EXPECT_FALSE(WriteStream(pin, frames[i], &overlapped[i]));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    EXPECT_EQ(state.processCalls, before + 1 + c.callsForTheSecondFrame);
    state.mode = Mode::Consume;
    // After the pin turns to Consume, one attempt drains both 16-byte frames.
    KsPinAttemptProcessing(PinOfHandle(pin), TRUE);
    RunPending();
    for (OVERLAPPED& request : overlapped) EXPECT_EQ(ResultOf(pin, &request, FALSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(state.consumed.size(), 32u);
    state.consumed.clear();
    CloseHandle(pin);
  }
}

// Bad headers are refused before the pin sees them: nothing locked, nothing written back.
TEST_F(KsStreamingTest, RefusesBadHeadersWithNothingTouched) {
  HANDLE render = OpenPin(RenderPinId);
  HANDLE capture = OpenPin(CapturePinId);
  ASSERT_EQ(SetPinState(render, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(SetPinState(capture, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  void* readOnly = AllocateUserPages(4096, UserPlacement::Anywhere);
  ASSERT_TRUE(ProtectUserPages(readOnly, false));
  unsigned char kernelBuffer[64] = {};

  struct Case {
    const char* name;
    bool read;
    std::function<void(StreamFrames&)> spoil;
    DWORD headerBytes;  // 0: all of them
    bool thirtyTwoBit;
    DWORD error;
  };
  // A header must have non-null data in user memory that is mapped and, for a read, writable.
  // DataUsed must fit the 16-byte frame, the range must not wrap, Size must be the header's own
  // size, the buffer must be whole headers, and the caller must be 64-bit.
  const Case cases[] = {
      {"null data", false, [](StreamFrames& f) { f.Header(1).Data = nullptr; }, 0, false, ERROR_INVALID_PARAMETER},
      {"unmapped", true,
       [](StreamFrames& f) {
         void* freed = AllocateUserPages(4096, UserPlacement::Anywhere);
         FreeUserPages(freed);
         f.Header(1).Data = freed;
       },
       0, false, ERROR_NOACCESS},
      {"kernel memory", true, [&](StreamFrames& f) { f.Header(1).Data = kernelBuffer; }, 0, false, ERROR_NOACCESS},
      {"read-only for a read", true, [&](StreamFrames& f) { f.Header(1).Data = readOnly; }, 0, false,
       ERROR_NOACCESS},
      {"data used beyond the frame", false, [](StreamFrames& f) { f.Header(1).DataUsed = 17; }, 0, false,
       ERROR_INVALID_PARAMETER},
      {"wraps the address space", true,
       [](StreamFrames& f) { f.Header(1).Data = reinterpret_cast<void*>(UINTPTR_MAX - 8); }, 0, false,
       ERROR_INVALID_PARAMETER},
      {"header size", false, [](StreamFrames& f) { f.Header(1).Size = 48; }, 0, false, ERROR_INVALID_PARAMETER},
      {"part of a header", false, [](StreamFrames&) {}, sizeof(KSSTREAM_HEADER) + 8, false, ERROR_INVALID_PARAMETER},
      {"32-bit caller", true, [](StreamFrames&) {}, 0, true, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFrames frames(2, 16);
    std::vector<unsigned char> sent;
    if (!c.read) FillForWrite(frames, {16, 16}, &sent);
    c.spoil(frames);
    const std::vector<KSSTREAM_HEADER> headersBefore(frames.Headers(), frames.Headers() + 2);
    const int callsBefore = state.processCalls;
    SetThreadIs32Bit(c.thirtyTwoBit);
    // Preset to 99 to show the failed call writes 0 to it.
    DWORD returned = 99;
    const BOOL ok = DeviceIoControl(c.read ? capture : render, c.read ? IOCTL_KS_READ_STREAM : IOCTL_KS_WRITE_STREAM,
                                    nullptr, 0, frames.Headers(), c.headerBytes != 0 ? c.headerBytes : frames.HeadersSize(),
                                    &returned, nullptr);
    // Reset at once so later calls run as 64-bit.
    SetThreadIs32Bit(false);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(std::memcmp(headersBefore.data(), frames.Headers(), 2 * sizeof(KSSTREAM_HEADER)), 0);
    // Frame data is untouched: a read buffer stays 0, and a write buffer keeps its first byte of
    // 1.
    EXPECT_EQ(frames.Data(0)[0], c.read ? 0 : 1);
    EXPECT_EQ(state.processCalls, callsBefore);
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  EXPECT_TRUE(state.consumed.empty());
  FreeUserPages(readOnly);
  CloseHandle(capture);
  CloseHandle(render);
}

// Clients on several threads write while the frames complete on the dispatch thread, where the
// clones are deleted: the queue and its requests change under the pin's lock from every side.
TEST_F(KsStreamingTest, FramesFlowFromSeveralThreadsWhileClonesCompleteElsewhere) {
  // Switches to threaded execution on real time so the DPCs run on their own thread alongside the
  // clients.
  StopExecution();
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  state.mode = Mode::HoldClones;
  HANDLE pin = OpenPin(RenderPinId);
  PKSPIN kspin = PinOfHandle(pin);
  ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
  std::atomic<bool> stop{false};
  // Deletes the held clones from a DPC, then asks for processing again.
  std::function<void()> release = [&] {
    std::vector<PKSSTREAM_POINTER> held;
    {
      std::lock_guard lock(state.lock);
      held.swap(state.clones);
    }
    for (PKSSTREAM_POINTER clone : held) KsStreamPointerDelete(clone);
    if (!stop.load()) QueueDispatchCallback(release);
  };
  QueueDispatchCallback(release);
  constexpr int Threads = 4;
  constexpr int Writes = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < Threads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < Writes; ++i) {
        StreamFrames frames(2, 8);
        for (ULONG f = 0; f < 2; ++f) {
          frames.Header(f).DataUsed = 8;
          std::memset(frames.Data(f), t + 1, 8);
        }
        // Synchronous: each write returns only once release has deleted the clones that hold its
        // two frames.
        if (!WriteStream(pin, frames, nullptr)) failures.fetch_add(1);
      }
    });
  }
  for (auto& client : clients) client.join();
  stop = true;
  // stop is set only after every client has joined; StopExecution then halts the dispatch thread
  // and with it the requeuing.
  StopExecution();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(PendingStreamRequests(kspin), 0u);
  std::vector<size_t> bytesPerThread(Threads, 0);
  // Thread t filled its bytes with t+1, so byte-1 indexes the writer: 50 writes of 2 frames of 8
  // bytes give 800 bytes per thread.
  for (unsigned char byte : state.consumed) ++bytesPerThread[byte - 1];
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(bytesPerThread[t], static_cast<size_t>(Writes) * 16);
  CloseHandle(pin);
  // Restores the virtual clock and pumped execution that TearDown and later tests expect.
  Clock::UseVirtualTime(0);
  StartExecution(ExecutionMode::Pumped);
}

// The last frame completing on the dispatch thread while the client closes the pin: the close
// waits until that completion has finished with the pin's record, run many times so the two land
// at varying points of each other.
TEST_F(KsStreamingTest, ClosingRacesTheLastFrameCompletingElsewhere) {
  StopExecution();
  Clock::UseRealTime();
  StartExecution(ExecutionMode::Threaded);
  state.mode = Mode::HoldClones;
  std::atomic<int> completions{0};
  // 200 rounds, each with a yield count that varies with round modulo 16, so the DPC and the close
  // meet at different points.
  for (int round = 0; round < 200; ++round) {
    HANDLE pin = OpenPin(RenderPinId);
    ASSERT_EQ(SetPinState(pin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));
    StreamFrames frames(1, 8);
    frames.Header(0).DataUsed = 8;
    OVERLAPPED overlapped{};
    EXPECT_FALSE(WriteStream(pin, frames, &overlapped));
    QueueDispatchCallback([&completions] {
      std::vector<PKSSTREAM_POINTER> held;
      {
        std::lock_guard lock(pins->lock);
        held.swap(pins->clones);
      }
      for (PKSSTREAM_POINTER clone : held) KsStreamPointerDelete(clone);
      completions.fetch_add(1);
    });
    for (int spin = 0; spin < round % 16; ++spin) std::this_thread::yield();
    CloseHandle(pin);
    // Completed by the DPC, or cancelled by the close that came first.
    const DWORD result = ResultOf(pin, &overlapped, TRUE);
    EXPECT_TRUE(result == ERROR_SUCCESS || result == ERROR_OPERATION_ABORTED) << result;
    // A late DPC would otherwise complete the next round's frame as it is written.
    while (completions.load() <= round) std::this_thread::yield();
  }
  StopExecution();
  Clock::UseVirtualTime(0);
  StartExecution(ExecutionMode::Pumped);
}

}  // namespace
