/*
 * Runs the streaming side of a KS pin. Caller requests are locked into frames, queued, and offered
 * to the driver's Process through stream pointers. Each open pin has one PinStream in a global
 * map, used in the order Create, Submit and pointer calls, Stop or Close, then Delete. The leading
 * edge walks the frame queue, and clones hold frames back. A request completes once every one of
 * its frames has left the queue and lost its last clone. lock_ guards the queue, pointers and
 * requests, and it is released before the driver is called or callers are told; processLock_ lets
 * only one thread run Process at a time.
 */
#include "Platform/Ks/KsStreaming.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Ks/KsObjects.h"
#include "Platform/Ks/KsStreamHeaders.h"
#include "Platform/Ks/KsStreamingInternal.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace Platform::Ks::Internal {

namespace {

// Clone allocates with this tag and FreeRecord frees with it, so the two must match.
constexpr ULONG StreamPointerTag = PoolTag("KsSp");

struct StreamRequest;

// One per header. A frame completes only when it is no longer Queued and Clones is zero.
struct StreamFrame {
  LockedFrame Locked;
  StreamRequest* Request;
  // Live clones that point at this frame; each one keeps the frame from completing.
  ULONG Clones = 0;
  bool Queued = true;  // not yet passed by the leading edge
};

// Open counts down in FrameReleased, and at zero the request moves to the finished list.
struct StreamRequest {
  bool Read;
  std::vector<StreamFrame> Frames;
  // Complete uses these as the base of the headers it writes back, so only the fields the pin
  // reports change.
  std::vector<KSSTREAM_HEADER> UserCopies;  // the caller's headers as they came
  // Where a read's answers are copied back in Complete.
  void* UserHeaders;
  size_t Open;  // frames not yet complete
  // SetStatus stores only the first failure; later failures do not overwrite it.
  NTSTATUS Status = STATUS_SUCCESS;
  bool Cancelled = false;
  StreamDone Done;
};

class PinStream;

// The leading edge, or a clone in pool memory with its context bytes after it.
struct PointerRecord {
  // Must stay the first member: RecordOf turns the driver's PKSSTREAM_POINTER back into its record
  // by reinterpret_cast.
  KSSTREAM_POINTER Pointer;
  PinStream* Stream;
  StreamFrame* Frame;
  PFNKSSTREAMPOINTER Cancel;
  // While the leading edge is locked, CancelRequest leaves its frame, and Unlock later moves it
  // on.
  bool Locked;
  bool LeadingEdge;
  // Set by Delete. The pool memory stays while CancelHolds is above zero, and RunCancelCallbacks
  // frees it afterwards.
  bool Deleted;
  bool CancelCalled;  // the cancel callback runs once
  int CancelHolds;  // cancel callbacks under way; the record stays until they are back
};

PointerRecord* RecordOf(PKSSTREAM_POINTER pointer) {
  PLATFORM_CHECK(pointer != nullptr, "KS: null stream pointer");
  return reinterpret_cast<PointerRecord*>(pointer);
}

// The reference clock set on a pin.
class PinClock final : public IKsReferenceClock {
 public:
  // Answers every time query from the given function. It starts with one reference, held by
  // PinStream's clock_, and deletes itself when Release brings the count to zero.
  explicit PinClock(std::function<LONGLONG()> time) : time_(std::move(time)) {}
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  LONGLONG GetTime() override { return time_(); }
  LONGLONG GetPhysicalTime() override { return time_(); }
  LONGLONG GetCorrelatedTime(LONGLONG* systemTime) override {
    // The paired system time is the performance counter, read just before the clock time.
    if (systemTime != nullptr) *systemTime = KeQueryPerformanceCounter(nullptr).QuadPart;
    return time_();
  }
  LONGLONG GetCorrelatedPhysicalTime(LONGLONG* systemTime) override { return GetCorrelatedTime(systemTime); }
  NTSTATUS GetResolution(KSRESOLUTION* resolution) override {
    if (resolution == nullptr) return STATUS_INVALID_PARAMETER;
    *resolution = KSRESOLUTION{1, 0};
    return STATUS_SUCCESS;
  }
  NTSTATUS GetState(KSSTATE* state) override {
    if (state == nullptr) return STATUS_INVALID_PARAMETER;
    *state = KSSTATE_RUN;
    return STATUS_SUCCESS;
  }

