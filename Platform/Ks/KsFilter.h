// Kernel streaming (AVStream) below the device: filter factories made at run time with their device
// interfaces, filters and pins with their contexts and bags, automation tables (property and event
// sets), events, and the data structures a minidriver describes its filters with.
//
// Covers KsCreateFilterFactory (one device interface per category), KsFilterFactorySetDeviceClassesState,
// KsFilterFactoryGetSymbolicLink, IoOpenDeviceInterfaceRegistryKey, KsGetFirstChild/KsGetNextSibling
// over a device's factories, KsFreeObjectCreateItemsByContext, RtlIsNtDdiVersionAvailable with a
// settable system version, KsGetDevice, KsGetFilterFromIrp, KsGetPinFromIrp, KsAcquireControl,
// filter and pin Create/Close with instance limits, and KsGenerateEvents. Opening filters and pins
// and sending them requests is the user-mode side (KsUser.h); requests are parsed in KsRequests.h.
//
// Leaves out streaming (Process, stream pointers, clones, frames and clocks), static filter
// descriptors, method sets, the add and remove handlers of event items, security descriptors,
// sleep and wake callbacks, and node automation tables (nodes answer only KS's own topology).
#pragma once

#include "Platform/Base/Guid.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Io.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Ks/Ks.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---- identifiers, formats and ranges ----

