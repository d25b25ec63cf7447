// The ASIO direct-buffer client of one control filter. A host hands the driver its double buffers
// (one pair of halves per channel) and two switch events; the client locks and maps the halves, lets
// an AsioStreamClient of the device's registry fill the input halves and send the output halves one
// sub-buffer at a time, and sets switch event k whenever it begins filling input half k, which tells
// the host that half 1 - k is complete. The host hands a half back with BufferDone.
//
// Locks:
// - the client mutex (PASSIVE_LEVEL) serialises every request that maps, releases, references,
//   starts, stops or resizes, and keeps the stream client alive while a request uses it: requests of
//   one filter come from any thread of the owning process;
// - the stream lock (in-stack queued spin lock) guards what the capture path and BufferDone share:
//   halves, sub-indices, ready and state words, pending output, the pointer tables, the position and
//   the switch-event pointers. Input submissions are made after it is released, because a stream
//   client whose FIFO already holds a whole sub-buffer completes it at once and calls back.
// Lock order: the registry's list lock (held around the stream client's callbacks), the stream
// lock, then the stream client's own locks.
//
// Teardown order (ids 6-8, close): the stream client is stopped and removed and the event pointers
// are taken away under the stream lock before any buffer is unmapped or event dereferenced, so the
// completion path never writes into a released half or sets a released event.
#pragma once

#include "Device/Streaming/Clients/CaptureStreamClient.h"
#include "Device/Streaming/Clients/StreamClientOwners.h"
#include "Device/Streaming/Configuration/AudioStreamerConfiguration.h"
#include "Device/Streaming/KernelStreaming/AsioHostBuffers.h"
#include "Device/Streaming/KernelStreaming/AsioRecords.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Irp.h"
#include "Platform/Kernel/Lists.h"
#include "Platform/Kernel/Sync.h"

class KsDeviceContext;
class StreamClientRegistry;
class StreamingDevice;

// Status flags of TakeStatusFlags (the stream client's own 0x1-0x8 come through AddStatusFlags).
inline constexpr ULONG ASIO_STATUS_DEFAULT_SIZE_CHANGED = 0x10;
inline constexpr ULONG ASIO_STATUS_FORMAT_CHANGED = 0x20;
inline constexpr ULONG ASIO_STATUS_SYNC_OTHER_RATE = 0x40;
inline constexpr ULONG ASIO_STATUS_SYNC_NOT_LOCKED = 0x80;
inline constexpr ULONG ASIO_STATUS_RESTART_REQUEST = 0x100;  // never stored: asks BufferDone to restart

class AsioBufferClient final : public CaptureClientOwner {
 public:
  static constexpr ULONG WorkTag = PoolTag("AsFc");

  // Borrows the device context (null: every request fails).
  explicit AsioBufferClient(KsDeviceContext* device);
  // Completes pending notifications, stops, raises the device event and releases everything.
  // PASSIVE_LEVEL.
  ~AsioBufferClient();
  AsioBufferClient(const AsioBufferClient&) = delete;
  AsioBufferClient& operator=(const AsioBufferClient&) = delete;

  // The device's default host buffer size in frames (0 until a client sets one).
  ULONG DefaultBufferSize() const;

  // Ids 3-6 make the request's file object the owner.
  void SetOwner(PVOID fileObject);

  // Ids 3 and 4: locks and maps the halves of `table` in `mode` (halves that are not the caller's
  // writable memory stay unmapped). Input: STATUS_UNSUCCESSFUL while input halves are mapped.
  // Output: success without change while output halves are mapped.
  NTSTATUS MapInputBuffers(const AsioBufferTable& table, KPROCESSOR_MODE mode);
  NTSTATUS MapOutputBuffers(const AsioBufferTable& table, KPROCESSOR_MODE mode);
  // Ids 7 and 8.
  void ReleaseInputBuffers();
  void ReleaseOutputBuffers();
  // Id 5: success without change while a handle is recorded; a handle that is not an event the
  // caller may set leaves that event unreferenced (Start then refuses).
  void SetSwitchEvents(const HANDLE events[2]);
  // Id 6.
  void ReleaseSwitchEvents();

  // Id 10: STATUS_UNSUCCESSFUL unless the device is started, a stream client exists, both switch
  // events are referenced and the registry lets the client run.
  NTSTATUS Start();
  // Id 11. Buffers and events stay mapped.
  NTSTATUS Stop();
  // Id 9: releases the next half; STATUS_UNSUCCESSFUL when not running or while a status flag is
  // unread (the half is released all the same).
  NTSTATUS BufferDone();
  // Id 12: the status word, cleared.
  ULONG TakeStatusFlags();
  // Id 13: queues the request (cancelable) and answers STATUS_PENDING; STATUS_UNSUCCESSFUL while
  // the device is not started.
  NTSTATUS PendNotification(PIRP irp);
  // Id 14: completes the oldest pending request with success, if there is one.
  void CompleteNotification();
  // A request of id 13 waits.
  bool HasPendingNotification();
  // Id 15.
  void GetPosition(AsioPosition* position);
  // Id 18: the rate can be used now.
  bool CanSampleRate(ULONG rate);
  // Id 20. False without a started model.
  bool GetBufferSizeLimits(AsioBufferSizeLimits* limits);
  // Id 19: the model's latencies for the ASIO rate and this client's buffer size, the output's
  // with where its first sub-buffer is placed; zeros and success without a device model.
  NTSTATUS GetLatencies(AsioLatencies* latencies);

