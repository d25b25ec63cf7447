/*
 * Links clients into two lists and counts the running ones, asking the ring stream buffer to start
 * streaming with the first and stop with the last. OnCaptureData lowers each render client's
 * pending frames, writes the buffers that are waiting, then delivers the period to capture and
 * ASIO clients. It returns the smallest frame count any of them wants next. Owner callbacks run
 * with client locks released but, in the listener paths, with the list lock held.
 */
#include "Device/Streaming/Clients/StreamClientRegistry.h"

#include "Device/Streaming/Audio/RingStreamBuffer.h"
#include "Device/Streaming/Support/LockHolds.h"

namespace {

// Used when the configuration has no positive granularity for the current rate index.
constexpr ULONG DefaultGranularity = 16;

}  // namespace

StreamClientRegistry::StreamClientRegistry(RingStreamBuffer& buffer) : buffer_(buffer) {
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&stateLock_);
  KeInitializeSpinLock(&configurationLock_);
  // The block is copied before registering, so ConfigurationId already answers the buffer's id
  // when the first listener call can arrive.
  buffer_.GetStreamConfiguration(&block_);
  buffer_.SetListener(this);
}

// Stops the buffer from calling into a registry that is being destroyed.
StreamClientRegistry::~StreamClientRegistry() { buffer_.SetListener(nullptr); }

ULONG StreamClientRegistry::ConfigurationId() {
  QueuedSpinLockHold hold(configurationLock_);
  return block_.ConfigurationID;
}

void StreamClientRegistry::GetStreamConfiguration(StreamConfigurationBlock* block) {
  QueuedSpinLockHold hold(configurationLock_);
  *block = block_;
}

// ---- clients ----

// The lists are singly linked through each client's next_, newest first; the list lock is held.
template <typename Client>
bool StreamClientRegistry::Contains(const Client* head, const Client* client) {
  for (const Client* c = head; c != nullptr; c = c->next_) {
    if (c == client) return true;
  }
  return false;
}

template <typename Client>
bool StreamClientRegistry::Unlink(Client*& head, const Client* client) {
  // Walking the link pointers lets removing the head need no special case.
  Client** link = &head;
  while (*link != nullptr && *link != client) link = &(*link)->next_;
  if (*link == nullptr) return false;
  *link = client->next_;
  return true;
}

template <typename Client, typename Head>
Client* StreamClientRegistry::Push(Head*& head, Client* client) {
  if (client == nullptr) return nullptr;
  QueuedSpinLockHold list(listLock_);
  // New clients go in front of the list.
  client->next_ = head;
  head = client;
  return client;
}

CaptureStreamClient* StreamClientRegistry::CreateCaptureClient(CaptureClientOwner* owner) {
  return Push(captureClients_, new (NonPagedPoolNx, StreamClientTag) CaptureStreamClient(owner));
}

AsioStreamClient* StreamClientRegistry::CreateAsioClient(CaptureClientOwner* owner) {
  // The registry itself is the writer, so ASIO output carries the registry's configuration id.
  return Push(captureClients_, new (NonPagedPoolNx, StreamClientTag) AsioStreamClient(owner, this));
}

RenderStreamClient* StreamClientRegistry::CreateRenderClient(RenderClientOwner* owner) {
  return Push(renderClients_, new (NonPagedPoolNx, StreamClientTag) RenderStreamClient(owner));
}

bool StreamClientRegistry::HoldsCapture(const CaptureStreamClient* client) {
  QueuedSpinLockHold list(listLock_);
  return Contains<CaptureStreamClient>(captureClients_, client);
}

bool StreamClientRegistry::HoldsRender(const RenderStreamClient* client) {
  // Taking the list lock again on the thread that holds it would never return.
  if (InterlockedCompareExchangePointer(&notifyingThread_, nullptr, nullptr) == KeGetCurrentThread()) {
    // This thread holds the list lock in OnStreamStateChanged, so the list cannot change here.
    return Contains<RenderStreamClient>(renderClients_, client);
  }
  QueuedSpinLockHold list(listLock_);
  return Contains<RenderStreamClient>(renderClients_, client);
}

