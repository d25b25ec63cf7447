/*
 * Carries the device context through its life. Create allocates it, hands ownership to the KS
 * device's object bag and initialises it. KS then routes every Plug and Play and power request
 * through the static Dispatch routines, which find the context in device->Context and forward to
 * the member of the same name. Start brings up the device model and builds the filter factories,
 * while Stop, SurpriseRemoval and Remove stop the model with a reason chosen from the state. Power
 * transitions run under powerMutex_, either inline or from a work item that holds the remove lock,
 * and counting open filters drives the idle event.
 */
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/KernelStreaming/DriverEntry.h"
#include "Device/Streaming/Model/KestrelDevice.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Support/BoundedStrings.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Timer.h"
#include "Platform/Kernel/WorkItem.h"

#include <cstring>

// What a queued power transition needs. SetPower allocates it from non-paged pool with DeviceTag,
// and PowerWorkRoutine frees it, together with its work item, once the transition has run.
struct KsDeviceContext::PowerWorkRecord {
  PIO_WORKITEM WorkItem;
  KsDeviceContext* Context;
  bool PowerDown;
};

// ---- creation and destruction ----

NTSTATUS KsDeviceContext::Create(PKSDEVICE device, CreateDeviceModelRoutine createModel) {
  // The placement form takes the pool type and tag. A null result means no memory, and since
  // nothing has been registered yet, returning is enough.
  auto* context = new (NonPagedPoolNx, ContextTag) KsDeviceContext(device, createModel);
  if (context == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  // The bag is changed only with the device mutex held. Once the context is added, the bag owns it
  // and calls FreeFromBag when KS deletes the device.
  KsAcquireDevice(device);
  NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, FreeFromBag);
  KsReleaseDevice(device);
  // On failure the bag does not own the context, so it is destroyed here. device->Context is not
  // set yet, so no dispatch routine can reach it.
  if (!NT_SUCCESS(status)) {
    FreeFromBag(context);
    return status;
  }
  // Set even if Initialize leaves the model null; Start then fails with
  // STATUS_INSUFFICIENT_RESOURCES.
  device->Context = context;
  context->Initialize();
  return status;
}

KsDeviceContext::KsDeviceContext(PKSDEVICE device, CreateDeviceModelRoutine createModel)
    : DeviceOwner(device), createModel_(createModel), parts_(DriverFilterParts) {
  // Serialises RunPowerTransition, whether it runs inline or from a work item.
  KeInitializeMutex(&powerMutex_, 0);
  KeInitializeSpinLock(&audioListLock_);
  KeInitializeSpinLock(&midiListLock_);
  KeInitializeSpinLock(&controlListLock_);
  // Starts signalled to match controlWalks_ of 0. BeginControlWalk clears it, and the last
  // EndControlWalk sets it again.
  KeInitializeEvent(&controlWalksDone_, NotificationEvent, TRUE);
}

KsDeviceContext::~KsDeviceContext() {
  // Both ids stay null when ReadHardwareId failed or never ran, so each free is guarded.
  if (hardwareId_ != nullptr) ExFreePoolWithTag(hardwareId_, DeviceTag);
  if (shortHardwareId_ != nullptr) ExFreePoolWithTag(shortHardwareId_, DeviceTag);
  // Detaches the context before delete model_ below, while the registry can still be reached
  // through the model.
  if (StreamClientRegistry* clients = StreamClients()) clients->SetDeviceListener(nullptr);
  // The whole model goes, not only its memory: it owns the parser, its timers and its rate list.
  delete model_;
  // Filters close before their device goes; nodes are left only by a filter that never did.
  FreeNodes(audioFilters_);
  FreeNodes(midiFilters_);
  FreeNodes(controlFilters_);
}

// The object-bag free callback, also used by Create on a failed add. It must therefore handle a
// context that was never initialised, which the destructor's null checks allow.
void KsDeviceContext::FreeFromBag(PVOID context) {
  delete static_cast<KsDeviceContext*>(context);
}

void KsDeviceContext::Initialize() {
  // Starts non-signalled although no filter is open. It is first set by a NoteFilterClosed that
  // brings the count below 1.
  KeInitializeEvent(&idleEvent_, NotificationEvent, FALSE);
  InitializeOwner();
  // A failure here only leaves both ids null; the model is created regardless.
  ReadHardwareId();
  // The model may stay null, either because no routine was given or because creation failed. Later
  // uses of model_ check for null.
  if (createModel_ != nullptr) createModel_(*this, GetRegistryPathCopy(), &model_);
  if (model_ != nullptr) model_->SetOwner(this);
  if (StreamClientRegistry* clients = StreamClients()) clients->SetDeviceListener(this);
}

