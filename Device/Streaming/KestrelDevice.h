// The Kestrel's device model: the product tables and the product's streaming engine over the common
// device model.
#pragma once

#include "Device/Streaming/StreamingDevice.h"

class KestrelDevice : public StreamingDevice {
 public:
  // Builds the product's device model for `context` with its own descriptor parser (both non-paged
  // pool, tag "PcNw"); `model` stays null and STATUS_INSUFFICIENT_RESOURCES is answered when memory
  // is short. `registryPath` is the driver's service path.
  static NTSTATUS Create(KsDeviceContext& context, PCWSTR registryPath, StreamingDevice** model);

  // Takes ownership of `parser`, borrows `engine`; either may be null, and the model then refuses
  // what needs it.
  KestrelDevice(KsDeviceContext& device, PCWSTR registryPath, USBDescParser* parser, StreamingEngine* engine);

  StreamingEngine* GetEngine() override { return engine_; }
  const StreamingEngine* GetEngine() const override { return engine_; }

 private:
  StreamingEngine* engine_;
};
