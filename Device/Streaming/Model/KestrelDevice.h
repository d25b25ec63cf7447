// The Kestrel's device model: the product tables and the product's streaming engine over the common
// device model.
#pragma once

#include "Device/Streaming/Engine/StreamingEngine.h"
#include "Device/Streaming/Model/StreamingDevice.h"

class KestrelDevice : public StreamingDevice {
 public:
  // Builds the product's device model for `context` with its own descriptor parser (both non-paged
  // pool, tag "PcNw"); `model` stays null and STATUS_INSUFFICIENT_RESOURCES is answered when memory
  // is short. `registryPath` is the driver's service path.
  static NTSTATUS Create(DeviceOwner& context, PCWSTR registryPath, StreamingDevice** model);

  // Takes ownership of `parser` (may be null: the model then refuses what needs it); the engine
  // borrows `parts`.
  KestrelDevice(DeviceOwner& device, PCWSTR registryPath, USBDescParser* parser,
                const StreamingEngineParts& parts = {});

  IStreamingEngine* GetEngine() override { return &engine_; }
  const IStreamingEngine* GetEngine() const override { return &engine_; }
  // The product's own engine (GetEngine may be given another one by a test).
  StreamingEngine& Engine() { return engine_; }

 private:
  StreamingEngine engine_;
};