struct KSIDENTIFIER {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
using KSPROPERTY = KSIDENTIFIER;
using PKSPROPERTY = KSPROPERTY*;
using KSEVENT = KSIDENTIFIER;
using PKSEVENT = KSEVENT*;
using PKSIDENTIFIER = KSIDENTIFIER*;
static_assert(sizeof(KSIDENTIFIER) == 24);

inline constexpr ULONG KSPROPERTY_TYPE_GET = 0x00000001;
inline constexpr ULONG KSPROPERTY_TYPE_SET = 0x00000002;
inline constexpr ULONG KSPROPERTY_TYPE_BASICSUPPORT = 0x00000200;
inline constexpr ULONG KSPROPERTY_TYPE_TOPOLOGY = 0x10000000;
inline constexpr ULONG KSEVENT_TYPE_ENABLE = 0x00000001;
inline constexpr ULONG KSEVENT_TYPE_TOPOLOGY = 0x10000000;

// A property or event addressed to a pin type of the filter.
struct KSP_PIN {
  KSPROPERTY Property;
  ULONG PinId;
  ULONG Reserved;
};
static_assert(sizeof(KSP_PIN) == 32);

// A property or event addressed to a node (KSPROPERTY_TYPE_TOPOLOGY).
struct KSP_NODE {
  KSPROPERTY Property;
  ULONG NodeId;
  ULONG Reserved;
};
static_assert(sizeof(KSP_NODE) == 32);

// Head of a list of items; Size counts the head and every item.
struct KSMULTIPLE_ITEM {
  ULONG Size;
  ULONG Count;
};
static_assert(sizeof(KSMULTIPLE_ITEM) == 8);

// Eight-byte aligned, as the union with a LONGLONG makes it on Windows.
struct alignas(8) KSDATAFORMAT {
  ULONG FormatSize;
  ULONG Flags;
  ULONG SampleSize;
  ULONG Reserved;
  GUID MajorFormat;
  GUID SubFormat;
  GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
using PKSDATAFORMAT = KSDATAFORMAT*;
using PKSDATARANGE = KSDATARANGE*;
static_assert(sizeof(KSDATAFORMAT) == 64);

struct KSDATARANGE_AUDIO {
  KSDATARANGE DataRange;
  ULONG MaximumChannels;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
};
using PKSDATARANGE_AUDIO = KSDATARANGE_AUDIO*;
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);

struct KSDATARANGE_MUSIC {
  KSDATARANGE DataRange;
  GUID Technology;
  ULONG Channels;
  ULONG Notes;
  ULONG ChannelMask;
};
static_assert(sizeof(KSDATARANGE_MUSIC) == 96);

// Interfaces and mediums of a pin.
struct KSPIN_INTERFACE {
  GUID Set;
  ULONG Id;
  ULONG Flags;
};
using KSPIN_MEDIUM = KSPIN_INTERFACE;
static_assert(sizeof(KSPIN_INTERFACE) == 24);

enum KSPIN_DATAFLOW : ULONG { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT = 2 };
enum KSPIN_COMMUNICATION : ULONG {
  KSPIN_COMMUNICATION_NONE = 0,
  KSPIN_COMMUNICATION_SINK = 1,
  KSPIN_COMMUNICATION_SOURCE = 2,
  KSPIN_COMMUNICATION_BOTH = 3,
  KSPIN_COMMUNICATION_BRIDGE = 4,
};

// KSPROPERTY_PIN_CINSTANCES and KSPROPERTY_PIN_GLOBALCINSTANCES.
struct KSPIN_CINSTANCES {
  ULONG PossibleCount;
  ULONG CurrentCount;
};

struct KSPIN_DESCRIPTOR {
  ULONG InterfacesCount;
  const KSPIN_INTERFACE* Interfaces;
  ULONG MediumsCount;
  const KSPIN_MEDIUM* Mediums;
  ULONG DataRangesCount;
  const PKSDATARANGE* DataRanges;
  KSPIN_DATAFLOW DataFlow;
  KSPIN_COMMUNICATION Communication;
  const GUID* Category;
  const GUID* Name;
  union {
    LONGLONG Reserved;
    struct {
      ULONG ConstrainedDataRangesCount;
      PKSDATARANGE* ConstrainedDataRanges;
    };
  };
};
static_assert(sizeof(KSPIN_DESCRIPTOR) == 88);

inline constexpr ULONG KSFILTER_NODE = 0xFFFFFFFF;

struct KSTOPOLOGY_CONNECTION {
  ULONG FromNode;
  ULONG FromNodePin;
  ULONG ToNode;
  ULONG ToNodePin;
};
static_assert(sizeof(KSTOPOLOGY_CONNECTION) == 16);

struct KSCOMPONENTID {
  GUID Manufacturer;
  GUID Product;
  GUID Component;
  GUID Name;
  ULONG Version;
  ULONG Revision;
};

// ---- allocator framing ----

struct KS_FRAMING_RANGE {
  ULONG MinFrameSize;
  ULONG MaxFrameSize;
  ULONG Stepping;
};

struct KS_FRAMING_RANGE_WEIGHTED {
  KS_FRAMING_RANGE Range;
  ULONG InPlaceWeight;
  ULONG NotInPlaceWeight;
};

struct KS_COMPRESSION {
  ULONG RatioNumerator;
  ULONG RatioDenominator;
  ULONG RatioConstantMargin;
};

struct KS_FRAMING_ITEM {
  GUID MemoryType;
  GUID BusType;
  ULONG MemoryFlags;
  ULONG BusFlags;
  ULONG Flags;
  ULONG Frames;
  ULONG FileAlignment;
  ULONG MemoryTypeWeight;
  KS_FRAMING_RANGE PhysicalRange;
  KS_FRAMING_RANGE_WEIGHTED FramingRange;
};

struct KSALLOCATOR_FRAMING_EX {
  ULONG CountItems;
  ULONG PinFlags;
  KS_COMPRESSION OutputCompression;
  ULONG PinWeight;
  KS_FRAMING_ITEM FramingItem[1];
};

inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_INPLACE_MODIFIER = 0x00000001;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY = 0x00000002;
inline constexpr ULONG KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY = 0x80000000;
inline constexpr ULONG KSALLOCATOR_FLAG_INSIST_ON_FRAMESIZE_RATIO = 0x00000080;

// ---- automation ----

using PFNKSHANDLER = NTSTATUS (*)(PIRP irp, PKSIDENTIFIER request, PVOID data);

struct KSPROPERTY_ITEM {
  ULONG PropertyId;
  PFNKSHANDLER GetPropertyHandler;
  ULONG MinProperty;  // least input: the request and what follows it
  ULONG MinData;      // least data buffer
  PFNKSHANDLER SetPropertyHandler;
  const void* Values;
  ULONG RelationsCount;
  const KSPROPERTY* Relations;
  PFNKSHANDLER SupportHandler;
  ULONG SerializedSize;
};

struct KSPROPERTY_SET {
  const GUID* Set;
  ULONG PropertiesCount;
  const KSPROPERTY_ITEM* PropertyItem;
  ULONG FastIoCount;
  const void* FastIoTable;
};

struct KSEVENT_ENTRY;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;

struct KSEVENTDATA;
using PFNKSADDEVENT = NTSTATUS (*)(PIRP irp, KSEVENTDATA* eventData, PKSEVENT_ENTRY entry);
using PFNKSREMOVEEVENT = void (*)(PVOID fileObject, PKSEVENT_ENTRY entry);

struct KSEVENT_ITEM {
  ULONG EventId;
  ULONG DataInput;       // least input after the KSEVENT
  ULONG ExtraEntryData;
  PFNKSADDEVENT AddHandler;        // not called by this stand-in
  PFNKSREMOVEEVENT RemoveHandler;  // not called by this stand-in
  PFNKSHANDLER SupportHandler;
};

struct KSEVENT_SET {
  const GUID* Set;
  ULONG EventsCount;
  const KSEVENT_ITEM* EventItem;
};

struct KSAUTOMATION_TABLE {
  ULONG PropertySetsCount;
  ULONG PropertyItemSize;
  const KSPROPERTY_SET* PropertySets;
  ULONG MethodSetsCount;
  ULONG MethodItemSize;
  const void* MethodSets;
  ULONG EventSetsCount;
  ULONG EventItemSize;
  const KSEVENT_SET* EventSets;
};

// How an enabled event tells its client.
inline constexpr ULONG KSEVENTF_EVENT_HANDLE = 0x00000001;

// What the client hands in with IOCTL_KS_ENABLE_EVENT (and again, the same buffer, to disable).
struct KSEVENTDATA {
  ULONG NotificationType;
  union {
    struct {
      HANDLE Event;
      ULONG_PTR Reserved[2];
    } EventHandle;
    ULONG_PTR Alignment[3];
  };
};
static_assert(sizeof(KSEVENTDATA) == 32);

// ---- filters and pins ----

struct KSFILTER;
using PKSFILTER = KSFILTER*;
struct KSPIN;
using PKSPIN = KSPIN*;
struct KSFILTERFACTORY;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
struct KSPIN_DESCRIPTOR_EX;

using PFNKSFILTERIRP = NTSTATUS (*)(PKSFILTER filter, PIRP irp);
using PFNKSFILTERPROCESS = NTSTATUS (*)(PKSFILTER filter, void* indexArray);
using PFNKSFILTERVOID = NTSTATUS (*)(PKSFILTER filter);

struct KSFILTER_DISPATCH {
  PFNKSFILTERIRP Create;
  PFNKSFILTERIRP Close;
  PFNKSFILTERPROCESS Process;  // not called by this stand-in
  PFNKSFILTERVOID Reset;       // not called by this stand-in
};

using PFNKSPINIRP = NTSTATUS (*)(PKSPIN pin, PIRP irp);
using PFNKSPIN = NTSTATUS (*)(PKSPIN pin);
using PFNKSPINVOID = void (*)(PKSPIN pin);
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(PKSPIN pin, PKSDATAFORMAT oldFormat, void* oldAttributeList,
                                           const KSDATARANGE* dataRange, const void* attributeRange);
enum KSSTATE : ULONG { KSSTATE_STOP = 0, KSSTATE_ACQUIRE = 1, KSSTATE_PAUSE = 2, KSSTATE_RUN = 3 };
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(PKSPIN pin, KSSTATE toState, KSSTATE fromState);

struct KSPIN_DISPATCH {
  PFNKSPINIRP Create;
  PFNKSPINIRP Close;
  PFNKSPIN Process;  // not called by this stand-in
  PFNKSPINVOID Reset;
  PFNKSPINSETDATAFORMAT SetDataFormat;
  PFNKSPINSETDEVICESTATE SetDeviceState;
  PFNKSPIN Connect;
  PFNKSPINVOID Disconnect;
  const void* Clock;
  const void* Allocator;
};

// Answers, for one of the caller's ranges and one of the pin's, the format they agree on: with
// `bufferSize` 0 only the size (STATUS_BUFFER_OVERFLOW), else the format in `data`.
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID context, PIRP irp, KSP_PIN* pin, PKSDATARANGE callerDataRange,
                                             PKSDATARANGE descriptorDataRange, ULONG bufferSize, PVOID data,
                                             PULONG dataSize);

