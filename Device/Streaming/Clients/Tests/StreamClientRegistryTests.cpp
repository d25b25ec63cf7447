/*
 * Drives the client registry through its public calls over the fixture's ring stream buffer and
 * fake engine, one scenario per test. Each test creates clients through the registry, sets their
 * format, starts them or hands them buffers, and then feeds captured periods with Period or
 * PassStartThreshold so that the stream buffer delivers to the clients. Results are read back from
 * the logging owners, the engine's call log, the host buffers and the ring. Each test ends by
 * removing the clients it created.
 */
#include "Device/Streaming/Clients/StreamClientRegistry.h"

#include "Device/Streaming/Clients/Tests/StreamClientTestSupport.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace StreamClientTestSupport;

// Counts exact matches of one call string, so a test can check how many times the engine was asked
// to start or stop.
size_t Count(const std::vector<std::string>& calls, const std::string& call) {
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

// SetFormat accepts 12, 15 and 16 frames alike, but only 16 lets the client start; the failed
// starts leave the client stopped.
TEST_F(StreamClientTest, StartingACaptureClientWithATwelveFrameBufferFails) {
  struct Case {
    ULONG frames;
    LONG result;
  };
  const Case cases[] = {{12, E_FAIL}, {15, E_FAIL}, {16, S_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    CaptureStreamClient* client = registry->CreateCaptureClient(&captureOwner);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->SetFormat(configuration.block, c.frames, SampleBytes, 0, 0, 0, 0), S_OK);
    EXPECT_EQ(registry->SetClientRunning(client, true), c.result);
    EXPECT_EQ(client->IsRunning(), c.result == S_OK);
    // Removal succeeds whether or not the start did, and the running count is back to 0 before the
    // next case.
    EXPECT_EQ(registry->RemoveCaptureClient(client), S_OK);
    EXPECT_EQ(registry->GetRunningCount(), 0);
  }
}

TEST_F(StreamClientTest, ASecondClientOfTheSameKindAsksAgainAndTheLastOneStopsStreaming) {
  CaptureStreamClient* first = registry->CreateCaptureClient(&captureOwner);
  CaptureStreamClient* second = registry->CreateCaptureClient(&captureOwner);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (CaptureStreamClient* client : {first, second}) {
    ASSERT_EQ(client->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  }
  EXPECT_EQ(registry->SetClientRunning(first, true), S_OK);
  EXPECT_EQ(registry->SetClientRunning(second, true), S_OK);
  // A repeated start returns 1 instead of S_OK and adds no engine call, so the log holds one
  // request per client.
  EXPECT_EQ(registry->SetClientRunning(second, true), 1) << "unchanged";
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"RequestStreaming(1)", "RequestStreaming(1)"}));
  EXPECT_EQ(registry->SetClientRunning(first, false), S_OK);
  EXPECT_EQ(Count(engine.calls, "RequestStreaming(0)"), 0u) << "the second client still runs";
  EXPECT_TRUE(registry->IsStreaming());
  // The second client is still running when it is removed, and that removal sends the only stop
  // request.
  EXPECT_EQ(registry->RemoveCaptureClient(second), S_OK);
  EXPECT_EQ(Count(engine.calls, "RequestStreaming(0)"), 1u);
  EXPECT_EQ(registry->RemoveCaptureClient(first), S_OK);
}

