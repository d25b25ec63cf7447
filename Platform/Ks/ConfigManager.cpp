/*
 * Delivers device-interface arrival and removal callbacks from one background thread owned by a
 * process-wide Hub. KS hands the Hub each complete set of enabled interfaces; the Hub compares it
 * with the last set and queues one notice per matching registration for each difference. The
 * delivery thread takes notices one at a time and calls each callback with the lock released,
 * while delivering_ names the registration in flight so that Unregister and WaitIdle can wait it
 * out. The thread starts with the first registration and is joined when the last one goes, and a
 * generation number tells that thread to return.
 */
#include "Platform/Ks/ConfigManager.h"

#include "Platform/Base/Fail.h"
#include "Platform/Ks/KsFilter.h"
#include "Platform/Ks/KsInternal.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The registration itself: its address is the handle given to the caller, and allClasses, when
// set, makes Post ignore classGuid.
struct HCMNOTIFICATION__ {
  bool allClasses;
  GUID classGuid;
  PVOID context;
  PCM_NOTIFY_CALLBACK callback;
};

namespace {

// Set on the delivery thread: what its callbacks may not call.
thread_local bool onDeliveryThread = false;

// One pending callback; the category and link are copied, so the notice outlives the set it came
// from.
struct Notice {
  HCMNOTIFICATION registration;
  CM_NOTIFY_ACTION action;
  GUID category;
  std::u16string link;
};

// The registrations, the notices waiting for delivery and the thread that delivers them. The
// thread runs while there is a registration; each one it starts has its generation, so a thread
// told to end cannot take the notices of a registration made after.
class Hub {
 public:
  CONFIGRET Register(const CM_NOTIFY_FILTER& filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                     HCMNOTIFICATION* result) {
    // The filter's fields are copied into the registration, so the caller's filter need not
    // outlive the call.
    auto registration = std::make_unique<HCMNOTIFICATION__>(HCMNOTIFICATION__{
        (filter.Flags & CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES) != 0, filter.u.DeviceInterface.ClassGuid,
        context, callback});
    std::lock_guard guard(lock_);
    *result = registration.get();
    // Added under the lock, so only sets announced after this point can post to it.
    registrations_.emplace(registration.get(), std::move(registration));
    // Starts a thread tagged with the current generation when none runs; Unregister moves the
    // ended thread out of thread_, so the next registration starts a fresh one.
    if (!thread_.joinable()) thread_ = std::thread(&Hub::Deliver, this, generation_);
    return CR_SUCCESS;
  }

  void Unregister(HCMNOTIFICATION registration) {
    // The thread is moved here and joined after the lock is released, since the delivery thread
    // needs the lock to see the new generation and return.
    std::thread ended;
    {
      std::unique_lock lock(lock_);
      // extract gives an empty node for a handle that is not registered, which stops loudly.
      auto gone = registrations_.extract(registration);
      PLATFORM_CHECK(!gone.empty(), "CM_Unregister_Notification: %p is not registered", static_cast<void*>(registration));
      // Queued notices for this registration are dropped before the wait, so none of them can be
      // delivered after it returns.
      std::erase_if(queue_, [registration](const Notice& notice) { return notice.registration == registration; });
      // Waits only while this registration's own callback runs; a callback of another registration
      // does not hold it up.
      changed_.wait(lock, [&] { return delivering_ != registration; });
      if (registrations_.empty()) {
        // A new generation makes the old thread return at its next wake.
        ++generation_;
        ended = std::move(thread_);
        changed_.notify_all();
      }
    }
    if (ended.joinable()) ended.join();
  }

  void WaitIdle() {
    std::unique_lock lock(lock_);
    // Announce queues under this same lock, so every change announced before the call is covered
    // by this wait.
    changed_.wait(lock, [this] { return queue_.empty() && delivering_ == nullptr; });
  }

  // Under KS's object lock, so the sets arrive in the order of the changes.
  void Announce(const std::vector<Platform::Ks::EnabledInterface>& enabled) {
    // The new set is keyed by link and class, so duplicate entries in enabled collapse into one.
    std::set<std::pair<std::u16string, GUID>, Less> now;
    for (const Platform::Ks::EnabledInterface& item : enabled) now.emplace(item.Path, item.Category);
    std::lock_guard guard(lock_);
    for (const auto& item : visible_) {
      // Removals are posted before arrivals; visible_ becomes the new set even with no
      // registrations, so a later registration hears only of changes made after it.
      if (now.count(item) == 0) Post(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL, item);
    }
    for (const auto& item : now) {
      if (visible_.count(item) == 0) Post(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL, item);
    }
    visible_ = std::move(now);
  }

 private:
  // GUID has no ordering of its own, so pairs order by link and then by the GUID's bytes; the set
  // only needs some strict order for its lookups.
  struct Less {
    bool operator()(const std::pair<std::u16string, GUID>& a, const std::pair<std::u16string, GUID>& b) const {
      if (a.first != b.first) return a.first < b.first;
      return std::memcmp(&a.second, &b.second, sizeof(GUID)) < 0;
    }
  };