StreamClientRegistry* KsDeviceContext::StreamClients() const {
  return model_ != nullptr ? model_->StreamClients() : nullptr;
}

void KsDeviceContext::ReadHardwareId() {
  ULONG size = 0;
  // Asks only for the size. Anything but STATUS_BUFFER_TOO_SMALL, such as a missing property or
  // another error, leaves both ids null.
  NTSTATUS status = IoGetDeviceProperty(Device()->PhysicalDeviceObject, DevicePropertyHardwareID, 0, nullptr, &size);
  if (status != STATUS_BUFFER_TOO_SMALL) return;
  // One extra WCHAR, zeroed with the rest, keeps the list terminated even if the property data
  // lacks a final terminator. For example, a size of 64 gives a 66-byte buffer, of which only the
  // first 64 bytes are handed to the second call.
  const ULONG bytes = size + sizeof(WCHAR);
  auto* id = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, bytes, DeviceTag));
  if (id == nullptr) return;
  std::memset(id, 0, bytes);
  status = IoGetDeviceProperty(Device()->PhysicalDeviceObject, DevicePropertyHardwareID, size, id, &size);
  if (!NT_SUCCESS(status)) {
    ExFreePoolWithTag(id, DeviceTag);
    return;
  }
  hardwareId_ = id;
  // ShortHardwareIdUnits (22) WCHARs including the terminator. A failed allocation leaves only the
  // short id null while hardwareId_ stays set.
  constexpr ULONG shortBytes = ShortHardwareIdUnits * sizeof(WCHAR);
  shortHardwareId_ = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPoolNx, shortBytes, DeviceTag));
  if (shortHardwareId_ != nullptr) CopyWideStringBounded(shortHardwareId_, shortBytes, hardwareId_);
}

// ---- Plug and Play ----

