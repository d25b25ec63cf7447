// Streaming through pins (pin-centric processing): the frames a client queues on a pin with
// IOCTL_KS_WRITE_STREAM or IOCTL_KS_READ_STREAM, the stream pointers a minidriver walks them with,
// its Process dispatch, the pin's state changes through the connection-state property, and the
// pin's reference clock.
//
// Frames: each KSSTREAM_HEADER of a request is one frame. The driver sees a kernel copy of the
// header whose Data is the system mapping of the client's locked buffer. A frame completes once
// the leading edge has moved past it and no clone refers to it; a request completes when all its
// frames have, with the first error status a stream pointer set on one of them (KsStreamPointer-
// SetStatusCode), else STATUS_CANCELLED when it was cancelled, else STATUS_SUCCESS. A read's
// headers go back to the client with DataUsed, OptionsFlags, PresentationTime, Duration and
// TypeSpecificFlags as the driver left them. Frames are refused while the pin is in STOP.
//
// Offsets: a pin of data flow in (it consumes) walks OffsetIn over the DataUsed bytes of a frame, a
// pin of data flow out (it produces) walks OffsetOut over FrameExtent; Offset points at the one
// that applies, the other is zero. Advancing OffsetOut sets the header's DataUsed to the bytes
// produced so far. When the applicable offset runs out, or on eject, the leading edge moves to the
// next frame; a clone stays on its frame (STATUS_DEVICE_NOT_READY).
//
// The leading edge: KsPinGetLeadingEdgeStreamPointer answers null when no frame is at the leading
// edge. Moving past the last queued frame answers STATUS_DEVICE_NOT_READY and leaves the leading
// edge empty and unlocked; the next frame queued becomes its frame, unlocked.
//
// Processing: Process runs one call at a time per pin, at DISPATCH_LEVEL for pins with
// KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING, else at PASSIVE_LEVEL; only in PAUSE and RUN, and with
// KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY only in RUN. A frame arriving in an empty queue (any frame
// with KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL), and a change into a state that processes
// with a frame at the leading edge, start processing in the caller's context unless the pin has
// KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING; KsPinAttemptProcessing calls Process even with no frame
// queued. An attempt made while Process runs makes it run once more after it returns. A Process
// answering success runs again while it moved the leading edge and a frame is still there; one
// answering STATUS_PENDING with frames left is not called for the frames that arrive behind them:
// the pin calls KsPinAttemptProcessing once it can go on.
//
// States: a change from user mode goes one step at a time (STOP, ACQUIRE, PAUSE, RUN) through the
// pin's SetDeviceState under the filter's control mutex; a refused step ends the change there with
// its status. On reaching STOP every queued request is cancelled: frames nobody holds complete at
// once (the leading edge's too, locked or not), clones with a cancel callback get it, and frames
// held by other clones complete when their clones are deleted. A cancel while the pin is not in
// STOP (CancelIoEx) leaves the frame of a locked leading edge until it is unlocked or moved on. Closing a pin's last handle cancels its requests the same way, then takes it
// down to STOP, before the Close dispatch.
//
// Leaves out: moving clones between frames, KsStreamPointerScheduleTimeout, mappings (scatter
// lists), allocators, filter-centric processing, KsPinGetConnectedPin and clock objects of their
// own (a pin's clock is set with SetPinClock); asynchronous attempts are taken only for pins that
// process at DISPATCH_LEVEL (they run as a DPC).
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Ks/KsFilter.h"

#include <functional>

struct KSTIME {
  LONGLONG Time;
  ULONG Numerator;
  ULONG Denominator;
};
static_assert(sizeof(KSTIME) == 16);

// One frame as a 64-bit client hands it in.
struct KSSTREAM_HEADER {
  ULONG Size;
  ULONG TypeSpecificFlags;
  KSTIME PresentationTime;
  LONGLONG Duration;
  ULONG FrameExtent;
  ULONG DataUsed;
  PVOID Data;
  ULONG OptionsFlags;
  ULONG Reserved;
};
using PKSSTREAM_HEADER = KSSTREAM_HEADER*;
static_assert(sizeof(KSSTREAM_HEADER) == 56);

inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT = 0x00000001;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_PREROLL = 0x00000002;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DATADISCONTINUITY = 0x00000004;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TYPECHANGED = 0x00000008;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEVALID = 0x00000010;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_TIMEDISCONTINUITY = 0x00000040;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_FLUSHONPAUSE = 0x00000080;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_DURATIONVALID = 0x00000100;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_ENDOFSTREAM = 0x00000200;
inline constexpr ULONG KSSTREAM_HEADER_OPTIONSF_LOOPEDDATA = 0x80000000;

