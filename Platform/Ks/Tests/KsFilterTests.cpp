/*
 * Drives KS filter factories, filters and pins from user mode. The fixture loads
 * `RecordingDriver`, plugs in one device, and under the device mutex creates a factory from
 * `filterDescriptor` with the reference string "TESTFILTER", whose interfaces start disabled.
 * Tests enable them, open the filter by path with `CreateFileW`, and send property, event and pin
 * requests through `DeviceIoControl` or `KsCreatePin`. The dispatch routines and handlers count
 * their calls in the global `calls`, which `SetUp` resets. `TearDown` removes the device if it is
 * still present, unloads the driver, and requires no live KS object to remain. The static-filter
 * fixture lists the same descriptor in its device descriptor, so the factory comes from the
 * device's Add.
 */
#include "Platform/Ks/KsFilter.h"

#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Registry.h"
#include "Platform/Kernel/UnicodeString.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsObjects.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Ks/Tests/RecordingDriver.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Kernel;
using namespace Platform::Ks;

// Tag of the filter and pin contexts, so a leaked context shows in the pool check.
constexpr ULONG ContextTag = PoolTag("FtCx");
// `TestSet` carries the test's properties and its event; `OtherSet` is known to no descriptor, so
// requests and events on it match nothing.
constexpr GUID TestSet = GuidLiteral("0D1E2F30-1111-2222-3333-444455556666");
constexpr GUID OtherSet = GuidLiteral("0D1E2F31-1111-2222-3333-444455556666");
constexpr GUID PinName = GuidLiteral("0D1E2F32-1111-2222-3333-444455556666");
// Reference GUID of the filter; a static factory is named by it in braces.
constexpr GUID ReferenceGuid = GuidLiteral("0D1E2F33-1111-2222-3333-444455556666");

// `filterCreateStatus` lets a test make `FilterCreate` refuse; `lastFilter` gives tests the opened
// filter so they can generate events on it.
struct Calls {
  int filterCreates = 0;
  int filterCloses = 0;
  int pinCreates = 0;
  int pinCloses = 0;
  int getHandlers = 0;
  int intersections = 0;
  bool lastWas32Bit = false;
  KPROCESSOR_MODE lastMode = KernelMode;
  NTSTATUS filterCreateStatus = STATUS_SUCCESS;
  PKSFILTER lastFilter = nullptr;
};
Calls calls;

// Bag free routine for the contexts that `AddContext` allocates.
void FreeContext(PVOID context) { ExFreePoolWithTag(context, ContextTag); }

// Each filter and pin keeps a pool context in its bag, so a leak on any path shows in the pool check.
NTSTATUS AddContext(KSOBJECT_BAG bag, PVOID* context) {
  *context = ExAllocatePoolWithTag(NonPagedPoolNx, 16, ContextTag);
  // The context is handed to the bag, so it is freed when the filter or pin goes.
  return KsAddItemToObjectBag(bag, *context, FreeContext);
}

NTSTATUS FilterCreate(PKSFILTER filter, PIRP irp) {
  ++calls.filterCreates;
  calls.lastFilter = filter;
  EXPECT_EQ(KsGetFilterFromIrp(irp), filter);
  // A refusal returns before any context is allocated, so nothing is left in the bag.
  if (!NT_SUCCESS(calls.filterCreateStatus)) return calls.filterCreateStatus;
  PKSDEVICE device = KsGetDevice(filter);
  // The bag is changed only with the device mutex held, as the device tests do.
  KsAcquireDevice(device);
  NTSTATUS status = AddContext(filter->Bag, &filter->Context);
  KsReleaseDevice(device);
  return status;
}

NTSTATUS FilterClose(PKSFILTER, PIRP) {
  ++calls.filterCloses;
  return STATUS_SUCCESS;
}

// Same as `FilterCreate`, for pins, without a way to refuse.
NTSTATUS PinCreate(PKSPIN pin, PIRP irp) {
  ++calls.pinCreates;
  EXPECT_EQ(KsGetPinFromIrp(irp), pin);
  PKSDEVICE device = KsGetDevice(pin);
  KsAcquireDevice(device);
  NTSTATUS status = AddContext(pin->Bag, &pin->Context);
  KsReleaseDevice(device);
  return status;
}

NTSTATUS PinClose(PKSPIN, PIRP) {
  ++calls.pinCloses;
  return STATUS_SUCCESS;
}

// Claims eight bytes and writes four, so the request pattern shows in the rest.
NTSTATUS GetValue(PIRP irp, PKSIDENTIFIER, PVOID data) {
  ++calls.getHandlers;
  // Records whether the caller counts as 32-bit and which mode it came from, for the tests that
  // check those.
  calls.lastWas32Bit = IoIs32bitProcess(irp) != FALSE;
  calls.lastMode = irp->RequestorMode;
  const ULONG value = 0x12345678;
  std::memcpy(data, &value, sizeof(value));
  // Reports 8 bytes although only 4 were written, so the last four returned bytes are the fill
  // pattern.
  irp->IoStatus.Information = 8;
  return STATUS_SUCCESS;
}

