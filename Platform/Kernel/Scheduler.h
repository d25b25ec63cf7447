// How the kernel stand-in runs deferred work: timers falling due, DPCs and other dispatch-level
// callbacks (USB completions), and work items at passive level.
//
// Two modes, both really exclusive and really waiting:
// - Pumped (the default): nothing runs by itself. The pump thread (the one that started the mode)
//   runs due timers, DPCs and work items when it calls RunPending or AdvanceTime, in a defined
//   order: due events in due-time order, then DPCs in queue order, then work items in queue order.
//   A wait with a time-out on the pump thread pumps too and, in virtual time, moves the clock to
//   the next due event, so single-threaded tests of timing need no second thread.
// - Threaded: a dispatch thread runs due events and DPCs at DISPATCH_LEVEL and a worker thread
//   runs work items at PASSIVE_LEVEL, for race tests and the demo.
#pragma once

#include "Platform/Base/Types.h"

#include <cstdint>
#include <functional>

namespace Platform::Kernel {

enum class ExecutionMode { Pumped, Threaded };

// Switches mode; the calling thread becomes the pump thread. Stopping a threaded mode joins its
// threads after they have run everything already queued.
void StartExecution(ExecutionMode mode);
void StopExecution();
ExecutionMode CurrentExecutionMode();

// Runs `callback` at DISPATCH_LEVEL in DPC context, after the DPCs queued before it.
void QueueDispatchCallback(std::function<void()> callback);

// Runs `callback` at DISPATCH_LEVEL once the clock reaches `dueTime` (100-ns clock units).
// Events due at the same time run in the order they were scheduled. Returns an id for cancelling.
uint64_t ScheduleDispatchCallback(LONGLONG dueTime, std::function<void()> callback);
// True when the callback was still scheduled and will now not run.
bool CancelScheduledCallback(uint64_t id);

// Pumped mode, pump thread at PASSIVE_LEVEL: runs everything due now until nothing is left.
void RunPending();
// Pumped mode in virtual time: moves the clock forward by `ticks` (100 ns), stopping at each due
// event on the way to run it and everything it queues.
void AdvanceTime(LONGLONG ticks);
inline void AdvanceTimeMs(LONGLONG ms) { AdvanceTime(ms * 10'000); }

// True when no DPC, work item or due event is waiting and none is running.
bool IsIdle();
// Timers and callbacks still scheduled for a later time (a test's teardown expects none).
size_t ScheduledEventCount();

}  // namespace Platform::Kernel
