/*
 * Drives the MIDI filter of a started driver from user mode, one Run object per call. Go opens the
 * filter by the path MidiFilterPath finds. Render then writes the chord as KSMUSICFORMAT frames on
 * one pin, and Capture reads the device's phrase back on another. Each half uses one overlapped
 * request, and Finish waits for it by stepping virtual time. Both halves fill the same
 * MidiPhraseResult, and the first failure ends the run with its Win32 error. Every handle opened
 * is kept so the destructor closes it.
 */
#include "Demo/Clients/MidiPhrase.h"

#include "Device/Streaming/KernelStreaming/MidiFilterFactory.h"
#include "Device/Streaming/KernelStreaming/MidiStreamData.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsStreaming.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Usb/Simulation/SimulatedDevice.h"
#include "Platform/Win32/Process/Error.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<UCHAR>;
using Platform::Ks::StreamFrames;

constexpr ULONG RenderMidiPinId = 0;
constexpr ULONG CapturePinId = 4;
// Room per stream frame for a KSMUSICFORMAT header plus one message; the longest message here is
// the 10-byte SysEx.
constexpr ULONG FrameBytes = 256;
// Upper bound, in 1 ms steps, on how long Finish waits for a request.
constexpr ULONG MostSteps = 3000;
// Extra time after the last chord message's delta, so its bytes reach the device before the
// received packets are read.
constexpr ULONG SettleMs = 50;

// One message for the render pin, with its delta in milliseconds.
struct TimedMessage {
  ULONG DeltaMs;
  Bytes Data;
};

// A C major chord, a short SysEx (non-commercial id 7D), and the chord let go half a second later.
const TimedMessage chord[] = {{0, {0x90, 0x3C, 0x64}},
                              {0, {0x90, 0x40, 0x64}},
                              {0, {0x90, 0x43, 0x64}},
                              {100, {0xF0, 0x7D, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF7}},
                              {500, {0x80, 0x3C, 0x00}},
                              {500, {0x80, 0x40, 0x00}},
                              {500, {0x80, 0x43, 0x00}}};

// What the device plays back: a rising phrase on channel 2, as USB-MIDI packets at their times.
struct TimedPacket {
  // Absolute time in ms after the capture read is queued; Capture steps time by the differences.
  ULONG AtMs;
  std::array<UCHAR, 4> Packet;
};
// Each entry is a 4-byte USB-MIDI event packet: code index 9 (note on) or 8 (note off) on cable 0,
// then the three MIDI bytes.
const TimedPacket phrase[] = {{10, {0x09, 0x91, 0x3C, 0x50}}, {250, {0x08, 0x81, 0x3C, 0x00}},
                              {260, {0x09, 0x91, 0x3E, 0x50}}, {500, {0x08, 0x81, 0x3E, 0x00}},
                              {510, {0x09, 0x91, 0x40, 0x60}}, {900, {0x08, 0x81, 0x40, 0x00}}};