struct KSSTREAM_POINTER_OFFSET {
  PUCHAR Data;
  ULONG Count;
  ULONG Remaining;
};
using PKSSTREAM_POINTER_OFFSET = KSSTREAM_POINTER_OFFSET*;

struct KSSTREAM_POINTER {
  PVOID Context;  // the clone's context bytes; null for the leading edge
  PKSPIN Pin;
  PKSSTREAM_HEADER StreamHeader;
  PKSSTREAM_POINTER_OFFSET Offset;  // OffsetIn or OffsetOut, by the pin's data flow
  KSSTREAM_POINTER_OFFSET OffsetIn;
  KSSTREAM_POINTER_OFFSET OffsetOut;
};
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;

enum KSSTREAM_POINTER_STATE { KSSTREAM_POINTER_STATE_UNLOCKED = 0, KSSTREAM_POINTER_STATE_LOCKED = 1 };

using PFNKSSTREAMPOINTER = void (*)(PKSSTREAM_POINTER streamPointer);

// The connection-state property of a pin: a KSSTATE, get and set.
inline constexpr GUID KSPROPSETID_Connection = Platform::GuidLiteral("1D58C920-AC9B-11CF-A5D6-28DB04C10000");
inline constexpr ULONG KSPROPERTY_CONNECTION_STATE = 0;

struct KSRESOLUTION {
  LONGLONG Granularity;
  LONGLONG Error;
};

// A pin's reference clock, counted: KsPinGetReferenceClockInterface hands out a reference that the
// caller releases. Times are in 100-ns units. Any level.
struct IKsReferenceClock {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual LONGLONG GetTime() = 0;
  virtual LONGLONG GetPhysicalTime() = 0;
  // The clock's time, with the system time (KeQueryPerformanceCounter in 100 ns) of the reading.
  virtual LONGLONG GetCorrelatedTime(LONGLONG* systemTime) = 0;
  virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* systemTime) = 0;
  virtual NTSTATUS GetResolution(KSRESOLUTION* resolution) = 0;
  virtual NTSTATUS GetState(KSSTATE* state) = 0;

 protected:
  ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;

// Processing. Up to DISPATCH_LEVEL. `asynchronous` queues the attempt as a DPC.
void KsPinAttemptProcessing(PKSPIN pin, BOOLEAN asynchronous);

// The leading edge in `state`, or null when no frame is at it. Up to DISPATCH_LEVEL.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN pin, KSSTREAM_POINTER_STATE state);
// The pin's clones in the order they were made; null after the last.
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER streamPointer);

// STATUS_DEVICE_NOT_READY when the frame was cancelled meanwhile.
NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER streamPointer);
// `eject` moves a leading edge past its frame.
void KsStreamPointerUnlock(PKSSTREAM_POINTER streamPointer, BOOLEAN eject);
// To the next frame; STATUS_DEVICE_NOT_READY when there is none (see above).
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER streamPointer);
// Moves the offsets on by the bytes consumed and produced (more than remain fails loudly).
NTSTATUS KsStreamPointerAdvanceOffsets(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed, BOOLEAN eject);
void KsStreamPointerAdvanceOffsetsAndUnlock(PKSSTREAM_POINTER streamPointer, ULONG inUsed, ULONG outUsed,
                                            BOOLEAN eject);
// A new pointer on the same frame, offsets and lock state, with `contextSize` zeroed context bytes;
// `cancelCallback` is called when the frame's request is cancelled while the clone holds it (the
// callback deletes the clone). STATUS_DEVICE_NOT_READY for an empty leading edge,
// STATUS_INSUFFICIENT_RESOURCES when the pool is exhausted.
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER streamPointer, PFNKSSTREAMPOINTER cancelCallback, ULONG contextSize,
                              PKSSTREAM_POINTER* cloneStreamPointer);
// Deletes a clone; the frame completes when nothing else holds it.
void KsStreamPointerDelete(PKSSTREAM_POINTER streamPointer);
// The status the frame's request completes with (the first error set wins).
NTSTATUS KsStreamPointerSetStatusCode(PKSSTREAM_POINTER streamPointer, NTSTATUS status);

// A counted reference to the pin's clock; STATUS_DEVICE_NOT_READY when the pin has none.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN pin, PIKSREFERENCECLOCK* interface);

namespace Platform::Ks {

// Gives the pin a reference clock reading `time` (100-ns units); an empty function takes it away.
// Drivers holding a reference keep the old clock until they release it.
void SetPinClock(PKSPIN pin, std::function<LONGLONG()> time);

// Requests queued on the pin that have not completed; a test's view.
size_t PendingStreamRequests(PKSPIN pin);

}  // namespace Platform::Ks
