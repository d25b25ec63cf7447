/*
 * Keeps the MIDI readers and writers of one device: two linked lists under a list lock, active and
 * hidden counts under a count lock, and the current configuration under its own lock. A
 * configuration change, or a packet meeting readers on an older id, marks clients, and a queued
 * notice pass tells each marked client's listener the current id, one at a time under the notice
 * mutex that destruction also takes. Render blocks referenced several times get records counting
 * their references down. Capture packets are decoded into each matching active reader's queue.
 */
#include "Device/Streaming/Midi/MidiClientRegistry.h"

#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Midi/UsbMidiPacket.h"
#include "Device/Streaming/Support/DeviceWorkItem.h"
#include "Device/Streaming/Support/LockHolds.h"

namespace {

constexpr UCHAR EndOfExclusive = 0xF7;

// A packet whose code index number is not a SysEx piece holds a whole message; CIN 5 is a SysEx
// end only when its byte is F7.
bool IsCompleteMessage(UCHAR codeIndex, UCHAR firstByte) {
  // Example: CIN 4, 6 or 7 is a SysEx piece; CIN 5 with F7 ends one; CIN 5 with another byte, or
  // CIN 9, is a whole message.
  if (codeIndex < 4 || codeIndex > 7) return true;
  return codeIndex == 5 && firstByte != EndOfExclusive;
}

}  // namespace

MidiClientRegistry::MidiClientRegistry(DeviceOwner& device, MidiPortManager& manager)
    : device_(device), manager_(manager) {
  KeInitializeSpinLock(&listLock_);
  KeInitializeSpinLock(&countLock_);
  KeInitializeSpinLock(&configurationLock_);
  KeInitializeMutex(&noticeMutex_, 0);
  // Starts as the empty configuration id before the port manager gets the block's address.
  configuration_.ConfigurationID = EMPTY_CONFIGURATION_ID;
  manager_.Register(this, &configuration_);
}

MidiClientRegistry::~MidiClientRegistry() {
  while (readers_ != nullptr) DestroyReader(readers_);
  while (writers_ != nullptr) DestroyWriter(writers_);
  manager_.Unregister(this);
}

// ---- configuration ----

void MidiClientRegistry::GetMidiConfiguration(MidiConfigurationBlock* configuration) {
  if (configuration == nullptr) return;
  QueuedSpinLockHold hold(configurationLock_);
  *configuration = configuration_;
}

void MidiClientRegistry::OnConfigurationChanged(const MidiConfigurationBlock& configuration) {
  {
    QueuedSpinLockHold hold(configurationLock_);
    // Stored before marking, so a pass started by these marks reads the new id.
    configuration_ = configuration;
  }
  const ULONG id = configuration.ConfigurationID;
  bool marked = false;
  {
    QueuedSpinLockHold hold(listLock_);
    for (MidiWriter* writer = writers_; writer != nullptr; writer = writer->next_) {
      // Clients already on the new id, and inactive ones, are not marked.
      if (writer->ConfigurationId() == id || !writer->IsActive()) continue;
      MarkForNoticeLocked(*writer);
      marked = true;
    }
    for (MidiReader* reader = readers_; reader != nullptr; reader = reader->next_) {
      if (reader->ConfigurationId() == id || !reader->IsActive()) continue;
      MarkForNoticeLocked(*reader);
      marked = true;
    }
  }
  // The pass is queued outside the list lock.
  if (marked) QueueNoticePass();
}

void MidiClientRegistry::MarkForNoticeLocked(MidiPortClient& client) { client.configurationNotice_ = true; }

void MidiClientRegistry::QueueNoticePass() {
  // At most one pass is queued; marks made while it waits are served by it, since it loops until
  // none remain.
  if (InterlockedCompareExchange(&noticeQueued_, 1, 0) != 0) return;
  // When queuing fails the flag is cleared so a later mark can queue again.
  if (!QueueDeviceWork(device_, NoticeWorkTag, OnNoticeWork, this, {}, OnNoticeWorkSkipped)) {
    InterlockedExchange(&noticeQueued_, 0);
  }
}

void MidiClientRegistry::OnNoticeWork(DeviceWorkRecord& record) {
  static_cast<MidiClientRegistry*>(record.Owner)->RunNoticePass();
}