// Holds one run's state, and cannot be copied because it owns the handles it closes.
class Run {
 public:
  Run(PKSDEVICE device, Platform::Usb::SimulatedDevice& simulated) : device_(device), simulated_(simulated) {}
  // Closes the filter and every pin opened, including pins left running after a failure.
  ~Run() {
    for (HANDLE handle : handles_) CloseHandle(handle);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  MidiPhraseResult Go() {
    HANDLE filter = CreateFileW(MidiFilterPath(device_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (filter == INVALID_HANDLE_VALUE) return Failed(GetLastError());
    handles_.push_back(filter);
    // Capture runs only if the render half succeeded, including its stop.
    if (!Render(filter)) return result_;
    Capture(filter);
    return result_;
  }

 private:
  MidiPhraseResult Failed(DWORD error) {
    // Only the first error is kept, so later failures that follow from it don't hide the cause.
    if (result_.Error == 0) result_.Error = error;
    return result_;
  }

  // Opens a pin in the MIDI music format and puts it in RUN. If either step fails, it records the
  // error and returns INVALID_HANDLE_VALUE. A pin that was created is still kept in handles_ for
  // closing.
  HANDLE OpenRunning(HANDLE filter, ULONG pinId) {
    const KSDATAFORMAT format{sizeof(KSDATAFORMAT), 0, 0, 0, KSDATAFORMAT_TYPE_MUSIC, KSDATAFORMAT_SUBTYPE_MIDI,
                              KSDATAFORMAT_SPECIFIER_NONE};
    HANDLE pin = INVALID_HANDLE_VALUE;
    DWORD error = Platform::Ks::CreatePin(filter, pinId, &format, &pin);
    if (error != ERROR_SUCCESS) {
      Failed(error);
      return INVALID_HANDLE_VALUE;
    }
    handles_.push_back(pin);
    error = Platform::Ks::SetPinState(pin, KSSTATE_RUN);
    if (error != ERROR_SUCCESS) {
      Failed(error);
      return INVALID_HANDLE_VALUE;
    }
    return pin;
  }

  // Steps time until the request is done; false (with the error) when it failed or never finished.
  bool Finish(HANDLE pin, OVERLAPPED& overlapped) {
    // Internal holds the request's NTSTATUS, and each 1 ms step lets the simulated driver make
    // progress. If the request is still pending after 3000 steps, GetOverlappedResult (asked not
    // to wait) fails, and that error is recorded.
    for (ULONG step = 0; step < MostSteps && overlapped.Internal == STATUS_PENDING; ++step) {
      Platform::Kernel::AdvanceTimeMs(1);
    }
    DWORD bytes = 0;
    if (GetOverlappedResult(pin, &overlapped, &bytes, FALSE)) return true;
    Failed(GetLastError());
    return false;
  }

  bool Render(HANDLE filter) {
    HANDLE pin = OpenRunning(filter, RenderMidiPinId);
    if (pin == INVALID_HANDLE_VALUE) return false;
    constexpr ULONG count = sizeof(chord) / sizeof(chord[0]);
    StreamFrames frames(count, FrameBytes);
    for (ULONG i = 0; i < count; ++i) {
      // The frames carry no presentation time: each delta counts from when the pin takes them.
      const KSMUSICFORMAT header{chord[i].DeltaMs, static_cast<ULONG>(chord[i].Data.size())};
      // Each frame holds the header followed directly by the message bytes, and DataUsed covers
      // both: for a note-on that is 8 + 3 bytes.
      std::memcpy(frames.Data(i), &header, sizeof(header));
      std::memcpy(frames.Data(i) + sizeof(header), chord[i].Data.data(), chord[i].Data.size());
      frames.Header(i).DataUsed = static_cast<ULONG>(sizeof(header) + chord[i].Data.size());
      result_.SentBytes.insert(result_.SentBytes.end(), chord[i].Data.begin(), chord[i].Data.end());
    }
    OVERLAPPED overlapped{};
    // Both an immediate completion and ERROR_IO_PENDING go on to Finish; any other error ends the
    // half.
    if (!Platform::Ks::WriteStream(pin, frames, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      Failed(GetLastError());
      return false;
    }
    if (!Finish(pin, overlapped)) return false;
    // The frames complete once the driver has taken their bytes; the last ones play at their time.
    Platform::Kernel::AdvanceTimeMs(chord[count - 1].DeltaMs + SettleMs);
    // Snapshot of the device's received packets, taken after the 550 ms wait (500 + 50).
    result_.DevicePackets = simulated_.ReceivedMidi();
    // A failed stop fails the render half and so skips Capture.
    return Platform::Ks::SetPinState(pin, KSSTATE_STOP) == ERROR_SUCCESS;
  }

  void Capture(HANDLE filter) {
    HANDLE pin = OpenRunning(filter, CapturePinId);
    if (pin == INVALID_HANDLE_VALUE) return;
    constexpr ULONG count = sizeof(phrase) / sizeof(phrase[0]);
    StreamFrames frames(count, FrameBytes);
    OVERLAPPED overlapped{};
    // The read is queued before any packet is sent, so the pin already has frames waiting for
    // them.
    if (!Platform::Ks::ReadStream(pin, frames, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
      Failed(GetLastError());
      return;
    }
    ULONG nowMs = 0;
    for (const TimedPacket& timed : phrase) {
      // Steps of 10, 240, 10, 240, 10 and 390 ms bring time to 900 ms, the last packet's time.
      Platform::Kernel::AdvanceTimeMs(timed.AtMs - nowMs);
      nowMs = timed.AtMs;
      simulated_.SendMidi(timed.Packet);
      result_.PhrasePackets.insert(result_.PhrasePackets.end(), timed.Packet.begin(), timed.Packet.end());
    }
    // Returns without parsing if the read did not finish within MostSteps.
    if (!Finish(pin, overlapped)) return;
    for (ULONG i = 0; i < count; ++i) {
      KSMUSICFORMAT header{};
      // Frames left empty or too short to hold a header are skipped.
      if (frames.Header(i).DataUsed < sizeof(header)) continue;
      std::memcpy(&header, frames.Data(i), sizeof(header));
      const UCHAR* bytes = frames.Data(i) + sizeof(header);
      // The header's ByteCount sets how many bytes after it are taken as the message.
      result_.Phrase.push_back({header.TimeDeltaMs, Bytes(bytes, bytes + header.ByteCount)});
    }
    // The stop's result is not checked here.
    Platform::Ks::SetPinState(pin, KSSTATE_STOP);
  }

  PKSDEVICE device_;
  Platform::Usb::SimulatedDevice& simulated_;
  std::vector<HANDLE> handles_;
  MidiPhraseResult result_;
};

}  // namespace

// Holds the device mutex while walking its child filter factories, and stops at the first one
// MidiFilterFactory recognises.
std::u16string MidiFilterPath(PKSDEVICE device) {
  std::u16string path;
  KsAcquireDevice(device);
  for (PVOID child = KsGetFirstChild(device); child != nullptr && path.empty(); child = KsGetNextSibling(child)) {
    auto* factory = static_cast<PKSFILTERFACTORY>(child);
    if (MidiFilterFactory::FromKsFactory(factory) == nullptr) continue;
    path = Platform::Ks::UserPathOf(factory);
  }
  KsReleaseDevice(device);
  return path;
}

// The result is returned by value before Run's destructor closes the handles.
MidiPhraseResult RunMidiPhrase(PKSDEVICE device, Platform::Usb::SimulatedDevice& simulated) {
  Run run(device, simulated);
  return run.Go();
}