  // The stream client exists and runs. Any level.
  bool IsRunning();
  // Device property id 5: the own size once an owner is recorded, else the driver-wide default.
  ULONG GetBufferSize();
  // Device property id 5 SET: STATUS_UNSUCCESSFUL for a size the device cannot use exactly.
  NTSTATUS SetBufferSize(ULONG frames);
  // Device property id 4: records the driver-wide ASIO rate and refits the buffer size.
  void OnRateChange(ULONG rate);
  // The nearest buffer size the device can use now; 0 when none.
  ULONG FitBufferSize(ULONG requested);

  // CaptureClientOwner: the stream client's callbacks, at up to DISPATCH_LEVEL under the registry's
  // list lock. OnChunkComplete is OnInputChunk: the current input sub-buffer is full.
  void OnChunkComplete(CaptureStreamClient& client) override;
  void OnFormatChange(CaptureStreamClient& client, ULONG configurationId) override;
  void AddStatusFlags(CaptureStreamClient& client, ULONG flags) override;
  // Status flags from the driver's own side (0x10 from another filter's SetBufferSize).
  void AddStatusFlags(ULONG flags);

 private:
  // What the request paths reach through the device context; null members when missing.
  StreamingDevice* StartedModel() const;
  StreamClientRegistry* Registry() const;
  bool IsDeviceStarted() const;

  NTSTATUS MapBuffers(AsioHostBuffers& side, ULONG bit, const AsioBufferTable& table, KPROCESSOR_MODE mode);
  void ReleaseBuffers(AsioHostBuffers& side, ULONG bit);
  void AddBufferMask(ULONG bits);
  void ClearBufferMask(ULONG bits);
  // Formats the stream client for the current configuration; restarts it with flag 0x20 when it
  // ran. Client mutex held.
  void ApplyFormat(ULONG configurationId);
  static void FormatWorkRoutine(DeviceWorkRecord& record);
  // The device stopped before the work ran: only the count goes.
  static void FormatWorkSkipped(DeviceWorkRecord& record);
  void EndFormatWork();
  NTSTATUS StartLocked();
  NTSTATUS StopLocked();
  bool IsBufferSizeValid(ULONG frames);
  ULONG FitBufferSizeLocked(ULONG requested);
  ULONG OwnOrDefaultSize() const;
  // Frames the output waits beyond the model's latency for a buffer of `bufferFrames` at `rate`.
  ULONG OutputPlacementFrames(ULONG rate, ULONG bufferFrames);
  // Under the stream lock.
  void ComputeSubBuffers();
  void BuildInputTable();
  void BuildOutputTable();
  void SendOutputSubBuffer();
  void SetSwitchEvent(LONG half);
  // Makes an input submission decided under the stream lock.
  void SubmitInput(AsioStreamClient& client);

  KsDeviceContext* device_;
  AsioStreamClient* streamClient_ = nullptr;  // changed under the mutex and the stream lock
  PVOID owner_ = nullptr;
  AsioHostBuffers input_;
  AsioHostBuffers output_;
  ULONG hostFrames_ = 0;
  ULONG mappedMask_ = 0;
  ULONGLONG switchHandles_[2] = {};
  PKEVENT switchEvents_[2] = {};
  ULONG outputReady_[2] = {};
  ULONG inputState_[2] = {};
  volatile LONG statusFlags_ = 0;
  ULONGLONG samplePosition_ = 0;
  volatile LONG restartRequested_ = 0;
  LIST_ENTRY pendingNotifications_{};
  KSPIN_LOCK notificationLock_ = 0;
  StreamConfigurationBlock configuration_{};
  ULONG ownBufferSize_ = 0;
  PVOID inputTable_[AsioMaxChannels] = {};
  PVOID outputTable_[AsioMaxChannels] = {};
  LONG subBufferCount_ = 1;
  LONG inputSubIndex_ = 0;
  LONG outputSubIndex_ = 0;
  LONG pendingOutput_ = 0;
  LONG doneToggle_ = 1;
  LONG inputHalf_ = 0;
  LONG outputHalf_ = 1;
  bool firstChunk_ = false;
  bool inputSubmitted_ = false;  // a submission of the input table is outstanding
  KMUTEX mutex_{};
  KSPIN_LOCK streamLock_ = 0;
  LONG formatWork_ = 0;  // queued format changes, under the stream lock; the destructor waits for none
  KEVENT formatWorkDone_{};
};