struct KSPIN_DESCRIPTOR_EX {
  const KSPIN_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  KSPIN_DESCRIPTOR PinDescriptor;
  ULONG Flags;
  ULONG InstancesPossible;
  ULONG InstancesNecessary;
  const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
  PFNKSINTERSECTHANDLEREX IntersectHandler;
};
static_assert(sizeof(KSPIN_DESCRIPTOR_EX) == 136);

inline constexpr ULONG KSPIN_FLAG_DISPATCH_LEVEL_PROCESSING = 0x00000001;
inline constexpr ULONG KSPIN_FLAG_DO_NOT_INITIATE_PROCESSING = 0x00000010;
inline constexpr ULONG KSPIN_FLAG_INITIATE_PROCESSING_ON_EVERY_ARRIVAL = 0x00000020;
inline constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;

struct KSNODE_DESCRIPTOR {
  const KSAUTOMATION_TABLE* AutomationTable;
  const GUID* Type;
  const GUID* Name;
};
static_assert(sizeof(KSNODE_DESCRIPTOR) == 24);

inline constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = 0xFFFFFFFF;

struct KSFILTER_DESCRIPTOR {
  const KSFILTER_DISPATCH* Dispatch;
  const KSAUTOMATION_TABLE* AutomationTable;
  ULONG Version;
  ULONG Flags;
  const GUID* ReferenceGuid;
  ULONG PinDescriptorsCount;
  ULONG PinDescriptorSize;
  const KSPIN_DESCRIPTOR_EX* PinDescriptors;
  ULONG CategoriesCount;
  const GUID* Categories;
  ULONG NodeDescriptorsCount;
  ULONG NodeDescriptorSize;
  const KSNODE_DESCRIPTOR* NodeDescriptors;
  ULONG ConnectionsCount;
  const KSTOPOLOGY_CONNECTION* Connections;
  const KSCOMPONENTID* ComponentId;
};