// The marks stay; the next stale delivery or change queues another pass.
void MidiClientRegistry::OnNoticeWorkSkipped(DeviceWorkRecord& record) {
  InterlockedExchange(&static_cast<MidiClientRegistry*>(record.Owner)->noticeQueued_, 0);
}

void MidiClientRegistry::RunNoticePass() {
  KernelMutexHold notices(noticeMutex_);
  // Marks made from here on queue a pass of their own.
  InterlockedExchange(&noticeQueued_, 0);
  for (;;) {
    // Reread each round, so a change during the pass is told with the newest id.
    ULONG id = EMPTY_CONFIGURATION_ID;
    {
      QueuedSpinLockHold hold(configurationLock_);
      id = configuration_.ConfigurationID;
    }
    MidiWriter* writer = nullptr;
    MidiReader* reader = nullptr;
    {
      QueuedSpinLockHold hold(listLock_);
      // Writers come before readers; each round takes one marked client, clears its mark under the
      // list lock and calls its listener outside it, until no client is marked.
      for (writer = writers_; writer != nullptr && !writer->configurationNotice_; writer = writer->next_) {
      }
      if (writer != nullptr) {
        writer->configurationNotice_ = false;
      } else {
        for (reader = readers_; reader != nullptr && !reader->configurationNotice_; reader = reader->next_) {
        }
        if (reader == nullptr) return;
        reader->configurationNotice_ = false;
      }
    }
    // No other thread destroys the client while the mutex is held; the listener itself may.
    if (writer != nullptr && writer->ConfigurationId() != id && writer->listener_ != nullptr) {
      writer->listener_->OnRenderConfiguration(writer, id);
    }
    if (reader != nullptr && reader->ConfigurationId() != id && reader->listener_ != nullptr) {
      reader->listener_->OnCaptureConfiguration(reader, id);
    }
  }
}

// ---- clients ----

template <typename Client>
void MidiClientRegistry::UnlinkLocked(Client*& head, Client* client) {
  // Walking by link pointer unlinks the head and inner entries alike; a client not in the list is
  // left as it is.
  for (Client** link = &head; *link != nullptr; link = &(*link)->next_) {
    if (*link != client) continue;
    *link = client->next_;
    client->next_ = nullptr;
    return;
  }
}

bool MidiClientRegistry::IsHiddenPort(Counter counter, ULONG port) {
  QueuedSpinLockHold hold(configurationLock_);
  const bool reader = counter == Counter::Reader;
  const ULONG ports = reader ? configuration_.NumCapturePorts : configuration_.NumRenderPorts;
  const LONG* groups = reader ? configuration_.CapturePortGroupIDs : configuration_.RenderPortGroupIDs;
  // A port is hidden when its group id is negative. Example: two capture ports with group ids 0
  // and -1: port 1 is hidden, ports 0 and 5 are not.
  return port < ports && groups != nullptr && groups[port] < 0;
}

template <typename Client, typename Listener>
Client* MidiClientRegistry::CreateClient(Client*& head, Counter counter, Listener* listener, ULONG port) {
  auto* client = new (NonPagedPoolNx, MidiPortClient::ClientTag) Client(*this, listener, port);
  if (client == nullptr) return nullptr;
  ULONG id = EMPTY_CONFIGURATION_ID;
  {
    QueuedSpinLockHold hold(configurationLock_);
    id = configuration_.ConfigurationID;
  }
  client->hidden_ = IsHiddenPort(counter, port);
  // The client starts on the current id, so it is not stale until the next change.
  client->SetConfigurationId(id);
  {
    QueuedSpinLockHold hold(listLock_);
    client->next_ = head;
    head = client;
  }
  if (client->hidden_) {
    QueuedSpinLockHold hold(countLock_);
    // Hidden clients are counted apart, under the count lock.
    ++(counter == Counter::Reader ? hiddenReaders_ : hiddenWriters_);
  }
  return client;
}

