// The ASIO driver object: IASIO first, on the delegating-unknown base. Construction finds the
// devices through the device-control library and "LastPath", opens their control filters and asks
// them in a fixed order; `init` then answers whether any device was opened. A notification thread
// hears a device stop or go (KestrelUsb sets the notification event), and the library's callback
// hears a device come back.
//
// Threads: the host's (every IASIO call), the notification thread, the library's callback thread
// and the deferred-call worker. Device handles are guarded by each slot's use count
// (AsioDevice.h); opening and closing devices runs under the device lock. The buffers, the switch
// events and the switch thread are made and let go under the buffer lock: the notification thread
// stops the stream after an unplug while the host, told to reset, may stop, dispose or start from
// its own thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "Device/ASIO/Common/AsioDevice.h"
#include "Device/ASIO/Common/DeferredCallQueue.h"
#include "Device/ASIO/Common/Discovery.h"
#include "Device/ASIO/Common/StreamClock.h"
#include "Device/ASIO/Common/Unknown.h"
#include "Platform/Asio/Asio.h"
#include "Platform/Win32/Objects/Synchronization.h"

namespace KestrelAsio {

// What `getErrorMessage` gives when no device could be used, and when the devices found were all
// passed over for reporting more channels than the driver serves.
inline constexpr const char* NoHardwareText = "No hardware was found.";
inline constexpr const char* TooManyChannelsText = "The device reports more channels than the driver serves.";

// A critical section, for std::unique_lock.
class SectionLock {
 public:
  SectionLock() { InitializeCriticalSection(&section_); }
  ~SectionLock() { DeleteCriticalSection(&section_); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

  void lock() { EnterCriticalSection(&section_); }
  void unlock() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

class VeloxaASIO final : public IASIO, public CUnknown {
 public:
  // The object's non-delegating unknown with one reference, or null when it cannot be made.
  static INonDelegatingUnknown* CreateInstance(IUnknown* outer);

  HRESULT QueryInterface(REFIID iid, void** object) override { return Outer()->QueryInterface(iid, object); }
  ULONG AddRef() override { return Outer()->AddRef(); }
  ULONG Release() override { return Outer()->Release(); }
  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  LONG getDriverVersion() override;
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(LONG* numInputChannels, LONG* numOutputChannels) override;
  ASIOError getLatencies(LONG* inputLatency, LONG* outputLatency) override;
  ASIOError getBufferSize(LONG* minSize, LONG* maxSize, LONG* preferredSize, LONG* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getSampleRate(ASIOSampleRate* sampleRate) override;
  ASIOError setSampleRate(ASIOSampleRate sampleRate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, LONG* numSources) override;
  ASIOError setClockSource(LONG reference) override;
  ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                          ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override;
  ASIOError future(LONG selector, void* opt) override;
  ASIOError outputReady() override;

 private:
  // A host channel: its device slot and its channel index within that device.
  struct ChannelMapEntry {
    AsioDevice* device = nullptr;
    ULONG index = 0;
  };

  explicit VeloxaASIO(IUnknown* outer);
  ~VeloxaASIO() override;

  void SetErrorText(const char* text);

  // Construction's discovery and opening; 1 when at least one device is usable.
  LONG OpenDevices();
  // Opens the slots FindDevices fills, under the device lock; whether any device is usable.
  bool OpenFoundDevices();
  // Fills the slots from the library's search and "LastPath"; the number of slots taken.
  ULONG FindDevices();
  // Closes every slot and lets go of the notification event and thread.
  void CloseDevices();
  // Asks the library to report the slot's device back to OnDeviceNotification.
  void Connect(AsioDevice& device);
  void BuildChannelMaps();
  AsioDevice& Current() { return *devices_[currentDevice_]; }

  // -240 and -241 to every found device.
  void SetInputMonitoring(bool on);
  void SetMonitorSwitch(bool on);
  void SendParameter(LONG id, bool on);
  // kAsioSetInputMonitor: `input` is a host input channel, -1 every one; null or a channel the
  // devices lack is refused before anything is sent.
  ASIOError SetInputMonitor(const ASIOInputMonitor* monitor);
  // -242 with the gains and the channel's index to the channel's device only.
  void SetInputMonitorGain(double leftDb, double rightDb, LONG channel);

  // Buffers and the switch thread (Buffers.cpp). The Locked forms run with `lock` (on the buffer
  // lock) held; StopLocked releases it while it waits for the switch thread, which calls the host,
  // and the host may call back in.
  ASIOError StopLocked(std::unique_lock<SectionLock>& lock);
  void DisposeBuffersLocked(std::unique_lock<SectionLock>& lock);
  // Frees every buffer of both lists and forgets them.
  void FreeBuffers();
  void CloseSwitchEvents();
  // Buffer done for `half`; a refusal reads the status flags and tells the host what changed.
  void SignalBufferDone(ULONG half);
  // asioMessage to the host while it has buffers (and so callbacks); from the notification and
  // library threads, under the buffer lock, so a host's disposeBuffers never races it.
  void SendDeviceMessage(LONG selector);
  void ServeSwitch(ULONG index);
  static DWORD SwitchThread(LPVOID driver);
  void RunSwitchLoop();

  static DWORD NotificationThread(LPVOID driver);
  static void OnDeviceNotification(void* driver, const QDCI::VariantBase* deviceId, const QDCI::VariantBase* values,
                                   void* extra);
  void ReopenDevice(const QDCI::VariantBase& deviceId);
  // Opens the closed slot of `deviceId` again, under the device lock; whether a slot is that device's.
  bool ReopenSlot(const QDCI::VariantBase& deviceId);

  static constexpr size_t ErrorTextSize = 128;
  char errorText_[ErrorTextSize] = {};

  // Given to createBuffers; null before and once the buffers are disposed, since the host may free
  // them. Read by the switch, notification and library threads.
  std::atomic<ASIOCallbacks*> callbacks_{nullptr};
  ULONG deviceCount_ = 0;
  std::unique_ptr<AsioDevice> devices_[MaxDevices];
  std::atomic<LONG> totalInputs_{0};
  std::atomic<LONG> totalOutputs_{0};
  ULONG currentDevice_ = 0;
  std::atomic<bool> streaming_{false};
  HANDLE notificationEvent_ = nullptr;
  HANDLE notificationThread_ = nullptr;
  DWORD notificationThreadId_ = 0;
  ChannelMapEntry inputMap_[MaxHostChannels];
  ChannelMapEntry outputMap_[MaxHostChannels];
  AsioClockSourceList clockSources_{};
  LONG selectedClock_ = 0;
  // Set by the host's thread, read by the switch thread.
  std::atomic<ASIOSampleRate> sampleRate_{0};
  LONG preferredBufferSize_ = 0;
  LONG bufferSize_ = 0;
  // One VirtualAlloc of two halves per created buffer, and its host channel, in creation order.
  void* inputBuffers_[MaxHostChannels] = {};
  void* outputBuffers_[MaxHostChannels] = {};
  LONG inputBufferChannels_[MaxHostChannels] = {};
  LONG outputBufferChannels_[MaxHostChannels] = {};
  LONG inputBufferCount_ = 0;
  LONG outputBufferCount_ = 0;
  // Serialises createBuffers, disposeBuffers, start and stop.
  SectionLock bufferLock_;
  HANDLE switchEvents_[2] = {};
  HANDLE switchThread_ = nullptr;
  DWORD switchThreadId_ = 0;
  // Stops waiting for the switch thread with the buffer lock released; the last of them closes the
  // thread and its events, and no start makes another thread before.
  ULONG switchThreadWaiters_ = 0;
  std::atomic<bool> threadReady_{false};
  std::atomic<bool> stopRequest_{false};
  ULONG expectedHalf_ = 1;
  std::atomic<ULONG> lastHalf_{0};
  ULONG lastStatusFlags_ = 0;
  std::atomic<bool> outputReadyUsed_{false};
  bool timeInfoMode_ = false;
  // Written by the switch thread only (and by createBuffers before it runs).
  ASIOTime time_{};
  // Rate and clock changes the host's threads made since the last switch told the host.
  std::atomic<ULONG> pendingTimeChanges_{0};
  StreamClock clock_;
  bool monitoring_ = false;
  bool monitorSwitch_ = false;
  // 1 when construction opened at least one device.
  LONG opened_ = 0;
  std::atomic<bool> initialised_{false};
  // A device was passed over for its channel counts.
  bool tooManyChannels_ = false;
  std::atomic<LONG> closing_{0};
  SectionLock deviceLock_;
  DeferredCallQueue deferredCalls_;
};

// The library's live objects and server locks, which DllCanUnloadNow reads.
LONG LiveObjects();
void LockServer(bool lock);
LONG ServerLocks();

}  // namespace KestrelAsio
