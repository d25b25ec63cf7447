// The host's buffers and the buffer-switch thread. KestrelUsb sets switch event k when it starts
// filling input half k, so half 1 - k is complete: the thread hands that half to the host and, unless
// the host does it itself through outputReady, reports it done with id 9.
#include <cstring>
#include <mutex>
#include <tuple>
#include <utility>

#include "Device/ASIO/Common/VeloxaAsio.h"
#include "Device/ASIO/Common/WireWidth.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Platform/Avrt/Avrt.h"
#include "Platform/Avrt/Winmm.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Objects/Threads.h"
#include "Platform/Win32/Process/VirtualMemory.h"

namespace KestrelAsio {

namespace {

// How long stop waits for the switch thread.
constexpr DWORD SwitchThreadStopWaitMs = 1000;
constexpr ASIOBool DirectProcess = ASIOTrue;
constexpr ULONG BufferSizeChangedFlag = 0x10;
constexpr ULONG FormatChangedFlag = 0x20;
constexpr ULONG TimeChangeFlags = kSampleRateChanged | kClockSourceChanged;

// The multimedia-class library, shared by the process's switch threads: loaded by the first, freed
// by the last. Only thread entry and exit take the lock, never a switch.
struct MultimediaClass {
  std::mutex lock;
  LONG threads = 0;
  HMODULE library = nullptr;
  AvSetMmThreadCharacteristicsAFunction setCharacteristics = nullptr;
  AvSetMmThreadPriorityFunction setPriority = nullptr;
};

MultimediaClass& Multimedia() {
  static MultimediaClass multimedia;
  return multimedia;
}

template <class Function>
Function Entry(HMODULE library, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

// Joins "Pro Audio" (or takes time-critical priority without the library) and holds the 1 ms timer
// resolution while any switch thread lives.
void EnterSwitchThread() {
  MultimediaClass& multimedia = Multimedia();
  std::lock_guard guard(multimedia.lock);
  if (multimedia.library == nullptr) {
    // From the system folder only: a bare name would also find a planted copy beside the host.
    multimedia.library = LoadLibraryExA("avrt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (multimedia.library != nullptr) {
      multimedia.setCharacteristics =
          Entry<AvSetMmThreadCharacteristicsAFunction>(multimedia.library, "AvSetMmThreadCharacteristicsA");
      multimedia.setPriority = Entry<AvSetMmThreadPriorityFunction>(multimedia.library, "AvSetMmThreadPriority");
    }
  }
  if (multimedia.threads++ == 0) timeBeginPeriod(1);
  if (multimedia.setCharacteristics != nullptr && multimedia.setPriority != nullptr) {
    DWORD taskIndex = 0;
    HANDLE task = multimedia.setCharacteristics("Pro Audio", &taskIndex);
    if (task != nullptr) multimedia.setPriority(task, AVRT_PRIORITY_HIGH);
  } else {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }
}

void LeaveSwitchThread() {
  MultimediaClass& multimedia = Multimedia();
  std::lock_guard guard(multimedia.lock);
  if (--multimedia.threads != 0) return;
  if (multimedia.library != nullptr) FreeLibrary(multimedia.library);
  multimedia.library = nullptr;
  multimedia.setCharacteristics = nullptr;
  multimedia.setPriority = nullptr;
  timeEndPeriod(1);
}

// The table of ids 3 and 4 for `channels` host channels starting at `first`, as this build sends it:
// 520 bytes, or 260 with 4-byte addresses from the 32-bit build.
ULONG EncodeTable(void* (*halves)[2], ULONG first, ULONG channels, ULONG bytesPerHalf, BYTE* out) {
  if constexpr (WireHandleBytes == 8) {
    AsioBufferTable table{};
    for (ULONG c = 0; c < channels && c < AsioMaxChannels; ++c) {
      table.Channels[c].Half[0] = halves[first + c][0];
      table.Channels[c].Half[1] = halves[first + c][1];
    }
    table.BytesPerHalf = bytesPerHalf;
    std::memcpy(out, &table, sizeof(table));
    return sizeof(table);
  } else {
    AsioBufferTable32 table{};
    for (ULONG c = 0; c < channels && c < AsioMaxChannels; ++c) {
      for (ULONG h = 0; h < 2; ++h)
        table.Channels[c].Half[h] = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(halves[first + c][h]));
    }
    table.BytesPerHalf = bytesPerHalf;
    std::memcpy(out, &table, sizeof(table));
    return sizeof(table);
  }
}

}  // namespace

void VeloxaASIO::FreeBuffers() {
  for (auto [list, count] : {std::pair{inputBuffers_, &inputBufferCount_}, std::pair{outputBuffers_, &outputBufferCount_}}) {
    for (ULONG i = 0; i < MaxHostChannels; ++i) {
      if (list[i] != nullptr) VirtualFree(list[i], 0, MEM_RELEASE);
      list[i] = nullptr;
    }
    *count = 0;
  }
}

ASIOError VeloxaASIO::createBuffers(ASIOBufferInfo* bufferInfos, LONG numChannels, LONG bufferSize,
                                    ASIOCallbacks* callbacks) {
  // The host's callbacks are asked at once and called by the switch thread: none may be missing.
  if (callbacks == nullptr || callbacks->asioMessage == nullptr || callbacks->bufferSwitch == nullptr)
    return ASE_InvalidParameter;
  if (numChannels < 0 || (numChannels > 0 && bufferInfos == nullptr) || bufferSize <= 0 ||
      bufferSize > static_cast<LONG>(0x7FFFFFFF / (2 * AsioBytesPerSample)))
    return ASE_InvalidParameter;
  std::unique_lock lock(bufferLock_);
  // Buffers of an earlier call go first, so that none is lost; so does a switch thread still
  // being stopped, which calls the callbacks replaced below.
  if (inputBufferCount_ != 0 || outputBufferCount_ != 0 || switchThread_ != nullptr) DisposeBuffersLocked(lock);
  inputBufferCount_ = 0;
  outputBufferCount_ = 0;
  bufferSize_ = bufferSize;
  ULONG size = static_cast<ULONG>(bufferSize);
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    if (!slot->HasHandle() || !slot->Set(DevicePropertySetId, DevicePropertyBufferSize, &size, sizeof(size)))
      return ASE_InvalidParameter;
  }
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    ULONG answered = 0;
    if (!slot->Get(DevicePropertySetId, DevicePropertyBufferSize, &answered, sizeof(answered)) || answered != size)
      return ASE_InvalidParameter;
  }
  const SIZE_T bufferBytes = 2 * static_cast<SIZE_T>(size) * AsioBytesPerSample;
  bool allocated = true;
  for (LONG i = 0; i < numChannels; ++i) {
    ASIOBufferInfo& info = bufferInfos[i];
    const bool input = info.isInput != ASIOFalse;
    const LONG total = input ? totalInputs_ : totalOutputs_;
    LONG& count = input ? inputBufferCount_ : outputBufferCount_;
    LONG* channels = input ? inputBufferChannels_ : outputBufferChannels_;
    void** list = input ? inputBuffers_ : outputBuffers_;
    bool repeated = false;
    for (LONG j = 0; j < count; ++j) repeated = repeated || channels[j] == info.channelNum;
    if (info.channelNum < 0 || info.channelNum >= total || count >= total || repeated) {
      FreeBuffers();
      return ASE_InvalidParameter;
    }
    channels[count] = info.channelNum;
    list[count] = VirtualAlloc(nullptr, bufferBytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    allocated = allocated && list[count] != nullptr;
    auto* bytes = static_cast<BYTE*>(list[count]);
    info.buffers[0] = bytes;
    info.buffers[1] = bytes == nullptr ? nullptr : bytes + static_cast<SIZE_T>(size) * AsioBytesPerSample;
    ++count;
  }
  if (!allocated) {
    FreeBuffers();
    return ASE_NoMemory;
  }

  std::memset(&time_.timeInfo.systemTime, 0, sizeof(time_.timeInfo.systemTime));
  std::memset(&time_.timeInfo.samplePosition, 0, sizeof(time_.timeInfo.samplePosition));
  std::memset(&time_.timeCode.timeCodeSamples, 0, sizeof(time_.timeCode.timeCodeSamples));
  timeInfoMode_ = callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) != 0 &&
                  callbacks->bufferSwitchTimeInfo != nullptr;
  if (timeInfoMode_) {
    time_.timeInfo.speed = 1.0;
    time_.timeInfo.sampleRate = sampleRate_;
    time_.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    time_.timeCode.speed = 1.0;
    time_.timeCode.flags = kTcValid | kTcRunning;
  }
  pendingTimeChanges_ = 0;

  void* inputHalves[MaxHostChannels][2] = {};
  void* outputHalves[MaxHostChannels][2] = {};
  for (auto [halves, list, channels, count] :
       {std::tuple{inputHalves, inputBuffers_, inputBufferChannels_, inputBufferCount_},
        std::tuple{outputHalves, outputBuffers_, outputBufferChannels_, outputBufferCount_}}) {
    for (LONG i = 0; i < count; ++i) {
      auto* bytes = static_cast<BYTE*>(list[i]);
      halves[channels[i]][0] = bytes;
      halves[channels[i]][1] = bytes + static_cast<SIZE_T>(size) * AsioBytesPerSample;
    }
  }
  ULONG firstInput = 0;
  ULONG firstOutput = 0;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    BYTE table[sizeof(AsioBufferTable)];
    const ULONG bytesPerHalf = size * AsioBytesPerSample;
    ULONG length = EncodeTable(inputHalves, firstInput, slot->descriptor.InputCount, bytesPerHalf, table);
    slot->Set(AsioPropertySetId, AsioPropertyMapInputBuffers, table, length);
    length = EncodeTable(outputHalves, firstOutput, slot->descriptor.OutputCount, bytesPerHalf, table);
    slot->Set(AsioPropertySetId, AsioPropertyMapOutputBuffers, table, length);
    firstInput += slot->descriptor.InputCount;
    firstOutput += slot->descriptor.OutputCount;
  }
  callbacks_ = callbacks;
  return ASE_OK;
}

