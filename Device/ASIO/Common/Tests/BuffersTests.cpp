#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Device/ASIO/Common/Testing/AsioStream.h"
#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Platform/Avrt/Avrt.h"
#include "Platform/Avrt/Install.h"
#include "Platform/Avrt/Winmm.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"
#include "Platform/Win32/Objects/Threads.h"

namespace {

using AsioTesting::AsioMachineTest;
using Trace = std::vector<std::string>;
using Platform::Kernel::ExecutionMode;
using Platform::Kernel::StartExecution;
using Platform::Kernel::StopExecution;
namespace Clock = Platform::Clock;

// The host's side of the callbacks; the driver calls them from its switch thread.
struct HostRecord {
  std::mutex lock;
  std::vector<LONG> indexes;
  std::vector<ULONG> positions;
  std::vector<ULONGLONG> stamps;
  std::vector<ULONG> timeFlags;  // of each switch with time info
  std::vector<double> rates;
  std::vector<std::pair<LONG, LONG>> messages;  // selector and value, kAsioSupportsTimeInfo left out
  LONG supportsTimeInfo = 0;
  LONG sizeChangeAnswer = 0;
  bool callOutputReady = false;
  IASIO* driver = nullptr;
  // Runs on the switch thread after switch `n` (from 0) is recorded, before the driver goes on.
  std::function<void(size_t n)> afterSwitch;
  // Set when a reset request arrives, on the thread that sends it.
  HANDLE resetHeard = nullptr;
  // Runs on the thread that sends a reset request, once it is recorded.
  std::function<void()> onReset;

  void Clear() {
    std::lock_guard guard(lock);
    indexes.clear();
    positions.clear();
    stamps.clear();
    timeFlags.clear();
    rates.clear();
    messages.clear();
    supportsTimeInfo = 0;
    sizeChangeAnswer = 0;
    callOutputReady = false;
    driver = nullptr;
    afterSwitch = nullptr;
    resetHeard = nullptr;
    onReset = nullptr;
  }
};
HostRecord* host = nullptr;

void Record(LONG index, const ASIOSamples& position, const ASIOTimeStamp& stamp) {
  size_t n = 0;
  {
    std::lock_guard guard(host->lock);
    n = host->indexes.size();
    host->indexes.push_back(index);
    host->positions.push_back(position.lo);
    host->stamps.push_back((static_cast<ULONGLONG>(stamp.hi) << 32) | stamp.lo);
  }
  if (host->afterSwitch) host->afterSwitch(n);
}

void BufferSwitch(LONG index, ASIOBool) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  host->driver->getSamplePosition(&position, &stamp);
  Record(index, position, stamp);
  if (host->callOutputReady) host->driver->outputReady();
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool) {
  {
    std::lock_guard guard(host->lock);
    host->timeFlags.push_back(time->timeInfo.flags);
  }
  Record(index, time->timeInfo.samplePosition, time->timeInfo.systemTime);
  if (host->callOutputReady) host->driver->outputReady();
  return time;
}

void SampleRateDidChange(ASIOSampleRate rate) { host->rates.push_back(rate); }

LONG AsioMessage(LONG selector, LONG value, void*, double*) {
  if (selector == kAsioSupportsTimeInfo) return host->supportsTimeInfo;
  LONG answer = 0;
  {
    std::lock_guard guard(host->lock);
    host->messages.emplace_back(selector, value);
    if (selector == kAsioResetRequest && host->resetHeard != nullptr) SetEvent(host->resetHeard);
    answer = selector == kAsioBufferSizeChange ? host->sizeChangeAnswer : 0;
  }
  if (selector == kAsioResetRequest && host->onReset) host->onReset();
  return answer;
}

ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

class BuffersTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    record_.Clear();
    host = &record_;
  }

  void TearDown() override {
    if (threaded_) {
      // A test that failed midway leaves kernel work waiting for time to pass: the clock moves on
      // until the kernel's threads have run everything.
      std::atomic<bool> stopped{false};
      std::thread clock([&] {
        while (!stopped) {
          Clock::AdvanceBy(Clock::TicksPerMillisecond);
          std::this_thread::yield();
        }
      });
      StopExecution();
      stopped = true;
      clock.join();
      StartExecution(ExecutionMode::Pumped);
    }
    threaded_ = false;
    AsioMachineTest::TearDown();
    host = nullptr;
  }

  IASIO* Open(ULONG kestrels = 1, bool wire32 = false,
              Platform::Usb::DeviceVariant variant = Platform::Usb::DeviceVariant::Kestrel) {
    BringUp(kestrels, wire32, variant);
    IASIO* driver = Create();
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    record_.driver = driver;
    TakeTrace();
    return driver;
  }

  // The kernel on its own threads, in virtual time: the device paces the switch thread, and each
  // step of a millisecond waits until every thread it woke is idle again, so a slow machine runs
  // the same switches.
  void RunThreaded() {
    StopExecution();
    StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
  }

  // Steps until `served` switches were served, for at most a second.
  void StepUntilServed(size_t served) {
    for (int ms = 0; ms < 1000 && Served() < served; ++ms) StepMilliseconds(1);
    ASSERT_GE(Served(), served);
  }

  static void StepMilliseconds(LONGLONG milliseconds) {
    ASSERT_TRUE(Platform::Kernel::Testing::StepMilliseconds(milliseconds));
  }

  static std::vector<ASIOBufferInfo> Infos(LONG inputs, LONG outputs) {
    std::vector<ASIOBufferInfo> infos;
    for (LONG c = 0; c < inputs; ++c) infos.push_back({ASIOTrue, c, {}});
    for (LONG c = 0; c < outputs; ++c) infos.push_back({ASIOFalse, c, {}});
    return infos;
  }

  size_t Served() {
    std::lock_guard guard(record_.lock);
    return record_.indexes.size();
  }

  // Buffers for 2 inputs and 2 outputs, the kernel on its threads, the stream started.
  void StartThreaded(IASIO* driver) {
    std::vector<ASIOBufferInfo> infos = Infos(2, 2);
    ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
    RunThreaded();
    TakeTrace();
    ASSERT_EQ(driver->start(), ASE_OK);
  }

  // The stop waits for the transfers in flight, which complete only as time moves on.
  static ASIOError StopAdvancing(IASIO* driver) {
    ASIOError stopped = ASE_HWMalfunction;
    EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { stopped = driver->stop(); }));
    return stopped;
  }

  size_t Messages(LONG selector) {
    std::lock_guard guard(record_.lock);
    return static_cast<size_t>(std::count_if(record_.messages.begin(), record_.messages.end(),
                                             [&](const auto& message) { return message.first == selector; }));
  }

  // Runs `body` for each case on a fresh machine.
  template <class Case, class Body>
  void ForEachCase(const std::vector<Case>& cases, Body body) {
    for (size_t i = 0; i < cases.size(); ++i) {
      if (i > 0) {
        TearDown();
        SetUp();
      }
      body(cases[i]);
    }
  }

  HostRecord record_;
  bool threaded_ = false;
};

