/*
 * Tracks every filter factory, open filter and open pin KS hands out, in two maps keyed by the
 * address of the public record and guarded by ObjectLock. KsCreateFilterFactory builds one
 * interface link per category from the device's hardware id, instance and reference string, then
 * appends the factory to its device's list. OpenFilter resolves a user path to an enabled factory
 * of a device not yet removed, registers the new filter and runs its Create dispatch; OpenPin
 * checks the connect request, picks a data range and counts instances under the filter's control
 * mutex. CloseObject runs Close, frees the bag, and the last close on a removed device deletes
 * that device. Requests reach the driver through a RequestPacket whose DriverContext slots carry
 * the open object and the 32-bit flag.
 */
#include "Platform/Ks/KsFilter.h"

#include "Platform/Base/Fail.h"
#include "Platform/Base/Format.h"
#include "Platform/Base/WideString.h"
#include "Platform/Kernel/Irql.h"
#include "Platform/Kernel/ObjectAttributes.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsObjects.h"
#include "Platform/Ks/KsRequests.h"
#include "Platform/Ks/KsStreamingInternal.h"
#include "Platform/Registry/RegistryStore.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>

using Platform::Ks::OpenObject;
using Platform::Ks::Internal::DeviceHeader;
using Platform::Ks::Internal::FactoryHeader;
using Platform::Ks::Internal::FilterHeader;
using Platform::Ks::Internal::ObjectLock;

namespace {

// Read by RtlIsNtDdiVersionAvailable: any version at or below this value counts as available.
// SetSystemVersion replaces it.
std::atomic<ULONG> systemVersion{0x06010000};

// Every factory, filter and pin KS handed out, by the public record's address.
std::map<const void*, FactoryHeader*> factories;
// Holds both filters and pins, keyed by the address of their KSFILTER or KSPIN. Lookups such as
// ObjectOf, KsGetDevice and KsAcquireControl depend on an object being registered here before any
// dispatch runs.
std::map<const void*, OpenObject*> openObjects;
// Only grows; each new factory takes the next value as its Sequence, and that number fixes the
// order of ListEnabledInterfaces.
ULONGLONG factoriesMade = 0;

constexpr std::u16string_view DeviceClassesPath =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses";

void RequirePassive(const char* caller) { Platform::Kernel::RequireIrqlAtMost(PASSIVE_LEVEL, caller); }

// Turns a public factory pointer back into its header. An unknown pointer fails the check instead
// of returning null, so callers never receive null from it.
FactoryHeader* FactoryOf(PKSFILTERFACTORY factory) {
  std::lock_guard lock(ObjectLock());
  auto found = factories.find(factory);
  PLATFORM_CHECK(found != factories.end(), "KS: %p is not a filter factory", static_cast<void*>(factory));
  return found->second;
}

// Used by the control-mutex, parent and event calls, so it works only on a filter or pin that has
// not yet gone through FinishClose.
OpenObject* ObjectOf(const void* object) {
  std::lock_guard lock(ObjectLock());
  auto found = openObjects.find(object);
  PLATFORM_CHECK(found != openObjects.end(), "KS: %p is not an open filter or pin", object);
  return found->second;
}

// The device part of an interface path: the hardware id with '\' turned into '#', and the device's
// instance id (its number when the Plug and Play manager gave none).
std::u16string DeviceNamePart(DeviceHeader* device) {
  // Used as the hardware id when the property cannot be read. For example, when no instance id is
  // given, device 1 becomes "USB#KS_DEVICE#1".
  std::u16string id = u"USB\\KS_DEVICE";
  ULONG size = 0;
  PDEVICE_OBJECT pdo = device->Device.PhysicalDeviceObject;
  if (IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &size) == STATUS_BUFFER_TOO_SMALL) {
    // The reported size is in bytes. One extra unit is added so the text is terminated, and
    // c_str() keeps the text only up to the first null, which is the first string of the property.
    std::u16string buffer(size / sizeof(WCHAR) + 1, u'\0');
    if (NT_SUCCESS(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, size, buffer.data(), &size))) {
      id = buffer.c_str();
    }
  }
  // A '\' inside the id would add a path level to the link, so each '\' becomes '#'. For example,
  // "USB\VID_1" becomes "USB#VID_1".
  for (char16_t& unit : id) {
    if (unit == u'\\') unit = u'#';
  }
  const std::u16string instance = Platform::Ks::Internal::InstanceIdOf(pdo);
  // Falls back to the device's Instance number, so two devices with the same hardware id and no
  // instance id still get different links.
  return id + u"#" + (instance.empty() ? Platform::FormatWide(u"%lu", static_cast<unsigned long>(device->Instance)) : instance);
}