ASIOError VeloxaASIO::disposeBuffers() {
  std::unique_lock lock(bufferLock_);
  DisposeBuffersLocked(lock);
  return ASE_OK;
}

void VeloxaASIO::DisposeBuffersLocked(std::unique_lock<SectionLock>& lock) {
  StopLocked(lock);
  callbacks_ = nullptr;
  for (auto& slot : devices_) {
    if (slot->open == 0) continue;
    slot->Set(AsioPropertySetId, AsioPropertyReleaseInputBuffers);
    slot->Set(AsioPropertySetId, AsioPropertyReleaseOutputBuffers);
  }
  FreeBuffers();
}

void VeloxaASIO::CloseSwitchEvents() {
  for (HANDLE& event : switchEvents_) {
    if (event != nullptr) CloseHandle(event);
    event = nullptr;
  }
}

// The message goes out under the buffer lock, which keeps the callbacks alive: a host may free them
// once its disposeBuffers returns. Holding it is safe: it is a critical section, so a host answering
// at once on this thread (stop, disposeBuffers) enters it again; one answering from its own thread
// waits only until asioMessage returns; and the switch thread, which a stop waits for, takes it only
// when the host calls in from a buffer switch, where that wait gives up after its limit.
void VeloxaASIO::SendDeviceMessage(LONG selector) {
  std::lock_guard lock(bufferLock_);
  ASIOCallbacks* const callbacks = callbacks_;
  if (callbacks != nullptr) callbacks->asioMessage(selector, 0, nullptr, nullptr);
}