TEST_F(StreamClientTest, CapturedFramesReachTheHostBufferExactlyAndCompleteIt) {
  CaptureStreamClient* client = registry->CreateCaptureClient(&captureOwner);
  ASSERT_EQ(client->SetFormat(configuration.block, 100, SampleBytes, CaptureChannels, 0, 0, 0), S_OK);
  std::vector<UCHAR> host(100 * CaptureChannels * SampleBytes, 0xCD);
  PVOID pointers[1] = {host.data()};
  ASSERT_EQ(client->SubmitBuffers(pointers, 100), S_OK);
  ASSERT_EQ(registry->SetClientRunning(client, true), S_OK);
  PassStartThreshold();
  // The period that ended the start threshold is the first one the client receives, so the host
  // buffer must begin with its first frame.
  const ULONGLONG firstFrame = captured - Packet;
  Period();
  // The threshold period plus this one give 2 × 48 = 96 frames, 4 short of the 100-frame buffer.
  EXPECT_TRUE(captureOwner.calls.empty()) << "96 of 100 frames";
  Period();
  EXPECT_EQ(captureOwner.calls, (std::vector<std::string>{"OnChunkComplete"}));
  // Rebuilds each 24-bit little-endian sample from its three bytes in the interleaved buffer and
  // compares it with the pattern for that frame and channel.
  for (ULONG f = 0; f < 100; ++f) {
    for (ULONG c = 0; c < CaptureChannels; ++c) {
      const UCHAR* s = &host[(static_cast<size_t>(f) * CaptureChannels + c) * SampleBytes];
      ASSERT_EQ(static_cast<ULONG>(s[0] | s[1] << 8 | s[2] << 16), PatternSample(firstFrame + f, c)) << f << "/" << c;
    }
  }
  // Three periods brought 144 frames; 100 filled the buffer, leaving 44.
  EXPECT_EQ(client->BufferedFrames(), 3 * Packet - 100) << "the rest of the last period waits in the FIFO";
  // The next buffer starts with what the FIFO held.
  std::vector<UCHAR> next(100 * CaptureChannels * SampleBytes, 0);
  pointers[0] = next.data();
  // The 44 frames held in the FIFO go into the new buffer when it is submitted, so it begins at
  // frame firstFrame + 100, and 100 − 44 = 56 frames are still missing.
  ASSERT_EQ(client->SubmitBuffers(pointers, 100), S_OK);
  EXPECT_EQ(static_cast<ULONG>(next[0] | next[1] << 8 | next[2] << 16), PatternSample(firstFrame + 100, 0));
  EXPECT_EQ(client->MissingFrames(), 100 - (3 * Packet - 100));
  EXPECT_EQ(registry->RemoveCaptureClient(client), S_OK);
}

TEST_F(StreamClientTest, ACapturePacketLargerThanTheFifosRoomCountsTheRestAsOverflow) {
  CaptureStreamClient* client = registry->CreateCaptureClient(&captureOwner);
  ASSERT_EQ(client->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry->SetClientRunning(client, true), S_OK);
  PassStartThreshold();
  // Without a host buffer every frame goes to the FIFO, which holds 387 of its 388 frames.
  while (client->BufferedFrames() + Packet <= CaptureStreamClient::MinFifoFrames - 1) Period();
  // Nothing has overflowed yet, so the owner has not been told anything.
  EXPECT_TRUE(captureOwner.calls.empty());
  // The loop stopped once a full packet no longer fits, so room is below 48; the next period
  // stores room frames and counts the other 48 − room as overflow.
  const ULONG room = CaptureStreamClient::MinFifoFrames - 1 - client->BufferedFrames();
  Period();
  EXPECT_EQ(client->GetOverflowFrames(), Packet - room);
  EXPECT_EQ(captureOwner.calls, (std::vector<std::string>{"AddStatusFlags(2)"}));
  EXPECT_EQ(registry->RemoveCaptureClient(client), S_OK);
}

TEST_F(StreamClientTest, ARenderClientWithFramesStillPendingIsWrittenOnALaterPeriod) {
  RenderStreamClient* client = registry->CreateRenderClient(&renderOwner);
  ASSERT_EQ(client->Configure(configuration.block, 96, SampleBytes, RenderChannels, 0), S_OK);
  std::vector<UCHAR> samples(96 * RenderChannels * SampleBytes, 0x21);
  PVOID pointers[1] = {samples.data()};
  ASSERT_EQ(client->SetBuffer(pointers, 96), S_OK);
  // E_PENDING defers the write to a period: the period that ends the threshold performs it, as the
  // checks below show.
  EXPECT_EQ(registry->WriteRenderClient(client), E_PENDING) << "no position before the first period";
  PassStartThreshold();
  EXPECT_EQ(renderOwner.calls, (std::vector<std::string>{"OnRenderProgress"}));
  const LONG start = buffer->GetReadPoint();
  EXPECT_EQ(client->GetPosition(), static_cast<LONG>(buffer->AdvancePosition(start, 96)));
  // Byte offset of the read-point frame in the interleaved ring: frame × 4 channels × 3 bytes.
  EXPECT_EQ(buffer->Ring().GetBuffer(0)[static_cast<size_t>(start) * RenderChannels * SampleBytes], 0x21);
  EXPECT_EQ(client->GetPendingFrames(), 96);

  // The client's 96 frames are still ahead of the device, so this write is also deferred.
  EXPECT_EQ(registry->WriteRenderClient(client), E_PENDING) << "96 frames still ahead of the device";
  renderOwner.calls.clear();
  // This period brings no progress call; the one after it performs the write and clears the
  // pending state.
  EXPECT_EQ(Period(), Packet) << "the client wants the 48 frames it still has ahead";
  EXPECT_TRUE(renderOwner.calls.empty());
  Period();
  EXPECT_EQ(renderOwner.calls, (std::vector<std::string>{"OnRenderProgress"}));
  EXPECT_FALSE(client->HasPendingWrite());
  EXPECT_EQ(registry->RemoveRenderClient(client), S_OK);
}

