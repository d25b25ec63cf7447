// A second control client that sends malformed requests of every property set while a full load
// runs: an ASIO host (8 inputs, 4 outputs, 256 frames) through KestrelAsio, a wave capture client,
// a MIDI client on the MIDI filter's render pin and a control client reading that port back
// through its spy port. The kernel runs threaded in virtual time, stepped a millisecond at a time
// with every thread idle between steps, so the host's switches can be counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Demo/Clients/WaveClients.h"
#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Process/VirtualMemory.h"

namespace {

using AsioTesting::AsioMachineTest;
using Platform::Kernel::ExecutionMode;
namespace Clock = Platform::Clock;

constexpr ULONG MidiRenderPinId = 0;
constexpr LONG BufferFrames = 256;

// The host's switches, as its callbacks see them on the driver's switch thread.
struct Switches {
  std::mutex lock;
  std::vector<LONG> indexes;
  std::vector<ULONG> positions;
  std::vector<ULONGLONG> stamps;
  IASIO* driver = nullptr;
};
Switches* switches = nullptr;

void BufferSwitch(LONG index, ASIOBool) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  switches->driver->getSamplePosition(&position, &stamp);
  std::lock_guard guard(switches->lock);
  switches->indexes.push_back(index);
  switches->positions.push_back(position.lo);
  switches->stamps.push_back((static_cast<ULONGLONG>(stamp.hi) << 32) | stamp.lo);
}
void SampleRateDidChange(ASIOSampleRate) {}
LONG AsioMessage(LONG, LONG, void*, double*) { return 0; }
ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG, ASIOBool) { return time; }
ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

// One malformed request: what it carries and the error its client gets.
struct BadRequest {
  const char* name;
  GUID set;
  ULONG id;
  ULONG flags;
  ULONG requestSize;  // the property with what follows it
  ULONG dataSize;
  // Fills what follows the property in the request, and the data.
  std::function<void(std::vector<unsigned char>& request, std::vector<unsigned char>& data)> fill;
  LONG error;
};

