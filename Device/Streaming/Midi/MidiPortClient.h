// The MIDI clients of the driver's ports, made and destroyed through the MIDI client registry: a
// MidiReader on a capture port receives what the device sends on that port's cable into its
// message queue, a MidiWriter on a render port sends time-stamped byte blocks to the device. Each
// calls back its listener, which the client implements (the MIDI pins and the control filter's
// MIDI client).
//
// A client is stale while its configuration id is not the registry's: readers get nothing and
// writers are refused until the client gives them the current id (SetConfigurationId).
#pragma once

#include "Device/Streaming/Midi/MidiMessageQueue.h"
#include "Device/Streaming/Midi/RenderPortQueue.h"
#include "Device/Streaming/Support/PoolObject.h"
#include "Platform/Base/Types.h"
#include "Platform/Kernel/Sync.h"

class MidiClientRegistry;
class MidiReader;
class MidiWriter;

// Called at DISPATCH_LEVEL from the MIDI input, with the registry's list lock held, except
// OnCaptureConfiguration, which comes at PASSIVE_LEVEL with no lock held (the listener may destroy
// its ports there).
class MidiCaptureListener {
 public:
  // 0 when the listener took the message itself; anything else queues it.
  virtual LONG IsListening(MidiReader* reader, LONGLONG time, const UCHAR* bytes, ULONG count, bool complete) = 0;
  // The reader's queue went from nothing pending to a message pending.
  virtual void OnCaptureData(MidiReader* reader) = 0;
  // The reader's configuration id is not the current one (`configurationId`).
  virtual void OnCaptureConfiguration(MidiReader* reader, ULONG configurationId) = 0;

 protected:
  ~MidiCaptureListener() = default;
};

// OnBufferSent comes at up to DISPATCH_LEVEL from the pacing pass or the client's own calls, with
// the registry's list lock held; OnRenderConfiguration as OnCaptureConfiguration.
class MidiRenderListener {
 public:
  // The driver no longer refers to `data`.
  virtual void OnBufferSent(MidiWriter* writer, PVOID data) = 0;
  virtual void OnRenderConfiguration(MidiWriter* writer, ULONG configurationId) = 0;

 protected:
  ~MidiRenderListener() = default;
};

class MidiPortClient : public PoolObject {
 public:
  static constexpr ULONG ClientTag = PoolTag("PcNw");

  // The active flag, read under the client's lock.
  bool IsActive();
  void SetConfigurationId(ULONG id) { InterlockedExchange(&configurationId_, static_cast<LONG>(id)); }
  ULONG ConfigurationId() const { return static_cast<ULONG>(configurationId_); }
  ULONG PortIndex() const { return port_; }

 protected:
  MidiPortClient(MidiClientRegistry& registry, ULONG port);
  ~MidiPortClient() = default;
  MidiPortClient(const MidiPortClient&) = delete;
  MidiPortClient& operator=(const MidiPortClient&) = delete;
  MidiClientRegistry& Registry() const { return *registry_; }

 private:
  friend class MidiClientRegistry;

  volatile LONG configurationId_;
  ULONG port_;
  UCHAR active_ = 0;  // under lock_
  KSPIN_LOCK lock_ = 0;
  MidiClientRegistry* registry_;
  // Set by the registry: the port is hidden (negative group id), and a configuration notification
  // waits for the registry's passive-level pass (under the list lock).
  bool hidden_ = false;
  bool configurationNotice_ = false;
};

class MidiReader : public MidiPortClient {
 public:
  MidiReader(MidiClientRegistry& registry, MidiCaptureListener* listener, ULONG port)
      : MidiPortClient(registry, port), listener_(listener) {}

  // The oldest message: see MidiMessageQueue::Read. An empty queue answers 0 with time 0 and
  // `*shortMessage` 0.
  LONG Read(LONGLONG* time, UCHAR* buffer, ULONG length, UCHAR* shortMessage);
  MidiMessageQueue& Queue() { return queue_; }
  // Sampled by the capture pin without locks.
  LONG ProducersAtWork() const { return producersAtWork_; }
  LONG MessagesAdded() const { return messagesAdded_; }

 private:
  friend class MidiClientRegistry;

  MidiCaptureListener* listener_;
  MidiReader* next_ = nullptr;
  MidiMessageQueue queue_;
  volatile LONG producersAtWork_ = 0;
  volatile LONG messagesAdded_ = 0;
};

class MidiWriter : public MidiPortClient {
 public:
  MidiWriter(MidiClientRegistry& registry, MidiRenderListener* listener, ULONG port);
  ~MidiWriter();

  // Sends `length` bytes of `data` stamped `time` (100-ns units) to the writer's render port, and
  // switches the writer on. Answers 1 while queued messages still refer to `data` (the client
  // leaves it untouched until OnBufferSent), 0 when the driver no longer refers to it, E_PENDING
  // while the writer's configuration is stale (or the port has no queue).
  LONG Send(LONGLONG time, PVOID data, ULONG length);

 private:
  friend class MidiClientRegistry;

  // A data block that queued messages refer to `Count` times.
  struct PendingBlock : PoolObject {
    PVOID Data;
    LONG Count;
    PendingBlock* Next;
  };

  MidiRenderListener* listener_;
  MidiWriter* next_ = nullptr;
  // The last block sent.
  LONGLONG sendTime_ = 0;
  PVOID sendData_ = nullptr;
  ULONG sendLength_ = 0;
  MidiParseState parseState_{};
  // Under pendingLock_.
  PendingBlock* pending_ = nullptr;
  PendingBlock* freeBlocks_ = nullptr;
  KSPIN_LOCK pendingLock_ = 0;
};