NTSTATUS Intersect(PVOID, PIRP, KSP_PIN*, PKSDATARANGE caller, PKSDATARANGE, ULONG bufferSize, PVOID data,
                   PULONG dataSize) {
  // Reports the size it needs before checking the buffer: a zero buffer gives
  // `STATUS_BUFFER_OVERFLOW`, a small one `STATUS_BUFFER_TOO_SMALL`. Otherwise it copies the
  // caller's range as the format, since the range's leading fields have the format's layout. It
  // accepts any range, so a `ERROR_NO_MATCH` answer comes from outside it.
  ++calls.intersections;
  *dataSize = sizeof(KSDATAFORMAT);
  if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
  if (bufferSize < sizeof(KSDATAFORMAT)) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(data, caller, sizeof(KSDATAFORMAT));
  return STATUS_SUCCESS;
}

// Create and close routines only.
const KSFILTER_DISPATCH filterDispatch = {FilterCreate, FilterClose, nullptr, nullptr};
// Create and close routines only; the rest of the pin dispatch is null.
const KSPIN_DISPATCH pinDispatch = {PinCreate, PinClose, nullptr, nullptr, nullptr,
                                    nullptr,   nullptr,  nullptr, nullptr, nullptr};

// Item 1 has only a GET handler and needs 8 data bytes; item 2 has only a SET handler and needs 4.
const KSPROPERTY_ITEM propertyItems[] = {
    {1, GetValue, sizeof(KSPROPERTY), 8, nullptr, nullptr, 0, nullptr, nullptr, 0},
    {2, nullptr, sizeof(KSPROPERTY), 4, GetValue, nullptr, 0, nullptr, nullptr, 0},
};
// The driver's own item in the KS pin set: a SET-only `PROPOSEDATAFORMAT`, while the other pin-set
// items stay with KS.
const KSPROPERTY_ITEM pinItems[] = {
    {KSPROPERTY_PIN_PROPOSEDATAFORMAT, nullptr, sizeof(KSP_PIN), 4, GetValue, nullptr, 0, nullptr, nullptr, 0},
};
const KSPROPERTY_SET propertySets[] = {{&TestSet, 2, propertyItems, 0, nullptr},
                                       {&KSPROPSETID_Pin, 1, pinItems, 0, nullptr}};
// Event 0 of `TestSet`, taking a plain `KSEVENTDATA`.
const KSEVENT_ITEM eventItems[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET eventSets[] = {{&TestSet, 1, eventItems}};
// Two property sets, no method sets, and one event set.
const KSAUTOMATION_TABLE automation = {2, sizeof(KSPROPERTY_ITEM), propertySets, 0, 0, nullptr,
                                       1, sizeof(KSEVENT_ITEM), eventSets};

// The single range both pins offer; tests also send it as the caller's range and as a pin's
// connection format.
const KSDATARANGE audioRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
                                KSDATAFORMAT_SPECIFIER_WAVEFORMATEX};
const PKSDATARANGE ranges[] = {const_cast<PKSDATARANGE>(&audioRange)};
const KSPIN_INTERFACE interfaces[] = {{KSINTERFACESETID_Standard, 0, 0}, {KSINTERFACESETID_Standard, 1, 0}};
const KSPIN_MEDIUM mediums[] = {{KSMEDIUMSETID_Standard, 0, 0}};

// The pins share interfaces, medium, range, category, name and intersect handler, and differ only
// in flow, communication and instance limit.
KSPIN_DESCRIPTOR_EX MakePin(KSPIN_DATAFLOW flow, KSPIN_COMMUNICATION communication, ULONG instances) {
  KSPIN_DESCRIPTOR_EX pin{};
  pin.Dispatch = &pinDispatch;
  pin.PinDescriptor.InterfacesCount = 2;
  pin.PinDescriptor.Interfaces = interfaces;
  pin.PinDescriptor.MediumsCount = 1;
  pin.PinDescriptor.Mediums = mediums;
  pin.PinDescriptor.DataRangesCount = 1;
  pin.PinDescriptor.DataRanges = ranges;
  pin.PinDescriptor.DataFlow = flow;
  pin.PinDescriptor.Communication = communication;
  pin.PinDescriptor.Category = &KSCATEGORY_AUDIO;
  pin.PinDescriptor.Name = &PinName;
  pin.InstancesPossible = instances;
  pin.IntersectHandler = Intersect;
  return pin;
}

// Pin 0 allows one instance, so a second one is refused as busy; pin 1 has a limit of zero.
const KSPIN_DESCRIPTOR_EX pins[] = {MakePin(KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, 1),
                                    MakePin(KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, 0)};
