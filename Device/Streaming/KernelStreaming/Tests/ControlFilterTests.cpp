// The control filter as its clients see it: the driver over the simulated Kestrel, opened by its
// interface and asked through DeviceIoControl, as a 64-bit and as a 32-bit caller.
#include "Device/Streaming/KernelStreaming/ControlFilter.h"

#include "Device/Streaming/Audio/DeviceStreamBuffer.h"
#include "Device/Streaming/Clients/CaptureStreamClient.h"
#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Device/Streaming/KernelStreaming/Testing/DriverOnKestrel.h"
#include "Device/Streaming/Model/ProductTables.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Platform/Base/Utf.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Scheduler.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Usb/Simulation/DeviceVariants.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform::Kernel;

// Request layout for properties that take an index: a KSPROPERTY followed by the index. Request
// sends the whole struct only when it gets a non-negative index; otherwise only the KSPROPERTY
// part goes out. Reserved stays 0.
struct IndexedRequest {
  KSPROPERTY Property;
  ULONG Index;
  ULONG Reserved;
};

// Each test starts the driver over the device that Definition() returns. Every handle a test opens
// goes into `handles`. TearDown closes those handles, stops the driver and checks that no object
// reference is left. Any notification event a test registered must therefore be dropped by then,
// whether through release or through closing the filter.
class ControlFilterTest : public Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Clears the registry so that values stored by an earlier test cannot reach this driver start.
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(driver.Start(u"USB\\VID_3A0F&PID_0101", Definition()), STATUS_SUCCESS);
  }

  // Called from SetUp, after construction has finished, so an override in a derived fixture
  // (ControlFilterFortyInputsTest) takes effect.
  virtual Platform::Usb::DeviceDefinition Definition() const {
    return Platform::Usb::MakeDevice(Platform::Usb::DeviceVariant::Kestrel);
  }

  void TearDown() override {
    // Filters are closed before the driver stops, so each close runs on a started driver. The
    // count check afterwards then shows whether any registration outlived its filter.
    for (HANDLE handle : handles) CloseHandle(handle);
    driver.Stop();
    EXPECT_EQ(ReferencedObjectCount(), 0u);
    // ThirtyTwoBitCallerHandleIsSignExtended marks the thread as a 32-bit caller. The mark is
    // cleared here so later tests on this thread call as 64-bit callers.
    Platform::Ks::SetThreadIs32Bit(false);
    KernelTest::TearDown();
  }

  // The control filter's interface path; empty when it is not enabled.
  static std::u16string ControlPath() {
    // Takes the first enabled interface in the topology category; the return of an empty path is
    // what makes Open fail when the filter is not enabled.
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      if (item.Category == KSCATEGORY_TOPOLOGY) return item.Path;
    }
    return {};
  }

  HANDLE Open() {
    HANDLE filter = CreateFileW(ControlPath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    // The handle is recorded even when the open failed, so TearDown closes whatever came back.
    EXPECT_NE(filter, INVALID_HANDLE_VALUE);
    handles.push_back(filter);
    return filter;
  }

  HANDLE Event() {
    // The event is manual-reset and starts unsignaled. A signal therefore stays until ResetEvent,
    // which lets a zero-timeout wait check, after the fact, whether the driver set it.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    handles.push_back(event);
    return event;
  }

  // The Win32 error of one request (ERROR_SUCCESS when it succeeded); `data` carries the value in
  // and the answer out.
  static DWORD Request(HANDLE filter, ULONG id, ULONG flags, std::vector<unsigned char>* data, LONG index = -1,
                       DWORD* returned = nullptr) {
    // A negative index means "no index". Example: index 3 sends sizeof(IndexedRequest) bytes with
    // Index 3; index -1 sends only sizeof(KSPROPERTY), and the Index field is ignored.
    IndexedRequest request{{DevicePropertySetId, id, flags}, index < 0 ? 0u : static_cast<ULONG>(index), 0};
    const DWORD requestSize = index < 0 ? sizeof(KSPROPERTY) : sizeof(IndexedRequest);
    DWORD bytes = 0;
    // An empty data vector becomes a null output buffer of length 0.
    BOOL ok = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, requestSize, data->empty() ? nullptr : data->data(),
                              static_cast<DWORD>(data->size()), &bytes, nullptr);
    if (returned != nullptr) *returned = bytes;
    // The driver's status reaches the test as the Win32 error that DeviceIoControl leaves in
    // GetLastError. The tests compare these errors with ERROR_* values.
    return ok ? ERROR_SUCCESS : GetLastError();
  }

  template <typename Record>
  static DWORD Get(HANDLE filter, ULONG id, Record* record, LONG index = -1) {
    // The buffer is zero-filled and exactly sizeof(Record) long. Its contents are copied into
    // `record` whether or not the request succeeded.
    std::vector<unsigned char> data(sizeof(Record), 0);
    DWORD error = Request(filter, id, KSPROPERTY_TYPE_GET, &data, index);
    std::memcpy(record, data.data(), sizeof(Record));
    return error;
  }

  template <typename Value>
  static DWORD Set(HANDLE filter, ULONG id, const Value& value) {
    // The length sent is sizeof(Value). Set(..., 0u) sends 4 bytes and a ULONGLONG sends 8. This
    // is why registrations pass ULONGLONG: ShortRequestsAndMissingIdsAreRefusedBeforeAnyHandler
    // shows a 4-byte registration refused.
    std::vector<unsigned char> data(sizeof(Value));
    std::memcpy(data.data(), &value, sizeof(Value));
    return Request(filter, id, KSPROPERTY_TYPE_SET, &data);
  }

  DWORD EnableDeviceEvent(HANDLE filter, HANDLE event, KSEVENTDATA* data) {
    // Enables event id 0 of the device property set.
    KSEVENT request{DevicePropertySetId, 0, KSEVENT_TYPE_ENABLE};
    *data = KSEVENTDATA{};
    // KSEVENTF_EVENT_HANDLE makes the driver signal the given event. The caller's KSEVENTDATA must
    // stay unchanged, because IOCTL_KS_DISABLE_EVENT later passes the same block back.
    data->NotificationType = KSEVENTF_EVENT_HANDLE;
    data->EventHandle.Event = event;
    DWORD bytes = 0;
    return DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), data, sizeof(*data), &bytes,
                           nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  // A filter whose device event is enabled on `*event`.
  HANDLE OpenWatched(HANDLE* event, KSEVENTDATA* data) {
    HANDLE filter = Open();
    *event = Event();
    // The filter is returned even if enabling failed; the EXPECT records the failure.
    EXPECT_EQ(EnableDeviceEvent(filter, *event, data), ERROR_SUCCESS);
    return filter;
  }

  // The rate state, and the entry of the rate after the current one.
  static SampleRateEntry NextRate(HANDLE filter, SampleRateState* state) {
    // Returned as all zeros when the configuration lists no rates.
    SampleRateEntry entry{};
    EXPECT_EQ(Get(filter, DevicePropertySampleRateState, state), ERROR_SUCCESS);
    if (state->RateCount == 0) return entry;
    // Wraps around the list. Example: with 3 rates and CurrentIndex 2, the next index is (2+1)%3 =
    // 0. With at least two rates the entry therefore differs from the current one.
    const auto next = static_cast<LONG>((state->CurrentIndex + 1) % state->RateCount);
    EXPECT_EQ(Get(filter, DevicePropertySampleRateEntry, &entry, next), ERROR_SUCCESS);
    return entry;
  }

  // Read through the device context on each call, so it gives the model of whatever device
  // `device` names at that moment.
  StreamingDevice& Model() const { return *static_cast<KsDeviceContext*>(device->Context)->DeviceModel(); }

  DriverOnKestrel driver;
  // Reference members to the driver's fields. They are declared after `driver`, so they bind to an
  // already constructed object.
  Platform::Ks::PnpManager& pnp = driver.pnp;
  PKSDEVICE& device = driver.device;
  std::vector<HANDLE> handles;
};