TEST_F(BuffersTest, CreatesTwoHalvesPerBufferAndMapsThemOnEveryDevice) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(2, 2);
  ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"D5 SET", "D5 GET", "A3 SET", "A4 SET"}));
  for (const ASIOBufferInfo& info : infos) {
    SCOPED_TRACE(std::string(info.isInput ? "input " : "output ") + std::to_string(info.channelNum));
    ASSERT_NE(info.buffers[0], nullptr);
    EXPECT_EQ(static_cast<BYTE*>(info.buffers[1]) - static_cast<BYTE*>(info.buffers[0]), 1024);
    const auto* half = static_cast<const LONG*>(info.buffers[0]);
    EXPECT_TRUE(std::all_of(half, half + 512, [](LONG sample) { return sample == 0; })) << "zero-filled";
  }
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A11 SET", "A7 SET", "A8 SET"}));
  driver->Release();
}

TEST_F(BuffersTest, RefusesBadBuffersWithInvalidParameter) {
  IASIO* driver = Open();
  ASIOCallbacks noMessage = Callbacks;
  noMessage.asioMessage = nullptr;
  ASIOCallbacks noSwitch = Callbacks;
  noSwitch.bufferSwitch = nullptr;
  struct Case {
    const char* name;
    std::vector<ASIOBufferInfo> infos;
    LONG size;
    ASIOCallbacks* callbacks;
  };
  const std::vector<Case> cases = {
      {"null callbacks", Infos(1, 1), 256, nullptr},
      {"no asioMessage", Infos(1, 1), 256, &noMessage},
      {"no bufferSwitch", Infos(1, 1), 256, &noSwitch},
      {"size 0", Infos(1, 1), 0, &Callbacks},
      {"negative size", Infos(1, 1), -256, &Callbacks},
      {"input 8 of 8", {{ASIOTrue, 8, {}}}, 256, &Callbacks},
      {"negative output", {{ASIOFalse, -1, {}}}, 256, &Callbacks},
      {"repeated input", {{ASIOTrue, 3, {}}, {ASIOTrue, 3, {}}}, 256, &Callbacks},
      {"five outputs of four", Infos(0, 5), 256, &Callbacks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ASIOBufferInfo> infos = c.infos;
    EXPECT_EQ(driver->createBuffers(infos.data(), static_cast<LONG>(infos.size()), c.size, c.callbacks),
              ASE_InvalidParameter);
    const Trace trace = TakeTrace();
    EXPECT_TRUE(std::find(trace.begin(), trace.end(), "A3 SET") == trace.end()) << "no table is sent";
  }
  EXPECT_EQ(driver->createBuffers(nullptr, 2, 256, &Callbacks), ASE_InvalidParameter);
  driver->Release();
}

TEST_F(BuffersTest, SizeTheDeviceDoesNotTakeIsRefused) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(1, 1);
  EXPECT_EQ(driver->createBuffers(infos.data(), 2, 257, &Callbacks), ASE_InvalidParameter);
  EXPECT_EQ(TakeTrace(), (Trace{"D5 SET"}));
  driver->Release();
}

TEST_F(BuffersTest, StopTwiceSendsStopAgainAndAnswersOk) {
  IASIO* driver = Open();
  EXPECT_EQ(driver->start(), ASE_NotPresent) << "start before createBuffers";
  std::vector<ASIOBufferInfo> infos = Infos(2, 2);
  ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
  TakeTrace();
  ASSERT_EQ(driver->start(), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A5 SET", "A10 SET"}));
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A11 SET", "A6 SET"}));
  EXPECT_EQ(driver->stop(), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A11 SET"}));
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the timer resolution is let go with the thread";
  driver->disposeBuffers();
  driver->Release();
}

// Without a switch thread nothing would serve the switches: the device is never started and the
// events are let go (the fixture counts handles).
TEST_F(BuffersTest, StartWithoutASwitchThreadFailsWithoutStartingTheDevice) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(1, 1);
  ASSERT_EQ(driver->createBuffers(infos.data(), 2, 256, &Callbacks), ASE_OK);
  TakeTrace();
  Platform::Win32::FailNextThreadCreations(1);
  EXPECT_EQ(driver->start(), ASE_HWMalfunction);
  EXPECT_EQ(TakeTrace(), (Trace{"A5 SET", "A6 SET"}));
  EXPECT_EQ(driver->start(), ASE_OK) << "a later start works";
  driver->disposeBuffers();
  driver->Release();
}

TEST_F(BuffersTest, ChannelInfoMarksOnlyTheLastCreatedBuffersActive) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> first = {{ASIOTrue, 1, {}}, {ASIOFalse, 2, {}}};
  ASSERT_EQ(driver->createBuffers(first.data(), 2, 256, &Callbacks), ASE_OK);
  driver->disposeBuffers();
  std::vector<ASIOBufferInfo> second = {{ASIOTrue, 3, {}}};
  ASSERT_EQ(driver->createBuffers(second.data(), 1, 256, &Callbacks), ASE_OK);
  struct Case {
    ASIOBool isInput;
    LONG channel;
    ASIOBool active;
  };
  for (const Case& c : {Case{ASIOTrue, 3, ASIOTrue}, Case{ASIOTrue, 1, ASIOFalse}, Case{ASIOFalse, 2, ASIOFalse},
                        Case{ASIOTrue, 0, ASIOFalse}}) {
    SCOPED_TRACE(std::string(c.isInput ? "input " : "output ") + std::to_string(c.channel));
    ASIOChannelInfo info{c.channel, c.isInput, -1, -1, -1, {}};
    ASSERT_EQ(driver->getChannelInfo(&info), ASE_OK);
    EXPECT_EQ(info.isActive, c.active);
    EXPECT_EQ(info.type, ASIOSTInt32LSB);
    EXPECT_GT(std::strlen(info.name), 0u);
  }
  for (const Case& c : {Case{ASIOTrue, 8, ASIOFalse}, Case{ASIOFalse, 4, ASIOFalse}, Case{ASIOTrue, -1, ASIOFalse}}) {
    SCOPED_TRACE(std::string(c.isInput ? "input " : "output ") + std::to_string(c.channel));
    ASIOChannelInfo info{c.channel, c.isInput, -1, -1, -1, {}};
    EXPECT_EQ(driver->getChannelInfo(&info), ASE_InvalidParameter);
  }
  EXPECT_EQ(driver->getChannelInfo(nullptr), ASE_InvalidParameter);
  driver->disposeBuffers();
  driver->Release();
}

