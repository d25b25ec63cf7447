// The MIDI client of one open control filter: the device's hidden and spy MIDI ports, opened by
// client index for a user-mode program that reads time-stamped capture data into its own buffers
// and sends MIDI from its own buffers, woken by the event it registers.
//
// Client port indices run over the ports whose group id is negative (hidden from the MIDI filters,
// and the spy ports, which mirror the render ports through the device's thru routes), in
// configuration order. The configuration they refer to is the client's copy; when the device's
// MIDI configuration changes the client closes every port and reads it again.
//
// Buffers: a read locks the caller's buffer for write, a write locks it for read and write (the
// driver flips its first byte, the bitwise complement, when it lets go of it); both are probed in
// the request's mode, so only the caller's own user pages pass. At most one read pends per capture
// port, in a cancelable queue: the pended request carries its locked buffer (DriverContext[1]), so
// whoever takes the request off the queue (data arriving, the port closing, a cancel) owns and
// frees the buffer. At most 16 written buffers wait per render port.
//
// Threads: requests come at PASSIVE_LEVEL from any thread of the client; opens, closes, reads and
// write slots are taken under the client's mutex. The readers' and writers' callbacks come at up to
// DISPATCH_LEVEL with the registry's list lock held, and reach the port tables and write slots
// under the ports' spin lock. A configuration notice comes at PASSIVE_LEVEL from the registry's
// work item, which holds its notice mutex, while a request holding the client's mutex may be
// waiting for that mutex to destroy a reader: so the notice marks the client stale and closes the
// ports only when the client's mutex is free at once; otherwise the holder closes them before it
// lets go.
#pragma once

#include "Device/Streaming/KernelStreaming/MidiControlRecords.h"
#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Midi/MidiPortClient.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Lists.h"
#include "Platform/Kernel/Mdl.h"
#include "Platform/Kernel/Sync.h"

class KsDeviceContext;
class MidiClientRegistry;

class ControlMidiClient : public MidiCaptureListener, public MidiRenderListener {
 public:
  // Borrows the device context (null: every port operation fails).
  explicit ControlMidiClient(KsDeviceContext* device);
  // Closes every port (pended reads complete without data, queued buffers are flipped), raises the
  // device event and drops the client event. PASSIVE_LEVEL.
  ~ControlMidiClient();
  ControlMidiClient(const ControlMidiClient&) = delete;
  ControlMidiClient& operator=(const ControlMidiClient&) = delete;

  // id 2: records `handle` and references its event; success without change while one is recorded.
  // A failed reference leaves no event (and still succeeds).
  NTSTATUS RegisterEvent(ULONGLONG handle);
  // id 3.
  void ReleaseEvent();
  ULONGLONG EventHandle() const { return eventHandle_; }

  // ids 0 and 1: ports the client can use; capture ports without the spy ports. At most 32 each.
  ULONG RenderPortCount();
  ULONG CapturePortCount();

  // ids 4 to 8. STATUS_UNSUCCESSFUL for an index at or past 32 or the client's ports, a port
  // already open, no device or no MIDI, or a client that cannot be made.
  NTSTATUS OpenRenderPort(ULONG index);
  NTSTATUS OpenCapturePort(ULONG index);
  // Success also for a port that is not open; STATUS_UNSUCCESSFUL for an index at or past 32.
  NTSTATUS CloseRenderPort(ULONG index);
  NTSTATUS CloseCapturePort(ULONG index);
  void CloseAllPorts();

  // ids 9 to 11: bit n for client port n.
  ULONG OpenRenderMask();
  ULONG OpenCaptureMask();
  ULONG CaptureDataMask();