ASIOError VeloxaASIO::start() {
  std::unique_lock lock(bufferLock_);
  if (!Current().HasHandle()) return ASE_HWMalfunction;
  if (callbacks_ == nullptr) return ASE_NotPresent;
  // A thread stopped from its own callback ends on its own and is joined here; a second start while
  // a thread runs would leave that thread and its events behind.
  if (switchThread_ != nullptr && stopRequest_ && switchThreadId_ != GetCurrentThreadId()) StopLocked(lock);
  if (switchThread_ != nullptr) return ASE_InvalidMode;
  stopRequest_ = false;
  streaming_ = false;
  switchEvents_[0] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  switchEvents_[1] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (switchEvents_[0] == nullptr || switchEvents_[1] == nullptr) {
    CloseSwitchEvents();
    return ASE_HWMalfunction;
  }
  BYTE events[16];
  BYTE slot[8];
  WriteWireHandle(slot, switchEvents_[0]);
  std::memcpy(events, slot, sizeof(slot));
  WriteWireHandle(slot, switchEvents_[1]);
  std::memcpy(events + WireHandleBytes, slot, sizeof(slot));
  if constexpr (WireHandleBytes == 4) std::memset(events + 8, 0, 8);
  Current().Set(AsioPropertySetId, AsioPropertySetSwitchEvents, events, sizeof(events));
  threadReady_ = false;
  expectedHalf_ = 1;
  switchThread_ = CreateThread(nullptr, 0, &SwitchThread, this, 0, &switchThreadId_);
  // Without a thread, or with one that ended before it was ready, nothing would ever serve the
  // switches: the device is not started.
  bool ready = false;
  while (switchThread_ != nullptr && !(ready = threadReady_.load())) {
    if (WaitForSingleObject(switchThread_, 0) == WAIT_OBJECT_0) break;
    Sleep(0);
  }
  if (!ready) {
    if (switchThread_ != nullptr) CloseHandle(switchThread_);
    switchThread_ = nullptr;
    switchThreadId_ = 0;
    Current().Set(AsioPropertySetId, AsioPropertyReleaseSwitchEvents);
    CloseSwitchEvents();
    return ASE_HWMalfunction;
  }
  streaming_ = true;
  lastStatusFlags_ = 0;
  clock_.Start(0);
  if (!Current().Set(AsioPropertySetId, AsioPropertyStart)) {
    streaming_ = false;
    return ASE_HWMalfunction;
  }
  return ASE_OK;
}