std::u16string InterfaceKeyPath(const Platform::Ks::Internal::DeviceInterface& item) {
  std::u16string name = item.Link;
  // The key of an interface is its link with "\??\" as "##?#" and its last '\' as "#".
  name.replace(0, 4, u"##?#");
  const size_t slash = name.rfind(u'\\');
  if (slash != std::u16string::npos) name[slash] = u'#';
  return std::u16string(DeviceClassesPath) + u"\\" + Platform::FormatGuidWide(item.Category, true) + u"\\" + name +
         u"\\#\\Device Parameters";
}

// The factory is taken out of the map and the changed listing is announced under the lock, so no
// lookup can reach the header while its bag is freed and the header is deleted outside the lock.
void DeleteFactory(FactoryHeader* factory) {
  {
    std::lock_guard lock(ObjectLock());
    factories.erase(&factory->Factory);
    Platform::Ks::Internal::AnnounceInterfaceChanges();
  }
  Platform::Ks::Internal::FreeBag(factory->Bag);
  delete factory;
}

bool MatchesPath(const FactoryHeader* factory, std::u16string_view link) {
  for (const auto& item : factory->Interfaces) {
    if (Platform::EqualIgnoringCase(item.Link, link)) return true;
  }
  return false;
}

// Kernel form of a user path: "\\?\" and "\??\" both name the same link.
std::u16string KernelLink(std::u16string_view path) {
  std::u16string link(path);
  if (link.rfind(u"\\\\?\\", 0) == 0) link.replace(0, 4, u"\\??\\");
  return link;
}

// User form of a kernel link, the one programs open: "\??\" becomes "\\?\".
std::u16string UserPath(std::u16string_view link) {
  std::u16string path(link);
  if (path.rfind(u"\\??\\", 0) == 0) path.replace(0, 4, u"\\\\?\\");
  return path;
}

// Each registration raises the device's OpenObjects count. Unregister lowers it, and the device
// can only be deleted once that count is back to zero.
void Register(OpenObject* object, const void* key) {
  std::lock_guard lock(ObjectLock());
  openObjects[key] = object;
  ++object->Device->OpenObjects;
}

// Forgets the object; answers whether the device was removed meanwhile and nothing else is open.
bool Unregister(OpenObject* object, const void* key) {
  std::lock_guard lock(ObjectLock());
  openObjects.erase(key);
  // Returns true only when this was the last open object and RemoveDevice has already marked the
  // device removed. In that case the deletion that RemoveDevice postponed falls to the caller.
  return --object->Device->OpenObjects == 0 && object->Device->Removed;
}

void InitializeBag(Platform::Ks::Internal::ObjectBag& bag, DeviceHeader* device) {
  bag = Platform::Ks::Internal::ObjectBag{&device->Device, nullptr};
}

// The bag of a filter or pin is changed under the device mutex, as KS does.
void FreeObjectBag(OpenObject* object) {
  KsAcquireDevice(&object->Device->Device);
  Platform::Ks::Internal::FreeBag(object->Bag);
  KsReleaseDevice(&object->Device->Device);
}

// The device is read before the object is deleted, because deleting the object makes
// object->Device unreachable.
void FinishClose(OpenObject* object, const void* key) {
  DeviceHeader* device = object->Device;
  const bool deviceGoes = Unregister(object, key);
  delete object;
  if (deviceGoes) Platform::Ks::Internal::DeleteDeviceWhenUnused(device);
}

// A GUID_NULL in the range accepts any value, and all three GUIDs must pass. For example, a range
// with only MajorFormat set accepts every subformat and specifier of that major format.
bool FormatFitsRange(const KSDATAFORMAT& format, const KSDATARANGE& range) {
  auto fits = [](const GUID& wanted, const GUID& offered) { return offered == GUID_NULL || wanted == offered; };
  return fits(format.MajorFormat, range.MajorFormat) && fits(format.SubFormat, range.SubFormat) &&
         fits(format.Specifier, range.Specifier);
}

}  // namespace

