// What the stream buffer's tests stand around it: the engine that embeds it, a listener in the
// registry's place, and configuration records of a chosen shape (24-bit segments, rates 44100, 48000
// and 96000, a small minimum buffer so the ring stays short).
#pragma once

#include "Device/Streaming/Audio/StreamBufferEngine.h"
#include "Device/Streaming/Audio/StreamBufferListener.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"

#include <mutex>
#include <string>
#include <vector>

namespace StreamBufferDoubles {

inline constexpr ULONG TestRates[] = {44100, 48000, 96000};
inline constexpr ULONG Rate48000 = 1;
inline constexpr ULONG TestMinBufferFrames = 64;

// Safe to call from several threads.
class FakeBufferEngine : public StreamBufferEngine {
 public:
  bool IsStreaming() override { return streaming; }
  ULONG GetRingReserve(ULONG rate) override { return rate / 1000 * 2 + 8; }
  ULONG GetCallbackDelay() override { return delay; }
  void SetStreamConfiguration(const StreamConfigurationBlock& block) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("SetStreamConfiguration(" + std::to_string(block.ConfigurationID) + ")");
  }
  NTSTATUS SetSampleRate(ULONG configurationId, ULONG rateIndex) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back("SetSampleRate(" + std::to_string(configurationId) + ", " + std::to_string(rateIndex) + ")");
    return rateStatus;
  }
  LONG RequestStreaming(bool on) override {
    std::lock_guard<std::mutex> hold(lock);
    calls.push_back(on ? "RequestStreaming(1)" : "RequestStreaming(0)");
    return 0;
  }

  bool streaming = false;
  ULONG delay = 3;
  NTSTATUS rateStatus = STATUS_SUCCESS;
  std::vector<std::string> calls;  // read once the threads that call are done
  std::mutex lock;
};

class RecordingListener : public StreamBufferListener {
 public:
  void ApplyStreamConfiguration(const StreamConfigurationBlock& block) override {
    calls.push_back("ApplyStreamConfiguration(" + std::to_string(block.ConfigurationID) + ")");
  }
  LONG OnCaptureData(ULONG configurationId, PVOID* pointers, ULONG frames, LONG readPoint, ULONG flags) override {
    deliveries.push_back({configurationId, frames, readPoint, flags, pointers});
    return answer;
  }
  void OnRateChanged(ULONG configurationId, ULONG rate) override {
    calls.push_back("OnRateChanged(" + std::to_string(configurationId) + ", " + std::to_string(rate) + ")");
  }
  bool HasRunningClients() override { return running; }
  void OnStreamStateChanged(ULONG state) override { calls.push_back("OnStreamStateChanged(" + std::to_string(state) + ")"); }

  struct Delivery {
    ULONG Id;
    ULONG Frames;
    LONG ReadPoint;
    ULONG Flags;
    PVOID* Pointers;
  };
  bool running = true;
  LONG answer = 48;
  std::vector<std::string> calls;
  std::vector<Delivery> deliveries;
};

// A configuration record of `render` and `capture` channels in one 24-bit segment each, or the
// render channels in `renderSegments` equal segments.
class TestConfiguration {
 public:
  TestConfiguration(ULONG id, ULONG render, ULONG capture, SampleFormat format = SAMPLE_FORMAT_24BIT_LITTLE_ENDIAN,
                    ULONG renderSegments = 1) {
    std::vector<std::u16string> text(32, u"Channel");
    std::vector<PCWSTR> names;
    for (const auto& t : text) names.push_back(t.c_str());
    if (render != 0) {
      record.SetChannelNames(StreamDirection::Render, render, names.data());
      const StreamSegment segment{format, 0, render / renderSegments, 0, 0, 0};
      const std::vector<StreamSegment> segments(renderSegments, segment);
      record.SetSegments(StreamDirection::Render, renderSegments, segments.data());
    }
    if (capture != 0) {
      record.SetChannelNames(StreamDirection::Capture, capture, names.data());
      const StreamSegment segment{format, 0, capture, 0, 0, 0};
      record.SetSegments(StreamDirection::Capture, 1, &segment);
    }
    record.SetRates(3, TestRates);
    record.SetMaxBufferFrames(2048);
    record.SetMinBufferFrames(TestMinBufferFrames);
    record.SetConfigurationId(id);
    record.CopyBlock(&block);
  }

  AudioStreamerConfiguration record;
  StreamConfigurationBlock block{};
};

}  // namespace StreamBufferDoubles
