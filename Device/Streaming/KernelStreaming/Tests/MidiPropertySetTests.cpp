// The control filter's MIDI and extension property sets as a user-mode client sees them: the
// driver over the simulated Kestrel, opened by its interface and asked through DeviceIoControl,
// with the client's buffers in its own pages. The Kestrel hides no port but mirrors its render
// port on a spy port; the test configurations hide ports with negative group ids.
#include "Device/Streaming/KernelStreaming/ControlMidiClient.h"

#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/UsbMidiPortQueue.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Kernel/UserSpace.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/AudioCodes.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Kernel;

constexpr DWORD Failed = ERROR_GEN_FAILURE;  // STATUS_UNSUCCESSFUL
constexpr DWORD Invalid = ERROR_INVALID_PARAMETER;  // STATUS_INVALID_PARAMETER
constexpr UCHAR NoteOn[3] = {0x90, 0x3C, 0x64};

// A writer of the device's own render port, as a MIDI pin would be.
struct RenderListener : MidiRenderListener {
  void OnBufferSent(MidiWriter*, PVOID) override { ++sent; }
  void OnRenderConfiguration(MidiWriter*, ULONG) override {}
  int sent = 0;
};

// A reader of the device's own capture port, as a MIDI pin would be.
struct CaptureListener : MidiCaptureListener {
  LONG IsListening(MidiReader*, LONGLONG, const UCHAR*, ULONG, bool) override { return 1; }
  void OnCaptureData(MidiReader*) override {}
  void OnCaptureConfiguration(MidiReader*, ULONG) override {}
};

struct Answer {
  DWORD error;
  DWORD returned;
};