TEST_F(BuffersTest, LatenciesComeFromTheDeviceAndNeedItsHandle) {
  IASIO* driver = Open();
  LONG input = -1;
  LONG output = -1;
  ASSERT_EQ(driver->getLatencies(&input, &output), ASE_OK);
  EXPECT_GT(input, 0);
  EXPECT_GT(output, 0);
  EXPECT_EQ(TakeTrace(), (Trace{"A19 GET"}));
  EXPECT_EQ(driver->getLatencies(nullptr, nullptr), ASE_OK);
  driver->Release();
}

TEST_F(BuffersTest, SampleRateChangeStopsSwitchesAndTellsTheHost) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(1, 1);
  ASSERT_EQ(driver->createBuffers(infos.data(), 2, 256, &Callbacks), ASE_OK);
  TakeTrace();
  for (double rate : {0.0, -48000.0, std::nan(""), 1e12}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(driver->setSampleRate(rate), ASE_NoClock);
    EXPECT_EQ(driver->canSampleRate(rate), ASE_NoClock);
  }
  EXPECT_TRUE(record_.rates.empty()) << "a refused rate is not reported";
  TakeTrace();
  ASSERT_EQ(driver->setSampleRate(48000.0), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A18 SET", "A11 SET", "D4 SET"}));
  EXPECT_EQ(record_.rates, (std::vector<double>{48000.0}));
  ASIOSampleRate rate = 0;
  EXPECT_EQ(driver->getSampleRate(&rate), ASE_OK);
  EXPECT_EQ(rate, 48000.0);
  driver->disposeBuffers();
  driver->Release();
}

TEST_F(BuffersTest, ClockReferencesBeyondTheCachedListSendNothing) {
  IASIO* driver = Open();
  ASIOClockSource clocks[12];
  LONG count = 12;
  ASSERT_EQ(driver->getClockSources(clocks, &count), ASE_OK);
  ASSERT_GT(count, 0);
  TakeTrace();
  for (LONG reference : {count, count + 1, LONG{-1}, LONG{0x7FFFFFFF}}) {
    SCOPED_TRACE(reference);
    EXPECT_EQ(driver->setClockSource(reference), ASE_NotPresent);
    EXPECT_TRUE(TakeTrace().empty());
  }
  EXPECT_EQ(driver->setClockSource(0), ASE_OK);
  EXPECT_EQ(TakeTrace(), (Trace{"A0 SET"}));
  driver->Release();
}

// Each device's table holds its channels' halves, null where the host made no buffer, and the bytes
// of a half: 1024 for 256 frames.
TEST_F(BuffersTest, TablesCarryTheHalfSizeAndNullsForChannelsWithoutBuffers) {
  ForBothWidths([&](bool wire32) {
    IASIO* driver = Open(1, wire32);
    std::vector<ASIOBufferInfo> infos = {{ASIOTrue, 1, {}}, {ASIOTrue, 6, {}}, {ASIOFalse, 0, {}}, {ASIOFalse, 3, {}}};
    ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
    for (auto [text, input] : {std::pair{"A3 SET", true}, std::pair{"A4 SET", false}}) {
      SCOPED_TRACE(text);
      std::vector<ULONG_PTR> expected(2 * AsioMaxChannels, 0);
      for (const ASIOBufferInfo& info : infos) {
        if ((info.isInput != ASIOFalse) != input) continue;
        for (ULONG h = 0; h < 2; ++h) expected[2 * info.channelNum + h] = reinterpret_cast<ULONG_PTR>(info.buffers[h]);
      }
      const std::vector<std::vector<unsigned char>> sent = DataOf(text);
      ASSERT_EQ(sent.size(), 1u);
      std::vector<ULONG_PTR> halves;
      ULONG bytesPerHalf = 0;
      if (wire32) {
        AsioBufferTable32 table{};
        ASSERT_EQ(sent[0].size(), sizeof(table));
        std::memcpy(&table, sent[0].data(), sizeof(table));
        for (const AsioBufferEntry32& entry : table.Channels)
          halves.insert(halves.end(), {entry.Half[0], entry.Half[1]});
        bytesPerHalf = table.BytesPerHalf;
      } else {
        AsioBufferTable table{};
        ASSERT_EQ(sent[0].size(), sizeof(table));
        std::memcpy(&table, sent[0].data(), sizeof(table));
        for (const AsioBufferEntry& entry : table.Channels) {
          halves.insert(halves.end(),
                        {reinterpret_cast<ULONG_PTR>(entry.Half[0]), reinterpret_cast<ULONG_PTR>(entry.Half[1])});
        }
        bytesPerHalf = table.BytesPerHalf;
      }
      EXPECT_EQ(bytesPerHalf, 1024u);
      EXPECT_EQ(halves, expected);
    }
    driver->disposeBuffers();
    driver->Release();
  });
}

// Both switch events pending while event 1 is expected: the switch of event 1 (host half 0) is
// served first and that of event 0 next, so the host's indexes and positions still run in turn.
// The first switch reports position 0, as hosts count.
TEST_F(BuffersTest, BothPendingEventsAreServedInOrder) {
  IASIO* driver = Open();
  StartThreaded(driver);
  const std::vector<std::vector<unsigned char>> registered = DataOf("A5 SET");
  ASSERT_EQ(registered.size(), 1u);
  AsioSwitchEvents events{};
  ASSERT_EQ(registered[0].size(), sizeof(events));
  std::memcpy(&events, registered[0].data(), sizeof(events));
  // After the second switch (event 0) event 1 is expected; both come at once.
  record_.afterSwitch = [&](size_t n) {
    if (n != 1) return;
    SetEvent(reinterpret_cast<HANDLE>(events.Event[0]));
    SetEvent(reinterpret_cast<HANDLE>(events.Event[1]));
  };
  StepUntilServed(8);
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  std::lock_guard guard(record_.lock);
  ASSERT_GE(record_.indexes.size(), 5u);
  for (size_t i = 0; i < record_.indexes.size(); ++i) {
    SCOPED_TRACE("switch " + std::to_string(i));
    EXPECT_EQ(record_.indexes[i], static_cast<LONG>(i % 2));
    EXPECT_EQ(record_.positions[i], i * 256);
  }
  driver->disposeBuffers();
  driver->Release();
}

