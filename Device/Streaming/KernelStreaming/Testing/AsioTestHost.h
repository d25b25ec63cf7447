// A user-mode host speaking the ASIO property set directly, as an ASIO driver does: it opens the
// control filter, becomes its client's owner, sets its buffer size, hands over VirtualAlloc'd
// double buffers (8 inputs, 4 outputs) and two auto-reset switch events, and serves each switch:
// on event k it reads input half 1 - k, writes the next output frames into output half 1 - k and
// sends buffer-done. The output is a known 24-bit signal, left-justified in 32-bit samples, so a
// looped-back device returns it bit for bit.
#pragma once

#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Platform/Base/Clock.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Process/VirtualMemory.h"

#include <cstring>
#include <string>
#include <vector>

namespace AsioTesting {

class AsioTestHost {
 public:
  static constexpr ULONG Frames = 256;
  static constexpr ULONG Inputs = 8;
  static constexpr ULONG Outputs = 4;
  static constexpr ULONG SettleFrames = 4096;

  struct Switch {
    ULONG Event;
    ULONGLONG Position;
  };

  struct Comparison {
    LONGLONG Latency = -1;  // captured frames between an output frame and its return
    ULONGLONG FramesCompared = 0;
    ULONGLONG Mismatches = 0;
    ULONGLONG SilentChannelsWithData = 0;
  };

  AsioTestHost() = default;
  ~AsioTestHost() { Close(); }
  AsioTestHost(const AsioTestHost&) = delete;
  AsioTestHost& operator=(const AsioTestHost&) = delete;

  // The control filter's interface path; empty when it is not enabled.
  static std::u16string ControlPath() {
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      if (item.Category == KSCATEGORY_TOPOLOGY) return item.Path;
    }
    return {};
  }

