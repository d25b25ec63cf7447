/*
 * Manages request packets as one pool block: the IRP header followed by StackCount stack
 * locations, with CurrentLocation counting down from StackCount + 1 (no driver owns the packet) to
 * 1 (the lowest driver). IoCallDriver steps one location down and dispatches; IoCompleteRequest
 * steps back up, running completion routines until one answers STATUS_MORE_PROCESSING_REQUIRED or
 * the top is passed. Packets built by IoBuildDeviceIoControlRequest carry a private flag, so
 * passing the top finishes and frees them, while IoAllocateIrp packets must be stopped by their
 * owner's routine. Cancellation uses one process-wide spin lock and an atomically exchanged cancel
 * routine. Device objects form a per-driver list through NextDevice and stacks through
 * AttachedDevice.
 */
#include "Platform/Kernel/Irp.h"

#include "Platform/Base/Fail.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Sync.h"

#include <atomic>
#include <cstring>

namespace {

constexpr ULONG IrpTag = PoolTag("Irp ");
constexpr ULONG DeviceTag = PoolTag("Devi");

// Private flag: the I/O manager built the packet and finishes and frees it at completion.
constexpr ULONG IrpOwnedByIoManager = 0x80000000;

// Created on first use and never freed; the static initialisation runs once even when threads
// race.
KSPIN_LOCK& CancelSpinLock() {
  static KSPIN_LOCK* lock = [] {
    auto* l = new KSPIN_LOCK;
    KeInitializeSpinLock(l);
    return l;
  }();
  return *lock;
}

// The stack locations start right after the header, which is why IoSizeOfIrp adds StackCount of
// them to sizeof(IRP).
PIO_STACK_LOCATION StackBase(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

// Zeroes header and locations together. CurrentStackLocation starts one past the last location, so
// with stackSize 2 it points at base + 2, the next location is base + 1, and after one
// IoCallDriver CurrentLocation is 2 at base + 1; the lowest driver ends at location 1, base + 0.
void InitializeIrp(PIRP irp, USHORT size, CCHAR stackSize) {
  std::memset(irp, 0, size);
  irp->Type = IO_TYPE_IRP;
  irp->Size = size;
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
  irp->Tail.Overlay.CurrentStackLocation = StackBase(irp) + stackSize;
}

// IoFreeIrp zeroes Type before freeing, so a packet used after being freed fails the second check
// while its memory is still untouched.
void RequireIrp(PIRP irp, const char* caller) {
  PLATFORM_CHECK(irp != nullptr, "%s: null request packet", caller);
  PLATFORM_CHECK(irp->Type == IO_TYPE_IRP, "%s: %p is not a request packet (freed?)", caller, static_cast<void*>(irp));
}

// A cancelled packet runs a routine that asked only for cancel, whatever its status; without a
// routine nothing runs, whatever the flags.
bool ShouldInvoke(const IO_STACK_LOCATION& location, NTSTATUS status, bool cancelled) {
  if (location.CompletionRoutine == nullptr) return false;
  if (NT_SUCCESS(status) && (location.Control & SL_INVOKE_ON_SUCCESS)) return true;
  if (!NT_SUCCESS(status) && (location.Control & SL_INVOKE_ON_ERROR)) return true;
  return cancelled && (location.Control & SL_INVOKE_ON_CANCEL);
}

// MajorFunction and DeviceObject are kept; only the per-request state is wiped.
void ClearStackLocation(IO_STACK_LOCATION& location) {
  location.MinorFunction = 0;
  location.Flags = 0;
  location.Control = 0;
  std::memset(&location.Parameters, 0, sizeof location.Parameters);
  location.FileObject = nullptr;
  location.CompletionRoutine = nullptr;
  location.Context = nullptr;
}

// Completes the packet itself, so completion routines above still see the failure.
NTSTATUS InvalidDeviceRequest(PIRP irp) {
  irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
  irp->IoStatus.Information = 0;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_INVALID_DEVICE_REQUEST;
}

}  // namespace

USHORT IoSizeOfIrp(CCHAR stackSize) {
  return static_cast<USHORT>(sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION));
}

// Quota is not charged; a zero or negative stack size fails the check.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota) {
  UNREFERENCED_PARAMETER(chargeQuota);
  PLATFORM_CHECK(stackSize > 0, "IoAllocateIrp: stack size %d", stackSize);
  USHORT size = IoSizeOfIrp(stackSize);
  auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPoolNx, size, IrpTag));
  if (irp == nullptr) return nullptr;
  InitializeIrp(irp, size, stackSize);
  return irp;
}

