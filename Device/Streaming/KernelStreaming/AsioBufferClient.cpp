/*
 * Runs one control filter's ASIO direct-buffer session. Host double buffers and two switch events
 * are mapped and referenced under the client mutex, and a registry stream client is created and
 * formatted only while both buffer tables are mapped. Each completed input sub-buffer
 * (OnChunkComplete) advances the input pointer table, sends one output sub-buffer or counts it as
 * pending, and sets the switch event when a half fills. Each BufferDone flips which half the host
 * returns, marks it ready for output and released for input, drains pending output and resubmits
 * input. Format changes arriving at DISPATCH_LEVEL are deferred to work items counted by
 * formatWork_, which the destructor waits to reach zero.
 */
#include "Device/Streaming/KernelStreaming/AsioBufferClient.h"

#include "Device/Streaming/Clients/StreamClientRegistry.h"
#include "Device/Streaming/KernelStreaming/ConfigurationReads.h"
#include "Device/Streaming/KernelStreaming/ControlFilter.h"
#include "Device/Streaming/KernelStreaming/KsDeviceContext.h"
#include "Device/Streaming/Model/StreamingDevice.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/LockHolds.h"
#include "Platform/Kernel/ObjectReference.h"
#include "Platform/Kernel/Time.h"
#include "Platform/Ks/KsIrpQueue.h"

namespace {

// Bits of mappedMask_; a stream client is created or removed only when the BothTables pair becomes
// set or stops being set, and EventsHeld never affects that.
constexpr ULONG InputMapped = 0x1;
constexpr ULONG OutputMapped = 0x2;
constexpr ULONG EventsHeld = 0x4;
constexpr ULONG BothTables = InputMapped | OutputMapped;

// States of each input half: Submitted while the stream client fills it, Full once the host has
// been signalled, Released once BufferDone hands it back.
constexpr ULONG InputSubmitted = 0;
constexpr ULONG InputFull = 1;
constexpr ULONG InputReleased = 2;

// Granularity entry of the rate index, used as the minimum buffer size; 0 when there is no table
// or the entry is negative.
ULONG BufferStep(const StreamConfigurationBlock& block, ULONG index) {
  if (block.BufferGranularity == nullptr || block.BufferGranularity[index] < 0) return 0;
  return static_cast<ULONG>(block.BufferGranularity[index]);
}

}  // namespace

AsioBufferClient::AsioBufferClient(KsDeviceContext* device) : device_(device) {
  KeInitializeMutex(&mutex_, 0);
  KeInitializeSpinLock(&streamLock_);
  KeInitializeSpinLock(&notificationLock_);
  InitializeListHead(&pendingNotifications_);
  // Starts signalled because no format work is queued; it stays signalled until OnFormatChange
  // queues the first item.
  KeInitializeEvent(&formatWorkDone_, NotificationEvent, TRUE);
  // Makes the id + 1 passed by AddBufferMask wrap to 0, so it differs from the current id and the
  // first ApplyFormat is not skipped.
  configuration_.ConfigurationID = 0xFFFFFFFF;
}

AsioBufferClient::~AsioBufferClient() {
  // Queued notification requests are completed with success first, so none waits on a client that
  // is going away.
  while (PIRP irp = KsRemoveIrpFromCancelableQueue(&pendingNotifications_, &notificationLock_, KsListEntryHead,
                                                   KsAcquireAndRemove)) {
    irp->IoStatus.Status = STATUS_SUCCESS;
    irp->IoStatus.Information = 0;
    KsCompletePendingRequest(irp);
  }
  {
    KernelMutexHold hold(mutex_);
    // Fails without effect when the device is not started or no stream client exists; the result
    // is ignored here.
    StopLocked();
  }
  if (device_ != nullptr) device_->RaiseDeviceEvent();
  // Releasing either table leaves the both-tables state, so the stream client is removed before
  // the events are dereferenced.
  ReleaseInputBuffers();
  ReleaseOutputBuffers();
  ReleaseSwitchEvents();
  owner_ = nullptr;
  // A format change queued by the last callbacks still names this client. Waiting with a time-out
  // lets a pumped scheduler run it on this thread.
  for (;;) {
    {
      QueuedSpinLockHold lock(streamLock_);
      if (formatWork_ == 0) break;
    }
    LARGE_INTEGER timeout;
    // Relative time-out of 1 ms in 100-ns units; the loop rechecks the count under the stream lock
    // after each wait.
    timeout.QuadPart = -10'000;
    KeWaitForSingleObject(&formatWorkDone_, Executive, KernelMode, FALSE, &timeout);
  }
}

