// The stream path's locks under real threads: the kernel stand-in's threaded mode delivers captured
// periods on its dispatch thread at DISPATCH_LEVEL (stream buffer delivery lock, then the registry's
// list, state and client locks), while other threads register, start, stop and remove capture
// clients, hand render buffers, and read levels and the matrix (the stream buffer's configuration
// and levels locks). A lock taken out of order deadlocks the threads, which a watchdog reports with
// how far each thread got; a client used after its removal is caught by the address sanitizer.
#include "Device/Streaming/Clients/StreamClientRegistry.h"

#include "Device/Streaming/Clients/Tests/StreamClientTestSupport.h"
#include "Platform/Kernel/Scheduler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace StreamClientTestSupport;
using namespace Platform::Kernel;

constexpr ULONG Periods = 3000;
constexpr ULONG Rounds = 150;

// Threads stuck on each other's locks cannot be unwound: unless dismissed within `limit` (real
// time, far beyond a healthy run), the watchdog prints what `progress` tells and ends the program.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::function<std::string()> progress)
      : thread_([this, limit, progress = std::move(progress)] {
          std::unique_lock hold(lock_);
          if (dismissed_.wait_for(hold, limit, [this] { return done_; })) return;
          std::fprintf(stderr, "lock order: no progress after %lld s, a lock inversion deadlocked the threads: %s\n",
                       static_cast<long long>(limit.count()), progress().c_str());
          std::abort();
        }) {}
  ~Watchdog() { Dismiss(); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  void Dismiss() {
    {
      std::lock_guard hold(lock_);
      done_ = true;
    }
    dismissed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable dismissed_;
  bool done_ = false;
  std::thread thread_;
};

constexpr std::chrono::seconds DeadlockLimit{120};

class QuietCaptureOwner : public CaptureClientOwner {
 public:
  void OnChunkComplete(CaptureStreamClient&) override {}
  void OnFormatChange(CaptureStreamClient&, ULONG) override {}
  void AddStatusFlags(CaptureStreamClient&, ULONG) override {}
};

class QuietRenderOwner : public RenderClientOwner {
 public:
  void OnRenderProgress(RenderStreamClient&) override {}
  void OnFormatChange(RenderStreamClient&, ULONG) override {}
  void ReportStatus(RenderStreamClient&, LONG) override {}
  void OnStreamStateChanged(ULONG) override {}
};

class StreamClientThreadedTest : public StreamClientTest {
 protected:
  void SetUp() override {
    StreamClientTest::SetUp();
    StartExecution(ExecutionMode::Threaded);
  }

  void TearDown() override {
    StopExecution();
    StreamClientTest::TearDown();
  }
};

TEST_F(StreamClientThreadedTest, RegistrationStartStopAndPeriodsOnSeveralThreadsKeepTheLockOrder) {
  QuietCaptureOwner quietCapture;
  QuietRenderOwner quietRender;
  // The owners count nothing: the logging ones of the fixture are not for several threads. One client
  // runs throughout, so periods are always delivered.
  CaptureStreamClient* steady = registry->CreateCaptureClient(&quietCapture);
  ASSERT_EQ(steady->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry->SetClientRunning(steady, true), S_OK);

  // Periods keep coming on the dispatch thread until the other threads are done, a batch at a time.
  std::atomic<bool> done{false};
  std::atomic<ULONG> queued{0};
  std::atomic<ULONG> delivered{0};
  std::atomic<ULONG> captureRounds{0};
  std::atomic<ULONG> renderRounds{0};
  std::atomic<ULONG> controlRounds{0};
  Watchdog watchdog(DeadlockLimit, [&] {
    return "periods " + std::to_string(delivered) + " of " + std::to_string(queued) + " delivered; capture clients " +
           std::to_string(captureRounds) + ", render clients " + std::to_string(renderRounds) + " of " +
           std::to_string(Rounds) + " rounds; controls " + std::to_string(controlRounds) + " of " +
           std::to_string(Rounds * 4);
  });
  std::vector<UCHAR> data(Packet * CaptureChannels * SampleBytes, 0x10);
  std::thread periods([&] {
    while (!done || queued < Periods) {
      while (queued - delivered > 32) std::this_thread::yield();
      const ULONG p = queued++;
      QueueDispatchCallback([&, p] {
        PVOID pointers[2] = {data.data(), nullptr};
        buffer->WriteCaptureData(p, pointers, Packet, 0, Packet, 0);
        ++delivered;
      });
    }
  });

  std::thread captureClients([&] {
    std::vector<UCHAR> host(64 * CaptureChannels * SampleBytes);
    std::vector<PVOID> pointers(CaptureChannels, nullptr);
    for (ULONG c = 0; c < CaptureChannels; ++c) pointers[c] = host.data() + c * 64 * SampleBytes;
    for (ULONG round = 0; round < Rounds; ++round) {
      CaptureStreamClient* client = round % 2 == 0 ? registry->CreateCaptureClient(&quietCapture)
                                                   : registry->CreateAsioClient(&quietCapture);
      ASSERT_NE(client, nullptr);
      ASSERT_EQ(client->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
      client->SubmitBuffers(pointers.data(), 64);
      registry->SetClientRunning(client, true);
      std::this_thread::yield();
      registry->SetClientRunning(client, false);
      ASSERT_EQ(registry->RemoveCaptureClient(client), S_OK);
      ++captureRounds;
    }
  });
  std::thread renderClients([&] {
    std::vector<UCHAR> samples(96 * RenderChannels * SampleBytes, 0x22);
    PVOID pointers[1] = {samples.data()};
    for (ULONG round = 0; round < Rounds; ++round) {
      RenderStreamClient* client = registry->CreateRenderClient(&quietRender);
      ASSERT_NE(client, nullptr);
      ASSERT_EQ(client->Configure(configuration.block, 96, SampleBytes, RenderChannels, 0), S_OK);
      for (ULONG k = 0; k < 4; ++k) {
        if (client->SetBuffer(pointers, 96) == S_OK) registry->WriteRenderClient(client);
        std::this_thread::yield();
      }
      ASSERT_EQ(registry->RemoveRenderClient(client), S_OK);
      ++renderRounds;
    }
  });
  std::thread controls([&] {
    ULONG levels[64];
    ULONGLONG cells[RenderChannels] = {};
    for (ULONG round = 0; round < Rounds * 4; ++round) {
      ULONG count = 64;
      buffer->GetInputLevels(levels, &count);
      count = 64;
      buffer->GetOutputLevels(levels, &count);
      buffer->GetMatrixRow(round % 12, 0, RenderChannels, cells);
      ULONG id = 7;
      registry->SelectSampleRate(&id, Rate48000);
      registry->GetMinBufferFrames();
      ++controlRounds;
      std::this_thread::yield();
    }
  });
  captureClients.join();
  renderClients.join();
  controls.join();
  done = true;
  periods.join();
  while (delivered < queued) std::this_thread::yield();
  watchdog.Dismiss();

  EXPECT_EQ(registry->GetRunningCount(), 1) << "only the steady client is left running";
  EXPECT_EQ(registry->RemoveCaptureClient(steady), S_OK);
  EXPECT_EQ(registry->GetRunningCount(), 0);
}

}  // namespace
