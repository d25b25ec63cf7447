// The stream path's locks under real threads: the kernel stand-in's threaded mode delivers captured
// periods on its dispatch thread at DISPATCH_LEVEL (stream buffer delivery lock, then the registry's
// list, state and client locks), while other threads register, start, stop and remove capture
// clients, hand render buffers, and read levels and the matrix (the stream buffer's configuration
// and levels locks). A lock taken out of order deadlocks the test; a client used after its removal
// is caught by the address sanitizer.
#include "Device/Streaming/Clients/StreamClientRegistry.h"

#include "Device/Streaming/Clients/Tests/StreamClientTestSupport.h"
#include "Platform/Kernel/Scheduler.h"

#include <atomic>
#include <thread>

namespace {

using namespace StreamClientTestSupport;
using namespace Platform::Kernel;

constexpr ULONG Periods = 3000;
constexpr ULONG Rounds = 150;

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
      std::this_thread::yield();
    }
  });
  captureClients.join();
  renderClients.join();
  controls.join();
  done = true;
  periods.join();
  while (delivered < queued) std::this_thread::yield();

  EXPECT_EQ(registry->GetRunningCount(), 1) << "only the steady client is left running";
  EXPECT_EQ(registry->RemoveCaptureClient(steady), S_OK);
  EXPECT_EQ(registry->GetRunningCount(), 0);
}

}  // namespace
