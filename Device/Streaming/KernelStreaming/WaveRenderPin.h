// The wave render pin: the frames a client queues go to the pin's render stream client one write
// at a time, at most the configuration's minimum buffer frames each, so a long frame takes several
// writes and completes after its last byte. At most one write is outstanding; the client's
// progress callback continues the frame. The pin with id 1 of a filter of type 5 (the second pin)
// carries the digital formats, needs the device alone and may stream while filters are rebuilt.
//
// A frame's tail shorter than one block cannot be written: it is skipped and the frame completes.
//
// Locks: the state lock, then the client lock, then the clone lock. The progress callback comes
// with neither the state nor the client lock, so outstanding writes and pending bytes are atomic.
#pragma once

#include "Device/Streaming/Clients/RenderStreamClient.h"
#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Device/Streaming/KernelStreaming/WavePin.h"

class WaveRenderPin final : public WavePin, public RenderClientOwner {
 public:
  // The client's host buffer: 64 frames.
  static constexpr ULONG ClientFrames = 64;
  static constexpr ULONG SecondPinId = 1;

  static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static void Reset(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState);
  static const KSPIN_DISPATCH Dispatch;

  bool IsCapture() const override { return false; }
  void SetChannelOffset(ULONG offset) override;

  // ---- RenderClientOwner ----
  void OnRenderProgress(RenderStreamClient& client) override;
  void OnFormatChange(RenderStreamClient& client, ULONG configurationId) override;
  void ReportStatus(RenderStreamClient&, LONG) override {}
  void OnStreamStateChanged(ULONG state) override;

  LONG OutstandingWrites() const { return outstanding_; }

 private:
  WaveRenderPin(PKSPIN pin, KsDeviceContext* context) : WavePin(pin, context) { KeInitializeSpinLock(&clientLock_); }

  void Initialize() override;
  StreamClientState* ClientState() const override { return client_; }

  NTSTATUS ProcessFrames() override;
  // The device can take writes: present, not away from Started, and not rebuilding filters (the
  // second pin excepted).
  bool CanStream() const;
  // Writes from the locked leading edge until a write stays outstanding, the frame is done (with
  // `newFrames` the loop goes on to the next frame) or the leading edge moves past the last frame.
  // Answers whether the leading edge is still locked; `*status` is STATUS_PENDING without a client.
  bool WriteFrames(PKSSTREAM_POINTER leadingEdge, bool newFrames, NTSTATUS* status);
  void CompleteFirstClone();
  HRESULT ApplyFormat();
  void StopClient();
  LONG TakeWrittenBytes(LONG bytes);
  void ResendWrite();
  // At STOP, and when ACQUIRE fails: the client leaves the registry, so nothing there keeps the
  // pin's address once the pin is freed.
  void DropClient(StreamClientRegistry& registry);
  void ReleaseStreamPointers();
  void ResetPin() override;
  // The rate index of the format's rate, read with the configuration it belongs to.
  bool FindRateIndex(ULONG* rateIndex);
  NTSTATUS SelectFormatRate();

  KSPIN_LOCK clientLock_ = 0;
  RenderStreamClient* client_ = nullptr;
  volatile LONG outstanding_ = 0;
  volatile LONG pendingBytes_ = 0;
  UCHAR secondPin_ = 0;
  UCHAR resetPending_ = 0;
};