class MidiPropertySetTest : public Testing::KernelTest {
 protected:
  // Resets the registry store before the driver starts, so each test's driver begins from an empty
  // store. A failed start stops SetUp through ASSERT_EQ before any filter is opened.
  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(), STATUS_SUCCESS);
    filter = Open();
  }

  // Destroys the writer and closes every handle before the driver stops. Configuration records are
  // freed only after Stop, because the driver holds them until it is gone. The reference and
  // locked-MDL counts must then be zero. The client pages are released only after that check. Both
  // bitness flags are reset, so the next test starts as a 64-bit caller.
  void TearDown() override {
    if (writer != nullptr) Registry().DestroyWriter(writer);
    for (HANDLE handle : handles) CloseHandle(handle);
    driver.Stop();
    configurations.clear();
    EXPECT_EQ(ReferencedObjectCount(), 0u);
    EXPECT_EQ(LockedMdlCount(), 0u) << "client buffers left locked";
    for (LPVOID pages : pages_) VirtualFree(pages, 0, MEM_RELEASE);
    Platform::Ks::SetThreadIs32Bit(false);
    Platform::Win32::SetProcessIs32Bit(false);
    ForgetUnmappedViews();
    KernelTest::TearDown();
  }

  // EXPECT rather than ASSERT lets a failed open still reach the handle list. TearDown closes
  // whatever is recorded there, INVALID_HANDLE_VALUE included.
  HANDLE Open() {
    HANDLE opened = driver.OpenControlFilter();
    EXPECT_NE(opened, INVALID_HANDLE_VALUE);
    handles.push_back(opened);
    return opened;
  }

  // The event is manual-reset and starts unsignalled. Once the driver sets it, a zero-timeout wait
  // keeps answering WAIT_OBJECT_0, and the read and write tests rely on that.
  HANDLE Event() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handles.push_back(event);
    return event;
  }

  // Whole committed pages from VirtualAlloc, so a buffer at their start has a known page end. They
  // are freed in TearDown after the locked-MDL check, or earlier only where a test releases them
  // itself.
  UCHAR* Pages(SIZE_T bytes) {
    LPVOID pages = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    EXPECT_NE(pages, nullptr);
    pages_.push_back(pages);
    return static_cast<UCHAR*>(pages);
  }

  // One request of `set`: `request` is the whole request, its first 24 bytes the property.
  static Answer Request(HANDLE target, const GUID& set, ULONG id, ULONG flags, std::vector<UCHAR> request,
                        std::vector<UCHAR>* data) {
    // A request shorter than KSPROPERTY is grown to its 24 bytes. A longer one keeps its tail, but
    // its first 24 bytes are overwritten with the property. Payload fields such as
    // MidiPortRequest::Index therefore survive only if they lie past that header.
    if (request.size() < sizeof(KSPROPERTY)) request.resize(sizeof(KSPROPERTY));
    const KSPROPERTY property{set, id, flags};
    std::memcpy(request.data(), &property, sizeof(property));
    DWORD bytes = 0;
    // An empty data vector passes a null output buffer of length 0. Without an OVERLAPPED the call
    // blocks until the driver completes the request, which is why pended reads run on threads of
    // their own.
    BOOL ok = DeviceIoControl(target, IOCTL_KS_PROPERTY, request.data(), static_cast<DWORD>(request.size()),
                              data->empty() ? nullptr : data->data(), static_cast<DWORD>(data->size()), &bytes, nullptr);
    return Answer{ok ? ERROR_SUCCESS : GetLastError(), bytes};
  }

  // A SET carries its ULONG value in the data buffer, not in the request. Only the error is kept;
  // the byte count is dropped.
  static DWORD Set(HANDLE target, ULONG id, ULONG value) {
    std::vector<UCHAR> data(sizeof(value));
    std::memcpy(data.data(), &value, sizeof(value));
    return Request(target, MidiPropertySetId, id, KSPROPERTY_TYPE_SET, {}, &data).error;
  }

  // The handle goes as eight bytes whatever the caller's bitness, so the driver reads one layout.
  static DWORD SetHandle(HANDLE target, ULONGLONG handle) {
    std::vector<UCHAR> data(sizeof(handle));
    std::memcpy(data.data(), &handle, sizeof(handle));
    return Request(target, MidiPropertySetId, MidiPropertyRegisterEvent, KSPROPERTY_TYPE_SET, {}, &data).error;
  }

  // The data is prefilled with 0xEE, so a success that writes nothing reads back as 0xEEEEEEEE
  // rather than 0. A failure is reported with the id, and the prefilled value is still returned.
  static ULONG Get(HANDLE target, ULONG id) {
    std::vector<UCHAR> data(sizeof(ULONG), 0xEE);
    EXPECT_EQ(Request(target, MidiPropertySetId, id, KSPROPERTY_TYPE_GET, {}, &data).error, ERROR_SUCCESS) << id;
    ULONG value = 0;
    std::memcpy(&value, data.data(), sizeof(value));
    return value;
  }

  // The data is copied into name even when the request fails. Callers read the name only after
  // ERROR_SUCCESS.
  static DWORD PortName(HANDLE target, ULONG id, ULONG index, MidiPortName* name) {
    std::vector<UCHAR> request(sizeof(MidiPortRequest));
    std::memcpy(request.data() + offsetof(MidiPortRequest, Index), &index, sizeof(index));
    std::vector<UCHAR> data(sizeof(MidiPortName), 0xEE);
    const DWORD error = Request(target, MidiPropertySetId, id, KSPROPERTY_TYPE_GET, request, &data).error;
    std::memcpy(name, data.data(), sizeof(*name));
    return error;
  }

  // id 12; `high` fills the upper half of the address slot (what a 32-bit caller leaves there).
  static Answer Read(HANDLE target, ULONG port, const void* buffer, ULONG length, MidiReadResult* result,
                     ULONG high = 0) {
    // The buffer address fills the low half of the 64-bit slot and `high` the upper half. For
    // example, 0x80001000 with high 0xFFFFFFFF gives 0xFFFFFFFF80001000, as in the 32-bit record
    // test.
    MidiReadRequest read{};
    read.Port = port;
    read.Buffer = reinterpret_cast<ULONG_PTR>(buffer) | static_cast<ULONGLONG>(high) << 32;
    read.Length = length;
    std::vector<UCHAR> request(sizeof(read));
    std::memcpy(request.data(), &read, sizeof(read));
    std::vector<UCHAR> data(sizeof(MidiReadResult), 0xEE);
    const Answer answer = Request(target, MidiPropertySetId, MidiPropertyRead, KSPROPERTY_TYPE_GET, request, &data);
    // On failure the result holds the 0xEE fill, so tests check answer.error before trusting it.
    std::memcpy(result, data.data(), sizeof(*result));
    return answer;
  }

  // A write is a SET whose data is the whole record; the driver returns nothing beyond the error.
  static DWORD Write(HANDLE target, ULONG port, const void* buffer, ULONG length, ULONG high = 0) {
    MidiWriteRecord write{};
    write.Port = port;
    write.Buffer = reinterpret_cast<ULONG_PTR>(buffer) | static_cast<ULONGLONG>(high) << 32;
    write.Length = length;
    std::vector<UCHAR> data(sizeof(write));
    std::memcpy(data.data(), &write, sizeof(write));
    return Request(target, MidiPropertySetId, MidiPropertyWrite, KSPROPERTY_TYPE_SET, {}, &data).error;
  }

  // Reaches the device model through the KS device's context. Registry and Kestrel are then one
  // hop from the model and the driver.
  KestrelDevice& Model() const { return *static_cast<KsDeviceContext*>(device->Context)->DeviceModel(); }
  MidiClientRegistry& Registry() const { return *Model().MidiClients(); }
  Platform::Usb::SimulatedDevice& Kestrel() const { return *driver.simulated; }

  // Applies a MIDI configuration with these group ids (render ports with queues for each);
  // `spies` of the capture ports are spy ports. The record lives until the driver is gone.
  void Configure(std::vector<LONG> render, std::vector<LONG> capture, ULONG spies = 0) {
    // The counter is static, so every configuration in the process gets a fresh id from 500
    // upward, across tests and fixtures alike.
    static ULONG nextId = 500;
    // The record is allocated from nonpaged pool and owned through `configurations`. TearDown
    // destroys it only after driver.Stop.
    auto* record = new (NonPagedPoolNx, PoolTag("Test")) MidiStreamerConfiguration();
    configurations.emplace_back(record);
    std::vector<std::u16string> names;
    // Names run over the render ports first, then the capture ports: "Port A", "Port B", and so
    // on. With render {1} and capture {-100, 101, -102}, render 0 is Port A and capture ports 0 to
    // 2 are Port B to Port D.
    for (size_t i = 0; i < render.size() + capture.size(); ++i) names.push_back(u"Port " + std::u16string(1, u'A' + i));
    std::vector<PCWSTR> renderNames;
    std::vector<PCWSTR> captureNames;
    for (size_t i = 0; i < render.size(); ++i) renderNames.push_back(names[i].c_str());
    for (size_t i = 0; i < capture.size(); ++i) captureNames.push_back(names[render.size() + i].c_str());
    ASSERT_EQ(record->SetRenderPorts(static_cast<ULONG>(render.size()), renderNames.data()), STATUS_SUCCESS);
    // The spy ports are the last `spies` entries of `capture`; capture {5 ids} with spies 2 leaves
    // 3 real ports. Spies are given the render names, while the group ids cover every capture
    // port, spies included.
    const auto real = static_cast<ULONG>(capture.size()) - spies;
    record->SetCapturePorts(real, captureNames.data(), spies, spies != 0 ? renderNames.data() : nullptr);
    record->SetRenderGroupIds(static_cast<ULONG>(render.size()), render.data());
    record->SetCaptureGroupIds(static_cast<ULONG>(capture.size()), capture.data());
    record->SetConfigurationId(nextId++);
    // The manager's port counts include the spy ports in the capture count.
    ASSERT_EQ(Registry().Manager().SetPortCounts(static_cast<ULONG>(render.size()), static_cast<ULONG>(capture.size())),
              STATUS_SUCCESS);
    ASSERT_EQ(Model().SetMidiConfiguration(record), STATUS_SUCCESS);
    // In pumped mode the change's deferred work runs here, so the next request already sees the
    // new configuration.
    if (CurrentExecutionMode() == ExecutionMode::Pumped) RunPending();
  }

  // Sends `bytes` to the device's render port 0 as a MIDI pin would.
  void SendToRenderPort(const UCHAR* bytes, ULONG length) {
    // One writer is created on first use and destroyed in TearDown.
    if (writer == nullptr) writer = Registry().CreateWriter(&renderListener, 0);
    ASSERT_NE(writer, nullptr);
    // The bytes are copied into `sent`, and the writer is given that copy. Growing the outer
    // vector moves the inner vectors without moving their heap buffers, so earlier copies stay
    // put.
    sent.emplace_back(bytes, bytes + length);
    // A negative result from Send is a refusal.
    ASSERT_GE(writer->Send(0, sent.back().data(), length), 0);
  }

  // Runs `request` on a thread of its own while the test's thread moves time on by `ms` at most,
  // until `done` holds; answers whether it did.
  bool PumpUntil(const std::function<bool()>& done, LONGLONG ms = 200) {
    // Advances virtual time one millisecond per step, checking `done` before each step, for at
    // most `ms` steps. It returns `done` at the end; with the default of 200, at most 200 ms pass.
    for (LONGLONG i = 0; i < ms && !done(); ++i) AdvanceTimeMs(1);
    return done();
  }

  // A read of client port 0 into 100 bytes of `buffer` on a thread of its own, pending once its
  // buffer is locked; its answer is there when `done` is.
  struct PendedRead {
    // The thread writes answer and result before setting done. The thread must be joined before
    // they are read.
    std::thread thread;
    std::atomic<bool> done{false};
    Answer answer{};
    MidiReadResult result{};
  };

  void PendRead(PendedRead& read, UCHAR* buffer) {
    // The lambda holds `read` by reference, so the PendedRead must outlive the thread. Each test
    // joins it.
    read.thread = std::thread([this, &read, buffer] {
      read.answer = Read(filter, 0, buffer, 100, &read.result);
      read.done = true;
    });
    // A locked MDL is the sign that the read reached the driver and pended. The loop yields up to
    // 100000 times waiting for it, then requires exactly one lock.
    for (int i = 0; i < 100000 && LockedMdlCount() == 0; ++i) std::this_thread::yield();
    ASSERT_EQ(LockedMdlCount(), 1u) << "the read pends with its buffer locked";
  }

  DriverOnKestrel driver;
  // A reference to the driver's own device pointer, so it follows whatever the driver stores
  // there.
  PKSDEVICE& device = driver.device;
  // The control filter opened in SetUp; tests may open more through Open.
  HANDLE filter = nullptr;
  std::vector<HANDLE> handles;
  std::vector<std::unique_ptr<MidiStreamerConfiguration>> configurations;
  RenderListener renderListener;
  MidiWriter* writer = nullptr;
  // Copies of every message sent to the render port, kept alive until TearDown destroys the
  // writer.
  std::vector<std::vector<UCHAR>> sent;

 private:
  std::vector<LPVOID> pages_;
};