// The first switch after start reports position 0 with the time the stream started delivering, the
// next ones the frames before them with stamps a buffer's time apart, whether the host asks for
// them or gets them with the time info.
TEST_F(BuffersTest, TheFirstSwitchReportsPositionZeroAndStampsFollowThePosition) {
  ForEachCase(std::vector<LONG>{0, 1}, [&](LONG timeInfo) {
    SCOPED_TRACE(timeInfo != 0 ? "time info" : "getSamplePosition");
    IASIO* driver = Open();
    record_.supportsTimeInfo = timeInfo;
    ASIOSampleRate rate = 0;
    ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
    std::vector<ASIOBufferInfo> infos = Infos(2, 2);
    ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
    RunThreaded();
    // Time stands still until the test steps it.
    const auto startNs = static_cast<ULONGLONG>(Clock::Now() * (1000000 / Clock::TicksPerMillisecond));
    ASSERT_EQ(driver->start(), ASE_OK);
    StepUntilServed(3);
    EXPECT_EQ(StopAdvancing(driver), ASE_OK);
    {
      std::lock_guard guard(record_.lock);
      EXPECT_GT(record_.stamps[0], startNs);
      for (size_t n = 0; n < 3; ++n) {
        SCOPED_TRACE(testing::Message() << "switch " << n);
        EXPECT_EQ(record_.positions[n], n * 256);
        EXPECT_EQ(record_.stamps[n] - record_.stamps[0], static_cast<ULONGLONG>(std::llround(n * 256 * 1e9 / rate)));
      }
    }
    driver->disposeBuffers();
    driver->Release();
  });
}

// Another client changes the device's default buffer size before each of several buffer dones: each
// is refused with flag 0x10, and the host hears of it once, with the new preferred size, and gets a
// reset request when it keeps its own size (answers 0).
TEST_F(BuffersTest, ABufferSizeChangeReachesTheHostOnceWithAResetWhenItKeepsItsSize) {
  struct Case {
    LONG answer;
    size_t resets;
  };
  ForEachCase(std::vector<Case>{{0, 1}, {1, 0}}, [&](const Case& c) {
    SCOPED_TRACE("the host answers " + std::to_string(c.answer));
    IASIO* driver = Open();
    record_.sizeChangeAnswer = c.answer;
    AsioTesting::AsioTestHost other;
    ASSERT_TRUE(other.Open());
    const ULONG sizes[2] = {512, 128};
    record_.afterSwitch = [&](size_t n) {
      if (n >= 2 && n < 8) {
        EXPECT_EQ(other.SetBufferSize(sizes[n % 2]), static_cast<DWORD>(ERROR_SUCCESS));
      }
    };
    StartThreaded(driver);
    StepUntilServed(10);
    EXPECT_EQ(StopAdvancing(driver), ASE_OK);
    EXPECT_GE(Served(), 8u);
    EXPECT_EQ(Messages(kAsioBufferSizeChange), 1u);
    EXPECT_EQ(Messages(kAsioResetRequest), c.resets);
    {
      std::lock_guard guard(record_.lock);
      ASSERT_FALSE(record_.messages.empty());
      EXPECT_EQ(record_.messages.front(), std::make_pair(kAsioBufferSizeChange, LONG{512}));
    }
    other.Close();
    driver->disposeBuffers();
    driver->Release();
  });
}

// The switch thread joins "Pro Audio" at high priority through the system folder's avrt.dll and
// lets the library go with the last switch thread; a copy beside the driver is never taken.
TEST_F(BuffersTest, TheSwitchThreadJoinsProAudioThroughTheSystemLibraryOnly) {
  ASSERT_TRUE(Platform::Avrt::InstallAvrt());
  const std::string system = Host(Platform::Win32::SystemFolder() + u"\\avrt.dll");
  const std::string beside = Host(u"C:\\Program Files\\Orvanta\\avrt.dll");
  IASIO* driver = Open();
  std::filesystem::copy_file(system, beside);
  std::atomic<bool> systemLoaded{false};
  std::atomic<bool> besideLoaded{true};
  std::atomic<bool> looked{false};
  record_.afterSwitch = [&](size_t n) {
    if (n != 0) return;
    systemLoaded = Platform::Win32::Testing::IsLoadedOnHost(system);
    besideLoaded = Platform::Win32::Testing::IsLoadedOnHost(beside);
    looked = true;
  };
  StartThreaded(driver);
  StepUntilServed(1);
  // The switch is counted before the thread looks at the libraries.
  for (int ms = 0; ms < 1000 && !looked; ++ms) StepMilliseconds(1);
  ASSERT_TRUE(looked);
  // The records live in the library: read through a load of our own while the driver holds its.
  const HMODULE avrt = LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  ASSERT_NE(avrt, nullptr);
  const auto recordsOf = reinterpret_cast<AvrtTestingRecordsFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(avrt, "AvrtTesting_Records")));
  ASSERT_NE(recordsOf, nullptr);
  std::vector<AvrtThreadRecord> records(recordsOf(nullptr, 0));
  records.resize(recordsOf(records.data(), static_cast<DWORD>(records.size())));
  FreeLibrary(avrt);
  ASSERT_EQ(records.size(), 1u) << "one switch thread";
  EXPECT_STREQ(records[0].taskName, "Pro Audio");
  EXPECT_NE(records[0].taskIndex, 0u);
  EXPECT_EQ(records[0].priority, AVRT_PRIORITY_HIGH);
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  EXPECT_TRUE(systemLoaded);
  EXPECT_FALSE(besideLoaded);
  EXPECT_FALSE(Platform::Win32::Testing::IsLoadedOnHost(system)) << "freed with the last switch thread";
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
  driver->disposeBuffers();
  driver->Release();
}