  bool Open() {
    filter_ = CreateFileW(ControlPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    return filter_ != INVALID_HANDLE_VALUE;
  }

  // Closes the filter (the driver then lets go of everything) and frees the buffers and events.
  void Close() {
    if (filter_ != INVALID_HANDLE_VALUE) CloseHandle(filter_);
    filter_ = INVALID_HANDLE_VALUE;
    for (HANDLE& event : events_) {
      if (event != nullptr) CloseHandle(event);
      event = nullptr;
    }
    for (auto* side : {&inputs_, &outputs_}) {
      for (void* buffer : *side) VirtualFree(buffer, 0, MEM_RELEASE);
      side->clear();
    }
  }

  HANDLE Filter() const { return filter_; }
  HANDLE Event(int k) const { return events_[k]; }

  // The Win32 error of one request of `set`; `data` carries the value in and the answer out.
  DWORD Request(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size, LONG index = -1) {
    struct {
      KSPROPERTY Property;
      ULONG Index;
      ULONG Reserved;
    } request{{set, id, flags}, index < 0 ? 0u : static_cast<ULONG>(index), 0};
    const DWORD requestSize = index < 0 ? sizeof(KSPROPERTY) : sizeof(request);
    DWORD bytes = 0;
    return DeviceIoControl(filter_, IOCTL_KS_PROPERTY, &request, requestSize, data, size, &bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  template <typename Value>
  DWORD Set(ULONG id, Value value) {
    return Request(AsioPropertySetId, id, KSPROPERTY_TYPE_SET, &value, sizeof(value));
  }
  DWORD Set(ULONG id) { return Set(id, 1u); }

  template <typename Record>
  DWORD Get(ULONG id, Record* record, LONG index = -1) {
    return Request(AsioPropertySetId, id, KSPROPERTY_TYPE_GET, record, sizeof(Record), index);
  }

  DWORD SetBufferSize(ULONG frames) {
    return Request(DevicePropertySetId, DevicePropertyBufferSize, KSPROPERTY_TYPE_SET, &frames, sizeof(frames));
  }

  // Buffers of `frames` per half for every channel: one allocation per channel, half 0 first.
  void AllocateBuffers(ULONG frames) {
    frames_ = frames;
    for (auto [side, count] : {std::pair{&inputs_, Inputs}, std::pair{&outputs_, Outputs}}) {
      for (ULONG c = 0; c < count; ++c) side->push_back(VirtualAlloc(nullptr, 2 * HalfBytes(), MEM_COMMIT, PAGE_READWRITE));
    }
  }

  // The table of ids 3 and 4 as this caller sends it: 520 bytes, or 260 from a 32-bit program.
  std::vector<unsigned char> Table(bool input) const {
    const std::vector<void*>& side = input ? inputs_ : outputs_;
    AsioBufferTable table{};
    for (size_t c = 0; c < side.size(); ++c) {
      for (ULONG h = 0; h < 2; ++h) table.Channels[c].Half[h] = HalfOf(side[c], h);
    }
    table.BytesPerHalf = HalfBytes();
    return Encode(table);
  }

  static std::vector<unsigned char> Encode(const AsioBufferTable& table) {
    if (!Platform::Win32::ProcessIs32Bit()) {
      std::vector<unsigned char> bytes(sizeof(table));
      std::memcpy(bytes.data(), &table, sizeof(table));
      return bytes;
    }
    AsioBufferTable32 narrow{};
    for (ULONG c = 0; c < AsioMaxChannels; ++c) {
      for (ULONG h = 0; h < 2; ++h) {
        narrow.Channels[c].Half[h] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(table.Channels[c].Half[h]));
      }
    }
    narrow.BytesPerHalf = table.BytesPerHalf;
    std::vector<unsigned char> bytes(sizeof(narrow));
    std::memcpy(bytes.data(), &narrow, sizeof(narrow));
    return bytes;
  }

  DWORD Map(ULONG id, std::vector<unsigned char> table) {
    return Request(AsioPropertySetId, id, KSPROPERTY_TYPE_SET, table.data(), static_cast<ULONG>(table.size()));
  }

  // Two auto-reset events, registered with id 5 (two 4-byte handles from a 32-bit program).
  DWORD RegisterEvents() {
    for (HANDLE& event : events_) event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return RegisterHandles(events_[0], events_[1]);
  }

  DWORD RegisterHandles(HANDLE first, HANDLE second) {
    if (Platform::Win32::ProcessIs32Bit()) {
      ULONG narrow[4] = {static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(first)),
                         static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(second)), 0, 0};
      return Request(AsioPropertySetId, AsioPropertySetSwitchEvents, KSPROPERTY_TYPE_SET, narrow, sizeof(narrow));
    }
    AsioSwitchEvents wide{{reinterpret_cast<ULONG_PTR>(first), reinterpret_cast<ULONG_PTR>(second)}};
    return Request(AsioPropertySetId, AsioPropertySetSwitchEvents, KSPROPERTY_TYPE_SET, &wide, sizeof(wide));
  }

  // Owner, buffer size, buffers, tables and events, as an ASIO driver's createBuffers does; output
  // half 1 goes first, so it carries the signal's first frames. The first failing request's error.
  DWORD Prepare(ULONG frames) {
    DWORD error = Set(AsioPropertyReleaseSwitchEvents);
    if (error == ERROR_SUCCESS) error = SetBufferSize(frames);
    if (error != ERROR_SUCCESS) return error;
    AllocateBuffers(frames);
    WriteOutput(1);
    error = Map(AsioPropertyMapInputBuffers, Table(true));
    if (error == ERROR_SUCCESS) error = Map(AsioPropertyMapOutputBuffers, Table(false));
    if (error == ERROR_SUCCESS) error = RegisterEvents();
    return error;
  }

  // Serves every switch signalled now, the expected event first. True when one was served.
  bool Serve() {
    bool served = false;
    for (int turn = 0; turn < 2; ++turn) {
      const ULONG k = switches_.empty() ? 1 : 1 - switches_.back().Event;
      if (WaitForSingleObject(events_[k], 0) != WAIT_OBJECT_0) {
        const ULONG other = 1 - k;
        if (WaitForSingleObject(events_[other], 0) != WAIT_OBJECT_0) return served;
        OnSwitch(other);
      } else {
        OnSwitch(k);
      }
      served = true;
    }
    return served;
  }