// Beyond the published path, checks the filter descriptor. It has one pin that allows no instances
// and four property sets in this order; the device set lists 23 properties. There are three event
// sets.
TEST_F(ControlFilterTest, FilterIsPublishedUnderTheReferenceGuidAsATopologyFilter) {
  const std::string path = Platform::ToUtf8(ControlPath());
  EXPECT_NE(path.find("\\{56741447-A527-415F-BDB6-8538C7E05D71}"), std::string::npos) << path;
  const KSFILTER_DESCRIPTOR& descriptor = ControlFilterDescriptor();
  ASSERT_EQ(descriptor.PinDescriptorsCount, 1u);
  EXPECT_EQ(descriptor.PinDescriptors[0].InstancesPossible, 0u);
  EXPECT_EQ(descriptor.ComponentId->Product, ControlFilterReferenceGuid);
  EXPECT_EQ(descriptor.ComponentId->Version, 0x00070000u);
  EXPECT_EQ(descriptor.ComponentId->Revision, 3507u);
  const KSAUTOMATION_TABLE& table = *descriptor.AutomationTable;
  ASSERT_EQ(table.PropertySetsCount, 4u);
  EXPECT_EQ(*table.PropertySets[0].Set, DevicePropertySetId);
  EXPECT_EQ(table.PropertySets[0].PropertiesCount, 23u);
  EXPECT_EQ(*table.PropertySets[1].Set, AsioPropertySetId);
  EXPECT_EQ(*table.PropertySets[2].Set, ExtensionPropertySetId);
  EXPECT_EQ(*table.PropertySets[3].Set, MidiPropertySetId);
  EXPECT_EQ(table.EventSetsCount, 3u);
}

TEST_F(ControlFilterTest, DescriptorNamesTheKestrelAndZeroesWhatItDoesNotWrite) {
  // With 8 inputs and 4 outputs, only the first 8 input and 4 output group codes may be filled.
  // The name must be NUL-padded to its full length.
  HANDLE filter = Open();
  DeviceDescriptor record{};
  ASSERT_EQ(Get(filter, DevicePropertyDescriptor, &record), ERROR_SUCCESS);
  EXPECT_EQ(record.InputCount, 8u);
  EXPECT_EQ(record.OutputCount, 4u);
  EXPECT_EQ(record.ProductId, Model().GetProductId());
  EXPECT_EQ(record.One, 1u);
  EXPECT_EQ(record.Value512, 512u);
  EXPECT_EQ(record.Value96, 96u);
  EXPECT_STRNE(record.Name, "");
  for (ULONG i = 0; i < 8; ++i) EXPECT_NE(record.InputGroupCodes[i], 0u) << i;
  // The request buffer starts filled with a pattern: entries past the channels must not keep it.
  for (ULONG i = 8; i < DeviceDescriptorGroupCodes; ++i) EXPECT_EQ(record.InputGroupCodes[i], 0u) << i;
  for (ULONG i = 4; i < DeviceDescriptorGroupCodes; ++i) EXPECT_EQ(record.OutputGroupCodes[i], 0u) << i;
  const size_t nameLength = std::strlen(record.Name);
  // Every byte from the terminator up to DeviceDescriptorNameBytes must be zero, not only the
  // terminator.
  for (size_t i = nameLength; i < DeviceDescriptorNameBytes; ++i) EXPECT_EQ(record.Name[i], 0) << i;
}