// ---- ports on the Kestrel ----

TEST_F(MidiPropertySetTest, KestrelOffersOnlyTheSpyPortOfRenderPortZero) {
  // On the Kestrel both counts are 0, yet capture index 0 opens: it is the spy port. Render 0 and
  // capture 1 lie past what exists, so both opens fail.
  EXPECT_EQ(Get(filter, MidiPropertyRenderPortCount), 0u);
  EXPECT_EQ(Get(filter, MidiPropertyCapturePortCount), 0u) << "spy ports are not counted";
  EXPECT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), Failed);
  EXPECT_EQ(Set(filter, MidiPropertyOpenCapturePort, 1), Failed);
  EXPECT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  EXPECT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), Failed) << "already open";
  EXPECT_EQ(Get(filter, MidiPropertyOpenCaptureMask), 1u);
  // Opening the spy port adds one use at MidiRenderPortUses(1), and closing it removes that use.
  EXPECT_EQ(Model().MidiRenderPortUses(1), 1) << "the spy port opened the thru route";
  MidiPortName name{};
  ASSERT_EQ(PortName(filter, MidiPropertyCapturePortName, 0, &name), ERROR_SUCCESS);
  // The spy port reports a negative group id.
  EXPECT_LT(name.GroupID, 0);
  EXPECT_EQ(Set(filter, MidiPropertyCloseCapturePort, 0), ERROR_SUCCESS);
  EXPECT_EQ(Model().MidiRenderPortUses(1), 0) << "closing it closed the route";
  EXPECT_EQ(Get(filter, MidiPropertyOpenCaptureMask), 0u);
}

TEST_F(MidiPropertySetTest, NoteSentToTheRenderPortIsReadBackThroughTheSpyPort) {
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  // The note crosses the thru route only as virtual time moves. Bit 0 of the data mask shows
  // client port 0 has something to read.
  ASSERT_TRUE(PumpUntil([&] { return Get(filter, MidiPropertyCaptureDataMask) == 1; }));
  UCHAR* buffer = Pages(4096);
  MidiReadResult result{};
  const Answer answer = Read(filter, 0, buffer, 64, &result);
  ASSERT_EQ(answer.error, ERROR_SUCCESS);
  // A read returns just the MidiReadResult; the message bytes land in the client's buffer.
  EXPECT_EQ(answer.returned, sizeof(MidiReadResult));
  EXPECT_EQ(result.ByteCount, 3u);
  EXPECT_EQ(result.ShortMessage, 1u);
  // Time is above 0 because the pump advanced virtual time before the note arrived.
  EXPECT_GT(result.Time, 0);
  EXPECT_EQ(std::memcmp(buffer, NoteOn, sizeof(NoteOn)), 0);
  // The single note is consumed, so the mask clears.
  EXPECT_EQ(Get(filter, MidiPropertyCaptureDataMask), 0u);
  EXPECT_EQ(Set(filter, MidiPropertyCloseCapturePort, 0), ERROR_SUCCESS);
  EXPECT_EQ(Model().MidiRenderPortUses(1), 0);
}

// ---- client port indices over hidden ports ----

TEST_F(MidiPropertySetTest, ClientPortsAreTheHiddenPortsInOrder) {
  // Only negative group ids are client ports. Render {1} gives no render client port, and capture
  // -100 and -102 become client ports 0 and 1.
  Configure({1}, {-100, 101, -102});
  EXPECT_EQ(Get(filter, MidiPropertyRenderPortCount), 0u);
  EXPECT_EQ(Get(filter, MidiPropertyCapturePortCount), 2u);
  MidiPortName name{};
  ASSERT_EQ(PortName(filter, MidiPropertyCapturePortName, 1, &name), ERROR_SUCCESS);
  // Client port 1 skips the shown port 101, so it is physical port 2, named Port D, because Port A
  // went to the render port.
  EXPECT_EQ(name.GroupID, -102) << "client port 1 is physical port 2";
  EXPECT_EQ(std::u16string(name.Name), u"Port D");
  // Index 2 equals the client capture count and fails.
  EXPECT_EQ(PortName(filter, MidiPropertyCapturePortName, 2, &name), Failed);
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 1), ERROR_SUCCESS);
  // A real capture port opens no thru route, so the use count stays 0.
  EXPECT_EQ(Model().MidiRenderPortUses(2), 0) << "not a spy port";
}