// A rate or clock change is flagged in the time info of the next switch only.
TEST_F(BuffersTest, RateAndClockChangesAreFlaggedInTheNextSwitchOnly) {
  IASIO* driver = Open();
  record_.supportsTimeInfo = 1;
  std::vector<ASIOBufferInfo> infos = Infos(2, 2);
  ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
  ASSERT_EQ(driver->setSampleRate(rate), ASE_OK);
  ASSERT_EQ(driver->setClockSource(0), ASE_OK);
  RunThreaded();
  ASSERT_EQ(driver->start(), ASE_OK);
  StepUntilServed(3);
  {
    std::lock_guard guard(record_.lock);
    ASSERT_GE(record_.timeFlags.size(), 3u);
    const ULONG changes = kSampleRateChanged | kClockSourceChanged;
    EXPECT_EQ(record_.timeFlags[0] & changes, changes);
    EXPECT_EQ(record_.timeFlags[1] & changes, 0u);
    EXPECT_EQ(record_.timeFlags[2] & changes, 0u);
  }
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  driver->disposeBuffers();
  driver->Release();
}

// The host changes the clock source on another thread while its time-info callback runs: the change
// is flagged in the next switch, not lost to the clearing of the one it came in.
TEST_F(BuffersTest, AChangeMadeDuringACallbackIsFlaggedInTheNextSwitch) {
  IASIO* driver = Open();
  record_.supportsTimeInfo = 1;
  std::atomic<ASIOError> changed{ASE_NotPresent};
  record_.afterSwitch = [&](size_t n) {
    if (n != 1) return;
    HANDLE changer = CreateThread(
        nullptr, 0, [](LPVOID host) -> DWORD {
          auto* self = static_cast<std::atomic<ASIOError>*>(host);
          *self = ::host->driver->setClockSource(0);
          return 0;
        },
        &changed, 0, nullptr);
    WaitForSingleObject(changer, INFINITE);
    CloseHandle(changer);
  };
  StartThreaded(driver);
  StepUntilServed(4);
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  EXPECT_EQ(changed, ASE_OK);
  {
    std::lock_guard guard(record_.lock);
    ASSERT_GE(record_.timeFlags.size(), 4u);
    const ULONG expected[] = {0, 0, kClockSourceChanged, 0};
    for (size_t n = 0; n < std::size(expected); ++n) {
      SCOPED_TRACE(testing::Message() << "switch " << n);
      EXPECT_EQ(record_.timeFlags[n] & (kSampleRateChanged | kClockSourceChanged), expected[n]);
    }
  }
  driver->disposeBuffers();
  driver->Release();
}

// A host that called outputReady once has taken the buffer-done over: the thread never sends it
// again, even when the host stops calling it.
TEST_F(BuffersTest, OutputReadyOnceMeansTheThreadNeverSendsBufferDoneAgain) {
  IASIO* driver = Open();
  record_.callOutputReady = true;
  record_.afterSwitch = [&](size_t n) {
    if (n >= 1) record_.callOutputReady = false;
  };
  StartThreaded(driver);
  StepUntilServed(3);
  StepMilliseconds(50);
  const Trace trace = TakeTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "A9 SET"), 1) << "only the host's one outputReady";
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  driver->disposeBuffers();
  driver->Release();
}

// Unplugged while streaming: the host hears one reset request, the stream stops (the switch thread
// ends and lets the timer resolution go), and later calls find the slots closed and send nothing.
TEST_F(BuffersTest, UnplugWhileStreamingAsksOneResetAndStops) {
  IASIO* driver = Open();
  StartThreaded(driver);
  StepUntilServed(3);
  // The removal waits for the device's last requests, which complete only as time moves on.
  EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { machine_->pnp.SurpriseRemove(machine_->devices[0]); }));
  StepMilliseconds(20);
  EXPECT_EQ(Messages(kAsioResetRequest), 1u);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the switch thread ended";
  const size_t served = Served();
  StepMilliseconds(20);
  EXPECT_EQ(Served(), served);
  TakeTrace();
  EXPECT_EQ(driver->start(), ASE_HWMalfunction);
  EXPECT_EQ(driver->stop(), ASE_HWMalfunction);
  EXPECT_EQ(driver->disposeBuffers(), ASE_OK);
  EXPECT_TRUE(TakeTrace().empty()) << "closed slots send nothing";
  driver->Release();
}

// The host disposed of its buffers (and may have freed its callbacks): an unplug afterwards tells it
// nothing.
TEST_F(BuffersTest, AfterDisposeBuffersTheDriverSendsTheHostNoMessage) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(2, 2);
  ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
  ASSERT_EQ(driver->disposeBuffers(), ASE_OK);
  RunThreaded();
  EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { machine_->pnp.SurpriseRemove(machine_->devices[0]); }));
  LONG inputs = -1;
  for (int ms = 0; ms < 2000 && inputs != 0; ++ms) {
    driver->getChannels(&inputs, nullptr);
    if (inputs != 0) StepMilliseconds(1);
  }
  EXPECT_EQ(inputs, 0) << "the notification thread closed the slots";
  EXPECT_EQ(Messages(kAsioResetRequest), 0u);
  driver->Release();
}

// The host stops from inside its buffer switch and lets the driver go from another thread while
// that switch still runs: the release waits for the switch thread, which still runs the driver's
// code after the host returns.
TEST_F(BuffersTest, AReleaseAfterAStopFromTheCallbackWaitsForTheSwitchThread) {
  IASIO* driver = Open();
  std::atomic<HANDLE> releaser{nullptr};
  std::atomic<bool> releasedDuringCallback{false};
  record_.afterSwitch = [&](size_t n) {
    if (n != 1) return;
    EXPECT_EQ(driver->stop(), ASE_OK);
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID released) -> DWORD { return static_cast<IASIO*>(released)->Release(); }, driver, 0,
        nullptr);
    releaser = thread;
    // Time moves on while the release waits.
    releasedDuringCallback = WaitForSingleObject(thread, 100) == WAIT_OBJECT_0;
  };
  StartThreaded(driver);
  for (int ms = 0; ms < 1000 && releaser.load() == nullptr; ++ms) StepMilliseconds(1);
  ASSERT_NE(releaser.load(), nullptr);
  EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { WaitForSingleObject(releaser, INFINITE); }));
  CloseHandle(releaser);
  EXPECT_FALSE(releasedDuringCallback) << "the object went while its switch thread ran";
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the switch thread ended";
}