TEST_F(ControlFilterTest, VersionRateAndClockAnswerFromTheModel) {
  HANDLE filter = Open();
  DeviceVersionRecord version{};
  ASSERT_EQ(Get(filter, DevicePropertyVersion, &version), ERROR_SUCCESS);
  EXPECT_EQ(version.Words[0], 7u);
  EXPECT_EQ(version.Words[3], 3507u);
  ULONG firmware[4] = {};
  // Words 5 to 8 of the version record must carry the four firmware parts in the order
  // GetFirmwareVersion returns them.
  Model().GetFirmwareVersion(&firmware[0], &firmware[1], &firmware[2], &firmware[3]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(version.Words[5 + i], firmware[i]) << i;
  ULONG rate = 0;
  ASSERT_EQ(Get(filter, DevicePropertySampleRate, &rate), ERROR_SUCCESS);
  EXPECT_EQ(rate, Model().GetSampleRate());
  ClockSelectionRecord clock{};
  ASSERT_EQ(Get(filter, DevicePropertyClockSelection, &clock), ERROR_SUCCESS);
  // The Kestrel model reports a single clock source, selected at index 0, with state 0.
  EXPECT_EQ(clock.State, 0u);
  EXPECT_EQ(clock.SourceCount, 1u);
  EXPECT_EQ(clock.SourceIndex, 0u);
}

TEST_F(ControlFilterTest, RateEntriesEndAtTheRateCount) {
  // With no client running, the locked index is -1. Entries 0 through RateCount-1 each carry the
  // state's configuration id and their own index. The index RateCount is refused with
  // ERROR_GEN_FAILURE.
  HANDLE filter = Open();
  SampleRateState state{};
  ASSERT_EQ(Get(filter, DevicePropertySampleRateState, &state), ERROR_SUCCESS);
  ASSERT_GT(state.RateCount, 1u);
  EXPECT_LT(state.CurrentIndex, state.RateCount);
  EXPECT_EQ(state.LockedIndex, -1);
  for (ULONG i = 0; i < state.RateCount; ++i) {
    SCOPED_TRACE(i);
    SampleRateEntry entry{};
    ASSERT_EQ(Get(filter, DevicePropertySampleRateEntry, &entry, static_cast<LONG>(i)), ERROR_SUCCESS);
    EXPECT_EQ(entry.ConfigurationID, state.ConfigurationID);
    EXPECT_EQ(entry.Index, i);
    EXPECT_NE(entry.Rate, 0u);
  }
  SampleRateEntry past{};
  EXPECT_EQ(Get(filter, DevicePropertySampleRateEntry, &past, static_cast<LONG>(state.RateCount)),
            static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// Neither 0 nor 12345 is in the rate list. The refusal still sets the device event and leaves the
// model's rate as it was.
TEST_F(ControlFilterTest, RateOutsideTheListFailsAndRaisesTheDeviceEventOnce) {
  HANDLE event = nullptr;
  KSEVENTDATA data;
  HANDLE filter = OpenWatched(&event, &data);
  const ULONG before = Model().GetSampleRate();
  for (ULONG rate : {0u, 12345u}) {
    SCOPED_TRACE(rate);
    // Reset before each attempt, so the second rate's check cannot be satisfied by the signal left
    // over from the first.
    ResetEvent(event);
    EXPECT_EQ(Set(filter, DevicePropertySampleRate, rate), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(Model().GetSampleRate(), before);
  }
}

// Sets the rate after the current one. The client's event must be set and the new rate and index
// must read back. After the event is disabled, a further SET must leave the event unsignaled.
TEST_F(ControlFilterTest, RateInTheListIsSetAndWakesTheClientUntilItDisables) {
  HANDLE event = nullptr;
  KSEVENTDATA data;
  HANDLE filter = OpenWatched(&event, &data);
  SampleRateState state{};
  const SampleRateEntry entry = NextRate(filter, &state);
  ASSERT_EQ(Set(filter, DevicePropertySampleRate, entry.Rate), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ULONG rate = 0;
  ASSERT_EQ(Get(filter, DevicePropertySampleRate, &rate), ERROR_SUCCESS);
  EXPECT_EQ(rate, entry.Rate);
  ASSERT_EQ(Get(filter, DevicePropertySampleRateState, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.CurrentIndex, entry.Index);

  DWORD bytes = 0;
  // Disable takes the KSEVENTDATA block used at enable as its input and returns no data.
  ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
  ResetEvent(event);
  // `rate` now holds entry.Rate, so this SET repeats the current rate. It succeeds, but with the
  // event disabled nothing is signaled.
  ASSERT_EQ(Set(filter, DevicePropertySampleRate, rate), ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A registration holds one object reference, and a second registration is refused with
// ERROR_GEN_FAILURE while it stands. Release takes a 4-byte zero, drops the reference and frees
// the slot for the next registration.
TEST_F(ControlFilterTest, SecondNotificationFailsUntilTheFirstIsReleased) {
  HANDLE filter = Open();
  const ULONGLONG first = reinterpret_cast<ULONG_PTR>(Event());
  const ULONGLONG second = reinterpret_cast<ULONG_PTR>(Event());
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, first), ERROR_SUCCESS);
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, second), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(ReferencedObjectCount(), 1u);
  EXPECT_EQ(Set(filter, DevicePropertyReleaseNotification, 0u), ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, second), ERROR_SUCCESS);
}

// Four values the driver must refuse without taking a reference: 0, a filter handle, a number not
// obtained from any create call here, and a handle already closed. The filter's slot is released
// after each one.
TEST_F(ControlFilterTest, HandleThatIsNoEventIsRefusedAndStaysRecorded) {
  HANDLE filter = Open();
  const ULONGLONG notEvent = reinterpret_cast<ULONG_PTR>(filter);
  HANDLE closedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(closedEvent);
  const ULONGLONG closed = reinterpret_cast<ULONG_PTR>(closedEvent);
  for (ULONGLONG handle : {ULONGLONG{0}, notEvent, ULONGLONG{0x7FFF0000}, closed}) {
    SCOPED_TRACE(handle);
    EXPECT_NE(Set(filter, DevicePropertyRegisterNotification, handle), ERROR_SUCCESS);
    EXPECT_EQ(ReferencedObjectCount(), 0u);
    EXPECT_EQ(Set(filter, DevicePropertyReleaseNotification, 0u), ERROR_SUCCESS);
  }
  // A refused handle other than 0 stays recorded: the next registration fails until released.
  const ULONGLONG event = reinterpret_cast<ULONG_PTR>(Event());
  // notEvent is refused but, being non-zero, is kept. A proper event registered after it therefore
  // meets an occupied slot.
  EXPECT_NE(Set(filter, DevicePropertyRegisterNotification, notEvent), ERROR_SUCCESS);
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, event), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// A client that may wait on its event but not set it cannot have the driver set it.
TEST_F(ControlFilterTest, EventHandleWithoutTheModifyRightIsRefusedAndStaysRecorded) {
  // Three handles to one named event: the creator's, one with only SYNCHRONIZE, and one that may
  // also modify it. The creator's is recorded only so TearDown closes it.
  HANDLE filter = Open();
  const std::u16string name = u"KestrelControlNotification";
  handles.push_back(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  HANDLE waitOnly = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  HANDLE modify = OpenEventW(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name.c_str());
  handles.push_back(waitOnly);
  handles.push_back(modify);
  // The wait-only handle is refused with ERROR_ACCESS_DENIED and takes no reference. It stays
  // recorded, so the modify handle first meets ERROR_GEN_FAILURE and succeeds only after release.
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(waitOnly)}),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(modify)}),
            static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(Set(filter, DevicePropertyReleaseNotification, 0u), ERROR_SUCCESS);
  EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(modify)}),
            ERROR_SUCCESS);
  // The reference is left in place. TearDown's zero count then relies on closing the filter to
  // drop it, as ClosingWithoutReleaseDropsTheReference shows.
  EXPECT_EQ(ReferencedObjectCount(), 1u);
}