TEST_F(MidiPropertySetTest, SpyPortsCanBeOpenedButAreNotCounted) {
  // Two render ports, the second hidden; three real capture ports, then the two spy ports.
  Configure({1, -2}, {-10, 11, -12, -20, -21}, 2);
  // Render -2 is the one client render port. The capture count of 2 is -10 and -12; the spies -20
  // and -21 are not counted.
  EXPECT_EQ(Get(filter, MidiPropertyRenderPortCount), 1u);
  EXPECT_EQ(Get(filter, MidiPropertyCapturePortCount), 2u);
  // Spy ports follow the counted ports: index 2 is the spy of render port 0 and index 3 that of
  // render port 1. Index 4 is past both, so it fails.
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 3), ERROR_SUCCESS) << "the spy port of render port 1";
  EXPECT_EQ(Model().MidiRenderPortUses(4), 1);
  EXPECT_EQ(Model().MidiRenderPortUses(3), 0);
  EXPECT_EQ(Set(filter, MidiPropertyOpenCapturePort, 4), Failed);
  MidiPortName name{};
  EXPECT_EQ(PortName(filter, MidiPropertyRenderPortName, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name.GroupID, -2);
  // With one client render port, index 1 is at the count and fails.
  EXPECT_EQ(PortName(filter, MidiPropertyRenderPortName, 1, &name), Failed) << "at the port count";
  // Close-all also drops the spy port's use.
  EXPECT_EQ(Set(filter, MidiPropertyCloseAllPorts, 0), ERROR_SUCCESS);
  EXPECT_EQ(Model().MidiRenderPortUses(4), 0);
}

// The open masks are ULONGs with bit n for client port n, as the mask of 1 for port 0 shows. That
// leaves no bit for index 32, and every id refuses it along with 33 and 0xFFFFFFFF.
TEST_F(MidiPropertySetTest, EveryIdRefusesPortIndicesFromThirtyTwo) {
  Configure({-1}, {-10});
  for (ULONG index : {32u, 33u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    for (ULONG id : {MidiPropertyOpenRenderPort, MidiPropertyOpenCapturePort, MidiPropertyCloseRenderPort,
                     MidiPropertyCloseCapturePort}) {
      EXPECT_EQ(Set(filter, id, index), Failed) << id;
    }
    MidiPortName name{};
    EXPECT_EQ(PortName(filter, MidiPropertyRenderPortName, index, &name), Failed);
    EXPECT_EQ(PortName(filter, MidiPropertyCapturePortName, index, &name), Failed);
    UCHAR* buffer = Pages(4096);
    MidiReadResult result{};
    // Reads and writes at these indices fail with the port checks (Failed), not with Invalid from
    // the memory checks.
    EXPECT_EQ(Read(filter, index, buffer, 16, &result).error, Failed);
    EXPECT_EQ(Write(filter, index, buffer, 3), Failed);
  }
}

// ---- reads ----

TEST_F(MidiPropertySetTest, ReadWithoutDataPendsUntilDataArrivesAndSetsTheEvent) {
  // The event is registered before the port opens, so data for the pending read can set it.
  HANDLE event = Event();
  ASSERT_EQ(SetHandle(filter, reinterpret_cast<ULONG_PTR>(event)), ERROR_SUCCESS);
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  UCHAR* buffer = Pages(4096);
  PendedRead read;
  PendRead(read, buffer);
  EXPECT_FALSE(read.done.load());
  // Neither the read nor the event fires before data exists.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  // The lock is released when the read completes, so LockedMdlCount reaching 0 marks completion
  // before the join.
  EXPECT_TRUE(PumpUntil([&] { return LockedMdlCount() == 0; })) << "the read completed and let go of its buffer";
  read.thread.join();
  EXPECT_EQ(read.answer.error, ERROR_SUCCESS);
  EXPECT_EQ(read.answer.returned, sizeof(MidiReadResult));
  EXPECT_EQ(read.result.ByteCount, 3u);
  EXPECT_EQ(std::memcmp(buffer, NoteOn, sizeof(NoteOn)), 0);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LockedMdlCount(), 0u);
}

TEST_F(MidiPropertySetTest, SecondReadFailsAndClosingThePortCompletesTheFirstWithoutData) {
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  UCHAR* buffer = Pages(4096);
  PendedRead read;
  PendRead(read, buffer);
  MidiReadResult second{};
  // While a read pends on port 0, a second read of that port fails at once and locks no buffer.
  EXPECT_EQ(Read(filter, 0, buffer + 200, 100, &second).error, Failed);
  EXPECT_EQ(LockedMdlCount(), 1u) << "the second read locked nothing";
  // Closing the port completes the pended read with success and no data, and unlocks its buffer.
  EXPECT_EQ(Set(filter, MidiPropertyCloseCapturePort, 0), ERROR_SUCCESS);
  read.thread.join();
  EXPECT_EQ(read.answer.error, ERROR_SUCCESS);
  EXPECT_EQ(read.answer.returned, 0u);
  EXPECT_EQ(LockedMdlCount(), 0u);
}

