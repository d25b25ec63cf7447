/*
 * Checks the configuration manager's notification registrations against a KS driver whose one
 * static filter gives each started device an audio and a capture interface. A `Listener` registers
 * for one class, or for every class, and records each callback: its action, class, link, and
 * whether the link was listed as enabled while the callback ran. It also records the thread each
 * callback ran on and whether two callbacks overlapped. Tests plug or remove devices through
 * `PnpManager` and call `WaitForInterfaceNotifications` before reading what was heard, because
 * delivery happens on another thread. Each test unregisters its listeners before they leave scope,
 * since the registration keeps a pointer to them.
 */
#include "Platform/Ks/ConfigManager.h"

#include "Platform/Base/Utf.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsMedia.h"
#include "Platform/Ks/PnpManager.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Process/Error.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Platform;
using namespace Platform::Ks;

// Set as the filter descriptor's reference GUID.
constexpr GUID ReferenceGuid = GuidLiteral("5C0F7A10-2222-3333-4444-555566667777");

// A static filter in two categories: each started device has one audio and one capture interface.
const GUID categories[] = {KSCATEGORY_AUDIO, KSCATEGORY_CAPTURE};
// Positional fields: no dispatch or automation table and no pins, nodes or connections; only the
// reference GUID and the two categories are filled in.
const KSFILTER_DESCRIPTOR filterDescriptor = {nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, &ReferenceGuid, 0,
                                              sizeof(KSPIN_DESCRIPTOR_EX), nullptr, 2, categories, 0,
                                              sizeof(KSNODE_DESCRIPTOR), nullptr, 0, nullptr, nullptr};
// `deviceDescriptor` says it has one filter, which must match the length of this array.
const KSFILTER_DESCRIPTOR* const filters[] = {&filterDescriptor};
// No dispatch routines: two devices may start at once on two threads.
const KSDEVICE_DESCRIPTOR deviceDescriptor = {nullptr, 1, filters, KSDEVICE_DESCRIPTOR_VERSION, 0};

// Driver entry handed to `PnpManager::LoadDriver`; the fixture and the second manager in the
// concurrency test both load it, under different service names.
NTSTATUS Entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
  return KsInitializeDriver(driver, registryPath, &deviceDescriptor);
}

// One callback as a listener saw it, with the link converted to UTF-8 so it compares with
// `PathsOf`.
struct Heard {
  CM_NOTIFY_ACTION action;
  GUID category;
  std::string link;
  bool enabledThen;  // the link was among the enabled interfaces when the callback ran
};

// What a registration heard, and on which threads.
struct Listener {
  // Guards `heard` and `threads`, which callbacks on the delivery thread append to; the tests read
  // them only after `WaitForInterfaceNotifications`.
  std::mutex lock;
  std::vector<Heard> heard;
  std::vector<std::thread::id> threads;
  // Filled by `CM_Register_Notification` and compared with the handle each callback receives.
  HCMNOTIFICATION handle = nullptr;
  // Number of callbacks of this listener inside `OnChange` at once; `overlapped` latches true if
  // it was ever above one.
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};

  // `fetch_add` returns the count before this call, so a non-zero value means another callback of
  // the same registration is still running. The callback queries `ListEnabledInterfaces` itself to
  // learn whether an arrival comes after the interface is enabled and a removal after it is
  // disabled.
  static DWORD OnChange(HCMNOTIFICATION notify, PVOID context, CM_NOTIFY_ACTION action, PCM_NOTIFY_EVENT_DATA data,
                        DWORD size) {
    auto* self = static_cast<Listener*>(context);
    if (self->running.fetch_add(1) != 0) self->overlapped = true;
    const std::u16string link = data->u.DeviceInterface.SymbolicLink;
    EXPECT_EQ(notify, self->handle);
    EXPECT_EQ(data->FilterType, CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE);
    // The event data's size is the offset of `SymbolicLink` plus the link and its terminator in
    // UTF-16 units, e.g. a 10-character link adds 11 × 2 = 22 bytes.
    EXPECT_EQ(size, offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink) + (link.size() + 1) * sizeof(WCHAR));
    const auto enabled = ListEnabledInterfaces();
    const bool enabledThen =
        std::any_of(enabled.begin(), enabled.end(), [&](const EnabledInterface& item) { return item.Path == link; });
    {
      std::lock_guard guard(self->lock);
      self->heard.push_back({action, data->u.DeviceInterface.ClassGuid, ToUtf8(link), enabledThen});
      self->threads.push_back(std::this_thread::get_id());
    }
    // Decremented before returning, so a callback that starts right after this one does not count
    // as an overlap.
    --self->running;
    return ERROR_SUCCESS;
  }

  // Registers for `category`, or for every class when null.
  CONFIGRET Register(const GUID* category) {
    // Zero-initialized so `Reserved` and unused fields stay zero; the arguments test shows a
    // non-zero `Reserved` is refused.
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof(filter);
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    if (category != nullptr) {
      filter.u.DeviceInterface.ClassGuid = *category;
    } else {
      // A null category sets the all-classes flag and leaves `ClassGuid` zero.
      filter.Flags = CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES;
    }
    // `this` is the context that `OnChange` casts back, so the listener must outlive the
    // registration.
    return CM_Register_Notification(&filter, this, OnChange, &handle);
  }
};

