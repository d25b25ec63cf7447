/*
 * Connects the MIDI engine (the owner), the client registry and the per-port render queues, all
 * under one queued spin lock. It stores the current configuration and refuses render data whose id
 * differs. Received packets and render-queue callbacks are forwarded to whichever registry is
 * registered. SetPortCounts rebuilds the queue table and creates the shared event pools once; the
 * destructor deletes the queues before the pools, so every record is back on its free list.
 */
#include "Device/Streaming/Midi/MidiPortManager.h"

#include "Device/Streaming/Midi/MidiClientRegistry.h"
#include "Device/Streaming/Midi/MidiEventPools.h"
#include "Device/Streaming/Midi/MidiPortOwner.h"
#include "Device/Streaming/Midi/MidiRouteTable.h"
#include "Device/Streaming/Support/LockHolds.h"

#include <utility>

MidiPortManager::MidiPortManager(RenderPortQueueFactory* queues) : queueFactory_(queues) {
  KeInitializeSpinLock(&lock_);
  // The empty id means no configuration: GetConfiguration fails, Register copies nothing, and
  // QueueRenderData refuses every writer until SetConfiguration.
  configuration_.ConfigurationID = EMPTY_CONFIGURATION_ID;
}

MidiPortManager::~MidiPortManager() {
  // The queues give their events back to the free lists first.
  DestroyQueues(queues_, renderPortCount_);
  delete eventPools_;
}

void MidiPortManager::DestroyQueues(RenderPortQueue** queues, ULONG count) {
  if (queues == nullptr) return;
  for (ULONG i = 0; i < count; ++i) delete queues[i];
  ExFreePoolWithTag(queues, QueueTableTag);
}

void MidiPortManager::SetOwner(MidiPortOwner* owner) {
  QueuedSpinLockHold hold(lock_);
  owner_ = owner;
}

void MidiPortManager::Register(MidiClientRegistry* registry, MidiConfigurationBlock* configuration) {
  QueuedSpinLockHold hold(lock_);
  registry_ = registry;
  // Without a configuration yet, the caller's block is left as it was.
  if (configuration_.ConfigurationID != EMPTY_CONFIGURATION_ID) *configuration = configuration_;
}

void MidiPortManager::Unregister(MidiClientRegistry* registry) {
  QueuedSpinLockHold hold(lock_);
  // Only the registry currently set can clear itself, so an unregister by an older registry leaves
  // a newer one in place.
  if (registry_ == registry) registry_ = nullptr;
}

// ---- the render port queues' calls ----

void MidiPortManager::NotifyOutputQueued() {
  if (owner_ != nullptr) owner_->RequestMidi(1);
}

void MidiPortManager::NotifyActivity(bool active) {
  MidiPortOwner* owner = nullptr;
  {
    QueuedSpinLockHold hold(lock_);
    owner = owner_;
  }
  if (owner != nullptr) owner->RequestMidi(active ? 1 : 0);
}

void MidiPortManager::ReleaseData(MidiWriter* writer, PVOID data) {
  // Each render-queue callback goes to the registry when one is registered, and otherwise does
  // nothing or answers null.
  if (registry_ != nullptr) registry_->OnRenderDone(writer, data);
}

MidiParseState* MidiPortManager::GetWriterParseState(MidiWriter* writer) {
  return registry_ != nullptr ? registry_->GetWriterParseState(writer) : nullptr;
}

void MidiPortManager::AddDataReferences(MidiWriter* writer, LONG count, PVOID data) {
  if (registry_ != nullptr) registry_->OnRenderQueued(writer, count, data);
}

// ---- configuration ----

HRESULT MidiPortManager::GetConfiguration(MidiConfigurationBlock* configuration) {
  if (configuration == nullptr) return E_INVALIDARG;
  QueuedSpinLockHold hold(lock_);
  if (configuration_.ConfigurationID == EMPTY_CONFIGURATION_ID) return E_FAIL;
  *configuration = configuration_;
  return S_OK;
}

HRESULT MidiPortManager::SetConfiguration(const MidiConfigurationBlock& configuration) {
  MidiPortOwner* owner = nullptr;
  {
    QueuedSpinLockHold hold(lock_);
    owner = owner_;
  }
  // The engine takes its pacing lock here, which its pacing pass holds while it calls the manager:
  // it is asked outside the manager's lock.
  if (owner != nullptr && !NT_SUCCESS(owner->SetMidiConfiguration(configuration))) return E_FAIL;
  bool restart = false;
  {
    QueuedSpinLockHold hold(lock_);
    configuration_ = configuration;
    if (registry_ != nullptr) {
      // The registry is told under the manager's lock, which comes first in its lock order. Here
      // it only marks stale clients and notifies them later at PASSIVE_LEVEL.
      registry_->OnConfigurationChanged(configuration);
      restart = registry_->HasActiveClients();
    }
  }
  // A new configuration stops MIDI in the engine; clients that stay active want it back.
  if (restart && owner != nullptr) owner->RequestMidi(1);
  return S_OK;
}