NTSTATUS KsDeviceContext::Start(PCM_RESOURCE_LIST translatedResources) {
  // Even a Start that fails below leaves the state at Started.
  TransitionTo(PnpState::Started);
  // KS's Started flag makes a repeated Start a no-op apart from the state change.
  if (Device()->Started) return STATUS_SUCCESS;
  if (model_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  NTSTATUS status = model_->Start(translatedResources);
  if (NT_SUCCESS(status)) status = model_->ApplyConfiguration();
  if (!NT_SUCCESS(status)) {
    // A failed start or configuration still stops the model, because a half-done bring-up may
    // leave armed timers that hold the remove lock.
    StopDeviceModel(STOP_REASON_START_FAILED);
    return status;
  }
  // The audio factories may move to a work item above passive level, and the MIDI factories'
  // status is ignored.
  CreateAudioFilterFactories();
  CreateMidiFilterFactories();
  // After a Plug and Play Stop the pins kept their frames.
  ProcessPinsAgain();
  return STATUS_SUCCESS;
}

NTSTATUS KsDeviceContext::Stop() {
  // The state is still SurpriseRemoved when SurpriseRemoval could not stop the model above passive
  // level; this Stop finishes the job with the device-gone reason.
  if (CurrentState() == PnpState::SurpriseRemoved) {
    StopDeviceModel(STOP_REASON_DEVICE_GONE);
    TransitionTo(PnpState::DeviceGone);
  } else {
    StopDeviceModel(STOP_REASON_PNP_STOP);
  }
  // Factories are disabled after the model stops, and notifications then tell clients of the stop
  // or removal.
  DisableFilterFactories();
  SignalNotifications();
  TransitionTo(PnpState::Stopped);
  return STATUS_SUCCESS;
}

NTSTATUS KsDeviceContext::SurpriseRemoval() {
  TransitionTo(PnpState::SurpriseRemoved);
  // Notifications go out first, so clients learn of the removal even when stopping the model has
  // to wait for Stop.
  SignalNotifications();
  // Above passive level the model cannot be stopped here; the Stop that follows does it.
  if (KeGetCurrentIrql() == PASSIVE_LEVEL) {
    StopDeviceModel(STOP_REASON_DEVICE_GONE);
    TransitionTo(PnpState::DeviceGone);
  }
  return STATUS_SUCCESS;
}

NTSTATUS KsDeviceContext::Remove() {
  TransitionTo(PnpState::Removed);
  // The model's armed timers hold the remove lock, and not only while it is started: a power-up
  // that failed half-way leaves the port-name writer retrying. Without a Stop first the wait below
  // would never end; a model stopped already finds nothing more to do.
  const PnpState before = SavedState();
  // The state before Removed decides the reason: a device already gone is stopped as gone, any
  // other as a PnP stop.
  const bool gone = before == PnpState::SurpriseRemoved || before == PnpState::DeviceGone;
  StopDeviceModel(gone ? STOP_REASON_DEVICE_GONE : STOP_REASON_PNP_STOP);
  // A DPC of a timer cancelled just now may still be queued; it must not run after the context goes.
  KeFlushQueuedDpcs();
  // Only a reference actually taken may be released: after a refused acquisition (removal already
  // under way) there is nothing to give back.
  if (AcquireRemoveLock()) ReleaseRemoveLockAndWait();
  return STATUS_SUCCESS;
}

void KsDeviceContext::StopDeviceModel(ULONG reason) {
  if (model_ != nullptr) model_->Stop(reason);
}

// ---- power ----

NTSTATUS KsDeviceContext::SetPower(DEVICE_POWER_STATE newState, DEVICE_POWER_STATE oldState) {
  const bool newIsD0 = newState == PowerDeviceD0;
  const bool oldIsD0 = oldState == PowerDeviceD0;
  // Only crossings of D0 matter. D1 to D3 returns at once, D0 to D3 is a power-down and D3 to D0 a
  // power-up.
  if (newIsD0 == oldIsD0) return STATUS_SUCCESS;
  const bool powerDown = oldIsD0;
  // Runs inline only at passive level and only while no queued transition is pending, so it never
  // overtakes one queued earlier. A compare-exchange of 0 with 0 is an atomic read.
  if (KeGetCurrentIrql() == PASSIVE_LEVEL && InterlockedCompareExchange(&pendingPowerWork_, 0, 0) == 0) {
    RunPowerTransition(powerDown);
    return STATUS_SUCCESS;
  }
  // The lock taken here is given back by PowerWorkRoutine. If removal is under way, the transition
  // is dropped.
  if (!AcquireRemoveLock()) return STATUS_SUCCESS;
  auto* record = static_cast<PowerWorkRecord*>(ExAllocatePoolWithTag(NonPagedPoolNx, sizeof(PowerWorkRecord), DeviceTag));
  // Both allocations must succeed. If either fails, the transition is dropped after freeing what
  // was allocated and releasing the remove lock.
  PIO_WORKITEM item = record != nullptr ? IoAllocateWorkItem(FunctionalDeviceObject()) : nullptr;
  if (item == nullptr) {
    if (record != nullptr) ExFreePoolWithTag(record, DeviceTag);
    ReleaseRemoveLock();
    return STATUS_SUCCESS;
  }
  *record = PowerWorkRecord{item, this, powerDown};
  // Counted before queuing, so a SetPower that arrives at passive level while this one waits is
  // also queued behind it.
  InterlockedIncrement(&pendingPowerWork_);
  IoQueueWorkItem(item, PowerWorkRoutine, DelayedWorkQueue, record);
  return STATUS_SUCCESS;
}

// Unlike the driver's other work items this one runs whatever the state: a power-up is what brings
// a powered-down device back to Started.
void KsDeviceContext::PowerWorkRoutine(PDEVICE_OBJECT, PVOID context) {
  auto* record = static_cast<PowerWorkRecord*>(context);
  KsDeviceContext* self = record->Context;
  self->RunPowerTransition(record->PowerDown);
  // The count drops only after the transition has run. self is not touched after
  // ReleaseRemoveLock, since Remove may then finish and the context go.
  InterlockedDecrement(&self->pendingPowerWork_);
  self->ReleaseRemoveLock();
  IoFreeWorkItem(record->WorkItem);
  ExFreePoolWithTag(record, DeviceTag);
}

void KsDeviceContext::RunPowerTransition(bool powerDown) {
  // Waits with no timeout. Both callers run at passive level: the inline path checks
  // PASSIVE_LEVEL, and the work item runs on a system queue.
  KeWaitForSingleObject(&powerMutex_, Executive, KernelMode, FALSE, nullptr);
  if (powerDown) {
    StopDeviceModel(STOP_REASON_POWER_DOWN);
    // Stops the model before recording PoweredDown.
    TransitionTo(PnpState::PoweredDown);
  } else {
    // Started is set first, then the model restarts without resources and reapplies its
    // configuration; both statuses are ignored. Pins left pending are then retried.
    TransitionTo(PnpState::Started);
    if (model_ != nullptr) {
      model_->Start(nullptr);
      model_->ApplyConfiguration();
    }
    ProcessPinsAgain();
  }
  KeReleaseMutex(&powerMutex_, FALSE);
}

// ---- dispatch ----

KsDeviceContext* KsDeviceContext::FromDevice(PKSDEVICE device) { return static_cast<KsDeviceContext*>(device->Context); }

NTSTATUS KsDeviceContext::DispatchAdd(PKSDEVICE device) {
  // The driver's Add always uses KestrelDevice::Create as the model maker.
  return Create(device, KestrelDevice::Create);
}

NTSTATUS KsDeviceContext::DispatchStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST translatedResourceList,
                                        PCM_RESOURCE_LIST) {
  return FromDevice(device)->Start(translatedResourceList);
}