ULONG AsioBufferClient::DefaultBufferSize() const { return device_ != nullptr ? device_->DefaultAsioBufferSize() : 0; }

void AsioBufferClient::SetOwner(PVOID fileObject) {
  KernelMutexHold hold(mutex_);
  owner_ = fileObject;
}

StreamingDevice* AsioBufferClient::StartedModel() const {
  StreamingDevice* model = device_ != nullptr ? device_->DeviceModel() : nullptr;
  // Null unless the model exists and reports itself started.
  return model != nullptr && model->IsStarted() ? model : nullptr;
}

StreamClientRegistry* AsioBufferClient::Registry() const {
  return device_ != nullptr ? device_->StreamClients() : nullptr;
}

bool AsioBufferClient::IsDeviceStarted() const {
  return device_ != nullptr && device_->IsStarted() && StartedModel() != nullptr;
}

// ---- buffers and events ----

NTSTATUS AsioBufferClient::MapInputBuffers(const AsioBufferTable& table, KPROCESSOR_MODE mode) {
  return MapBuffers(input_, InputMapped, table, mode);
}

NTSTATUS AsioBufferClient::MapOutputBuffers(const AsioBufferTable& table, KPROCESSOR_MODE mode) {
  return MapBuffers(output_, OutputMapped, table, mode);
}

// The mapped bit, not only a mapped half, keeps a second table out: the stream client may exist
// and read the addresses while the bit is set.
NTSTATUS AsioBufferClient::MapBuffers(AsioHostBuffers& side, ULONG bit, const AsioBufferTable& table,
                                      KPROCESSOR_MODE mode) {
  KernelMutexHold hold(mutex_);
  // A second table is refused for input but reported as success for output, and neither replaces
  // the mapped halves.
  if ((mappedMask_ & bit) != 0 || side.IsMapped()) return bit == InputMapped ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
  const ULONG frames = table.BytesPerHalf / AsioBytesPerSample;
  // hostFrames_ ends as the smaller half length of the two tables: input halves of 512 frames and
  // then output halves of 256 give 256.
  if (hostFrames_ == 0 || hostFrames_ > frames) hostFrames_ = frames;
  side.Map(table, mode);
  // Mapping comes first because this call may create the stream client, which reads the halves at
  // once.
  AddBufferMask(bit);
  return STATUS_SUCCESS;
}

void AsioBufferClient::ReleaseInputBuffers() { ReleaseBuffers(input_, InputMapped); }

void AsioBufferClient::ReleaseOutputBuffers() { ReleaseBuffers(output_, OutputMapped); }

// The stream client goes first: it writes into the halves until it is removed.
void AsioBufferClient::ReleaseBuffers(AsioHostBuffers& side, ULONG bit) {
  KernelMutexHold hold(mutex_);
  // Leaving the both-tables state removes the stream client here, before the halves are unmapped.
  ClearBufferMask(bit);
  {
    QueuedSpinLockHold lock(streamLock_);
    PVOID* table = bit == InputMapped ? inputTable_ : outputTable_;
    // The pointer table the completion path uses is emptied under the stream lock, so no callback
    // reads an address that is being released.
    for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) table[channel] = nullptr;
  }
  side.Release();
}

void AsioBufferClient::SetSwitchEvents(const HANDLE events[2]) {
  KernelMutexHold hold(mutex_);
  // Any recorded handle blocks a second call; a null handle records 0 and does not.
  if (switchHandles_[0] != 0 || switchHandles_[1] != 0) return;
  PKEVENT referenced[2] = {};
  for (int k = 0; k < 2; ++k) {
    switchHandles_[k] = reinterpret_cast<ULONG_PTR>(events[k]);
    if (events[k] == nullptr) continue;
    PVOID object = nullptr;
    // The user-mode access check needs a handle to an event the caller may set; on failure the
    // slot stays null while the handle stays recorded.
    if (NT_SUCCESS(ObReferenceObjectByHandle(events[k], EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &object,
                                             nullptr))) {
      referenced[k] = static_cast<PKEVENT>(object);
    }
  }
  {
    QueuedSpinLockHold lock(streamLock_);
    switchEvents_[0] = referenced[0];
    // Referencing runs outside the spin lock, at passive level; only publishing the pointers needs
    // it.
    switchEvents_[1] = referenced[1];
  }
  // EventsHeld is outside BothTables, so no stream client is created here.
  AddBufferMask(EventsHeld);
}