class ConfigManagerTest : public Kernel::Testing::KernelTest {
 protected:
  // The registry store is reset before the driver loads, so each test starts from a fresh store.
  void SetUp() override {
    KernelTest::SetUp();
    Registry::RegistryStore::Instance().Reset();
    ASSERT_EQ(pnp.LoadDriver(Entry, u"ConfigManagerTest"), STATUS_SUCCESS);
  }
  void TearDown() override {
    // Also removes devices that a test already surprise-removed, such as `later` in the first
    // test.
    for (PKSDEVICE device : devices) pnp.RemoveDevice(device);
    pnp.UnloadDriver();
    KernelTest::TearDown();
  }

  // Every device goes into `devices` so that `TearDown` removes it.
  PKSDEVICE Plug() {
    PKSDEVICE device = nullptr;
    EXPECT_EQ(pnp.PlugIn(DeviceDescription{{u"USB\\VID_1234&PID_5678"}, nullptr}, &device), STATUS_SUCCESS);
    devices.push_back(device);
    return device;
  }

  // Keeps the order of `ListEnabledInterfaces`; the first test takes the second capture entry to
  // be the later device's.
  static std::vector<std::string> PathsOf(const GUID& category) {
    std::vector<std::string> paths;
    for (const EnabledInterface& item : ListEnabledInterfaces()) {
      if (item.Category == category) paths.push_back(ToUtf8(item.Path));
    }
    return paths;
  }

  PnpManager pnp;
  std::vector<PKSDEVICE> devices;
};