HRESULT StreamClientRegistry::RemoveCapture(CaptureStreamClient* client) {
  if (client == nullptr || !HoldsCapture(client)) return E_INVALIDARG;
  // Stopping comes first and outside the list lock, since SetClientRunning takes that lock itself
  // through HoldsCapture.
  SetClientRunning(client, false);
  {
    QueuedSpinLockHold list(listLock_);
    // The client is checked again under the lock: a concurrent remover may have unlinked it since
    // HoldsCapture, and it must not be freed twice.
    if (!Unlink<CaptureStreamClient>(captureClients_, client)) return E_INVALIDARG;
  }
  delete client;
  return S_OK;
}

HRESULT StreamClientRegistry::RemoveCaptureClient(CaptureStreamClient* client) { return RemoveCapture(client); }

HRESULT StreamClientRegistry::RemoveAsioClient(AsioStreamClient* client) { return RemoveCapture(client); }

HRESULT StreamClientRegistry::RemoveRenderClient(RenderStreamClient* client) {
  if (client == nullptr || !HoldsRender(client)) return E_INVALIDARG;
  // Stopping before unlinking lets the running count, and so the device stop request, drop first.
  StopRenderClient(client);
  {
    QueuedSpinLockHold list(listLock_);
    if (!Unlink<RenderStreamClient>(renderClients_, client)) return E_INVALIDARG;
  }
  delete client;
  return S_OK;
}

// ---- running ----

LONG StreamClientRegistry::GetRunningCount() {
  QueuedSpinLockHold hold(stateLock_);
  return runningCount_;
}

bool StreamClientRegistry::IsStreaming() { return GetRunningCount() != 0; }

bool StreamClientRegistry::HasRunningClients() { return IsStreaming(); }

ULONG StreamClientRegistry::GetMinBufferFrames() {
  ULONG id = 0;
  ULONG index = 0;
  buffer_.GetCurrentRate(&id, &index);
  QueuedSpinLockHold hold(configurationLock_);
  // Examples: a null table, an index past RateCount, or a granularity of 0 or less all give 16.
  if (block_.BufferGranularity == nullptr || index >= block_.RateCount || block_.BufferGranularity[index] <= 0) {
    return DefaultGranularity;
  }
  return static_cast<ULONG>(block_.BufferGranularity[index]);
}

LONG StreamClientRegistry::SetClientRunning(CaptureStreamClient* client, bool on) {
  if (client == nullptr || !HoldsCapture(client)) return E_FAIL;
  // This unlocked check is repeated under the state lock below, because two callers may race.
  if (client->IsRunning() == on) return 1;
  // Only starting is checked. With granularity 32, a 16-frame buffer fails.
  if (on && client->GetBufferFrames() < GetMinBufferFrames()) return E_FAIL;
  LONG count = 0;
  {
    QueuedSpinLockHold hold(stateLock_);
    if (client->IsRunning() == on) return 1;
    client->SetRunning(on);
    runningCount_ += on ? 1 : -1;
    count = runningCount_;
  }
  if (on) {
    // The first running client asks for START and later ones for START_AGAIN; the request is made
    // after the state lock is released.
    buffer_.RequestDeviceStreaming(count == 1 ? STREAM_REQUEST_TYPE_START : STREAM_REQUEST_TYPE_START_AGAIN);
  } else if (count == 0) {
    buffer_.RequestDeviceStreaming(STREAM_REQUEST_TYPE_STOP);
  }
  return S_OK;
}