// The completion path sets the events under the stream lock: they are taken from it there before
// they are dropped.
void AsioBufferClient::ReleaseSwitchEvents() {
  KernelMutexHold hold(mutex_);
  PKEVENT held[2] = {};
  {
    QueuedSpinLockHold lock(streamLock_);
    for (int k = 0; k < 2; ++k) {
      held[k] = switchEvents_[k];
      switchEvents_[k] = nullptr;
    }
  }
  for (PKEVENT event : held) {
    // Dereferencing happens after the lock is dropped, once no callback can reach the pointers.
    if (event != nullptr) ObDereferenceObject(event);
  }
  // Clearing the handles lets a later SetSwitchEvents take new events.
  switchHandles_[0] = 0;
  switchHandles_[1] = 0;
  ClearBufferMask(EventsHeld);
}

void AsioBufferClient::AddBufferMask(ULONG bits) {
  mappedMask_ |= bits;
  // A client is created only on reaching both tables with none existing; later calls only update
  // the mask.
  if ((mappedMask_ & BothTables) != BothTables || streamClient_ != nullptr) return;
  StreamClientRegistry* registry = Registry();
  if (registry == nullptr) return;
  AsioStreamClient* client = registry->CreateAsioClient(this);
  if (client == nullptr) return;
  {
    QueuedSpinLockHold lock(streamLock_);
    streamClient_ = client;
  }
  // The id + 1 differs from the current id, so ApplyFormat reads the configuration and formats the
  // new client.
  ApplyFormat(configuration_.ConfigurationID + 1);
}

void AsioBufferClient::ClearBufferMask(ULONG bits) {
  // Removal happens only on leaving the both-tables state: a mask of 0x3 cleared by 0x1 removes
  // the client, but 0x2 cleared by 0x2 does not.
  const bool bothBefore = (mappedMask_ & BothTables) == BothTables;
  mappedMask_ &= ~bits;
  // With neither table mapped, the next mapping sets hostFrames_ afresh.
  if ((mappedMask_ & BothTables) == 0) hostFrames_ = 0;
  if (!bothBefore || (mappedMask_ & BothTables) == BothTables) return;
  AsioStreamClient* client = nullptr;
  {
    QueuedSpinLockHold lock(streamLock_);
    client = streamClient_;
    // Nulled under the stream lock so OnChunkComplete drops later callbacks; removal runs after
    // the lock is released.
    streamClient_ = nullptr;
  }
  StreamClientRegistry* registry = Registry();
  if (client != nullptr && registry != nullptr) registry->RemoveAsioClient(client);
}

// ---- format, start and stop ----

void AsioBufferClient::ApplyFormat(ULONG configurationId) {
  StreamClientRegistry* registry = Registry();
  // A repeated notification of the current configuration id does nothing.
  if (streamClient_ == nullptr || registry == nullptr || configurationId == configuration_.ConfigurationID) return;
  const bool ran = streamClient_->IsRunning();
  // A running client is stopped before reformatting, then restarted with flag 0x20 raised.
  if (ran) StopLocked();
  registry->GetStreamConfiguration(&configuration_);
  ULONG frames = 0;
  {
    QueuedSpinLockHold lock(streamLock_);
    ComputeSubBuffers();
    // Frames per sub-buffer: hostFrames_ 512 with 4 sub-buffers gives 128.
    frames = hostFrames_ / static_cast<ULONG>(subBufferCount_);
  }
  streamClient_->SetFormat(configuration_, frames, AsioBytesPerSample, 0, 0, 0, 0);
  if (!ran) return;
  StartLocked();
  AddStatusFlags(ASIO_STATUS_FORMAT_CHANGED);
}

void AsioBufferClient::FormatWorkRoutine(DeviceWorkRecord& record) {
  // Owner is the client that queued the work in OnFormatChange.
  auto* client = static_cast<AsioBufferClient*>(record.Owner);
  {
    KernelMutexHold hold(client->mutex_);
    client->ApplyFormat(static_cast<ULONG>(record.Arguments[0]));
  }
  // Counted down after the mutex is dropped, once the work no longer uses the client.
  client->EndFormatWork();
}