NTSTATUS KsDeviceContext::DispatchPostStart(PKSDEVICE) { return STATUS_SUCCESS; }

NTSTATUS KsDeviceContext::DispatchQueryStop(PKSDEVICE device, PIRP) {
  // Only records the pending state; a query stop is never refused.
  FromDevice(device)->TransitionTo(PnpState::StopPending);
  return STATUS_SUCCESS;
}

void KsDeviceContext::DispatchCancelStop(PKSDEVICE device, PIRP) {
  // Pins that answered "pending" while the stop was pending are retried.
  FromDevice(device)->CancelStop();
  FromDevice(device)->ProcessPinsAgain();
}

void KsDeviceContext::DispatchStop(PKSDEVICE device, PIRP) { FromDevice(device)->Stop(); }

NTSTATUS KsDeviceContext::DispatchQueryRemove(PKSDEVICE device, PIRP) {
  FromDevice(device)->TransitionTo(PnpState::RemovePending);
  return STATUS_SUCCESS;
}

void KsDeviceContext::DispatchCancelRemove(PKSDEVICE device, PIRP) {
  // As after a cancelled stop, pins left pending are retried.
  FromDevice(device)->CancelRemove();
  FromDevice(device)->ProcessPinsAgain();
}

void KsDeviceContext::DispatchRemove(PKSDEVICE device, PIRP) { FromDevice(device)->Remove(); }

NTSTATUS KsDeviceContext::DispatchQueryCapabilities(PKSDEVICE, PIRP, PDEVICE_CAPABILITIES capabilities) {
  // Tells the system the device may be unplugged without warning the user.
  capabilities->SurpriseRemovalOK = 1;
  return STATUS_SUCCESS;
}

void KsDeviceContext::DispatchSurpriseRemoval(PKSDEVICE device, PIRP) { FromDevice(device)->SurpriseRemoval(); }

NTSTATUS KsDeviceContext::DispatchQueryPower(PKSDEVICE, PIRP, DEVICE_POWER_STATE, DEVICE_POWER_STATE,
                                             SYSTEM_POWER_STATE, SYSTEM_POWER_STATE, POWER_ACTION) {
  return STATUS_SUCCESS;
}

void KsDeviceContext::DispatchSetPower(PKSDEVICE device, PIRP, DEVICE_POWER_STATE to, DEVICE_POWER_STATE from) {
  // The status, always success, is dropped because this entry returns nothing.
  FromDevice(device)->SetPower(to, from);
}

// ---- open filters ----

void KsDeviceContext::NoteFilterOpened() {
  InterlockedIncrement(&openFilterCount_);
  // Any open filter makes the device non-idle.
  KeClearEvent(&idleEvent_);
}

void KsDeviceContext::NoteFilterClosed() {
  // Set only when the count falls below 1, for example from 1 to 0. IsIdle reads the event, not
  // the count.
  if (InterlockedDecrement(&openFilterCount_) < 1) KeSetEvent(&idleEvent_, IO_NO_INCREMENT, FALSE);
}

bool KsDeviceContext::IsIdle() { return KeReadStateEvent(&idleEvent_) != 0; }