struct KSFILTERFACTORY {
  const KSFILTER_DESCRIPTOR* FilterDescriptor;
  KSOBJECT_BAG Bag;  // emptied, every item freed, when the factory is deleted
  PVOID Context;
};

struct KSFILTER {
  const KSFILTER_DESCRIPTOR* Descriptor;
  KSOBJECT_BAG Bag;  // emptied when the filter closes
  PVOID Context;
};

struct KSPIN {
  const KSPIN_DESCRIPTOR_EX* Descriptor;
  KSOBJECT_BAG Bag;  // emptied when the pin closes
  PVOID Context;
  ULONG Id;
  KSPIN_COMMUNICATION Communication;
  KSPIN_DATAFLOW DataFlow;
  PKSDATAFORMAT ConnectionFormat;  // the format the pin was created with, owned by KS
  KSSTATE DeviceState;
};

// What a client asks for when it makes a pin; the pin's data format follows it.
struct KSPRIORITY {
  ULONG PriorityClass;
  ULONG PrioritySubClass;
};

struct KSPIN_CONNECT {
  KSPIN_INTERFACE Interface;
  KSPIN_MEDIUM Medium;
  ULONG PinId;
  HANDLE PinToHandle;  // null: the pin is a sink
  KSPRIORITY Priority;
};
static_assert(sizeof(KSPIN_CONNECT) == 72);

// ---- factories, children and interfaces ----

inline constexpr ULONG KSCREATE_ITEM_FREEONSTOP = 0x00000008;
using KSDEVICE_HEADER = PVOID;
using PFNKSFILTERFACTORYPOWER = void (*)(PKSFILTERFACTORY factory, DEVICE_POWER_STATE state);

// Creates a factory for `descriptor` (borrowed: it must outlive the factory) as a child of the KS
// device of `deviceObject`, and registers one device interface per category with `referenceString`
// as its reference string; the interfaces start disabled. `securityDescriptor`, the callbacks and
// `createItemFlags` are accepted and not used. The caller holds the device mutex. Only passive level.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT deviceObject, const KSFILTER_DESCRIPTOR* descriptor,
                               PCWSTR referenceString, PVOID securityDescriptor, ULONG createItemFlags,
                               PFNKSFILTERFACTORYPOWER sleepCallback, PFNKSFILTERFACTORYPOWER wakeCallback,
                               PKSFILTERFACTORY* filterFactory);
// Enables or disables every device interface of the factory; a disabled interface cannot be opened.
NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY filterFactory, BOOLEAN newState);
// The symbolic link of the factory's first interface ("\??\..."), owned by the factory.
PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY filterFactory);
// Opens (creating it when missing) the "Device Parameters" key of the device interface named by
// `symbolicLinkName`. STATUS_OBJECT_NAME_NOT_FOUND for a link no factory registered.
NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName, ACCESS_MASK desiredAccess,
                                          PHANDLE deviceInterfaceKey);

// A device's factories in the order they were made (KsGetFirstChild on the KSDEVICE), each
// factory's next (KsGetNextSibling on the factory); null at the end. The caller holds the device mutex.
PVOID KsGetFirstChild(PVOID object);
PVOID KsGetNextSibling(PVOID object);
// Deletes the factory `context` (a PKSFILTERFACTORY) of the device whose header is `header`: its
// interfaces go and its bag is freed. STATUS_OBJECT_NAME_NOT_FOUND when it is not the device's,
// STATUS_INVALID_DEVICE_STATE while a filter of it is open.
NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context);