// The registry tells render owners of a state change with its client list locked; a render pin
// whose device went away stops its client from inside that call, and the stop still refuses a
// client the registry does not hold.
TEST_F(StreamClientTest, ARenderOwnerMayStopItsClientWhenToldStreamingStopped) {
  struct StoppingOwner : RenderOwnerLog {
    void OnStreamStateChanged(ULONG state) override {
      RenderOwnerLog::OnStreamStateChanged(state);
      // Stops the owner's own client from inside the registry's notification, while the client
      // list is locked.
      stopped = registry->StopRenderClient(client);
      // Passes the owner itself as a client pointer, which the registry does not hold.
      foreign = registry->StopRenderClient(reinterpret_cast<RenderStreamClient*>(this));
    }
    StreamClientRegistry* registry = nullptr;
    RenderStreamClient* client = nullptr;
    LONG stopped = -1;
    LONG foreign = -1;
  } owner;
  owner.registry = registry;
  owner.client = registry->CreateRenderClient(&owner);
  ASSERT_NE(owner.client, nullptr);
  ASSERT_EQ(owner.client->Configure(configuration.block, 96, SampleBytes, RenderChannels, 0), S_OK);
  std::vector<UCHAR> samples(96 * RenderChannels * SampleBytes, 0x21);
  PVOID pointers[1] = {samples.data()};
  ASSERT_EQ(owner.client->SetBuffer(pointers, 96), S_OK);
  // The result is ignored; the call makes the client count as running, which the next assertion
  // checks.
  registry->WriteRenderClient(owner.client);
  ASSERT_EQ(registry->GetRunningCount(), 1);
  // Calls the registry's state handler directly, as if the stream had stopped; the owner stops its
  // client before this returns.
  registry->OnStreamStateChanged(STREAM_STATE_STOPPED);
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"OnStreamStateChanged(0)"}));
  EXPECT_EQ(owner.stopped, S_OK);
  EXPECT_EQ(owner.foreign, E_FAIL);
  EXPECT_EQ(registry->GetRunningCount(), 0);
  EXPECT_EQ(registry->RemoveRenderClient(owner.client), S_OK);
}

TEST_F(StreamClientTest, AConfigurationChangeReachesEveryRunningClientWithItsNewId) {
  CaptureStreamClient* capture = registry->CreateCaptureClient(&captureOwner);
  ASSERT_EQ(capture->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry->SetClientRunning(capture, true), S_OK);
  RenderStreamClient* render = registry->CreateRenderClient(&renderOwner);
  ASSERT_EQ(render->Configure(configuration.block, 96, SampleBytes, 0, 0), S_OK);
  std::vector<UCHAR> samples(96 * SampleBytes);
  // With channelCount 0 each render channel takes its own mono buffer; here all four pointers name
  // the same samples.
  PVOID pointers[RenderChannels] = {samples.data(), samples.data(), samples.data(), samples.data()};
  ASSERT_EQ(render->SetBuffer(pointers, 96), S_OK);
  registry->WriteRenderClient(render);
  PassStartThreshold();
  ASSERT_GE(render->GetPosition(), 0);
  renderOwner.calls.clear();

  TestConfiguration next{8, RenderChannels, CaptureChannels};
  // The new block carries id 8, and the change reaches the running clients before SetConfiguration
  // returns.
  ASSERT_EQ(buffer->SetConfiguration(next.block, -1), 0);
  EXPECT_EQ(captureOwner.calls, (std::vector<std::string>{"OnFormatChange(8)"}));
  EXPECT_EQ(renderOwner.calls, (std::vector<std::string>{"OnFormatChange(8)"}));
  // Both positions go back to −1 and the render client's pending frames are dropped.
  EXPECT_EQ(capture->GetPosition(), -1);
  EXPECT_EQ(render->GetPosition(), -1);
  EXPECT_EQ(render->GetPendingFrames(), 0);
  StreamConfigurationBlock held{};
  registry->GetStreamConfiguration(&held);
  // The registry reports the new configuration, not the one its clients were set up with.
  EXPECT_EQ(held.ConfigurationID, 8u);
  // A client still set up for the old configuration is deferred.
  EXPECT_EQ(registry->WriteRenderClient(render), E_PENDING);
  EXPECT_EQ(registry->RemoveCaptureClient(capture), S_OK);
  EXPECT_EQ(registry->RemoveRenderClient(render), S_OK);
}