namespace Platform::Ks::Internal {

void AnnounceInterfaceChanges() {
  std::lock_guard lock(ObjectLock());
  AnnounceInterfaces(ListEnabledInterfaces());
}

// The whole list is taken off the device under the lock, and the factories are deleted one by one
// outside it. Other calls therefore see either the full list or an empty one.
void DeleteFactories(DeviceHeader* header) {
  FactoryHeader* factory = nullptr;
  {
    std::lock_guard lock(ObjectLock());
    factory = header->FirstFactory;
    header->FirstFactory = nullptr;
  }
  while (factory != nullptr) {
    FactoryHeader* next = factory->Next;
    DeleteFactory(factory);
    factory = next;
  }
}

const KSAUTOMATION_TABLE* AutomationOf(const OpenObject* object) {
  if (object->ObjectKind == OpenObject::Kind::Filter) return object->Filter.Descriptor->AutomationTable;
  return object->Pin.Descriptor->AutomationTable;
}

const KSFILTER_DESCRIPTOR* FilterDescriptorOf(const OpenObject* object) { return object->Factory->Factory.FilterDescriptor; }

// A single stack location is used, and Stack doubles as the current location. DriverContext[3]
// carries the open object, which KsGetFilterFromIrp and KsGetPinFromIrp read. DriverContext[2] is
// non-null only when SetThreadIs32Bit marked the calling thread, which is what IoIs32bitProcess
// checks.
RequestPacket::RequestPacket(OpenObject* object, KPROCESSOR_MODE mode) {
  Irp.Type = IO_TYPE_IRP;
  Irp.RequestorMode = mode;
  Irp.StackCount = 1;
  Irp.CurrentLocation = 1;
  Irp.Tail.Overlay.CurrentStackLocation = &Stack;
  // The open object stands for the file object of the caller's handle.
  Stack.FileObject = object;
  Irp.Tail.Overlay.DriverContext[3] = object;
  Irp.Tail.Overlay.DriverContext[2] = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(Platform::Ks::ThreadIs32Bit()));
}

}  // namespace Platform::Ks::Internal

// The context and power arguments are ignored. With no categories there would be no link, so the
// count is rejected before anything is allocated.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT deviceObject, const KSFILTER_DESCRIPTOR* descriptor,
                               PCWSTR referenceString, PVOID, ULONG, PFNKSFILTERFACTORYPOWER, PFNKSFILTERFACTORYPOWER,
                               PKSFILTERFACTORY* filterFactory) {
  RequirePassive("KsCreateFilterFactory");
  PLATFORM_CHECK(descriptor != nullptr, "KsCreateFilterFactory: null descriptor");
  PKSDEVICE device = KsGetDeviceForDeviceObject(deviceObject);
  PLATFORM_CHECK(device != nullptr, "KsCreateFilterFactory: %p is not a KS device object", static_cast<void*>(deviceObject));
  if (descriptor->Version != KSFILTER_DESCRIPTOR_VERSION || descriptor->CategoriesCount == 0) {
    return STATUS_INVALID_PARAMETER;
  }
  DeviceHeader* header = Platform::Ks::Internal::HeaderOf(device);
  auto* factory = new FactoryHeader;
  factory->Device = header;
  InitializeBag(factory->Bag, header);
  factory->Factory = KSFILTERFACTORY{descriptor, &factory->Bag, nullptr};
  const std::u16string reference = referenceString != nullptr ? referenceString : u"";
  for (ULONG i = 0; i < descriptor->CategoriesCount; ++i) {
    const GUID& category = descriptor->Categories[i];
    std::u16string link = u"\\??\\" + DeviceNamePart(header) + u"#" + Platform::FormatGuidWide(category, false);
    if (!reference.empty()) link += u"\\" + reference;
    factory->Interfaces.push_back({category, link});
  }
  factory->FirstLinkText = factory->Interfaces.front().Link;
  // FirstLink points into FirstLinkText, which is not changed after this point. The buffer
  // therefore stays valid as long as the factory does. MaximumLength includes room for the
  // terminator.
  factory->FirstLink.Buffer = factory->FirstLinkText.data();
  factory->FirstLink.Length = static_cast<USHORT>(factory->FirstLinkText.size() * sizeof(WCHAR));
  factory->FirstLink.MaximumLength = static_cast<USHORT>(factory->FirstLink.Length + sizeof(WCHAR));
  {
    std::lock_guard lock(ObjectLock());
    factory->Sequence = ++factoriesMade;
    factories[&factory->Factory] = factory;
    // New factories go at the tail, so KsGetFirstChild and KsGetNextSibling walk them in creation
    // order.
    FactoryHeader** tail = &header->FirstFactory;
    while (*tail != nullptr) tail = &(*tail)->Next;
    *tail = factory;
  }
  if (filterFactory != nullptr) *filterFactory = &factory->Factory;
  return STATUS_SUCCESS;
}