template <typename Client>
void MidiClientRegistry::ForgetClient(Client*& head, Counter counter, Client* client) {
  {
    QueuedSpinLockHold hold(listLock_);
    UnlinkLocked(head, client);
  }
  if (client->hidden_) {
    QueuedSpinLockHold hold(countLock_);
    --(counter == Counter::Reader ? hiddenReaders_ : hiddenWriters_);
  }
  // Unlinked first, so lookups under the list lock no longer find the client before its listener
  // is cleared.
  client->listener_ = nullptr;
}

MidiReader* MidiClientRegistry::CreateReader(MidiCaptureListener* listener, ULONG capturePort) {
  return CreateClient(readers_, Counter::Reader, listener, capturePort);
}

MidiWriter* MidiClientRegistry::CreateWriter(MidiRenderListener* listener, ULONG renderPort) {
  return CreateClient(writers_, Counter::Writer, listener, renderPort);
}

void MidiClientRegistry::DestroyReader(MidiReader* reader) {
  if (reader == nullptr) return;
  KernelMutexHold notices(noticeMutex_);
  // Deactivated first so the activity counts drop; the notice mutex keeps a running pass from
  // using the client while it is freed.
  SetReaderActive(reader, false);
  ForgetClient(readers_, Counter::Reader, reader);
  reader->queue_.Clear();
  delete reader;
}

void MidiClientRegistry::DestroyWriter(MidiWriter* writer) {
  if (writer == nullptr) return;
  KernelMutexHold notices(noticeMutex_);
  // DeactivateWriter also has the port manager remove the writer's queued messages.
  DeactivateWriter(writer);
  ForgetClient(writers_, Counter::Writer, writer);
  delete writer;
}

bool MidiClientRegistry::SwitchActive(MidiPortClient& client, Counter counter, bool on) {
  bool tell = false;
  {
    // The count lock is taken before the client lock.
    QueuedSpinLockHold counts(countLock_);
    {
      QueuedSpinLockHold hold(client.lock_);
      // Switching to the state it already has changes nothing and answers false.
      if ((client.active_ != 0) == on) return false;
      client.active_ = on ? 1 : 0;
    }
    const LONG step = on ? 1 : -1;
    const bool reader = counter == Counter::Reader;
    if (client.hidden_) (reader ? activeHiddenReaders_ : activeHiddenWriters_) += step;
    (reader ? activeReaders_ : activeWriters_) += step;
    const LONG total = activeReaders_ + activeWriters_;
    // The manager hears only at the edges: the first client to become active (total 1) and the
    // last to stop (total 0).
    tell = on ? total == 1 : total == 0;
  }
  if (tell) manager_.NotifyActivity(on);
  return true;
}

LONG MidiClientRegistry::SetReaderActive(MidiReader* reader, bool on) {
  if (reader == nullptr) return 0;
  return SwitchActive(*reader, Counter::Reader, on) ? 1 : 0;
}

LONG MidiClientRegistry::DeactivateWriter(MidiWriter* writer) {
  if (writer == nullptr || !writer->IsActive()) return 1;
  // The writer's messages go before it counts as inactive.
  manager_.RemoveWriterMessages(writer);
  SwitchActive(*writer, Counter::Writer, false);
  return 0;
}

bool MidiClientRegistry::HasActiveClients() {
  QueuedSpinLockHold hold(countLock_);
  return activeWriters_ + activeReaders_ != 0;
}

bool MidiClientRegistry::HasActiveHiddenClients() {
  QueuedSpinLockHold hold(countLock_);
  return activeHiddenWriters_ + activeHiddenReaders_ != 0;
}

bool MidiClientRegistry::HasHiddenClients() {
  QueuedSpinLockHold hold(countLock_);
  return hiddenWriters_ + hiddenReaders_ != 0;
}

// ---- render references ----

bool MidiClientRegistry::IsListedLocked(MidiWriter* writer) const {
  for (MidiWriter* listed = writers_; listed != nullptr; listed = listed->next_) {
    if (listed == writer) return true;
  }
  return false;
}

MidiParseState* MidiClientRegistry::GetWriterParseState(MidiWriter* writer) {
  QueuedSpinLockHold hold(listLock_);
  // A writer no longer listed gets null, so its address is not used.
  return IsListedLocked(writer) ? &writer->parseState_ : nullptr;
}

