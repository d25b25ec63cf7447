// The control filter: KestrelUsb's one static filter. It streams nothing; user-mode programs
// (KestrelAsio above all) open it by its interface and talk to the driver through its four
// property sets and three event sets. ControlFilter is the context of one open instance: it lives
// in the filter's object bag from Create until KS frees the bag, and holds the notification event
// a client registers (device property id 7) until it releases it (id 8) or the context goes.
//
// Requests come in two layers: a stub in the automation table finds the filter's context (none:
// STATUS_INVALID_PARAMETER_1) and calls the implementation, which finds the device context and
// model (DevicePropertySet.cpp).
#pragma once

#include "Device/Streaming/KernelStreaming/AsioBufferClient.h"
#include "Device/Streaming/KernelStreaming/ControlMidiClient.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"
#include "Platform/Ks/KsFilter.h"

class ControlFilter : public ControlFilterClient {
 public:
  static constexpr ULONG Tag = PoolTag("PcNw");

  // The KSFILTER_DISPATCH entries. Create: STATUS_INSUFFICIENT_RESOURCES without memory or without
  // a device context (the context then stays in the bag), the bag's failure otherwise.
  static NTSTATUS Create(PKSFILTER filter, PIRP irp);
  static NTSTATUS Close(PKSFILTER filter, PIRP irp);

  // The filter's context; null when it has none.
  static ControlFilter* FromFilter(PKSFILTER filter);

  explicit ControlFilter(PKSFILTER filter);
  // Drops the notification event's reference if the client closed without releasing it.
  virtual ~ControlFilter();
  ControlFilter(const ControlFilter&) = delete;
  ControlFilter& operator=(const ControlFilter&) = delete;

  PKSFILTER Filter() const { return filter_; }
  // The device context of the filter's device; null when the device has none.
  KsDeviceContext* DeviceContext() const;

  // The filter's ASIO direct-buffer client.
  AsioBufferClient& AsioClient() { return asioClient_; }

  // The filter's MIDI client (MIDI property set).
  ControlMidiClient& MidiClient() { return midiClient_; }

  // id 7: records `handle` and references its event; STATUS_UNSUCCESSFUL while a handle is
  // recorded (even one whose reference failed), else the reference's status. PASSIVE_LEVEL.
  NTSTATUS RegisterNotification(ULONGLONG handle, PVOID owner);
  // id 8: drops the event and the handle. PASSIVE_LEVEL.
  void ReleaseNotification();
  ULONGLONG NotificationHandle() const { return notificationHandle_; }

  // ControlFilterClient.
  bool IsAsioClientRunning() override;
  void SignalNotification() override;

 private:
  static void FreeFromBag(PVOID context);

  PKSFILTER filter_;
  ULONGLONG notificationHandle_ = 0;
  PKEVENT notificationEvent_ = nullptr;  // referenced; under notificationLock_
  KSPIN_LOCK notificationLock_ = 0;      // signalling runs at any level, against id 8
  PVOID notificationOwner_ = nullptr;  // the file object of the request that registered it
  // Ids 7 and 8 from two threads of one client must not take or drop one reference twice.
  KMUTEX notificationMutex_{};
  AsioBufferClient asioClient_;  // destroyed after the notification event is released
  // Last, so it goes first: the MIDI client is torn down before anything else of the context.
  ControlMidiClient midiClient_;
};

// The stub layer of every property item: finds the filter's context (STATUS_INVALID_PARAMETER_1
// without filter or context) and calls the implementation with it.
using ControlPropertyRoutine = NTSTATUS (*)(ControlFilter& filter, PIRP irp, PKSIDENTIFIER request, PVOID data);
template <ControlPropertyRoutine Implementation>
NTSTATUS ControlPropertyStub(PIRP irp, PKSIDENTIFIER request, PVOID data) {
  PKSFILTER filter = KsGetFilterFromIrp(irp);
  ControlFilter* context = filter != nullptr ? ControlFilter::FromFilter(filter) : nullptr;
  if (context == nullptr) return STATUS_INVALID_PARAMETER_1;
  return Implementation(*context, irp, request, data);
}

// The handle or pointer in an 8-byte slot of a request's data. A 32-bit caller sends 4 bytes: they
// are sign-extended in place first, so the slot holds what a 64-bit caller would have sent.
ULONGLONG ReadCallerHandle(PIRP irp, PVOID slot);

// The static filter descriptor of the control filter (the device descriptor's only entry).
const KSFILTER_DESCRIPTOR& ControlFilterDescriptor();