ASIOError VeloxaASIO::stop() {
  std::unique_lock lock(bufferLock_);
  return StopLocked(lock);
}

ASIOError VeloxaASIO::StopLocked(std::unique_lock<SectionLock>& lock) {
  streaming_ = false;
  if (!Current().HasHandle() && switchThread_ == nullptr) return ASE_HWMalfunction;
  Current().Set(AsioPropertySetId, AsioPropertyStop);
  // A stop before this one (waiting, or made on the switch thread) has released the events and
  // woken the thread.
  const bool requested = stopRequest_.exchange(true);
  if (switchEvents_[0] != nullptr && switchEvents_[1] != nullptr && !requested) {
    Current().Set(AsioPropertySetId, AsioPropertyReleaseSwitchEvents);
    SetEvent(switchEvents_[0]);
    SetEvent(switchEvents_[1]);
  }
  // The switch thread may be calling the host, and the host may call in (on that thread or another)
  // before it returns: the wait runs without the lock. A stop on the switch thread itself (from a
  // host callback) does not wait for its own end; the thread is kept, so that the next stop,
  // start, disposeBuffers or the object's end joins it.
  const HANDLE thread = switchThread_;
  if (thread != nullptr && switchThreadId_ != GetCurrentThreadId()) {
    ++switchThreadWaiters_;
    lock.unlock();
    WaitForSingleObject(thread, SwitchThreadStopWaitMs);
    lock.lock();
    --switchThreadWaiters_;
  }
  if (switchThreadWaiters_ == 0 && (thread == nullptr || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)) {
    if (switchThread_ != nullptr) CloseHandle(switchThread_);
    switchThread_ = nullptr;
    switchThreadId_ = 0;
    CloseSwitchEvents();
  }
  return Current().HasHandle() ? ASE_OK : ASE_HWMalfunction;
}