const GUID categories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
const KSNODE_DESCRIPTOR nodes[] = {{nullptr, &KSNODETYPE_ADC, nullptr}};
// Filter pin 1 feeds node 0's pin 1, and node 0's pin 0 feeds filter pin 0.
const KSTOPOLOGY_CONNECTION connections[] = {{KSFILTER_NODE, 1, 0, 1}, {0, 0, KSFILTER_NODE, 0}};
// Two pins, two categories, one node and two connections, with the reference GUID set.
const KSFILTER_DESCRIPTOR filterDescriptor = {&filterDispatch, &automation, KSFILTER_DESCRIPTOR_VERSION, 0,
                                              &ReferenceGuid,  2,           sizeof(KSPIN_DESCRIPTOR_EX), pins,
                                              2,               categories,  1, sizeof(KSNODE_DESCRIPTOR),
                                              nodes,           2,           connections, nullptr};

// A connection request followed by its data format, laid out as `KsCreatePin` takes them.
struct PinConnect {
  KSPIN_CONNECT Connect;
  KSDATAFORMAT Format;
};

class KsFilterTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Registry::RegistryStore::Instance().Reset();
    RecordingDriver::Reset();
    calls = Calls{};
    ASSERT_EQ(pnp.LoadDriver(RecordingDriver::Entry, u"KsFilterTest"), STATUS_SUCCESS);
    ASSERT_EQ(pnp.PlugIn(DeviceDescription{{u"USB\\VID_1234&PID_5678"}, nullptr}, &device), STATUS_SUCCESS);
    KsAcquireDevice(device);
    // `KSCREATE_ITEM_FREEONSTOP` creates the factory with its interfaces disabled; nothing is
    // enabled until a test asks.
    ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &filterDescriptor, u"TESTFILTER", nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory),
              STATUS_SUCCESS);
    KsReleaseDevice(device);
  }

  void TearDown() override {
    // Null if a test has already removed the device or replaced it.
    if (device != nullptr) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    EXPECT_EQ(LiveObjectCount(), 0u);
    KernelTest::TearDown();
  }

  std::u16string UserPath() { return Platform::Ks::UserPathOf(factory); }

  // Enables the interfaces first, because a disabled interface cannot be opened.
  HANDLE OpenFilter() {
    KsFilterFactorySetDeviceClassesState(factory, TRUE);
    HANDLE filter = CreateFileW(UserPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(filter, INVALID_HANDLE_VALUE);
    return filter;
  }

  // A GET of `request` (input bytes) into a buffer of `size`; answers the error and fills `out`.
  DWORD Get(HANDLE handle, const void* request, DWORD requestSize, std::vector<unsigned char>* out, DWORD size,
            DWORD* returned) {
    // The buffer is zeroed, and a zero size passes a null output pointer, so size queries reach KS
    // without a buffer; failures answer `GetLastError()`.
    out->assign(size, 0);
    BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize,
                              size != 0 ? out->data() : nullptr, size, returned, nullptr);
    return ok ? ERROR_SUCCESS : GetLastError();
  }

  PnpManager pnp;
  PKSDEVICE device = nullptr;
  PKSFILTERFACTORY factory = nullptr;
};

TEST_F(KsFilterTest, GivesOneDisabledInterfacePerCategoryUntilEnabled) {
  EXPECT_TRUE(ListEnabledInterfaces().empty());
  ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory, TRUE), STATUS_SUCCESS);
  const auto enabled = ListEnabledInterfaces();
  ASSERT_EQ(enabled.size(), 2u);
  // One interface per category, in the descriptor's category order.
  EXPECT_EQ(enabled[0].Category, KSCATEGORY_AUDIO);
  EXPECT_EQ(enabled[1].Category, KSCATEGORY_CAPTURE);
  EXPECT_EQ(ToUtf8(enabled[0].Path),
            "\\\\?\\USB#VID_1234&PID_5678#0#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\TESTFILTER");
  // The enabled path is the path `UserPathOf` gives for the factory.
  EXPECT_EQ(enabled[0].Path, UserPath());
}

// A factory made later may take memory freed below an earlier one (here a freed block of a
// factory's size): the listing follows the order of making, not of addresses.
TEST_F(KsFilterTest, ListsTheFactoriesInTheOrderTheyWereMade) {
  std::vector<std::string> made{"TESTFILTER"};
  KsAcquireDevice(device);
  for (int i = 0; i < 4; ++i) {
    // A block the size of a factory, freed right after each A factory is made, so the B factory
    // after it can land below A in memory.
    auto hole = std::make_unique<Internal::FactoryHeader>();
    for (const std::string& name : {"A" + std::to_string(i), "B" + std::to_string(i)}) {
      PKSFILTERFACTORY created = nullptr;
      ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &filterDescriptor, ToUtf16(name).c_str(),
                                      nullptr, KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &created),
                STATUS_SUCCESS);
      ASSERT_EQ(KsFilterFactorySetDeviceClassesState(created, TRUE), STATUS_SUCCESS);
      made.push_back(name);
      hole.reset();
    }
  }
  KsReleaseDevice(device);
  // "TESTFILTER" is enabled last but listed first, so the listing order is not the order of
  // enabling either.
  ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory, TRUE), STATUS_SUCCESS);
  std::vector<std::string> listed;
  for (const EnabledInterface& item : ListEnabledInterfaces()) {
    if (item.Category == KSCATEGORY_AUDIO) listed.push_back(ToUtf8(item.ReferenceString));
  }
  EXPECT_EQ(listed, made);
}