LONG StreamClientRegistry::StopRenderClient(RenderStreamClient* client) {
  if (client == nullptr || !HoldsRender(client)) return E_FAIL;
  LONG count = 0;
  {
    QueuedSpinLockHold hold(stateLock_);
    // The busy mark keeps WriteRenderNow from working on the client while its state is cleared.
    client->AcquireBusy();
    bool wasRunning = false;
    {
      QueuedSpinLockHold state(client->stateLock_);
      wasRunning = client->running_ != 0;
      client->pendingWrite_ = 0;
      client->pendingFrames_ = 0;
      client->running_ = 0;
      client->position_ = -1;
    }
    client->ClearBusy();
    // A client that was not running leaves the count alone.
    if (!wasRunning) return 1;
    count = --runningCount_;
  }
  if (count == 0) buffer_.RequestDeviceStreaming(STREAM_REQUEST_TYPE_STOP);
  return S_OK;
}

LONG StreamClientRegistry::WriteRenderClient(RenderStreamClient* client) {
  if (client == nullptr || !HoldsRender(client)) return E_FAIL;
  if (client->HasPendingWrite()) return E_FAIL;
  bool first = false;
  if (!client->IsRunning()) {
    QueuedSpinLockHold hold(stateLock_);
    client->AcquireBusy();
    {
      QueuedSpinLockHold state(client->stateLock_);
      // An unset position makes OnCaptureData place the first write at the read point.
      client->position_ = -1;
      client->running_ = 1;
    }
    client->ClearBusy();
    first = ++runningCount_ == 1;
  }
  if (first) buffer_.RequestDeviceStreaming(STREAM_REQUEST_TYPE_START);
  // A write that answers E_PENDING falls through and is marked waiting like any other.
  if (client->GetPendingFrames() <= 0) {
    const LONG result = WriteRenderNow(*client);
    if (result != E_PENDING) return result;
  }
  QueuedSpinLockHold state(client->stateLock_);
  client->pendingWrite_ = 1;
  return E_PENDING;
}

LONG StreamClientRegistry::WriteRenderNow(RenderStreamClient& client) {
  // Another write in progress makes this one fail rather than wait.
  if (!client.TryAcquireBusy()) return E_FAIL;
  LONG position = -1;
  ULONG formatId = 0;
  PVOID* pointers = nullptr;
  ULONG frames = 0;
  SampleFormat format = SAMPLE_FORMAT_INVALID;
  ULONG channels = 0;
  ULONG first = 0;
  {
    QueuedSpinLockHold state(client.stateLock_);
    if (!client.running_) {
      client.ClearBusy();
      return E_FAIL;
    }
    position = client.position_;
    formatId = static_cast<ULONG>(client.formatId_);
    pointers = client.buffer_;
    frames = client.bufferFrames_;
    format = client.format_;
    channels = client.GivenChannels();
    first = static_cast<ULONG>(client.firstChannel_);
  }
  const LONG result = buffer_.WriteRenderData(formatId, &position, pointers, frames, format, channels, first);
  {
    QueuedSpinLockHold state(client.stateLock_);
    client.position_ = position;
    // After any result other than E_PENDING, including STREAM_WRITE_NO_ROOM, the frames count as
    // pending and the wait ends. For example, with pending 0 a 256-frame write leaves 256, and two
    // 128-frame periods bring it back to 0.
    if (result != E_PENDING) {
      client.pendingFrames_ += static_cast<LONG>(frames);
      client.pendingWrite_ = 0;
    }
  }
  client.ClearBusy();
  if (result == E_PENDING) {
    // E_PENDING leaves the client waiting and asks the buffer to restart streaming.
    buffer_.RequestDeviceStreaming(STREAM_REQUEST_TYPE_START_AGAIN);
  } else if (result == STREAM_WRITE_NO_ROOM && client.owner_ != nullptr) {
    client.owner_->ReportStatus(client, CLIENT_REPORT_NO_ROOM);
  }
  return result;
}

ULONG StreamClientRegistry::SelectSampleRate(ULONG* configurationId, ULONG rateIndex) {
  // While any client runs, rateIndex is ignored.
  if (GetRunningCount() != 0) {
    ULONG index = 0;
    return buffer_.GetCurrentRate(configurationId, &index);
  }
  return buffer_.SetRateIndex(configurationId, rateIndex);
}

