// The isochronous transfer ring of the USB layer: while audio streams, every audio data pipe keeps
// a ring of transfers in flight (8 to 15 one-frame transfers) and the explicit feedback pipe two
// more. Each completion becomes one call of the engine: captured bytes go up through the capture
// callback, render buffers are asked for and released through the render callbacks.
//
// Pacing: the samples of each 1-ms frame follow the measured rate. The feedback endpoint gives it
// when the device has one in use; otherwise the sample counts the device delivers on its capture
// pipe are replayed on the render side (implicit feedback), and without either the nominal rate
// with its fraction is used (44100 Hz: 44 samples, 45 every tenth frame).
//
// The master pipe (capture, else render) starts first and runs its priming passes (capture data
// discarded, render data silence); after its last priming pass of a slot the other data pipes start
// on that slot, so all pipes share slot numbers and start frames. The master's transfers are
// rebuilt in place; the other pipes' and the feedback pipe's are freed and built anew at each
// completion.
//
// Lag: each completion's bus frame against the transfer's end is its lag. A lag above the callback
// delay raises it (and tells the engine) once the first 5000 frames have passed; the largest lag of
// 300,000 frames lowers it again. A ring whose next start is less than 2 frames ahead of the bus has
// fallen behind and asks for a restart; so do device errors, bad start frames and feedback that
// stays out of range (at most 12 times).
//
// Threads: start and stop at passive level (engine work items); completions at DISPATCH_LEVEL on
// any processor, concurrently for different pipes. The slot table is guarded by the ring lock; the
// rate fields are plain words written by the master's and the feedback pipe's completions; the
// outstanding counts and submission counters are atomic. The stop holds the cancel lock while it
// cancels and records its thread, so that a completion run inside the cancel does not take the
// lock again; completions forget their request under that lock, so the stop never cancels a freed
// one.
#pragma once

#include "Device/Streaming/Usb/UsbDevice.h"
#include "Device/Streaming/Usb/UsbStreamingTransport.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

inline constexpr ULONG TransferObjectTag = PoolTag("TrOb");

// One transfer of the ring. Non-paged, zero-filled, tag "TrOb"; its request block ("Urb ") has
// room for the most packets a transfer may carry.
class IsochronousRing;

struct IsochronousTransfer {
  PIRP Irp;
  PURB Urb;
  ULONG Slot;
  LONG StartFrame;  // -1: as soon as the bus allows
  UsbPipe* Pipe;
  ULONG PrimingPassesLeft;
  IsochronousRing* Ring;  // the ring whose completion routines handle it
};

class IsochronousRing : public IsochronousTransport {
 public:
  static constexpr ULONG MaxSlotFrames = 2;  // frames a slot's table holds per transfer
  static constexpr ULONG FeedbackTransfers = 2;
  static constexpr ULONG MinDataTransfers = 2;
  static constexpr ULONG ImplicitEntries = 1024;
  static constexpr LONG WindowLimit = 1023;
  static constexpr LONG ImplicitWindowMinimum = 16;
  static constexpr LONG FramesBeforeLagTracking = -5000;
  static constexpr LONG LagWindowFrames = 300'000;
  static constexpr LONG FeedbackFrameStep = 7;
  static constexpr ULONG MaxFeedbackRestarts = 12;
  static constexpr ULONG NoMoreFeedbackRestarts = 13;
  static constexpr ULONG StaleFeedbackCountReset = 10'000;
  static constexpr ULONG MaxSubmissionsInProgress = 4;
  static constexpr ULONG StartLeadFrames = 8;
  static constexpr LONGLONG StopTimeout = -5 * 10'000'000LL;  // 5 s, relative
  // AdvanceSlot's answer for a completion of a pass the slot has left behind.
  static constexpr NTSTATUS STATUS_STALE_COMPLETION = NtStatus(0xC0000004);

  // Samples of each 1-ms frame of a slot's next transfer, and where it starts.
  struct Slot {
    LONG NextStartFrame;
    USHORT SamplesPerFrame[MaxSlotFrames];
    ULONG Frames;
    ULONG Samples;
    ULONG PreviousSamples;
    ULONG SamplesBeforeThose;
    ULONG CompletionSequence;
    ULONG RepeatCount;
  };

  // Borrows the USB layer, whose pipes and rate fields the ring runs on.
  explicit IsochronousRing(UsbDevice& usb);
  // The engine stops streaming before the USB layer goes; nothing is left in flight.
  ~IsochronousRing() override = default;
  IsochronousRing(const IsochronousRing&) = delete;
  IsochronousRing& operator=(const IsochronousRing&) = delete;

  NTSTATUS RegisterCallbacksAndStart(const StreamCallbacks& callbacks, ULONG primingValue) override;
  void StopStreaming(bool force) override;

  // Builds the rings and submits them. STATUS_INVALID_PARAMETER without a data or feedback pipe,
  // for a nominal rate below 1000 Hz, and for a data pipe without channels or subslot size;
  // STATUS_INSUFFICIENT_RESOURCES when a transfer cannot be built (nothing is then submitted);
  // STATUS_UNSUCCESSFUL when streaming stopped before the start was over.
  NTSTATUS StartStreaming();

  // Decodes a feedback value of `length` bytes (3: 10.14 samples per frame, full speed; 4: 16.16
  // per microframe, high speed) against the nominal rate; out of bounds or another length is not
  // valid. On success the measured rate and the fraction per frame are set.
  bool DecodeFeedback(ULONG value, ULONG length);