TEST_F(MidiPropertySetTest, CancelledReadLetsGoOfItsBuffer) {
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  UCHAR* buffer = Pages(4096);
  PendedRead read;
  PendRead(read, buffer);
  // CancelIoEx cancels the pended read, and the client sees ERROR_OPERATION_ABORTED.
  EXPECT_TRUE(CancelIoEx(filter, nullptr));
  read.thread.join();
  EXPECT_EQ(read.answer.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  MidiReadResult result{};
  EXPECT_EQ(LockedMdlCount(), 0u);
  // The cancel left the port open. The next note waits in the driver and is read by a fresh
  // request into the same buffer.
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  ASSERT_TRUE(PumpUntil([&] { return Get(filter, MidiPropertyCaptureDataMask) == 1; })) << "the note waits for a read";
  EXPECT_EQ(Read(filter, 0, buffer, 100, &result).error, ERROR_SUCCESS);
  EXPECT_EQ(result.ByteCount, 3u);
}

// A buffer of 10,000 bytes whose first 4096 are the caller's: only those are locked.
TEST_F(MidiPropertySetTest, ReadLocksAtMost4096Bytes) {
  // The page after the buffer is confirmed not to be the caller's. A 10,000-byte read can
  // therefore succeed only if the driver locks no more than the first 4096 bytes, and the 3-byte
  // note fits in them.
  UCHAR* buffer = Pages(4096);
  ASSERT_FALSE(LockUserRange(reinterpret_cast<uintptr_t>(buffer) + 4096, 1, true, nullptr))
      << "the page after the buffer is not the caller's";
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  ASSERT_TRUE(PumpUntil([&] { return Get(filter, MidiPropertyCaptureDataMask) == 1; }));
  MidiReadResult result{};
  ASSERT_EQ(Read(filter, 0, buffer, 10000, &result).error, ERROR_SUCCESS);
  EXPECT_EQ(result.ByteCount, 3u);
}

// A note is waiting first, so a read that wrongly passed its checks would consume it. The final
// mask check shows none did.
TEST_F(MidiPropertySetTest, ReadsRefuseWhatIsNotTheCallersWritableMemory) {
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  ASSERT_TRUE(PumpUntil([&] { return Get(filter, MidiPropertyCaptureDataMask) == 1; }));
  UCHAR* readOnly = Pages(4096);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(readOnly, 4096, PAGE_READONLY, &old));
  UCHAR* user = Pages(4096);
  UCHAR* freed = Pages(4096);
  ASSERT_TRUE(VirtualFree(freed, 0, MEM_RELEASE));
  static UCHAR kernel[64];
  // The port, address and length checks answer Failed; the memory checks on a static array, a
  // released page and a read-only page answer Invalid. Each case leaves no buffer locked.
  const struct Case {
    const char* what;
    ULONG port;
    const void* buffer;
    ULONG length;
    DWORD error;
  } cases[] = {
      {"port not open", 1, user, 16, Failed},    {"address 0", 0, nullptr, 16, Failed},
      {"length 0", 0, user, 0, Failed},          {"kernel memory", 0, kernel, 16, Invalid},
      {"unmapped", 0, freed, 16, Invalid},       {"read-only", 0, readOnly, 16, Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidiReadResult result{};
    EXPECT_EQ(Read(filter, c.port, c.buffer, c.length, &result).error, c.error);
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  EXPECT_EQ(Get(filter, MidiPropertyCaptureDataMask), 1u) << "nothing was read";
}

// ---- writes ----

TEST_F(MidiPropertySetTest, WritesReachTheDeviceAsUsbMidiPacketsAndAreFlipped) {
  // Group -1 is hidden, so it becomes client render port 0, which the write tests open.
  Configure({-1}, {-10});
  ASSERT_EQ(Get(filter, MidiPropertyRenderPortCount), 1u);
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  EXPECT_EQ(Get(filter, MidiPropertyOpenRenderMask), 1u);
  UCHAR* buffer = Pages(4096);
  std::memcpy(buffer, NoteOn, sizeof(NoteOn));
  ASSERT_EQ(Write(filter, 0, buffer, sizeof(NoteOn)), ERROR_SUCCESS);
  // A short note is copied out at once. The driver then flips the buffer's first byte (bitwise
  // NOT, 0x90 to 0x6F) to hand the buffer back.
  EXPECT_EQ(buffer[0], static_cast<UCHAR>(~NoteOn[0])) << "a note is copied at once, its buffer released";
  // A USB-MIDI event packet: the cable and code-index byte 0x09, which is note-on on cable 0,
  // followed by the three message bytes.
  const std::vector<UCHAR> expected = {0x09, 0x90, 0x3C, 0x64};
  EXPECT_TRUE(PumpUntil([&] { return Kestrel().ReceivedMidi() == expected; }));
  EXPECT_EQ(LockedMdlCount(), 0u);
}

// SysEx is queued rather than copied, so its buffer stays locked and unflipped. The flip, the
// unlock and the event all come when the queue sends it.
TEST_F(MidiPropertySetTest, QueuedBuffersAreFlippedWhenSentAndTheEventIsSet) {
  Configure({-1}, {-10});
  HANDLE event = Event();
  ASSERT_EQ(SetHandle(filter, reinterpret_cast<ULONG_PTR>(event)), ERROR_SUCCESS);
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  UCHAR* buffer = Pages(4096);
  const UCHAR sysEx[] = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
  std::memcpy(buffer, sysEx, sizeof(sysEx));
  ASSERT_EQ(Write(filter, 0, buffer, sizeof(sysEx)), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], 0xF0) << "queued";
  EXPECT_EQ(LockedMdlCount(), 1u);
  EXPECT_TRUE(PumpUntil([&] { return buffer[0] == static_cast<UCHAR>(~0xF0); }));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(LockedMdlCount(), 0u);
}

// Each queued SysEx holds one write slot and one locked buffer. The buffers sit 64 bytes apart on
// a single page.
TEST_F(MidiPropertySetTest, SeventeenthQueuedWriteFailsAndClosingFlipsWhatIsQueued) {
  Configure({-1}, {-10});
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  UCHAR* pages = Pages(4096);
  const UCHAR sysEx[] = {0xF0, 0x7D, 0x01, 0x02, 0xF7};
  for (ULONG i = 0; i < MidiWriteSlots; ++i) {
    std::memcpy(pages + 64 * i, sysEx, sizeof(sysEx));
    ASSERT_EQ(Write(filter, 0, pages + 64 * i, sizeof(sysEx)), ERROR_SUCCESS) << i;
  }
  std::memcpy(pages + 64 * MidiWriteSlots, sysEx, sizeof(sysEx));
  // The write one past MidiWriteSlots is refused with Failed, locks nothing and leaves its buffer
  // unflipped.
  EXPECT_EQ(Write(filter, 0, pages + 64 * MidiWriteSlots, sizeof(sysEx)), Failed);
  EXPECT_EQ(pages[64 * MidiWriteSlots], 0xF0) << "a refused write leaves the buffer alone";
  EXPECT_EQ(LockedMdlCount(), MidiWriteSlots);
  // Closing the render port flips and unlocks every queued buffer, although none was sent.
  EXPECT_EQ(Set(filter, MidiPropertyCloseRenderPort, 0), ERROR_SUCCESS);
  for (ULONG i = 0; i < MidiWriteSlots; ++i) EXPECT_EQ(pages[64 * i], static_cast<UCHAR>(~0xF0)) << i;
  EXPECT_EQ(LockedMdlCount(), 0u);
}

// SetPortCounts(0, 1) removes the render queue, so the writer refuses the send. The driver flips
// the buffer at once and still reports success.
TEST_F(MidiPropertySetTest, RefusedSendFlipsAtOnceAndSucceeds) {
  Configure({-1}, {-10});
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  // Render port 0 loses its queue: the writer's sends are refused.
  ASSERT_EQ(Registry().Manager().SetPortCounts(0, 1), STATUS_SUCCESS);
  UCHAR* buffer = Pages(4096);
  std::memcpy(buffer, NoteOn, sizeof(NoteOn));
  EXPECT_EQ(Write(filter, 0, buffer, sizeof(NoteOn)), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], static_cast<UCHAR>(~NoteOn[0]));
  EXPECT_EQ(LockedMdlCount(), 0u);
}