ASIOError VeloxaASIO::outputReady() {
  outputReadyUsed_ = true;
  if (streaming_ && callbacks_ != nullptr) SignalBufferDone(lastHalf_);
  return ASE_OK;
}

void VeloxaASIO::SignalBufferDone(ULONG half) {
  AsioDevice& device = Current();
  if (!device.HasHandle() || !streaming_) return;
  if (device.Set(AsioPropertySetId, AsioPropertyBufferDone, &half, sizeof(half))) {
    lastStatusFlags_ = 0;
    return;
  }
  ULONG flags = 0;
  if (!device.Get(AsioPropertySetId, AsioPropertyStatusFlags, &flags, sizeof(flags)) || flags == lastStatusFlags_)
    return;
  ASIOCallbacks* const callbacks = callbacks_;
  if (callbacks == nullptr) return;
  if ((flags & BufferSizeChangedFlag) != 0) {
    AsioBufferSizeLimits sizes{};
    device.Get(AsioPropertySetId, AsioPropertyBufferSizeLimits, &sizes, sizeof(sizes));
    if (callbacks->asioMessage(kAsioBufferSizeChange, static_cast<LONG>(sizes.Preferred), nullptr, nullptr) == 0)
      callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
  }
  if ((flags & FormatChangedFlag) != 0) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
  lastStatusFlags_ = flags;
}

DWORD VeloxaASIO::SwitchThread(LPVOID parameter) {
  EnterSwitchThread();
  static_cast<VeloxaASIO*>(parameter)->RunSwitchLoop();
  LeaveSwitchThread();
  return 0;
}

void VeloxaASIO::RunSwitchLoop() {
  threadReady_ = true;
  do {
    const DWORD woke = WaitForMultipleObjects(2, switchEvents_, FALSE, INFINITE);
    if (stopRequest_) break;
    if (!streaming_) continue;
    ULONG current = expectedHalf_;
    if (woke == WAIT_OBJECT_0 || woke == WAIT_OBJECT_0 + 1) {
      current = woke - WAIT_OBJECT_0;
      // Both events pending: the expected one happened first.
      if (current != expectedHalf_ && WaitForSingleObject(switchEvents_[expectedHalf_], 0) == WAIT_OBJECT_0) {
        SetEvent(switchEvents_[current]);
        current = expectedHalf_;
      }
    }
    expectedHalf_ = current == 0 ? 1 : 0;
    const ULONG index = 1 - current;
    if (streaming_ && callbacks_ != nullptr) ServeSwitch(index);
    if (!outputReadyUsed_ && streaming_ && callbacks_ != nullptr) SignalBufferDone(index);
  } while (!stopRequest_);
}

void VeloxaASIO::ServeSwitch(ULONG index) {
  ASIOCallbacks* const callbacks = callbacks_;
  if (callbacks == nullptr) return;
  lastHalf_ = index;
  const ASIOSampleRate rate = sampleRate_;
  const StreamClock::Reading reading = clock_.Advance(static_cast<ULONG>(bufferSize_), rate, CounterNanoseconds());
  if (!timeInfoMode_) {
    callbacks->bufferSwitch(static_cast<LONG>(index), DirectProcess);
    return;
  }
  time_.timeInfo.systemTime = reading.stamp;
  time_.timeInfo.samplePosition = reading.position;
  time_.timeCode.timeCodeSamples = reading.position;
  time_.timeInfo.sampleRate = rate;
  // A change the host makes during the callback stays pending for the next switch.
  time_.timeInfo.flags = (time_.timeInfo.flags & ~TimeChangeFlags) | pendingTimeChanges_.exchange(0);
  callbacks->bufferSwitchTimeInfo(&time_, static_cast<LONG>(index), DirectProcess);
}

ASIOError VeloxaASIO::getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) {
  if (sPos == nullptr || tStamp == nullptr) return ASE_InvalidParameter;
  const StreamClock::Reading reading = clock_.Last();
  *sPos = reading.position;
  *tStamp = reading.stamp;
  return ASE_OK;
}

}  // namespace KestrelAsio