// An interface enabled before the registration is not announced; one enabled after it is, once,
// on the configuration manager's thread and after it is enabled; its removal follows it.
TEST_F(ConfigManagerTest, AnnouncesOnlyLaterChangesOnItsOwnThreadOnceEnabled) {
  // This device's interfaces are enabled before the registration exists, so they must not be
  // announced.
  Plug();
  Listener listener;
  // Only the capture class is registered, so the later device's audio interface is not heard
  // either.
  ASSERT_EQ(listener.Register(&KSCATEGORY_CAPTURE), CR_SUCCESS);
  PKSDEVICE later = Plug();
  const std::vector<std::string> paths = PathsOf(KSCATEGORY_CAPTURE);
  ASSERT_EQ(paths.size(), 2u);
  WaitForInterfaceNotifications();
  ASSERT_EQ(listener.heard.size(), 1u) << "the capture interface of the later device only";
  EXPECT_EQ(listener.heard[0].action, CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
  EXPECT_EQ(listener.heard[0].category, KSCATEGORY_CAPTURE);
  EXPECT_EQ(listener.heard[0].link, paths[1]);
  EXPECT_TRUE(listener.heard[0].enabledThen);
  // The callback ran on a thread other than the test's own.
  EXPECT_NE(listener.threads[0], std::this_thread::get_id());
  // Disables the later device's interfaces; its capture interface's removal is the second notice,
  // and `enabledThen` being false shows it came after disabling.
  pnp.SurpriseRemove(later);
  WaitForInterfaceNotifications();
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[1].action, CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
  EXPECT_EQ(listener.heard[1].link, paths[1]);
  EXPECT_FALSE(listener.heard[1].enabledThen);
  EXPECT_EQ(CM_Unregister_Notification(listener.handle), CR_SUCCESS);
}

TEST_F(ConfigManagerTest, HearsNothingAfterUnregistering) {
  Listener listener;
  // A registration for every class, removed before anything is plugged; the two interfaces enabled
  // afterwards must reach no callback.
  ASSERT_EQ(listener.Register(nullptr), CR_SUCCESS);
  ASSERT_EQ(CM_Unregister_Notification(listener.handle), CR_SUCCESS);
  Plug();
  WaitForInterfaceNotifications();
  EXPECT_TRUE(listener.heard.empty());
}

// Two devices started at once on two threads, each by its own Plug and Play manager: every
// interface of both arrives once, one callback at a time, and every one is removed once.
TEST_F(ConfigManagerTest, TwoDevicesStartedAtOnceArriveOnceEach) {
  Listener all;
  Listener audio;
  ASSERT_EQ(all.Register(nullptr), CR_SUCCESS);
  ASSERT_EQ(audio.Register(&KSCATEGORY_AUDIO), CR_SUCCESS);
  // A second manager with its own driver instance, so its plug-in can run on another thread while
  // the fixture's manager plugs in at the same time.
  PnpManager second;
  ASSERT_EQ(second.LoadDriver(Entry, u"ConfigManagerTestSecond"), STATUS_SUCCESS);
  PKSDEVICE other = nullptr;
  std::thread plugging([&] {
    EXPECT_EQ(second.PlugIn(DeviceDescription{{u"USB\\VID_1234&PID_9999"}, nullptr}, &other), STATUS_SUCCESS);
  });
  Plug();
  // Both plug-ins have returned before waiting for delivery.
  plugging.join();
  WaitForInterfaceNotifications();
  std::vector<std::string> arrived;
  for (const Heard& item : all.heard) {
    EXPECT_EQ(item.action, CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    arrived.push_back(item.link);
  }
  std::vector<std::string> enabled;
  for (const EnabledInterface& item : ListEnabledInterfaces()) enabled.push_back(ToUtf8(item.Path));
  // Both lists are sorted, because the two devices' interfaces may arrive in either order.
  std::sort(arrived.begin(), arrived.end());
  std::sort(enabled.begin(), enabled.end());
  EXPECT_EQ(arrived, enabled);
  // Two devices × two categories give four interfaces; the audio listener hears one per device.
  EXPECT_EQ(enabled.size(), 4u);
  EXPECT_EQ(audio.heard.size(), 2u);
  // Only the second device goes here; the fixture's device stays until `TearDown`, so `all` hears
  // 4 arrivals + 2 removals = 6.
  second.RemoveDevice(other);
  second.UnloadDriver();
  WaitForInterfaceNotifications();
  EXPECT_EQ(all.heard.size(), 6u) << "the second device's two interfaces went";
  EXPECT_FALSE(all.overlapped || audio.overlapped) << "callbacks ran one at a time";
  EXPECT_EQ(CM_Unregister_Notification(all.handle), CR_SUCCESS);
  EXPECT_EQ(CM_Unregister_Notification(audio.handle), CR_SUCCESS);
}

// Unregistering while the registration's callback runs waits for it to end, and the notice queued
// behind it is never delivered.
TEST_F(ConfigManagerTest, UnregisteringWaitsOutTheRunningCallbackAndDropsTheRest) {
  // The first call blocks until the unregistering thread has begun, then yields up to 100000 times
  // waiting for `returned`. If unregistration did not wait for the callback, `returned` would turn
  // true during that spin and `returnedWhileRunning` would record it. Later calls return at once
  // but are still counted.
  struct Blocking {
    HCMNOTIFICATION handle = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> unregistering{false};
    std::atomic<bool> returned{false};
    bool returnedWhileRunning = false;

    static DWORD OnChange(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION, PCM_NOTIFY_EVENT_DATA, DWORD) {
      auto* self = static_cast<Blocking*>(context);
      // Post-increment: only the call that finds zero blocks.
      if (self->calls++ != 0) return ERROR_SUCCESS;
      self->entered = true;
      while (!self->unregistering) std::this_thread::yield();
      // An unregistration that did not wait would return meanwhile.
      for (int spins = 0; spins < 100000 && !self->returned; ++spins) std::this_thread::yield();
      self->returnedWhileRunning = self->returned;
      return ERROR_SUCCESS;
    }
  } blocking;
  // Keeps the delivery thread running past the unregistration.
  Listener other;
  ASSERT_EQ(other.Register(&KSCATEGORY_TOPOLOGY), CR_SUCCESS);
  // `FilterType` stays zero, which is the device-interface filter type, and the all-classes flag
  // replaces a class GUID.
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof(filter);
  filter.Flags = CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES;
  ASSERT_EQ(CM_Register_Notification(&filter, &blocking, Blocking::OnChange, &blocking.handle), CR_SUCCESS);
  // Enables an audio and a capture interface; the first arrival holds the callback while the
  // second waits behind it.
  Plug();
  while (!blocking.entered) std::this_thread::yield();
  std::thread unregistering([&] {
    blocking.unregistering = true;
    EXPECT_EQ(CM_Unregister_Notification(blocking.handle), CR_SUCCESS);
    blocking.returned = true;
  });
  // Joining means `CM_Unregister_Notification` has returned before the results are checked.
  unregistering.join();
  WaitForInterfaceNotifications();
  EXPECT_FALSE(blocking.returnedWhileRunning);
  EXPECT_EQ(blocking.calls, 1) << "the second interface's arrival was dropped";
  EXPECT_EQ(CM_Unregister_Notification(other.handle), CR_SUCCESS);
}

TEST(ConfigManagerArgumentsTest, RefusesWhatWindowsRefuses) {
  // Captureless, so `+callback` below turns it into the plain function pointer the API takes.
  const auto callback = [](HCMNOTIFICATION, PVOID, CM_NOTIFY_ACTION, PCM_NOTIFY_EVENT_DATA, DWORD) -> DWORD {
    return ERROR_SUCCESS;
  };
  struct Case {
    const char* name;
    DWORD size;
    DWORD flags;
    DWORD type;
    DWORD reserved;
    bool nullCallback;
    CONFIGRET expected;
  };
  // Each case breaks one field of an otherwise valid filter, and every refusal must leave the
  // output handle null.
  const Case cases[] = {
      {"short record", sizeof(CM_NOTIFY_FILTER) - 4, 0, 0, 0, false, CR_INVALID_DATA},
      {"reserved set", sizeof(CM_NOTIFY_FILTER), 0, 0, 1, false, CR_INVALID_DATA},
      {"unknown type", sizeof(CM_NOTIFY_FILTER), 0, 3, 0, false, CR_INVALID_DATA},
      {"unknown flag", sizeof(CM_NOTIFY_FILTER), 2, 0, 0, false, CR_INVALID_FLAG},
      {"no callback", sizeof(CM_NOTIFY_FILTER), 0, 0, 0, true, CR_INVALID_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = c.size;
    filter.Flags = c.flags;
    filter.FilterType = static_cast<CM_NOTIFY_FILTER_TYPE>(c.type);
    filter.Reserved = c.reserved;
    HCMNOTIFICATION handle = nullptr;
    EXPECT_EQ(CM_Register_Notification(&filter, nullptr, c.nullCallback ? nullptr : +callback, &handle), c.expected);
    EXPECT_EQ(handle, nullptr);
  }
  CM_NOTIFY_FILTER filter{};
  filter.cbSize = sizeof(filter);
  // A null filter and then a null handle pointer are both refused before any registration is made;
  // so is unregistering a null handle.
  EXPECT_EQ(CM_Register_Notification(nullptr, nullptr, callback, nullptr), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Register_Notification(&filter, nullptr, callback, nullptr), CR_INVALID_POINTER);
  EXPECT_EQ(CM_Unregister_Notification(nullptr), CR_INVALID_POINTER);
}

}  // namespace
