// The USB-MIDI transport of the USB layer: USB-MIDI event packets on the device's bulk MIDI
// endpoints. Input keeps two bulk IN transfers in flight on every MIDI input pipe and hands each
// received transfer to the MIDI-input callback; output packs event packets into one bulk OUT
// transfer of the pipe's maximum packet size, sent when it is full or when the engine flushes at the
// end of its pacing tick.
//
// Lifetime of an input transfer: its object, data buffer, request block and request packet are
// made by StartMidiInput and freed only by StopMidiInput, after the pipe's all-done event. A
// completion that ends the transfer (a device-level status, or the stop) leaves its request packet
// in place, so that the stop may cancel it whatever state it is in; a completion that goes on
// resubmits the same packet with its remove-lock reference. An output transfer belongs to its
// completion routine once sent, unless a passive-level caller waits for it; the waiter then frees it.
//
// Threads: StartMidiInput and StopMidiInput at passive level (engine work items, under the engine
// mutex); GetMidiOutInFlight, AppendMidiPacket and FlushMidiOut from the engine's pacing DPC, one
// at a time (FlushMidiOut also at passive level, which then waits at most 500 ms for the device).
// Completions run at DISPATCH_LEVEL on any processor. The counts are atomic.
#pragma once

#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbStreamingTransport.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

inline constexpr ULONG MidiTransferTag = PoolTag("TrOb");

class UsbMidiTransport;

// One bulk transfer on a MIDI pipe. Non-paged, zero-filled, tag "TrOb"; its data buffer ("Data")
// holds the pipe's maximum packet size.
struct MidiTransfer {
  PIRP Irp;
  PURB Urb;  // "Urb "
  ULONG Slot;
  UsbPipe* Pipe;
  PUCHAR Data;
  ULONG Fill;  // output: bytes written so far
  KEVENT Completed;  // output: set by the completion when a caller waits
  UsbMidiTransport* Transport;
  NTSTATUS Status;  // output: the request's status, recorded for a waiting caller
  UCHAR Waited;     // output: a passive-level caller waits and frees the transfer
};

class UsbMidiTransport : public MidiTransport {
 public:
  static constexpr ULONG Cables = 16;  // a packet's cable number has four bits
  static constexpr LONGLONG StartSettle = -10 * 10'000LL;         // 10 ms, relative
  static constexpr LONGLONG OutputStopTimeout = -10'000'000LL;    // 1 s, relative
  static constexpr LONGLONG PassiveSendTimeout = -500 * 10'000LL;  // 500 ms, relative

  // What the transport saw, for diagnostics and tests.
  struct Counts {
    volatile LONG InputTransfers;   // input transfers completed, whatever their status
    volatile LONG InputFailures;    // of those, failures that were sent again
    volatile LONG InputStops;       // of those, device-level failures that ended the transfer
    volatile LONG OutputTransfers;  // output transfers sent
    volatile LONG OutputFailures;   // output transfers that could not be sent or failed
  };

  // Borrows the USB layer whose pipes it runs on.
  explicit UsbMidiTransport(UsbDevice& usb);
  // The engine stops MIDI input before the USB layer goes; frees a transfer still being filled.
  ~UsbMidiTransport() override;
  UsbMidiTransport(const UsbMidiTransport&) = delete;
  UsbMidiTransport& operator=(const UsbMidiTransport&) = delete;

  // Aborts each MIDI input pipe and starts its two transfers; waits 10 ms. Answers the first
  // failure to start a transfer (the others still run), success otherwise.
  NTSTATUS StartMidiInput(MidiInputCallback* callback, PVOID context) override;
  // Waits (at most 1 s, then aborts and waits 1 s more) for the output pipes' transfers; cancels
  // and frees the input transfers.
  void StopMidiInput() override;
  LONG GetMidiOutInFlight() override;
  // STATUS_UNSUCCESSFUL without a MIDI output pipe, STATUS_INSUFFICIENT_RESOURCES when no transfer
  // can be made; otherwise 0 (held) or 1 (the full transfer was sent), or the send's failure.
  NTSTATUS AppendMidiPacket(const UCHAR packet[4], ULONG cable) override;
  NTSTATUS FlushMidiOut() override;

  bool IsInputRunning() const { return inputRunning_ != 0; }
  const Counts& Statistics() const { return counts_; }

 private:
  MidiTransfer* NewTransfer(UsbPipe& pipe, ULONG slot, bool withRequest);
  static void FreeTransfer(MidiTransfer* transfer);
  static void BuildBlock(MidiTransfer& transfer, ULONG length);
  static void SetUpRequest(MidiTransfer& transfer, PIO_COMPLETION_ROUTINE routine);
  NTSTATUS StartInTransfer(UsbPipe& pipe, ULONG slot);
  void CancelInTransfers(UsbPipe& pipe);
  static void DoneWithInput(UsbPipe& pipe);
  NTSTATUS SendOut(MidiTransfer& transfer);
  void DoneWithOutput(UsbPipe& pipe);
  // The output transfers still on their way; once it answers 0, no completion touches the pipe.
  LONG OutputInFlight(UsbPipe& pipe);
  static NTSTATUS OnInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
  static NTSTATUS OnOutComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

  UsbDevice& usb_;
  MidiInputCallback* volatile callback_ = nullptr;
  PVOID volatile callbackContext_ = nullptr;
  volatile UCHAR inputRunning_ = 0;
  // Set while the input transfers are being stopped: a completion then sends nothing again.
  volatile LONG stopping_ = 0;
  MidiTransfer* filling_ = nullptr;
  // Makes a completion's last count and its signal of the pipe's event one step, so that a stop
  // that reads the count 0 never frees the pipe under a completion still about to signal it.
  KSPIN_LOCK outputLock_ = 0;
  Counts counts_{};
};