NTSTATUS KsFilterFactorySetDeviceClassesState(PKSFILTERFACTORY filterFactory, BOOLEAN newState) {
  FactoryHeader* factory = FactoryOf(filterFactory);
  std::lock_guard lock(ObjectLock());
  // Any nonzero BOOLEAN counts as enabled. The announcement is sent on every call, even when the
  // state did not change.
  factory->Enabled = newState != FALSE;
  Platform::Ks::Internal::AnnounceInterfaceChanges();
  return STATUS_SUCCESS;
}

PUNICODE_STRING KsFilterFactoryGetSymbolicLink(PKSFILTERFACTORY filterFactory) {
  return &FactoryOf(filterFactory)->FirstLink;
}

NTSTATUS IoOpenDeviceInterfaceRegistryKey(PUNICODE_STRING symbolicLinkName, ACCESS_MASK desiredAccess,
                                          PHANDLE deviceInterfaceKey) {
  RequirePassive("IoOpenDeviceInterfaceRegistryKey");
  PLATFORM_CHECK(symbolicLinkName != nullptr && deviceInterfaceKey != nullptr,
                 "IoOpenDeviceInterfaceRegistryKey: null link or key");
  // Length is in bytes, and the buffer need not be terminated, so only Length/sizeof(WCHAR) units
  // are copied.
  const std::u16string link(symbolicLinkName->Buffer, symbolicLinkName->Length / sizeof(WCHAR));
  std::u16string path;
  {
    std::lock_guard lock(ObjectLock());
    // Looks through every factory, whether enabled or not, and compares without regard to case.
    // When several interfaces match, the last one found sets the path.
    for (const auto& [key, factory] : factories) {
      for (const auto& item : factory->Interfaces) {
        if (Platform::EqualIgnoringCase(item.Link, link)) path = InterfaceKeyPath(item);
      }
    }
  }
  if (path.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
  Platform::Registry::KeyRef key;
  auto& store = Platform::Registry::RegistryStore::Instance();
  // The whole key path is created in the registry store first, so ZwOpenKey can open it even on
  // first use.
  if (store.Create(nullptr, path, Platform::Registry::CreateMode::WholePath, &key, nullptr) !=
      Platform::Registry::Result::Success) {
    return STATUS_OBJECT_NAME_INVALID;
  }
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, path.c_str());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE | OBJ_CASE_INSENSITIVE, nullptr, nullptr);
  return ZwOpenKey(deviceInterfaceKey, desiredAccess, &attributes);
}

PVOID KsGetFirstChild(PVOID object) {
  // The argument must be a KSDEVICE; this call does not look it up in the maps.
  auto* device = static_cast<PKSDEVICE>(object);
  DeviceHeader* header = Platform::Ks::Internal::HeaderOf(device);
  std::lock_guard lock(ObjectLock());
  return header->FirstFactory != nullptr ? &header->FirstFactory->Factory : nullptr;
}

PVOID KsGetNextSibling(PVOID object) {
  FactoryHeader* factory = FactoryOf(static_cast<PKSFILTERFACTORY>(object));
  std::lock_guard lock(ObjectLock());
  return factory->Next != nullptr ? &factory->Next->Factory : nullptr;
}

