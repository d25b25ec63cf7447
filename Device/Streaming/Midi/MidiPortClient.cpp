/*
 * Implements the client's locked active flag, the reader's read over its message queue, and the
 * writer's send, which switches the writer on through the registry and passes the bytes to the
 * port manager's render queue.
 */
#include "Device/Streaming/Midi/MidiPortClient.h"

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiPortManager.h"
#include "Device/Streaming/Support/LockHolds.h"

MidiPortClient::MidiPortClient(MidiClientRegistry& registry, ULONG port)
    : configurationId_(static_cast<LONG>(EMPTY_CONFIGURATION_ID)), port_(port), registry_(&registry) {
  KeInitializeSpinLock(&lock_);
}

bool MidiPortClient::IsActive() {
  QueuedSpinLockHold hold(lock_);
  return active_ != 0;
}

LONG MidiReader::Read(LONGLONG* time, UCHAR* buffer, ULONG length, UCHAR* shortMessage) {
  if (time == nullptr || shortMessage == nullptr) return E_INVALIDARG;
  // The emptiness check and the read take the queue lock separately, so a Clear in between makes
  // the queue answer E_FAIL.
  if (queue_.IsEmpty()) {
    *time = 0;
    *shortMessage = 0;
    return 0;
  }
  return queue_.Read(time, buffer, length, shortMessage);
}

MidiWriter::MidiWriter(MidiClientRegistry& registry, MidiRenderListener* listener, ULONG port)
    : MidiPortClient(registry, port), listener_(listener) {
  KeInitializeSpinLock(&pendingLock_);
}

MidiWriter::~MidiWriter() {
  // Frees both the blocks still referred to and the spare ones, with no OnBufferSent for either.
  for (PendingBlock* list : {pending_, freeBlocks_}) {
    while (list != nullptr) {
      PendingBlock* next = list->Next;
      delete list;
      list = next;
    }
  }
}

LONG MidiWriter::Send(LONGLONG time, PVOID data, ULONG length) {
  if (data == nullptr && length != 0) return E_INVALIDARG;
  sendTime_ = time;
  sendData_ = data;
  sendLength_ = length;
  MidiClientRegistry& registry = Registry();
  // The unlocked check only spares a call, since SwitchActive reports false when the flag is
  // already on. The manager answers E_PENDING while this writer's own configuration id is stale.
  if (!IsActive()) registry.SwitchActive(*this, MidiClientRegistry::Counter::Writer, true);
  return registry.Manager().QueueRenderData(ConfigurationId(), PortIndex(), time, data, length, this);
}