TEST_F(ControlFilterTest, ThirtyTwoBitCallerHandleIsSignExtended) {
  HANDLE filter = Open();
  PKSFILTER ks = Platform::Ks::FilterOfHandle(filter);
  // Gives direct access to the handle the filter recorded, which the protocol does not return to
  // the client.
  ControlFilter* context = ControlFilter::FromFilter(ks);
  Platform::Ks::SetThreadIs32Bit(true);
  struct Case {
    ULONG narrow;
    ULONGLONG wide;
  };
  // The driver keeps only the low 32 bits of a 32-bit caller's value and sign-extends them. 0x124
  // stays 0x124, and 0xFFFFFFFE becomes 0xFFFFFFFFFFFFFFFE.
  const Case cases[] = {{0x00000124, 0x124}, {0xFFFFFFFE, 0xFFFFFFFFFFFFFFFEull}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.narrow);
    // The upper half holds junk a 32-bit caller never meant.
    const ULONGLONG sent = 0xA5A5A5A500000000ull | c.narrow;
    // Neither value names an event here, so registration is refused. The widened value is still
    // recorded, as with refused handles above, which is what lets the next line read it.
    EXPECT_NE(Set(filter, DevicePropertyRegisterNotification, sent), ERROR_SUCCESS);
    EXPECT_EQ(context->NotificationHandle(), c.wide);
    EXPECT_EQ(Set(filter, DevicePropertyReleaseNotification, 0u), ERROR_SUCCESS);
  }
}

// A registered notification event is set both when plug and play stops the device and when the
// device is surprise-removed. The event is reset between the two so each is seen on its own.
TEST_F(ControlFilterTest, NotificationEventIsSetAtStopAndAtUnplug) {
  HANDLE filter = Open();
  HANDLE event = Event();
  ASSERT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(event)}),
            ERROR_SUCCESS);
  ASSERT_EQ(pnp.StopDevice(device), STATUS_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  DeviceVersionRecord version{};
  EXPECT_EQ(Get(filter, DevicePropertyVersion, &version), static_cast<DWORD>(ERROR_GEN_FAILURE))
      << "stopped: id 1 fails";
  // The device is restarted before the surprise removal, so that removal happens to a started
  // device.
  ASSERT_EQ(pnp.StartDevice(device), STATUS_SUCCESS);
  ResetEvent(event);
  pnp.SurpriseRemove(device);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
}

// Closing a filter with a registration still in place must drop its reference by itself.
TEST_F(ControlFilterTest, ClosingWithoutReleaseDropsTheReference) {
  HANDLE filter = Open();
  ASSERT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(Event())}),
            ERROR_SUCCESS);
  EXPECT_EQ(ReferencedObjectCount(), 1u);
  CloseHandle(filter);
  // The filter was the first handle Open pushed. Removing it stops TearDown from closing it a
  // second time.
  handles.erase(handles.begin());
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