NTSTATUS KsFreeObjectCreateItemsByContext(KSDEVICE_HEADER header, PVOID context) {
  RequirePassive("KsFreeObjectCreateItemsByContext");
  auto* device = static_cast<DeviceHeader*>(header);
  FactoryHeader* found = nullptr;
  {
    std::lock_guard lock(ObjectLock());
    for (FactoryHeader** link = &device->FirstFactory; *link != nullptr; link = &(*link)->Next) {
      if (&(*link)->Factory != context) continue;
      // A factory that still has open filters is left in the list and reported as busy.
      if ((*link)->OpenFilters != 0) return STATUS_INVALID_DEVICE_STATE;
      found = *link;
      *link = found->Next;
      break;
    }
  }
  if (found == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
  DeleteFactory(found);
  return STATUS_SUCCESS;
}

PKSDEVICE KsGetDevice(PVOID object) {
  std::lock_guard lock(ObjectLock());
  // Factories and open objects are looked up first. Anything else is taken to be a KSDEVICE
  // itself.
  if (auto found = factories.find(object); found != factories.end()) return &found->second->Device->Device;
  if (auto found = openObjects.find(object); found != openObjects.end()) return &found->second->Device->Device;
  return &Platform::Ks::Internal::HeaderOf(static_cast<PKSDEVICE>(object))->Device;
}

PKSFILTER KsGetFilterFromIrp(PIRP irp) {
  auto* object = static_cast<OpenObject*>(irp->Tail.Overlay.DriverContext[3]);
  if (object == nullptr) return nullptr;
  // For a pin this gives the filter that owns it, because a filter's ParentFilter is the filter
  // itself.
  return &object->ParentFilter->Filter;
}

PKSPIN KsGetPinFromIrp(PIRP irp) {
  auto* object = static_cast<OpenObject*>(irp->Tail.Overlay.DriverContext[3]);
  if (object == nullptr || object->ObjectKind != OpenObject::Kind::Pin) return nullptr;
  return &object->Pin;
}

BOOLEAN IoIs32bitProcess(PIRP irp) { return irp != nullptr && irp->Tail.Overlay.DriverContext[2] != nullptr; }

void KsAcquireControl(PVOID object) {
  RequirePassive("KsAcquireControl");
  // Waits on the owning filter's control mutex, so a pin and its filter share one lock.
  KeWaitForSingleObject(&ObjectOf(object)->ParentFilter->Control, Executive, KernelMode, FALSE, nullptr);
}

void KsReleaseControl(PVOID object) { KeReleaseMutex(&ObjectOf(object)->ParentFilter->Control, FALSE); }

PKSFILTER KsPinGetParentFilter(PKSPIN pin) { return &ObjectOf(pin)->ParentFilter->Filter; }

PKSFILTERFACTORY KsFilterGetParentFilterFactory(PKSFILTER filter) { return &ObjectOf(filter)->Factory->Factory; }

void KsGenerateEvents(PVOID object, const GUID* eventSet, ULONG eventId, ULONG, PVOID,
                      PFNKSGENERATEEVENTCALLBACK callBack, PVOID callBackContext) {
  PLATFORM_CHECK(eventSet != nullptr, "KsGenerateEvents: null event set");
  OpenObject* target = ObjectOf(object);
  std::lock_guard lock(ObjectLock());
  // The lock is held while each target is signalled. A callback that returns false skips that
  // entry, and it is handed the entry cast to PKSEVENT_ENTRY.
  for (auto& entry : target->Events) {
    if (entry.Set != *eventSet || entry.Id != eventId) continue;
    auto* pick = reinterpret_cast<PKSEVENT_ENTRY>(&entry);
    if (callBack != nullptr && !callBack(callBackContext, pick)) continue;
    entry.Target->Signal();
  }
}

BOOLEAN RtlIsNtDdiVersionAvailable(ULONG version) { return version <= systemVersion.load() ? TRUE : FALSE; }

namespace Platform::Ks {

namespace {
thread_local bool threadIs32Bit = false;
}

void SetSystemVersion(ULONG version) { systemVersion.store(version); }

void SetThreadIs32Bit(bool is32Bit) { threadIs32Bit = is32Bit; }
bool ThreadIs32Bit() { return threadIs32Bit; }

std::vector<EnabledInterface> ListEnabledInterfaces() {
  std::lock_guard lock(ObjectLock());
  // In the order the factories were made, not the order of their addresses, so a listing is the same
  // in every build.
  std::vector<const FactoryHeader*> enabled;
  // The map is ordered by address, which changes from run to run, so the enabled factories are
  // collected first and then sorted by Sequence.
  for (const auto& [key, factory] : factories) {
    if (factory->Enabled && !factory->Device->Removed) enabled.push_back(factory);
  }
  std::sort(enabled.begin(), enabled.end(),
            [](const FactoryHeader* a, const FactoryHeader* b) { return a->Sequence < b->Sequence; });
  std::vector<EnabledInterface> list;
  for (const FactoryHeader* factory : enabled) {
    for (const auto& item : factory->Interfaces) {
      const size_t slash = item.Link.rfind(u'\\');
      std::u16string reference = slash > 3 ? item.Link.substr(slash + 1) : std::u16string();
      list.push_back({UserPath(item.Link), item.Category, reference, InterfaceKeyPath(item)});
    }
  }
  return list;
}

std::u16string UserPathOf(PKSFILTERFACTORY factory) { return UserPath(FactoryOf(factory)->FirstLinkText); }

NTSTATUS OpenFilter(std::u16string_view path, OpenObject** object) {
  RequirePassive("OpenFilter");
  PLATFORM_CHECK(object != nullptr, "OpenFilter: null object");
  *object = nullptr;
  const std::u16string link = KernelLink(path);
  FactoryHeader* factory = nullptr;
  {
    std::lock_guard lock(ObjectLock());
    for (const auto& [key, candidate] : factories) {
      // Only factories that are enabled and whose device is not removed can be opened. The search
      // still runs through the whole map.
      if (candidate->Enabled && !candidate->Device->Removed && MatchesPath(candidate, link)) factory = candidate;
    }
    if (factory == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Counted before Create runs, so a Stop meanwhile cannot delete the factory under it.
    ++factory->OpenFilters;
  }
  auto* filter = new FilterHeader;
  filter->ObjectKind = OpenObject::Kind::Filter;
  filter->Device = factory->Device;
  filter->Factory = factory;
  // A filter is its own parent, so ParentFilter, the control mutex and PinInstances resolve the
  // same way for filters and pins.
  filter->ParentFilter = filter;
  InitializeBag(filter->Bag, factory->Device);
  filter->Bag.Control = &filter->Control;
  const KSFILTER_DESCRIPTOR* descriptor = factory->Factory.FilterDescriptor;
  filter->Filter = KSFILTER{descriptor, &filter->Bag, nullptr};
  filter->PinInstances.assign(descriptor->PinDescriptorsCount, 0);
  KeInitializeMutex(&filter->Control, 0);
  // The filter is registered before Create runs, so a Create dispatch can already call
  // KsAcquireControl or KsFilterGetParentFilterFactory on it.
  Register(filter, &filter->Filter);
  NTSTATUS status = STATUS_SUCCESS;
  if (descriptor->Dispatch != nullptr && descriptor->Dispatch->Create != nullptr) {
    Internal::RequestPacket packet(filter, UserMode);
    packet.Stack.MajorFunction = IRP_MJ_CREATE;
    status = descriptor->Dispatch->Create(&filter->Filter, &packet.Irp);
  }
  // On failure the bag is freed, OpenFilters is taken back down, and FinishClose unregisters the
  // filter and deletes it. If the device was removed meanwhile, FinishClose also deletes the
  // device.
  if (!NT_SUCCESS(status)) {
    FreeObjectBag(filter);
    {
      std::lock_guard lock(ObjectLock());
      --factory->OpenFilters;
    }
    FinishClose(filter, &filter->Filter);
    return status;
  }
  *object = filter;
  return STATUS_SUCCESS;
}

NTSTATUS OpenPin(OpenObject* filter, const void* connect, ULONG connectSize, OpenObject** pin) {
  RequirePassive("OpenPin");
  PLATFORM_CHECK(filter != nullptr && pin != nullptr, "OpenPin: null filter or pin");
  *pin = nullptr;
  if (filter->ObjectKind != OpenObject::Kind::Filter) return STATUS_INVALID_DEVICE_REQUEST;
  // The KSDATAFORMAT header must follow the KSPIN_CONNECT directly. Both are copied out with
  // memcpy, so the caller's buffer need not be aligned.
  if (connect == nullptr || connectSize < sizeof(KSPIN_CONNECT) + sizeof(KSDATAFORMAT)) return STATUS_INVALID_PARAMETER;
  KSPIN_CONNECT request;
  std::memcpy(&request, connect, sizeof(request));
  KSDATAFORMAT format;
  std::memcpy(&format, static_cast<const unsigned char*>(connect) + sizeof(request), sizeof(format));
  const ULONG formatRoom = connectSize - static_cast<ULONG>(sizeof(request));
  // FormatSize may cover extra bytes after the header, but only those the buffer holds. For
  // example, if connectSize is sizeof(KSPIN_CONNECT)+sizeof(KSDATAFORMAT)+16, FormatSize may be at
  // most sizeof(KSDATAFORMAT)+16.
  if (format.FormatSize < sizeof(KSDATAFORMAT) || format.FormatSize > formatRoom) return STATUS_INVALID_PARAMETER;
  const KSFILTER_DESCRIPTOR* descriptor = filter->Filter.Descriptor;
  if (request.PinId >= descriptor->PinDescriptorsCount) return STATUS_INVALID_PARAMETER;
  const KSPIN_DESCRIPTOR_EX& pinDescriptor = descriptor->PinDescriptors[request.PinId];
  const KSDATARANGE* matching = nullptr;
  // The first range that accepts the format wins, and that range is what SetDataFormat receives.
  for (ULONG i = 0; i < pinDescriptor.PinDescriptor.DataRangesCount && matching == nullptr; ++i) {
    if (FormatFitsRange(format, *pinDescriptor.PinDescriptor.DataRanges[i])) matching = pinDescriptor.PinDescriptor.DataRanges[i];
  }
  if (matching == nullptr) return STATUS_NO_MATCH;

  KsAcquireControl(&filter->Filter);
  // The instance limit is checked and the count is raised under the same control mutex, so two
  // opens cannot both take the last instance.
  if (filter->PinInstances[request.PinId] >= pinDescriptor.InstancesPossible) {
    KsReleaseControl(&filter->Filter);
    return STATUS_INVALID_DEVICE_STATE;
  }
  auto* object = new OpenObject;
  object->ObjectKind = OpenObject::Kind::Pin;
  object->Device = filter->Device;
  object->Factory = filter->Factory;
  object->ParentFilter = filter->ParentFilter;
  InitializeBag(object->Bag, filter->Device);
  object->Bag.Control = &filter->ParentFilter->Control;
  const auto* formatBytes = static_cast<const unsigned char*>(connect) + sizeof(request);
  // The full format, including its extra bytes, is copied into the pin. DataFormat then points at
  // the pin's own copy, not at the caller's buffer.
  object->Format.assign(formatBytes, formatBytes + format.FormatSize);
  object->Pin = KSPIN{&pinDescriptor,
                      &object->Bag,
                      nullptr,
                      request.PinId,
                      pinDescriptor.PinDescriptor.Communication,
                      pinDescriptor.PinDescriptor.DataFlow,
                      reinterpret_cast<PKSDATAFORMAT>(object->Format.data()),
                      KSSTATE_STOP};
  Register(object, &object->Pin);
  Internal::CreatePinStream(object);
  NTSTATUS status = STATUS_SUCCESS;
  Internal::RequestPacket packet(object, UserMode);
  packet.Stack.MajorFunction = IRP_MJ_CREATE;
  // SetDataFormat runs before Create, with null for the old format, and Create runs only if
  // SetDataFormat succeeded.
  if (pinDescriptor.Dispatch != nullptr && pinDescriptor.Dispatch->SetDataFormat != nullptr) {
    status = pinDescriptor.Dispatch->SetDataFormat(&object->Pin, nullptr, nullptr, matching, nullptr);
  }
  if (NT_SUCCESS(status) && pinDescriptor.Dispatch != nullptr && pinDescriptor.Dispatch->Create != nullptr) {
    status = pinDescriptor.Dispatch->Create(&object->Pin, &packet.Irp);
  }
  if (!NT_SUCCESS(status)) {
    // The control mutex is released before the bag is freed under the device mutex, and
    // PinInstances is left unchanged because the pin never counted.
    KsReleaseControl(&filter->Filter);
    FreeObjectBag(object);
    Internal::DeletePinStream(object);
    FinishClose(object, &object->Pin);
    return status;
  }
  ++filter->PinInstances[request.PinId];
  KsReleaseControl(&filter->Filter);
  *pin = object;
  return STATUS_SUCCESS;
}

PKSFILTER FilterOf(OpenObject* object) { return &object->ParentFilter->Filter; }

PKSPIN PinOf(OpenObject* object) { return object->ObjectKind == OpenObject::Kind::Pin ? &object->Pin : nullptr; }

void CloseObject(OpenObject* object) {
  RequirePassive("CloseObject");
  PLATFORM_CHECK(object != nullptr, "CloseObject: null object");
  Internal::RequestPacket packet(object, UserMode);
  packet.Stack.MajorFunction = IRP_MJ_CLOSE;
  if (object->ObjectKind == OpenObject::Kind::Pin) {
    // The stream is closed before the Close dispatch runs, but it is deleted only after the bag is
    // freed.
    Internal::ClosePinStream(object);
    OpenObject* filter = object->ParentFilter;
    KsAcquireControl(&filter->Filter);
    const KSPIN_DISPATCH* dispatch = object->Pin.Descriptor->Dispatch;
    if (dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&object->Pin, &packet.Irp);
    --filter->PinInstances[object->Pin.Id];
    KsReleaseControl(&filter->Filter);
    FreeObjectBag(object);
    Internal::DeletePinStream(object);
    FinishClose(object, &object->Pin);
    return;
  }
  // A filter's Close runs without its control mutex. The OpenFilters count drops only after the
  // bag is gone, so until then the factory cannot be freed.
  const KSFILTER_DISPATCH* dispatch = object->Filter.Descriptor->Dispatch;
  if (dispatch != nullptr && dispatch->Close != nullptr) dispatch->Close(&object->Filter, &packet.Irp);
  FreeObjectBag(object);
  {
    std::lock_guard lock(ObjectLock());
    --object->Factory->OpenFilters;
  }
  FinishClose(object, &object->Filter);
}

NTSTATUS PropertyRequest(OpenObject* object, KPROCESSOR_MODE mode, const void* input, ULONG inputSize, void* output,
                         ULONG outputSize, ULONG_PTR* information) {
  PLATFORM_CHECK(object != nullptr && information != nullptr, "PropertyRequest: null object or information");
  bool handled = false;
  // Connection-state requests are answered here without reaching the driver. Everything else goes
  // through AnswerPropertyRequest with the pin's instance counts and parent filter.
  NTSTATUS answered = Internal::AnswerConnectionState(object, input, inputSize, output, outputSize, information, &handled);
  if (handled) return answered;
  Internal::RequestPacket packet(object, mode);
  // As KS captures it: the data buffer is the packet's system buffer, where a handler that pended
  // the request puts its answer when it completes it.
  packet.Irp.AssociatedIrp.SystemBuffer = output;
  const bool isPin = object->ObjectKind == OpenObject::Kind::Pin;
  RequestTarget target{Internal::FilterDescriptorOf(object), isPin ? object->Pin.Descriptor : nullptr,
                       &object->ParentFilter->PinInstances, &packet.Irp, &object->ParentFilter->Filter};
  Internal::InFlightRequest inFlight(object, &packet.Irp);
  NTSTATUS status = inFlight.Finish(AnswerPropertyRequest(target, input, inputSize, output, outputSize, information));
  // When the driver pended the request and completed it later, the byte count it set in IoStatus
  // replaces the one the handler returned.
  if (inFlight.CompletedByDriver()) *information = packet.Irp.IoStatus.Information;
  return status;
}

NTSTATUS EnableEvent(OpenObject* object, const void* input, ULONG inputSize, const void* clientData,
                     ULONG clientDataSize, std::unique_ptr<EventTarget> target) {
  PLATFORM_CHECK(object != nullptr, "EnableEvent: null object");
  const KSEVENT_ITEM* item = nullptr;
  NTSTATUS status = FindEventItem(Internal::AutomationOf(object), input, inputSize, &item);
  if (!NT_SUCCESS(status)) return status;
  // The client data must hold at least a KSEVENTDATA and at least as many bytes as the event
  // item's DataInput.
  if (clientData == nullptr || clientDataSize < sizeof(KSEVENTDATA) || clientDataSize < item->DataInput) {
    return STATUS_INVALID_BUFFER_SIZE;
  }
  KSEVENTDATA data;
  std::memcpy(&data, clientData, sizeof(data));
  if (data.NotificationType != KSEVENTF_EVENT_HANDLE || target == nullptr) return STATUS_INVALID_PARAMETER;
  KSEVENT request;
  std::memcpy(&request, input, sizeof(request));
  std::lock_guard lock(ObjectLock());
  for (const auto& entry : object->Events) {
    // The address of the client data is what identifies an enabled event, so enabling the same
    // buffer twice is refused and DisableEvent finds the entry by that address.
    if (entry.ClientData == clientData) return STATUS_INVALID_PARAMETER;
  }
  object->Events.push_back({request.Set, request.Id, clientData, std::move(target)});
  return STATUS_SUCCESS;
}

NTSTATUS DisableEvent(OpenObject* object, const void* clientData) {
  PLATFORM_CHECK(object != nullptr, "DisableEvent: null object");
  std::lock_guard lock(ObjectLock());
  // Only the first entry with that address is removed; since EnableEvent refuses duplicates, there
  // is never a second.
  for (auto entry = object->Events.begin(); entry != object->Events.end(); ++entry) {
    if (entry->ClientData != clientData) continue;
    object->Events.erase(entry);
    return STATUS_SUCCESS;
  }
  return STATUS_NOT_FOUND;
}

size_t LiveObjectCount() {
  std::lock_guard lock(ObjectLock());
  // Counts factories plus open filters and pins. It reaches zero once all devices are deleted and
  // all objects are closed.
  return factories.size() + openObjects.size();
}

}  // namespace Platform::Ks