// The device's stream buffer takes a new configuration block (the same channels under a new id)
// while the host's buffers are mapped and not yet running. When the host starts, the kernel finds
// its ASIO client formatted for the old block, restarts it in the new one and raises 0x20 (format
// changed): the next buffer done is refused, the driver reads the flags and asks the host for one
// reset, and the stream goes on.
TEST_F(BuffersTest, AFormatChangeInTheKernelAsksTheHostForOneReset) {
  IASIO* driver = Open();
  std::vector<ASIOBufferInfo> infos = Infos(2, 2);
  ASSERT_EQ(driver->createBuffers(infos.data(), 4, 256, &Callbacks), ASE_OK);
  auto& context = *static_cast<KsDeviceContext*>(machine_->devices[0]->Context);
  DeviceStreamBuffer& buffer = *context.DeviceModel()->GetEngine()->GetStreamBuffer();
  StreamConfigurationBlock block{};
  buffer.GetStreamConfiguration(&block);
  block.ConfigurationID += 100;
  ASSERT_GE(buffer.SetConfiguration(block, -1), 0);
  context.RebuildAudioFilterFactories();
  RunThreaded();
  TakeTrace();
  ASSERT_EQ(driver->start(), ASE_OK);
  StepUntilServed(12);
  EXPECT_EQ(StopAdvancing(driver), ASE_OK);
  EXPECT_EQ(Messages(kAsioResetRequest), 1u);
  EXPECT_EQ(Messages(kAsioBufferSizeChange), 0u);
  const Trace trace = TakeTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "A12 GET"), 1) << "the flags are read once";
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "A20 GET"), 0) << "no buffer size is asked for";
  {
    std::lock_guard guard(record_.lock);
    for (size_t i = 0; i < record_.indexes.size(); ++i) {
      SCOPED_TRACE("switch " + std::to_string(i));
      EXPECT_EQ(record_.indexes[i], static_cast<LONG>(i % 2));
    }
  }
  driver->disposeBuffers();
  driver->Release();
}

// What a host does on its own thread as soon as it hears the reset request of an unplug, while the
// notification thread stops the stream itself.
struct ResetReaction {
  const char* name;
  std::function<void(IASIO*& driver)> act;
};

struct ReactingHost {
  HANDLE heard = nullptr;
  IASIO* driver = nullptr;
  const ResetReaction* reaction = nullptr;

  static DWORD Run(LPVOID parameter) {
    auto* self = static_cast<ReactingHost*>(parameter);
    WaitForSingleObject(self->heard, INFINITE);
    self->reaction->act(self->driver);
    return 0;
  }
};

// Unplugged while streaming, the notification thread asks for a reset and then stops the stream,
// while the host, hearing the request, stops, disposes, starts or lets the driver go from its own
// thread. Only one of them may let the switch thread and its events go: the events are released
// once, the thread ends, nothing stays open (the fixture counts handles) and no one touches the
// object after it went (the address sanitizer shows it). The race is run round after round: a lost
// race shows only in some rounds, so its 48 rounds take over ten seconds under the sanitizers.
TEST_F(BuffersTest, HostCallsRacingTheUnplugStopLetTheSwitchThreadGoOnce) {
  constexpr int Rounds = 12;
  const std::vector<ResetReaction> reactions = {
      {"stop", [](IASIO*& driver) { driver->stop(); }},
      {"disposeBuffers", [](IASIO*& driver) { driver->disposeBuffers(); }},
      {"start", [](IASIO*& driver) { driver->start(); }},
      {"stop, disposeBuffers and Release",
       [](IASIO*& driver) {
         driver->stop();
         driver->disposeBuffers();
         driver->Release();
         driver = nullptr;
       }},
  };
  std::vector<ResetReaction> rounds;
  for (const ResetReaction& reaction : reactions) rounds.insert(rounds.end(), Rounds, reaction);
  int round = 0;
  ForEachCase(rounds, [&](const ResetReaction& reaction) {
    SCOPED_TRACE(std::string(reaction.name) + ", round " + std::to_string(round++ % Rounds));
    ReactingHost host;
    host.driver = Open();
    host.reaction = &reaction;
    host.heard = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    record_.resetHeard = host.heard;
    StartThreaded(host.driver);
    StepUntilServed(2);
    TakeTrace();
    HANDLE reacting = CreateThread(nullptr, 0, &ReactingHost::Run, &host, 0, nullptr);
    ASSERT_NE(reacting, nullptr);
    EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] {
      machine_->pnp.SurpriseRemove(machine_->devices[0]);
      WaitForSingleObject(reacting, INFINITE);
    }));
    CloseHandle(reacting);
    if (host.driver != nullptr) {
      // The notification thread ends by closing every slot.
      LONG inputs = -1;
      LONG outputs = -1;
      for (int ms = 0; ms < 2000 && inputs != 0; ++ms) {
        host.driver->getChannels(&inputs, &outputs);
        if (inputs != 0) StepMilliseconds(1);
      }
      EXPECT_EQ(inputs, 0) << "the notification thread closed the slots";
      host.driver->Release();
    }
    record_.resetHeard = nullptr;
    CloseHandle(host.heard);
    const Trace trace = TakeTrace();
    // Released once at most: when the closing of the device's handle comes first, the kernel lets
    // the events go with the handle and no release request reaches it.
    EXPECT_LE(std::count(trace.begin(), trace.end(), "A6 SET"), 1) << "the switch events are released once";
    EXPECT_EQ(Messages(kAsioResetRequest), 1u);
    EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the switch thread ended";
  });
}

// The reset request of an unplug goes out under the buffer lock. A host that answers it at once, on
// the notification thread that sends it, stops and disposes of its buffers there: both enter the
// lock again, the switch thread ends, and the notification thread goes on to close the devices.
TEST_F(BuffersTest, AHostAnswersTheResetOnTheThreadThatSendsIt) {
  IASIO* driver = Open();
  std::atomic<bool> answered{false};
  std::atomic<ASIOError> disposed{ASE_HWMalfunction};
  record_.onReset = [&] {
    driver->stop();
    disposed = driver->disposeBuffers();
    answered = true;
  };
  StartThreaded(driver);
  StepUntilServed(2);
  EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { machine_->pnp.SurpriseRemove(machine_->devices[0]); }));
  LONG inputs = -1;
  for (int ms = 0; ms < 2000 && (!answered || inputs != 0); ++ms) {
    driver->getChannels(&inputs, nullptr);
    if (!answered || inputs != 0) StepMilliseconds(1);
  }
  EXPECT_TRUE(answered) << "the host's answer returned";
  EXPECT_EQ(disposed, ASE_OK);
  EXPECT_EQ(inputs, 0) << "the notification thread closed the slots";
  EXPECT_EQ(Messages(kAsioResetRequest), 1u);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the switch thread ended";
  driver->Release();
}

