// Doubles around the MIDI port manager and client registry: an engine that records what it is
// asked, render port queues that record what writers queue and release their references as the
// packet side would, listeners that record their calls, and a two-by-three port configuration.
#pragma once

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/MidiPortOwner.h"
#include "Device/Streaming/Midi/RenderPortQueue.h"
#include "Device/Streaming/Support/PoolObject.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace MidiTestDoubles {

using Bytes = std::vector<UCHAR>;

inline constexpr ULONG TestTag = PoolTag("MdTs");

// Render ports 0 and 1 (1 hidden), capture ports 0, 1 and 2 (2 hidden).
struct TestConfiguration {
  LONG captureGroups[3] = {101, 102, -300};
  LONG renderGroups[2] = {1, -2};
  MidiConfigurationBlock Block(ULONG id) {
    MidiConfigurationBlock block{};
    block.ConfigurationID = id;
    block.NumCapturePorts = 3;
    block.CapturePortGroupIDs = captureGroups;
    block.NumRenderPorts = 2;
    block.RenderPortGroupIDs = renderGroups;
    return block;
  }
};

class RecordingOwner : public MidiPortOwner {
 public:
  NTSTATUS SetMidiConfiguration(const MidiConfigurationBlock& configuration) override {
    configurations.push_back(configuration.ConfigurationID);
    return answer;
  }
  void RequestMidi(LONG value) override {
    std::lock_guard<std::mutex> hold(mutex);
    requests.push_back(value);
  }

  NTSTATUS answer = STATUS_SUCCESS;
  std::vector<ULONG> configurations;
  std::mutex mutex;
  std::vector<LONG> requests;
};

// A queue that keeps each block whole as one message. A block holding an F0 stands for a SysEx
// whose pieces point into the client's bytes: one reference per started run of three bytes, each
// released when NextPacket hands that piece out. Blocks without F0 are copied and refer to nothing.
class RecordingQueue : public RenderPortQueue, public PoolObject {
 public:
  struct Queued {
    LONGLONG time;
    Bytes bytes;
    MidiWriter* writer;
    PVOID data;
    LONG pieces;  // references still held
  };

  explicit RecordingQueue(MidiPortManager& owner) : owner_(owner) {}
  ~RecordingQueue() override {
    for (Queued& q : messages) {
      while (q.pieces-- > 0) owner_.ReleaseData(q.writer, q.data);
    }
  }

  LONG QueueBytes(LONGLONG time, const UCHAR* bytes, ULONG length, MidiWriter* writer) override {
    MidiParseState* state = owner_.GetWriterParseState(writer);
    if (state != nullptr) state->RunningStatus = length != 0 ? bytes[0] : 0;
    Bytes copy(bytes, bytes + length);
    LONG pieces = 0;
    for (UCHAR b : copy) {
      if (b == 0xF0) pieces = static_cast<LONG>((length + 2) / 3);
    }
    messages.push_back({time, copy, writer, const_cast<UCHAR*>(bytes), pieces});
    history.push_back(copy);
    if (pieces > 0) owner_.AddDataReferences(writer, pieces, const_cast<UCHAR*>(bytes));
    owner_.NotifyOutputQueued();
    return pieces > 0 ? 1 : 0;
  }
  // Each call hands out one packet: a short block whole, or the next piece of a SysEx block.
  LONG NextPacket(LONGLONG, UCHAR packet[4], LONGLONG* delay) override {
    packet[0] = 0xFF;
    *delay = messages.empty() ? 0x7FFFFFFFFFFFFFFF : 0;
    if (messages.empty()) return 0;
    Queued& q = messages.front();
    // The code index number of a channel message is its status's high nibble.
    packet[0] = q.bytes.empty() ? 0 : static_cast<UCHAR>(q.bytes[0] >> 4);
    for (size_t i = 0; i < 3; ++i) packet[1 + i] = i < q.bytes.size() ? q.bytes[i] : 0;
    if (q.pieces > 0) {
      --q.pieces;
      owner_.ReleaseData(q.writer, q.data);
    }
    if (q.pieces == 0) messages.pop_front();
    return 0;
  }
  void RemoveWriter(MidiWriter* writer) override {
    removedWriters.push_back(writer);
    for (auto it = messages.begin(); it != messages.end();) {
      if (it->writer != writer || it->pieces == 0) {
        ++it;
        continue;
      }
      while (it->pieces-- > 0) owner_.ReleaseData(it->writer, it->data);
      it = messages.erase(it);
    }
  }
  void DropSysExMessages() override {
    ++drops;
    for (auto it = messages.begin(); it != messages.end();) {
      if (it->pieces == 0) {
        ++it;
        continue;
      }
      while (it->pieces-- > 0) owner_.ReleaseData(it->writer, it->data);
      it = messages.erase(it);
    }
  }

  std::deque<Queued> messages;
  std::vector<Bytes> history;  // every block queued, in order
  std::vector<MidiWriter*> removedWriters;
  int drops = 0;

 private:
  MidiPortManager& owner_;
};

class RecordingQueueFactory : public RenderPortQueueFactory {
 public:
  RenderPortQueue* CreateRenderPortQueue(MidiPortManager& owner, ULONG) override {
    auto* queue = new (NonPagedPoolNx, TestTag) RecordingQueue(owner);
    if (queue != nullptr) queues.push_back(queue);
    return queue;
  }
  std::vector<RecordingQueue*> queues;
};

class RecordingCaptureListener : public MidiCaptureListener {
 public:
  LONG IsListening(MidiReader*, LONGLONG, const UCHAR* bytes, ULONG count, bool complete) override {
    offered.push_back(Bytes(bytes, bytes + count));
    offeredComplete.push_back(complete);
    return takesMessages ? 0 : 1;
  }
  void OnCaptureData(MidiReader*) override { ++dataNotices; }
  void OnCaptureConfiguration(MidiReader* reader, ULONG id) override {
    configurationNotices.push_back(id);
    levels.push_back(KeGetCurrentIrql());
    if (onConfiguration) onConfiguration(reader, id);
  }

  bool takesMessages = false;
  std::vector<Bytes> offered;
  std::vector<bool> offeredComplete;
  std::atomic<int> dataNotices{0};
  std::vector<ULONG> configurationNotices;
  std::vector<KIRQL> levels;
  std::function<void(MidiReader*, ULONG)> onConfiguration;
};

class RecordingRenderListener : public MidiRenderListener {
 public:
  void OnBufferSent(MidiWriter*, PVOID data) override {
    std::lock_guard<std::mutex> hold(mutex);
    sent.push_back(data);
  }
  void OnRenderConfiguration(MidiWriter* writer, ULONG id) override {
    configurationNotices.push_back(id);
    levels.push_back(KeGetCurrentIrql());
    if (onConfiguration) onConfiguration(writer, id);
  }

  std::mutex mutex;
  std::vector<PVOID> sent;
  std::vector<ULONG> configurationNotices;
  std::vector<KIRQL> levels;
  std::function<void(MidiWriter*, ULONG)> onConfiguration;
};

}  // namespace MidiTestDoubles