  const std::vector<Switch>& Switches() const { return switches_; }
  ULONG FailedBufferDones() const { return failedBufferDones_; }

  // The signal: 24 bits per sample, never zero.
  static ULONG Sample(ULONGLONG frame, ULONG channel) {
    const ULONG value = static_cast<ULONG>(((frame + 1) * 0x9E3779B1ULL + channel * 0x85EBCA77ULL) >> 8) & 0xFFFFFF;
    return value == 0 ? 1 : value;
  }

  // The captured frames against the signal: the latency is found once the loop has settled, and
  // from then on every frame must come back exactly on the looped channels and silent on the rest.
  Comparison Compare() const { return Compare(captured_, written_, Inputs, Outputs); }

  // `captured` holds frames of `inputs` samples as the inputs delivered them; the signal's first
  // `written` frames went out on `outputs` channels.
  static Comparison Compare(const std::vector<ULONG>& captured, ULONGLONG written, ULONG inputs, ULONG outputs) {
    Comparison result;
    const ULONGLONG frames = inputs == 0 ? 0 : captured.size() / inputs;
    for (ULONGLONG n = SettleFrames; n < frames; ++n) {
      const ULONG* frame = &captured[n * inputs];
      if (result.Latency < 0) {
        const LONGLONG played = FindSignalFrame(frame, written, outputs);
        if (played < 0) continue;
        result.Latency = static_cast<LONGLONG>(n) - played;
      }
      const ULONGLONG signalFrame = n - static_cast<ULONGLONG>(result.Latency);
      ++result.FramesCompared;
      for (ULONG c = 0; c < inputs; ++c) {
        if (c >= outputs) {
          if (frame[c] != 0) ++result.SilentChannelsWithData;
          continue;
        }
        if (frame[c] != Sample(signalFrame, c) << 8) {
          ++result.Mismatches;
          break;
        }
      }
    }
    return result;
  }

 private:
  ULONG HalfBytes() const { return frames_ * AsioBytesPerSample; }
  void* HalfOf(void* buffer, ULONG half) const { return static_cast<unsigned char*>(buffer) + half * HalfBytes(); }

  void OnSwitch(ULONG k) {
    AsioPosition position{};
    Get(AsioPropertyPosition, &position);
    switches_.push_back({k, position.SamplePosition});
    const ULONG half = 1 - k;
    for (ULONG f = 0; f < frames_; ++f) {
      for (ULONG c = 0; c < Inputs; ++c) captured_.push_back(static_cast<const ULONG*>(HalfOf(inputs_[c], half))[f]);
    }
    WriteOutput(half);
    if (Set(AsioPropertyBufferDone) != ERROR_SUCCESS) ++failedBufferDones_;
  }

  void WriteOutput(ULONG half) {
    for (ULONG c = 0; c < Outputs; ++c) {
      auto* samples = static_cast<ULONG*>(HalfOf(outputs_[c], half));
      for (ULONG f = 0; f < frames_; ++f) samples[f] = Sample(written_ + f, c) << 8;
    }
    written_ += frames_;
  }

  static LONGLONG FindSignalFrame(const ULONG* frame, ULONGLONG written, ULONG outputs) {
    for (ULONGLONG n = 0; n < written; ++n) {
      bool same = true;
      for (ULONG c = 0; c < outputs && same; ++c) same = frame[c] == Sample(n, c) << 8;
      if (same) return static_cast<LONGLONG>(n);
    }
    return -1;
  }

  HANDLE filter_ = INVALID_HANDLE_VALUE;
  HANDLE events_[2] = {};
  std::vector<void*> inputs_;
  std::vector<void*> outputs_;
  ULONG frames_ = 0;
  ULONGLONG written_ = 0;
  std::vector<ULONG> captured_;
  std::vector<Switch> switches_;
  ULONG failedBufferDones_ = 0;
};

}  // namespace AsioTesting
