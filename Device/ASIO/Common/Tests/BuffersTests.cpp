#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Device/ASIO/Common/Tests/AsioMachineTest.h"
#include "Platform/Avrt/Winmm.h"
#include "Platform/Base/Clock.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/LockStep.h"
#include "Platform/Win32/Threads.h"

namespace {

using AsioTesting::AsioMachineTest;
using Trace = std::vector<std::string>;
using Platform::Kernel::ExecutionMode;
using Platform::Kernel::Testing::RunInLockStep;
using Platform::Kernel::Testing::StepMilliseconds;
using Platform::Kernel::StartExecution;
using Platform::Kernel::StopExecution;

// The host's side of the callbacks; the driver calls them from its switch thread.
struct HostRecord {
  std::mutex lock;
  std::vector<LONG> indexes;
  std::vector<ULONG> positions;
  std::vector<ULONGLONG> stamps;
  std::vector<double> rates;
  LONG supportsTimeInfo = 0;
  bool callOutputReady = false;
  IASIO* driver = nullptr;
};
HostRecord* host = nullptr;

void Record(LONG index, const ASIOSamples& position, const ASIOTimeStamp& stamp) {
  std::lock_guard guard(host->lock);
  host->indexes.push_back(index);
  host->positions.push_back(position.lo);
  host->stamps.push_back((static_cast<ULONGLONG>(stamp.hi) << 32) | stamp.lo);
}

void BufferSwitch(LONG index, ASIOBool) {
  ASIOSamples position{};
  ASIOTimeStamp stamp{};
  host->driver->getSamplePosition(&position, &stamp);
  Record(index, position, stamp);
  if (host->callOutputReady) host->driver->outputReady();
}

ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, LONG index, ASIOBool) {
  Record(index, time->timeInfo.samplePosition, time->timeInfo.systemTime);
  if (host->callOutputReady) host->driver->outputReady();
  return time;
}

void SampleRateDidChange(ASIOSampleRate rate) { host->rates.push_back(rate); }

LONG AsioMessage(LONG selector, LONG, void*, double*) {
  return selector == kAsioSupportsTimeInfo ? host->supportsTimeInfo : 0;
}

ASIOCallbacks Callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage, &BufferSwitchTimeInfo};

class BuffersTest : public AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    host = &record_;
  }

  void TearDown() override {
    if (threaded_) {
      StopExecution();
      StartExecution(ExecutionMode::Pumped);
    }
    threaded_ = false;
    AsioMachineTest::TearDown();
    host = nullptr;
  }

  IASIO* Open(ULONG kestrels = 1) {
    BringUp(kestrels);
    IASIO* driver = Create();
    EXPECT_NE(driver, nullptr);
    EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    record_.driver = driver;
    TakeTrace();
    return driver;
  }

  // The kernel on its own threads, in virtual time stepped in lock-step with the threads: the
  // device paces the switch thread, and a slow machine runs the same switches.
  void RunThreaded() {
    StopExecution();
    StartExecution(ExecutionMode::Threaded);
    threaded_ = true;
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

// The device paces the thread: indexes alternate from 0, the first switch reports one buffer, each
// next one buffer more, and time stamps never go back; with outputReady and with time info alike.
struct StreamCase {
  const char* name;
  LONG timeInfo;
  bool outputReady;
};

class StreamingTest : public BuffersTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamingTest, SwitchesComeInOrderWithPositionsAndTimeStamps) {
  IASIO* driver = Open();
  record_.supportsTimeInfo = GetParam().timeInfo;
  record_.callOutputReady = GetParam().outputReady;
  std::vector<ASIOBufferInfo> infos = Infos(8, 4);
  ASSERT_EQ(driver->createBuffers(infos.data(), 12, 256, &Callbacks), ASE_OK);
  ASIOSampleRate rate = 0;
  ASSERT_EQ(driver->getSampleRate(&rate), ASE_OK);
  RunThreaded();
  TakeTrace();
  ASSERT_EQ(driver->start(), ASE_OK);
  constexpr LONGLONG Seconds = 2;
  ASSERT_TRUE(StepMilliseconds(Seconds * 1000));
  // The stop waits for the transfers in flight, which complete only as time moves on.
  ASIOError stopped = ASE_HWMalfunction;
  EXPECT_TRUE(RunInLockStep([&] { stopped = driver->stop(); }));
  EXPECT_EQ(stopped, ASE_OK);
  {
    std::lock_guard guard(record_.lock);
    // No switch missed: one per 256 frames at the device's rate between the first and the last
    // (time stamps have whole milliseconds).
    ASSERT_GE(record_.indexes.size(), 2u);
    const double elapsedMs = static_cast<double>(record_.stamps.back() - record_.stamps.front()) / 1e6;
    EXPECT_NEAR(static_cast<double>(record_.indexes.size() - 1), elapsedMs * rate / 1000.0 / 256.0, 1.0);
    EXPECT_GT(elapsedMs, Seconds * 1000 / 2);
    for (size_t i = 0; i < record_.indexes.size(); ++i) {
      SCOPED_TRACE("switch " + std::to_string(i));
      ASSERT_EQ(record_.indexes[i], static_cast<LONG>(i % 2));
      ASSERT_EQ(record_.positions[i], (i + 1) * 256);
      if (i > 0) {
        ASSERT_GE(record_.stamps[i], record_.stamps[i - 1]);
      }
    }
  }
  const Trace trace = TakeTrace();
  const auto done = std::count(trace.begin(), trace.end(), "A9 SET");
  EXPECT_GE(done, static_cast<long>(Served()) - 1) << "each half is reported done";
  EXPECT_LE(done, static_cast<long>(Served()));
  EXPECT_EQ(Platform::Winmm::OpenPeriodRequests(), 0u);
  driver->disposeBuffers();
  driver->Release();
}

INSTANTIATE_TEST_SUITE_P(Hosts, StreamingTest,
                         ::testing::Values(StreamCase{"bufferSwitch", 0, false}, StreamCase{"outputReady", 0, true},
                                           StreamCase{"timeInfo", 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