// Each return of the device is a new device instance with paths of its own: a client still holding
// the old path finds nothing there, and a handle opened before the unplug still closes.
TEST_F(KsFilterTest, ADevicePluggedBackInGetsNewInterfacePaths) {
  HANDLE old = OpenFilter();
  std::vector<std::u16string> paths{UserPath()};
  // Each return must give the device a new path, and every earlier path must then give
  // `ERROR_FILE_NOT_FOUND`.
  for (const char* expected : {"\\\\?\\USB#VID_1234&PID_5678#7&1&0&1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\TESTFILTER",
                               "\\\\?\\USB#VID_1234&PID_5678#7&2&0&1#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\TESTFILTER"}) {
    SCOPED_TRACE(expected);
    pnp.SurpriseRemove(device);
    PKSDEVICE gone = device;
    // Cleared before the new device is taken, so `TearDown` never removes the departed one.
    device = nullptr;
    ASSERT_EQ(pnp.PlugBackIn(gone, nullptr, &device), STATUS_SUCCESS);
    KsAcquireDevice(device);
    // The returned device has no factory of its own, so it is made again on each pass.
    ASSERT_EQ(KsCreateFilterFactory(device->FunctionalDeviceObject, &filterDescriptor, u"TESTFILTER", nullptr,
                                    KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, &factory),
              STATUS_SUCCESS);
    KsReleaseDevice(device);
    ASSERT_EQ(KsFilterFactorySetDeviceClassesState(factory, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(ToUtf8(UserPath()), expected);
    for (const std::u16string& path : paths) {
      EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    paths.push_back(UserPath());
  }
  HANDLE current = OpenFilter();
  EXPECT_TRUE(CloseHandle(current));
  // The handle opened on the first device instance still closes after two returns.
  EXPECT_TRUE(CloseHandle(old));
}

TEST_F(KsFilterTest, DisabledInterfaceCannotBeOpened) {
  HANDLE filter = CreateFileW(UserPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(filter, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(calls.filterCreates, 0);
}

TEST_F(KsFilterTest, OpenAndCloseRunTheFilterDispatchAndFreeTheBag) {
  HANDLE filter = OpenFilter();
  EXPECT_EQ(calls.filterCreates, 1);
  // One more live object while the filter is open than after it closes.
  EXPECT_EQ(LiveObjectCount(), 2u);
  EXPECT_TRUE(CloseHandle(filter));
  EXPECT_EQ(calls.filterCloses, 1);
  EXPECT_EQ(LiveObjectCount(), 1u);
}

TEST_F(KsFilterTest, RefusedCreateLeavesNothingOpen) {
  calls.filterCreateStatus = STATUS_INSUFFICIENT_RESOURCES;
  KsFilterFactorySetDeviceClassesState(factory, TRUE);
  HANDLE filter = CreateFileW(UserPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(filter, INVALID_HANDLE_VALUE);
  // The refusal's status comes back as the Win32 error of the open, and the live count is back to
  // what it was before opening.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(LiveObjectCount(), 1u);
}

TEST_F(KsFilterTest, InterfaceKeyKeepsValuesWrittenThroughIt) {
  HANDLE key = nullptr;
  // The access mask is passed on unchanged; the key belongs to the factory's symbolic link.
  ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(KsFilterFactoryGetSymbolicLink(factory), 0x20006, &key), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"FriendlyName");
  const char16_t text[] = u"Test Filter";
  ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_SZ, const_cast<char16_t*>(text), sizeof(text)), STATUS_SUCCESS);
  ZwClose(key);
  const std::string dump = Registry::RegistryStore::Instance().Dump(
      u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\DeviceClasses");
  EXPECT_NE(dump.find("\"FriendlyName\" REG_SZ \"Test Filter\""), std::string::npos) << dump;
  // The key is named after the symbolic link with each backslash turned into '#'.
  EXPECT_NE(dump.find("##?#USB#VID_1234&PID_5678#0#{6994ad04-93ef-11d0-a3cc-00a0c9223196}#TESTFILTER"),
            std::string::npos)
      << dump;
}

TEST_F(KsFilterTest, AnswersPinAndTopologyPropertiesFromTheDescriptors) {
  HANDLE filter = OpenFilter();
  struct Case {
    GUID set;
    ULONG id;
    ULONG pin;
    std::vector<ULONG> expected;  // the answer as ULONGs
  };
  // `CINSTANCES` answers the possible and the current count, 1 and 0 with no pin open. The
  // connections answer is a `KSMULTIPLE_ITEM` of size 8 + 2 × 16 = 40 and count 2, followed by
  // both connections.
  const Case cases[] = {
      {KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, 0, {2}},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, 0, {KSPIN_DATAFLOW_OUT}},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, 1, {KSPIN_DATAFLOW_IN}},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, 0, {KSPIN_COMMUNICATION_SINK}},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, 0, {1, 0}},
      {KSPROPSETID_Pin, KSPROPERTY_PIN_NECESSARYINSTANCES, 1, {0}},
      {KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, 0, {40, 2, KSFILTER_NODE, 1, 0, 1, 0, 0, KSFILTER_NODE, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " pin " + std::to_string(c.pin));
    // The same request shape serves the topology property, where the pin field is zero.
    KSP_PIN request{{c.set, c.id, KSPROPERTY_TYPE_GET}, c.pin, 0};
    std::vector<unsigned char> out;
    DWORD returned = 0;
    // Each buffer is exactly as large as the answer, and the returned size must equal it.
    const DWORD size = static_cast<DWORD>(c.expected.size() * sizeof(ULONG));
    ASSERT_EQ(Get(filter, &request, sizeof(request), &out, size, &returned), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(returned, size);
    std::vector<ULONG> answer(c.expected.size());
    std::memcpy(answer.data(), out.data(), size);
    EXPECT_EQ(answer, c.expected);
  }
  CloseHandle(filter);
}

TEST_F(KsFilterTest, ARefusedRequestFailsWithTheRefusalsStatusAndIsObserved) {
  HANDLE filter = OpenFilter();
  struct Seen {
    HANDLE asked = nullptr;
    std::vector<BOOL> results;
  } seen;
  // The refuser sees the handle of each request and refuses only `CTYPES`; the observer is told of
  // each request whether it succeeded.
  RefusePropertyRequests(
      [](void* context, const KSPROPERTY& property, HANDLE handle) -> NTSTATUS {
        static_cast<Seen*>(context)->asked = handle;
        return property.Id == KSPROPERTY_PIN_CTYPES ? STATUS_DEVICE_NOT_READY : STATUS_SUCCESS;
      },
      &seen);
  ObservePropertyRequests(
      [](void* context, const KSPROPERTY&, HANDLE, const void*, DWORD, BOOL succeeded) {
        static_cast<Seen*>(context)->results.push_back(succeeded);
      },
      &seen);
  KSP_PIN types{{KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET}, 0, 0};
  KSP_PIN flow{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET}, 0, 0};
  std::vector<unsigned char> out;
  // Preset to 7 so the check below shows a refused request reports zero bytes.
  DWORD returned = 7;
  EXPECT_EQ(Get(filter, &types, sizeof(types), &out, sizeof(ULONG), &returned),
            ErrorFromStatus(STATUS_DEVICE_NOT_READY));
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(seen.asked, filter);
  EXPECT_EQ(Get(filter, &flow, sizeof(flow), &out, sizeof(ULONG), &returned), static_cast<DWORD>(ERROR_SUCCESS));
  RefusePropertyRequests(nullptr, nullptr);
  EXPECT_EQ(Get(filter, &types, sizeof(types), &out, sizeof(ULONG), &returned), static_cast<DWORD>(ERROR_SUCCESS));
  ObservePropertyRequests(nullptr, nullptr);
  // Refused `CTYPES`, then `DATAFLOW`, then `CTYPES` after the refuser was cleared.
  EXPECT_EQ(seen.results, (std::vector<BOOL>{FALSE, TRUE, TRUE}));
  CloseHandle(filter);
}

TEST_F(KsFilterTest, ListAnswersFollowTheSizeProtocol) {
  HANDLE filter = OpenFilter();
  KSP_PIN request{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, KSPROPERTY_TYPE_GET}, 0, 0};
  std::vector<unsigned char> out;
  DWORD returned = 0;
  // A zero-size query answers `ERROR_MORE_DATA` with the full size, 8 + 64 = 72 bytes for one
  // range.
  EXPECT_EQ(Get(filter, &request, sizeof(request), &out, 0, &returned), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(returned, sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE));
  // Eight bytes hold only the list header, which is not enough here.
  EXPECT_EQ(Get(filter, &request, sizeof(request), &out, 8, &returned), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(Get(filter, &request, sizeof(request), &out, 72, &returned), static_cast<DWORD>(ERROR_SUCCESS));
  KSDATARANGE range;
  // The range follows the `KSMULTIPLE_ITEM` header.
  std::memcpy(&range, out.data() + sizeof(KSMULTIPLE_ITEM), sizeof(range));
  EXPECT_EQ(range.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
  CloseHandle(filter);
}

TEST_F(KsFilterTest, RefusesBadRequestsBeforeAnyHandler) {
  HANDLE filter = OpenFilter();
  struct Case {
    const char* name;
    std::vector<unsigned char> input;
    DWORD outputSize;
    DWORD error;
  };
  auto bytesOf = [](const auto& value) {
    const auto* first = reinterpret_cast<const unsigned char*>(&value);
    return std::vector<unsigned char>(first, first + sizeof(value));
  };
  // Pin 2 with only pins 0 and 1 described.
  KSP_PIN beyondPin{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET}, 2, 0};
  // A topology request for node 1 when only node 0 exists.
  KSP_NODE beyondNode{{TestSet, 1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY}, 1, 0};
  struct Intersection {
    KSP_PIN Pin;
    KSMULTIPLE_ITEM Head;
    KSDATARANGE Range;
  };
  // The header claims one byte more than the input holds.
  Intersection oversized{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, 0, 0},
                         {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE) + 1, 1},
                         audioRange};
  Intersection longRange = oversized;
  longRange.Head.Size = sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE);
  // The range claims 24 bytes beyond the item list.
  longRange.Range.FormatSize = sizeof(KSDATARANGE) + 24;
  Intersection shortCount = longRange;
  shortCount.Range.FormatSize = sizeof(KSDATARANGE);
  // Two items claimed where the list has room for one.
  shortCount.Head.Count = 2;
  KSPROPERTY unknownSet{OtherSet, 1, KSPROPERTY_TYPE_GET};
  KSPROPERTY unknownId{TestSet, 9, KSPROPERTY_TYPE_GET};
  // Item 2 has no GET handler.
  KSPROPERTY noGetHandler{TestSet, 2, KSPROPERTY_TYPE_GET};
  KSPROPERTY twoDirections{TestSet, 1, KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET};
  // Asks with 4 output bytes while item 1 needs 8.
  KSPROPERTY belowMinData{TestSet, 1, KSPROPERTY_TYPE_GET};
  const Case cases[] = {
      {"short request", std::vector<unsigned char>(sizeof(KSPROPERTY) - 1, 0), 8,
       static_cast<DWORD>(ERROR_INVALID_USER_BUFFER)},
      {"pin beyond descriptors", bytesOf(beyondPin), 4, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"node beyond descriptors", bytesOf(beyondNode), 8, static_cast<DWORD>(ERROR_INVALID_FUNCTION)},
      {"item list beyond input", bytesOf(oversized), 64, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"range beyond item list", bytesOf(longRange), 64, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"count beyond item list", bytesOf(shortCount), 64, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"unknown set", bytesOf(unknownSet), 8, static_cast<DWORD>(ERROR_NOT_FOUND)},
      {"unknown id", bytesOf(unknownId), 8, static_cast<DWORD>(ERROR_NOT_FOUND)},
      {"no handler for the direction", bytesOf(noGetHandler), 8, static_cast<DWORD>(ERROR_INVALID_FUNCTION)},
      {"two directions", bytesOf(twoDirections), 8, static_cast<DWORD>(ERROR_INVALID_PARAMETER)},
      {"data below MinData", bytesOf(belowMinData), 4, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> out;
    DWORD returned = 0;
    EXPECT_EQ(Get(filter, c.input.data(), static_cast<DWORD>(c.input.size()), &out, c.outputSize, &returned), c.error);
  }
  // None of the requests above reached a driver handler.
  EXPECT_EQ(calls.getHandlers, 0);
  EXPECT_EQ(calls.intersections, 0);
  // A null buffer with a length never reaches KS.
  EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &unknownSet, sizeof(unknownSet), nullptr, 8, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(filter);
}