TEST_F(MidiPropertySetTest, AWriteBeyondWhatTheWriterMayHoldFailsAndIsFlipped) {
  Configure({-1}, {-10});
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  // One three-byte note more than the writer may hold. The bytes fill 3 × Notes across four pages,
  // so the length stays inside the caller's memory.
  constexpr ULONG Notes = UsbMidiPortQueue::MaxWriterRecords + 1;
  UCHAR* buffer = Pages(4 * 4096);
  for (ULONG i = 0; i < Notes; ++i) std::memcpy(buffer + 3 * i, NoteOn, sizeof(NoteOn));
  // The over-long block fails with ERROR_NOT_ENOUGH_MEMORY, yet its buffer is flipped and
  // unlocked.
  EXPECT_EQ(Write(filter, 0, buffer, 3 * Notes), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(buffer[0], static_cast<UCHAR>(~NoteOn[0]));
  EXPECT_EQ(LockedMdlCount(), 0u);
  // After 20 ms nothing has reached the device, so no part of the refused block was queued.
  AdvanceTimeMs(20);
  EXPECT_TRUE(Kestrel().ReceivedMidi().empty()) << "nothing of the refused block is queued";
}

// The 128 KiB user buffer lets a MidiMaxWriteBytes + 1 length lie inside the caller's memory, so
// that case is refused for its length alone.
TEST_F(MidiPropertySetTest, WritesRefuseBadBuffersAndLengths) {
  Configure({-1}, {-10});
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  UCHAR* readOnly = Pages(4096);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(readOnly, 4096, PAGE_READONLY, &old));
  UCHAR* user = Pages(128 * 1024);
  UCHAR* freed = Pages(4096);
  ASSERT_TRUE(VirtualFree(freed, 0, MEM_RELEASE));
  static UCHAR kernel[64] = {0x90, 0x3C, 0x64};
  const struct Case {
    const char* what;
    ULONG port;
    const void* buffer;
    ULONG length;
    DWORD error;
  } cases[] = {
      {"port not open", 1, user, 3, Failed},
      {"address 0", 0, nullptr, 3, Failed},
      {"length 0 locks nothing", 0, user, 0, ERROR_SUCCESS},
      {"above 64 KiB", 0, user, MidiMaxWriteBytes + 1, Invalid},
      {"kernel memory", 0, kernel, 3, Invalid},
      {"unmapped", 0, freed, 3, Invalid},
      {"read-only: the flip writes", 0, readOnly, 3, Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Write(filter, c.port, c.buffer, c.length), c.error);
    EXPECT_EQ(LockedMdlCount(), 0u);
  }
  // The static array still starts with 0x90, so no refused case was flipped.
  EXPECT_EQ(kernel[0], 0x90) << "kernel memory is never flipped";
  EXPECT_TRUE(Kestrel().ReceivedMidi().empty());
}

// ---- 32-bit callers ----

TEST(MidiControlRecordsTest, ThirtyTwoBitAddressesAreZeroExtended) {
  // ReadMidiReadRequest and ReadMidiWriteRecord are checked without the driver. For a 32-bit
  // caller they keep only the low 32 bits of the address; for a 64-bit caller they keep all 64.
  // Port and length pass through unchanged either way.
  MidiReadRequest read{};
  read.Port = 3;
  read.Buffer = 0xFFFFFFFF80001000ull;  // a 32-bit caller's 0x80001000, the upper half left over
  read.Length = 40;
  MidiWriteRecord write{};
  write.Port = 4;
  write.Buffer = 0xFFFFFFFF80002000ull;
  write.Length = 50;
  const struct Case {
    bool is32Bit;
    ULONG_PTR readAddress;
    ULONG_PTR writeAddress;
  } cases[] = {{true, 0x80001000u, 0x80002000u}, {false, 0xFFFFFFFF80001000ull, 0xFFFFFFFF80002000ull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.is32Bit);
    const MidiCallerBuffer readBuffer = ReadMidiReadRequest(&read, c.is32Bit);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(readBuffer.Address), c.readAddress);
    EXPECT_EQ(readBuffer.Port, 3u);
    EXPECT_EQ(readBuffer.Length, 40u);
    const MidiCallerBuffer writeBuffer = ReadMidiWriteRecord(&write, c.is32Bit);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(writeBuffer.Address), c.writeAddress);
    EXPECT_EQ(writeBuffer.Port, 4u);
    EXPECT_EQ(writeBuffer.Length, 50u);
  }
}

// The process is marked 32-bit before Pages allocates, and the assert checks the buffer lies below
// 4 GiB. The thread is marked 32-bit before the requests are sent.
TEST_F(MidiPropertySetTest, ThirtyTwoBitCallersBuffersAreTheirFourByteAddresses) {
  Configure({-1}, {-10});
  Platform::Win32::SetProcessIs32Bit(true);
  UCHAR* buffer = Pages(4096);
  ASSERT_LT(reinterpret_cast<ULONG_PTR>(buffer), 0x100000000ull);
  std::memcpy(buffer, NoteOn, sizeof(NoteOn));
  Platform::Ks::SetThreadIs32Bit(true);
  ASSERT_EQ(Set(filter, MidiPropertyOpenRenderPort, 0), ERROR_SUCCESS);
  // The upper half is filled with 0xFFFFFFFF. The write still reaches the buffer and flips it, so
  // only the low four bytes were used.
  EXPECT_EQ(Write(filter, 0, buffer, sizeof(NoteOn), 0xFFFFFFFF), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], static_cast<UCHAR>(~NoteOn[0]));
  Platform::Ks::SetThreadIs32Bit(false);
}

// ---- the client event ----

