// Requests a driver keeps pending: cancelable queues of packets under the driver's spin lock, the
// default cancel routine, and completing a pended packet.
//
// A property request from the user-mode side whose handler answers STATUS_PENDING keeps the
// caller's DeviceIoControl waiting until the packet is completed (KsCompletePendingRequest),
// cancelled (CancelIoEx), or the caller's last handle to the object is closed, which cancels every
// request of that object still pending; the object itself closes once those have come back. What
// the packet's IoStatus holds at completion is what the caller gets (STATUS_CANCELLED is
// ERROR_OPERATION_ABORTED).
#pragma once

#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Lists.h"

enum KSLIST_ENTRY_LOCATION { KsListEntryTail, KsListEntryHead };

// Acquire-and-remove walks from the chosen end to the first packet it can take; the single-item
// form looks at the end packet only.
enum KSIRP_REMOVAL_OPERATION { KsAcquireAndRemove, KsAcquireAndRemoveOnlySingleItem };

// Queues `irp` at `listLocation` under `spinLock` with `cancelRoutine` (KsCancelRoutine when
// null). While queued, DriverContext[0] holds the queue's lock and Tail.Overlay.ListEntry the link.
// A packet cancelled before it got here goes to its cancel routine at once. Up to DISPATCH_LEVEL.
// A request packet of KS keeps its object and its caller's width in DriverContext[2] and [3], so
// DriverContext[1] is the one slot left to the driver on a queued KS request.
void KsAddIrpToCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, PIRP irp,
                               KSLIST_ENTRY_LOCATION listLocation, PDRIVER_CANCEL cancelRoutine);

// Takes a packet off the queue with its cancel routine cleared, passing over packets being
// cancelled now; null when there is none to take. Up to DISPATCH_LEVEL.
PIRP KsRemoveIrpFromCancelableQueue(PLIST_ENTRY queueHead, PKSPIN_LOCK spinLock, KSLIST_ENTRY_LOCATION listLocation,
                                    KSIRP_REMOVAL_OPERATION removalOperation);

// The default cancel routine: takes the packet off its queue and completes it with
// STATUS_CANCELLED and no data.
void KsCancelRoutine(PDEVICE_OBJECT deviceObject, PIRP irp);

// Completes a packet whose dispatch answered, or is about to answer, STATUS_PENDING, with the
// status and information in its IoStatus: a request of the user-mode side wakes its caller, any
// other packet goes through IoCompleteRequest. Up to DISPATCH_LEVEL.
void KsCompletePendingRequest(PIRP irp);
