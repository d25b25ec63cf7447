// The wave capture pin: the frames a client queues are cloned as they come and handed, one after
// the other, to the pin's capture stream client, which writes the captured audio straight into
// them. A frame shorter than the device's minimum chunk is filled through a scratch buffer of one
// minimum chunk, across several chunks, and completes only when full. Completed frames carry the
// reference clock's time when the client gave the pin a clock. While no frame is queued a 1-ms
// timer retries processing.
//
// Frames are filled in whole blocks: the bytes of a frame beyond its last whole block stay unused
// (DataUsed counts whole blocks), and a frame shorter than one block completes at once with
// STATUS_BUFFER_TOO_SMALL and nothing written.
//
// Locks: the state lock (Process, state changes), then the leading-edge lock; the clone lock
// (OnChunkComplete, releasing frames), then the leading-edge lock. Process takes the clone lock
// only after it has let go of the leading-edge lock.
#pragma once

#include "Device/Streaming/Clients/CaptureStreamClient.h"
#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Device/Streaming/KernelStreaming/WavePin.h"
#include "Platform/Ks/KsStreaming.h"

class WaveCapturePin final : public WavePin, public CaptureClientOwner {
 public:
  static constexpr ULONG TimerPeriodMs = 1;
  // Status flag of AddStatusFlags: the client lost its place; the pin restarts it.
  static constexpr ULONG RestartFlag = 0x100;

  static NTSTATUS DispatchCreate(PKSPIN pin, PIRP irp);
  static NTSTATUS DispatchClose(PKSPIN pin, PIRP irp);
  static NTSTATUS Process(PKSPIN pin);
  static void Reset(PKSPIN pin);
  static NTSTATUS SetDeviceState(PKSPIN pin, KSSTATE toState, KSSTATE fromState);
  static const KSPIN_DISPATCH Dispatch;

  ~WaveCapturePin() override;

  bool IsCapture() const override { return true; }

  // ---- CaptureClientOwner ----
  void OnChunkComplete(CaptureStreamClient& client) override;
  void OnFormatChange(CaptureStreamClient& client, ULONG configurationId) override;
  void AddStatusFlags(CaptureStreamClient& client, ULONG flags) override;

  // For tests: the scratch buffer's size and the timer's state.
  ULONG ScratchBytes() const { return scratchBytes_; }
  bool IsTimerRunning() const;

 private:
  WaveCapturePin(PKSPIN pin, KsDeviceContext* context) : WavePin(pin, context) { KeInitializeSpinLock(&leadingEdgeLock_); }

  void Initialize() override;
  StreamClientState* ClientState() const override { return client_; }

  NTSTATUS ProcessFrames() override;
  // Clones the leading edge (under the leading-edge lock) and moves it past the frame; frames
  // shorter than one block are completed on the way. Null when no frame is queued.
  PKSSTREAM_POINTER CloneLeadingEdge(PKSSTREAM_POINTER leadingEdge, NTSTATUS* status);
  // The client's next buffer (noted as handed out): the rest of `clone` after the bytes written,
  // or the scratch buffer when that rest is shorter than the minimum chunk (or there is no clone).
  PVOID NextDestination(PKSSTREAM_POINTER clone, ULONG* frames);
  PVOID ScratchDestination(ULONG* frames);
  // Hands it to the client, with no lock held (the client may call OnChunkComplete from inside).
  void Submit(PVOID destination, ULONG frames);
  // What a completed chunk leaves to do, under the clone lock: frames filled and completed, and the
  // next destination.
  PVOID TakeChunk(ULONG* frames);
  // Copies what the scratch holds into `clone` after the bytes written; keeps the rest.
  void DrainScratch(PKSSTREAM_POINTER clone);
  void CompleteClone(PKSSTREAM_POINTER clone);
  // The whole blocks `clone`'s frame holds, in bytes.
  ULONG Capacity(PKSSTREAM_POINTER clone) const;
  bool EnsureScratch(ULONG frames);
  void FreeScratch();
  HRESULT ApplyFormat();
  void StopClient();
  // At STOP, and when ACQUIRE fails: the client leaves the registry, so nothing there keeps the
  // pin's address once the pin is freed.
  void DropClient(StreamClientRegistry& registry);
  void ReleaseStreamPointers();
  void ResetPin() override;
  static void OnTimer(PVOID pin);
  void DeleteTimer();

  struct PinTimer;

  CaptureStreamClient* client_ = nullptr;
  PinTimer* timer_ = nullptr;
  PUCHAR scratch_ = nullptr;
  ULONG scratchBytes_ = 0;
  ULONG scratchFrames_ = 0;    // frames the scratch holds for the next clone
  ULONG bytesWritten_ = 0;     // into the first clone
  ULONG submittedFrames_ = 0;  // of the buffer the client fills now
  UCHAR submittedScratch_ = 0;
  ULONG minChunk_ = 0;
  ULONG maxFrames_ = 0;        // the client's largest buffer
  UCHAR restart_ = 0;
  UCHAR inChunkComplete_ = 0;
  UCHAR chunkCompletedAgain_ = 0;
  KSPIN_LOCK leadingEdgeLock_ = 0;
};