void IoFreeIrp(PIRP irp) {
  RequireIrp(irp, "IoFreeIrp");
  // Packets from IoBuildDeviceIoControlRequest are freed only by IoCompleteRequest, which clears
  // this flag first.
  PLATFORM_CHECK(!(irp->Flags & IrpOwnedByIoManager), "IoFreeIrp: packet %p belongs to the I/O manager",
                 static_cast<void*>(irp));
  // Cleared before freeing so RequireIrp can recognise the freed packet.
  irp->Type = 0;
  ExFreePoolWithTag(irp, IrpTag);
}

// Only size, stack count and the ownership flag survive; IoStatus.Information, the cancel state
// and every stack location are reset, and the status is set after the reset so it is not wiped.
void IoReuseIrp(PIRP irp, NTSTATUS status) {
  RequireIrp(irp, "IoReuseIrp");
  CCHAR stackSize = irp->StackCount;
  USHORT size = irp->Size;
  ULONG keptFlags = irp->Flags & IrpOwnedByIoManager;
  InitializeIrp(irp, size, stackSize);
  irp->Flags = keptFlags;
  irp->IoStatus.Status = status;
}

PIRP IoBuildDeviceIoControlRequest(ULONG ioControlCode, PDEVICE_OBJECT deviceObject, PVOID inputBuffer,
                                   ULONG inputBufferLength, PVOID outputBuffer, ULONG outputBufferLength,
                                   BOOLEAN internalDeviceIoControl, PKEVENT event, PIO_STATUS_BLOCK ioStatusBlock) {
  PLATFORM_CHECK(deviceObject != nullptr, "IoBuildDeviceIoControlRequest: null device object");
  // Passive level only, as in the kernel.
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoBuildDeviceIoControlRequest");
  // Sized by the target device's StackSize, which IoAttachDeviceToDeviceStack sets to one more
  // than the device below, so every driver in the stack gets a location.
  PIRP irp = IoAllocateIrp(deviceObject->StackSize, FALSE);
  if (irp == nullptr) return nullptr;
  irp->Flags |= IrpOwnedByIoManager;
  irp->UserIosb = ioStatusBlock;
  irp->UserEvent = event;
  irp->UserBuffer = outputBuffer;
  // The input buffer is handed over both as SystemBuffer and as Type3InputBuffer, the output
  // buffer as UserBuffer.
  irp->AssociatedIrp.SystemBuffer = inputBuffer;
  // The next location is the one IoCallDriver makes current for `deviceObject`'s driver.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
  next->Parameters.DeviceIoControl.InputBufferLength = inputBufferLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputBufferLength;
  next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
  return irp;
}

void IoSetNextIrpStackLocation(PIRP irp) {
  RequireIrp(irp, "IoSetNextIrpStackLocation");
  // Needs CurrentLocation above 1 so the step leaves it at a real location.
  PLATFORM_CHECK(irp->CurrentLocation > 1, "IoSetNextIrpStackLocation: packet %p has no stack location left",
                 static_cast<void*>(irp));
  irp->CurrentLocation--;
  irp->Tail.Overlay.CurrentStackLocation--;
}

// Steps back up one location, so IoCallDriver's step down hands the lower driver this same
// location; only a driver that owns a location may do it.
void IoSkipCurrentIrpStackLocation(PIRP irp) {
  RequireIrp(irp, "IoSkipCurrentIrpStackLocation");
  PLATFORM_CHECK(irp->CurrentLocation <= irp->StackCount, "IoSkipCurrentIrpStackLocation: packet %p is at its top",
                 static_cast<void*>(irp));
  irp->CurrentLocation++;
  irp->Tail.Overlay.CurrentStackLocation++;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  RequireIrp(irp, "IoCopyCurrentIrpStackLocationToNext");
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  // Copies everything before CompletionRoutine: major and minor function, flags, Control,
  // Parameters, DeviceObject and FileObject; the next location's routine and context stay as they
  // were.
  std::memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  // Control is cleared so neither this driver's pending mark nor its invoke flags carry over to
  // the lower location.
  next->Control = 0;
}