  // What tests read.
  ULONG FramesPerTransfer() const { return framesPerTransfer_; }
  ULONG DataTransfers() const { return dataTransfers_; }
  ULONG FractionPerFrame() const { return fractionPerFrame_; }
  bool IsFeedbackValid() const { return feedbackValid_ != 0; }
  ULONG FeedbackRestarts() const { return feedbackRestarts_; }
  ULONGLONG SampleTotal() const { return sampleTotal_; }
  LONGLONG LagMaximum() const { return lagMaximum_; }

 private:
  class RingLock;

  void ComputeRingGeometry();
  ULONG ComputeSlotSamples(ULONG slot);
  void ResetRing();
  bool HasValidFormats();
  IsochronousTransfer* NewTransfer(UsbPipe& pipe, ULONG slot, LONG startFrame, ULONG primingPasses);
  static void FreeTransfer(IsochronousTransfer* transfer);
  void BuildDataTransfer(IsochronousTransfer& transfer);
  void BuildFeedbackTransfer(IsochronousTransfer& transfer);
  NTSTATUS SubmitTransfer(IsochronousTransfer& transfer, PIO_COMPLETION_ROUTINE routine, bool resubmit);
  void Submit(UsbPipe& pipe, ULONG count, PIO_COMPLETION_ROUTINE routine);
  bool SlotBookkeeping(UsbPipe& pipe, ULONG slot, ULONG ringLength);
  NTSTATUS AdvanceSlot(IsochronousTransfer& transfer);
  NTSTATUS ProcessTransfer(IsochronousTransfer& transfer, bool outOfOrder);
  void ProcessCapture(IsochronousTransfer& transfer, ULONG frames, ULONG frameBytes, bool priming, NTSTATUS* status);
  void ProcessRender(IsochronousTransfer& transfer, ULONG frameBytes, bool priming);
  ULONG RenderSamplesOf(const UsbPipe& pipe, ULONG slot);
  bool StartOtherPipes(ULONG slot, ULONG completions);
  // A fresh transfer for `slot` of a non-master pipe, built and submitted; false when it cannot be
  // allocated (the slot then stops on that pipe).
  bool SubmitNewTransfer(UsbPipe& pipe, ULONG slot, LONG startFrame);
  void RequestRestart();
  // Takes the transfer's request out of the ring under the cancel lock (unless this thread holds
  // it) and answers it; the caller frees it.
  PIRP ForgetRequest(IsochronousTransfer& transfer, bool clearSlot);
  void RetireMasterTransfer(IsochronousTransfer& transfer);
  static void DoneWithTransfer(UsbPipe& pipe);
  void CancelPipe(UsbPipe& pipe);
  void WaitForPipe(UsbPipe& pipe, bool freeMasterTransfers);
  ULONG ChannelPairOffset(const UsbPipe& pipe) const;
  bool IsStreaming() const { return usb_.IsStreaming(); }
  // Problems are marked by the completions of every pipe and handed on with the next capture call.
  void MarkProblem(ULONG flag) { InterlockedOr(&statusFlags_, static_cast<LONG>(flag)); }
  ULONG TakeStatusFlags() { return static_cast<ULONG>(InterlockedExchange(&statusFlags_, 0)); }
  bool ReadBusFrame(ULONG* frame);

  // The transfer a completion is for; null when the request is not its.
  static IsochronousTransfer* TakeCompletion(PIRP irp, PVOID context);
  static NTSTATUS OnMasterComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
  static NTSTATUS OnPipeComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
  static NTSTATUS OnFeedbackComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

  UsbDevice& usb_;
  StreamCallbacks callbacks_{};
  ULONG primingValue_ = 0;
  volatile UCHAR starting_ = 0;
  volatile NTSTATUS lastFailure_ = STATUS_SUCCESS;
  volatile ULONG fractionPerFrame_ = 0;
  ULONG fractionAccumulator_ = 0;
  ULONG transferThreshold_ = 0;
  ULONG residual_ = 0;
  ULONG framesPerTransfer_ = 1;
  ULONG dataTransfers_ = MinDataTransfers;
  ULONG feedbackTransfers_ = FeedbackTransfers;
  Slot slots_[PipeTransferSlots] = {};
  ULONG framesScheduled_ = 0;
  volatile ULONG startFrameBase_ = 0;
  ULONG dataPipeCount_ = 0;
  ULONGLONG sampleTotal_ = 0;
  volatile LONG statusFlags_ = 0;
  volatile UCHAR feedbackValid_ = 0;
  ULONG badFeedbackCount_ = 0;
  ULONG feedbackRestarts_ = 0;
  SHORT implicit_[ImplicitEntries] = {};
  volatile ULONGLONG implicitWritten_ = 0;
  volatile ULONGLONG implicitRead_ = 0;
  LONG windowSum_ = 0;
  LONG windowSize_ = 0;
  LONGLONG lagMaximum_ = 0;
  LONGLONG lagMinimum_ = 0;
  LONGLONG lastLag_ = -1;
  LONG framesSinceStart_ = FramesBeforeLagTracking;
  LONG lagPeak_ = 1;
  KSPIN_LOCK ringLock_ = 0;
  KSPIN_LOCK cancelLock_ = 0;
  volatile PKTHREAD cancelOwner_ = nullptr;
};
