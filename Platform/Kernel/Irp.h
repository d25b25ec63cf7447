// I/O request packets: allocation with stack locations, passing a request down a device stack,
// completion back up through completion routines, cancellation with cancel routines, and the
// device-object calls a bus needs to build a stack (create, attach, detach, delete).
// Covers what drivers on a USB stack use; leaves out file objects, MDL-based buffering, thread
// queuing of requests and quota charging.
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/Sync.h"

struct MDL;
using PMDL = MDL*;

using CSHORT = SHORT;

struct IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

using IO_COMPLETION_ROUTINE = NTSTATUS(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
using PIO_COMPLETION_ROUTINE = IO_COMPLETION_ROUTINE*;
using DRIVER_CANCEL = void(PDEVICE_OBJECT deviceObject, PIRP irp);
using PDRIVER_CANCEL = DRIVER_CANCEL*;

using INTERFACE_REFERENCE = void(PVOID context);
using PINTERFACE_REFERENCE = INTERFACE_REFERENCE*;
using INTERFACE_DEREFERENCE = void(PVOID context);
using PINTERFACE_DEREFERENCE = INTERFACE_DEREFERENCE*;

// Head of every interface a bus hands out through IRP_MN_QUERY_INTERFACE.
struct INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
};
using PINTERFACE = INTERFACE*;

inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;

// Control flags of a stack location.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

inline constexpr KPRIORITY IO_SOUND_INCREMENT = 8;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  // The members of each request kind overlay each other as on Windows: Argument1 shares its slot
  // with OutputBufferLength, Argument3 with IoControlCode, which is why the lengths are aligned.
  union {
    struct {
      alignas(8) ULONG OutputBufferLength;
      alignas(8) ULONG InputBufferLength;
      alignas(8) ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      const GUID* InterfaceType;
      USHORT Size;
      USHORT Version;
      PINTERFACE Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PVOID FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;
static_assert(offsetof(IO_STACK_LOCATION, Parameters) == 8);
static_assert(offsetof(IO_STACK_LOCATION, Parameters.DeviceIoControl.IoControlCode) ==
              offsetof(IO_STACK_LOCATION, Parameters.Others.Argument3));

// The stack locations follow the packet in the same block; CurrentStackLocation points into them.
struct IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    IRP* MasterIrp;
    PVOID SystemBuffer;
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  CHAR CurrentLocation;
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  PDRIVER_CANCEL CancelRoutine;
  PVOID UserBuffer;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  struct {
    struct {
      PVOID DriverContext[4];
      LIST_ENTRY ListEntry;  // the owning driver's queue link
      PIO_STACK_LOCATION CurrentStackLocation;
    } Overlay;
  } Tail;
};

inline constexpr CSHORT IO_TYPE_IRP = 6;

// Allocates a packet with `stackSize` stack locations, tagged "Irp "; null when the pool is empty.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
// Frees a packet from IoAllocateIrp. Freeing one that is still owned by a lower driver fails.
void IoFreeIrp(PIRP irp);
// Makes a completed packet from IoAllocateIrp ready for another request, with `status` preset.
void IoReuseIrp(PIRP irp, NTSTATUS status);
USHORT IoSizeOfIrp(CCHAR stackSize);

// Builds an internal or external device-control request to `deviceObject`; the I/O manager owns
// the packet: on completion it stores the final status in `ioStatusBlock`, sets `event` and frees
// the packet. Buffers are passed as they are (no copy), which is how internal controls pass them.
PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->Tail.Overlay.CurrentStackLocation - 1; }
void IoSetNextIrpStackLocation(PIRP irp);
void IoSkipCurrentIrpStackLocation(PIRP irp);
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
inline void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }

// The routine runs when the next-lower driver completes the request with a status of the kinds
// chosen; STATUS_MORE_PROCESSING_REQUIRED from it stops completion there.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel);
// As IoSetCompletionRoutine. The Windows form also keeps the driver loaded until the routine has
// run; drivers here are never unloaded while requests are in flight, so it cannot fail.
NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp, PIO_COMPLETION_ROUTINE routine,
                                  PVOID context, BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                  BOOLEAN invokeOnCancel);

// Moves to the next stack location and calls the dispatch routine of `deviceObject`'s driver for
// the location's major function. Fails loudly when the packet has no stack location left.
NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp);
// Runs the completion routines from the current location upwards; a packet built by
// IoBuildDeviceIoControlRequest is then finished (status block, event) and freed.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);

// Cancellation. The cancel spin lock guards every packet's cancel routine; a cancel routine is
// called with it held and must release it (IoReleaseCancelSpinLock with irp->CancelIrql).
void IoAcquireCancelSpinLock(PKIRQL irql);
void IoReleaseCancelSpinLock(KIRQL irql);
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine);
// Marks the packet cancelled and calls its cancel routine when it has one; true when it did.
BOOLEAN IoCancelIrp(PIRP irp);

// Device objects. Extensions are zero-filled; device objects carry the pool tag "Devi".
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        ULONG deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject);
void IoDeleteDevice(PDEVICE_OBJECT deviceObject);
// Attaches `sourceDevice` on top of the stack that holds `targetDevice`; answers the device it was
// attached to (the former top), whose stack size plus one becomes the source's stack size.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice);
void IoDetachDevice(PDEVICE_OBJECT targetDevice);

inline constexpr ULONG FILE_DEVICE_BUS_EXTENDER = 0x0000002A;
inline constexpr ULONG FILE_DEVICE_UNKNOWN = 0x00000022;
inline constexpr ULONG FILE_DEVICE_KS = 0x0000002F;
inline constexpr ULONG FILE_AUTOGENERATED_DEVICE_NAME = 0x00000080;
