// KS's own records behind the factories, filters and pins it hands out (KsFilter.cpp), shared with
// the request handling (KsRequests.cpp). All are reached under ObjectLock() when looked up.
#pragma once

#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsInternal.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Platform::Ks::Internal {

struct DeviceInterface {
  GUID Category;
  std::u16string Link;  // "\??\..."
};

struct FactoryHeader {
  KSFILTERFACTORY Factory{};
  ObjectBag Bag{};
  DeviceHeader* Device = nullptr;
  FactoryHeader* Next = nullptr;
  std::vector<DeviceInterface> Interfaces;
  std::u16string FirstLinkText;
  UNICODE_STRING FirstLink{};
  bool Enabled = false;
  ULONG OpenFilters = 0;
  ULONGLONG Sequence = 0;  // numbers the factories in the order they were made
};

struct EventEntry {
  GUID Set;
  ULONG Id;
  const void* ClientData;  // the client's KSEVENTDATA: what disabling names the entry by
  std::unique_ptr<EventTarget> Target;
};

struct FilterHeader;

}  // namespace Platform::Ks::Internal

namespace Platform::Ks {

// A filter or a pin opened by user mode.
struct OpenObject {
  enum class Kind { Filter, Pin };

  Kind ObjectKind;
  Internal::DeviceHeader* Device;
  Internal::FactoryHeader* Factory;
  Internal::FilterHeader* ParentFilter;  // a pin's filter; a filter's own header
  Internal::ObjectBag Bag{};
  std::list<Internal::EventEntry> Events;  // under ObjectLock()
  KSFILTER Filter{};                       // Kind::Filter
  KSPIN Pin{};                             // Kind::Pin
  std::vector<ULONG> PinInstances;         // a filter's open pins per pin id
  KMUTEX Control{};                        // a filter's control mutex
  std::vector<unsigned char> Format;       // a pin's connection format
};

}  // namespace Platform::Ks

namespace Platform::Ks::Internal {

struct FilterHeader : OpenObject {};

// The automation table of a filter or pin; null when it has none.
const KSAUTOMATION_TABLE* AutomationOf(const OpenObject* object);
// The filter descriptor behind a filter or pin.
const KSFILTER_DESCRIPTOR* FilterDescriptorOf(const OpenObject* object);

// A request packet KS hands to a driver's routine: one stack location, the object reachable from
// it (KsGetFilterFromIrp, KsGetPinFromIrp), the requestor mode, and the caller's width.
struct RequestPacket {
  RequestPacket(OpenObject* object, KPROCESSOR_MODE mode);
  IRP Irp{};
  IO_STACK_LOCATION Stack{};
};

// A request of the user-mode side while its dispatch runs and while it pends, so that
// KsCompletePendingRequest can wake its caller and closing its handle can cancel it. The packet
// must outlive this record.
class InFlightRequest {
 public:
  InFlightRequest(OpenObject* object, PIRP irp);
  // Waits until no cancellation is still using the packet.
  ~InFlightRequest();
  InFlightRequest(const InFlightRequest&) = delete;
  InFlightRequest& operator=(const InFlightRequest&) = delete;

  // The status the caller gets: the dispatch's own answer, or, when it pended or completed the
  // packet itself, the packet's status once it is completed.
  NTSTATUS Finish(NTSTATUS dispatched);
  // Whether the driver completed the packet (its IoStatus is then the answer).
  bool CompletedByDriver() const;

 private:
  struct Entry* entry_;
};

// Cancels every request of `object` that has not completed; answers how many there were.
size_t CancelRequestsOf(OpenObject* object);


}  // namespace Platform::Ks::Internal
