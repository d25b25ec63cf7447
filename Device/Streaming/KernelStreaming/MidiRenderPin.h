// The MIDI render pin: it opens a writer on the filter's render port and hands it the events of the
// frames queued on it, in time order (the frame's presentation time, or now, plus each event's
// delta). In the MIDI format a frame carries one event; in the DirectMusic format a run of them.
//
// Each event sent keeps a clone of its frame, which remembers the event's data; the frame completes
// when the writer no longer refers to any of them (OnBufferSent names the data, so blocks the
// device's pacing releases out of order complete the right frames). An event a stale writer
// refuses is sent again from its header on the next pass: the leading edge only moves past a header
// once its event was taken. An event refused because the writer holds all it may fails its frame
// (STATUS_INSUFFICIENT_RESOURCES); the frame's events before it stay queued.
#pragma once

#include "Device/Streaming/KernelStreaming/MidiPin.h"

class MidiWriter;

class MidiRenderPin final : public MidiPin, public MidiRenderListener {
 public:
  static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState);
  static const KSPIN_DISPATCH Dispatch;

  // ---- the writer's listener ----
  void OnBufferSent(MidiWriter* writer, PVOID data) override;
  void OnRenderConfiguration(MidiWriter* writer, ULONG configurationId) override;

  MidiWriter* Writer() const { return static_cast<MidiWriter*>(port_); }

 private:
  explicit MidiRenderPin(PKSPIN pin);

  NTSTATUS ProcessFrames();
  // Completes what the pin still holds once its writer is gone: the frames at the leading edge and
  // every clone.
  void DrainFrames();
  void ClosePort();
  // Deletes the clone that remembers `data`; false when there is none.
  bool DeleteCloneOf(PVOID data);
};