TEST_F(KsFilterTest, AFiltersOwnPinSetItemIsTheDriversAndTheRestStaysKss) {
  HANDLE filter = OpenFilter();
  // Goes to `GetValue`, which the pin item registers as its SET handler.
  KSP_PIN propose{{KSPROPSETID_Pin, KSPROPERTY_PIN_PROPOSEDATAFORMAT, KSPROPERTY_TYPE_SET}, 0, 0};
  unsigned char data[8] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &propose, sizeof(propose), data, sizeof(data), &returned,
                              nullptr));
  KSP_PIN flow{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, KSPROPERTY_TYPE_GET}, 1, 0};
  ULONG answer = 0;
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &flow, sizeof(flow), &answer, sizeof(answer), &returned,
                              nullptr));
  EXPECT_EQ(answer, static_cast<ULONG>(KSPIN_DATAFLOW_IN));
  // KS's own `DATAFLOW` item is read-only, so a SET of it is refused.
  flow.Property.Flags = KSPROPERTY_TYPE_SET;
  EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &flow, sizeof(flow), &answer, sizeof(answer), &returned,
                               nullptr));
  CloseHandle(filter);
}

TEST_F(KsFilterTest, GetBufferStartsWithThePatternSoUnwrittenBytesShow) {
  HANDLE filter = OpenFilter();
  KSPROPERTY request{TestSet, 1, KSPROPERTY_TYPE_GET};
  std::vector<unsigned char> out;
  DWORD returned = 0;
  ASSERT_EQ(Get(filter, &request, sizeof(request), &out, 8, &returned), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(returned, 8u);
  // The value 0x12345678 is stored little-endian as 78 56 34 12; the four bytes the handler never
  // wrote keep the fill byte.
  const std::vector<unsigned char> expected = {0x78, 0x56, 0x34, 0x12, RequestFillByte, RequestFillByte,
                                               RequestFillByte, RequestFillByte};
  EXPECT_EQ(out, expected);
  // A request sent through `DeviceIoControl` arrives in user mode.
  EXPECT_EQ(calls.lastMode, UserMode);
  CloseHandle(filter);
}

TEST_F(KsFilterTest, ThirtyTwoBitCallerIsSeenPerThread) {
  HANDLE filter = OpenFilter();
  KSPROPERTY request{TestSet, 1, KSPROPERTY_TYPE_GET};
  std::vector<unsigned char> out;
  DWORD returned = 0;
  for (bool is32Bit : {true, false}) {
    SCOPED_TRACE(is32Bit ? "32-bit" : "64-bit");
    // The 32-bit flag belongs to the calling thread.
    SetThreadIs32Bit(is32Bit);
    ASSERT_EQ(Get(filter, &request, sizeof(request), &out, 8, &returned), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(calls.lastWas32Bit, is32Bit);
  }
  // Reset so that later tests on this thread see a 64-bit caller.
  SetThreadIs32Bit(false);
  CloseHandle(filter);
}

TEST_F(KsFilterTest, IntersectionAsksThePinHandlerWithTheSizeProtocol) {
  HANDLE filter = OpenFilter();
  struct {
    KSP_PIN Pin;
    KSMULTIPLE_ITEM Head;
    KSDATARANGE Range;
  } request{{{KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, KSPROPERTY_TYPE_GET}, 0, 0},
            {sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE), 1},
            audioRange};
  std::vector<unsigned char> out;
  DWORD returned = 0;
  // A zero-size query goes through the pin's handler, which reports the size of one data format.
  EXPECT_EQ(Get(filter, &request, sizeof(request), &out, 0, &returned), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(returned, sizeof(KSDATAFORMAT));
  ASSERT_EQ(Get(filter, &request, sizeof(request), &out, sizeof(KSDATAFORMAT), &returned),
            static_cast<DWORD>(ERROR_SUCCESS));
  KSDATAFORMAT format;
  std::memcpy(&format, out.data(), sizeof(format));
  EXPECT_EQ(format.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
  // A subformat the pin's range does not offer.
  request.Range.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
  EXPECT_EQ(Get(filter, &request, sizeof(request), &out, sizeof(KSDATAFORMAT), &returned),
            static_cast<DWORD>(ERROR_NO_MATCH));
  CloseHandle(filter);
}

TEST_F(KsFilterTest, EnabledEventIsSignalledUntilDisabled) {
  HANDLE filter = OpenFilter();
  // Auto-reset, so a zero-timeout wait that succeeds also clears the signal before the next check.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  KSEVENT request{TestSet, 0, KSEVENT_TYPE_ENABLE};
  KSEVENTDATA data{};
  data.NotificationType = KSEVENTF_EVENT_HANDLE;
  data.EventHandle.Event = event;
  DWORD returned = 0;
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data), &returned,
                              nullptr));
  // Generated on the filter that `FilterCreate` recorded.
  KsGenerateEvents(calls.lastFilter, &TestSet, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // An event of another set must not signal this one.
  KsGenerateEvents(calls.lastFilter, &OtherSet, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Disabling takes the same `KSEVENTDATA` that enabled it.
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &returned, nullptr));
  KsGenerateEvents(calls.lastFilter, &TestSet, 0, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // The entry is gone, so a second disable fails.
  EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &returned, nullptr));
  CloseHandle(event);
  CloseHandle(filter);
}

