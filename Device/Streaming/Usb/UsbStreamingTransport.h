// The streaming operations of the USB layer that the engine drives: the isochronous transfer ring
// with its explicit feedback, and the USB-MIDI bulk transfers. They run on the engine's UsbDevice
// and its pipes; the engine reaches them through this interface (borrowed, set at construction).
//
// Threads: RegisterCallbacksAndStart, StopStreaming, StartMidiInput and StopMidiInput at passive
// level (engine work items under the engine mutex); GetMidiOutInFlight, AppendMidiPacket and
// FlushMidiOut at DISPATCH_LEVEL (the engine's pacing DPC). The callbacks run at DISPATCH_LEVEL in
// completion routines.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

// Asks for the buffer to send for one render transfer; it may replace `*buffer`.
using RenderRequestCallback = void(PVOID context, ULONG startFrame, ULONG samples, ULONG channelPairOffset,
                                   PVOID* buffer, ULONG copy, ULONG previousStartFrame, ULONG previousSamples);
// A render transfer completed; `buffer` is no longer sent from.
using RenderDoneCallback = void(PVOID context, ULONG startFrame, ULONG samples, ULONG channelPairOffset,
                                PVOID buffer);
// One captured packet (`data` null for a render master), with the status flags gathered since the
// last call and the render samples of the same slot.
using CaptureDataCallback = void(PVOID context, ULONG startFrame, ULONG samples, ULONG channelPairOffset, PVOID data,
                                 ULONG statusFlags, ULONG renderSamples, LONGLONG callbackDelay);
// Streaming stopped by itself (device gone, ring fallen behind, feedback missing) and must restart.
using StreamErrorCallback = void(PVOID context);
// Completions ran later than the callback delay; `callbackDelay` is the new one.
using LatencyRaiseCallback = void(PVOID context, LONGLONG callbackDelay);
// Bytes received on a MIDI input pipe: USB-MIDI event packets of 4 bytes.
using MidiInputCallback = void(PVOID context, ULONG reserved, const UCHAR* data, ULONG bytes);

// Status flags of a captured packet.
inline constexpr ULONG StreamFlagRenderProblem = 0x4;
inline constexpr ULONG StreamFlagCaptureProblem = 0x8;
inline constexpr ULONG StreamFlagDiscontinuity = 0x100;

struct StreamCallbacks {
  RenderRequestCallback* RenderRequest;
  RenderDoneCallback* RenderDone;
  PVOID RenderContext;  // shared by both render callbacks
  CaptureDataCallback* CaptureData;
  PVOID CaptureContext;
  StreamErrorCallback* Error;
  PVOID ErrorContext;
  LatencyRaiseCallback* LatencyRaise;
  PVOID LatencyContext;
};

// The isochronous half: the audio streams.
class IsochronousTransport {
 public:
  virtual ~IsochronousTransport() = default;

  // Keeps the callbacks and the priming value (silent passes after a rate switch), then starts the
  // isochronous streams. Success, STATUS_INVALID_PARAMETER without data or feedback pipe,
  // STATUS_INSUFFICIENT_RESOURCES, or STATUS_UNSUCCESSFUL when streaming stopped before the end.
  virtual NTSTATUS RegisterCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingValue) = 0;
  // Stops the streams and waits (at most 5 s per pipe) for their transfers. `force` (the device
  // is stopping or gone) sends the device nothing: every transfer is cancelled rather than aborted
  // or drained, and the interfaces are not deselected.
  virtual void StopStreaming(bool force) = 0;
};

// The MIDI half: USB-MIDI event packets on the bulk endpoints.
class MidiTransport {
 public:
  virtual ~MidiTransport() = default;

  // Starts the bulk input of every MIDI input pipe; while it runs, only stores the callback.
  virtual NTSTATUS StartMidiInput(MidiInputCallback* callback, PVOID context) = 0;
  virtual void StopMidiInput() = 0;
  // MIDI output transfers still in flight.
  virtual LONG GetMidiOutInFlight() = 0;
  // Appends one event packet for `cable`: 0 held, 1 a transfer went out, or a failure.
  virtual NTSTATUS AppendMidiPacket(const UCHAR packet[4], ULONG cable) = 0;
  // Sends the transfer being filled, when it holds data.
  virtual NTSTATUS FlushMidiOut() = 0;
};

// Both halves in one object (the engine's tests stand one double in for both).
class UsbStreamingTransport : public IsochronousTransport, public MidiTransport {};