 private:
  // A private destructor means the clock can be destroyed only through Release.
  ~PinClock() = default;
  std::atomic<ULONG> references_{1};
  std::function<LONGLONG()> time_;
};

using Finished = std::vector<std::unique_ptr<StreamRequest>>;

// Derives from enable_shared_from_this so AttemptLater's deferred callback can hold a weak
// reference and skip a stream already erased.
class PinStream : public std::enable_shared_from_this<PinStream> {
 public:
  // The leading edge lives inside the stream and starts pointing at no frame, so LeadingEdge
  // returns null until a request arrives.
  explicit PinStream(OpenObject* object) : pin_(&object->Pin) {
    leading_ = PointerRecord{};
    leading_.Stream = this;
    leading_.LeadingEdge = true;
    leading_.Pointer.Pin = pin_;
    PointAt(leading_, nullptr);
  }

  ~PinStream() {
    for (PointerRecord* clone : clones_) FreeRecord(clone);
    if (clock_ != nullptr) clock_->Release();
  }

  PKSPIN Pin() const { return pin_; }
  // True for an output pin. It decides which direction requests must take and which offset the
  // pointers advance.
  bool ProducesData() const { return pin_->DataFlow == KSPIN_DATAFLOW_OUT; }

  const KSPIN_DISPATCH* Dispatch() const { return pin_->Descriptor->Dispatch; }
  ULONG Flags() const { return pin_->Descriptor->Flags; }

  // ---- requests ----