TEST_F(KsFilterTest, PinsKeepTheirInstanceLimitAndTheirFilter) {
  HANDLE filter = OpenFilter();
  // Standard interface 0, standard medium, pin 0, no peer handle, and the audio range as the
  // format.
  PinConnect connect{{{KSINTERFACESETID_Standard, 0, 0}, {KSMEDIUMSETID_Standard, 0, 0}, 0, nullptr, {0, 0}}, audioRange};
  HANDLE pin = nullptr;
  ASSERT_EQ(KsCreatePin(filter, &connect.Connect, GENERIC_WRITE, &pin), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(calls.pinCreates, 1);
  // A filter handle has no pin.
  EXPECT_EQ(PinOfHandle(filter), nullptr);
  ASSERT_NE(PinOfHandle(pin), nullptr);
  EXPECT_EQ(KsPinGetParentFilter(PinOfHandle(pin)), FilterOfHandle(filter));
  HANDLE second = nullptr;
  // Pin 0's limit of one is used up.
  EXPECT_EQ(KsCreatePin(filter, &connect.Connect, GENERIC_WRITE, &second), static_cast<DWORD>(ERROR_BUSY));
  connect.Connect.PinId = 2;
  // Pin 2 is beyond the two described pins.
  EXPECT_EQ(KsCreatePin(filter, &connect.Connect, GENERIC_WRITE, &second), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The filter's handle goes first; the pin keeps the filter open.
  CloseHandle(filter);
  // The pin still holds the filter, so the filter's close has not run.
  EXPECT_EQ(calls.filterCloses, 0);
  CloseHandle(pin);
  EXPECT_EQ(calls.pinCloses, 1);
  EXPECT_EQ(calls.filterCloses, 1);
}

TEST_F(KsFilterTest, FactoryIsNotFreedWhileAFilterIsOpen) {
  HANDLE filter = OpenFilter();
  // The device extension begins with the KS device header.
  KSDEVICE_HEADER header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
  // The factory cannot be freed while a filter it made is open.
  EXPECT_EQ(KsFreeObjectCreateItemsByContext(header, factory), STATUS_INVALID_DEVICE_STATE);
  CloseHandle(filter);
  EXPECT_EQ(KsFreeObjectCreateItemsByContext(header, factory), STATUS_SUCCESS);
  KsAcquireDevice(device);
  // The freed factory is no longer the device's child.
  EXPECT_EQ(KsGetFirstChild(device), nullptr);
  KsReleaseDevice(device);
  // Freeing it again finds no create item.
  EXPECT_EQ(KsFreeObjectCreateItemsByContext(header, factory), STATUS_OBJECT_NAME_NOT_FOUND);
}

TEST_F(KsFilterTest, RemovedDeviceStaysUntilTheLastHandleCloses) {
  HANDLE filter = OpenFilter();
  // Removal with a handle open: the interfaces go at once, but two objects stay live until the
  // handle closes.
  ASSERT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
  device = nullptr;
  EXPECT_EQ(LiveObjectCount(), 2u);
  EXPECT_TRUE(ListEnabledInterfaces().empty());
  CloseHandle(filter);
  EXPECT_EQ(calls.filterCloses, 1);
  EXPECT_EQ(LiveObjectCount(), 0u);
}

// ---- static filters ----

const KSFILTER_DESCRIPTOR* const staticFilters[] = {&filterDescriptor};
// Lists the filter descriptor, so KS makes its factory itself during the device's Add.
const KSDEVICE_DESCRIPTOR staticDescriptor = {&RecordingDriver::dispatch, 1, staticFilters, KSDEVICE_DESCRIPTOR_VERSION,
                                              0};

NTSTATUS StaticEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &staticDescriptor);
}

