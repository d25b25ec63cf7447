// The stream buffer and the client registry over a fake engine, with owners that log what they are
// told, and helpers that deliver captured periods of a known pattern.
#pragma once

#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Audio/Testing/StreamBufferDoubles.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Platform/Kernel/Testing/KernelTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace StreamClientTestSupport {

using namespace StreamBufferDoubles;

inline constexpr ULONG TestTag = PoolTag("PcNw");
inline constexpr ULONG RenderChannels = 4;
inline constexpr ULONG CaptureChannels = 8;
inline constexpr ULONG SampleBytes = 3;
inline constexpr ULONG Packet = 48;

class CaptureOwnerLog : public CaptureClientOwner {
 public:
  void OnChunkComplete(CaptureStreamClient&) override { calls.push_back("OnChunkComplete"); }
  void OnFormatChange(CaptureStreamClient&, ULONG id) override {
    calls.push_back("OnFormatChange(" + std::to_string(id) + ")");
  }
  void AddStatusFlags(CaptureStreamClient&, ULONG flags) override {
    calls.push_back("AddStatusFlags(" + std::to_string(flags) + ")");
  }
  std::vector<std::string> calls;
};

class RenderOwnerLog : public RenderClientOwner {
 public:
  void OnRenderProgress(RenderStreamClient&) override { calls.push_back("OnRenderProgress"); }
  void OnFormatChange(RenderStreamClient&, ULONG id) override {
    calls.push_back("OnFormatChange(" + std::to_string(id) + ")");
  }
  void ReportStatus(RenderStreamClient&, LONG code) override {
    calls.push_back("ReportStatus(" + std::to_string(code) + ")");
  }
  void OnStreamStateChanged(ULONG state) override {
    calls.push_back("OnStreamStateChanged(" + std::to_string(state) + ")");
  }
  std::vector<std::string> calls;
};

// The 24-bit sample of capture channel `channel` of frame `frame` in a period's packets.
inline ULONG PatternSample(ULONGLONG frame, ULONG channel) {
  return static_cast<ULONG>((frame * 131 + channel * 7919 + 1) & 0xFFFFFF);
}

class StreamClientTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    buffer = new (NonPagedPoolNx, TestTag) RingStreamBuffer(&engine);
    registry = new (NonPagedPoolNx, TestTag) StreamClientRegistry(*buffer);
    ASSERT_EQ(buffer->SetConfiguration(configuration.block, Rate48000), 0);
    buffer->Reset(false, Packet + 2);
    engine.calls.clear();
  }

  void TearDown() override {
    delete registry;
    delete buffer;
    KernelTest::TearDown();
  }

  // One captured period of the pattern; answers what the stream buffer answers the engine.
  LONG Period(ULONG frames = Packet) {
    packet.assign(static_cast<size_t>(frames) * CaptureChannels * SampleBytes, 0);
    for (ULONG f = 0; f < frames; ++f) {
      for (ULONG c = 0; c < CaptureChannels; ++c) {
        const ULONG sample = PatternSample(captured + f, c);
        UCHAR* out = &packet[(static_cast<size_t>(f) * CaptureChannels + c) * SampleBytes];
        out[0] = static_cast<UCHAR>(sample);
        out[1] = static_cast<UCHAR>(sample >> 8);
        out[2] = static_cast<UCHAR>(sample >> 16);
      }
    }
    captured += frames;
    table[0] = packet.data();
    table[1] = nullptr;
    return buffer->WriteCaptureData(0, table, frames, 0, frames, 0);
  }

  // Periods until the stream buffer has begun delivering (its 15-ms start threshold).
  void PassStartThreshold() {
    while (!buffer->IsDelivering()) Period();
  }

  TestConfiguration configuration{7, RenderChannels, CaptureChannels};
  FakeBufferEngine engine;
  RingStreamBuffer* buffer = nullptr;
  StreamClientRegistry* registry = nullptr;
  CaptureOwnerLog captureOwner;
  RenderOwnerLog renderOwner;
  std::vector<UCHAR> packet;
  ULONGLONG captured = 0;
  PVOID table[2] = {};
};

}  // namespace StreamClientTestSupport
