// Kernel timers and DPCs on the scheduler. A timer falls due on the one clock, becomes signalled,
// queues its DPC (which then runs at DISPATCH_LEVEL) and, when periodic, re-arms itself one period
// after its previous due time. Covers notification and synchronization timers, relative and
// absolute due times; leaves out high-resolution and coalescable timers.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

#include <cstdint>

struct KDPC;
using PKDPC = KDPC*;
using PRKDPC = KDPC*;
using KDEFERRED_ROUTINE = void(PKDPC dpc, PVOID deferredContext, PVOID systemArgument1, PVOID systemArgument2);
using PKDEFERRED_ROUTINE = KDEFERRED_ROUTINE*;

struct KDPC {
  UCHAR Type;
  UCHAR Importance;
  USHORT Number;
  LIST_ENTRY DpcListEntry;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID DpcData;  // non-null while the DPC is queued
};

enum TIMER_TYPE { NotificationTimer, SynchronizationTimer };

struct KTIMER {
  DISPATCHER_HEADER Header;
  ULARGE_INTEGER DueTime;  // absolute interrupt time while inserted
  LIST_ENTRY TimerListEntry;
  PKDPC Dpc;
  LONG Period;  // milliseconds, 0 for a one-shot timer
  uint64_t ScheduleId;  // the scheduler's entry while inserted, else 0
};
using PKTIMER = KTIMER*;

void KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext);
// False when the DPC was already queued (its arguments then stay as they were).
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
// True when the DPC was queued and is now removed without running.
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
// Returns once every DPC queued before the call has run. Passive level only.
void KeFlushQueuedDpcs();

void KeInitializeTimer(PKTIMER timer);
void KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type);
// Both answer whether the timer was already inserted (it is then re-armed with the new values).
// `dueTime`: negative relative (100 ns), positive absolute system time.
BOOLEAN KeSetTimer(PKTIMER timer, LARGE_INTEGER dueTime, PKDPC dpc);
BOOLEAN KeSetTimerEx(PKTIMER timer, LARGE_INTEGER dueTime, LONG period, PKDPC dpc);
// True when the timer was inserted and is now cancelled.
BOOLEAN KeCancelTimer(PKTIMER timer);
BOOLEAN KeReadStateTimer(PKTIMER timer);
