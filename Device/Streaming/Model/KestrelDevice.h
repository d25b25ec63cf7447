// The Kestrel's device model: the product tables and the product's streaming engine over the common
// device model.
#pragma once

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Model/StreamingDevice.h"

class MidiClientRegistry;
class MidiPortManager;
class RingStreamBuffer;
class StreamClientRegistry;

class KestrelDevice : public StreamingDevice {
 public:
  // Builds the product's device model for `context` with its own descriptor parser, the engine's
  // stream buffer with the stream client registry over it, and the engine's MIDI port manager with
  // the MIDI client registry over it (all non-paged pool, tag "PcNw"); `model` stays null and
  // STATUS_INSUFFICIENT_RESOURCES is answered when memory is short (a registry that cannot be had
  // is left out). `registryPath` is the driver's service path.
  static NTSTATUS Create(DeviceOwner& context, PCWSTR registryPath, KestrelDevice** model);

  // Takes ownership of `parser` (may be null: the model then refuses what needs it); the engine
  // borrows `parts`.
  KestrelDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser,
                const StreamingEngineParts& parts = {});

  IStreamingEngine* GetEngine() override { return &engine_; }
  const IStreamingEngine* GetEngine() const override { return &engine_; }
  // The product's own engine (GetEngine may be given another one by a test).
  StreamingEngine& Engine() { return engine_; }
  // The MIDI clients' registry; null unless Create made it.
  MidiClientRegistry* MidiClients() const { return midi_.Clients; }
  // The stream clients' registry; null unless Create made it (a test model may give its own).
  virtual StreamClientRegistry* StreamClients() const { return streams_.Clients; }

 private:
  // What Create made for the engine: freed after the engine, the registry before the manager.
  struct OwnedMidi {
    OwnedMidi() = default;
    ~OwnedMidi();
    OwnedMidi(const OwnedMidi&) = delete;
    OwnedMidi& operator=(const OwnedMidi&) = delete;

    MidiPortManager* Ports = nullptr;
    MidiClientRegistry* Clients = nullptr;
  };

  // The stream buffer Create made for the engine and the registry over it: freed after the engine,
  // the registry first.
  struct OwnedStreams {
    OwnedStreams() = default;
    ~OwnedStreams();
    OwnedStreams(const OwnedStreams&) = delete;
    OwnedStreams& operator=(const OwnedStreams&) = delete;

    RingStreamBuffer* Buffer = nullptr;
    StreamClientRegistry* Clients = nullptr;
  };

  OwnedMidi midi_;
  OwnedStreams streams_;
  StreamingEngine engine_;
};