// The host stops from inside its buffer switch while a stop from another thread waits for the
// switch thread to end. That wait runs without the lock and the switch thread does not wait for
// itself, so the inner stop answers at once instead of stalling until the other stop gives up.
TEST_F(BuffersTest, AStopFromInsideTheHostCallbackDoesNotWaitForTheSwitchThread) {
  IASIO* driver = Open();
  std::atomic<HANDLE> stopper{nullptr};
  std::atomic<ASIOError> inner{ASE_HWMalfunction};
  std::atomic<LONGLONG> innerMs{-1};
  record_.afterSwitch = [&](size_t n) {
    if (n != 2) return;
    stopper = CreateThread(
        nullptr, 0, [](LPVOID stopped) -> DWORD { return static_cast<DWORD>(static_cast<IASIO*>(stopped)->stop()); },
        driver, 0, nullptr);
    // Time moves only once the other stop waits.
    Sleep(5);
    const LONGLONG before = Clock::Now();
    inner = driver->stop();
    innerMs = (Clock::Now() - before) / Clock::TicksPerMillisecond;
  };
  StartThreaded(driver);
  for (int ms = 0; ms < 1000 && stopper.load() == nullptr; ++ms) StepMilliseconds(1);
  ASSERT_NE(stopper.load(), nullptr);
  EXPECT_TRUE(Platform::Kernel::Testing::RunInLockStep([&] { WaitForSingleObject(stopper, INFINITE); }));
  CloseHandle(stopper);
  EXPECT_EQ(inner, ASE_OK);
  EXPECT_GE(innerMs, 0);
  EXPECT_LT(innerMs, 100) << "the stop inside the callback waited";
  const Trace trace = TakeTrace();
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "A6 SET"), 1) << "the switch events are released once";
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u) << "the switch thread ended";
  driver->disposeBuffers();
  driver->Release();
}

// A host streams 8 inputs and 4 outputs at 256 frames and 48 kHz with the device looping its
// outputs back: indexes alternate from 0, the first switch reports position 0 and each next one a
// buffer more, time stamps rise, no switch is missed or served twice (the device moved as many
// frames as the switches report), and the 24-bit output returns bit for bit after a fixed latency;
// plain, with outputReady, with time info and as a 32-bit host.
struct StreamCase {
  const char* name;
  bool timeInfo;
  bool outputReady;
  bool wire32;
  LONGLONG seconds;
};

class StreamingTest : public BuffersTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamingTest, EverySwitchIsServedOnceInOrderAndTheLoopReturnsTheOutput) {
  const StreamCase& param = GetParam();
  IASIO* driver = Open(1, param.wire32);
  AsioTesting::AsioStreamOptions options;
  options.timeInfo = param.timeInfo;
  options.outputReady = param.outputReady;
  options.milliseconds = param.seconds * 1000;
  const AsioTesting::AsioStreamResult result = AsioTesting::StreamAsio(driver, machine_->Kestrel(0).get(), options);
  ASSERT_EQ(result.created, ASE_OK);
  ASSERT_EQ(result.started, ASE_OK);
  EXPECT_EQ(result.stopped, ASE_OK);
  const double bufferMs = 1000.0 * options.bufferSize / options.sampleRate;
  ASSERT_GT(result.switches, static_cast<ULONGLONG>(static_cast<double>(options.milliseconds) / bufferMs * 0.9));
  const auto frames = static_cast<LONGLONG>(result.switches) * options.bufferSize;
  // The device's count moves by whole transfers, up to about a buffer at once: the switch count
  // matches it within two buffers (a single switch missed or served twice shows in the loop below,
  // whose frames would jump by a buffer).
  EXPECT_NEAR(static_cast<double>(result.deviceFramesBetween), static_cast<double>(frames - options.bufferSize),
              2 * options.bufferSize)
      << "the device moved the frames the switches report";
  EXPECT_EQ(result.indexBreaks, 0u);
  EXPECT_EQ(result.positionBreaks, 0u);
  EXPECT_EQ(result.lastPosition, static_cast<ULONGLONG>(frames - options.bufferSize));
  EXPECT_EQ(result.stampsNotRising, 0u);
  EXPECT_NEAR(static_cast<double>(result.lastStamp - result.firstStamp) / 1e6,
              static_cast<double>(result.switches - 1) * bufferMs, 2.0);
  EXPECT_EQ(result.timeInfoSwitches, param.timeInfo ? result.switches : 0u);
  EXPECT_EQ(result.messages.at(kAsioSupportsTimeInfo), 1u);
  ASSERT_GE(result.loop.Latency, 0) << "the output never came back";
  EXPECT_EQ(result.loop.Mismatches, 0u);
  EXPECT_EQ(result.loop.SilentChannelsWithData, 0u);
  EXPECT_GE(static_cast<LONGLONG>(result.loop.FramesCompared) + AsioTesting::AsioTestHost::SettleFrames +
                result.loop.Latency + 2 * options.bufferSize,
            frames)
      << "every frame after the settling is compared";
  const Trace trace = TakeTrace();
  const auto done = static_cast<ULONGLONG>(std::count(trace.begin(), trace.end(), "A9 SET"));
  EXPECT_GE(done + 1, result.switches) << "each half is reported done";
  EXPECT_LE(done, result.switches);
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
  driver->Release();
}

