/*
 * Handles the control filter: its create and close dispatch, a per-filter context, and the static
 * KS descriptor that exposes the device, ASIO, extension and MIDI property sets. Create allocates
 * the context from nonpaged pool and places it in the filter's bag, so KS frees it through
 * FreeFromBag; it then reports the filter to the device context, and Close withdraws that report.
 * The context also holds one user-mode notification event. A mutex serializes RegisterNotification
 * and ReleaseNotification, and a spin lock guards the event pointer that SignalNotification reads.
 */
#include "Device/Streaming/KernelStreaming/ControlFilter.h"

#include "Device/Streaming/KernelStreaming/AsioPropertySet.h"
#include "Device/Streaming/KernelStreaming/DevicePropertySet.h"
#include "Device/Streaming/KernelStreaming/MidiPropertySet.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Ks/KsMedia.h"

#include <cstring>
#include <new>

NTSTATUS ControlFilter::Create(PKSFILTER filter, PIRP) {
  PVOID block = ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(ControlFilter), Tag);
  if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The block is zeroed before placement new, so members the constructor does not set start at
  // zero.
  std::memset(block, 0, sizeof(ControlFilter));
  auto* context = new (block) ControlFilter(filter);
  KsAcquireControl(filter);
  // If the bag refuses the context, FreeFromBag runs the destructor and frees the block right
  // here.
  NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFromBag);
  KsReleaseControl(filter);
  if (!NT_SUCCESS(status)) {
    FreeFromBag(context);
    return status;
  }
  // Context is set only once the bag owns the object.
  filter->Context = context;
  KsDeviceContext* device = context->DeviceContext();
  if (device == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  device->NoteFilterOpened();
  device->RegisterControlFilter(filter, context);
  return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::Close(PKSFILTER filter, PIRP) {
  ControlFilter* context = FromFilter(filter);
  KsDeviceContext* device = context != nullptr ? context->DeviceContext() : nullptr;
  // Close without a device context does nothing and still reports success.
  if (device == nullptr) return STATUS_SUCCESS;
  device->UnregisterControlFilter(filter);
  device->NoteFilterClosed();
  return STATUS_SUCCESS;
}

ControlFilter* ControlFilter::FromFilter(PKSFILTER filter) { return static_cast<ControlFilter*>(filter->Context); }

void ControlFilter::FreeFromBag(PVOID context) {
  auto* filter = static_cast<ControlFilter*>(context);
  filter->~ControlFilter();
  ExFreePoolWithTag(filter, Tag);
}

namespace {

KsDeviceContext* DeviceContextOf(PKSFILTER filter) {
  PKSDEVICE device = KsGetDevice(filter);
  return device != nullptr ? static_cast<KsDeviceContext*>(device->Context) : nullptr;
}

}  // namespace

ControlFilter::ControlFilter(PKSFILTER filter) : filter_(filter), asioClient_(DeviceContextOf(filter)),
      midiClient_(DeviceContextOf(filter)) {
  KeInitializeMutex(&notificationMutex_, 0);
  KeInitializeSpinLock(&notificationLock_);
}

ControlFilter::~ControlFilter() { ReleaseNotification(); }

KsDeviceContext* ControlFilter::DeviceContext() const { return DeviceContextOf(filter_); }

NTSTATUS ControlFilter::RegisterNotification(ULONGLONG handle, PVOID owner) {
  KernelMutexHold hold(notificationMutex_);
  // Only one handle at a time; a nonzero handle means a registration is in place.
  if (notificationHandle_ != 0) return STATUS_UNSUCCESSFUL;
  notificationHandle_ = handle;
  PVOID event = nullptr;
  // The handle is referenced as a user-mode event handle that must allow EVENT_MODIFY_STATE, which
  // KeSetEvent needs later.
  NTSTATUS status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(handle)),
                                              EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr);
  notificationOwner_ = owner;
  if (!NT_SUCCESS(status)) return status;
  // The pointer is published under the spin lock because SignalNotification reads it under that
  // lock alone.
  QueuedSpinLockHold lock(notificationLock_);
  notificationEvent_ = static_cast<PKEVENT>(event);
  return status;
}

void ControlFilter::ReleaseNotification() {
  KernelMutexHold hold(notificationMutex_);
  PKEVENT event = nullptr;
  {
    // The pointer is taken out under the spin lock but dereferenced outside it; clearing the
    // handle afterwards lets a new registration succeed.
    QueuedSpinLockHold lock(notificationLock_);
    event = notificationEvent_;
    notificationEvent_ = nullptr;
  }
  if (event != nullptr) ObDereferenceObject(event);
  notificationHandle_ = 0;
}

