// The MIDI client registry of a device: the lists of readers and writers over the device's MIDI
// port manager, their activity counts (the first active client starts MIDI in the engine, the
// last one stops it), a copy of the MIDI configuration, the decoding of received packets into the
// readers' queues, and the data blocks that queued render messages still refer to.
//
// Threads: clients are made, destroyed and switched at PASSIVE_LEVEL; packets and render releases
// arrive at DISPATCH_LEVEL. Lock order: the manager's lock, then the configuration lock or the list
// lock; the list lock, then a client's own locks; the count lock, then a client's lock. The engine
// is told about activity after the count lock is released.
//
// Configuration notices: a configuration change, or a packet that finds a stale reader, happens
// at raised level with locks held, where a listener that closes its ports would take the list lock
// again or free what the walk uses. So the registry only marks the stale clients there and queues
// a work item (remove lock held) that tells their listeners at PASSIVE_LEVEL with no spin lock
// held. The pass holds the notice mutex, which DestroyReader and DestroyWriter take too, so no
// other thread destroys the client being told; the listener itself may destroy it (the mutex is
// recursive).
#pragma once

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Midi/MidiPortClient.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

class DeviceOwner;
class MidiPortManager;
struct DeviceWorkRecord;

class MidiClientRegistry : public PoolObject {
 public:
  static constexpr ULONG NoticeWorkTag = PoolTag("Queu");

  // Registers with `manager` and copies its configuration when it has one. Borrows both.
  MidiClientRegistry(DeviceOwner& device, MidiPortManager& manager);
  // Unregisters; destroys the clients still open. The device's removal has waited for the
  // notice work.
  virtual ~MidiClientRegistry();
  MidiClientRegistry(const MidiClientRegistry&) = delete;
  MidiClientRegistry& operator=(const MidiClientRegistry&) = delete;

  // ---- what the port manager calls ----

  // Takes the new configuration; the active clients become stale and are told.
  void OnConfigurationChanged(const MidiConfigurationBlock& configuration);
  // One received packet {code index number, 3 MIDI bytes} for the readers of capture port
  // `cable`. -1 when no client is active or `configurationId` is not the registry's; else 0.
  LONG DeliverPacket(ULONG configurationId, LONGLONG time, ULONG cable, const UCHAR packet[4]);
  bool HasActiveClients();
  bool HasActiveHiddenClients();
  bool HasHiddenClients();
  // A queued message let go of `data`: after the last reference the writer's listener hears
  // OnBufferSent.
  void OnRenderDone(MidiWriter* writer, PVOID data);
  // Queued messages refer to `data` `count` times.
  void OnRenderQueued(MidiWriter* writer, LONG count, PVOID data);
  // The writer's parse state; null for a writer not in the list.
  MidiParseState* GetWriterParseState(MidiWriter* writer);

  // ---- what the clients call ----

  void GetMidiConfiguration(MidiConfigurationBlock* configuration);
  // Null when memory is short. The listener is borrowed until the client is destroyed.
  MidiReader* CreateReader(MidiCaptureListener* listener, ULONG capturePort);
  MidiWriter* CreateWriter(MidiRenderListener* listener, ULONG renderPort);
  // PASSIVE_LEVEL; null is ignored.
  void DestroyReader(MidiReader* reader);
  void DestroyWriter(MidiWriter* writer);
  // 0 when the flag already had that value, else 1.
  LONG SetReaderActive(MidiReader* reader, bool on);
  // Removes the writer's queued messages and switches it off: 1 when it was not active, else 0.
  LONG DeactivateWriter(MidiWriter* writer);

  MidiPortManager& Manager() const { return manager_; }
  // What tests read.
  LONG ActiveReaders() const { return activeReaders_; }
  LONG ActiveWriters() const { return activeWriters_; }

 private:
  friend class MidiWriter;

  enum class Counter { Reader, Writer };
  // Switches a client under the count lock and tells the engine when the total of active clients
  // goes between 0 and 1; false when the flag already had that value.
  bool SwitchActive(MidiPortClient& client, Counter counter, bool on);
  bool IsHiddenPort(Counter counter, ULONG port);
  // Under the list lock.
  bool IsListedLocked(MidiWriter* writer) const;
  template <typename Client, typename Listener>
  Client* CreateClient(Client*& head, Counter counter, Listener* listener, ULONG port);
  // Unlinks a client and lets go of its listener.
  template <typename Client>
  void ForgetClient(Client*& head, Counter counter, Client* client);
  template <typename Client>
  static void UnlinkLocked(Client*& head, Client* client);
  // Marks a stale client for the next notice pass.
  void MarkForNoticeLocked(MidiPortClient& client);
  void QueueNoticePass();
  static void OnNoticeWork(DeviceWorkRecord& record);
  static void OnNoticeWorkSkipped(DeviceWorkRecord& record);
  void RunNoticePass();
  void DecodePacket(MidiReader& reader, LONGLONG time, const UCHAR packet[4]);

  DeviceOwner& device_;
  MidiConfigurationBlock configuration_{};
  MidiPortManager& manager_;
  MidiReader* readers_ = nullptr;  // newest first
  MidiWriter* writers_ = nullptr;
  LONG activeWriters_ = 0;
  LONG activeReaders_ = 0;
  LONG hiddenWriters_ = 0;
  LONG hiddenReaders_ = 0;
  LONG activeHiddenWriters_ = 0;
  LONG activeHiddenReaders_ = 0;
  KSPIN_LOCK listLock_ = 0;
  KSPIN_LOCK countLock_ = 0;
  KSPIN_LOCK configurationLock_ = 0;
  // Marked clients wait for a notice pass; at most one pass is queued at a time.
  volatile LONG noticeQueued_ = 0;
  KMUTEX noticeMutex_{};
};