void MidiClientRegistry::OnRenderQueued(MidiWriter* writer, LONG count, PVOID data) {
  // A single reference is released by its one OnRenderDone.
  if (count < 2) return;
  QueuedSpinLockHold list(listLock_);
  if (!IsListedLocked(writer)) return;
  QueuedSpinLockHold hold(writer->pendingLock_);
  // Records come from the writer's free list before any is allocated.
  MidiWriter::PendingBlock* record = writer->freeBlocks_;
  if (record != nullptr) {
    writer->freeBlocks_ = record->Next;
  } else {
    record = new (NonPagedPoolNx, MidiPortClient::ClientTag) MidiWriter::PendingBlock();
  }
  // Without a record the block counts as sent at its first release, as a single reference does.
  if (record == nullptr) return;
  record->Data = data;
  record->Count = count;
  record->Next = writer->pending_;
  writer->pending_ = record;
}

void MidiClientRegistry::OnRenderDone(MidiWriter* writer, PVOID data) {
  QueuedSpinLockHold list(listLock_);
  if (!IsListedLocked(writer) || writer->listener_ == nullptr) return;
  bool sent = true;
  {
    QueuedSpinLockHold hold(writer->pendingLock_);
    for (MidiWriter::PendingBlock** link = &writer->pending_; *link != nullptr; link = &(*link)->Next) {
      MidiWriter::PendingBlock* record = *link;
      if (record->Data != data) continue;
      // Example: queued with count 3: two OnRenderDone calls leave 2 and 1 and stay silent; the
      // third reaches 0, frees the record and tells the listener. A block with no record counts as
      // sent at once.
      sent = --record->Count == 0;
      if (sent) {
        *link = record->Next;
        record->Next = writer->freeBlocks_;
        writer->freeBlocks_ = record;
      }
      break;
    }
  }
  if (sent) writer->listener_->OnBufferSent(writer, data);
}

// ---- capture ----

LONG MidiClientRegistry::DeliverPacket(ULONG configurationId, LONGLONG time, ULONG cable, const UCHAR packet[4]) {
  // -1 without a packet, with no active client, or for a packet of another configuration.
  if (packet == nullptr || !HasActiveClients()) return -1;
  {
    QueuedSpinLockHold hold(configurationLock_);
    if (configurationId != configuration_.ConfigurationID) return -1;
  }
  bool stale = false;
  {
    QueuedSpinLockHold hold(listLock_);
    for (MidiReader* reader = readers_; reader != nullptr; reader = reader->next_) {
      // Readers on an older id are marked for notice and get no data; active readers on the
      // packet's cable decode it.
      if (reader->ConfigurationId() != configurationId) {
        MarkForNoticeLocked(*reader);
        stale = true;
        continue;
      }
      if (reader->PortIndex() == cable && reader->IsActive()) DecodePacket(*reader, time, packet);
    }
  }
  if (stale) QueueNoticePass();
  return 0;
}

void MidiClientRegistry::DecodePacket(MidiReader& reader, LONGLONG time, const UCHAR packet[4]) {
  const UCHAR codeIndex = UsbMidiCodeIndex(packet[0]);
  const ULONG count = UsbMidiBytesOfCodeIndex(codeIndex);
  // A code index without data bytes is dropped.
  if (count == 0) return;
  InterlockedIncrement(&reader.messagesAdded_);
  InterlockedIncrement(&reader.producersAtWork_);
  const UCHAR* bytes = packet + 1;
  const bool complete = IsCompleteMessage(codeIndex, bytes[0]);
  MidiMessageQueue& queue = reader.queue_;
  const bool pendingBefore = queue.HasPendingMessage();
  MidiCaptureListener* listener = reader.listener_;
  const bool offered = queue.IsEmpty() && listener != nullptr;
  // The listener is offered the bytes only when the queue is empty; an answer of 0 means it took
  // them, so they are not queued. Otherwise they are appended behind what is queued, keeping
  // order.
  if (!offered || listener->IsListening(&reader, time, bytes, count, complete) != 0) {
    queue.Append(time, bytes, count, complete);
  }
  // OnCaptureData comes only when this packet made a message pending where none was.
  if (!pendingBefore && listener != nullptr && queue.HasPendingMessage()) listener->OnCaptureData(&reader);
  InterlockedDecrement(&reader.producersAtWork_);
}