bool ControlFilter::IsAsioClientRunning() { return asioClient_.IsRunning(); }

void ControlFilter::SignalNotification() {
  QueuedSpinLockHold lock(notificationLock_);
  // Signals without waiting; does nothing while no event is registered.
  if (notificationEvent_ != nullptr) KeSetEvent(notificationEvent_, 8, FALSE);
}

// For a 32-bit process the slot holds a 32-bit handle, which is sign-extended and written back as
// 64 bits, so the slot needs 8 bytes. Example: 0xFFFFFFFE becomes 0xFFFFFFFFFFFFFFFE.
ULONGLONG ReadCallerHandle(PIRP irp, PVOID slot) {
  if (IoIs32bitProcess(irp)) {
    LONG narrow = 0;
    std::memcpy(&narrow, slot, sizeof(narrow));
    const LONGLONG wide = narrow;
    std::memcpy(slot, &wide, sizeof(wide));
  }
  ULONGLONG value = 0;
  std::memcpy(&value, slot, sizeof(value));
  return value;
}

// ---- the static filter descriptor ----

namespace {

const KSFILTER_DISPATCH controlDispatch = {ControlFilter::Create, ControlFilter::Close, nullptr, nullptr};

const KSPROPERTY_SET propertySets[] = {
    {&DevicePropertySetId, DevicePropertyItemCount, DevicePropertyItems, 0, nullptr},
    // ---- ASIO property set ----
    {&AsioPropertySetId, AsioPropertyItemCount, AsioPropertyItems, 0, nullptr},
    // ---- extension and MIDI property sets ----
    {&ExtensionPropertySetId, ExtensionPropertyItemCount, ExtensionPropertyItems, 0, nullptr},
    {&MidiPropertySetId, MidiPropertyItemCount, MidiPropertyItems, 0, nullptr},
};

// KS enables and disables these itself; the driver raises them with KsGenerateEvents.
const KSEVENT_ITEM eventZero[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};

// Each set has one event item; the ASIO set has no events.
const KSEVENT_SET eventSets[] = {
    {&DevicePropertySetId, 1, eventZero},
    {&ExtensionPropertySetId, 1, eventZero},
    {&MidiPropertySetId, 1, eventZero},
};

const KSAUTOMATION_TABLE automationTable = {
    static_cast<ULONG>(sizeof(propertySets) / sizeof(propertySets[0])),
    sizeof(KSPROPERTY_ITEM),
    propertySets,
    0,
    0,
    nullptr,
    static_cast<ULONG>(sizeof(eventSets) / sizeof(eventSets[0])),
    sizeof(KSEVENT_ITEM),
    eventSets,
};

const KSPIN_INTERFACE pinInterfaces[] = {{KSINTERFACESETID_Standard, KSINTERFACE_STANDARD_STREAMING, 0}};
const KSPIN_MEDIUM pinMediums[] = {{KSMEDIUMSETID_Standard, KSMEDIUM_TYPE_ANYINSTANCE, 0}};
// Not const, because pinRanges holds non-const PKSDATARANGE pointers.
KSDATARANGE analogRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                           KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE pinRanges[] = {&analogRange};

// Never instantiated: it only gives the filter the shape audio clients expect.
const KSPIN_DESCRIPTOR_EX pins[] = {{
    nullptr,
    nullptr,
    {1, pinInterfaces, 1, pinMediums, 1, pinRanges, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO,
     nullptr, {0}},
    0,
    0,  // InstancesPossible
    0,  // InstancesNecessary
    nullptr,
    nullptr,
}};

const GUID categories[] = {KSCATEGORY_TOPOLOGY};

// No manufacturer id is registered for the product: the registry's "unmapped" id stands in.
constexpr USHORT ManufacturerId = MM_UNMAPPED;

const KSCOMPONENTID componentId = {INIT_MMREG_MID(ManufacturerId), ControlFilterReferenceGuid, GUID_NULL, GUID_NULL,
                                   0x00070000, DriverBuild};

// One pin, one topology category, no nodes and no connections.
const KSFILTER_DESCRIPTOR controlDescriptor = {
    &controlDispatch,
    &automationTable,
    KSFILTER_DESCRIPTOR_VERSION,
    0,
    &ControlFilterReferenceGuid,
    1,
    sizeof(KSPIN_DESCRIPTOR_EX),
    pins,
    1,
    categories,
    0,
    0,
    nullptr,
    0,
    nullptr,
    &componentId,
};

}  // namespace

const KSFILTER_DESCRIPTOR& ControlFilterDescriptor() { return controlDescriptor; }