void AsioBufferClient::FormatWorkSkipped(DeviceWorkRecord& record) {
  static_cast<AsioBufferClient*>(record.Owner)->EndFormatWork();
}

void AsioBufferClient::EndFormatWork() {
  QueuedSpinLockHold lock(streamLock_);
  // The last outstanding item signals the event the destructor waits on.
  if (--formatWork_ == 0) KeSetEvent(&formatWorkDone_, IO_NO_INCREMENT, FALSE);
}

NTSTATUS AsioBufferClient::Start() {
  KernelMutexHold hold(mutex_);
  return StartLocked();
}

NTSTATUS AsioBufferClient::StartLocked() {
  StreamClientRegistry* registry = Registry();
  if (!IsDeviceStarted() || streamClient_ == nullptr || registry == nullptr) return STATUS_UNSUCCESSFUL;
  // Without both events the host would never wake: a start it cannot follow is refused.
  if (switchEvents_[0] == nullptr || switchEvents_[1] == nullptr) return STATUS_UNSUCCESSFUL;
  // Old flags are dropped so the first BufferDone after a start does not fail on them, and old
  // event signals are cleared so the host sees no stale switch.
  InterlockedExchange(&statusFlags_, 0);
  KeClearEvent(switchEvents_[0]);
  KeClearEvent(switchEvents_[1]);
  ULONG frames = 0;
  {
    QueuedSpinLockHold lock(streamLock_);
    ComputeSubBuffers();
    inputHalf_ = 0;
    outputReady_[0] = 0;
    outputReady_[1] = 1;
    outputSubIndex_ = 0;
    pendingOutput_ = 0;
    // Input starts on the last sub-buffer of half 0. The first completion therefore marks half 0
    // Full, moves to half 1 and sets event 1, and since outputReady_[1] is 1 it sends half 1's
    // first output sub-buffer.
    inputSubIndex_ = subBufferCount_ - 1;
    inputState_[0] = InputReleased;
    inputState_[1] = InputReleased;
    outputHalf_ = 1;
    // The first BufferDone toggles to 0 and so releases half 0, the half the host received first.
    doneToggle_ = 1;
    firstChunk_ = true;
    BuildInputTable();
    BuildOutputTable();
    samplePosition_ = 0;
    // Marked outstanding before submitting; SubmitInput clears it on failure.
    inputSubmitted_ = true;
    frames = hostFrames_ / static_cast<ULONG>(subBufferCount_);
  }
  // Formatting again drops what a stopped stream left in the client (a half-filled sub-buffer, its
  // FIFO) and takes a sub-buffer size changed since.
  streamClient_->SetFormat(configuration_, frames, AsioBytesPerSample, 0, 0, 0, 0);
  SubmitInput(*streamClient_);
  // The device's state-change hook runs only when this is the first client to run.
  const bool anyRan = registry->GetRunningCount() > 0;
  const LONG running = registry->SetClientRunning(streamClient_, true);
  if (!anyRan) device_->OnAsioStateChange();
  device_->RaiseDeviceEvent();
  // A client the registry does not let run (a sub-buffer below the device's smallest) would leave
  // the host waiting for switches that never come.
  return running < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

NTSTATUS AsioBufferClient::Stop() {
  KernelMutexHold hold(mutex_);
  return StopLocked();
}

NTSTATUS AsioBufferClient::StopLocked() {
  StreamClientRegistry* registry = Registry();
  if (!IsDeviceStarted() || streamClient_ == nullptr || registry == nullptr) return STATUS_UNSUCCESSFUL;
  registry->SetClientRunning(streamClient_, false);
  // The state-change hook runs when the last running client stops.
  if (registry->GetRunningCount() == 0) device_->OnAsioStateChange();
  device_->RaiseDeviceEvent();
  return STATUS_SUCCESS;
}

// ---- the streaming path ----

void AsioBufferClient::ComputeSubBuffers() {
  // Resetting the sub-index makes the next input table point at the last sub-buffer of its half.
  subBufferCount_ = static_cast<LONG>(AsioSubBufferCount(OwnOrDefaultSize(), configuration_.MinBufferFrames));
  inputSubIndex_ = subBufferCount_ - 1;
}

void AsioBufferClient::BuildInputTable() {
  // The byte offset is the frames per sub-buffer times the sub-index times the sample size.
  // Division comes first, so 500 frames over 4 sub-buffers gives 125 per sub-buffer.
  const ULONG offset = hostFrames_ / static_cast<ULONG>(subBufferCount_) * static_cast<ULONG>(inputSubIndex_) *
                       AsioBytesPerSample;
  for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) {
    auto* half = static_cast<UCHAR*>(input_.Address(static_cast<ULONG>(inputHalf_), channel));
    // Channels with no mapped half get a null entry.
    inputTable_[channel] = half != nullptr ? half + offset : nullptr;
  }
}