template <class T>
void Put(std::vector<unsigned char>& bytes, size_t offset, T value) {
  ASSERT_LE(offset + sizeof(value), bytes.size());
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

class BadInputTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    switches = &switches_;
  }

  void TearDown() override {
    if (threaded_) {
      Platform::Kernel::StopExecution();
      Platform::Kernel::StartExecution(ExecutionMode::Pumped);
    }
    AsioMachineTest::TearDown();
    switches = nullptr;
  }

  void RunThreaded() {
    Platform::Kernel::StopExecution();
    Platform::Kernel::StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  static void StepMillisecond() {
    ASSERT_TRUE(Platform::Kernel::Testing::StepMilliseconds(1)) << "a thread never went back to its wait";
  }

  // For calls that wait for the device (starting, stopping, closing): the clock never runs ahead of
  // the transfers.
  static void RunInLockStep(const std::function<void()>& call) {
    ASSERT_TRUE(Platform::Kernel::Testing::RunInLockStep(call)) << "the call never returned";
  }

  // The MIDI filter: the enabled interface that is neither a wave filter nor the control filter.
  static std::u16string MidiFilterPath() {
    const std::u16string control = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      if (item.ReferenceString == control || item.ReferenceString.starts_with(u"MULTICHANNEL")) continue;
      return item.Path;
    }
    return {};
  }

  static DWORD Request(HANDLE filter, void* request, ULONG requestSize, void* data, ULONG dataSize) {
    DWORD bytes = 0;
    return DeviceIoControl(filter, IOCTL_KS_PROPERTY, request, requestSize, data, dataSize, &bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  static DWORD Midi(HANDLE filter, ULONG id, ULONG flags, void* data, ULONG size) {
    KSPROPERTY property{MidiPropertySetId, id, flags};
    return Request(filter, &property, sizeof(property), data, size);
  }

  // Every message the spy port holds, read without waiting.
  void ReadSpyPort(HANDLE control, UCHAR* buffer, std::vector<UCHAR>& readBack) {
    for (;;) {
      ULONG waiting = 0;
      ASSERT_EQ(Midi(control, MidiPropertyCaptureDataMask, KSPROPERTY_TYPE_GET, &waiting, sizeof(waiting)),
                static_cast<DWORD>(ERROR_SUCCESS));
      if ((waiting & 1) == 0) return;
      MidiReadRequest read{MidiPropertySetId, MidiPropertyRead, KSPROPERTY_TYPE_GET, 0, 0, 0, 0, 0};
      read.Buffer = reinterpret_cast<ULONG_PTR>(buffer);
      read.Length = 4096;
      MidiReadResult result{};
      ASSERT_EQ(Request(control, &read, sizeof(read), &result, sizeof(result)), static_cast<DWORD>(ERROR_SUCCESS));
      readBack.insert(readBack.end(), buffer, buffer + result.ByteCount);
    }
  }

  Switches switches_;
  bool threaded_ = false;
};

// The rows: every set, wrong sizes, ids, indices, pointers and handles. Each goes once from a
// 64-bit and once from a 32-bit caller.
std::vector<BadRequest> BadRequests(HANDLE ownFilter, HANDLE closedHandle) {
  const auto none = [](std::vector<unsigned char>&, std::vector<unsigned char>&) {};
  const auto index = [](ULONG value) {
    return [value](std::vector<unsigned char>& request, std::vector<unsigned char>&) { Put(request, 24, value); };
  };
  const auto handle = [](HANDLE value) {
    return [value](std::vector<unsigned char>&, std::vector<unsigned char>& data) {
      Put(data, 0, static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(value)));
    };
  };
  const ULONG property = sizeof(KSPROPERTY);
  return {
      {"device: id 3 does not exist", DevicePropertySetId, 3, KSPROPERTY_TYPE_GET, property, 4, none, ERROR_NOT_FOUND},
      {"device: request shorter than a property", DevicePropertySetId, 0, KSPROPERTY_TYPE_GET, 8, 344, none,
       ERROR_INVALID_USER_BUFFER},
      {"device: descriptor into 4 bytes", DevicePropertySetId, DevicePropertyDescriptor, KSPROPERTY_TYPE_GET, property,
       4, none, ERROR_INSUFFICIENT_BUFFER},
      {"device: rate entry 9999", DevicePropertySetId, DevicePropertySampleRateEntry, KSPROPERTY_TYPE_GET, 32, 12,
       index(9999), ERROR_GEN_FAILURE},
      {"device: notification on the filter's own handle", DevicePropertySetId, DevicePropertyRegisterNotification,
       KSPROPERTY_TYPE_SET, property, 8, handle(ownFilter), ERROR_GEN_FAILURE},
      {"device: notification on a closed handle", DevicePropertySetId, DevicePropertyRegisterNotification,
       KSPROPERTY_TYPE_SET, property, 8, handle(closedHandle), ERROR_GEN_FAILURE},
      {"ASIO: id 21 does not exist", AsioPropertySetId, 21, KSPROPERTY_TYPE_GET, property, 4, none, ERROR_NOT_FOUND},
      {"ASIO: buffer table of 16 bytes", AsioPropertySetId, AsioPropertyMapInputBuffers, KSPROPERTY_TYPE_SET, property,
       16, none, ERROR_INSUFFICIENT_BUFFER},
      {"ASIO: buffer halves of 3 bytes", AsioPropertySetId, AsioPropertyMapInputBuffers, KSPROPERTY_TYPE_SET, property,
       sizeof(AsioBufferTable),
       [](std::vector<unsigned char>&, std::vector<unsigned char>& data) {
         Put(data, offsetof(AsioBufferTable32, BytesPerHalf), ULONG{3});
         Put(data, offsetof(AsioBufferTable, BytesPerHalf), ULONG{3});
       },
       ERROR_INVALID_PARAMETER},
      // Accepted: a half the caller's memory does not hold stays unmapped, and is never written.
      {"ASIO: buffer at an unmapped address", AsioPropertySetId, AsioPropertyMapOutputBuffers, KSPROPERTY_TYPE_SET,
       property, sizeof(AsioBufferTable),
       [](std::vector<unsigned char>&, std::vector<unsigned char>& data) {
         Put(data, 0, ULONGLONG{0x1000});
         Put(data, offsetof(AsioBufferTable32, BytesPerHalf), ULONG{1024});
         Put(data, offsetof(AsioBufferTable, BytesPerHalf), ULONG{1024});
       },
       ERROR_SUCCESS},
      // Accepted: a handle that names no event is kept as a value and nothing is referenced.
      {"ASIO: switch events on a closed handle", AsioPropertySetId, AsioPropertySetSwitchEvents, KSPROPERTY_TYPE_SET,
       property, sizeof(AsioSwitchEvents), handle(closedHandle), ERROR_SUCCESS},
      {"ASIO: start without buffers", AsioPropertySetId, AsioPropertyStart, KSPROPERTY_TYPE_SET, property, 4, none,
       ERROR_GEN_FAILURE},
      {"ASIO: input channel 99", AsioPropertySetId, AsioPropertyInputChannel, KSPROPERTY_TYPE_GET, 32,
       sizeof(AsioChannelInformation), index(99), ERROR_GEN_FAILURE},
      {"extension: request of 40 bytes", ExtensionPropertySetId, ExtensionPropertyBlock, KSPROPERTY_TYPE_GET, 40,
       ExtensionDataBytes, none, ERROR_INVALID_USER_BUFFER},
      {"extension: id 1 does not exist", ExtensionPropertySetId, 1, KSPROPERTY_TYPE_GET, ExtensionRequestBytes,
       ExtensionDataBytes, none, ERROR_NOT_FOUND},
      {"MIDI: render port 31 does not exist", MidiPropertySetId, MidiPropertyOpenRenderPort, KSPROPERTY_TYPE_SET,
       property, 4,
       [](std::vector<unsigned char>&, std::vector<unsigned char>& data) { Put(data, 0, ULONG{31}); },
       ERROR_GEN_FAILURE},
      {"MIDI: write to a port not opened", MidiPropertySetId, MidiPropertyWrite, KSPROPERTY_TYPE_SET, property,
       sizeof(MidiWriteRecord),
       [](std::vector<unsigned char>&, std::vector<unsigned char>& data) {
         Put(data, offsetof(MidiWriteRecord, Buffer), ULONGLONG{0x1000});
         Put(data, offsetof(MidiWriteRecord, Length), ULONG{3});
       },
       ERROR_GEN_FAILURE},
      {"MIDI: read from port 40", MidiPropertySetId, MidiPropertyRead, KSPROPERTY_TYPE_GET, sizeof(MidiReadRequest),
       sizeof(MidiReadResult), index(40), ERROR_GEN_FAILURE},
      {"MIDI: render port name 77", MidiPropertySetId, MidiPropertyRenderPortName, KSPROPERTY_TYPE_GET, 32,
       sizeof(MidiPortName), index(77), ERROR_GEN_FAILURE},
      // Accepted, as the client event always is: the handle names no event, so nothing is referenced.
      {"MIDI: event on the filter's own handle", MidiPropertySetId, MidiPropertyRegisterEvent, KSPROPERTY_TYPE_SET,
       property, 8, handle(ownFilter), ERROR_SUCCESS},
  };
}