// The ASIO client's host buffers are two halves: while the host works on one, the device fills the
// other with input from the read point. Its output for the half it was given must play one
// sub-buffer after that input was read, so its write position is the read point plus one host
// sub-buffer. This puts it there again after a host that fell behind or skipped a half.
LONG StreamClientRegistry::AdvanceClientPosition(AsioStreamClient* client, ULONG frames) {
  if (client == nullptr || !HoldsCapture(client) || !client->IsRunning()) return E_FAIL;
  return AlignClientPosition(*client, frames);
}

LONG StreamClientRegistry::AlignClientPosition(AsioStreamClient& client, ULONG frames) {
  const LONG readPoint = lastReadPoint_;
  // lastReadPoint_ stays -1 until OnCaptureData has seen a period.
  if (readPoint < 0) return E_PENDING;
  client.SetPosition(buffer_.AdvancePosition(readPoint, frames));
  return S_OK;
}

// ---- the stream buffer's listener ----

void StreamClientRegistry::ApplyStreamConfiguration(const StreamConfigurationBlock& block) {
  {
    // The configuration lock is released before the list lock is taken, so it never nests with the
    // other locks.
    QueuedSpinLockHold hold(configurationLock_);
    block_ = block;
  }
  const auto id = static_cast<LONG>(block.ConfigurationID);
  QueuedSpinLockHold list(listLock_);
  for (RenderStreamClient* r = renderClients_; r != nullptr; r = r->next_) {
    bool changed = false;
    r->AcquireBusy();
    {
      QueuedSpinLockHold state(r->stateLock_);
      // Only running clients on another configuration are reset. Clearing pending frames lets
      // their next write go out at once.
      if (r->running_ && r->formatId_ != id) {
        r->position_ = -1;
        r->pendingFrames_ = 0;
        changed = true;
      }
    }
    r->ClearBusy();
    if (changed && r->owner_ != nullptr) r->owner_->OnFormatChange(*r, block.ConfigurationID);
  }
  for (CaptureStreamClient* c = captureClients_; c != nullptr; c = c->next_) {
    bool changed = false;
    c->AcquireBusy();
    {
      QueuedSpinLockHold state(c->stateLock_);
      // Capture clients only lose their position; their FIFO and buffer are kept.
      if (c->running_ && c->formatId_ != id) {
        c->position_ = -1;
        changed = true;
      }
    }
    c->ClearBusy();
    if (changed && c->owner_ != nullptr) c->owner_->OnFormatChange(*c, block.ConfigurationID);
  }
}