TEST_F(MidiPropertySetTest, EventIsReferencedOnceAndAFailedReferenceHoldsNothing) {
  // Registering an event takes one reference. A second registration succeeds but keeps the first
  // event, so the count stays 1.
  HANDLE event = Event();
  ASSERT_EQ(SetHandle(filter, reinterpret_cast<ULONG_PTR>(event)), ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 1u);
  EXPECT_EQ(SetHandle(filter, reinterpret_cast<ULONG_PTR>(Event())), ERROR_SUCCESS) << "kept without change";
  EXPECT_EQ(ReferencedObjectCount(), 1u);
  // Releasing the event drops its reference.
  EXPECT_EQ(Set(filter, MidiPropertyReleaseEvent, 0), ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  // A handle that names no event: recorded, nothing referenced, nothing set, nothing dropped.
  ASSERT_EQ(SetHandle(filter, 0x7FF0), ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  // With an unreferenced handle recorded, data arrival still works and takes no reference, and the
  // release that follows succeeds.
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  SendToRenderPort(NoteOn, sizeof(NoteOn));
  EXPECT_TRUE(PumpUntil([&] { return Get(filter, MidiPropertyCaptureDataMask) == 1; }));
  EXPECT_EQ(Set(filter, MidiPropertyReleaseEvent, 0), ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

// After StopDevice, the count GET and a new open fail. Closing the capture port and close-all
// still succeed, and the thru route's use drops.
TEST_F(MidiPropertySetTest, StoppedDeviceRefusesWhatNeedsItAndStillCloses) {
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  ASSERT_EQ(driver.pnp.StopDevice(device), STATUS_SUCCESS);
  std::vector<UCHAR> data(sizeof(ULONG));
  EXPECT_EQ(Request(filter, MidiPropertySetId, MidiPropertyRenderPortCount, KSPROPERTY_TYPE_GET, {}, &data).error,
            Failed);
  EXPECT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), Failed);
  EXPECT_EQ(Set(filter, MidiPropertyCloseCapturePort, 0), ERROR_SUCCESS);
  EXPECT_EQ(Set(filter, MidiPropertyCloseAllPorts, 0), ERROR_SUCCESS);
  EXPECT_EQ(Model().MidiRenderPortUses(1), 0);
}

// ---- configuration changes ----

// The change comes at DISPATCH_LEVEL; the ports close at passive level (a close above it would
// stop on the registry's mutex), and the client then answers from the new configuration.
TEST_F(MidiPropertySetTest, ConfigurationChangeClosesThePortsAndIsReadAgain) {
  HANDLE event = Event();
  ASSERT_EQ(SetHandle(filter, reinterpret_cast<ULONG_PTR>(event)), ERROR_SUCCESS);
  ASSERT_EQ(Set(filter, MidiPropertyOpenCapturePort, 0), ERROR_SUCCESS);
  UCHAR* buffer = Pages(4096);
  PendedRead read;
  PendRead(read, buffer);
  // The new record has one render port and two capture ports: -7 hidden and 8 shown. No render
  // group ids are set.
  auto* record = new (NonPagedPoolNx, PoolTag("Test")) MidiStreamerConfiguration();
  configurations.emplace_back(record);
  const PCWSTR names[] = {u"Hidden In", u"Shown In"};
  const PCWSTR renderNames[] = {u"Out"};
  ASSERT_EQ(record->SetRenderPorts(1, renderNames), STATUS_SUCCESS);
  record->SetCapturePorts(2, names, 0, nullptr);
  const LONG groups[] = {-7, 8};
  record->SetCaptureGroupIds(2, groups);
  record->SetConfigurationId(900);
  KIRQL irql;
  // The configuration is applied at DISPATCH_LEVEL. RunPending then runs the deferred closes at
  // passive level.
  KeRaiseIrql(DISPATCH_LEVEL, &irql);
  ASSERT_EQ(Model().SetMidiConfiguration(record), STATUS_SUCCESS);
  KeLowerIrql(irql);
  RunPending();
  read.thread.join();
  EXPECT_EQ(read.answer.error, ERROR_SUCCESS);
  // The close completes the pended read with success and no data.
  EXPECT_EQ(read.answer.returned, 0u) << "completed without data";
  EXPECT_EQ(Get(filter, MidiPropertyOpenCaptureMask), 0u);
  EXPECT_EQ(Model().MidiRenderPortUses(1), 0) << "the thru route closed";
  // The client now counts only -7, so capture port 0 names it.
  EXPECT_EQ(Get(filter, MidiPropertyCapturePortCount), 1u);
  MidiPortName name{};
  ASSERT_EQ(PortName(filter, MidiPropertyCapturePortName, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name.GroupID, -7);
  EXPECT_EQ(LockedMdlCount(), 0u);
}

// ---- the extension set ----

class ExtensionPropertySetTest : public MidiPropertySetTest {
 protected:
  // bRequest, wValue, wIndex, wLength in the request's setup record after the kind word.
  static std::vector<UCHAR> Extension(UCHAR request, USHORT index, ULONG length, ULONG kind = ExtensionKindSetup) {
    // The block is zeroed, so bytes not set here stay 0. The kind is written at its offset. In the
    // setup record, the request goes in the first byte, the index as two bytes at offset 4 and the
    // length as four bytes at offset 8.
    std::vector<UCHAR> block(ExtensionRequestBytes, 0);
    std::memcpy(block.data() + offsetof(ExtensionRequest, Kind), &kind, sizeof(kind));
    UCHAR* setup = block.data() + offsetof(ExtensionRequest, Setup);
    setup[0] = request;
    std::memcpy(setup + 4, &index, sizeof(index));
    std::memcpy(setup + 8, &length, sizeof(length));
    return block;
  }

  static Answer Exchange(HANDLE target, ULONG flags, std::vector<UCHAR> request, std::vector<UCHAR>* data) {
    return Request(target, ExtensionPropertySetId, ExtensionPropertyBlock, flags, std::move(request), data);
  }

  static constexpr USHORT AudioControl = 1;  // the Kestrel's audio function starts at interface 1
};

TEST_F(ExtensionPropertySetTest, ClassRequestsGoBothWaysAndTheAnswerIsZeroBeyondIt) {
  // The SET carries ten bytes, 0xA0 to 0xA9, in a data block of ExtensionDataBytes.
  std::vector<UCHAR> out(ExtensionDataBytes, 0);
  for (UCHAR i = 0; i < 10; ++i) out[i] = static_cast<UCHAR>(0xA0 + i);
  ASSERT_EQ(Exchange(filter, KSPROPERTY_TYPE_SET, Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 10), &out)
                .error,
            ERROR_SUCCESS);
  std::vector<UCHAR> in(ExtensionDataBytes, 0x55);
  // The GET asks for 64 bytes into a block prefilled with 0x55. The answer is the full
  // ExtensionDataBytes, and the zeros past the ten echoed bytes show the driver wrote them.
  const Answer answer =
      Exchange(filter, KSPROPERTY_TYPE_GET, Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 64), &in);
  ASSERT_EQ(answer.error, ERROR_SUCCESS);
  EXPECT_EQ(answer.returned, ExtensionDataBytes);
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(in[i], i < 10 ? 0xA0 + i : 0);
  }
}