  // Queues the change for every registration that hears its class. Under the lock.
  void Post(CM_NOTIFY_ACTION action, const std::pair<std::u16string, GUID>& item) {
    for (const auto& [handle, registration] : registrations_) {
      if (!registration->allClasses && !IsEqualGUID(registration->classGuid, item.second)) continue;
      queue_.push_back(Notice{handle, action, item.second, item.first});
    }
    if (!queue_.empty()) changed_.notify_all();
  }

  void Deliver(ULONG generation) {
    // Marks this thread so that CM_Unregister_Notification and WaitForInterfaceNotifications
    // refuse to run from a callback.
    onDeliveryThread = true;
    std::unique_lock lock(lock_);
    while (true) {
      // Wakes for a newer generation or for a queued notice, and a generation change wins even
      // with notices left.
      changed_.wait(lock, [&] { return generation != generation_ || !queue_.empty(); });
      if (generation != generation_) return;
      const Notice notice = std::move(queue_.front());
      queue_.pop_front();
      delivering_ = notice.registration;
      // Copied while the lock is held, so the callback and context are read without touching
      // registrations_ once the lock is released.
      const HCMNOTIFICATION__ registration = *notice.registration;
      // Released for the call so a callback may call CM_Register_Notification, which takes this
      // same lock.
      lock.unlock();
      Call(notice, registration);
      lock.lock();
      delivering_ = nullptr;
      // Wakes Unregister and WaitIdle, which both wait on delivering_.
      changed_.notify_all();
    }
  }

  static void Call(const Notice& notice, const HCMNOTIFICATION__& registration) {
    // The link is written at SymbolicLink and beyond, so the size is the link's offset plus the
    // link and its terminator; with an offset of 24, a 10-unit link gives 24 + 11 × 2 = 46 bytes,
    // held in 12 DWORDs.
    const size_t linkOffset = offsetof(CM_NOTIFY_EVENT_DATA, u.DeviceInterface.SymbolicLink);
    const size_t size = linkOffset + (notice.link.size() + 1) * sizeof(WCHAR);
    // DWORD storage aligns the record for its DWORD and GUID fields, and zero-filling leaves
    // Reserved at 0.
    std::vector<DWORD> storage((size + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
    auto* data = reinterpret_cast<CM_NOTIFY_EVENT_DATA*>(storage.data());
    data->FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    data->u.DeviceInterface.ClassGuid = notice.category;
    std::memcpy(reinterpret_cast<char*>(data) + linkOffset, notice.link.c_str(), (notice.link.size() + 1) * sizeof(WCHAR));
    // The callback's answer is not used.
    registration.callback(notice.registration, registration.context, notice.action, data, static_cast<DWORD>(size));
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::map<HCMNOTIFICATION, std::unique_ptr<HCMNOTIFICATION__>> registrations_;
  std::deque<Notice> queue_;
  HCMNOTIFICATION delivering_ = nullptr;
  std::set<std::pair<std::u16string, GUID>, Less> visible_;
  std::thread thread_;
  ULONG generation_ = 0;
};

// Never destroyed: a library's static destructor may still unregister at the process's exit.
Hub& TheHub() {
  static Hub* hub = new Hub;
  return *hub;
}

}  // namespace

CONFIGRET CM_Register_Notification(PCM_NOTIFY_FILTER filter, PVOID context, PCM_NOTIFY_CALLBACK callback,
                                   PHCMNOTIFICATION notifyContext) {
  if (filter == nullptr || callback == nullptr || notifyContext == nullptr) return CR_INVALID_POINTER;
  // Checks run in order: null pointers first, then size and the reserved field, then type, so a
  // known but unsupported type stops loudly before its flags are looked at.
  if (filter->cbSize != sizeof(CM_NOTIFY_FILTER) || filter->Reserved != 0) return CR_INVALID_DATA;
  if (filter->FilterType > CM_NOTIFY_FILTER_TYPE_DEVICEINSTANCE) return CR_INVALID_DATA;
  PLATFORM_CHECK(filter->FilterType == CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE,
                 "CM_Register_Notification: only device-interface filters are simulated, not type %u",
                 static_cast<unsigned>(filter->FilterType));
  if ((filter->Flags & ~CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES) != 0) return CR_INVALID_FLAG;
  return TheHub().Register(*filter, context, callback, notifyContext);
}

CONFIGRET CM_Unregister_Notification(HCMNOTIFICATION notifyContext) {
  if (notifyContext == nullptr) return CR_INVALID_POINTER;
  // Refused on the delivery thread, since Unregister may wait for a callback running on that very
  // thread.
  PLATFORM_CHECK(!onDeliveryThread, "CM_Unregister_Notification: called from a notification callback");
  TheHub().Unregister(notifyContext);
  return CR_SUCCESS;
}

namespace Platform::Ks {

void WaitForInterfaceNotifications() {
  PLATFORM_CHECK(!onDeliveryThread, "WaitForInterfaceNotifications: called from a notification callback");
  TheHub().WaitIdle();
}

}  // namespace Platform::Ks

namespace Platform::Ks::Internal {

void AnnounceInterfaces(const std::vector<EnabledInterface>& enabled) { TheHub().Announce(enabled); }

}  // namespace Platform::Ks::Internal