void AsioBufferClient::BuildOutputTable() {
  const ULONG offset = hostFrames_ / static_cast<ULONG>(subBufferCount_) * static_cast<ULONG>(outputSubIndex_) *
                       AsioBytesPerSample;
  for (ULONG channel = 0; channel < AsioMaxChannels; ++channel) {
    auto* half = static_cast<UCHAR*>(output_.Address(static_cast<ULONG>(outputHalf_), channel));
    outputTable_[channel] = half != nullptr ? half + offset : nullptr;
  }
}

void AsioBufferClient::SendOutputSubBuffer() {
  streamClient_->WriteRenderData(outputTable_);
  // After a half's last sub-buffer, that half is not ready again until BufferDone returns it, and
  // sending moves to the other half.
  if (++outputSubIndex_ >= subBufferCount_) {
    outputReady_[outputHalf_] = 0;
    outputSubIndex_ = 0;
    outputHalf_ = 1 - outputHalf_;
  }
  BuildOutputTable();
}

void AsioBufferClient::SetSwitchEvent(LONG half) {
  if (switchEvents_[half] != nullptr) KeSetEvent(switchEvents_[half], 8, FALSE);
}

void AsioBufferClient::SubmitInput(AsioStreamClient& client) {
  // A negative result marks no submission outstanding, so the next BufferDone retries it; the
  // stream lock is taken here because callers have released it.
  if (client.SubmitBuffers(inputTable_, 0) >= 0) return;
  QueuedSpinLockHold lock(streamLock_);
  inputSubmitted_ = false;
}

void AsioBufferClient::OnChunkComplete(CaptureStreamClient& client) {
  auto& asio = static_cast<AsioStreamClient&>(client);
  StreamClientRegistry* registry = Registry();
  {
    QueuedSpinLockHold lock(streamLock_);
    // A client being removed may still complete its last sub-buffer.
    if (streamClient_ != &asio) return;
    inputSubmitted_ = false;
    const ULONG chunk = asio.GetBufferFrames();
    // Counts frames of every completed chunk; GetPosition reports it.
    samplePosition_ += chunk;
    bool halfCompleted = false;
    if (++inputSubIndex_ >= subBufferCount_) {
      inputState_[inputHalf_] = InputFull;
      inputSubIndex_ = 0;
      inputHalf_ = 1 - inputHalf_;
      halfCompleted = true;
    }
    BuildInputTable();
    if (firstChunk_) {
      // Only the first chunk after a start aligns the client's position, by that chunk's frame
      // count.
      if (registry != nullptr) registry->AlignClientPosition(asio, chunk);
      firstChunk_ = false;
    }
    // An output sub-buffer goes out only while the half now being filled has output ready;
    // otherwise it waits as pending until BufferDone drains it.
    if (outputReady_[inputHalf_] != 0) {
      SendOutputSubBuffer();
    } else {
      ++pendingOutput_;
    }
    // Setting the event for the half now being filled tells the host that the other half is
    // complete.
    if (halfCompleted) SetSwitchEvent(inputHalf_);
    // The host still holds the half: capture waits in the client's FIFO until BufferDone.
    if (inputState_[inputHalf_] == InputFull) return;
    inputState_[inputHalf_] = InputSubmitted;
    inputSubmitted_ = true;
  }
  SubmitInput(asio);
}