  // id 12 for `irp` (its system buffer receives the result when the read completes later).
  // STATUS_UNSUCCESSFUL for a bad port, no reader, a read already pending, address 0 or length 0;
  // STATUS_INVALID_PARAMETER for a buffer that is not the caller's writable memory. Success with
  // `*result` filled when data is there; else STATUS_PENDING with the request queued.
  NTSTATUS ReadMidi(PIRP irp, const MidiCallerBuffer& buffer, MidiReadResult* result);
  // id 13. STATUS_UNSUCCESSFUL for a bad port, no writer, address 0 or no free write slot;
  // STATUS_INVALID_PARAMETER above 64 KiB or for a buffer that is not the caller's memory. Length
  // 0 succeeds at once. A buffer the port refuses is flipped at once and the write succeeds, except
  // when the writer holds all it may: then STATUS_INSUFFICIENT_RESOURCES.
  NTSTATUS WriteMidi(KPROCESSOR_MODE mode, const MidiCallerBuffer& buffer);

  // ids 14 and 15. STATUS_UNSUCCESSFUL for an index at or past the client's ports.
  NTSTATUS GetRenderPortName(ULONG index, MidiPortName* name);
  NTSTATUS GetCapturePortName(ULONG index, MidiPortName* name);

  // ---- the readers' and writers' callbacks ----
  LONG IsListening(MidiReader* reader, LONGLONG time, const UCHAR* bytes, ULONG count, bool complete) override;
  void OnCaptureData(MidiReader* reader) override;
  void OnCaptureConfiguration(MidiReader* reader, ULONG configurationId) override;
  void OnBufferSent(MidiWriter* writer, PVOID data) override;
  void OnRenderConfiguration(MidiWriter* writer, ULONG configurationId) override;

 private:
  struct WriteSlot {
    PMDL Mdl;
    PVOID Address;  // the system mapping handed to the writer
  };

  // The client's mutex; letting go closes the ports of a client marked stale meanwhile.
  class ClientHold;
  bool TryAcquire();
  void Release();

  MidiClientRegistry* Registry() const;
  // Under the mutex: when the client is marked stale or its copy is not the registry's
  // configuration, closes every port and copies the configuration again.
  void Refresh();
  void MarkStale();
  // The physical port of client port `index` (ports with negative group ids, in order); false
  // past them.
  bool FindCapturePort(ULONG index, ULONG* physical) const;
  bool FindRenderPort(ULONG index, ULONG* physical) const;
  bool IsSpyPort(ULONG physical) const;
  NTSTATUS NamePort(bool render, ULONG index, MidiPortName* name);

  void CloseRenderPortLocked(ULONG index);
  void CloseCapturePortLocked(ULONG index);
  void CloseAllPortsLocked();
  // Takes the oldest pended read of `port` and completes it: with what `reader` holds, or without
  // data when there is no reader. Up to DISPATCH_LEVEL.
  void CompletePendedRead(ULONG port, MidiReader* reader);
  // Reads one message into the locked buffer; `result` stays zero when nothing could be read.
  static void ReadInto(MidiReader& reader, PMDL mdl, MidiReadResult* result);
  static DRIVER_CANCEL CancelPendedRead;
  // Flips, unlocks and frees the buffer of `slot` of render port `port`, taken off its slot.
  void ReleaseWriteSlot(ULONG port, ULONG slot);
  static void LetGoOfBuffer(PMDL mdl, PVOID address);
  void SignalEvent();

  KsDeviceContext* device_;
  MidiReader* readers_[MidiClientPorts] = {};  // changed under the mutex and portsLock_
  MidiWriter* writers_[MidiClientPorts] = {};
  // The spy port whose thru route an open capture port holds; -1 for none.
  LONG thruRoutes_[MidiClientPorts] = {};
  LIST_ENTRY pendingReads_[MidiClientPorts] = {};
  KSPIN_LOCK pendingReadLocks_[MidiClientPorts] = {};
  WriteSlot writeSlots_[MidiClientPorts][MidiWriteSlots] = {};  // under portsLock_
  KSPIN_LOCK portsLock_ = 0;
  ULONGLONG eventHandle_ = 0;
  PKEVENT event_ = nullptr;  // referenced; under eventLock_
  KSPIN_LOCK eventLock_ = 0;
  MidiConfigurationBlock configuration_{};  // under the mutex
  KMUTEX mutex_{};
  volatile LONG stale_ = 0;
};