NTSTATUS MidiPortManager::SetPortCounts(ULONG renderCount, ULONG captureCount) {
  if (renderCount > MidiRouteTable::MaxPorts || captureCount > MidiRouteTable::MaxPorts) return STATUS_INVALID_PARAMETER;
  // The pools are made once and kept across later calls. A failure here or in the table allocation
  // below leaves the old table in place.
  if (eventPools_ == nullptr) {
    eventPools_ = new (NonPagedPoolNx, QueueTableTag) MidiEventPools();
    if (eventPools_ == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  }
  RenderPortQueue** queues = nullptr;
  if (renderCount != 0) {
    queues = static_cast<RenderPortQueue**>(
        AllocateZeroed(NonPagedPoolNx, static_cast<SIZE_T>(renderCount) * sizeof(RenderPortQueue*), QueueTableTag));
    if (queues == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    // Without a factory every entry stays null, and such ports refuse data and packets.
    for (ULONG i = 0; i < renderCount && queueFactory_ != nullptr; ++i) {
      queues[i] = queueFactory_->CreateRenderPortQueue(*this, i);
    }
  }
  QueuedSpinLockHold hold(lock_);
  // The same ports again (a power-up or a restart applies the configuration anew): their queues
  // stay, since writers may already count as done what waits in them; the fresh ones go instead.
  if (renderCount == renderPortCount_ && queues != nullptr && queues_ != nullptr) {
    for (ULONG i = 0; i < renderCount; ++i) {
      if (queues_[i] != nullptr) std::swap(queues[i], queues_[i]);
    }
  }
  // The old queues go under the lock, so no caller still uses them; what their messages refer to
  // goes back to the writers.
  DestroyQueues(queues_, renderPortCount_);
  queues_ = queues;
  renderPortCount_ = renderCount;
  capturePortCount_ = captureCount;
  return STATUS_SUCCESS;
}

// ---- writers ----

LONG MidiPortManager::QueueRenderData(ULONG configurationId, ULONG port, LONGLONG time, PVOID data, ULONG length,
                                      MidiWriter* writer) {
  QueuedSpinLockHold hold(lock_);
  const bool current = configurationId == configuration_.ConfigurationID && configurationId != EMPTY_CONFIGURATION_ID;
  // Data is queued only for a current, non-empty id and a port within both the configuration's
  // count and the table's count. Anything else answers E_PENDING.
  if (!current || port >= configuration_.NumRenderPorts || port >= renderPortCount_ || queues_[port] == nullptr) {
    return E_PENDING;
  }
  return queues_[port]->QueueBytes(time, static_cast<const UCHAR*>(data), length, writer);
}

void MidiPortManager::RemoveWriterMessages(MidiWriter* writer) {
  QueuedSpinLockHold hold(lock_);
  // Counts down from the last port to 0; with a zero count the test fails at once.
  for (ULONG i = renderPortCount_; i-- > 0;) {
    if (queues_[i] != nullptr) queues_[i]->RemoveWriter(writer);
  }
}

// ---- the engine ----

LONG MidiPortManager::DeliverCapture(LONGLONG time, ULONG cable, const UCHAR packet[4]) {
  QueuedSpinLockHold hold(lock_);
  if (registry_ == nullptr) return -1;
  // The manager's id is passed along so the registry can refuse a packet when its own copy
  // differs.
  return registry_->DeliverPacket(configuration_.ConfigurationID, time, cable, packet);
}

LONG MidiPortManager::NextPacket(LONGLONG now, ULONG port, UCHAR packet[4], LONGLONG* delay) {
  QueuedSpinLockHold hold(lock_);
  if (port >= configuration_.NumRenderPorts || port >= renderPortCount_ || queues_[port] == nullptr) {
    return E_INVALIDARG;
  }
  // The port checks come first, so a bad port answers E_INVALIDARG even with no active client; -1
  // means no client is active.
  if (registry_ == nullptr || !registry_->HasActiveClients()) return -1;
  return queues_[port]->NextPacket(now, packet, delay);
}

bool MidiPortManager::HasActiveClients() {
  QueuedSpinLockHold hold(lock_);
  return registry_ != nullptr && registry_->HasActiveClients();
}

void MidiPortManager::DropSysExMessages() {
  QueuedSpinLockHold hold(lock_);
  for (ULONG i = 0; i < renderPortCount_; ++i) {
    if (queues_[i] != nullptr) queues_[i]->DropSysExMessages();
  }
}