// A filter whose context is null answers ERROR_INVALID_PARAMETER. The context is put back before
// the device stops so the later requests and teardown see a normal filter.
TEST_F(ControlFilterTest, FilterWithoutContextAnswersInvalidParameterAndStoppedDeviceFails) {
  HANDLE filter = Open();
  PKSFILTER ks = Platform::Ks::FilterOfHandle(filter);
  PVOID context = ks->Context;
  ks->Context = nullptr;
  ULONG rate = 0;
  EXPECT_EQ(Get(filter, DevicePropertySampleRate, &rate), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ks->Context = context;
  ASSERT_EQ(pnp.StopDevice(device), STATUS_SUCCESS);
  // On a stopped device, a 4-byte buffer for the clock selection is refused as too short, while a
  // full record fails with ERROR_GEN_FAILURE. The length check comes before the started check.
  EXPECT_EQ(Get(filter, DevicePropertyClockSelection, &rate), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ClockSelectionRecord clock{};
  EXPECT_EQ(Get(filter, DevicePropertyClockSelection, &clock), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// Each case is refused before any handler runs. Ids 3, 6 and 25 are not in the set. Descriptor SET
// and Accept GET are the wrong direction for those ids. The next three buffers are too short. The
// index-taking properties are sent without an index.
TEST_F(ControlFilterTest, ShortRequestsAndMissingIdsAreRefusedBeforeAnyHandler) {
  HANDLE filter = Open();
  struct Case {
    ULONG id;
    ULONG flags;
    DWORD dataSize;
    LONG index;
    DWORD error;
  };
  const Case cases[] = {
      {3, KSPROPERTY_TYPE_GET, 4, -1, ERROR_NOT_FOUND},
      {6, KSPROPERTY_TYPE_SET, 4, -1, ERROR_NOT_FOUND},
      {25, KSPROPERTY_TYPE_GET, 4, -1, ERROR_NOT_FOUND},
      {DevicePropertyDescriptor, KSPROPERTY_TYPE_SET, 344, -1, ERROR_INVALID_FUNCTION},
      {DevicePropertyAccept, KSPROPERTY_TYPE_GET, 4, -1, ERROR_INVALID_FUNCTION},
      {DevicePropertyDescriptor, KSPROPERTY_TYPE_GET, 343, -1, ERROR_INSUFFICIENT_BUFFER},
      {DevicePropertyMatrix, KSPROPERTY_TYPE_GET, 32783, -1, ERROR_INSUFFICIENT_BUFFER},
      {DevicePropertyRegisterNotification, KSPROPERTY_TYPE_SET, 4, -1, ERROR_INSUFFICIENT_BUFFER},
      {DevicePropertySampleRateEntry, KSPROPERTY_TYPE_GET, 12, -1, ERROR_INVALID_USER_BUFFER},
      {DevicePropertyClockSourceId, KSPROPERTY_TYPE_GET, 16, -1, ERROR_INVALID_USER_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<unsigned char> data(c.dataSize, 0);
    EXPECT_EQ(Request(filter, c.id, c.flags, &data, c.index), c.error);
  }
  // A refused short registration must not have taken a reference.
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

// A matrix request: a GET names its ranges after the property, a SET at the head of its block.
static DWORD MatrixRequest(HANDLE filter, ULONG flags, const ULONG (&ranges)[4], std::vector<unsigned char>* block) {
  // The four ranges follow the KSPROPERTY fields. A GET sends the whole struct; a SET sends only
  // the KSPROPERTY part and carries the ranges in the first bytes of its data block.
  DeviceMatrixRequest request{DevicePropertySetId, DevicePropertyMatrix, flags,
                              ranges[0],           ranges[1],            ranges[2], ranges[3]};
  const DWORD requestSize = flags == KSPROPERTY_TYPE_GET ? sizeof(DeviceMatrixRequest) : sizeof(KSPROPERTY);
  // `ranges` is a reference to an array, so sizeof gives the 16 bytes of four ULONGs, not the size
  // of a pointer.
  if (flags == KSPROPERTY_TYPE_SET) std::memcpy(block->data(), ranges, sizeof(ranges));
  DWORD bytes = 0;
  return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, requestSize, block->data(),
                         static_cast<DWORD>(block->size()), &bytes, nullptr)
             ? ERROR_SUCCESS
             : GetLastError();
}

// Cells are 8 bytes each, stored row by row with MatrixBlockColumns per row, starting at Cells.
// Example: row 1, column 2 starts at offsetof(MatrixBlock, Cells) + (MatrixBlockColumns + 2) * 8.
static ULONGLONG MatrixCell(const std::vector<unsigned char>& block, ULONG row, ULONG column) {
  ULONGLONG cell = 0;
  std::memcpy(&cell, block.data() + offsetof(MatrixBlock, Cells) + (row * MatrixBlockColumns + column) * 8, sizeof(cell));
  return cell;
}

// Each case reaches past the matrix or wraps in 32 bits: 1 + 0xFFFFFFFF is 0, and 0xFFFFFFF0 +
// 0x20 is 0x10. Both a GET and a SET must refuse every case.
TEST_F(ControlFilterTest, MatrixRangesOutsideTheMatrixFail) {
  HANDLE filter = Open();
  struct Case {
    ULONG ranges[4];  // first row, row count, first column, cell count
    DWORD error;
  };
  // Sums that wrap in 32 bits must not pass for ranges inside the matrix.
  const Case cases[] = {
      {{0, 65, 0, 1}, ERROR_GEN_FAILURE},         {{64, 1, 0, 1}, ERROR_GEN_FAILURE},
      {{1, 0xFFFFFFFF, 0, 1}, ERROR_GEN_FAILURE}, {{0, 1, 0xFFFFFFF0, 0x20}, ERROR_GEN_FAILURE},
      {{0, 1, 1, 64}, ERROR_GEN_FAILURE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ranges[0] << "+" << c.ranges[1] << ", " << c.ranges[2] << "+" << c.ranges[3]);
    for (ULONG flags : {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET}) {
      // A fresh zeroed block for each call, so a SET's copy of the ranges does not leak into the
      // next request.
      std::vector<unsigned char> block(DeviceMatrixBlockBytes, 0);
      EXPECT_EQ(MatrixRequest(filter, flags, c.ranges, &block), c.error) << flags;
    }
  }
}

// What a SET puts into the matrix a GET of the same ranges reads back; a GET without ranges after
// its property is refused, whatever its data buffer holds.
TEST_F(ControlFilterTest, MatrixGetAnswersTheRangesItsRequestNames) {
  HANDLE filter = Open();
  // Rows 1 and 2 by columns 1 to 3. The cell for row r, column c gets (r+1)<<32 | c*0x40000000, so
  // each cell differs. Example: r=1, c=2 gives 0x280000000.
  const ULONG ranges[4] = {1, 2, 1, 3};
  std::vector<unsigned char> block(DeviceMatrixBlockBytes, 0);
  for (ULONG r = 0; r < 2; ++r) {
    for (ULONG c = 0; c < 3; ++c) {
      const ULONGLONG cell = (ULONGLONG{r + 1} << 32) | (c * 0x40000000u);
      std::memcpy(block.data() + offsetof(MatrixBlock, Cells) + ((1 + r) * MatrixBlockColumns + 1 + c) * 8, &cell,
                  sizeof(cell));
    }
  }
  ASSERT_EQ(MatrixRequest(filter, KSPROPERTY_TYPE_SET, ranges, &block), ERROR_SUCCESS);
  // Filled with 0xEE so the check below shows that the GET clears every cell outside the ranges
  // instead of leaving them as they were.
  std::vector<unsigned char> answer(DeviceMatrixBlockBytes, 0xEE);
  ASSERT_EQ(MatrixRequest(filter, KSPROPERTY_TYPE_GET, ranges, &answer), ERROR_SUCCESS);
  for (ULONG r = 0; r < MatrixBlockRows; ++r) {
    for (ULONG c = 0; c < MatrixBlockColumns; ++c) {
      const bool asked = r >= 1 && r < 3 && c >= 1 && c < 4;
      EXPECT_EQ(MatrixCell(answer, r, c), asked ? MatrixCell(block, r, c) : 0u) << "row " << r << " column " << c;
    }
  }
  std::vector<unsigned char> data(DeviceMatrixBlockBytes, 0);
  std::memcpy(data.data(), ranges, sizeof(ranges));
  // Request with no index sends only the KSPROPERTY. The ranges copied into the data buffer
  // therefore do not count, and the GET is refused.
  EXPECT_EQ(Request(filter, DevicePropertyMatrix, KSPROPERTY_TYPE_GET, &data), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A stopped device has given its descriptors back to the bus: the descriptor record then names the
// product as the model knows it without them, as before the first start, and reads nothing freed.
TEST_F(ControlFilterTest, DescriptorOfAStoppedDeviceNamesTheBuiltInProduct) {
  // Each case stops the device one way, checks the built-in answers and then restarts it. The
  // second case begins from the device the first case restarted.
  HANDLE filter = Open();
  struct Case {
    const char* name;
    NTSTATUS (*stop)(Platform::Ks::PnpManager&, PKSDEVICE);
    NTSTATUS (*start)(Platform::Ks::PnpManager&, PKSDEVICE);
  };
  const Case cases[] = {
      {"plug and play stop", [](Platform::Ks::PnpManager& p, PKSDEVICE d) { return p.StopDevice(d); },
       [](Platform::Ks::PnpManager& p, PKSDEVICE d) { return p.StartDevice(d); }},
      {"power down", [](Platform::Ks::PnpManager& p, PKSDEVICE d) { return p.SetDevicePower(d, PowerDeviceD3); },
       [](Platform::Ks::PnpManager& p, PKSDEVICE d) { return p.SetDevicePower(d, PowerDeviceD0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.stop(pnp, device), STATUS_SUCCESS);
    ASSERT_FALSE(Model().IsStarted());
    DeviceDescriptor record{};
    ASSERT_EQ(Get(filter, DevicePropertyDescriptor, &record), ERROR_SUCCESS);
    // While stopped, the product id and name come from KestrelProduct rather than from the device,
    // and the version request fails.
    EXPECT_EQ(record.ProductId, KestrelProduct::BuiltInProductId);
    EXPECT_STREQ(record.Name, "Kestrel");
    EXPECT_EQ(record.One, 1u);
    DeviceVersionRecord version{};
    EXPECT_EQ(Get(filter, DevicePropertyVersion, &version), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // The other ids a stopped model answers reach no descriptor either.
    for (ULONG id : {DevicePropertySampleRate, DevicePropertySyncState, DevicePropertyDeviceFlag,
                     DevicePropertyEngineFlag, DevicePropertyModelValue}) {
      ULONG value = 0;
      EXPECT_EQ(Get(filter, id, &value), ERROR_SUCCESS) << id;
    }

    ASSERT_EQ(c.start(pnp, device), STATUS_SUCCESS);
    // After the restart, the counts and product id come from the running model again.
    ASSERT_TRUE(Model().IsStarted());
    ASSERT_EQ(Get(filter, DevicePropertyDescriptor, &record), ERROR_SUCCESS);
    EXPECT_EQ(record.InputCount, 8u);
    EXPECT_EQ(record.OutputCount, 4u);
    EXPECT_EQ(record.ProductId, Model().GetProductId());
    EXPECT_EQ(Get(filter, DevicePropertyVersion, &version), ERROR_SUCCESS);
  }
}

TEST_F(ControlFilterTest, StartedOnlyIdsAnswerZeroOrFailWhenStopped) {
  // While stopped, the three flag-like ids succeed with 0 and Accept SET still succeeds.
  // ModelSwitch and ExclusiveUse SETs are refused.
  HANDLE filter = Open();
  ASSERT_EQ(pnp.StopDevice(device), STATUS_SUCCESS);
  for (ULONG id : {DevicePropertyDeviceFlag, DevicePropertyEngineFlag, DevicePropertyModelValue}) {
    SCOPED_TRACE(id);
    ULONG value = 0xFFFFFFFF;
    EXPECT_EQ(Get(filter, id, &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
  }
  EXPECT_EQ(Set(filter, DevicePropertyAccept, 1u), ERROR_SUCCESS);
  for (ULONG id : {DevicePropertyModelSwitch, DevicePropertyExclusiveUse}) {
    EXPECT_EQ(Set(filter, id, 1u), static_cast<DWORD>(ERROR_GEN_FAILURE)) << id;
  }
}

TEST_F(ControlFilterTest, ClockSelectionWithAStaleStateChangesNothing) {
  HANDLE filter = Open();
  ClockSelectionRecord current{};
  // Every case reads the selection back and must find the state, the source and the model's
  // selected source unchanged.
  ASSERT_EQ(Get(filter, DevicePropertyClockSelection, &current), ERROR_SUCCESS);
  struct Case {
    ULONG state;
    ULONG sourceIndex;
    DWORD error;
  };
  // Only a client that read the current state reaches the model, which has source 0 alone.
  const Case cases[] = {{current.State + 1, 5, ERROR_SUCCESS}, {current.State, 1, ERROR_GEN_FAILURE},
                        {current.State, 0, ERROR_SUCCESS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << ", " << c.sourceIndex);
    EXPECT_EQ(Set(filter, DevicePropertyClockSelection, ClockSelectionRecord{c.state, 1, c.sourceIndex}), c.error);
    ClockSelectionRecord after{};
    ASSERT_EQ(Get(filter, DevicePropertyClockSelection, &after), ERROR_SUCCESS);
    EXPECT_EQ(after.State, current.State);
    EXPECT_EQ(after.SourceIndex, current.SourceIndex);
    EXPECT_EQ(Model().SelectedClockSource(), 0);
  }
}

TEST_F(ControlFilterTest, ClockSourceIdsEndAfterTheOneSource) {
  HANDLE filter = Open();
  // Only index 0 exists; 1 and the largest LONG are refused.
  for (LONG index : {0, 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    GUID id = ControlFilterReferenceGuid;
    EXPECT_EQ(Get(filter, DevicePropertyClockSourceId, &id, index),
              index == 0 ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_GEN_FAILURE));
    if (index == 0) {
      // The single source's id is reported as an all-zero GUID.
      EXPECT_EQ(id, GUID{});
    }
  }
}

// The control client's view of a configuration with a single rate: nothing to lock to.
TEST_F(ControlFilterTest, SingleRateReportsNoLockedIndex) {
  HANDLE filter = Open();
  // Starts from the current configuration and replaces it with a single 48000 rate. Raising the id
  // by 100 lets the check below see that the state reflects the new configuration.
  StreamConfigurationBlock block{};
  ASSERT_EQ(Model().GetAudioConfiguration(&block), STATUS_SUCCESS);
  // Static, so the array outlives the test whatever the stream buffer keeps of the pointer.
  static ULONG only48k[] = {48000};
  block.ConfigurationID += 100;
  block.Rates = only48k;
  block.RateCount = 1;
  ASSERT_GE(Model().GetEngine()->GetStreamBuffer()->SetConfiguration(block, 0), 0);
  SampleRateState state{};
  ASSERT_EQ(Get(filter, DevicePropertySampleRateState, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.ConfigurationID, block.ConfigurationID);
  EXPECT_EQ(state.RateCount, 1u);
  EXPECT_EQ(state.CurrentIndex, 0u);
  EXPECT_EQ(state.LockedIndex, -1);
  SampleRateEntry entry{};
  ASSERT_EQ(Get(filter, DevicePropertySampleRateEntry, &entry, 0), ERROR_SUCCESS);
  EXPECT_EQ(entry.Rate, 48000u);
  EXPECT_EQ(Get(filter, DevicePropertySampleRateEntry, &entry, 1), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// A capture client that only notes what it is told; it runs as long as the test keeps it.
struct IdleCaptureOwner : CaptureClientOwner {
  void OnChunkComplete(CaptureStreamClient&) override {}
  void OnFormatChange(CaptureStreamClient&, ULONG) override {}
  void AddStatusFlags(CaptureStreamClient&, ULONG) override {}
};

TEST_F(ControlFilterTest, RunningClientLocksTheCurrentRate) {
  HANDLE event = nullptr;
  KSEVENTDATA data;
  HANDLE filter = OpenWatched(&event, &data);
  SampleRateState before{};
  ASSERT_EQ(Get(filter, DevicePropertySampleRateState, &before), ERROR_SUCCESS);
  ASSERT_EQ(before.LockedIndex, -1);
  const ULONG rateBefore = Model().GetSampleRate();

  // The capture client is built the way the streaming side builds one: set its format, submit a
  // buffer, then mark it running. It is torn down in reverse order.
  StreamClientRegistry& clients = *static_cast<KsDeviceContext*>(device->Context)->StreamClients();
  StreamConfigurationBlock block{};
  clients.GetStreamConfiguration(&block);
  IdleCaptureOwner owner;
  CaptureStreamClient* client = clients.CreateCaptureClient(&owner);
  ASSERT_NE(client, nullptr);
  const ULONG frames = 1024;
  // One buffer holding `frames` × capture-channel-count LONG samples, passed as the only pointer.
  std::vector<LONG> samples(static_cast<size_t>(frames) * block.CaptureChannelCount);
  PVOID pointers[1] = {samples.data()};
  ASSERT_GE(client->SetFormat(block, frames, sizeof(LONG), static_cast<ULONG>(block.CaptureChannelCount), 0, 0, 0), 0);
  ASSERT_GE(client->SubmitBuffers(pointers, frames), 0);
  ASSERT_GE(clients.SetClientRunning(client, true), 0);

  ULONG streaming = 0;
  ASSERT_EQ(Get(filter, DevicePropertyStreaming, &streaming), ERROR_SUCCESS);
  EXPECT_EQ(streaming, 1u);
  SampleRateState state{};
  const SampleRateEntry other = NextRate(filter, &state);
  // While the client runs, the locked index equals the current index, so the next rate is refused.
  // The refusal still sets the device event.
  EXPECT_EQ(state.LockedIndex, static_cast<LONG>(state.CurrentIndex));
  ResetEvent(event);
  EXPECT_EQ(Set(filter, DevicePropertySampleRate, other.Rate), static_cast<DWORD>(ERROR_GEN_FAILURE));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);

  ASSERT_GE(clients.SetClientRunning(client, false), 0);
  ASSERT_EQ(clients.RemoveCaptureClient(client), S_OK);
  // Once the client is stopped and removed, the lock clears to -1. The current index and rate must
  // still be the ones from before: the refused rate is not applied later.
  ASSERT_EQ(Get(filter, DevicePropertySampleRateState, &state), ERROR_SUCCESS);
  EXPECT_EQ(state.LockedIndex, -1);
  EXPECT_EQ(state.CurrentIndex, before.CurrentIndex) << "the refused rate is not taken once streaming stops";
  EXPECT_EQ(Model().GetSampleRate(), rateBefore);
}

// What the model reports to the device context reaches every client that enabled the device event.
TEST_F(ControlFilterTest, ModelReportsWakeTheClientsOfTheDeviceEvent) {
  HANDLE events[2] = {};
  KSEVENTDATA data[2];
  // Two filters each enable the device event on their own event. The returned filters are dropped
  // here but remain in `handles` for TearDown.
  for (int i = 0; i < 2; ++i) OpenWatched(&events[i], &data[i]);
  DeviceEventSink& sink = *static_cast<KsDeviceContext*>(device->Context);
  struct Case {
    const char* name;
    void (*report)(DeviceEventSink&);
  };
  // One report with a clock selection record and two further values, and one with no arguments.
  // Both must reach both filters.
  const Case cases[] = {
      {"sync state", [](DeviceEventSink& s) { s.RaiseDeviceEvent(ClockSelectionRecord{0, 1, 0}, 2, 48000); }},
      {"measured rate", [](DeviceEventSink& s) { s.RaiseDeviceEvent(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HANDLE event : events) ResetEvent(event);
    c.report(sink);
    for (HANDLE event : events) EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  }
}

// The Kestrel streams from its internal clock: the sync poll never asks the device, so neither a
// lost external clock nor drift changes the sync state or wakes anybody.
TEST_F(ControlFilterTest, InternalClockKeepsTheSyncStateWithoutWakeUps) {
  // The simulated device loses its clock and drifts 800 ppm while simulated time advances 3000 ms.
  // The reported sync state must still be SYNC_STATE_LOCKED, with no event set.
  HANDLE event = nullptr;
  KSEVENTDATA data;
  HANDLE filter = OpenWatched(&event, &data);
  ResetEvent(event);
  driver.simulated->SetClockValid(false);
  driver.simulated->SetDriftPpm(800);
  AdvanceTimeMs(4 * 750);
  ULONG state = 0;
  ASSERT_EQ(Get(filter, DevicePropertySyncState, &state), ERROR_SUCCESS);
  EXPECT_EQ(state, static_cast<ULONG>(SYNC_STATE_LOCKED));
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A device with more inputs than the record has group-code entries.
class ControlFilterFortyInputsTest : public ControlFilterTest {
 protected:
  Platform::Usb::DeviceDefinition Definition() const override {
    return Platform::Usb::MakeStreamingDevice(Platform::Usb::StreamingShape{.captureChannels = 40});
  }
};

// InputCount still reports 40 while the input codes stop at DeviceDescriptorGroupCodes entries.
// Value96 reading 96 shows that the fields after the arrays are not shifted.
TEST_F(ControlFilterFortyInputsTest, DescriptorWritesThirtySixGroupCodesAndCountsForty) {
  HANDLE filter = Open();
  DeviceDescriptor record{};
  ASSERT_EQ(Get(filter, DevicePropertyDescriptor, &record), ERROR_SUCCESS);
  EXPECT_EQ(record.InputCount, 40u);
  for (ULONG i = 0; i < DeviceDescriptorGroupCodes; ++i) EXPECT_NE(record.InputGroupCodes[i], 0u) << i;
  // The output codes follow at once: the input array stopped after its 36 entries.
  EXPECT_EQ(record.OutputGroupCodes[0], record.InputGroupCodes[0]);
  EXPECT_EQ(record.Value96, 96u);
}

// ---- threads ----

// Two Kestrels on the one driver, each with its control filter open.
class TwoKestrelsTest : public Testing::KernelTest {
 protected:
  struct Kestrel {
    PDEVICE_OBJECT physical = nullptr;
    PKSDEVICE device = nullptr;
    HANDLE control = INVALID_HANDLE_VALUE;
    // Valid only after AddDevice succeeded and the device holds its context.
    KsDeviceContext& Context() const { return *static_cast<KsDeviceContext*>(device->Context); }
  };

  void SetUp() override {
    KernelTest::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(pnp.LoadDriver(DriverEntry, u"KestrelUsb"), STATUS_SUCCESS);
    for (Kestrel& kestrel : kestrels) {
      kestrel.physical = controller.Plug(
          std::make_shared<Platform::Usb::SimulatedDevice>(MakeDevice(Platform::Usb::DeviceVariant::Kestrel)));
      NTSTATUS status = STATUS_SUCCESS;
      kestrel.device = pnp.AddDevice(Platform::Ks::DeviceDescription{{u"USB\\VID_3A0F&PID_0101"}, kestrel.physical}, &status);
      ASSERT_NE(kestrel.device, nullptr);
      ASSERT_EQ(pnp.StartDevice(kestrel.device), STATUS_SUCCESS);
      kestrel.control = OpenNewControlFilter();
      ASSERT_NE(kestrel.control, INVALID_HANDLE_VALUE);
    }
  }

  void TearDown() override {
    for (Kestrel& kestrel : kestrels) {
      // Guards on the initial values because an ASSERT in SetUp can leave the second device, or
      // its filter, not yet created.
      if (kestrel.control != INVALID_HANDLE_VALUE) CloseHandle(kestrel.control);
      if (kestrel.device != nullptr) pnp.RemoveDevice(kestrel.device);
    }
    // The driver is unloaded after both devices are removed and before the simulated devices leave
    // the bus.
    pnp.UnloadDriver();
    for (Kestrel& kestrel : kestrels) {
      controller.Unplug(kestrel.physical);
      controller.Remove(kestrel.physical);
    }
    KernelTest::TearDown();
  }

  // The control filter of the device started last: the one whose path no earlier device has.
  HANDLE OpenNewControlFilter() {
    // Interfaces are matched by their reference string, the reference GUID as FormatGuidWide
    // formats it here.
    const std::u16string reference = Platform::FormatGuidWide(ControlFilterReferenceGuid, true);
    for (const auto& item : Platform::Ks::ListEnabledInterfaces()) {
      // `insert` reports false for a path already seen, so paths of earlier devices are skipped. A
      // path is recorded even if the open below fails.
      if (item.ReferenceString != reference || !paths.insert(item.Path).second) continue;
      return CreateFileW(item.Path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    return INVALID_HANDLE_VALUE;
  }

  // A plain 4-byte SET, since this fixture does not derive from ControlFilterTest and lacks its
  // helpers.
  static DWORD SetValue(HANDLE filter, ULONG id, ULONG value) {
    KSPROPERTY request{DevicePropertySetId, id, KSPROPERTY_TYPE_SET};
    DWORD bytes = 0;
    return DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &value, sizeof(value), &bytes, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
  }

  Platform::Usb::HostController controller;
  Platform::Ks::PnpManager pnp;
  Kestrel kestrels[2];
  std::set<std::u16string> paths;
};

// The rate and the default buffer size one device's client sets stay that device's: the other
// device keeps its rate when its own streaming stops.
TEST_F(TwoKestrelsTest, EachDeviceKeepsTheAsioRateAndDefaultBufferSizeItsClientsSet) {
  // Picks a rate the other device is not at: 96000, or 48000 when the other is already at 96000.
  // Only the first device's context must record the requested rate and buffer size; the second
  // keeps 0 for both.
  Kestrel& set = kestrels[0];
  Kestrel& other = kestrels[1];
  const ULONG otherRate = other.Context().GetConfigurationSampleRate();
  const ULONG newRate = otherRate == 96000 ? 48000 : 96000;
  ASSERT_EQ(SetValue(set.control, DevicePropertySampleRate, newRate), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(set.control, DevicePropertyBufferSize, 256), ERROR_SUCCESS);
  EXPECT_EQ(set.Context().RequestedAsioRate(), newRate);
  EXPECT_EQ(set.Context().DefaultAsioBufferSize(), 256u);
  EXPECT_EQ(other.Context().RequestedAsioRate(), 0u);
  EXPECT_EQ(other.Context().DefaultAsioBufferSize(), 0u);
  // Stopping the second device's stream must leave its configuration rate alone, and the first
  // device must keep the new rate.
  other.Context().OnStreamStateChanged(STREAM_STATE_STOPPED);
  EXPECT_EQ(other.Context().GetConfigurationSampleRate(), otherRate);
  EXPECT_EQ(set.Context().GetConfigurationSampleRate(), newRate);
}

class ControlFilterThreadedTest : public ControlFilterTest {
 protected:
  void SetUp() override {
    ControlFilterTest::SetUp();
    // Threaded execution starts only after the driver has started, and stops before the fixture's
    // teardown closes handles and stops the driver.
    StartExecution(ExecutionMode::Threaded);
  }
  void TearDown() override {
    StopExecution();
    ControlFilterTest::TearDown();
  }
};

// Two threads of one client registering and releasing on one filter must take and drop each
// reference once: a double dereference stops the test, a lost one shows in the count.
TEST_F(ControlFilterThreadedTest, RegisterAndReleaseFromTwoThreadsKeepOneReference) {
  HANDLE filter = Open();
  const ULONGLONG event = reinterpret_cast<ULONG_PTR>(Event());
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // Each thread registers and releases 10000 times. Whether a given call succeeds depends on the
    // interleaving, so only the final count is checked.
    threads.emplace_back([filter, event] {
      for (int i = 0; i < 10000; ++i) {
        Set(filter, DevicePropertyRegisterNotification, event);
        Set(filter, DevicePropertyReleaseNotification, 0u);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ReferencedObjectCount(), 0u);
}

// Filters open and close on several threads while the device events and notifications are raised
// on another: every walk meets only listed filters, and nothing is left behind.
TEST_F(ControlFilterThreadedTest, FiltersComeAndGoWhileEventsAreRaised) {
  const std::u16string path = ControlPath();
  auto* context = static_cast<KsDeviceContext*>(device->Context);
  std::atomic<bool> done{false};
  // Raises the device event and the notifications in a loop until every client thread has
  // finished.
  std::thread raiser([&] {
    while (!done.load()) {
      context->RaiseDeviceEvent();
      context->SignalNotifications();
    }
  });
  std::vector<std::thread> clients;
  for (int t = 0; t < 3; ++t) {
    // An ASSERT here returns from the lambda only, ending that thread's loop. Each iteration opens
    // a filter, enables the event, registers the same event, reads the rate, then closes the
    // filter and after it the event.
    clients.emplace_back([&path] {
      for (int i = 0; i < 40; ++i) {
        HANDLE filter = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(filter, INVALID_HANDLE_VALUE);
        // Auto-reset, unlike the fixture's events; nothing waits on it, it only has to be valid
        // while the driver may signal it.
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        KSEVENT request{DevicePropertySetId, 0, KSEVENT_TYPE_ENABLE};
        KSEVENTDATA data{};
        data.NotificationType = KSEVENTF_EVENT_HANDLE;
        data.EventHandle.Event = event;
        DWORD bytes = 0;
        EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &data, sizeof(data),
                                    &bytes, nullptr));
        EXPECT_EQ(Set(filter, DevicePropertyRegisterNotification, ULONGLONG{reinterpret_cast<ULONG_PTR>(event)}),
                  ERROR_SUCCESS);
        ULONG rate = 0;
        EXPECT_EQ(Get(filter, DevicePropertySampleRate, &rate), ERROR_SUCCESS);
        CloseHandle(filter);
        CloseHandle(event);
      }
    });
  }
  for (auto& thread : clients) thread.join();
  // Set only after every client has joined, so events are raised during all of their opens and
  // closes.
  done.store(true);
  raiser.join();
  EXPECT_EQ(ReferencedObjectCount(), 0u);
  // Beyond the zero count, the device context must report itself idle once all filters are gone.
  EXPECT_TRUE(context->IsIdle());
}

}  // namespace