INSTANTIATE_TEST_SUITE_P(Hosts, StreamingTest,
                         ::testing::Values(StreamCase{"bufferSwitch", false, false, false, 10},
                                           StreamCase{"outputReady", false, true, false, 2},
                                           StreamCase{"timeInfo", true, false, false, 2},
                                           StreamCase{"host32", false, false, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Frames by which input + output latency may miss the measured loop.
constexpr double LoopLatencySlack = 4;

// The product table's converter frames at a rate that the simulated Kestrel cannot put into its
// loop: the negative figures of the highest rates, which the reported latencies carry for hardware.
double UnsimulatedConverterFrames(ASIOSampleRate rate) {
  for (const LatencyTriple& triple : KestrelProduct::Latencies) {
    const LONG frames = triple.ExtraInputFrames + triple.ExtraOutputFrames;
    if (triple.Rate == static_cast<ULONG>(rate)) return frames < 0 ? frames : 0;
  }
  return 0;
}

// The simulated Kestrel's output FIFO starts playing OutputStartFrames after the first packet: delay
// of the device's own that the product's figures hold inside the converter frames of real hardware,
// and that the simulation adds on top of them.
double SimulatedFifoFrames(ASIOSampleRate rate) { return Platform::Usb::OutputStartFrames * rate / 1000; }

// A host streams at a rate the device advertises with a buffer size the device takes at that rate,
// from the smallest to the largest: every switch is served once in turn with positions a buffer
// apart and stamps distinct and rising (three switches to a millisecond at the smallest), the loop
// returns the output bit for bit, and the reported latencies add up to the loop's.
struct LoopCase {
  ASIOSampleRate rate;
  LONG timesSmallest;  // the buffer size in smallest sizes; 0 for the largest size
};

class LoopbackTest : public BuffersTest, public ::testing::WithParamInterface<LoopCase> {
 protected:
  // The case's size from the sizes the driver reports at its current rate.
  static LONG SizeOf(IASIO* driver, LONG timesSmallest) {
    LONG smallest = 0;
    LONG largest = 0;
    LONG preferred = 0;
    LONG granularity = 0;
    EXPECT_EQ(driver->getBufferSize(&smallest, &largest, &preferred, &granularity), ASE_OK);
    return timesSmallest == 0 ? largest : timesSmallest * smallest;
  }
};

TEST_P(LoopbackTest, EverySwitchIsServedInTurnAndTheLoopReturnsEveryFrame) {
  const LoopCase& param = GetParam();
  IASIO* driver = Open();
  EXPECT_EQ(driver->setSampleRate(param.rate), ASE_OK);
  AsioTesting::AsioStreamOptions options;
  options.sampleRate = param.rate;
  options.bufferSize = SizeOf(driver, param.timesSmallest);
  // Long enough for the device to start, the loop to settle and a few buffers more to be compared.
  options.milliseconds = static_cast<LONGLONG>(
      1000.0 * (AsioTesting::AsioTestHost::SettleFrames + 8.0 * options.bufferSize) / param.rate + 200);
  const AsioTesting::AsioStreamResult result = AsioTesting::StreamAsio(driver, machine_->Kestrel(0).get(), options);
  driver->Release();
  SCOPED_TRACE(AsioTesting::DescribeStream(options, result));
  ASSERT_EQ(result.rateSet, ASE_OK);
  ASSERT_EQ(result.created, ASE_OK);
  ASSERT_EQ(result.started, ASE_OK);
  EXPECT_EQ(result.stopped, ASE_OK);
  EXPECT_EQ(result.indexBreaks, 0u);
  EXPECT_EQ(result.positionBreaks, 0u);
  EXPECT_EQ(result.stampsNotRising, 0u);
  ASSERT_GE(result.loop.Latency, 0) << "the output never came back";
  EXPECT_EQ(result.loop.Mismatches, 0u);
  EXPECT_EQ(result.loop.SilentChannelsWithData, 0u);
  EXPECT_GT(result.loop.FramesCompared, 0u);
  // Hosts place recordings by the reported latencies: together they are the loop's.
  EXPECT_NEAR(static_cast<double>(result.loop.Latency) + UnsimulatedConverterFrames(param.rate) -
                  SimulatedFifoFrames(param.rate),
              static_cast<double>(result.inputLatency) + static_cast<double>(result.outputLatency), LoopLatencySlack);
}

std::string LoopCaseName(const ::testing::TestParamInfo<LoopCase>& info) {
  return std::to_string(static_cast<long>(info.param.rate)) + "Hz" +
         (info.param.timesSmallest == 0 ? std::string("Largest") : "Smallest" + std::to_string(info.param.timesSmallest));
}

// Every rate the device advertises, with sizes from the smallest to the largest it takes there.
std::vector<LoopCase> EveryRateAndSize() {
  std::vector<LoopCase> cases;
  for (const ASIOSampleRate rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
    for (const LONG timesSmallest : {1, 4, 16, 64, 0}) cases.push_back({rate, timesSmallest});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, LoopbackTest, ::testing::ValuesIn(EveryRateAndSize()),
                         LoopCaseName);

// A device with each direction over two streaming interfaces of four channels: a host streaming all
// 8 inputs and 8 outputs gets every output back bit for bit on the input of its number.
class FourChannelPipesLoopbackTest : public BuffersTest, public ::testing::WithParamInterface<ASIOSampleRate> {};

TEST_P(FourChannelPipesLoopbackTest, EveryOutputComesBackOnTheInputOfItsNumber) {
  IASIO* driver = Open(1, false, Platform::Usb::DeviceVariant::FourChannelPipes);
  LONG inputs = 0;
  LONG outputs = 0;
  EXPECT_EQ(driver->getChannels(&inputs, &outputs), ASE_OK);
  EXPECT_EQ(inputs, 8);
  EXPECT_EQ(outputs, 8);
  AsioTesting::AsioStreamOptions options;
  options.sampleRate = GetParam();
  options.inputs = 8;
  options.outputs = 8;
  options.milliseconds = static_cast<LONGLONG>(
      1000.0 * (AsioTesting::AsioTestHost::SettleFrames + 8.0 * options.bufferSize) / options.sampleRate + 200);
  const AsioTesting::AsioStreamResult result = AsioTesting::StreamAsio(driver, machine_->Kestrel(0).get(), options);
  driver->Release();
  SCOPED_TRACE(AsioTesting::DescribeStream(options, result));
  ASSERT_TRUE(AsioTesting::Streamed(result));
  ASSERT_GE(result.loop.Latency, 0) << "the output never came back";
  EXPECT_EQ(result.loop.Mismatches, 0u);
  EXPECT_GT(result.loop.FramesCompared, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FourChannelPipesLoopbackTest, ::testing::Values(48000.0, 192000.0),
                         [](const ::testing::TestParamInfo<ASIOSampleRate>& info) {
                           return std::to_string(static_cast<long>(info.param)) + "Hz";
                         });

}  // namespace