LONG StreamClientRegistry::OnCaptureData(ULONG configurationId, PVOID* pointers, ULONG frames, LONG readPoint,
                                         ULONG flags) {
  // Answers -1 when nothing runs or the period belongs to another configuration.
  if (GetRunningCount() == 0 || configurationId != ConfigurationId()) return -1;
  // Kept for AlignClientPosition.
  lastReadPoint_ = readPoint;
  ULONG index = 0;
  ULONG id = 0;
  // The answer starts as what GetCurrentRate returns, and each client can only lower it.
  LONG result = static_cast<LONG>(buffer_.GetCurrentRate(&id, &index));
  const auto current = static_cast<LONG>(configurationId);
  QueuedSpinLockHold list(listLock_);

  for (RenderStreamClient* r = renderClients_; r != nullptr; r = r->next_) {
    bool changed = false;
    bool write = false;
    r->AcquireBusy();
    {
      QueuedSpinLockHold state(r->stateLock_);
      if (r->running_) {
        // Every running render client's pending count drops by the period's frames, whatever
        // happens next.
        r->pendingFrames_ -= static_cast<LONG>(frames);
        if (r->formatId_ != current) {
          r->position_ = -1;
          r->pendingFrames_ = 0;
          changed = true;
        } else if ((flags & DeliveryFlagDiscontinuity) != 0) {
          // A discontinuity sets the flag and leaves any waiting write waiting for a later period.
          r->discontinuity_ = 1;
        } else if (r->pendingWrite_) {
          if (r->position_ < 0) {
            // A waiting write with an unset position starts at this read point, and the answer
            // drops to 1.
            r->position_ = readPoint;
            r->pendingFrames_ = 0;
            result = 1;
            write = true;
          } else if (r->pendingFrames_ > 0) {
            // Still ahead of the device: for example, if 64 frames remain pending, the answer is
            // at most 64.
            if (r->pendingFrames_ < result) result = r->pendingFrames_;
          } else {
            write = true;
          }
        }
      }
    }
    r->ClearBusy();
    if (changed && r->owner_ != nullptr) r->owner_->OnFormatChange(*r, configurationId);
    if (!write) continue;
    // The write runs outside the client's locks, and the owner is told whatever it returns.
    WriteRenderNow(*r);
    if (r->owner_ != nullptr) r->owner_->OnRenderProgress(*r);
  }

  for (CaptureStreamClient* c = captureClients_; c != nullptr; c = c->next_) {
    bool changed = false;
    bool received = false;
    bool completed = false;
    {
      // Holding the state lock means no client can be started or stopped during the delivery.
      QueuedSpinLockHold hold(stateLock_);
      c->AcquireBusy();
      {
        QueuedSpinLockHold state(c->stateLock_);
        const bool running = c->running_ != 0;
        if (running && c->formatId_ != current) {
          c->position_ = -1;
          changed = true;
        } else if (running && c->startPositionPending_ && c->position_ < 0) {
          c->position_ = readPoint;
        } else {
          received = running;
        }
      }
      c->ClearBusy();
      if (received) {
        // Delivery flags reach the owner as status flags before the frames are delivered.
        if (flags != 0 && c->owner_ != nullptr) c->owner_->AddStatusFlags(*c, flags);
        c->ReceiveCapture(frames, pointers, configurationId, &completed);
        // Wanted frames are what the buffer still lacks, or with no open buffer its length minus
        // what is already buffered. For example, 256 frames with 100 buffered gives 156; zero
        // becomes 1.
        ULONG needed = c->MissingFrames();
        if (needed == 0) {
          const ULONG bufferFrames = c->GetBufferFrames();
          const ULONG buffered = c->BufferedFrames();
          needed = bufferFrames > buffered ? bufferFrames - buffered : 0;
        }
        const LONG wanted = needed == 0 ? 1 : static_cast<LONG>(needed);
        if (wanted < result) result = wanted;
      }
    }
    // Owner calls come after the state lock is released.
    if (changed && c->owner_ != nullptr) c->owner_->OnFormatChange(*c, configurationId);
    if (completed && c->owner_ != nullptr) c->owner_->OnChunkComplete(*c);
  }
  return result;
}

void StreamClientRegistry::OnRateChanged(ULONG configurationId, ULONG rate) {
  // Reading the pointer once means the check and the call use the same listener.
  if (StreamListener* listener = deviceListener_) listener->OnRateChanged(configurationId, rate);
}

void StreamClientRegistry::OnStreamStateChanged(ULONG state) {
  if (StreamListener* listener = deviceListener_) listener->OnStreamStateChanged(state);
  QueuedSpinLockHold list(listLock_);
  // Set under the list lock, so an owner calling HoldsRender from inside the loop skips that lock.
  InterlockedExchangePointer(&notifyingThread_, KeGetCurrentThread());
  for (RenderStreamClient* r = renderClients_; r != nullptr; r = r->next_) {
    if (r->owner_ != nullptr) r->owner_->OnStreamStateChanged(state);
  }
  InterlockedExchangePointer(&notifyingThread_, nullptr);
}

// ---- the render writer of ASIO clients ----

LONG StreamClientRegistry::WriteRender(LONG* position, const void* const* pointers, ULONG frames, SampleFormat format,
                                       ULONG channelCount, ULONG firstChannel) {
  // The position pointer lets the buffer advance the ASIO client's position, which the caller
  // stores back.
  return buffer_.WriteRenderData(ConfigurationId(), position, pointers, frames, format, channelCount, firstChannel);
}
