// The MIDI capture pin: it opens a reader on the filter's capture port and writes what the device
// sends, one message per frame and time-stamped, into the frames queued on it.
//
// Process turns the frames at the leading edge into clones (destinations) and reads queued
// messages into them; a message that arrives while a destination waits is written straight into
// it from the USB completion (IsListening). Reads that are asked for above passive level, or that
// must wait for a producer still at work, run in a "MiCq" work item holding the remove lock.
//
// Room comes first: the length read from the queue is bounded by what the first destination can
// hold, so no message is taken that cannot be written. A destination too small for the next
// message completes empty (data used 0) and the message waits for the next frame.
//
// Locks: Process and the read pass hold the state lock, then the clone lock; the reader's
// callbacks come at DISPATCH_LEVEL under the registry's list lock and use only the clone lock and
// the atomic count of read passes.
#pragma once

#include "Device/Streaming/KernelStreaming/MidiPin.h"

class MidiReader;
struct DeviceWorkRecord;
struct IKsReferenceClock;

class MidiCapturePin final : public MidiPin, public MidiCaptureListener {
 public:
  static constexpr ULONG ReadWorkTag = PoolTag("MiCq");
  // The most frames one Process turns into destinations.
  static constexpr ULONG MaxDestinationsPerPass = 128;
  // The system version from which MIDI-format reads take long messages in larger pieces.
  static constexpr ULONG LargeReadNtddiVersion = 0x06000000;

  static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState);
  static const KSPIN_DISPATCH Dispatch;

  // The most bytes one read takes: 44 for DirectMusic; for MIDI 4 before LargeReadNtddiVersion and
  // 256 from it on.
  static ULONG ReadLimit(MidiStreamFormat format, ULONG systemVersion);
  // The most messages one read pass takes: 1 for DirectMusic, 8 for MIDI.
  static ULONG EventsPerPass(MidiStreamFormat format);

  // Reads queued messages into the destinations; only at RUN and for the pin's own reader.
  void ReadMessages(MidiReader* reader);

  // ---- the reader's listener ----
  LONG IsListening(MidiReader* reader, LONGLONG time, const UCHAR* bytes, ULONG count, bool complete) override;
  void OnCaptureData(MidiReader* reader) override;
  void OnCaptureConfiguration(MidiReader* reader, ULONG configurationId) override;

  MidiReader* Reader() const { return static_cast<MidiReader*>(port_); }
  LONGLONG StartTime() const { return startTime_; }
  ULONG ReadLimit() const { return readLimit_; }
  ULONG EventsPerPass() const { return eventsPerPass_; }

 private:
  explicit MidiCapturePin(PKSPIN pin);
  ~MidiCapturePin() override;

  // Turns the frames at the leading edge into destinations. Always a success.
  void PrepareDestinations();
  // Switches the reader off and completes every destination, empty.
  void ReleaseClones();
  // Opens the reader and takes the reference clock (ACQUIRE from STOP).
  void OpenPort();
  // Releases the clock and destroys the reader (STOP).
  void ClosePort();
  bool HasDestinations();
  // Reads now at PASSIVE_LEVEL, else through the work item.
  void ReadOrQueue(MidiReader* reader, KIRQL irql);
  void QueueRead(MidiReader* reader);
  static void OnReadWork(DeviceWorkRecord& record);
  static void OnReadWorkSkipped(DeviceWorkRecord& record);
  // One message from the reader into the first destination (clone lock held, destination locked);
  // false when the pass should stop.
  bool ReadOneLocked(MidiReader* reader, KSSTREAM_POINTER* clone);
  // Writes one message into `clone` and completes it; E_FAIL (nothing written) without room.
  HRESULT WriteEventLocked(KSSTREAM_POINTER* clone, LONGLONG time, const UCHAR* bytes, ULONG count, bool complete);
  static void OnCloneCancelled(KSSTREAM_POINTER* clone);

  IKsReferenceClock* clock_ = nullptr;
  LONGLONG startTime_ = 0;
  ULONG readLimit_ = 0;
  ULONG eventsPerPass_;
  ULONG systemVersion_;
  volatile LONG readsInProgress_ = 0;
};