TEST_F(ExtensionPropertySetTest, RefusesLongLengthsOtherKindsAndInterfacesOutsideTheAudioFunction) {
  const struct Case {
    const char* what;
    std::vector<UCHAR> request;
    DWORD error;
  } cases[] = {
      {"wLength past the data block", Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 129), Invalid},
      {"wLength far past it", Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 0x10000), Invalid},
      {"another kind", Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 4, 0x2000), Failed},
      {"the firmware-update interface", Extension(Platform::Usb::Audio::RequestEcho, 0, 4), Invalid},
      {"no such interface", Extension(Platform::Usb::Audio::RequestEcho, 0x0009, 4), Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
      std::vector<UCHAR> data(ExtensionDataBytes, 0x11);
      EXPECT_EQ(Exchange(filter, flags, c.request, &data).error, c.error) << flags;
    }
  }
  // The refused SETs carried 0x11. An echo now returning 0 in its first byte shows none of them
  // reached the device.
  std::vector<UCHAR> in(ExtensionDataBytes, 0);
  EXPECT_EQ(Exchange(filter, KSPROPERTY_TYPE_GET, Extension(Platform::Usb::Audio::RequestEcho, AudioControl, 4), &in)
                .error,
            ERROR_SUCCESS);
  EXPECT_EQ(in[0], 0) << "no refused write reached the device";
}

// ---- threads ----

// The scheduler threaded on the real clock (MIDI input settles for real milliseconds).
class MidiPropertySetThreadedTest : public MidiPropertySetTest {
 protected:
  // The pumped scheduler is stopped, the clock moved to real time and the scheduler restarted
  // threaded, in that order, before the test body runs.
  void SetUp() override {
    MidiPropertySetTest::SetUp();
    StopExecution();
    Platform::Clock::UseRealTime();
    StartExecution(ExecutionMode::Threaded);
  }
  // MIDI has stopped with the last port; what it left queued runs before the threads stop.
  void TearDown() override {
    // Waits up to 60,000 ms for the threads to drain. It then stops them and returns to virtual
    // time from the current moment. Pumped mode is restored, so the base TearDown runs as in the
    // other tests.
    for (int i = 0; i < 60'000 && !IsIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopExecution();
    Platform::Clock::UseVirtualTime(Platform::Clock::Now());
    StartExecution(ExecutionMode::Pumped);
    MidiPropertySetTest::TearDown();
  }
};

// Threads of one client open, close, write and read the same ports at once: each port is made
// once, every buffer is let go of once, and nothing is left behind. A read that pends is completed
// by the closes the test's thread keeps making.
TEST_F(MidiPropertySetThreadedTest, PortsAndWriteSlotsFromSeveralThreadsStayWhole) {
  // Render -1 is client render port 0, capture -10 is client capture port 0, and 11 is shown.
  Configure({-1}, {-10, 11});
  // MIDI runs throughout: the client's ports come and go, the engine does not start and stop.
  CaptureListener pin;
  // A pin's reader on capture port 1, kept active, holds MIDI running while the client's ports
  // open and close.
  MidiReader* keeper = Registry().CreateReader(&pin, 1);
  ASSERT_NE(keeper, nullptr);
  Registry().SetReaderActive(keeper, true);
  // The render port has no queue: every write takes a slot and gives it back at once.
  ASSERT_EQ(Registry().Manager().SetPortCounts(0, 2), STATUS_SUCCESS);
  UCHAR* pages = Pages(64 * 1024);
  constexpr int Threads = 4;
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  std::atomic<int> finished{0};
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread owns 16 KiB. Its write buffers cycle through 64 slots 64 bytes apart, and its
      // read buffer sits 8192 bytes in.
      UCHAR* mine = pages + 16 * 1024 * t;
      for (int i = 0; i < 150; ++i) {
        if (Set(filter, MidiPropertyOpenRenderPort, 0) == ERROR_SUCCESS) ++opened;
        Set(filter, MidiPropertyOpenCapturePort, 0);
        UCHAR* buffer = mine + 64 * (i % 64);
        const UCHAR sysEx[] = {0xF0, 0x7D, static_cast<UCHAR>(i & 0x7F), 0xF7};
        std::memcpy(buffer, sysEx, sizeof(sysEx));
        Write(filter, 0, buffer, sizeof(sysEx));
        MidiReadResult result{};
        // Each thread reads on the iterations where i % 4 equals its number. A read finding no
        // data pends until a capture close completes it.
        if (i % 4 == t) Read(filter, 0, mine + 8192, 64, &result);
        // Threads 0 and 3 close the render port on the same iterations, as do 1 and 2 (i % 3 == 1
        // and 2 respectively... only thread 1 and 2 pair with nothing, so these iterations race
        // opens against closes).
        if (i % 3 == t % 3) Set(filter, MidiPropertyCloseRenderPort, 0);
      }
      ++finished;
    });
  }
  while (finished.load() < Threads) Set(filter, MidiPropertyCloseCapturePort, 0);
  for (auto& thread : threads) thread.join();
  // More than one successful open shows the render port was closed and opened again during the
  // run.
  EXPECT_GT(opened.load(), 1);
  EXPECT_EQ(Set(filter, MidiPropertyCloseAllPorts, 0), ERROR_SUCCESS);
  EXPECT_EQ(LockedMdlCount(), 0u);
  // Only the pin's reader remains active, so every client port was torn down once.
  EXPECT_EQ(Registry().ActiveReaders(), 1) << "the pin's reader alone";
  EXPECT_EQ(Registry().ActiveWriters(), 0);
  Registry().DestroyReader(keeper);
}

}  // namespace