TEST_F(BadInputTest, MalformedRequestsOfASecondControlClientFailAndDisturbNoOtherClient) {
  BringUp(1);
  IASIO* driver = Create();
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->init(nullptr), ASIOTrue);
  switches_.driver = driver;
  std::vector<ASIOBufferInfo> infos;
  for (LONG c = 0; c < 8; ++c) infos.push_back({ASIOTrue, c, {}});
  for (LONG c = 0; c < 4; ++c) infos.push_back({ASIOFalse, c, {}});
  ASSERT_EQ(driver->createBuffers(infos.data(), 12, BufferFrames, &Callbacks), ASE_OK);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);

  WaveClients::WaveRecorder recorder;
  ASSERT_EQ(recorder.Open(u"MULTICHANNELI", 2, 16), static_cast<DWORD>(ERROR_SUCCESS));
  const ULONG frameBytes = recorder.Format().Format.nBlockAlign * recorder.Format().Format.nSamplesPerSec / 100;

  const std::u16string midiPath = MidiFilterPath();
  ASSERT_FALSE(midiPath.empty());
  HANDLE midiFilter = CreateFileW(midiPath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(midiFilter, INVALID_HANDLE_VALUE);
  const KSDATAFORMAT midiFormat{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                                KSDATAFORMAT_SPECIFIER_NONE};
  HANDLE midiPin = INVALID_HANDLE_VALUE;
  ASSERT_EQ(Platform::Ks::CreatePin(midiFilter, MidiRenderPinId, &midiFormat, &midiPin),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_EQ(Platform::Ks::SetPinState(midiPin, KSSTATE_RUN), static_cast<DWORD>(ERROR_SUCCESS));

  HANDLE control = DriverOnKestrel::OpenControlFilter();
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  ULONG spyPort = 0;
  ASSERT_EQ(Midi(control, MidiPropertyOpenCapturePort, KSPROPERTY_TYPE_SET, &spyPort, sizeof(spyPort)),
            static_cast<DWORD>(ERROR_SUCCESS));
  auto* readBuffer = static_cast<UCHAR*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(readBuffer, nullptr);

  HANDLE bad = DriverOnKestrel::OpenControlFilter();
  ASSERT_NE(bad, INVALID_HANDLE_VALUE);
  HANDLE closedHandle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closedHandle));
  const std::vector<BadRequest> rows = BadRequests(bad, closedHandle);

  RunThreaded();
  // Starting waits for the device's answers, which come only as time moves on.
  DWORD recording = ERROR_GEN_FAILURE;
  RunInLockStep([&] { recording = recorder.Start(frameBytes, 4); });
  ASSERT_EQ(recording, static_cast<DWORD>(ERROR_SUCCESS));
  ASIOError started = ASE_HWMalfunction;
  RunInLockStep([&] { started = driver->start(); });
  ASSERT_EQ(started, ASE_OK);

  // A note on and off every 20 ms through the render pin; each write kept until it completes.
  struct MidiWrite {
    MidiWrite() : Frames(1, 64) {}
    Platform::Ks::StreamFrames Frames;
    OVERLAPPED Overlapped{};
  };
  std::deque<std::unique_ptr<MidiWrite>> writes;
  std::vector<UCHAR> sent;
  std::vector<UCHAR> readBack;
  size_t writesDone = 0;
  auto takeCompletedWrites = [&] {
    while (!writes.empty() && writes.front()->Overlapped.Internal != static_cast<ULONG_PTR>(STATUS_PENDING)) {
      EXPECT_EQ(writes.front()->Overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS)) << "a MIDI frame failed";
      writes.pop_front();
      ++writesDone;
    }
  };

  constexpr int Milliseconds = 1000;
  size_t row = 0;
  for (int ms = 0; ms < Milliseconds; ++ms) {
    StepMillisecond();
    recorder.Pump(false);
    takeCompletedWrites();
    if (ms % 20 == 0) {
      auto write = std::make_unique<MidiWrite>();
      const UCHAR note = static_cast<UCHAR>(0x30 + ms / 20 % 40);
      const UCHAR message[] = {static_cast<UCHAR>(ms % 40 == 0 ? 0x90 : 0x80), note, 0x40};
      const KSMUSICFORMAT header{0, sizeof(message)};
      std::memcpy(write->Frames.Data(0), &header, sizeof(header));
      std::memcpy(write->Frames.Data(0) + sizeof(header), message, sizeof(message));
      write->Frames.Header(0).DataUsed = sizeof(header) + sizeof(message);
      const BOOL done = Platform::Ks::WriteStream(midiPin, write->Frames, &write->Overlapped);
      ASSERT_TRUE(done || GetLastError() == ERROR_IO_PENDING) << "the render pin refused a frame";
      sent.insert(sent.end(), message, message + sizeof(message));
      writes.push_back(std::move(write));
    }
    ReadSpyPort(control, readBuffer, readBack);
    // From 100 ms on, one bad request every 10 ms: each row from a 64-bit, then a 32-bit caller.
    if (ms >= 100 && ms % 10 == 0 && row < 2 * rows.size()) {
      const BadRequest& c = rows[row / 2];
      const bool is32Bit = row % 2 == 1;
      ++row;
      SCOPED_TRACE(std::string(c.name) + (is32Bit ? ", 32-bit caller" : ", 64-bit caller"));
      std::vector<unsigned char> request(std::max<ULONG>(c.requestSize, sizeof(KSPROPERTY)), 0);
      const KSPROPERTY property{c.set, c.id, c.flags};
      std::memcpy(request.data(), &property, sizeof(property));
      request.resize(c.requestSize);
      std::vector<unsigned char> data(c.dataSize, 0);
      c.fill(request, data);
      Platform::Ks::SetThreadIs32Bit(is32Bit);
      const DWORD error = Request(bad, request.empty() ? nullptr : request.data(), c.requestSize,
                                  data.empty() ? nullptr : data.data(), c.dataSize);
      Platform::Ks::SetThreadIs32Bit(false);
      EXPECT_EQ(error, static_cast<DWORD>(c.error));
      // What an accepted row took is let go, so the next row meets a fresh client.
      for (const auto& [set, id] : {std::pair{AsioPropertySetId, ULONG{AsioPropertyReleaseOutputBuffers}},
                                    std::pair{AsioPropertySetId, ULONG{AsioPropertyReleaseSwitchEvents}},
                                    std::pair{MidiPropertySetId, ULONG{MidiPropertyReleaseEvent}}}) {
        KSPROPERTY release{set, id, KSPROPERTY_TYPE_SET};
        ULONG zero = 0;
        ASSERT_EQ(Request(bad, &release, sizeof(release), &zero, sizeof(zero)), static_cast<DWORD>(ERROR_SUCCESS));
      }
    }
  }
  EXPECT_EQ(row, 2 * rows.size()) << "every row was sent while the load ran";

  ASIOError stopped = ASE_HWMalfunction;
  RunInLockStep([&] { stopped = driver->stop(); });
  EXPECT_EQ(stopped, ASE_OK);
  for (int ms = 0; ms < 50 && !writes.empty(); ++ms) {
    StepMillisecond();
    takeCompletedWrites();
  }
  ReadSpyPort(control, readBuffer, readBack);
  recorder.Pump(false);

  {
    std::lock_guard guard(switches_.lock);
    ASSERT_GE(switches_.indexes.size(), 2u);
    const double elapsedMs = static_cast<double>(switches_.stamps.back() - switches_.stamps.front()) / 1e6;
    EXPECT_NEAR(static_cast<double>(switches_.indexes.size() - 1), elapsedMs * rate / 1000.0 / BufferFrames, 1.0)
        << "a switch was missed";
    EXPECT_GT(elapsedMs, Milliseconds / 2);
    for (size_t i = 0; i < switches_.indexes.size(); ++i) {
      SCOPED_TRACE("switch " + std::to_string(i));
      ASSERT_EQ(switches_.indexes[i], static_cast<LONG>(i % 2));
      ASSERT_EQ(switches_.positions[i], i * BufferFrames);
    }
  }
  // The recorder kept 4 reads of 10 ms queued all along: every frame came back whole.
  ASSERT_FALSE(recorder.Frames().empty());
  for (const auto& frame : recorder.Frames()) {
    ASSERT_EQ(frame.Error, static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(frame.Header.DataUsed, frameBytes);
  }
  // Every 10 ms frame of the run came back, but for the 4 still queued and the first two the
  // stream's start delays: a lost frame would show as one fewer.
  EXPECT_GE(recorder.Frames().size(), static_cast<size_t>(Milliseconds / 10 - 4 - 2));
  EXPECT_TRUE(writes.empty()) << "a MIDI frame never completed";
  EXPECT_EQ(writesDone, static_cast<size_t>(Milliseconds / 20));
  EXPECT_EQ(readBack, sent) << "the spy port read back every message once and in order";

  // Closing stops the device, which waits for its transfers as time moves on.
  RunInLockStep([&] {
    recorder.Close();
    CloseHandle(midiPin);
    CloseHandle(midiFilter);
    CloseHandle(control);
    CloseHandle(bad);
    driver->disposeBuffers();
    driver->Release();
  });
  VirtualFree(readBuffer, 0, MEM_RELEASE);
  ASSERT_TRUE(Clock::WaitForIdleThreads());
  EXPECT_EQ(Platform::Kernel::LockedMdlCount(), 0u) << "a caller's page stays locked";
  EXPECT_EQ(Platform::Kernel::ReferencedObjectCount(), 0u) << "an event stays referenced";
}

}  // namespace