// No device is plugged in here; the test adds and starts its device in separate steps.
class KsStaticFilterTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Registry::RegistryStore::Instance().Reset();
    RecordingDriver::Reset();
    calls = Calls{};
    ASSERT_EQ(pnp.LoadDriver(StaticEntry, u"KsStaticTest"), STATUS_SUCCESS);
  }
  void TearDown() override {
    pnp.UnloadDriver();
    EXPECT_EQ(LiveObjectCount(), 0u);
    KernelTest::TearDown();
  }
  PnpManager pnp;
};

TEST_F(KsStaticFilterTest, InterfacesNameTheReferenceGuidAndAreEnabledWhileStarted) {
  NTSTATUS status = STATUS_SUCCESS;
  // Added but not started, so the factory already exists while its interfaces stay disabled.
  PKSDEVICE device = pnp.AddDevice(DeviceDescription{{u"USB\\VID_1234&PID_5678"}, nullptr}, &status);
  ASSERT_NE(device, nullptr);
  ASSERT_NE(KsGetFirstChild(device), nullptr) << "the factory exists from Add on";
  EXPECT_TRUE(ListEnabledInterfaces().empty()) << "but is enabled only once started";
  ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  const auto enabled = ListEnabledInterfaces();
  ASSERT_EQ(enabled.size(), 2u);
  // A static factory's reference string is its reference GUID in braces.
  EXPECT_EQ(ToUtf8(enabled[0].ReferenceString), "{0D1E2F33-1111-2222-3333-444455556666}");
  HANDLE filter = CreateFileW(enabled[0].Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(filter, INVALID_HANDLE_VALUE);
  EXPECT_EQ(calls.filterCreates, 1);
  CloseHandle(filter);
  // Stopping disables the interfaces and starting enables them again; a surprise removal disables
  // them as well.
  ASSERT_EQ(pnp.StopDevice(device), STATUS_SUCCESS);
  EXPECT_TRUE(ListEnabledInterfaces().empty());
  ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(ListEnabledInterfaces().size(), 2u);
  pnp.SurpriseRemove(device);
  EXPECT_TRUE(ListEnabledInterfaces().empty());
  EXPECT_EQ(pnp.RemoveDevice(device), STATUS_SUCCESS);
}

TEST(KsVersionTest, SystemVersionIsSettable) {
  // A version counts as available when it is no higher than the version set here.
  SetSystemVersion(0x06000000);
  EXPECT_TRUE(RtlIsNtDdiVersionAvailable(0x06000000));
  EXPECT_FALSE(RtlIsNtDdiVersionAvailable(0x06000100));
  SetSystemVersion(0x06010000);
  EXPECT_TRUE(RtlIsNtDdiVersionAvailable(0x06000100));
}

}  // namespace