// While a client runs, the registry keeps 48000 and does not call the engine; once none runs, the
// same request gives 96000.
TEST_F(StreamClientTest, TheRateIsOnlyReportedWhileClientsRun) {
  CaptureStreamClient* client = registry->CreateCaptureClient(&captureOwner);
  ASSERT_EQ(client->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry->SetClientRunning(client, true), S_OK);
  ULONG id = 7;
  EXPECT_EQ(registry->SelectSampleRate(&id, 2), 48000u);
  EXPECT_EQ(Count(engine.calls, "SetSampleRate(7, 2)"), 0u);
  ASSERT_EQ(registry->SetClientRunning(client, false), S_OK);
  EXPECT_EQ(registry->SelectSampleRate(&id, 2), 96000u);
  EXPECT_EQ(registry->RemoveCaptureClient(client), S_OK);
}

// An ASIO client must be running and past the first period before its position can advance; it
// then starts at the ring's read point.
TEST_F(StreamClientTest, AnAsioClientStartsAtTheReadPointAndItsOutputFollowsItsInputBySubBuffer) {
  AsioStreamClient* client = registry->CreateAsioClient(&captureOwner);
  ASSERT_EQ(client->SetFormat(configuration.block, Packet, SampleBytes, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(registry->AdvanceClientPosition(client, Packet), E_FAIL) << "not running";
  ASSERT_EQ(registry->SetClientRunning(client, true), S_OK);
  EXPECT_EQ(registry->AdvanceClientPosition(client, Packet), E_PENDING) << "no period yet";
  PassStartThreshold();
  const LONG readPoint = buffer->GetReadPoint();
  EXPECT_EQ(client->GetPosition(), readPoint);
  std::vector<std::vector<UCHAR>> outputs(RenderChannels, std::vector<UCHAR>(Packet * SampleBytes, 0x66));
  PVOID pointers[RenderChannels] = {outputs[0].data(), outputs[1].data(), outputs[2].data(), outputs[3].data()};
  // Writes one Packet of per-channel output at the client's position and moves the position on by
  // 48 frames.
  EXPECT_EQ(client->WriteRenderData(pointers), 0);
  EXPECT_EQ(client->GetPosition(), buffer->AdvancePosition(readPoint, Packet));
  EXPECT_EQ(buffer->Ring().GetBuffer(0)[static_cast<size_t>(readPoint) * RenderChannels * SampleBytes], 0x66);
  Period();
  // After one more period the position sits one packet past the new read point, so output stays
  // one sub-buffer ahead of input.
  EXPECT_EQ(registry->AdvanceClientPosition(client, Packet), S_OK);
  EXPECT_EQ(client->GetPosition(), buffer->AdvancePosition(buffer->GetReadPoint(), Packet));
  EXPECT_EQ(registry->RemoveAsioClient(client), S_OK);
}

TEST_F(StreamClientTest, RequestsWithBadClientsOrBuffersGetAClearStatusAndChangeNothing) {
  CaptureStreamClient* capture = registry->CreateCaptureClient(&captureOwner);
  RenderStreamClient* render = registry->CreateRenderClient(&renderOwner);
  AsioStreamClient* asio = registry->CreateAsioClient(nullptr);
  // These clients are built directly, outside the registry, and stand for clients the registry
  // does not hold.
  CaptureStreamClient stranger(&captureOwner);
  RenderStreamClient strangerRender(&renderOwner);
  std::vector<UCHAR> host(16);
  PVOID hostPointers[1] = {host.data()};
  struct Case {
    const char* name;
    LONG result;
    LONG expected;
  };
  // The elements of a braced initializer are evaluated in order, so each call sees what earlier
  // ones left: the first submit comes before any format, and the 2049-frame submit follows the
  // 2048-frame format.
  const Case cases[] = {
      {"buffers before a format", capture->SubmitBuffers(hostPointers, 64), E_FAIL},
      {"a client of another registry runs", registry->SetClientRunning(&stranger, true), E_FAIL},
      {"a stranger is removed", registry->RemoveCaptureClient(&stranger), E_INVALIDARG},
      {"a null client is removed", registry->RemoveRenderClient(nullptr), E_INVALIDARG},
      {"a stranger writes", registry->WriteRenderClient(&strangerRender), E_FAIL},
      {"a render buffer without pointers", render->SetBuffer(nullptr, 64), E_FAIL},
      {"more frames than a host buffer may hold", render->Configure(configuration.block, 4096, SampleBytes, 0, 0),
       E_FAIL},
      {"an ASIO buffer past the maximum", asio->SetFormat(configuration.block, 4096, SampleBytes, 0, 0, 0, 0), E_FAIL},
      // A capture client's FIFO is sized from its buffer: no size from user mode may ask for more.
      {"a capture buffer past the maximum", capture->SetFormat(configuration.block, 0xFFFFFFFF, SampleBytes, 0, 0, 0, 0),
       E_FAIL},
      {"a capture buffer within the maximum", capture->SetFormat(configuration.block, 2048, SampleBytes, 0, 0, 0, 0),
       S_OK},
      {"buffers past the maximum", capture->SubmitBuffers(hostPointers, 2049), E_FAIL},
      // The host buffer's size follows from the sample width: a width no converter takes would make
      // the FIFO write samples the caller did not size its buffer for.
      {"capture samples of no bytes", capture->SetFormat(configuration.block, 64, 0, 0, 0, 0, 0), E_INVALIDARG},
      {"capture samples of five bytes", capture->SetFormat(configuration.block, 64, 5, 0, 0, 0, 0), E_INVALIDARG},
      {"render samples of one byte", render->Configure(configuration.block, 64, 1, 0, 0), E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, c.expected);
  }
  // None of the requests started a client.
  EXPECT_EQ(registry->GetRunningCount(), 0);
  EXPECT_EQ(registry->RemoveCaptureClient(capture), S_OK);
  // After the first removal the client is no longer held, so a second removal is refused like a
  // stranger's.
  EXPECT_EQ(registry->RemoveCaptureClient(capture), E_INVALIDARG) << "removed twice";
  EXPECT_EQ(registry->RemoveRenderClient(render), S_OK);
  EXPECT_EQ(registry->RemoveAsioClient(asio), S_OK);
}

TEST_F(StreamClientTest, AClientThatCannotBeHadLeavesNothingLinked) {
  // One allocation with the client tag fails, so the next creation returns nullptr and the one
  // after it succeeds.
  Platform::Kernel::FailPoolAllocations(StreamClientTag, 1);
  EXPECT_EQ(registry->CreateCaptureClient(&captureOwner), nullptr);
  CaptureStreamClient* client = registry->CreateCaptureClient(&captureOwner);
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->SetFormat(configuration.block, 64, SampleBytes, 0, 0, 0, 0), S_OK);
  ASSERT_EQ(registry->SetClientRunning(client, true), S_OK);
  PassStartThreshold();
  EXPECT_EQ(registry->GetRunningCount(), 1);
  // A period still reaches the running client, and the failed creation left nothing in the
  // registry's lists.
  EXPECT_GT(Period(), 0) << "the lists the period walks hold only the client that was had";
  EXPECT_EQ(registry->RemoveCaptureClient(client), S_OK);
  EXPECT_EQ(registry->GetRunningCount(), 0);
}

}  // namespace