void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN invokeOnSuccess,
                            BOOLEAN invokeOnError, BOOLEAN invokeOnCancel) {
  RequireIrp(irp, "IoSetCompletionRoutine");
  // Set on the next location because completion runs it when that location, owned by the lower
  // driver, is popped.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  // Replaces earlier flags, including a pending mark on that location.
  next->Control = 0;
  if (invokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (invokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
  if (invokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

NTSTATUS IoSetCompletionRoutineEx(PDEVICE_OBJECT deviceObject, PIRP irp, PIO_COMPLETION_ROUTINE routine,
                                  PVOID context, BOOLEAN invokeOnSuccess, BOOLEAN invokeOnError,
                                  BOOLEAN invokeOnCancel) {
  // The device is only checked for null.
  PLATFORM_CHECK(deviceObject != nullptr, "IoSetCompletionRoutineEx: null device object");
  IoSetCompletionRoutine(irp, routine, context, invokeOnSuccess, invokeOnError, invokeOnCancel);
  return STATUS_SUCCESS;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT deviceObject, PIRP irp) {
  RequireIrp(irp, "IoCallDriver");
  PLATFORM_CHECK(deviceObject != nullptr, "IoCallDriver: null device object");
  // Dispatch level at most.
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCallDriver");
  PLATFORM_CHECK(irp->CurrentLocation > 1, "IoCallDriver: packet %p has no stack location left for device %p",
                 static_cast<void*>(irp), static_cast<void*>(deviceObject));
  irp->CurrentLocation--;
  PIO_STACK_LOCATION location = --irp->Tail.Overlay.CurrentStackLocation;
  // Recorded so IoCompleteRequest and IoCancelIrp can pass this device to routines.
  location->DeviceObject = deviceObject;
  PDRIVER_OBJECT driver = deviceObject->DriverObject;
  PLATFORM_CHECK(driver != nullptr, "IoCallDriver: device %p has no driver", static_cast<void*>(deviceObject));
  // Indexed by the new current location's major function, for example IRP_MJ_DEVICE_CONTROL (0x0E)
  // selects MajorFunction[14].
  PDRIVER_DISPATCH dispatch = driver->MajorFunction[location->MajorFunction];
  if (dispatch == nullptr) return InvalidDeviceRequest(irp);
  return dispatch(deviceObject, irp);
}

void IoCompleteRequest(PIRP irp, CCHAR priorityBoost) {
  UNREFERENCED_PARAMETER(priorityBoost);
  RequireIrp(irp, "IoCompleteRequest");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCompleteRequest");
  // Nothing is completed until status, cancel routine and ownership are all valid.
  PLATFORM_CHECK(irp->IoStatus.Status != STATUS_PENDING, "IoCompleteRequest: packet %p completed with STATUS_PENDING",
                 static_cast<void*>(irp));
  PLATFORM_CHECK(__atomic_load_n(&irp->CancelRoutine, __ATOMIC_SEQ_CST) == nullptr, "IoCompleteRequest: packet %p still has a cancel routine",
                 static_cast<void*>(irp));
  PLATFORM_CHECK(irp->CurrentLocation <= irp->StackCount, "IoCompleteRequest: packet %p is not owned by a driver",
                 static_cast<void*>(irp));

  // Each pass pops one location; the popped location's pending mark becomes PendingReturned.
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION location = irp->Tail.Overlay.CurrentStackLocation;
    irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
    if (ShouldInvoke(*location, irp->IoStatus.Status, __atomic_load_n(&irp->Cancel, __ATOMIC_SEQ_CST) != 0)) {
      PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
      PVOID context = location->Context;
      ClearStackLocation(*location);
      // The device of the location now current, that is, the driver that set the routine; null
      // when the popped location was the top one, as for a driver's own IoAllocateIrp packet.
      PDEVICE_OBJECT upper = irp->CurrentLocation == irp->StackCount + 1
                                 ? nullptr
                                 : IoGetCurrentIrpStackLocation(irp)->DeviceObject;
      // The routine's owner takes the packet back: no further routine runs and nothing is freed,
      // so it may call IoCompleteRequest again later. On any other answer completion goes on, and
      // passing the pending mark upward is left to the routine.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else {
      ClearStackLocation(*location);
      // Without a routine the pending mark is carried up to the location now current, if a driver
      // still owns one.
      if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) IoMarkIrpPending(irp);
    }
  }

  PLATFORM_CHECK(irp->Flags & IrpOwnedByIoManager,
                 "IoCompleteRequest: packet %p from IoAllocateIrp completed past its owner; the owner's completion "
                 "routine must answer STATUS_MORE_PROCESSING_REQUIRED",
                 static_cast<void*>(irp));
  // The status block is filled and the event read before freeing; the event is set only after the
  // packet is gone.
  if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
  PKEVENT event = irp->UserEvent;
  // Cleared so IoFreeIrp's ownership check passes.
  irp->Flags &= ~IrpOwnedByIoManager;
  IoFreeIrp(irp);
  if (event != nullptr) KeSetEvent(event, IO_NO_INCREMENT, FALSE);
}

void IoAcquireCancelSpinLock(PKIRQL irql) {
  PLATFORM_CHECK(irql != nullptr, "IoAcquireCancelSpinLock: null level pointer");
  KeAcquireSpinLock(&CancelSpinLock(), irql);
}

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&CancelSpinLock(), irql); }

PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL cancelRoutine) {
  RequireIrp(irp, "IoSetCancelRoutine");
  // Atomic, so a driver clearing its routine with null learns whether IoCancelIrp has already
  // taken it.
  return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(cancelRoutine);
}

BOOLEAN IoCancelIrp(PIRP irp) {
  RequireIrp(irp, "IoCancelIrp");
  Platform::Kernel::RequireIrqlAtMost(DISPATCH_LEVEL, "IoCancelIrp");
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Drivers read the flag after exchanging their cancel routine, without the cancel lock.
  __atomic_store_n(&irp->Cancel, TRUE, __ATOMIC_SEQ_CST);
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  // Without a routine the packet stays marked cancelled and the lock is released here.
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The cancel routine needs this level to release the lock it is called with.
  irp->CancelIrql = irql;
  PDEVICE_OBJECT device =
      irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
  routine(device, irp);
  return TRUE;
}

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driverObject, ULONG deviceExtensionSize, PUNICODE_STRING deviceName,
                        ULONG deviceType, ULONG deviceCharacteristics, BOOLEAN exclusive,
                        PDEVICE_OBJECT* deviceObject) {
  // Exclusivity is ignored and named devices are refused.
  UNREFERENCED_PARAMETER(exclusive);
  PLATFORM_CHECK(driverObject != nullptr, "IoCreateDevice: null driver object");
  PLATFORM_CHECK(deviceObject != nullptr, "IoCreateDevice: null out pointer");
  PLATFORM_CHECK(deviceName == nullptr, "IoCreateDevice: named device objects are not part of the stand-in");
  Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoCreateDevice");
  *deviceObject = nullptr;
  // The extension starts at the first 16-byte boundary after the device object; a 56-byte object
  // would put it at offset 64.
  constexpr size_t extensionOffset = (sizeof(DEVICE_OBJECT) + 15) & ~size_t{15};
  size_t size = extensionOffset + deviceExtensionSize;
  auto* block = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPoolNx, size, DeviceTag));
  if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memset(block, 0, size);
  auto* device = reinterpret_cast<PDEVICE_OBJECT>(block);
  device->DriverObject = driverObject;
  device->DeviceType = deviceType;
  device->Characteristics = deviceCharacteristics;
  // A zero-size extension gives a null pointer, not a pointer past the object.
  device->DeviceExtension = deviceExtensionSize != 0 ? block + extensionOffset : nullptr;
  // A lone device needs one location; attaching raises it.
  device->StackSize = 1;
  // Clearing this flag is left to the driver.
  device->Flags = DO_DEVICE_INITIALIZING;
  // Pushed at the head, so the driver's list runs from newest to oldest.
  device->NextDevice = driverObject->DeviceObject;
  driverObject->DeviceObject = device;
  *deviceObject = device;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT deviceObject) {
  PLATFORM_CHECK(deviceObject != nullptr, "IoDeleteDevice: null device object");
  PLATFORM_CHECK(deviceObject->AttachedDevice == nullptr,
                 "IoDeleteDevice: device %p still has device %p attached on top", static_cast<void*>(deviceObject),
                 static_cast<void*>(deviceObject->AttachedDevice));
  // Walks the driver's list through link addresses so unlinking works for the head as for any
  // other device.
  PDEVICE_OBJECT* link = &deviceObject->DriverObject->DeviceObject;
  while (*link != nullptr && *link != deviceObject) link = &(*link)->NextDevice;
  // Not finding the device means it was removed before or belongs to another driver.
  PLATFORM_CHECK(*link == deviceObject, "IoDeleteDevice: device %p is not listed by its driver (deleted twice?)",
                 static_cast<void*>(deviceObject));
  *link = deviceObject->NextDevice;
  ExFreePoolWithTag(deviceObject, DeviceTag);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT sourceDevice, PDEVICE_OBJECT targetDevice) {
  PLATFORM_CHECK(sourceDevice != nullptr && targetDevice != nullptr, "IoAttachDeviceToDeviceStack: null device");
  PDEVICE_OBJECT top = targetDevice;
  while (top->AttachedDevice != nullptr) top = top->AttachedDevice;
  top->AttachedDevice = sourceDevice;
  sourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

void IoDetachDevice(PDEVICE_OBJECT targetDevice) {
  PLATFORM_CHECK(targetDevice != nullptr, "IoDetachDevice: null device");
  PLATFORM_CHECK(targetDevice->AttachedDevice != nullptr, "IoDetachDevice: nothing is attached to device %p",
                 static_cast<void*>(targetDevice));
  // Only the upward link is cleared; stack sizes set by earlier attachments stay as they are.
  targetDevice->AttachedDevice = nullptr;
}