// The KS device of a device, factory, filter or pin.
PKSDEVICE KsGetDevice(PVOID object);
PKSFILTER KsGetFilterFromIrp(PIRP irp);
PKSPIN KsGetPinFromIrp(PIRP irp);
// The filter's control mutex (recursive), serialising Create, Close and requests of its pins.
void KsAcquireControl(PVOID object);
void KsReleaseControl(PVOID object);
// The pin's parent filter.
PKSFILTER KsPinGetParentFilter(PKSPIN pin);
// The factory a filter was opened from.
PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter);

using PFNKSGENERATEEVENTCALLBACK = BOOLEAN (*)(PVOID context, PKSEVENT_ENTRY entry);
// Signals every event the clients of `object` (a filter or pin) enabled for `eventSet` and
// `eventId`; `callBack`, when given, picks the entries. Any level.
void KsGenerateEvents(PVOID object, const GUID* eventSet, ULONG eventId, ULONG dataSize, PVOID data,
                      PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext);

// Whether the request came from a 32-bit program (the caller's thread flag, Platform::Ks::SetThreadIs32Bit).
BOOLEAN IoIs32bitProcess(PIRP irp);

// True when the running system is at least `version` (an NTDDI value).
BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version);

namespace Platform::Ks {

// The system version RtlIsNtDdiVersionAvailable compares with (0x06010000 unless set).
void SetSystemVersion(ULONG version);

// Makes the calling thread's requests look like those of a 32-bit program (IoIs32bitProcess).
void SetThreadIs32Bit(bool is32Bit);
bool ThreadIs32Bit();

// The symbolic links of the enabled device interfaces, as user mode names them ("\\?\...").
struct EnabledInterface {
  std::u16string Path;
  GUID Category;
  std::u16string ReferenceString;
  std::u16string ParametersKey;  // the registry path of its "Device Parameters" key
};
// Factory by factory in the order they were made, each one's interfaces in its categories' order.
std::vector<EnabledInterface> ListEnabledInterfaces();

// The path a program opens the factory's first interface by: its symbolic link in the user form.
std::u16string UserPathOf(PKSFILTERFACTORY factory);

// How an enabled event reaches its client; made by the user-mode side for a client's event handle.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual void Signal() = 0;
};

// What the user-mode side opens and sends requests to. A filter or pin object, alive while its
// handle is open; closing the handle closes the object.
struct OpenObject;

// Opens a filter on the enabled interface `path` ("\\?\..." or "\??\..."): KS makes the filter
// and calls the descriptor's Create. STATUS_OBJECT_NAME_NOT_FOUND for no such enabled interface,
// else Create's failure.
NTSTATUS OpenFilter(std::u16string_view path, OpenObject** object);
// Makes an instance of pin type `connect->PinId` on the open filter `filter`, with the format that
// follows the connect record. STATUS_INVALID_PARAMETER for a pin id beyond the descriptors or a
// format of the wrong size, STATUS_NO_MATCH for a format none of the pin's ranges takes,
// STATUS_INVALID_DEVICE_STATE at the instance limit, else Create's status.
NTSTATUS OpenPin(OpenObject* filter, const void* connect, ULONG connectSize, OpenObject** pin);
// The KSFILTER of an open filter, or of a pin's filter.
PKSFILTER FilterOf(OpenObject* object);
// The KSPIN of an open pin; null for a filter.
PKSPIN PinOf(OpenObject* object);
// Closes (Close dispatch, bag freed); the device, when removed meanwhile, goes with its last object.
void CloseObject(OpenObject* object);

// The device-control requests of the user-mode side. `input` and `output` are kernel copies.
NTSTATUS PropertyRequest(OpenObject* object, KPROCESSOR_MODE mode, const void* input, ULONG inputSize,
                         void* output, ULONG outputSize, ULONG_PTR* information);
// Enabling names the entry by the address of the client's KSEVENTDATA, as disabling does; a client
// event handle is the only notification taken (STATUS_INVALID_PARAMETER else).
NTSTATUS EnableEvent(OpenObject* object, const void* input, ULONG inputSize, const void* clientData,
                     ULONG clientDataSize, std::unique_ptr<EventTarget> target);
// STATUS_NOT_FOUND when no entry was enabled with that KSEVENTDATA.
NTSTATUS DisableEvent(OpenObject* object, const void* clientData);

// Objects of every kind alive now (factories, filters, pins); a test's view.
size_t LiveObjectCount();

}  // namespace Platform::Ks
