// The driver's timers. Each holds a kernel timer and its DPC and refers to the device context;
// while armed it holds one reference on the device's remove lock, so removal waits until the
// timer is cancelled, and each tick acts only while the device is started.
//
// - DpcTimer: periodic, its callback runs at passive level in a work item.
// - DirectDpcTimer: its callback runs in the DPC at DISPATCH_LEVEL and must not wait.
// - WorkerDpcTimer: runs its callback in the DPC or in a work item, as armed.
//
// Arming and cancelling are serialised by each timer's owner.
//
// A DpcTimer's tick is queued as work that may still be waiting when the timer's owner cancels and
// destroys it (a wave capture pin closing between the timer's DPC and the work). The queued work
// therefore holds a link, not the timer: destroying the timer cuts the link, so the work finds no
// timer and does nothing, and waits for a tick already in the callback to return.
#pragma once

#include "Device/Streaming/Support/DeviceOwner.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Timer.h"

struct DeviceWorkRecord;
using TimerCallback = void (*)(PVOID context);

class DpcTimer {
 public:
  static constexpr ULONG LinkTag = PoolTag("PTln");

  DpcTimer(DeviceOwner& device, ULONG periodMs, TimerCallback callback, PVOID context);
  // Cancels; at PASSIVE_LEVEL waits for a tick in the callback (never call it from the callback).
  virtual ~DpcTimer();
  DpcTimer(const DpcTimer&) = delete;
  DpcTimer& operator=(const DpcTimer&) = delete;

  virtual void SetCallback(TimerCallback callback, PVOID context);
  // A non-zero period replaces the stored one. Does nothing more when removal has begun or the
  // link for its ticks cannot be had.
  virtual void Start(ULONG periodMs);
  virtual void Cancel();
  // Cancels and, at PASSIVE_LEVEL, waits for a tick already in the callback, so that no tick runs
  // once it returns (never call it from the callback).
  void CancelAndWait();

  bool IsArmed() const { return armed_ != 0; }
  ULONG PeriodMs() const { return periodMs_; }

 private:
  struct TickLink;

  static KDEFERRED_ROUTINE OnDpc;
  static void OnWork(DeviceWorkRecord& record);
  static void SkipWork(DeviceWorkRecord& record);
  static void ReleaseLink(TickLink* link);
  // Waits for a tick in the callback; `detach` first cuts the link, for the timer is going.
  void WaitForRunningTick(bool detach);

  KTIMER timer_{};
  KDPC dpc_{};
  DeviceOwner& device_;
  TickLink* link_ = nullptr;
  volatile UCHAR armed_ = 0;
  ULONG periodMs_;
  TimerCallback callback_;
  PVOID context_;
};

// What DirectDpcTimer and WorkerDpcTimer share: arming by interval, the start time, cancelling.
class IntervalDpcTimer {
 public:
  IntervalDpcTimer(const IntervalDpcTimer&) = delete;
  IntervalDpcTimer& operator=(const IntervalDpcTimer&) = delete;

  // Answers whether the timer was queued.
  bool Cancel();

  bool IsArmed() const { return armed_ != 0; }
  // Performance-counter time of the last Arm in 100-ns units; 0 once the timer has fired.
  LONGLONG StartTime() const { return startTime_; }

 protected:
  IntervalDpcTimer(DeviceOwner& device, PKDEFERRED_ROUTINE onDpc, TimerCallback callback, PVOID context);
  ~IntervalDpcTimer();

  // `interval` in 100-ns units (its sign is ignored). Answers whether the timer was already
  // queued; false also when the remove lock was refused.
  bool ArmInterval(LONGLONG interval, bool relative, bool periodic);
  // Called first in the DPC: the tick has come.
  void NoteFired() { startTime_ = 0; }
  // Runs the callback under the remove lock, when the device is started and the lock is had.
  void CallUnderRemoveLock();

  DeviceOwner& device_;
  KTIMER timer_{};
  KDPC dpc_{};
  volatile UCHAR armed_ = 0;
  volatile LONGLONG startTime_ = 0;
  LONGLONG interval_ = 0;
  TimerCallback callback_;
  PVOID context_;
};

class DirectDpcTimer : public IntervalDpcTimer {
 public:
  DirectDpcTimer(DeviceOwner& device, TimerCallback callback, PVOID context);

  bool Arm(LONGLONG interval, bool relative, bool periodic) { return ArmInterval(interval, relative, periodic); }

 private:
  static KDEFERRED_ROUTINE OnDpc;
};

class WorkerDpcTimer : public IntervalDpcTimer {
 public:
  WorkerDpcTimer(DeviceOwner& device, TimerCallback callback, PVOID context);

  // As DirectDpcTimer::Arm; `runInDpc` chooses where the callback runs.
  bool Arm(LONGLONG interval, bool runInDpc, bool relative, bool periodic);

 private:
  static KDEFERRED_ROUTINE OnDpc;
  static void OnWork(DeviceWorkRecord& record);

  bool runInDpc_ = false;
};