NTSTATUS AsioBufferClient::BufferDone() {
  KernelMutexHold hold(mutex_);
  StreamingDevice* model = StartedModel();
  // IsDeviceStarted implies StartedModel returned non-null, so model is valid below.
  if (!IsDeviceStarted() || streamClient_ == nullptr || !streamClient_->IsRunning()) return STATUS_UNSUCCESSFUL;
  const LONG sync = model->GetSyncState();
  // Sync flags are added on every call while the condition lasts, so BufferDone keeps failing
  // until TakeStatusFlags reads them.
  if (sync == SYNC_STATE_NO_LOCK) AddStatusFlags(ASIO_STATUS_SYNC_NOT_LOCKED);
  if (sync == SYNC_STATE_LOCKED_OTHER_RATE) AddStatusFlags(ASIO_STATUS_SYNC_OTHER_RATE);
  LONG half = 0;
  bool submit = false;
  {
    QueuedSpinLockHold lock(streamLock_);
    // After a start the halves come back as 0, 1, 0, and so on.
    doneToggle_ = 1 - doneToggle_;
    half = doneToggle_;
    outputReady_[half] = 1;
    // Draining stops as soon as sending moves to a half that is not ready; the remaining
    // sub-buffers stay pending.
    while (outputReady_[outputHalf_] != 0 && pendingOutput_ != 0) {
      SendOutputSubBuffer();
      --pendingOutput_;
    }
    inputState_[half] = InputReleased;
    // Never into a half the host still holds.
    if (!inputSubmitted_ && inputState_[inputHalf_] != InputFull) {
      inputState_[inputHalf_] = InputSubmitted;
      inputSubmitted_ = true;
      submit = true;
    }
  }
  if (submit) SubmitInput(*streamClient_);
  // The restart goes through the registry, which counts the client's running state.
  if (half == 1 && InterlockedExchange(&restartRequested_, 0) != 0) {
    if (StreamClientRegistry* registry = Registry()) registry->SetClientRunning(streamClient_, false);
    StartLocked();
  }
  return statusFlags_ != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

void AsioBufferClient::OnFormatChange(CaptureStreamClient&, ULONG configurationId) {
  // Called under the registry's list lock at DISPATCH_LEVEL: stopping, reformatting and starting
  // again run at passive level, under the client mutex.
  if (device_ == nullptr) return;
  {
    QueuedSpinLockHold lock(streamLock_);
    // The first queued item clears the event; EndFormatWork sets it again when the count returns
    // to 0.
    if (formatWork_++ == 0) KeClearEvent(&formatWorkDone_);
  }
  DeviceWorkArguments arguments;
  arguments.Words[0] = configurationId;
  // When queuing fails, neither routine will run, so the count is taken back here.
  if (!QueueDeviceWork(*device_, WorkTag, FormatWorkRoutine, this, arguments, FormatWorkSkipped)) EndFormatWork();
}

void AsioBufferClient::AddStatusFlags(CaptureStreamClient&, ULONG flags) { AddStatusFlags(flags); }

void AsioBufferClient::AddStatusFlags(ULONG flags) {
  // A restart request is kept apart and never reported through the status word.
  if ((flags & ASIO_STATUS_RESTART_REQUEST) != 0) {
    InterlockedExchange(&restartRequested_, 1);
    flags &= ~ASIO_STATUS_RESTART_REQUEST;
  }
  if (flags != 0) InterlockedOr(&statusFlags_, static_cast<LONG>(flags));
}

ULONG AsioBufferClient::TakeStatusFlags() { return static_cast<ULONG>(InterlockedExchange(&statusFlags_, 0)); }

// ---- notifications and position ----

NTSTATUS AsioBufferClient::PendNotification(PIRP irp) {
  if (!IsDeviceStarted()) return STATUS_UNSUCCESSFUL;
  // Marked pending before it is queued, because once queued it can be cancelled or completed at
  // once.
  IoMarkIrpPending(irp);
  KsAddIrpToCancelableQueue(&pendingNotifications_, &notificationLock_, irp, KsListEntryTail, nullptr);
  return STATUS_PENDING;
}

void AsioBufferClient::CompleteNotification() {
  PIRP irp = KsRemoveIrpFromCancelableQueue(&pendingNotifications_, &notificationLock_, KsListEntryHead,
                                            KsAcquireAndRemove);
  if (irp == nullptr) return;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  KsCompletePendingRequest(irp);
}

bool AsioBufferClient::HasPendingNotification() {
  QueuedSpinLockHold lock(notificationLock_);
  return !IsListEmpty(&pendingNotifications_);
}

void AsioBufferClient::GetPosition(AsioPosition* position) {
  LARGE_INTEGER frequency{};
  const LARGE_INTEGER counter = KeQueryPerformanceCounter(&frequency);
  // The time is taken before waiting for the mutex, so the wait is not counted in it.
  position->TimeNanoseconds =
      CounterToNanoseconds(static_cast<ULONGLONG>(counter.QuadPart), static_cast<ULONGLONG>(frequency.QuadPart));
  KernelMutexHold hold(mutex_);
  const bool running = streamClient_ != nullptr && streamClient_->IsRunning();
  QueuedSpinLockHold lock(streamLock_);
  // A client that is not running reports position 0 and resets the stored count.
  if (!running) samplePosition_ = 0;
  position->SamplePosition = samplePosition_;
}

bool AsioBufferClient::IsRunning() {
  QueuedSpinLockHold lock(streamLock_);
  return streamClient_ != nullptr && streamClient_->IsRunning();
}

// ---- buffer sizes and rates ----

ULONG AsioBufferClient::OwnOrDefaultSize() const { return ownBufferSize_ != 0 ? ownBufferSize_ : DefaultBufferSize(); }

ULONG AsioBufferClient::GetBufferSize() {
  KernelMutexHold hold(mutex_);
  // Without a recorded owner the default applies even if an own size was set.
  return owner_ == nullptr ? DefaultBufferSize() : OwnOrDefaultSize();
}

ULONG AsioBufferClient::FitBufferSize(ULONG requested) {
  KernelMutexHold hold(mutex_);
  return FitBufferSizeLocked(requested);
}

ULONG AsioBufferClient::FitBufferSizeLocked(ULONG requested) {
  StreamingDevice* model = StartedModel();
  if (model == nullptr) return 0;
  // While running the size cannot change: the own size is returned, or with none, 1 for requests
  // of 0 or 1 and 0 otherwise.
  if (streamClient_ != nullptr && streamClient_->IsRunning()) {
    if (ownBufferSize_ != 0) return ownBufferSize_;
    return requested <= 1 ? 1 : 0;
  }
  StreamConfigurationBlock block{};
  ULONG index = 0;
  // No fit when the current rate index cannot be read or lies beyond the rate table.
  if (!ReadCurrentRateIndex(*model, &block, &index) || index >= block.RateCount) return 0;
  AsioBufferSizeRange range{BufferStep(block, index), block.MaxBufferFrames, model->GetBufferSizeGranularity(index)};
  // With a stream client the size is capped at the mapped half length, so sub-buffers fit the
  // host's halves.
  if (streamClient_ != nullptr && hostFrames_ < range.Maximum) range.Maximum = hostFrames_;
  return FitToBufferSizeRange(range, requested);
}

bool AsioBufferClient::IsBufferSizeValid(ULONG frames) {
  StreamingDevice* model = StartedModel();
  if (model == nullptr) return false;
  BOOLEAN audio = FALSE;
  BOOLEAN midi = FALSE;
  if (!NT_SUCCESS(model->GetFunctionPresence(&audio, &midi)) || !audio) return false;
  // Only exact fits count: a request of 100 that fits to 96 is invalid.
  return FitBufferSizeLocked(frames) == frames;
}

NTSTATUS AsioBufferClient::SetBufferSize(ULONG frames) {
  KernelMutexHold hold(mutex_);
  if (!IsBufferSizeValid(frames)) return STATUS_UNSUCCESSFUL;
  // Without an owner a new size replaces the driver-wide default, flags every control filter's
  // client with 0x10 (this one included), and also becomes this client's own size.
  if (owner_ == nullptr && frames != DefaultBufferSize()) {
    device_->SetDefaultAsioBufferSize(frames);
    device_->ForEachControlFilter([](PKSFILTER listed, ControlFilterClient*) {
      if (ControlFilter* context = ControlFilter::FromFilter(listed)) {
        context->AsioClient().AddStatusFlags(ASIO_STATUS_DEFAULT_SIZE_CHANGED);
      }
    });
  } else if (frames == ownBufferSize_ || owner_ == nullptr) {
    return STATUS_SUCCESS;
  }
  ownBufferSize_ = frames;
  {
    QueuedSpinLockHold lock(streamLock_);
    ComputeSubBuffers();
  }
  device_->RaiseDeviceEvent();
  return STATUS_SUCCESS;
}

void AsioBufferClient::OnRateChange(ULONG rate) {
  // The rate is recorded before the mutex is taken and whether or not the size changes.
  if (device_ != nullptr) device_->SetRequestedAsioRate(rate);
  KernelMutexHold hold(mutex_);
  // Nothing changes while running or while the own size is still valid at the new rate.
  if ((streamClient_ != nullptr && streamClient_->IsRunning()) || IsBufferSizeValid(ownBufferSize_)) return;
  // The default is preferred when valid; otherwise the own size is fitted to the new range.
  const ULONG size = IsBufferSizeValid(DefaultBufferSize()) ? DefaultBufferSize() : FitBufferSizeLocked(ownBufferSize_);
  SetBufferSize(size);
}

bool AsioBufferClient::CanSampleRate(ULONG rate) {
  StreamingDevice* model = device_ != nullptr ? device_->DeviceModel() : nullptr;
  if (model == nullptr) return false;
  StreamClientRegistry* registry = Registry();
  KernelMutexHold hold(mutex_);
  // When this is the only running client and no clock source is selected, only rates of the
  // current stream configuration are accepted; otherwise the model decides.
  const bool onlyThisRuns = registry != nullptr && registry->GetRunningCount() == 1 && streamClient_ != nullptr &&
                            streamClient_->IsRunning() && !model->IsClockSourceSelected();
  if (!onlyThisRuns) return model->IsSampleRateSupported(rate);
  StreamConfigurationBlock block{};
  registry->GetStreamConfiguration(&block);
  for (ULONG i = 0; block.Rates != nullptr && i < block.RateCount; ++i) {
    if (block.Rates[i] == rate) return true;
  }
  return false;
}

bool AsioBufferClient::GetBufferSizeLimits(AsioBufferSizeLimits* limits) {
  *limits = AsioBufferSizeLimits{};
  StreamingDevice* model = StartedModel();
  if (model == nullptr) return false;
  StreamConfigurationBlock block{};
  ULONG index = 0;
  if (!ReadCurrentRateIndex(*model, &block, &index)) return false;
  // Without rates or with an out-of-range index the answer is success with zero limits.
  if (block.RateCount == 0 || index >= block.RateCount) return true;
  limits->Minimum = BufferStep(block, index);
  limits->Maximum = block.MaxBufferFrames;
  limits->Preferred = DefaultBufferSize();
  limits->Granularity = model->GetBufferSizeGranularity(index);
  return true;
}

// The first output sub-buffer is placed a sub-buffer past the read point of the packet that
// completes the first input sub-buffer: the output also waits out the whole packets (one a
// millisecond) that came before that one.
ULONG AsioBufferClient::OutputPlacementFrames(ULONG rate, ULONG bufferFrames) {
  StreamClientRegistry* registry = Registry();
  if (registry == nullptr || rate == 0 || bufferFrames == 0) return 0;
  StreamConfigurationBlock block{};
  registry->GetStreamConfiguration(&block);
  const ULONG subBufferFrames = bufferFrames / AsioSubBufferCount(bufferFrames, block.MinBufferFrames);
  // The minus one keeps the packet that completes the sub-buffer out of the count: 128 frames at
  // 48000 gives (128000 - 1) / 48000 = 2 packets, then 2 * 48000 / 1000 = 96 frames; 48 frames
  // gives 0.
  const ULONGLONG packets = (static_cast<ULONGLONG>(subBufferFrames) * 1000 - 1) / rate;
  return static_cast<ULONG>(packets * rate / 1000);
}

// Without a device the answer is zeros, never what the caller's buffer held before.
NTSTATUS AsioBufferClient::GetLatencies(AsioLatencies* latencies) {
  *latencies = AsioLatencies{};
  StreamingDevice* model = device_ != nullptr ? device_->DeviceModel() : nullptr;
  if (model == nullptr) return STATUS_SUCCESS;
  // The rate is the driver-wide requested ASIO rate, not one read from the stream.
  const ULONG rate = device_->RequestedAsioRate();
  const ULONG bufferFrames = GetBufferSize();
  const HRESULT answer = model->GetLatencies(rate, bufferFrames, &latencies->Input, &latencies->Output);
  // The placement is added only on S_OK; any other answer is returned as the status.
  if (answer == S_OK) latencies->Output += OutputPlacementFrames(rate, bufferFrames);
  return static_cast<NTSTATUS>(answer);
}
