// The MIDI port manager of a device, the engine's side of MIDI: the current MIDI configuration,
// one render port queue per render port, and the entry points the engine uses (received packets
// in, the next packet of a render port out). The MIDI client registry registers itself here and
// gets the received packets and the render releases.
//
// Threads: the configuration is set at up to DISPATCH_LEVEL (the device model holds its spin lock);
// the engine calls from USB completions and its pacing DPC; writers queue at PASSIVE_LEVEL. The
// manager's lock guards the configuration copy, the registry link and the queue table and is held
// while a queue or the registry is called: manager lock, then a port's lock, then the registry's
// list lock, then a writer's lock. The engine's operations are virtual so that its tests can stand
// a double in.
#pragma once

#include "Device/Streaming/Configuration/MidiStreamerConfiguration.h"
#include "Device/Streaming/Midi/RenderPortQueue.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

class MidiClientRegistry;
struct MidiEventPools;
class MidiPortOwner;
class MidiWriter;

class MidiPortManager : public PoolObject {
 public:
  static constexpr ULONG QueueTableTag = PoolTag("AdPw");  // the queue table and the queues' free lists

  // Borrows `queues` (null: no render port gets a queue, so writers are refused).
  explicit MidiPortManager(RenderPortQueueFactory* queues = nullptr);
  // Destroys the render port queues (pending messages released).
  virtual ~MidiPortManager();
  MidiPortManager(const MidiPortManager&) = delete;
  MidiPortManager& operator=(const MidiPortManager&) = delete;

  // The engine that is asked about configurations and told about activity; borrowed, null to part.
  void SetOwner(MidiPortOwner* owner);

  // ---- what the render port queues call (the manager's lock is held) ----

  // Render output waits: MIDI is to run.
  void NotifyOutputQueued();
  // A queued message let go of the writer's `data`.
  void ReleaseData(MidiWriter* writer, PVOID data);
  MidiParseState* GetWriterParseState(MidiWriter* writer);
  // Queued messages refer to the writer's `data` `count` times.
  void AddDataReferences(MidiWriter* writer, LONG count, PVOID data);

  // ---- the device model ----

  // Copies the configuration; E_FAIL while none is set.
  virtual HRESULT GetConfiguration(MidiConfigurationBlock* configuration);
  // Asks the engine first (E_FAIL when it refuses), then takes a copy of the block (its arrays stay
  // the record's) and tells the registry; restarts MIDI that the change stopped while clients are
  // active.
  virtual HRESULT SetConfiguration(const MidiConfigurationBlock& configuration);
  // One queue per render port, replacing the old ones; with the same render count the queues that
  // exist stay, with their messages. STATUS_INVALID_PARAMETER for more ports than the thru routes
  // hold, STATUS_INSUFFICIENT_RESOURCES when the table or the queues' free lists cannot be had.
  // Queues that cannot be made are left out (their ports refuse writers).
  virtual NTSTATUS SetPortCounts(ULONG renderCount, ULONG captureCount);

  // ---- the writers ----

  // Queues a writer's block on render port `port` while `configurationId` is current and the port
  // has a queue: the queue's answer; else E_PENDING.
  LONG QueueRenderData(ULONG configurationId, ULONG port, LONGLONG time, PVOID data, ULONG length, MidiWriter* writer);
  // Removes the writer's SysEx and unfinished messages from every render port.
  void RemoveWriterMessages(MidiWriter* writer);

  // ---- what the engine calls (DISPATCH_LEVEL) ----

  // One received packet {code index number, 3 MIDI bytes} for capture port `cable`; -1 when no
  // client takes it.
  virtual LONG DeliverCapture(LONGLONG time, ULONG cable, const UCHAR packet[4]);
  // The next packet of render port `port` due by `now` (byte 0 0xFF: none) and the time until the
  // next one is due (0: due now). -1 when no MIDI client is active at all, E_INVALIDARG for a port
  // past the configuration or the queues.
  virtual LONG NextPacket(LONGLONG now, ULONG port, UCHAR packet[4], LONGLONG* delay);
  // Removes every queued message holding SysEx pieces and releases their client blocks.
  virtual void DropSysExMessages();
  // Some reader or writer is switched on (false without a registry).
  virtual bool HasActiveClients();

  // The free lists every render port queue shares (null before the first SetPortCounts).
  MidiEventPools* EventPools() const { return eventPools_; }
  ULONG RenderPortCount() const { return renderPortCount_; }
  ULONG CapturePortCount() const { return capturePortCount_; }

 private:
  friend class MidiClientRegistry;

  // The registry's constructor and destructor.
  void Register(MidiClientRegistry* registry, MidiConfigurationBlock* configuration);
  void Unregister(MidiClientRegistry* registry);
  void DestroyQueues(RenderPortQueue** queues, ULONG count);
  // The first client became active (true) or the last one went (false).
  void NotifyActivity(bool active);

  KSPIN_LOCK lock_ = 0;
  MidiClientRegistry* registry_ = nullptr;
  MidiConfigurationBlock configuration_{};
  RenderPortQueue** queues_ = nullptr;
  MidiPortOwner* owner_ = nullptr;
  RenderPortQueueFactory* queueFactory_;
  MidiEventPools* eventPools_ = nullptr;
  ULONG renderPortCount_ = 0;
  ULONG capturePortCount_ = 0;
};