  NTSTATUS Submit(bool read, KPROCESSOR_MODE mode, const void* headers, ULONG size, void* userHeaders,
                  StreamDone done) {
    if (Dispatch() == nullptr || Dispatch()->Process == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    // Read requests are accepted only by output pins, and write requests only by input pins.
    if (read != ProducesData()) return STATUS_INVALID_DEVICE_REQUEST;
    // Checked here so a stopped pin locks no pages, and checked again under lock_ because a stop
    // may land while the pages are being locked.
    if (state_.load() == KSSTATE_STOP) return STATUS_INVALID_DEVICE_STATE;
    std::vector<LockedFrame> locked;
    NTSTATUS status = LockStreamFrames(headers, size, read, mode, ThreadIs32Bit(), &locked);
    if (!NT_SUCCESS(status)) return status;
    auto request = std::make_unique<StreamRequest>();
    request->Read = read;
    // LockStreamFrames succeeded, so size is exactly locked.size() headers and the memcpy fills
    // UserCopies exactly.
    request->UserCopies.resize(locked.size());
    std::memcpy(request->UserCopies.data(), headers, size);
    request->UserHeaders = userHeaders;
    request->Open = locked.size();
    request->Done = std::move(done);
    // The reserve keeps Frames from reallocating; queue_ and the stream pointers hold raw
    // addresses of these frames.
    request->Frames.reserve(locked.size());
    for (const LockedFrame& frame : locked) request->Frames.push_back(StreamFrame{frame, request.get()});
    bool arrivedInEmptyQueue = false;
    {
      std::lock_guard lock(lock_);
      if (state_.load() == KSSTATE_STOP) {
        // The request's frames hold copies of these MDLs, so releasing `locked` unlocks every page
        // before the request is dropped.
        ReleaseStreamFrames(&locked);
        return STATUS_INVALID_DEVICE_STATE;
      }
      arrivedInEmptyQueue = queue_.empty();
      for (StreamFrame& frame : request->Frames) queue_.push_back(&frame);
      // The leading edge moves onto a new frame only when it had none; otherwise the new frames
      // wait behind it.
      if (leading_.Frame == nullptr) PointAt(leading_, queue_.front());
      requests_.push_back(std::move(request));
    }
    const ULONG flags = Flags();
    // For example, without INITIATE_PROCESSING_ON_EVERY_ARRIVAL and with frames already queued, no
    // attempt is made; Process reaches the new frames as the leading edge advances.
    const bool initiates = arrivedInEmptyQueue || (flags & KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL) != 0;
    if ((flags & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0 && initiates) Attempt(true);
    // The caller learns the outcome later through Done, called from Complete.
    return STATUS_PENDING;
  }

  // `stopped`: the pin is in STOP, so no Process works on a locked leading edge any more and its
  // frame goes too.
  size_t CancelAll(bool stopped) {
    // Returns the number of requests not cancelled before this call, so a repeated cancel counts
    // 0.
    Finished finished;
    std::vector<PointerRecord*> callbacks;
    size_t count = 0;
    {
      std::lock_guard lock(lock_);
      std::vector<StreamRequest*> live;
      for (auto& request : requests_) {
        if (!request->Cancelled) ++count;
        // A stopped pin also sweeps requests cancelled before whose frames it still had.
        if (!request->Cancelled || stopped) live.push_back(request.get());
      }
      // On a stop, the locked leading edge no longer protects its frame, so CancelRequest takes
      // that frame as well.
      if (stopped) leading_.Locked = false;
      for (StreamRequest* request : live) CancelRequest(request, finished, callbacks);
    }
    // Runs outside lock_ because the driver's callback may call Delete, which takes lock_.
    RunCancelCallbacks(callbacks);
    Complete(finished);
    return count;
  }

  void WaitUntilDrained() {
    std::unique_lock lock(lock_);
    // completing_ covers requests already off requests_ whose callers are still being told.
    drained_.wait(lock, [this] { return requests_.empty() && completing_ == 0; });
  }

  size_t Pending() {
    std::lock_guard lock(lock_);
    return requests_.size();
  }

  // ---- states ----

  KSSTATE State() const { return state_.load(); }

  // Walks one state at a time under the filter's control lock: STOP to RUN calls SetDeviceState
  // for ACQUIRE, PAUSE, then RUN. Unforced, a failing step stops the walk before that state is
  // stored. Forced, the state is stored anyway and the walk goes on, keeping the first failure.
  NTSTATUS SetState(KSSTATE target, bool forced) {
    PKSFILTER filter = KsPinGetParentFilter(pin_);
    KsAcquireControl(filter);
    NTSTATUS status = STATUS_SUCCESS;
    while (state_.load() != target) {
      const KSSTATE from = state_.load();
      const auto to = static_cast<KSSTATE>(target > from ? from + 1 : from - 1);
      NTSTATUS step = STATUS_SUCCESS;
      if (Dispatch() != nullptr && Dispatch()->SetDeviceState != nullptr) step = Dispatch()->SetDeviceState(pin_, to, from);
      if (!NT_SUCCESS(step)) {
        status = step;
        if (!forced) break;
      }
      {
        std::lock_guard lock(lock_);
        state_.store(to);
        // Stored under lock_ so Submit's second check cannot queue frames after a stop has swept
        // the queue.
        pin_->DeviceState = to;
      }
      // Each time STOP is reached, every request goes, including the frame under a locked leading
      // edge.
      if (to == KSSTATE_STOP) CancelAll(true);
    }
    KsReleaseControl(filter);
    // Frames may have waited while Process was not allowed, so a successful change tries once.
    if (NT_SUCCESS(status) && (Flags() & KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING) == 0) Attempt(true);
    return status;
  }

  // ---- processing ----

  // `withFrame`: only when a frame is at the leading edge (KS's own attempts).
  void Attempt(bool withFrame) {
    // If another thread is already in Process, this call only sets again_, and that thread makes
    // one more pass.
    if (withFrame && LeadingFrame() == nullptr) return;
    {
      std::lock_guard lock(processLock_);
      if (closed_) return;
      if (processing_) {
        again_ = true;
        return;
      }
      processing_ = true;
    }
    for (;;) {
      bool more = false;
      if (MayProcess()) {
        StreamFrame* before = LeadingFrame();
        const NTSTATUS status = CallProcess();
        StreamFrame* after = LeadingFrame();
        // Another pass runs only when Process returned STATUS_SUCCESS and left the leading edge on
        // a different frame. For example, A to B loops on B, while STATUS_PENDING or an empty
        // queue ends the loop.
        more = status == STATUS_SUCCESS && after != nullptr && after != before;
      }
      std::lock_guard lock(processLock_);
      if ((again_ || more) && !closed_) {
        again_ = false;
        continue;
      }
      again_ = false;
      processing_ = false;
      // Wakes Close, which waits until no pass is running.
      processIdle_.notify_all();
      return;
    }
  }

  void AttemptLater() {
    PLATFORM_CHECK((Flags() & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0,
                   "KsPinAttemptProcessing: asynchronous attempts need a pin that processes at DISPATCH_LEVEL");
    // If DeletePinStream has dropped the stream before the callback runs, lock() fails and the
    // attempt is skipped.
    std::weak_ptr<PinStream> self = weak_from_this();
    Platform::Kernel::QueueDispatchCallback([self] {
      if (auto stream = self.lock()) stream->Attempt(false);
    });
  }

  void Close() {
    std::unique_lock lock(processLock_);
    closed_ = true;
    // After this, no new attempt starts, and a running pass finishes before Close returns.
    processIdle_.wait(lock, [this] { return !processing_; });
  }

  // ---- stream pointers ----

  PKSSTREAM_POINTER LeadingEdge(KSSTREAM_POINTER_STATE state) {
    std::lock_guard lock(lock_);
    if (leading_.Frame == nullptr) return nullptr;
    // Asking for the locked state marks the leading edge locked, so a cancel leaves its frame
    // until Unlock.
    if (state == KSSTREAM_POINTER_STATE_LOCKED) leading_.Locked = true;
    return &leading_.Pointer;
  }

  PKSSTREAM_POINTER FirstClone() {
    std::lock_guard lock(lock_);
    for (PointerRecord* clone : clones_) {
      if (!clone->Deleted) return &clone->Pointer;
    }
    return nullptr;
  }

  // Returns the first clone after `record` in creation order that is not deleted; null when
  // `record` is not listed or is the last.
  PKSSTREAM_POINTER NextClone(PointerRecord* record) {
    std::lock_guard lock(lock_);
    bool past = false;
    for (PointerRecord* clone : clones_) {
      if (past && !clone->Deleted) return &clone->Pointer;
      if (clone == record) past = true;
    }
    return nullptr;
  }

  NTSTATUS Lock(PointerRecord* record) {
    NTSTATUS status = STATUS_SUCCESS;
    {
      std::lock_guard lock(lock_);
      // A pointer with no frame, or one whose request was cancelled, cannot be locked.
      if (record->Frame == nullptr || record->Frame->Request->Cancelled) {
        status = STATUS_DEVICE_NOT_READY;
      } else {
        record->Locked = true;
      }
    }
    return status;
  }

  void Unlock(PointerRecord* record, bool eject) {
    Finished finished;
    {
      std::lock_guard lock(lock_);
      record->Locked = false;
      // Unlocking the leading edge moves it on when ejecting or when its request was cancelled
      // while it was locked, since CancelRequest skipped that frame.
      if (record->LeadingEdge && record->Frame != nullptr && (eject || record->Frame->Request->Cancelled)) {
        AdvanceLeading(finished);
      }
    }
    Complete(finished);
  }

  NTSTATUS Advance(PointerRecord* record) {
    Finished finished;
    NTSTATUS status;
    {
      std::lock_guard lock(lock_);
      status = MoveOn(record, finished);
    }
    Complete(finished);
    return status;
  }

  NTSTATUS AdvanceOffsets(PointerRecord* record, ULONG inUsed, ULONG outUsed, bool eject) {
    Finished finished;
    NTSTATUS status = STATUS_SUCCESS;
    {
      std::lock_guard lock(lock_);
      PLATFORM_CHECK(record->Frame != nullptr, "KsStreamPointerAdvanceOffsets: the pointer has no frame");
      KSSTREAM_POINTER& pointer = record->Pointer;
      PLATFORM_CHECK(inUsed <= pointer.OffsetIn.Remaining && outUsed <= pointer.OffsetOut.Remaining,
                     "KsStreamPointerAdvanceOffsets: %u in and %u out beyond the %u and %u remaining", inUsed,
                     outUsed, pointer.OffsetIn.Remaining, pointer.OffsetOut.Remaining);
      Move(pointer.OffsetIn, inUsed);
      Move(pointer.OffsetOut, outUsed);
      if (ProducesData()) {
        // For an output pin, DataUsed is the number of bytes written so far. For example, with a
        // FrameExtent of 4096, outUsed 1000 then 500 leaves Remaining 2596 and DataUsed 1500.
        record->Frame->Locked.Header.DataUsed = pointer.OffsetOut.Count - pointer.OffsetOut.Remaining;
      }
      // Only the leading edge actually moves on; a clone whose offset runs out gets
      // STATUS_DEVICE_NOT_READY from MoveOn.
      if (eject || pointer.Offset->Remaining == 0) status = MoveOn(record, finished);
    }
    Complete(finished);
    return status;
  }

  NTSTATUS Clone(PointerRecord* source, PFNKSSTREAMPOINTER cancel, ULONG contextSize, PKSSTREAM_POINTER* result) {
    *result = nullptr;
    // Rounds the record size up to max_align_t alignment so the context bytes after it are
    // aligned; for example, a 120-byte record with 16-byte alignment puts the context at 128.
    const size_t contextOffset = (sizeof(PointerRecord) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    void* memory = ExAllocatePoolWithTag(NonPagedPoolNx, contextOffset + contextSize, StreamPointerTag);
    if (memory == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // The allocation happens before lock_ is taken and is given back if the source has no frame.
    std::lock_guard lock(lock_);
    if (source->Frame == nullptr) {
      ExFreePoolWithTag(memory, StreamPointerTag);
      return STATUS_DEVICE_NOT_READY;
    }
    std::memset(memory, 0, contextOffset + contextSize);
    // The clone starts with the source's frame, offsets and Locked flag; the fields below that
    // refer into the record are then reset for the clone.
    auto* clone = new (memory) PointerRecord(*source);
    // Offset must point into the clone's own offsets, not into the source's.
    clone->Pointer.Offset = ProducesData() ? &clone->Pointer.OffsetOut : &clone->Pointer.OffsetIn;
    clone->Pointer.Context = contextSize != 0 ? static_cast<unsigned char*>(memory) + contextOffset : nullptr;
    clone->Cancel = cancel;
    clone->LeadingEdge = false;
    clone->Deleted = false;
    clone->CancelCalled = false;
    clone->CancelHolds = 0;
    // This count keeps the frame, and so its request, from completing while the clone exists.
    ++clone->Frame->Clones;
    clones_.push_back(clone);
    *result = &clone->Pointer;
    return STATUS_SUCCESS;
  }

  void Delete(PointerRecord* record) {
    PLATFORM_CHECK(!record->LeadingEdge, "KsStreamPointerDelete: the leading edge is not a clone");
    Finished finished;
    {
      std::lock_guard lock(lock_);
      // A second delete returns here without touching Clones, so the frame is not released twice.
      if (record->Deleted) return;  // a cancel callback racing the driver's own delete
      record->Deleted = true;
      clones_.remove(record);
      StreamFrame* frame = record->Frame;
      --frame->Clones;
      // If this clone was the last hold on its frame, the frame and perhaps its request complete.
      FrameReleased(frame, finished);
      // If a cancel callback is still running with this record, RunCancelCallbacks frees it when
      // the callback returns.
      if (record->CancelHolds == 0) FreeRecord(record);
    }
    Complete(finished);
  }

  void SetStatus(PointerRecord* record, NTSTATUS status) {
    std::lock_guard lock(lock_);
    if (record->Frame == nullptr) return;
    StreamRequest* request = record->Frame->Request;
    if (NT_SUCCESS(request->Status) && !NT_SUCCESS(status)) request->Status = status;
  }

  // ---- clock ----

  NTSTATUS GetClock(PIKSREFERENCECLOCK* clock) {
    std::lock_guard lock(clockLock_);
    *clock = clock_;
    if (clock_ == nullptr) return STATUS_DEVICE_NOT_READY;
    clock_->AddRef();
    return STATUS_SUCCESS;
  }

  void SetClock(std::function<LONGLONG()> time) {
    // An empty function removes the clock, and GetClock then answers STATUS_DEVICE_NOT_READY.
    PinClock* replacement = time ? new PinClock(std::move(time)) : nullptr;
    IKsReferenceClock* old;
    {
      std::lock_guard lock(clockLock_);
      old = clock_;
      clock_ = replacement;
    }
    // The old clock is released outside clockLock_; a GetClock caller that took a reference keeps
    // its clock alive.
    if (old != nullptr) old->Release();
  }

 private:
  static void Move(KSSTREAM_POINTER_OFFSET& offset, ULONG used) {
    if (used == 0) return;
    offset.Data += used;
    offset.Remaining -= used;
  }

  // An input pin's pointer covers the data already in the frame (DataUsed), and an output pin's
  // covers the whole FrameExtent to fill.
  void PointAt(PointerRecord& record, StreamFrame* frame) {
    record.Frame = frame;
    KSSTREAM_POINTER& pointer = record.Pointer;
    pointer.StreamHeader = frame != nullptr ? &frame->Locked.Header : nullptr;
    pointer.OffsetIn = {};
    pointer.OffsetOut = {};
    pointer.Offset = ProducesData() ? &pointer.OffsetOut : &pointer.OffsetIn;
    if (frame == nullptr) return;
    const KSSTREAM_HEADER& header = frame->Locked.Header;
    auto* data = static_cast<PUCHAR>(header.Data);
    if (ProducesData()) {
      pointer.OffsetOut = {data, header.FrameExtent, header.FrameExtent};
    } else {
      pointer.OffsetIn = {data, header.DataUsed, header.DataUsed};
    }
  }

  StreamFrame* LeadingFrame() {
    std::lock_guard lock(lock_);
    return leading_.Frame;
  }

  bool MayProcess() const {
    if (Dispatch() == nullptr || Dispatch()->Process == nullptr) return false;
    const KSSTATE state = state_.load();
    if (state == KSSTATE_RUN) return true;
    // Process runs in RUN, and in PAUSE unless the pin asks for RUN only.
    return state == KSSTATE_PAUSE && (Flags() & KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY) == 0;
  }

  NTSTATUS CallProcess() {
    if ((Flags() & KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING) != 0) {
      // A pin flagged for DISPATCH_LEVEL processing has Process called with the IRQL raised for
      // the duration of the call.
      Platform::Kernel::ScopedIrql level(DISPATCH_LEVEL);
      return Dispatch()->Process(pin_);
    }
    Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "Process of a pin that processes at PASSIVE_LEVEL");
    return Dispatch()->Process(pin_);
  }

  // Under lock_: the leading edge leaves its frame for the next one.
  NTSTATUS AdvanceLeading(Finished& finished) {
    // This relies on the leading edge's frame being queue_.front(); both change together here and
    // in Submit.
    StreamFrame* frame = leading_.Frame;
    queue_.pop_front();
    frame->Queued = false;
    FrameReleased(frame, finished);
    if (queue_.empty()) {
      PointAt(leading_, nullptr);
      leading_.Locked = false;
      // An empty queue leaves the leading edge with no frame; the next Submit points it at the new
      // front.
      return STATUS_DEVICE_NOT_READY;
    }
    PointAt(leading_, queue_.front());
    return STATUS_SUCCESS;
  }

  NTSTATUS MoveOn(PointerRecord* record, Finished& finished) {
    // Clones and a frameless leading edge do not move.
    if (!record->LeadingEdge || record->Frame == nullptr) return STATUS_DEVICE_NOT_READY;
    return AdvanceLeading(finished);
  }

  // Under lock_: a frame nobody holds any more completes, and with its last frame the request.
  void FrameReleased(StreamFrame* frame, Finished& finished) {
    // A frame still queued or still held by a clone stays, and its request stays open.
    if (frame->Queued || frame->Clones != 0) return;
    StreamRequest* request = frame->Request;
    if (--request->Open != 0) return;
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
      if (it->get() != request) continue;
      finished.push_back(std::move(*it));
      requests_.erase(it);
      // Counted so WaitUntilDrained keeps waiting until Complete has called Done.
      ++completing_;
      return;
    }
  }

  // Under lock_: frames nobody works on leave the queue; clones with a callback are collected.
  void CancelRequest(StreamRequest* request, Finished& finished, std::vector<PointerRecord*>& callbacks) {
    request->Cancelled = true;
    for (PointerRecord* clone : clones_) {
      // Each clone's callback is collected once, even across repeated cancels.
      if (clone->Frame->Request != request || clone->Cancel == nullptr || clone->Deleted || clone->CancelCalled) continue;
      clone->CancelCalled = true;
      // Holds the record in memory in case the driver deletes the clone from its own callback.
      ++clone->CancelHolds;
      callbacks.push_back(clone);
    }
    // Taken last: completing the request's final frame hands the request over to `finished`.
    for (StreamFrame& frame : request->Frames) {
      if (!frame.Queued) continue;
      if (leading_.Frame == &frame) {
        if (leading_.Locked) continue;  // the driver works on it; it goes when unlocked
        AdvanceLeading(finished);
        continue;
      }
      // A frame behind the leading edge is taken out of the queue directly; a linear search is
      // used.
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (*it != &frame) continue;
        queue_.erase(it);
        break;
      }
      frame.Queued = false;
      FrameReleased(&frame, finished);
    }
  }

  void RunCancelCallbacks(const std::vector<PointerRecord*>& callbacks) {
    for (PointerRecord* clone : callbacks) {
      clone->Cancel(&clone->Pointer);
      std::lock_guard lock(lock_);
      if (--clone->CancelHolds == 0 && clone->Deleted) FreeRecord(clone);
    }
  }

  static void FreeRecord(PointerRecord* record) {
    record->~PointerRecord();
    ExFreePoolWithTag(record, StreamPointerTag);
  }

  // Outside lock_: gives finished requests back to their callers.
  void Complete(Finished& finished) {
    if (finished.empty()) return;
    for (auto& request : finished) {
      // The caller is told the size of its whole header array, whatever the outcome.
      const ULONG_PTR information = request->UserCopies.size() * sizeof(KSSTREAM_HEADER);
      NTSTATUS status = request->Status;
      // A cancelled request with no failure reported completes as STATUS_CANCELLED.
      if (NT_SUCCESS(status) && request->Cancelled) status = STATUS_CANCELLED;
      // A read copies back only the timing, flags and DataUsed the pin set; every other field
      // stays as the caller sent it.
      if (request->Read) {
        auto* user = static_cast<KSSTREAM_HEADER*>(request->UserHeaders);
        for (size_t i = 0; i < request->Frames.size(); ++i) {
          KSSTREAM_HEADER answer = request->UserCopies[i];
          const KSSTREAM_HEADER& seen = request->Frames[i].Locked.Header;
          answer.TypeSpecificFlags = seen.TypeSpecificFlags;
          answer.PresentationTime = seen.PresentationTime;
          answer.Duration = seen.Duration;
          answer.DataUsed = seen.DataUsed;
          answer.OptionsFlags = seen.OptionsFlags;
          std::memcpy(&user[i], &answer, sizeof(answer));
        }
      }
      std::vector<LockedFrame> locked;
      for (StreamFrame& frame : request->Frames) locked.push_back(frame.Locked);
      // Pages are unlocked only after the answers have been copied back.
      ReleaseStreamFrames(&locked);
      request->Done(status, information);
    }
    const size_t count = finished.size();
    finished.clear();
    // The last touch of this record: a close waiting for the drain may delete it once this is done.
    std::lock_guard lock(lock_);
    completing_ -= count;
    drained_.notify_all();
  }

  PKSPIN pin_;
  std::atomic<KSSTATE> state_{KSSTATE_STOP};

  // Also must not be held while Complete calls Done.
  std::mutex lock_;  // the queue, the pointers and the requests; never held while calling the driver
  std::condition_variable drained_;
  std::deque<StreamFrame*> queue_;  // from the leading edge's frame on
  PointerRecord leading_;
  std::list<PointerRecord*> clones_;  // in the order they were made
  std::list<std::unique_ptr<StreamRequest>> requests_;
  size_t completing_ = 0;  // requests taken off requests_ whose callers are being told

  std::mutex processLock_;
  std::condition_variable processIdle_;
  bool processing_ = false;
  bool again_ = false;
  bool closed_ = false;

  std::mutex clockLock_;
  IKsReferenceClock* clock_ = nullptr;
};

// Guards only the map; each stream guards its own state.
std::mutex& StreamsLock() {
  static std::mutex lock;
  return lock;
}

std::map<PKSPIN, std::shared_ptr<PinStream>>& Streams() {
  static std::map<PKSPIN, std::shared_ptr<PinStream>> streams;
  return streams;
}

// Returns a shared_ptr, so the stream stays alive through the call even if DeletePinStream erases
// it at the same time.
std::shared_ptr<PinStream> StreamOf(PKSPIN pin) {
  std::lock_guard lock(StreamsLock());
  auto found = Streams().find(pin);
  PLATFORM_CHECK(found != Streams().end(), "KS: %p is not an open pin", static_cast<void*>(pin));
  return found->second;
}

PinStream* StreamOfPointer(PKSSTREAM_POINTER pointer) { return RecordOf(pointer)->Stream; }

}  // namespace

void CreatePinStream(OpenObject* pin) {
  std::lock_guard lock(StreamsLock());
  // A second create for the same pin replaces the earlier stream.
  Streams()[&pin->Pin] = std::make_shared<PinStream>(pin);
}

// Cancels first, then forces a stop, which sweeps again and takes a locked leading frame too. It
// then waits until every caller has been told.
void StopPinStream(OpenObject* pin) {
  std::shared_ptr<PinStream> stream = StreamOf(&pin->Pin);
  stream->CancelAll(false);
  stream->SetState(KSSTATE_STOP, true);
  stream->WaitUntilDrained();
}

void ClosePinStream(OpenObject* pin) {
  StopPinStream(pin);
  StreamOf(&pin->Pin)->Close();
}

// The stream is destroyed when the last shared_ptr held by a caller goes away.
void DeletePinStream(OpenObject* pin) {
  std::lock_guard lock(StreamsLock());
  Streams().erase(&pin->Pin);
}

NTSTATUS SubmitStreamRequest(OpenObject* object, bool read, KPROCESSOR_MODE mode, const void* headers, ULONG size,
                             void* userHeaders, StreamDone done) {
  if (object->ObjectKind != OpenObject::Kind::Pin) return STATUS_INVALID_DEVICE_REQUEST;
  return StreamOf(&object->Pin)->Submit(read, mode, headers, size, userHeaders, std::move(done));
}

size_t CancelStreamRequests(OpenObject* object) {
  if (object->ObjectKind != OpenObject::Kind::Pin) return 0;
  return StreamOf(&object->Pin)->CancelAll(false);
}

// Handles only GET and SET of the connection state on a pin. For anything else, handled stays
// false with STATUS_SUCCESS, so the request can be answered elsewhere.
NTSTATUS AnswerConnectionState(OpenObject* object, const void* input, ULONG inputSize, void* output, ULONG outputSize,
                               ULONG_PTR* information, bool* handled) {
  *handled = false;
  if (object->ObjectKind != OpenObject::Kind::Pin || inputSize < sizeof(KSPROPERTY)) return STATUS_SUCCESS;
  KSPROPERTY request;
  std::memcpy(&request, input, sizeof(request));
  if (request.Set != KSPROPSETID_Connection || request.Id != KSPROPERTY_CONNECTION_STATE) return STATUS_SUCCESS;
  if (request.Flags != KSPROPERTY_TYPE_GET && request.Flags != KSPROPERTY_TYPE_SET) return STATUS_SUCCESS;
  *handled = true;
  *information = sizeof(KSSTATE);
  // A GET with an empty buffer gets STATUS_BUFFER_OVERFLOW and the 4-byte size; a short buffer, or
  // an empty one on SET, gets STATUS_BUFFER_TOO_SMALL.
  if (outputSize == 0 && request.Flags == KSPROPERTY_TYPE_GET) return STATUS_BUFFER_OVERFLOW;
  if (outputSize < sizeof(KSSTATE)) return STATUS_BUFFER_TOO_SMALL;
  std::shared_ptr<PinStream> stream = StreamOf(&object->Pin);
  if (request.Flags == KSPROPERTY_TYPE_GET) {
    const KSSTATE state = stream->State();
    std::memcpy(output, &state, sizeof(state));
    return STATUS_SUCCESS;
  }
  *information = 0;
  ULONG value;
  // For a SET, the data buffer holds the state to move to.
  std::memcpy(&value, output, sizeof(value));
  // Values above RUN are rejected, so SetState only ever sees STOP through RUN.
  if (value > KSSTATE_RUN) return STATUS_INVALID_PARAMETER;
  return stream->SetState(static_cast<KSSTATE>(value), false);
}

}  // namespace Platform::Ks::Internal

using Platform::Ks::Internal::RecordOf;
using Platform::Ks::Internal::StreamOf;
using Platform::Ks::Internal::StreamOfPointer;

void KsPinAttemptProcessing(PKSPIN pin, BOOLEAN asynchronous) {
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsPinAttemptProcessing");
  auto stream = StreamOf(pin);
  if (asynchronous) {
    // Asynchronous attempts require a pin flagged for DISPATCH_LEVEL processing; AttemptLater
    // enforces this.
    stream->AttemptLater();
  } else {
    stream->Attempt(false);
  }
}

PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE state) {
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsPinGetLeadingEdgeStreamPointer");
  return StreamOf(pin)->LeadingEdge(state);
}

PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN pin) { return StreamOf(pin)->FirstClone(); }

PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER streamPointer) {
  return StreamOfPointer(streamPointer)->NextClone(RecordOf(streamPointer));
}

NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER streamPointer) {
  return StreamOfPointer(streamPointer)->Lock(RecordOf(streamPointer));
}

void KsStreamPointerUnlock(PKSSTREAM_POINTER streamPointer, BOOLEAN eject) {
  StreamOfPointer(streamPointer)->Unlock(RecordOf(streamPointer), eject != FALSE);
}

NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER streamPointer) {
  return StreamOfPointer(streamPointer)->Advance(RecordOf(streamPointer));
}

NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed, BOOLEAN eject) {
  return StreamOfPointer(streamPointer)->AdvanceOffsets(RecordOf(streamPointer), inUsed, outUsed, eject != FALSE);
}

void KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed,
                                            BOOLEAN eject) {
  auto* stream = StreamOfPointer(streamPointer);
  auto* record = RecordOf(streamPointer);
  const NTSTATUS status = stream->AdvanceOffsets(record, inUsed, outUsed, eject != FALSE);
  // STATUS_DEVICE_NOT_READY here means the leading edge has already left its last frame, so
  // nothing is left to unlock.
  if (status != STATUS_DEVICE_NOT_READY) stream->Unlock(record, FALSE);
}

NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER streamPointer, PFNKSSTREAMPOINTER cancelCallback, ULONG contextSize,
                              PKSSTREAM_POINTER* cloneStreamPointer) {
  PLATFORM_CHECK(cloneStreamPointer != nullptr, "KsStreamPointerClone: null out pointer");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsStreamPointerClone");
  return StreamOfPointer(streamPointer)->Clone(RecordOf(streamPointer), cancelCallback, contextSize, cloneStreamPointer);
}

void KsStreamPointerDelete(PKSSTREAM_POINTER streamPointer) {
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KsStreamPointerDelete");
  StreamOfPointer(streamPointer)->Delete(RecordOf(streamPointer));
}

NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER streamPointer, NTSTATUS status) {
  StreamOfPointer(streamPointer)->SetStatus(RecordOf(streamPointer), status);
  // Always reports success, even when the pointer has no frame and the status is dropped.
  return STATUS_SUCCESS;
}

NTSTATUS KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK* interface) {
  PLATFORM_CHECK(interface != nullptr, "KsPinGetReferenceClockInterface: null out pointer");
  return StreamOf(pin)->GetClock(interface);
}

namespace Platform::Ks {

void SetPinClock(PKSPIN pin, std::function<LONGLONG()> time) { StreamOf(pin)->SetClock(std::move(time)); }

size_t PendingStreamRequests(PKSPIN pin) { return StreamOf(pin)->Pending(); }

}  // namespace Platform::Ks
